#pragma once
// The unit names of one directory, listed once per database, and the
// ordered list of directories a package searches for units.
//
// A unit is a regular file (links followed) whose extension is "pas" in any
// letter case and whose stem is valid UTF-8; the stem, spelled as listed, is
// the unit name. Names are kept sorted by their bytes, so several
// directories' names can be streamed in order and a prefix is a range.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvex/db/ids.h"
#include "korvex/db/root_database.h"
#include "platform/fs/file_system.h"
#include "wisp-text/wisp_text.h"

namespace korvex::db {

class DirectoryUnitMap {
 public:
  DirectoryUnitMap() = default;
  // `names` must be sorted by bytes and unique ignoring ASCII case.
  explicit DirectoryUnitMap(std::vector<wisp::WispText> names);

  const std::vector<wisp::WispText>& names() const { return names_; }
  bool empty() const { return names_.empty(); }

  // Index of the name equal byte for byte.
  std::optional<size_t> find_exact(std::string_view name) const;
  // Index of the name equal byte for byte, else of the one equal ignoring
  // ASCII case (a file system that ignores case finds it under any case).
  std::optional<size_t> find(std::string_view name) const;
  // [first, last) of the names that start with `prefix`, byte for byte.
  std::pair<size_t, size_t> prefix_range(std::string_view prefix) const;

  friend bool operator==(const DirectoryUnitMap& a, const DirectoryUnitMap& b) { return a.names_ == b.names_; }

 private:
  std::vector<wisp::WispText> names_;
  std::vector<uint32_t> by_folded_;  // indexes of names_, ordered by ASCII-folded bytes
};

// The unit names of a listing (entries of `dir`), sorted by bytes. Of names
// that differ only in ASCII case the first in byte order is kept and the
// others skipped with a debug log line.
DirectoryUnitMap build_directory_unit_map(std::string_view dir, const std::vector<platform::fs::DirEntry>& entries);

DirPath intern_dir_path(RootDatabase& db, std::string absolute_path);
const std::string& dir_path_text(RootDatabase& db, DirPath dir);

// The query: the directory listed once per database. A directory that cannot
// be listed logs one warning and gives an empty map.
const DirectoryUnitMap& directory_unit_map(RootDatabase& db, DirPath dir);

struct SearchPathEntry {
  DirPath dir;
  // Library and browsing paths (shared by every project): units found there
  // belong to the package without a project.
  bool global = false;
  friend bool operator==(const SearchPathEntry&, const SearchPathEntry&) = default;
};

// The query: unit search paths, then library paths, then browsing paths of
// the package's options, each made absolute and spelled as stored on disk;
// empty and missing directories are left out, duplicates kept.
const std::vector<SearchPathEntry>& package_unit_search_paths(RootDatabase& db, Package package);

// The full path of `path` with every name spelled as stored on disk; none
// for an empty path or one that cannot be made absolute or does not exist.
std::optional<std::string> absolute_long_path(RootDatabase& db, std::string_view path);
// `name` joined to the directory `dir` (either separator style).
std::string join_in_directory(std::string_view dir, std::string_view name);

}  // namespace korvex::db
