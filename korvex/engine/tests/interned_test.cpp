/*
 * Exercises interned tables, which turn equal values into one small id and keep a single stored
 * copy. What counts as equal is up to the value type: one type here ignores ASCII case, the other
 * compares bytes. Ids run upwards from 1, and a lookup with an id that was not handed out, or with
 * the wrong value type, panics. Inside a query, interning is recorded as a read of the whole table
 * that does not age. The last test has eight threads intern the same names through their own
 * snapshots and compares the ids they got.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "korvex/engine/database.h"
#include "support/core/sanitizers.h"
#include "test_util.h"

namespace korvex::engine {
namespace {

using testing::Name;
using testing::panic_message;

// Byte-equal texts (letter case counts).
struct Text {
  std::string text;
  // Hashing and equality have to agree: both use the exact bytes, so equal texts get equal hashes
  // and find each other in the table.
  void hash_into(WordHasher& h) const { h.bytes(text); }
  bool operator==(const Text&) const = default;
};

class InternedTest : public ::testing::Test {
 protected:
  // Must stay the first member, since the two references below are bound to it and members are
  // initialized in declaration order.
  Database db = Database::open_database();
  Runtime& rt = db.runtime();
  InternedTable& names = db.storage().interned(Interned::SymKey);
};

TEST_F(InternedTest, EqualValuesShareOneIdAndOneStoredCopy) {
  const int live_before = Name::live;
  Id a = names.intern(rt, Name("Foo"));
  Id b = names.intern(rt, Name("FOO"));  // equal ignoring ASCII case: released
  Id c = names.intern(rt, Name("bar"));
  EXPECT_EQ(a.value, 1u);
  EXPECT_EQ(b, a);
  EXPECT_EQ(c.value, 2u);  // equal values consume no slot
  EXPECT_EQ(names.lookup<Name>(rt, a).text, "Foo");  // the first value interned is kept
  // Three values went in, but the duplicate was destroyed, which leaves "Foo" and "bar".
  EXPECT_EQ(Name::live - live_before, 2);
  // The two byte sequences are the UTF-8 forms of an upper and a lower case A with diaeresis. They
  // stay two names.
  EXPECT_NE(names.intern(rt, Name("\xC3\x84")), names.intern(rt, Name("\xC3\xA4")));  // only ASCII folds
}

TEST_F(InternedTest, CaseCountsWhereTheTypeSaysSo) {
  InternedTable& sym_names = db.storage().interned(Interned::SymName);
  EXPECT_NE(sym_names.intern(rt, Text{"Foo"}), sym_names.intern(rt, Text{"foo"}));
  EXPECT_EQ(sym_names.intern(rt, Text{""}), sym_names.intern(rt, Text{""}));
  EXPECT_EQ(sym_names.intern(rt, Text{"a much longer text of several words"}),
            sym_names.intern(rt, Text{"a much longer text of several words"}));
}

TEST_F(InternedTest, IdsThatWereNeverHandedOutAreRefused) {
  names.intern(rt, Name("one"));
  // Only id 1 exists, so this is the first id past the end. The null id and one far beyond the end
  // follow.
  EXPECT_EQ(panic_message([&] { names.lookup<Name>(rt, Id(2)); }),
            "Id { value: 2 } was never handed out by Interned(SymKey)");
  EXPECT_EQ(panic_message([&] { names.lookup<Name>(rt, Id()); }),
            "Id { value: 0 } was never handed out by Interned(SymKey)");
  EXPECT_EQ(panic_message([&] { names.lookup<Name>(rt, Id(0xFFFFFF00u)); }),
            "Id { value: 4294967040 } was never handed out by Interned(SymKey)");
  EXPECT_EQ(panic_message([&] { names.lookup<Text>(rt, Id(1)); }),
            "Interned(SymKey) is read with a value type other than its own");
  // Slot 3 installs the segment of slots 3 to 6: the ones past it in that
  // segment were never handed out either.
  for (const char* n : {"two", "three", "four"}) names.intern(rt, Name(n));
  EXPECT_EQ(names.lookup<Name>(rt, Id(4)).text, "four");
  EXPECT_EQ(panic_message([&] { names.lookup<Name>(rt, Id(5)); }),
            "Id { value: 5 } was never handed out by Interned(SymKey)");
}

TEST_F(InternedTest, InterningInsideAQueryRecordsOneReadOfTheWholeTable) {
  // Opens R2 without touching the table, so the stamp checked below cannot be mistaken for the
  // current revision.
  db.cancel_and_wait_for_snapshots();  // R2: the read still carries R1
  auto g = rt.local_state().push_query(DatabaseKeyIndex{IngredientIndex{0x40000}, Id(1)});
  Id id = names.intern(rt, Name("x"));
  names.intern(rt, Name("y"));
  names.lookup<Name>(rt, id);
  ActiveQuery q = g.pop();
  ASSERT_EQ(q.input_outputs.edges().size(), 1u);
  // Two interns and a lookup collapse into one edge, and key 0 stands for the table as a whole.
  EXPECT_EQ(q.input_outputs.edges()[0], (Edge{EdgeKind::Input, names.ingredient_index().value, 0}));
  // High durability and the R1 stamp mean that interning by itself does not make a query look out
  // of date, even when it adds a value.
  EXPECT_EQ(q.durability, Durability::High);
  EXPECT_EQ(q.changed_at, Revision{1});
  EXPECT_FALSE(names.changed_after(Revision{1}));
}

#if defined(LUMENAR_THREAD_SANITIZER)
constexpr int kNames = 100'000;  // ThreadSanitizer runs this ~10x slower
#else
constexpr int kNames = 1'000'000;
#endif

TEST_F(InternedTest, EightThreadsInternTheSameNamesAndAgree) {
  constexpr int kThreads = 8;
  std::vector<std::vector<uint32_t>> ids(kThreads, std::vector<uint32_t>(kNames));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Database snap = db.snapshot();
      InternedTable& table = snap.storage().interned(Interned::SymKey);
      // Each thread walks the names from its own starting point so that
      // first insertions really race.
      for (int n = 0; n < kNames; ++n) {
        // With a million names, thread 1 starts at 125,000 and thread 3 at 375,000; each wraps
        // around and covers every name once.
        int i = (n + t * (kNames / kThreads)) % kNames;
        std::string text = "name" + std::to_string(i);
        if (t % 2 == 1) text[0] = 'N';  // same name, other case
        // Stored by name and not by order of arrival, so the rows can be compared directly. Each
        // thread writes only to its own row, which needs no lock.
        ids[t][i] = table.intern(snap.runtime(), Name(std::move(text))).value;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 1; t < kThreads; ++t) ASSERT_EQ(ids[t], ids[0]) << "thread " << t;
  // A thread that loses the race for a first insertion must not use up a slot, or this count would
  // exceed the number of names.
  EXPECT_EQ(names.slots_handed_out(), static_cast<uint32_t>(kNames));
  // One element more than there are names, because ids start at 1. Ids in range and without
  // repeats show that every id from 1 to kNames is used exactly once.
  std::vector<bool> seen(kNames + 1);
  for (uint32_t id : ids[0]) {
    ASSERT_GE(id, 1u);
    ASSERT_LE(id, static_cast<uint32_t>(kNames));
    ASSERT_FALSE(seen[id]);
    seen[id] = true;
  }
  // Compared ignoring case, because the stored spelling depends on whether an even or an odd
  // thread came first.
  EXPECT_TRUE(support::names_equal(names.lookup<Name>(rt, Id(ids[0][12345])).text, "name12345"));
}

}  // namespace
}  // namespace korvex::engine
