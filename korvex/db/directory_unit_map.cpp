/*
 * Finds units by name in folders. A folder listing is reduced to a DirectoryUnitMap, which holds
 * the names in byte order and a second order of indexes by folded name, so that exact and
 * case-blind lookups are both binary searches. The directory_unit_map query builds one map per
 * interned folder path. The search path query turns the folders in a package's options into such
 * interned paths, which can then key the first query.
 */
#include "korvex/db/directory_unit_map.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "korvex/db/project_model.h"
#include "korvex/db/queries.h"
#include "korvex/db/records.h"
#include "korvex/options/compiler_options_format.h"
#include "support/core/name_hash.h"
#include "support/log/log.h"
#include "support/utf8/utf8.h"
#include "support/winpath/winpath.h"

namespace korvex::db {

namespace wp = support::winpath;

namespace {
constexpr std::string_view kDirectoryUnitMapLog = "korvex_db";

// Byte order of the names with A-Z folded to a-z.
bool folded_less(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = support::fold_ascii(static_cast<unsigned char>(a[i]));
    const unsigned char y = support::fold_ascii(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  // With equal folded beginnings the shorter name comes first, so "Foo" sorts before "foobar".
  return a.size() < b.size();
}

// "Failed to read directory `p` (reason)" -> "reason".
std::string_view listing_reason(std::string_view message, std::string_view path) {
  // The log line already names the folder, so only the reason is wanted; a message of any other
  // shape comes back whole. The result is a view into message and must not outlive it.
  const std::string head = fmt::format("Failed to read directory `{}` (", path);
  if (message.starts_with(head) && message.ends_with(')'))
    return message.substr(head.size(), message.size() - head.size() - 1);
  return message;
}
}  // namespace

// The names must arrive sorted by bytes, because find_exact and prefix_range search them as they
// stand, and without two that differ only in case, because find returns a single match. The folded
// order holds indexes into names_: for "Zed", "alpha" it is {1, 0}, as "Z" is below "a" in bytes
// but above it once folded.
DirectoryUnitMap::DirectoryUnitMap(std::vector<wisp::WispText> names) : names_(std::move(names)) {
  by_folded_.resize(names_.size());
  for (size_t i = 0; i < names_.size(); ++i) by_folded_[i] = static_cast<uint32_t>(i);
  std::sort(by_folded_.begin(), by_folded_.end(),
            [&](uint32_t a, uint32_t b) { return folded_less(names_[a].view(), names_[b].view()); });
}

std::optional<size_t> DirectoryUnitMap::find_exact(std::string_view name) const {
  auto it = std::lower_bound(names_.begin(), names_.end(), name,
                             [](const wisp::WispText& n, std::string_view key) { return n.view() < key; });
  // lower_bound gives the first name not below the key, which may be a different name, so equality
  // still has to be tested.
  if (it == names_.end() || it->view() != name) return std::nullopt;
  return static_cast<size_t>(it - names_.begin());
}

std::optional<size_t> DirectoryUnitMap::find(std::string_view name) const {
  if (auto exact = find_exact(name)) return exact;
  auto it = std::lower_bound(by_folded_.begin(), by_folded_.end(), name,
                             [&](uint32_t i, std::string_view key) { return folded_less(names_[i].view(), key); });
  if (it == by_folded_.end() || !support::names_equal(names_[*it].view(), name)) return std::nullopt;
  // This is the index into names_, as find_exact returns it, and not the position in the folded
  // order.
  return *it;
}

// The result is half-open and respects letter case. Names that share a prefix stand together in
// byte order, so the scan can stop at the first mismatch. An empty prefix covers all names, and a
// prefix without a match gives an empty range.
std::pair<size_t, size_t> DirectoryUnitMap::prefix_range(std::string_view prefix) const {
  auto first = std::lower_bound(names_.begin(), names_.end(), prefix,
                                [](const wisp::WispText& n, std::string_view key) { return n.view() < key; });
  auto last = first;
  while (last != names_.end() && last->view().starts_with(prefix)) ++last;
  return {static_cast<size_t>(first - names_.begin()), static_cast<size_t>(last - names_.begin())};
}

// The stems collected here are views into the entries' names, so entries must stay alive until the
// names have been built from them.
DirectoryUnitMap build_directory_unit_map(std::string_view dir, const std::vector<platform::fs::DirEntry>& entries) {
  std::vector<std::string_view> found;
  for (const platform::fs::DirEntry& e : entries) {
    if (e.kind != platform::fs::EntryKind::File) continue;
    const std::string_view ext = wp::extension(e.name);
    if (ext.size() != 3 || !support::names_equal(ext, "pas")) continue;
    const std::string_view stem = wp::file_stem(e.name);
    if (stem.empty() || !support::utf8::is_valid(stem)) continue;
    found.push_back(stem);
  }
  // Sorting before dropping duplicates makes the choice independent of the listing order: capitals
  // come first in bytes, so of foo.PAS and Foo.pas the unit Foo is kept. It also provides the byte
  // order that the map's constructor relies on.
  std::stable_sort(found.begin(), found.end());
  // On a file system that keeps case, Foo.pas and foo.PAS may both exist;
  // units are found ignoring case, so only one of them can be the unit.
  std::unordered_set<std::string_view, support::NameHash, support::NameEq> kept;
  std::vector<wisp::WispText> names;
  names.reserve(found.size());
  for (std::string_view name : found) {
    auto [it, inserted] = kept.insert(name);
    if (!inserted) {
      support::log::debug(kDirectoryUnitMapLog, "Skipped unit '{}' in '{}': the unit '{}' differs from it only in letter case",
                          name, dir, *it);
      continue;
    }
    names.emplace_back(name);
  }
  return DirectoryUnitMap(std::move(names));
}

DirPath intern_dir_path(RootDatabase& db, std::string absolute_path) {
  return engine::from_id<DirPath>(
      db.storage().interned(engine::Interned::DirPath).intern(db.runtime(), DirPathText{std::move(absolute_path)}));
}

const std::string& dir_path_text(RootDatabase& db, DirPath dir) {
  return db.storage().interned(engine::Interned::DirPath).lookup<DirPathText>(db.runtime(), engine::as_id(dir)).path;
}

const DirectoryUnitMap& directory_unit_map(RootDatabase& db, DirPath dir) { return fetch_directory_unit_map(db, dir); }

DirectoryUnitMap directory_unit_map_body(RootDatabase& db, const DirPath& dir) {
  const std::string& path = dir_path_text(db, dir);
  auto listing = db.file_system().list_dir(path);
  if (!listing) {
    support::log::warn(kDirectoryUnitMapLog, "Failed to read directory '{}' ({}). Error: {}", path,
                       options::debug_quoted(path), listing_reason(listing.error().message(), path));
    // The failure ends in the log, and lookups then see a folder without units instead of an
    // error.
    return DirectoryUnitMap();
  }
  return build_directory_unit_map(path, *listing);
}

std::optional<std::string> absolute_long_path(RootDatabase& db, std::string_view path) {
  if (path.empty()) return std::nullopt;
  auto absolute = db.absolute_path(path);
  if (!absolute) return std::nullopt;
  return db.file_system().resolve(*absolute);
}

// A folder that starts with "/" and a name with no prefix or leading separator are joined with
// "/", so "/src" and "Foo.pas" give "/src/Foo.pas". Every other combination is left to the Windows
// path rules of wp::join.
std::string join_in_directory(std::string_view dir, std::string_view name) {
  const bool host_dir = wp::parse_prefix(dir).kind == wp::PrefixKind::None && !dir.empty() && dir[0] == '/';
  const bool plain_name = wp::parse_prefix(name).kind == wp::PrefixKind::None && !name.empty() &&
                          !wp::is_separator(name[0]);
  if (host_dir && plain_name) {
    std::string out(dir);
    // Keeps the root folder "/" from producing a double slash.
    if (!out.ends_with('/')) out += '/';
    out += name;
    return out;
  }
  return wp::join(dir, name);
}

const std::vector<SearchPathEntry>& package_unit_search_paths(RootDatabase& db, Package package) { return fetch_package_unit_search_paths(db, package); }

std::vector<SearchPathEntry> package_unit_search_paths_body(RootDatabase& db, const Package& package) {
  const options::CompilerOptions& o = package_options(db, package);
  std::vector<SearchPathEntry> out;
  auto add = [&](const std::vector<std::string>& paths, bool global) {
    for (const std::string& p : paths) {
      std::optional<std::string> dir = absolute_long_path(db, p);
      // A path that is empty or cannot be made absolute is left out without a message, so the
      // result may be shorter than the option lists. Repeated folders are kept.
      if (!dir) continue;
      out.push_back(SearchPathEntry{intern_dir_path(db, std::move(*dir)), global});
    }
  };
  // The order of these calls is the order of the entries, with the unit search paths ahead of the
  // global library and browsing paths.
  add(o.unit_search_paths, false);
  add(o.library_paths, true);
  add(o.browsing_paths, true);
  return out;
}

}  // namespace korvex::db
