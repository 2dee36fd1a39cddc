#pragma once

#include "read_file.hpp"
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// A fresh folder for each test, removed afterwards: the only one where the
// programs it runs may write.
class scratch_folder_test : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = test_folder();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // A UTF-8 path in the folder.
    std::string path(const std::string& name) const { return (dir / utf8_path(name)).u8string(); }

    std::filesystem::path dir;
};
