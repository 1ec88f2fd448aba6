#pragma once
// Fixture registries: testdata/*.reg with @TESTDATA@ standing for the
// testdata folder, so that "App" and "RootDir" paths exist wherever the
// checkout is.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry/reg_file.h"

namespace korvex::env::testing {

inline platform::registry::MemoryRegistry fixture_registry(const std::string& name) {
  std::ifstream in(std::string(LUMENAR_TESTDATA_DIR) + "/" + name, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  std::string text = buf.str();
  EXPECT_FALSE(text.empty()) << name;
  const std::string token = "@TESTDATA@";
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at))
    text.replace(at, token.size(), LUMENAR_TESTDATA_DIR);
  auto parsed = platform::registry::parse_registry_export(text, name);
  if (!parsed.ok()) {
    ADD_FAILURE() << parsed.error().message();
    return {};
  }
  return std::move(parsed->registry);
}

}  // namespace korvex::env::testing
