#pragma once
// A whole folder of units through the database: the package without a
// project whose library path is every sub-folder holding units, and every
// unit of those folders parsed (head and body) on several threads, each
// with its own snapshot. For measurements and no-crash runs over real code.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "korvex/db/root_database.h"

namespace korvex::db {

struct CorpusReport {
  size_t units = 0;
  uint64_t lines = 0;
  double seconds = 0;  // the parse, without listing the folders
  uint64_t peak_rss_kib = 0;
  // "Unit (path): message", one per unit whose parse failed.
  std::vector<std::string> internal_errors;
};

// Sets the environment input (its library path) and parses every unit under
// `root` with `threads` threads. The database must have a front end.
CorpusReport parse_corpus(RootDatabase& db, std::string_view root, unsigned threads);

}  // namespace korvex::db
