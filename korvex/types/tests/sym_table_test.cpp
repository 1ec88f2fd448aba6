/*
 * Checks the ordered symbol table, whose key is a name that ignores ASCII case plus an arity, and
 * two users of such names: the local scope and the method resolutions of object types. The tests
 * insert through the different entry points and then read back both by lookup and by iteration,
 * because the order of entries and the index must stay in step. An empty Sym stands for "nothing
 * found" or "nothing replaced" throughout.
 */
#include "korvex/types/sym_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvex/types/records.h"
#include "korvex/types/scopes.h"
#include "korvex/types/types_format.h"

namespace korvex::types {
namespace {

// Arity defaults to 0, which is the key of a name without type parameters.
NameKey key(std::string_view name, uint8_t arity = 0) { return NameKey{wisp::WispText(name), arity}; }
Sym s(uint32_t v) { return Sym(v); }

// Collects the stored spellings in iteration order, so one comparison checks both the position of
// the entries and which spelling survived.
std::vector<std::string> names_in_order(const SymTable& t) {
  std::vector<std::string> out;
  for (const auto& e : t) out.push_back(e.key.name.str());
  return out;
}

TEST(SymTable, EmptyTableFindsNothing) {
  SymTable t;
  EXPECT_EQ(t.lookup("A", 0), Sym());
  EXPECT_EQ(t.lookup_attribute("A"), Sym());
  EXPECT_TRUE(t.empty());
}

// Two entries that differ only in arity live side by side. Asking for arity 2 must not fall back
// to either of them.
TEST(SymTable, ArityIsPartOfTheKey) {
  SymTable t;
  EXPECT_EQ(t.insert(key("TList", 1), s(1)), Sym());
  EXPECT_EQ(t.insert(key("TList", 0), s(2)), Sym());
  EXPECT_EQ(t.size(), 2u);
  EXPECT_EQ(t.lookup("tlist", 1), s(1));
  EXPECT_EQ(t.lookup("TLIST", 0), s(2));
  EXPECT_EQ(t.lookup("TList", 2), Sym());
}

// Inserting under an existing key returns the old symbol and replaces it in place. Here "ALPHA"
// gives back 1 and stores 3, yet the entry stays first and is still spelled "Alpha".
TEST(SymTable, ReinsertKeepsPositionAndFirstSpelling) {
  SymTable t;
  t.insert(key("Alpha"), s(1));
  t.insert(key("Beta"), s(2));
  EXPECT_EQ(t.insert(key("ALPHA"), s(3)), s(1));
  EXPECT_EQ(names_in_order(t), (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_EQ(t.lookup("alpha", 0), s(3));
}

// Unlike insert, this moves an existing entry to the end. A, B, C becomes B, C, A, which shifts
// the positions of B and C as well, so an index that corrected only the moved entry would find the
// wrong symbols.
TEST(SymTable, InsertOrMoveLastMovesTheEntry) {
  SymTable t;
  t.insert(key("A"), s(1));
  t.insert(key("B"), s(2));
  t.insert(key("C"), s(3));
  EXPECT_EQ(t.insert_or_move_last(key("a"), s(4)), s(1));
  EXPECT_EQ(names_in_order(t), (std::vector<std::string>{"B", "C", "A"}));
  // The index follows the move: every name still finds its symbol.
  EXPECT_EQ(t.lookup("A", 0), s(4));
  EXPECT_EQ(t.lookup("B", 0), s(2));
  EXPECT_EQ(t.lookup("C", 0), s(3));
  // With a new key there is nothing to move, so the call acts as a plain append and returns the
  // empty symbol.
  EXPECT_EQ(t.insert_or_move_last(key("D"), s(5)), Sym());
  EXPECT_EQ(names_in_order(t), (std::vector<std::string>{"B", "C", "A", "D"}));
}

TEST(SymTable, OnlyAsciiLettersFold) {
  SymTable t;
  // The second bytes, 0x84 and 0xA4, differ by 0x20, just as ASCII case pairs do. Folding every
  // byte instead of only letters would merge these two names into one entry.
  t.insert(key("\xC3\x84rger"), s(1));  // capital A with diaeresis
  t.insert(key("\xC3\xA4rger"), s(2));  // small a with diaeresis
  EXPECT_EQ(t.size(), 2u);
  EXPECT_EQ(t.lookup("\xC3\x84RGER", 0), s(1));
  EXPECT_EQ(t.lookup("\xC3\xA4rGER", 0), s(2));
  // "[" (0x5B) and "{" (0x7B) differ by the bit that folding sets.
  t.insert(key("x["), s(3));
  EXPECT_EQ(t.lookup("x{", 0), Sym());
}

// Tables of one entry answer without hashing; larger ones through the
// index. Both paths must agree.
TEST(SymTable, SingleAndManyEntriesAgree) {
  SymTable one;
  one.insert(key("Only"), s(1));
  EXPECT_EQ(one.lookup("ONLY", 0), s(1));
  EXPECT_EQ(one.lookup("Only", 1), Sym());
  // A proper prefix of the stored name must miss, so the comparison has to take the length into
  // account.
  EXPECT_EQ(one.lookup("Onl", 0), Sym());

  SymTable many;
  // Each name gets its own number as its symbol, so a lookup that lands on a neighbouring entry
  // shows up as a wrong value.
  for (uint32_t i = 1; i <= 200; ++i) many.insert(key("Name" + std::to_string(i)), s(i));
  for (uint32_t i = 1; i <= 200; ++i) EXPECT_EQ(many.lookup("NAME" + std::to_string(i), 0), s(i));
  EXPECT_EQ(many.lookup("Name201", 0), Sym());
}

TEST(SymTable, LookupAttributeAddsTheSuffix) {
  struct Case {
    std::vector<std::string> names;
    std::string query;
    // The position of the matching name counted from 1, or 0 when no entry may match.
    uint32_t expected;
  };
  // The suffix matches in any case but must end the name exactly: "Test" finds "TestAttribute",
  // but neither a bare "Test" nor "TestAttributes".
  const std::vector<Case> cases = {
      {{"SerializableAttribute"}, "Serializable", 1},
      {{"SerializableATTRIBUTE"}, "serializable", 1},
      {{"Other", "TestAttribute"}, "Test", 2},
      {{"Test"}, "Test", 0},
      {{"TestAttributes"}, "Test", 0},
      {{"A", "B", "C"}, "B", 0},
  };
  for (const auto& c : cases) {
    SymTable t;
    uint32_t id = 1;
    for (const auto& n : c.names) t.insert(key(n), s(id++));
    EXPECT_EQ(t.lookup_attribute(c.query), Sym(c.expected)) << c.query;
  }
  // Generic entries are not attributes.
  SymTable g;
  g.insert(key("FooAttribute", 1), s(1));
  // A second entry takes the table past the one-entry path, so the arity check is tested through
  // the index.
  g.insert(key("Bar"), s(2));
  EXPECT_EQ(g.lookup_attribute("Foo"), Sym());
}

// The key is stored as "TList" while the expected hash is taken from "tlist". The two agree only
// if hashing ignores case, which lookups in another spelling depend on.
TEST(SymTable, HashFollowsTheKeyHash) {
  SymTable t;
  t.insert(key("TList", 1), s(1));
  EXPECT_EQ(t.entries()[0].hash, support::name_hash("tlist", 1));
}

TEST(SymTable, EntryDecidesTheInsertion) {
  SymTable t;
  t.insert(key("System"), s(1));
  auto occupied = t.entry(key("SYSTEM"));
  ASSERT_TRUE(occupied.occupied());
  EXPECT_EQ(occupied.get(), s(1));
  auto vacant = t.entry(key("SysInit"));
  ASSERT_FALSE(vacant.occupied());
  // Filling the vacant slot grows the table from one entry to two, and the new name must be
  // reachable by lookup afterwards.
  vacant.insert(s(2));
  EXPECT_EQ(t.lookup("sysinit", 0), s(2));
}

// Tables are equal when they hold the same keys with the same symbols, whatever the order or
// spelling. The unequal ones each differ in one respect: c in a symbol, d in its number of
// entries, e in an arity.
TEST(SymTable, EqualityIgnoresOrder) {
  SymTable a, b, c;
  a.insert(key("X"), s(1));
  a.insert(key("Y"), s(2));
  b.insert(key("y"), s(2));
  b.insert(key("x"), s(1));
  c.insert(key("X"), s(1));
  c.insert(key("Y"), s(3));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  SymTable d;
  d.insert(key("X"), s(1));
  EXPECT_NE(a, d);
  SymTable e;
  e.insert(key("X", 1), s(1));
  e.insert(key("Y"), s(2));
  EXPECT_NE(a, e);
}

TEST(SymTable, DebugForm) {
  SymTable t;
  t.insert(key("TList", 1), s(3));
  t.insert(key("X"), s(4));
  EXPECT_EQ(fmt::format("{}", t),
            "SymTable { map: {NameKey { name: \"TList\", arity: 1 }: Sym(3), NameKey { name: \"X\", arity: 0 }: "
            "Sym(4)} }");
}

}  // namespace
}  // namespace korvex::types

namespace korvex::types {
namespace {

TEST(LocalScope, RedeclaredNameMovesWithItsDepth) {
  LocalScope scope;
  scope.depth = 1;
  EXPECT_EQ(scope.declare(wisp::WispText("I"), Sym(1)), Sym());
  scope.declare(wisp::WispText("J"), Sym(2));
  scope.depth = 2;
  scope.declare(wisp::WispText("K"), Sym(3));
  scope.depth = 3;
  EXPECT_EQ(scope.declare(wisp::WispText("i"), Sym(4)), Sym(1));
  EXPECT_EQ(names_in_order(scope.symbols()), (std::vector<std::string>{"J", "K", "I"}));
  EXPECT_EQ(scope.symbol_depths(), (std::vector<uint32_t>{1, 2, 3}));
}

TEST(MethodResolutions, NamesCompareIgnoringAsciiCase) {
  MethodResolution a{Ty(1), wisp::WispText("Run"), wisp::WispText("DoRun")};
  MethodResolution b{Ty(1), wisp::WispText("RUN"), wisp::WispText("dorun")};
  MethodResolution c{Ty(2), wisp::WispText("Run"), wisp::WispText("DoRun")};
  // Differs from the first only in the last name, so both names take part in the comparison along
  // with the type.
  MethodResolution d{Ty(1), wisp::WispText("Run"), wisp::WispText("DoRun2")};
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(a, d);
  ObjectDefData x, y;
  x.method_resolutions = {a};
  y.method_resolutions = {b};
  EXPECT_EQ(x, y);
  y.method_resolutions.push_back(c);
  EXPECT_NE(x, y);
}

}  // namespace
}  // namespace korvex::types
