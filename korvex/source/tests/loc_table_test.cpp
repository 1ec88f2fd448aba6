/*
 * Checks how a location table numbers its records and finds them again by key. Records enter
 * either under a key or with an item, and both kinds land in one list. The tests go from key to
 * entry, from entry to id and from id to record. Bad ids and indexes must panic, which a helper
 * turns into a string to compare.
 */
#include "korvex/source/loc_table.h"

#include <gtest/gtest.h>

#include <string>

#include "korvex/source/qualified_ident.h"
#include "support/error/panic.h"

namespace korvex::source {
namespace {

struct SymTag;
using Sym = support::Id<SymTag>;
using Table = LocTable<Sym, std::string>;

// Gives the panic's message, or an empty string when f returns normally, so one comparison covers
// both outcomes. Exceptions of other types pass through and fail the test.
std::string panic_of(auto&& f) {
  try {
    f();
  } catch (const support::Panic& p) {
    return p.message;
  }
  return "";
}

TEST(LocTable, KeyEntriesTrackLatestAndFirst) {
  Table t;
  LocId a1 = t.add_for_key(Sym(7), 1, 2, 3, 4);
  EXPECT_EQ(a1, LocId(1));  // the first record has id 1
  // With a single record the entry's second field stays none, and first_or_latest() falls back to
  // the latest id.
  EXPECT_EQ(*t.find(Sym(7)), (LocKeyEntry{LocId(1), LocId()}));
  EXPECT_EQ(t.find(Sym(7))->first_or_latest(), LocId(1));

  LocId item = t.add_with_item("interface", 10, 20, 10, 10);
  LocId b1 = t.add_for_key(Sym(9), 5, 6, 7, 8);
  LocId a2 = t.add_for_key(Sym(7), 11, 12, 13, 14);
  LocId a3 = t.add_for_key(Sym(7), 21, 22, 23, 24);
  EXPECT_EQ(*t.find(Sym(7)), (LocKeyEntry{a3, a1}));  // first stays the first record
  EXPECT_EQ(*t.find(Sym(9)), (LocKeyEntry{b1, LocId()}));
  EXPECT_EQ(t.find(Sym(8)), nullptr);
  // Once a3 is added, a2 is in neither field of the entry for key 7; only its own id still leads
  // to it.
  EXPECT_NE(a2, a3);

  EXPECT_EQ(t.record(t.find(Sym(7))->latest), (LocRecord<Sym>{21, 22, 23, 24, Sym(7)}));
  EXPECT_EQ(t.record(t.find(Sym(7))->first_or_latest()), (LocRecord<Sym>{1, 2, 3, 4, Sym(7)}));
  EXPECT_EQ(t.record(item), (LocRecord<Sym>{10, 20, 10, 10, Sym()}));
  ASSERT_EQ(t.items().size(), 1u);
  EXPECT_EQ(t.items()[0], (std::pair<std::string, LocId>{"interface", item}));
  // Every record is stored once.
  EXPECT_EQ(t.records().size(), 5u);
  EXPECT_EQ(t.key_count(), 2u);
}

TEST(LocTable, BadIdsAndFullTablePanic) {
  Table t;
  t.add_for_key(Sym(1), 0, 0, 0, 0);
  EXPECT_NE(panic_of([&] { (void)t.record(LocId()); }), "");
  EXPECT_NE(panic_of([&] { (void)t.record(LocId(2)); }), "");
  EXPECT_EQ(panic_of([&] { (void)t.record(LocId(1)); }), "");

  EXPECT_EQ(loc_id_from_index(0), LocId(1));
  // An id is the index plus one, so 0xFFFFFF00 is the last index that fits and the one after it
  // panics.
  EXPECT_EQ(loc_id_from_index(0xFFFFFF00u), LocId(0xFFFFFF01u));
  EXPECT_EQ(panic_of([] { (void)loc_id_from_index(0xFFFFFF01u); }),
            "assertion failed: value <= Self::MAX_VALUE as usize");
}

// The key index is derived from the records: tables with the same records
// compare equal whatever their index's history, and the records' key none is
// a key like any other.
TEST(LocTable, EqualityAndTheNoneKey) {
  Table a, b;
  for (Table* t : {&a, &b}) {
    t->add_for_key(Sym(3), 1, 0, 0, 0);
    t->add_with_item("x", 2, 0, 0, 0);
  }
  EXPECT_EQ(a, b);
  b.add_for_key(Sym(3), 4, 0, 0, 0);
  EXPECT_NE(a, b);
  // Both tables now hold three records under the same keys; only the field a of the last differs,
  // 5 against 4.
  a.add_for_key(Sym(3), 5, 0, 0, 0);
  EXPECT_NE(a, b);  // same keys, different record

  Table t;
  EXPECT_EQ(t.find(Sym()), nullptr);
  EXPECT_EQ(t.find(Sym(1)), nullptr);  // no index yet
  t.add_with_item("item", 1, 0, 0, 0);
  EXPECT_EQ(t.find(Sym()), nullptr);  // unkeyed records are no key's
  const LocId none = t.add_for_key(Sym(), 2, 0, 0, 0);
  ASSERT_NE(t.find(Sym()), nullptr);
  EXPECT_EQ(t.find(Sym())->latest, none);
  EXPECT_EQ(t.key_count(), 1u);
}

TEST(LocTable, ManyKeysSurviveRehash) {
  Table t;
  for (uint32_t k = 1; k <= 2000; ++k) t.add_for_key(Sym(k), k, 0, 0, 0);
  // Keys 1, 4, 7 and so on get a second record. Key 4 then has 4 in its first record and 5 in its
  // latest, while key 5 has one record that serves as both.
  for (uint32_t k = 1; k <= 2000; k += 3) t.add_for_key(Sym(k), k + 1, 0, 0, 0);
  for (uint32_t k = 1; k <= 2000; ++k) {
    const LocKeyEntry* e = t.find(Sym(k));
    ASSERT_NE(e, nullptr) << k;
    EXPECT_EQ(t.record(e->first_or_latest()).a, k);
    EXPECT_EQ(t.record(e->latest).a, k % 3 == 1 ? k + 1 : k);
  }
  EXPECT_EQ(t.key_count(), 2000u);
  EXPECT_EQ(t.find(Sym(2001)), nullptr);
  // Keys whose hashes share their low bits probe past each other.
  Table c;
  for (uint32_t k = 1; k <= 64; ++k) c.add_for_key(Sym(k << 20), k, 0, 0, 0);
  for (uint32_t k = 1; k <= 64; ++k) {
    ASSERT_NE(c.find(Sym(k << 20)), nullptr) << k;
    EXPECT_EQ(c.record(c.find(Sym(k << 20))->latest).a, k);
  }
  // A key that was never added must end its probe with null, even among keys built the same way.
  EXPECT_EQ(c.find(Sym(65u << 20)), nullptr);
}

TEST(QualifiedIdent, MissingNameIsEmptyAtTheToken) {
  QualifiedIdent q = QualifiedIdent::missing_at(42);
  EXPECT_TRUE(q.value_text.empty());
  EXPECT_EQ(q.range, (SourceRange{42, 42}));
  EXPECT_FALSE(q.kibitz);
}

}  // namespace
}  // namespace korvex::source
