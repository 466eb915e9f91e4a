#pragma once

// What the packer's test suites share: pattern-free filler bytes and a fresh folder per test
// with small file helpers.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace quellmark::test {

// Bytes that never hold the recognition pattern: consecutive values differ by 7, so '5' is
// never followed by 'A', and there is no 'Z' at all.
inline std::vector<std::uint8_t> Filler(std::size_t length, unsigned seed) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) {
    bytes[i] = static_cast<std::uint8_t>((i * 7 + seed) % 251);
    if (bytes[i] == 'Z') {
      bytes[i] = 'z';
    }
  }
  return bytes;
}

class PackerFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device entropy;
    dir_ = std::filesystem::temp_directory_path() /
           ("quellmark-packer-test-" + std::to_string(entropy()) + std::to_string(entropy()));
    ASSERT_TRUE(std::filesystem::create_directory(dir_));
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path path = dir_ / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << path;
    return path.string();
  }

  static std::vector<std::uint8_t> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  // Every name in the folder: a step that fails must leave no temporary file behind.
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

}  // namespace quellmark::test
