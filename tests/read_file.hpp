#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Paths in the tests are UTF-8 text on every platform.
inline std::filesystem::path utf8_path(const std::string& path) {
    return std::filesystem::u8path(path);
}

// The whole file's bytes; "" when it cannot be read.
inline std::string read_file(const std::string& path) {
    std::ifstream in(utf8_path(path), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(utf8_path(path), std::ios::binary) << bytes;
}
