/*
 * Turns a record into text and compares it byte for byte with the stored file, reporting both
 * texts when they differ. A rewriting run returns success without comparing, so its pass says
 * nothing about the content.
 */
#pragma once
// Golden files of written records: testdata/<name> holds the record written
// as indented JSON. LUMENAR_UPDATE_GOLDEN=1 rewrites them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/json/record.h"
#include "support/json/write.h"

namespace korvex::server::testing {

template <class T>
::testing::AssertionResult matches_golden(const std::string& name, const T& record) {
  auto value = support::json::to_value(record);
  if (!value.ok()) return ::testing::AssertionFailure() << "write failed: " << value.error().message();
  const std::string text = support::json::to_pretty_text(*value) + "\n";
  const std::string path = std::string(LUMENAR_TESTDATA_DIR) + "/" + name;
  // Only the exact value "1" rewrites; unset or anything else compares.
  if (const char* update = std::getenv("LUMENAR_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << text;
    return ::testing::AssertionSuccess();
  }
  std::ifstream in(path, std::ios::binary);
  // A missing file fails by name instead of being compared as empty text.
  if (!in) return ::testing::AssertionFailure() << "missing golden file " << path;
  std::stringstream expected;
  expected << in.rdbuf();
  if (expected.str() != text)
    return ::testing::AssertionFailure() << name << " differs; written:\n" << text << "expected:\n" << expected.str();
  return ::testing::AssertionSuccess();
}

}  // namespace korvex::server::testing

// Non-fatal, so a test goes on to its remaining records after a mismatch.
#define EXPECT_GOLDEN(name, record) EXPECT_TRUE(::korvex::server::testing::matches_golden(name, record))
