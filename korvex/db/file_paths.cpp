/*
 * Picks one of the shards from a seeded hash of the path text and locks only that one, so work on
 * paths in different shards does not wait on one lock.
 */
#include "korvex/db/file_paths.h"

#include <functional>
#include <mutex>
#include <random>

namespace korvex::db {

FilePathMap::FilePathMap() {
  std::random_device rd;
  seed_ = (uint64_t{rd()} << 32) | rd();
}

FilePathMap::Shard& FilePathMap::shard_for(std::string_view path) const {
  uint64_t h = std::hash<std::string_view>{}(path) ^ seed_;
  // The shift leaves the top five bits, 0 to 31, and the remainder folds them onto the 16 shards:
  // 21 gives shard 5.
  h *= 0x9E3779B97F4A7C15ull;
  return shards_[(h >> 59) % kShards];
}

std::optional<source::SourceFile> FilePathMap::find(std::string_view path) const {
  Shard& s = shard_for(path);
  std::shared_lock lock(s.lock);
  auto it = s.map.find(path);
  if (it == s.map.end()) return std::nullopt;
  return it->second;
}

void FilePathMap::insert(std::string_view path, source::SourceFile file) {
  Shard& s = shard_for(path);
  std::unique_lock lock(s.lock);
  s.map.insert_or_assign(std::string(path), file);
}

void FilePathMap::clear() {
  for (Shard& s : shards_) {
    std::unique_lock lock(s.lock);
    s.map.clear();
  }
}

// Locks the shards in turn, so with inserts running the sum may match no single moment.
size_t FilePathMap::size() const {
  size_t n = 0;
  for (Shard& s : shards_) {
    std::shared_lock lock(s.lock);
    n += s.map.size();
  }
  return n;
}

}  // namespace korvex::db
