#pragma once
// Shared helpers of the project-file tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace lumenar::manifest::test_util {

inline std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(LUMENAR_TESTDATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Compares with testdata/<name>; LUMENAR_UPDATE_GOLDEN=1 rewrites the file.
inline void expect_golden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(LUMENAR_TESTDATA_DIR) + "/" + name;
  if (const char* update = std::getenv("LUMENAR_UPDATE_GOLDEN"); update && std::string_view(update) == "1") {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  EXPECT_EQ(actual, read_fixture(name)) << "golden " << name;
}

// `text` with the first occurrence of `from` replaced (which must occur).
inline std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace lumenar::manifest::test_util
