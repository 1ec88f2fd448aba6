/*
 * Checks that build_symbol_index sorts entries by search key and maps each distinct key to one
 * contiguous slice of the sorted list. The map's value packs that slice, with the start in the
 * high 32 bits and the exclusive end in the low 32, and entries_of turns it back into entries.
 * Most checks walk the whole map through groups and compare what each slice holds. The entries'
 * detail strings serve as tags that show whether equal keys kept their input order.
 */
#include "korvex/db/symbol_index.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/error/panic.h"

namespace korvex::db {
namespace {

SymbolEntry entry(std::string name, std::optional<std::string> container = std::nullopt, std::string detail = "") {
  SymbolEntry e;
  e.name = wisp::WispText(name);
  if (container) e.container = wisp::WispText(*container);
  e.detail = wisp::WispText(detail);
  return e;
}

// Returns the message of the Panic that `f` raises, or an empty string if it returns normally, so
// a missing panic fails the comparison with the expected text. Other exception types pass through.
std::string index_panic_message(const std::function<void()>& f) {
  try {
    f();
  } catch (const support::Panic& p) {
    return p.message;
  }
  return "";
}

// The index's groups as (stored key, details of the entries in order).
std::vector<std::pair<std::string, std::vector<std::string>>> groups(const SymbolIndex& index) {
  // A search automaton that accepts every key: its one state always matches and can always go on,
  // so the stream yields the whole map in key order.
  struct All {
    using State = bool;
    State start() const { return true; }
    State accept(State, uint8_t) const { return true; }
    bool is_match(State) const { return true; }
    bool can_match(State) const { return true; }
  };
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  All all;
  support::fst::Stream<All> stream = support::fst::search(index.map, all);
  while (stream.next()) {
    std::vector<std::string> details;
    for (const SymbolEntry& e : index.entries_of(stream.value())) {
      EXPECT_EQ(symbol_search_key(e), stream.key()) << "an entry sits under another key";
      details.push_back(e.detail.str());
    }
    out.emplace_back(std::string(stream.key()), std::move(details));
  }
  return out;
}

TEST(SymbolIndex, GroupsEntriesByLoweredKeyInCollectionOrder) {
  std::vector<SymbolEntry> entries = {
      entry("Bar", "TFoo", "1"),        entry("Bar", std::nullopt, "2"), entry("BAR", "tfoo", "3"),
      entry("Red", "TColor", "4"),      entry("bar", "TFoo", "5"),       entry("TFoo", std::nullopt, "6"),
      // Two bytes of UTF-8 stay two bytes in the key, and only A-Z fold.
      entry("\xc3\x84nderung", std::nullopt, "7"), entry("\xc3\xa4nderung", std::nullopt, "8"),
      entry("Bar", "TFoo.Inner", "9"),
  };
  const SymbolIndex index = build_symbol_index(std::move(entries));
  // Groups come in byte order of the lowered key, which puts the two keys starting with byte 0xc3
  // after the ASCII ones. Entries 1, 3 and 5 differ in case but lower to the same "tfoo.bar", and
  // stay in input order.
  const std::vector<std::pair<std::string, std::vector<std::string>>> want = {
      {"bar", {"2"}},
      {"tcolor.red", {"4"}},
      {"tfoo", {"6"}},
      {"tfoo.bar", {"1", "3", "5"}},
      {"tfoo.inner.bar", {"9"}},
      {"\xc3\x84nderung", {"7"}},
      {"\xc3\xa4nderung", {"8"}},
  };
  EXPECT_EQ(groups(index), want);
  EXPECT_EQ(index.map.get("\xc3\xa4nderung"), (uint64_t{8} << 32) + 9) << "stored as written, one byte per byte";
  // One "bar", one "tcolor.red" and one "tfoo" fill positions 0 to 2, so the three "tfoo.bar"
  // entries take 3 up to but not including 6.
  EXPECT_EQ(index.map.get("tfoo.bar"), (uint64_t{3} << 32) + 6);
  EXPECT_TRUE(build_symbol_index({}).map.empty());
}

TEST(SymbolIndex, LargeListsSortStablyAsSmallOnes) {
  // Past the size at which the sort fans out to the pool: equal keys keep
  // their order across every run boundary.
  std::vector<SymbolEntry> entries;
  // Every third entry is named "Same", 6667 in all. The other names repeat with a period of 5000
  // in `i`, so they too have duplicates far apart in the input. The detail holds `i`, which tells
  // equal names apart.
  for (int i = 0; i < 20000; ++i)
    entries.push_back(entry(i % 3 == 0 ? "Same" : "N" + std::to_string((i * 7919) % 5000), std::nullopt,
                            std::to_string(i)));
  const SymbolIndex index = build_symbol_index(entries);
  ASSERT_EQ(index.entries.size(), entries.size());
  std::vector<SymbolEntry> want = entries;
  std::stable_sort(want.begin(), want.end(), [](const SymbolEntry& a, const SymbolEntry& b) {
    return symbol_search_key(a) < symbol_search_key(b);
  });
  EXPECT_TRUE(index.entries == want);
  size_t covered = 0;
  for (const auto& [key, details] : groups(index)) covered += details.size();
  EXPECT_EQ(covered, entries.size()) << "the groups cover the entries without gaps";

  // Units indexed side by side share the sorts' helper threads: each still
  // gets the order one sort alone gives.
  std::vector<std::vector<SymbolEntry>> side_by_side(6);
  // The outer vector has its full size before the threads start, so each thread writes its own
  // element through a stable reference and only reads `entries`. All are joined before the results
  // are compared.
  std::vector<std::thread> threads;
  for (auto& out : side_by_side) threads.emplace_back([&] { out = build_symbol_index(entries).entries; });
  for (std::thread& t : threads) t.join();
  for (const auto& out : side_by_side) EXPECT_TRUE(out == want);
}

TEST(SymbolIndex, EntriesOfRefusesValuesThatNameNoSlice) {
  const SymbolIndex index = build_symbol_index({entry("A"), entry("B")});
  // With two entries, 1 to 2 is the last entry, and 2 to 2 is a valid empty slice at the very end.
  EXPECT_EQ(index.entries_of((uint64_t{1} << 32) + 2).size(), 1u);
  EXPECT_EQ(index.entries_of((uint64_t{2} << 32) + 2).size(), 0u);
  EXPECT_EQ(index_panic_message([&] { (void)index.entries_of((uint64_t{2} << 32) + 1); }),
            "symbol index: slice index starts at 2 but ends at 1");
  // The bare value 3 has zero high bits, so it means start 0 and end 3, one past what two entries
  // allow.
  EXPECT_EQ(index_panic_message([&] { (void)index.entries_of(3); }),
            "symbol index: range end index 3 out of range for slice of length 2");
}

}  // namespace
}  // namespace korvex::db
