/*
 * Keeps a tree of files and folders in memory behind the FileSystem interface, with Windows path
 * rules taken from winpath. Nodes sit in one flat map under their normalized full path, so folder
 * membership is worked out from the paths and not stored. Public methods take the mutex and then
 * use add_parents or lookup, which rely on it being held.
 */
#include "platform/fs/memory_file_system.h"

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "support/winpath/winpath.h"

namespace platform::fs {

namespace winpath = support::winpath;

// Paths that winpath compares as equal share one node, whichever spelling is used to reach it.
bool MemoryFileSystem::KeyLess::operator()(const std::string& a, const std::string& b) const {
  return winpath::compare(a, b) < 0;
}

MemoryFileSystem::MemoryFileSystem(Options options) : options_(options) {}

void MemoryFileSystem::add_parents(const std::string& path) {
  std::string_view p = path;
  while (std::optional<std::string_view> parent = winpath::parent(p)) {
    if (parent->empty()) break;
    std::string key(*parent);
    // An existing node is left alone, so a folder keeps the spelling it was first added with.
    nodes_.try_emplace(key, Node{key, true, {}});
    p = *parent;
  }
}

void MemoryFileSystem::add_file(std::string_view path, std::string contents) {
  std::lock_guard lock(mutex_);
  std::string key = winpath::normalize(path);
  add_parents(key);
  auto [it, added] = nodes_.try_emplace(key, Node{key, false, {}});
  it->second.is_dir = false;
  it->second.contents = std::move(contents);
  // Counts up even when the contents are the same, so a rewrite of equal size still changes the
  // stamp.
  ++it->second.writes;
}

void MemoryFileSystem::add_dir(std::string_view path) {
  std::lock_guard lock(mutex_);
  std::string key = winpath::normalize(path);
  add_parents(key);
  auto [it, added] = nodes_.try_emplace(key, Node{key, true, {}});
  it->second.is_dir = true;
  it->second.contents.clear();
}

void MemoryFileSystem::remove(std::string_view path) {
  std::lock_guard lock(mutex_);
  const std::string key = winpath::normalize(path);
  std::erase_if(nodes_, [&](const auto& entry) {
    const std::string& p = entry.first;
    if (winpath::equal(p, key)) return true;
    // Everything below the folder.
    const bool sep_in_key = !key.empty() && key.back() == '\\';
    // The shortest length a path below the folder must exceed. For key `a\b` it is 4: `a\b\c`
    // goes, while `a\bcd` stays because its character after the key is no separator.
    const size_t n = key.size() + (sep_in_key ? 0 : 1);
    return p.size() > n && winpath::equal(std::string_view(p).substr(0, key.size()), key) &&
           (sep_in_key || p[key.size()] == '\\');
  });
}

// The caller must hold the mutex and copy what it needs before letting go, since the pointer dies
// with its node.
const MemoryFileSystem::Node* MemoryFileSystem::lookup(std::string_view path) const {
  auto it = nodes_.find(winpath::normalize(path));
  if (it == nodes_.end()) return nullptr;
  // A trailing separator names a directory.
  if (!path.empty() && winpath::is_separator(path.back()) && !it->second.is_dir) return nullptr;
  return &it->second;
}

support::Result<std::string> MemoryFileSystem::read_bytes(std::string_view path) const {
  std::lock_guard lock(mutex_);
  const Node* node = lookup(path);
  if (!node) return read_error(path, os_error_text(ENOENT));
  if (node->is_dir) return read_error(path, "not a regular file");
  // A file of exactly the limit is still read.
  if (node->contents.size() > options_.max_file_size)
    return read_error(path, fmt::format("larger than the limit of {} bytes", options_.max_file_size));
  return node->contents;
}

std::optional<FileStamp> MemoryFileSystem::stamp(std::string_view path) const {
  std::lock_guard lock(mutex_);
  const Node* node = lookup(path);
  if (!node || node->is_dir) return std::nullopt;
  return FileStamp{node->contents.size(), node->writes};
}

bool MemoryFileSystem::exists(std::string_view path) const {
  std::lock_guard lock(mutex_);
  return lookup(path) != nullptr;
}

bool MemoryFileSystem::is_file(std::string_view path) const {
  std::lock_guard lock(mutex_);
  const Node* node = lookup(path);
  return node && !node->is_dir;
}

bool MemoryFileSystem::is_dir(std::string_view path) const {
  std::lock_guard lock(mutex_);
  const Node* node = lookup(path);
  return node && node->is_dir;
}

support::Result<std::vector<DirEntry>> MemoryFileSystem::list_dir(std::string_view path) const {
  std::lock_guard lock(mutex_);
  const Node* dir = lookup(path);
  if (!dir || !dir->is_dir)
    return support::Error(fmt::format("Failed to read directory `{}` ({})", path,
                                      os_error_text(dir ? ENOTDIR : ENOENT)));
  std::vector<DirEntry> entries;
  // Looks at all nodes, as folders hold no child lists, and picks those whose direct parent is
  // this folder; deeper ones are skipped.
  for (const auto& [key, node] : nodes_) {
    std::optional<std::string_view> parent = winpath::parent(node.path);
    if (parent && winpath::equal(*parent, dir->path))
      entries.push_back(DirEntry{std::string(winpath::file_name(node.path)),
                                 node.is_dir ? EntryKind::Directory : EntryKind::File});
  }
  // The map follows winpath's order, while the interface promises byte order, where `B` comes
  // before `a`.
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

std::optional<std::string> MemoryFileSystem::resolve(std::string_view path) const {
  std::lock_guard lock(mutex_);
  const Node* node = lookup(path);
  if (!node) return std::nullopt;
  return node->path;
}

}  // namespace platform::fs
