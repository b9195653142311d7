#pragma once
// A file's bytes as one string, for tests that compare what programs wrote; empty when the file
// cannot be read.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

inline std::string KelReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
