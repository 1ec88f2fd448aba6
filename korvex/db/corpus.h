#pragma once
// A whole folder of units through the database: one program project whose
// unit search path is every sub-folder (those holding units first), so that
// units and include files are found as a project finds them, and every unit
// of those folders parsed (head and body) on several threads, each with its
// own snapshot. For measurements and no-crash runs over real code.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "korvex/db/ids.h"
#include "korvex/db/root_database.h"

namespace korvex::db {

struct CorpusReport {
  size_t units = 0;
  uint64_t lines = 0;
  double seconds = 0;  // finding and parsing the units, without listing the folders
  uint64_t peak_rss_kib = 0;
  // "finding the units of <folder>: message", one per folder of the search
  // path where that failed, then "Unit (path): message", one per unit
  // whose parse failed, in unit order.
  std::vector<std::string> internal_errors;
  // Every unit found, for walks over the parsed corpus.
  std::vector<UnitInfo> unit_list;
};

// Makes the corpus project the project group (its main source, a set text,
// stands beside `root`'s units) and parses every unit under `root` with
// `threads` threads. The database must have a front end and an environment.
CorpusReport parse_corpus(RootDatabase& db, std::string_view root, unsigned threads);

}  // namespace korvex::db
