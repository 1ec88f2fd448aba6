#include "korvex/engine/shard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

namespace korvex::engine {
namespace {

// Slots keep only the low half of a hash: entries whose hashes differ only
// in the high half meet in one probe chain, and the caller's equality alone
// tells them apart, through growth, repointing and removal.
TEST(IdIndex, EntriesSharingTheLowHalfOfTheirHash) {
  constexpr uint64_t kLow = 0x1234'5677;
  std::map<uint32_t, uint64_t> hash_of;  // id -> full hash
  IdIndex index;
  for (uint32_t id = 1; id <= 40; ++id) {
    hash_of[id] = (uint64_t{id} << 32) | kLow;
    index.insert(hash_of[id], id);
  }
  auto find = [&](uint64_t hash) {
    return index.find(hash, [&](uint32_t id) { return hash_of.at(id) == hash; });
  };
  for (uint32_t id = 1; id <= 40; ++id) EXPECT_EQ(find(hash_of[id]), id);
  EXPECT_EQ(find((uint64_t{99} << 32) | kLow), 0u);

  struct Step {
    bool erase;
    uint32_t id;
    uint32_t new_id;  // repoint only
  };
  const Step steps[] = {{true, 1, 0}, {true, 17, 0}, {false, 18, 50}, {true, 40, 0}, {false, 2, 51}};
  for (const Step& s : steps) {
    const uint64_t hash = hash_of.at(s.id);
    if (s.erase) {
      EXPECT_TRUE(index.erase(hash, s.id));
      EXPECT_FALSE(index.erase(hash, s.id));
      hash_of.erase(s.id);
    } else {
      EXPECT_TRUE(index.repoint(hash, s.id, s.new_id));
      hash_of.erase(s.id);
      hash_of[s.new_id] = hash;
    }
  }
  EXPECT_EQ(index.size(), hash_of.size());
  for (const auto& [id, hash] : hash_of) EXPECT_EQ(find(hash), id) << id;
  EXPECT_EQ(find((uint64_t{1} << 32) | kLow), 0u);
}

// A table a large query filled gives its room back once it has stayed
// mostly empty, with nothing inserted, over several write accesses (its
// query went to another shard); one refilled in between keeps it. The rest
// is still found.
TEST(IdIndex, AnIdleTableShrinks) {
  IdIndex index;
  auto hash = [](uint32_t id) { return uint64_t{id} * 0x9E3779B97F4A7C15ull; };
  for (uint32_t id = 1; id <= 100000; ++id) index.insert(hash(id), id);
  const size_t full = index.capacity();
  EXPECT_GE(full, 131072u);
  EXPECT_FALSE(index.shrink_if_idle()) << "full";
  for (uint32_t id = 1; id <= 99900; ++id) ASSERT_TRUE(index.erase(hash(id), id));
  for (int round = 0; round < 5; ++round) EXPECT_FALSE(index.shrink_if_idle());
  index.insert(hash(1), 1);  // refilled: not idle
  ASSERT_TRUE(index.erase(hash(1), 1));
  for (int round = 0; round < 7; ++round) EXPECT_FALSE(index.shrink_if_idle());
  EXPECT_EQ(index.capacity(), full);
  EXPECT_TRUE(index.shrink_if_idle());
  EXPECT_LE(index.capacity(), 256u);
  EXPECT_EQ(index.size(), 100u);
  for (uint32_t id = 99901; id <= 100000; ++id)
    EXPECT_EQ(index.find(hash(id), [&](uint32_t got) { return got == id; }), id);
  EXPECT_EQ(index.find(hash(5), [&](uint32_t got) { return got == 5; }), 0u);
}

}  // namespace
}  // namespace korvex::engine
