/*
 * Tests the map against std::map as the reference for lookups and streams, and against a
 * written-out table for unions. Three small automata drive the streams: one that can die, one that
 * must read whole keys, and one that accepts everything. The sample keys come from a fixed seed,
 * so each run sees the same set.
 */
#include "support/fst/map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace support::fst {
namespace {

// Accepts keys starting with a prefix; dead once the key leaves it, so a
// stream skips the rest of such keys.
struct PrefixAutomaton {
  using State = int32_t;  // bytes of the prefix matched; -1 dead
  std::string prefix;
  State start() const { return 0; }
  State accept(State s, uint8_t b) const {
    if (s < 0) return -1;
    // Once the whole prefix has matched, the state stays put and accepts whatever follows.
    if (static_cast<size_t>(s) == prefix.size()) return s;
    // Without the cast, a prefix byte such as 0xC3 would be negative where char is signed, and
    // would never equal `b`.
    return static_cast<uint8_t>(prefix[static_cast<size_t>(s)]) == b ? s + 1 : -1;
  }
  bool is_match(State s) const { return s >= 0 && static_cast<size_t>(s) == prefix.size(); }
  bool can_match(State s) const { return s >= 0; }
};

// Accepts keys holding a byte; never dead.
struct ContainsAutomaton {
  using State = bool;
  uint8_t byte;
  State start() const { return false; }
  State accept(State s, uint8_t b) const { return s || b == byte; }
  bool is_match(State s) const { return s; }
  bool can_match(State) const { return true; }
};

struct All {
  using State = bool;
  State start() const { return true; }
  State accept(State, uint8_t) const { return true; }
  bool is_match(State) const { return true; }
  bool can_match(State) const { return true; }
};

// std::map iterates in std::string order, which compares bytes as unsigned; that is the ascending
// order the builder demands.
Map build(const std::map<std::string, uint64_t>& entries) {
  MapBuilder b;
  for (const auto& [k, v] : entries) EXPECT_TRUE(b.insert(k, v).ok()) << k;
  return std::move(b).finish();
}

template <class A>
std::vector<std::pair<std::string, uint64_t>> streamed(const Map& m, const A& a) {
  // Keys are copied out because the stream's key view refers to a buffer that the next step
  // rewrites.
  std::vector<std::pair<std::string, uint64_t>> out;
  Stream<A> s = search(m, a);
  while (s.next()) out.emplace_back(std::string(s.key()), s.value());
  return out;
}

// Keys sharing long prefixes across block boundaries, with bytes above
// 0x7F, the empty key and keys that are prefixes of others.
std::map<std::string, uint64_t> sample_keys() {
  std::mt19937 rng(7);
  const std::string alphabet = std::string("ab.z") + "\x80\xc3\xff";
  std::map<std::string, uint64_t> out{{"", 99}};
  for (int i = 0; i < 600; ++i) {
    std::string k;
    // Lengths run from 0 to 8 over seven characters, so short keys repeat. `emplace` keeps the
    // first value, which leaves the empty key at 99.
    const size_t n = rng() % 9;
    for (size_t j = 0; j < n; ++j) k.push_back(alphabet[rng() % alphabet.size()]);
    out.emplace(k, rng());
  }
  return out;
}

TEST(FstMap, BuilderRefusesKeysOutOfOrderAndKeepsItsState) {
  MapBuilder b;
  ASSERT_TRUE(b.insert("b", 1).ok());
  // Covers an equal key, a smaller one, the empty one and an unprintable one, which the message
  // shows as an escape.
  const struct {
    std::string key;
    std::string message;
  } refused[] = {
      {"b", "fst: key `b` inserted after `b`: keys must be unique and ascending"},
      {"a", "fst: key `a` inserted after `b`: keys must be unique and ascending"},
      {"", "fst: key `` inserted after `b`: keys must be unique and ascending"},
      // Bytes compare unsigned: 0xff is above "b" ... but "\x01" is not.
      {"\x01", "fst: key `\\x01` inserted after `b`: keys must be unique and ascending"},
  };
  for (const auto& r : refused) {
    const Status s = b.insert(r.key, 2);
    ASSERT_FALSE(s.ok()) << r.key;
    EXPECT_EQ(s.error().message(), r.message);
  }
  // Accepting this key also shows that the four refusals left `b` as the last key.
  ASSERT_TRUE(b.insert("\xff", 3).ok()) << "a byte above 0x7f sorts after ASCII";
  const Map m = std::move(b).finish();
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(m.get("b"), 1u);
  EXPECT_EQ(m.get("\xff"), 3u);
  EXPECT_FALSE(m.get("a").has_value());
}

TEST(FstMap, GetFindsEveryKeyAndNothingElse) {
  const auto keys = sample_keys();
  const Map m = build(keys);
  ASSERT_EQ(m.size(), keys.size());
  for (const auto& [k, v] : keys) EXPECT_EQ(m.get(k), v) << k;
  // Neighbours of stored keys: one byte more, one byte less, one byte changed.
  for (const auto& [k, v] : keys) {
    // For `ab` the probes are `ab\x01`, `a` and `aq`. The shorter one may itself be stored, so the
    // reference map decides what to expect. The explicit length keeps the NUL byte, at which a
    // plain literal would end.
    for (std::string probe : {k + "\x01", k.empty() ? std::string("\x00", 1) : k.substr(0, k.size() - 1),
                              k.empty() ? std::string("q") : k.substr(0, k.size() - 1) + "q"}) {
      EXPECT_EQ(m.get(probe).has_value(), keys.contains(probe)) << probe;
    }
  }
  EXPECT_FALSE(Map().get("").has_value());
}

TEST(FstMap, StreamsMatchABruteForceFilter) {
  const auto keys = sample_keys();
  const Map m = build(keys);
  // Filters the reference map with a plain predicate and expects the stream to give the same pairs
  // in the same order. Among the prefixes, the ten-byte one exceeds the longest sample key and
  // must yield nothing, while the empty one matches from the start state and yields everything.
  auto expect_filter = [&](const auto& automaton, auto keep, const char* what) {
    std::vector<std::pair<std::string, uint64_t>> want;
    for (const auto& [k, v] : keys)
      if (keep(k)) want.emplace_back(k, v);
    EXPECT_EQ(streamed(m, automaton), want) << what;
  };
  expect_filter(All{}, [](const std::string&) { return true; }, "all");
  // A dead prefix must stay dead for every later key sharing it, and come
  // back to life for the first key that leaves it.
  for (std::string prefix : {"a", "ab", "b.", "\xc3", "z\xff", "zzzzzzzzzz", ""})
    expect_filter(PrefixAutomaton{prefix}, [&](const std::string& k) { return k.starts_with(prefix); },
                  prefix.c_str());
  expect_filter(ContainsAutomaton{'.'}, [](const std::string& k) { return k.find('.') != std::string::npos; },
                "contains .");
  EXPECT_TRUE(streamed(Map(), All{}).empty());
}

TEST(FstMap, UnionYieldsEachKeyOnceWithTheValuesOfEveryMapHoldingIt) {
  // The empty second map still takes up position 1, so hits from the later maps must carry 2 and
  // 3.
  const std::vector<std::map<std::string, uint64_t>> sources = {
      {{"alpha", 1}, {"beta", 2}, {"gamma", 3}},
      {},
      {{"beta", 20}, {"delta", 21}, {"gamma", 22}, {"omega", 23}},
      {{"beta", 30}, {"zeta", 31}},
  };
  std::vector<Map> maps;
  for (const auto& s : sources) maps.push_back(build(s));
  // Pointers are taken only after `maps` is complete, since growing the vector could move its
  // elements.
  std::vector<const Map*> ptrs;
  for (const Map& m : maps) ptrs.push_back(&m);
  struct Want {
    std::string key;
    std::vector<std::pair<size_t, uint64_t>> hits;
  };
  auto run = [&](const auto& automaton) {
    std::vector<Want> got;
    // Each run builds its own union, because a union walks forward once and cannot be rewound.
    Union<std::decay_t<decltype(automaton)>> u(ptrs, automaton);
    while (u.next()) {
      Want w{std::string(u.key()), {}};
      for (const UnionHit& h : u.hits()) w.hits.emplace_back(h.index, h.value);
      got.push_back(std::move(w));
    }
    return got;
  };
  const auto all = run(All{});
  const std::vector<Want> want = {
      {"alpha", {{0, 1}}},
      {"beta", {{0, 2}, {2, 20}, {3, 30}}},
      {"delta", {{2, 21}}},
      {"gamma", {{0, 3}, {2, 22}}},
      {"omega", {{2, 23}}},
      {"zeta", {{3, 31}}},
  };
  ASSERT_EQ(all.size(), want.size());
  // Want defines no equality, so its fields are compared one at a time; the size check above keeps
  // `all[i]` in range.
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(all[i].key, want[i].key);
    EXPECT_EQ(all[i].hits, want[i].hits) << want[i].key;
  }
  // Only `alpha` and `gamma` lack an `e`, so the other four keys remain, and `beta` appears once
  // though three maps hold it.
  const auto with_e = run(ContainsAutomaton{'e'});
  std::vector<std::string> keys;
  for (const Want& w : with_e) keys.push_back(w.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"beta", "delta", "omega", "zeta"}));
  EXPECT_TRUE(run(PrefixAutomaton{"x"}).empty());
}

}  // namespace
}  // namespace support::fst
