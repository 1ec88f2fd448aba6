#pragma once
// The server's hold on the semantic database: one writer handle for the
// whole run and read-only snapshots for requests. Stands in for the
// code-insight host until it lands; its two calls keep their shape.

#include <cstdint>

#include "korvex/db/root_database.h"

namespace korvex::server {

class AnalysisHost {
 public:
  AnalysisHost() : db_(db::RootDatabase::create()) {}
  // A read-only snapshot for one request; drop it before writing inputs.
  db::RootDatabase snapshot() { return db_.snapshot(); }
  db::RootDatabase& raw_database() { return db_; }

 private:
  db::RootDatabase db_;
};

// Package membership of a file. Until the code-insight host lands no
// package reports any file, so lookups fall back to the active project.
inline bool package_contains_file(db::RootDatabase&, std::uint32_t /*package*/, std::uint32_t /*file*/) {
  return false;
}
inline std::uint32_t find_package_of_file(db::RootDatabase&, std::uint32_t /*file*/) { return 0; }

}  // namespace korvex::server
