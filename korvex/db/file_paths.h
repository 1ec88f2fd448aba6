#pragma once
// Path texts as callers gave them -> the SourceFile they were interned
// under. Shared by a database and all its snapshots; split into shards, each
// behind its own reader/writer lock, keyed by a randomly seeded hash.

#include <array>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include <unordered_map>

#include "korvex/source/source_file.h"

namespace korvex::db {

class FilePathMap {
 public:
  FilePathMap();

  std::optional<source::SourceFile> find(std::string_view path) const;
  // Replaces an earlier id for the same text.
  void insert(std::string_view path, source::SourceFile file);
  // Takes the shards' write locks one after the other.
  void clear();
  size_t size() const;

 private:
  static constexpr size_t kShards = 16;
  struct alignas(64) Shard {
    mutable std::shared_mutex lock;
    struct Hash {
      using is_transparent = void;
      size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, source::SourceFile, Hash, std::equal_to<>> map;
  };
  Shard& shard_for(std::string_view path) const;

  uint64_t seed_;
  mutable std::array<Shard, kShards> shards_;
};

}  // namespace korvex::db
