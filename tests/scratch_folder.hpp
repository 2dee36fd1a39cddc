/*
 * Gives each test built on it an empty folder under the temporary directory, named after process,
 * suite and test so that tests running side by side don't share one.
 */
#pragma once

#include "read_file.hpp"
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// A fresh folder for each test, removed afterwards.
class scratch_folder_test : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              ("facefold-" + std::to_string(process_id()) + "-" + info->test_suite_name() + "-" +
               info->name());
        // An earlier run that broke off may have left a folder of this name.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // A UTF-8 path in the folder.
    std::string path(const std::string& name) const { return (dir / utf8_path(name)).u8string(); }

    std::filesystem::path dir;
};
