#pragma once
// Reads a record from JSON text and shows the outcome as one string: the
// reader's error, or the record written back on one line.

#include <string>

#include "support/json/parse.h"
#include "support/json/record.h"
#include "support/json/write.h"

namespace korvex::server::testing {

template <class T>
std::string read_shown(const std::string& text) {
  auto value = support::json::parse(text);
  if (!value.ok()) return "parse: " + value.error().message();
  auto record = support::json::from_value<T>(*value);
  if (!record.ok()) return record.error().message();
  auto written = support::json::to_value(*record);
  if (!written.ok()) return "write: " + written.error().message();
  return support::json::to_text(*written);
}

// One row of a reader table: the reader, the params text, the outcome.
struct ReadCase {
  std::string (*read)(const std::string&);
  std::string text;
  std::string outcome;
};

}  // namespace korvex::server::testing
