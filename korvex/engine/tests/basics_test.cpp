/*
 * Pins the building blocks under the engine's tables: how ids, ingredients, keys and edges are
 * encoded and printed, how slots and memos fall into segments and pages, and what an unwind
 * carries. Expected numbers and texts are written out literally, so a change of layout or wording
 * shows up here. Refusals are checked by handing the failing call to panic_message as a lambda and
 * comparing the text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "korvex/engine/active_query.h"
#include "korvex/engine/id.h"
#include "korvex/engine/ingredient.h"
#include "korvex/engine/keys.h"
#include "korvex/engine/memo.h"
#include "korvex/engine/query_table.h"
#include "korvex/engine/seg_vec.h"
#include "korvex/engine/unwind.h"
#include "test_util.h"

namespace korvex::engine {
namespace {

using testing::panic_message;

TEST(Ids, BoundsOfTheIdRange) {
  // The stored value is one above the number given, which keeps 0 free to mean no id. The largest
  // accepted input, 0xFFFFFEFF, is therefore stored as 0xFFFFFF00.
  EXPECT_EQ(id_from_u32_checked(0).value, 1u);
  EXPECT_EQ(id_from_u32_checked(0xFFFFFEFFu).value, 0xFFFFFF00u);
  EXPECT_EQ(panic_message([] { id_from_u32_checked(0xFFFFFF00u); }), "assertion failed: x < Self::MAX_U32");
  // This sum is 0x100000004, which cut to 32 bits would be an acceptable 4, so the range has to be
  // checked before narrowing.
  EXPECT_EQ(panic_message([] { id_from_u32_checked(0xFFFFFFFFull + 5); }), "assertion failed: x < Self::MAX_U32");
  EXPECT_EQ(id_index(Id(7)), 6u);
  EXPECT_EQ(singleton_id().value, 1u);
  id_to_u32_checked(singleton_id());
  // Id(3) has index 2, while a singleton table has only index 0; the message shows the index, not
  // the stored value.
  EXPECT_EQ(panic_message([] { id_to_u32_checked(Id(3)); }), "assertion failed: left == right (left: 2, right: 0)");
  EXPECT_EQ(fmt::format("{}", Id(3)), "Id { value: 3 }");
}

TEST(Ids, RevisionAndDurabilityForms) {
  EXPECT_EQ(fmt::format("{}", Revision{7}), "R7");
  EXPECT_EQ(fmt::format("{}", Durability::High), "Durability(2)");
  AtomicRevision r;
  EXPECT_EQ(r.load(), Revision{1});
  // Storing revision 0 goes through; it is the load that refuses it. A fresh AtomicRevision starts
  // at 1.
  r.store(Revision{0});
  EXPECT_FALSE(panic_message([&] { r.load(); }).empty());
}

TEST(Ingredients, IndicesNamesAndDebugForms) {
  struct Case {
    IngredientIndex index;
    uint32_t value;
    const char* debug;
  };
  // The kind sits above bit 16 and the position within the kind below it: EnumDef is kind 3, local
  // 7, hence 0x30007.
  const Case cases[] = {
      {ingredient_index(Interned::SymName), 0x0, "Interned(SymName)"},
      {ingredient_index(Interned::GenericInstance), 0x8, "Interned(GenericInstance)"},
      {ingredient_index(Input::Project), 0x10000, "Input(Project)"},
      {ingredient_index(Singleton::EnvOptions), 0x20000, "Singleton(EnvOptions)"},
      {ingredient_index(Singleton::OpenFiles), 0x20002, "Singleton(OpenFiles)"},
      {ingredient_index(Tracked::Package), 0x30000, "Tracked(Package)"},
      {ingredient_index(Tracked::EnumDef), 0x30007, "Tracked(EnumDef)"},
      {ingredient_index(Query::unit), 0x40000, "Query(unit)"},
      {ingredient_index(Query::syntax_tree), 0x40015, "Query(syntax_tree)"},
      {ingredient_index(Query::package_member_relations), 0x40028, "Query(package_member_relations)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.index.value, c.value) << c.debug;
    EXPECT_EQ(fmt::format("{}", IngredientKind::decode(c.index)), c.debug);
  }
  EXPECT_EQ(kIngredientCount, 65);
  EXPECT_EQ(fmt::format("{}", IngredientIndex{0x10000}), "IngredientIndex(65536)");
  EXPECT_EQ(panic_message([] { IngredientKind::decode(IngredientIndex{0x50000}); }), "Invalid ingredient kind 5");
  // 0x4002b splits into kind 4, which is Query, and local 0x2b, which is 43. The kind is valid
  // here, so the refusal names it, unlike the one for kind 5.
  EXPECT_EQ(panic_message([] { IngredientKind::decode(IngredientIndex{0x4002b}); }), "Invalid Query ingredient 43");
}

TEST(Keys, DebugFormsAndOrder) {
  DatabaseKeyIndex k = DatabaseKeyIndex::make(Id(3), ingredient_index(Query::unit));
  EXPECT_EQ(fmt::format("{}", k),
            "DatabaseKeyIndex { ingredient_index: IngredientIndex(262144), key_index: Id { value: 3 } }");
  EXPECT_EQ(fmt::format("{}", DependencyIndex::for_table(IngredientIndex{0})),
            "DependencyIndex { ingredient_index: IngredientIndex(0), key_index: None }");
  EXPECT_EQ(fmt::format("{}", DependencyIndex::from(k)),
            "DependencyIndex { ingredient_index: IngredientIndex(262144), key_index: Some(Id { value: 3 }) }");
  // Ordered by ingredient first, then key.
  EXPECT_LT((DatabaseKeyIndex{IngredientIndex{1}, Id(9)}), (DatabaseKeyIndex{IngredientIndex{2}, Id(1)}));
  // With equal ingredients the key decides; in the pair before, the smaller ingredient wins
  // although its key is larger.
  EXPECT_LT((DatabaseKeyIndex{IngredientIndex{2}, Id(1)}), (DatabaseKeyIndex{IngredientIndex{2}, Id(2)}));

  // Key 0 in the first edge stands for a whole table and prints as None; 0x30003 in the second
  // prints as 196611.
  auto edges = std::make_shared<const std::vector<Edge>>(
      std::vector<Edge>{{EdgeKind::Input, 0, 0}, {EdgeKind::Output, 0x30003, 2}});
  EXPECT_EQ(fmt::format("{}", QueryOrigin(Derived{QueryEdges{edges}})),
            "Derived(QueryEdges { input_outputs: [(Input, DependencyIndex { ingredient_index: IngredientIndex(0), "
            "key_index: None }), (Output, DependencyIndex { ingredient_index: IngredientIndex(196611), key_index: "
            "Some(Id { value: 2 }) })] })");
  EXPECT_EQ(fmt::format("{}", QueryOrigin(BaseInput{})), "BaseInput");
  // The position of each alternative in the origin is pinned, so reordering them fails here.
  EXPECT_EQ(QueryOrigin(Assigned{k}).index(), 0u);
  EXPECT_EQ(QueryOrigin(DerivedUntracked{}).index(), 3u);
  // An assigned origin names the query that set the value but has no edges of its own, whereas an
  // untracked one still lists what it read and produced.
  EXPECT_TRUE(origin_edges(QueryOrigin(Assigned{k})).empty());
  EXPECT_EQ(origin_edges(QueryOrigin(DerivedUntracked{QueryEdges{edges}})).size(), 2u);
  EXPECT_EQ(fmt::format("{}", Cycle{{k}}),
            "Cycle { participants: [DatabaseKeyIndex { ingredient_index: IngredientIndex(262144), key_index: Id { "
            "value: 3 } }] }");
}

// An edge keeps its ingredient in 16 bits: every real ingredient, and the
// largest kind and local index the encoding holds, come back unchanged and
// stay apart from each other; one past them is refused.
TEST(Keys, EdgesKeepTheirIngredientInSixteenBits) {
  // Kind 15 with local 0xFFF fills four and twelve bits, the limit of the packed form. Neither of
  // these two need be a real ingredient.
  std::vector<IngredientIndex> ingredients{IngredientIndex::make(static_cast<Kind>(15), 0xFFF),
                                           IngredientIndex::make(Kind::Query, 0xFFF)};
  for (uint16_t k = 0; k < kKindCount; ++k)
    for (uint16_t l = 0; l < ingredient_count(static_cast<Kind>(k)); ++l)
      ingredients.push_back(IngredientIndex::make(static_cast<Kind>(k), l));
  EdgeSet set;
  for (IngredientIndex i : ingredients)
    for (EdgeKind kind : {EdgeKind::Input, EdgeKind::Output})
      for (uint32_t key : {0u, 1u, 0xFFFFFF00u}) {
        const Edge e{kind, i.value, key};
        // Comparing the whole target shows that unpacking restores the full 32-bit ingredient
        // index, and that key 0 comes back as no key.
        EXPECT_EQ(e.target(), (DependencyIndex{i, Id(key)})) << i.value;
        EXPECT_EQ(e.ingredient_index(), i.value);
        EXPECT_EQ(e.kind, kind);
        // The insert reports true only for an edge not yet in the set, so two edges packed into
        // the same bits would fail here.
        EXPECT_TRUE(set.insert(e)) << i.value << " " << key;
      }
  // These edges went in above with key 1, so each is refused as a duplicate and the count below
  // stays at two kinds times three keys per ingredient.
  for (IngredientIndex i : ingredients) EXPECT_FALSE(set.insert(Edge{EdgeKind::Output, i.value, 1}));
  EXPECT_EQ(set.edges().size(), ingredients.size() * 6);
  // Each call goes one past a different field: local 0x1000 under Query gives 262144 + 4096 =
  // 266240, and kind 16 gives 1048576.
  EXPECT_EQ(panic_message([] { (void)Edge(EdgeKind::Input, IngredientIndex::make(Kind::Query, 0x1000).value, 1); }),
            "ingredient index 266240 does not fit an edge");
  EXPECT_EQ(panic_message([] { (void)Edge(EdgeKind::Input, 16u << 16, 1); }),
            "ingredient index 1048576 does not fit an edge");
}

TEST(SegVec, LocatesSlotsInDoublingSegments) {
  struct Case {
    uint32_t index, segment, position;
  };
  // Segment s holds 2^s slots and starts at index 2^s - 1. For index 6, 6 + 1 = 7 = 4 + 3, so
  // segment 2, position 3; the last valid index ends segment 30.
  const Case cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}, {3, 2, 0}, {6, 2, 3}, {0x7FFFFFFEu, 30, 0x3FFFFFFFu}};
  for (const Case& c : cases) {
    SegLocation at = seg_locate(c.index);
    EXPECT_EQ(at.segment, c.segment) << c.index;
    EXPECT_EQ(at.position, c.position) << c.index;
  }
  EXPECT_EQ(panic_message([] { seg_locate(0x7FFFFFFFu); }), "index out of bounds: the len is 31 but the index is 31");
}

TEST(SegVec, UnwrittenSlotsReadAsNullAndRacingThreadsShareOneSegment) {
  SegVec<int> v;
  EXPECT_EQ(v.get(5), nullptr);  // no segment yet
  int a = 1, b = 2;
  // Both slots live in segment 3 (indices 7..14); whoever installs it first wins.
  std::thread t1([&] { v.exchange(7, &a); });
  // Index 14 is the last slot of the segment and 7 the first. Were the losing thread to keep a
  // segment of its own, its pointer would be missing from the reads after the joins.
  std::thread t2([&] { v.exchange(14, &b); });
  t1.join();
  t2.join();
  EXPECT_EQ(v.get(7), &a);
  EXPECT_EQ(v.get(14), &b);
  EXPECT_EQ(v.get(8), nullptr);  // same segment, never written
}

// Slots of ids that only grow, in pages of 512: a page goes once every slot
// of it was handed out and emptied, and only then; an emptied slot reads as
// null either way, and writing into a page that went installs it again.
TEST(PagedSlots, PagesWhoseSlotsAreAllGoneAreGivenBack) {
  PagedSlots<int> slots;
  std::vector<int> values(1300);
  for (uint32_t i = 0; i < 1300; ++i) {
    ASSERT_EQ(slots.next_slot(), i);
    EXPECT_EQ(slots.exchange(i, &values[i]), nullptr);
  }
  // 1300 slots fill pages 0 and 1 and put 276 into page 2.
  EXPECT_EQ(slots.installed_pages(), 3u);
  std::vector<uint32_t> emptied;
  for (uint32_t i = 0; i < 1300; ++i)
    if (i < 1023 || i >= 1100) {  // all of page 0, page 1 but its last slot, all handed out of page 2
      slots.exchange(i, nullptr);
      emptied.push_back(i);
    }
  // Only page 0 is wholly empty: slot 1023 holds page 1, and slots 1024 to 1099 are still filled
  // in page 2.
  EXPECT_EQ(slots.release_empty_pages(emptied), 1u);  // page 2 still has slots to come
  EXPECT_EQ(slots.installed_pages(), 2u);
  EXPECT_EQ(slots.get(5), nullptr);
  EXPECT_EQ(slots.get(1023), &values[1023]);
  // Passing the same ids again is harmless: a page already given back is not counted twice.
  EXPECT_EQ(slots.release_empty_pages(emptied), 0u);
  slots.exchange(1023, nullptr);
  // Naming one slot is enough, because the page's own slots decide whether it goes, not the list
  // of ids passed in.
  EXPECT_EQ(slots.release_empty_pages({1023}), 1u);
  EXPECT_EQ(slots.installed_pages(), 1u);
  EXPECT_EQ(slots.exchange(7, &values[7]), nullptr);  // a page given back comes back empty
  EXPECT_EQ(slots.get(7), &values[7]);
  EXPECT_EQ(slots.installed_pages(), 2u);
  EXPECT_EQ(panic_message([&] { slots.exchange(kSegVecCapacity, nullptr); }),
            "index out of bounds: the len is 31 but the index is 31");
}

TEST(MemoMap, PagesOfKeysThatAreGoneAreGivenBack) {
  MemoMap map;
  auto memo = [] { return std::make_unique<Memo<int>>(1, QueryRevisions{BaseInput{}, Revision{1}, Durability::Low}, Revision{1}); };
  for (uint32_t k = 1; k <= 200; ++k) map.insert(Id(k), memo());
  // Pages here cover 64 key values each, counted from key 0, which no memo uses.
  EXPECT_EQ(map.installed_pages(), 4u);  // keys 0-63, 64-127, 128-191, 192-255
  std::vector<Id> gone;
  for (uint32_t k = 1; k <= 130; ++k) {
    map.remove(Id(k));
    gone.push_back(Id(k));
  }
  // Keys 1 to 130 empty the first two pages; the third loses only 128 to 130. Unused key 0 does
  // not hold its page back.
  EXPECT_EQ(map.release_empty_pages(gone), 2u);  // 128-191 still holds keys
  EXPECT_EQ(map.installed_pages(), 2u);
  EXPECT_EQ(map.get(Id(5)), nullptr);
  EXPECT_NE(map.get(Id(150)), nullptr);
  map.insert(Id(5), memo());
  EXPECT_NE(map.get(Id(5)), nullptr);
  // 200 inserted, 130 removed, and key 5 put back.
  EXPECT_EQ(map.size(), 71u);
}

TEST(Unwind, ACycleIsNamedByItsQueriesUpToABound) {
  // Kind 5 names no ingredient, so the text does not follow the query list.
  auto ring = [](uint32_t n) {
    auto cycle = std::make_shared<Cycle>();
    for (uint32_t i = 1; i <= n; ++i) cycle->participants.push_back(DatabaseKeyIndex{IngredientIndex{0x50000}, Id(i)});
    return CycleError{cycle, "while checking unit U"};
  };
  // The first query is repeated at the end to show the ring closing. An ingredient that cannot be
  // decoded prints as <invalid> instead of panicking, so describing an error does not raise
  // another.
  EXPECT_EQ(describe(ring(2)), "cycle in the queries <invalid>(1) -> <invalid>(2) -> <invalid>(1) while checking unit U");
  // Sixteen participants are still listed in full; from the 5000 below, the first sixteen are
  // named and 4984 counted.
  const std::string sixteen = describe(ring(16));
  EXPECT_NE(sixteen.find("<invalid>(16) -> <invalid>(1) while"), std::string::npos) << sixteen;
  // Each unit on a long ring reports it: the text stays short however long the ring.
  const std::string long_ring = describe(ring(5000));
  EXPECT_NE(long_ring.find("<invalid>(16) -> ... (4984 more) while checking unit U"), std::string::npos) << long_ring;
  EXPECT_EQ(long_ring.find("<invalid>(17)"), std::string::npos);
  EXPECT_LT(long_ring.size(), 400u);
}

TEST(Unwind, PayloadsAreNotStdExceptions) {
  static_assert(!std::is_base_of_v<std::exception, Cancelled>);
  static_assert(!std::is_base_of_v<std::exception, CycleError>);
  bool caught_as_std = false;
  try {
    // The inner handler stands for code that catches std::exception around engine calls. It must
    // let the payload pass, so that only a handler naming Cancelled receives it.
    try {
      Cancelled::raise(Cancelled::PendingWrite);
    } catch (const std::exception&) {
      caught_as_std = true;
    }
  } catch (const Cancelled& c) {
    EXPECT_EQ(c.value, Cancelled::PendingWrite);
  }
  EXPECT_FALSE(caught_as_std);
}

}  // namespace
}  // namespace korvex::engine
