#include "support/jinja/value.h"

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/error/error.h"

namespace support::jinja {
namespace {

Value t(std::string s) { return Value::from_text(std::move(s)); }

std::vector<std::string> keys_of(const Value& map) {
  std::vector<std::string> out;
  for (const auto& [k, v] : map.as_map()) out.push_back(dump(k, true));
  return out;
}

TEST(MapTest, ListsKeysInByteOrderAndKeepsTheLastOfARepeatedKey) {
  MapBuilder b;
  b.insert("b", Value::from_u64(1));
  b.insert("ab", Value::from_u64(2));
  b.insert("\xc3\xa9", Value::from_u64(3));  // é sorts after every ASCII letter
  b.insert("B", Value::from_u64(4));
  b.insert("a", Value::from_u64(5));
  b.insert("b", Value::from_u64(6));
  Value m = std::move(b).finish();
  EXPECT_EQ(keys_of(m), (std::vector<std::string>{"text \"B\"", "text \"a\"", "text \"ab\"",
                                                  "text \"b\"", "text \"\xc3\xa9\""}));
  ASSERT_NE(m.get("b"), nullptr);
  EXPECT_EQ(m.get("b")->as_u64(), 6u);
  EXPECT_EQ(m.get("ab")->as_u64(), 2u);
  EXPECT_EQ(m.get("c"), nullptr);
}

TEST(MapTest, AnyNumberOfEntriesSortsAndKeepsTheLastOfARepeatedKey) {
  // Records are collected in the builder and longer maps elsewhere, and
  // maps up to a bound are sorted by position: the sizes around those
  // edges, repeated keys on either side of them, and a builder moved while
  // it is being filled.
  for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 16u, 17u, 31u, 32u, 33u, 40u}) {
    MapBuilder b;
    for (std::size_t i = n; i-- > 0;) b.insert("k" + std::to_string(100 + i), Value::from_u64(i));
    if (n > 0) b.insert("k100", Value::from_u64(1000));  // repeats the first key
    MapBuilder moved = std::move(b);
    if (n > 1) moved.insert("k" + std::to_string(100 + n - 1), Value::from_u64(2000));
    const Value m = std::move(moved).finish();
    ASSERT_EQ(m.as_map().size(), n) << n;
    std::size_t i = 0;
    for (const auto& e : m.as_map()) {
      EXPECT_EQ(e.first.as_str(), "k" + std::to_string(100 + i)) << n;
      const std::uint64_t want = i == 0 ? 1000 : i + 1 == n ? 2000 : i;
      EXPECT_EQ(e.second.as_u64(), want) << n << " " << i;
      ++i;
    }
  }
}

// Keys that look sorted up to a point: the builder takes entries as they
// come only while each key sorts strictly after the one before, and must
// sort and drop repeats as soon as one does not, by any way of inserting,
// within its own room or past it.
TEST(MapTest, KeysInOrderUntilTheyAreNotGiveTheSameMapAsAnyOrder) {
  struct Case {
    const char* name;
    std::vector<const char*> keys;
  };
  const Case cases[] = {
      {"ascending", {"alpha", "b", "ba", "bb", "c"}},
      {"repeat of the last key", {"a", "b", "b"}},
      {"repeat of an earlier key", {"a", "b", "c", "a"}},
      {"a prefix after its longer key", {"ab", "a"}},
      {"same first byte, descending", {"bz", "ba"}},
      {"smaller first byte", {"m", "n", "b"}},
      {"empty key first and last", {"", "a", ""}},
      {"non-ASCII after ASCII and back", {"z", "\xc3\xa9", "y"}},
  };
  // Literal texts for the padding keys, which sort before every case key.
  static const std::vector<std::string> pads = [] {
    std::vector<std::string> out;
    for (int i = 0; i < 40; ++i) out.push_back("!" + std::to_string(10 + i));
    return out;
  }();
  enum class Way { literal, value_key, copied_key };
  for (const Case& c : cases) {
    for (std::size_t pad : {0u, 6u, 7u, 8u, 31u, 40u}) {
      for (Way way : {Way::literal, Way::value_key, Way::copied_key}) {
        SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(pad) + " way " +
                     std::to_string(static_cast<int>(way)));
        MapBuilder b;
        std::map<std::string, std::uint64_t> want;
        auto add = [&](std::string_view key, std::uint64_t v) {
          want[std::string(key)] = v;
          switch (way) {
            case Way::literal: b.insert_literal(key, Value::from_u64(v)); break;
            case Way::value_key: b.insert(Value::from_static_text(key), Value::from_u64(v)); break;
            case Way::copied_key: b.insert(key, Value::from_u64(v)); break;
          }
        };
        std::uint64_t n = 0;
        for (std::size_t i = 0; i < pad; ++i) add(pads[i], n++);
        for (const char* k : c.keys) add(k, n++);
        const Value m = std::move(b).finish();
        ASSERT_EQ(m.kind(), ValueKind::map);
        ASSERT_EQ(m.as_map().size(), want.size());
        auto it = want.begin();
        for (const auto& e : m.as_map()) {
          EXPECT_EQ(e.first.as_str(), it->first);
          EXPECT_EQ(e.second.as_u64(), it->second) << it->first;
          ++it;
        }
        EXPECT_EQ(m.depth(), 1u);
      }
    }
  }
}

// The depth of a map is known from its entries as they come, whether the
// builder takes them in order or sorts them, and is carried by a move (a
// builder moved onto holds only what it was given).
TEST(MapTest, DepthIsCountedAsEntriesComeAndTheLimitHolds) {
  Value deepest = Value::from_u64(1);  // kMaxDepth - 1 levels: a map of it is allowed
  for (std::uint32_t i = 1; i < kMaxDepth; ++i) deepest = Value::from_list({deepest});
  ASSERT_EQ(deepest.depth(), kMaxDepth - 1);
  const Value too_deep = Value::from_list({deepest});
  ASSERT_EQ(too_deep.depth(), kMaxDepth);
  enum class Move { none, construct, assign };
  for (bool ordered : {true, false}) {
    for (int before : {0, 3, 7, 8, 20, 40}) {
      for (Move move : {Move::none, Move::construct, Move::assign}) {
        for (bool over : {false, true}) {
          SCOPED_TRACE(std::to_string(ordered) + " " + std::to_string(before) + " " +
                       std::to_string(static_cast<int>(move)) + " " + std::to_string(over));
          MapBuilder b;
          for (int i = 0; i < before; ++i) b.insert("k" + std::to_string(100 + i), Value::from_u64(1));
          b.insert_literal(ordered ? "z deep" : "a deep", over ? too_deep : deepest);
          b.insert_literal(ordered ? "zz" : "b", Value::from_list({}));
          Value m;
          if (move == Move::none) {
            m = std::move(b).finish();
          } else if (move == Move::construct) {
            MapBuilder c(std::move(b));
            m = std::move(c).finish();
          } else {
            MapBuilder c;
            c.insert_literal("x", too_deep);
            c = std::move(b);
            m = std::move(c).finish();
          }
          if (over) {
            ASSERT_EQ(m.kind(), ValueKind::invalid);
            EXPECT_EQ(m.as_error().message(), "value nested deeper than 500 levels");
          } else {
            ASSERT_EQ(m.kind(), ValueKind::map);
            EXPECT_EQ(m.depth(), kMaxDepth);
            EXPECT_EQ(m.as_map().size(), static_cast<std::size_t>(before) + 2);
          }
        }
      }
    }
  }
  // A builder starts afresh once finished: the depth of its last map does
  // not carry over.
  for (bool ordered : {true, false}) {
    MapBuilder b;
    b.insert_literal(ordered ? "a" : "c", too_deep);
    b.insert_literal("b", Value::none());
    EXPECT_EQ(std::move(b).finish().kind(), ValueKind::invalid);
    b.insert_literal("x", Value::none());
    const Value again = std::move(b).finish();
    ASSERT_EQ(again.kind(), ValueKind::map) << ordered;
    EXPECT_EQ(again.depth(), 1u);
    EXPECT_EQ(dump(again, true), R"(map {"x": none})");
  }
}

TEST(MapTest, ManyDistinctKeysKeepTheirOwnTexts) {
  // Key texts are shared through a bounded per-thread table; keys that meet
  // in it must still come out as themselves.
  MapBuilder b;
  for (int i = 0; i < 3000; ++i) b.insert("key" + std::to_string(i), Value::from_u64(static_cast<std::uint64_t>(i)));
  const Value m = std::move(b).finish();
  ASSERT_EQ(m.as_map().size(), 3000u);
  for (int i = 0; i < 3000; ++i) {
    const Value* v = m.get("key" + std::to_string(i));
    ASSERT_NE(v, nullptr) << i;
    EXPECT_EQ(v->as_u64(), static_cast<std::uint64_t>(i));
  }
}

TEST(MapTest, AnOmittedKeyIsNotANoneKey) {
  MapBuilder b;
  b.insert("empty", Value::none());
  Value m = std::move(b).finish();
  ASSERT_NE(m.get("empty"), nullptr);
  EXPECT_TRUE(m.get("empty")->is_none());
  EXPECT_FALSE(m.get("empty")->is_undefined());
  EXPECT_EQ(m.get("missing"), nullptr);
  EXPECT_NE(Value::none(), Value::undefined());
}

TEST(MapTest, KeysOfEveryKindHaveOneOrder) {
  // Alone, and among enough text keys to leave the builder's own room and
  // the bound of sorting by position.
  for (int extra : {0, 6, 40}) {
    MapBuilder b;
    b.insert(Value::from_bytes("a"), t("bytes"));
    for (int i = 0; i < extra; ++i) b.insert("z" + std::to_string(10 + i), t("pad"));
    b.insert(t("a"), t("text"));
    b.insert(Value::from_f64(1.5), t("float"));
    b.insert(Value::from_i64(-3), t("signed"));
    b.insert(Value::from_u64(1), t("one"));
    b.insert(Value::from_bool(true), t("true"));
    b.insert(Value::none(), t("none"));
    b.insert(Value::from_f64(1.0), t("one as float"));  // the same key as 1
    Value m = std::move(b).finish();
    std::vector<std::string> want{"none", "bool true", "i64 -3", "f64 1.0", "f64 1.5", "text \"a\""};
    for (int i = 0; i < extra; ++i) want.push_back("text \"z" + std::to_string(10 + i) + "\"");
    want.push_back("bytes b\"a\"");
    EXPECT_EQ(keys_of(m), want) << extra;
    EXPECT_EQ(m.as_map().find(Value::from_u64(1))->as_str(), "one as float");
    // A text key is found by its text, not by equal bytes.
    EXPECT_EQ(m.get("a")->as_str(), "text");
  }
}

// A record is a map to every reader: against the map of the same entries
// it is equal, dumps and iterates the same, finds the same keys (a key the
// record lacks, or its layout lacks, is absent; a key put with none is not),
// and orders against other maps as that map does. Keys put out of the
// layout's order, repeated, or past the builder's own room (the 17-key
// layout) must not change that.
TEST(RecordTest, ReadsAsTheMapOfItsEntries) {
  static const RecordLayout small{"type", "name", "alpha", "none_key", "name"};  // unsorted, repeated
  static const RecordLayout wide{"k00", "k01", "k02", "k03", "k04", "k05", "k06", "k07", "k08",
                                 "k09", "k10", "k11", "k12", "k13", "k14", "k15", "k16"};
  struct Put {
    const char* key;
    Value value;
  };
  struct Case {
    const char* label;
    const RecordLayout& layout;
    std::vector<Put> puts;
  };
  const Value nested = Value::from_list({Value::from_u64(1), t("two")});
  const std::vector<Case> cases = {
      {"empty", small, {}},
      {"in order", small, {{"alpha", t("a")}, {"name", t("n")}, {"none_key", Value::none()}, {"type", t("T")}}},
      {"out of order", small, {{"type", t("T")}, {"alpha", nested}, {"none_key", Value::none()}}},
      {"repeated key keeps the last", small, {{"name", t("first")}, {"type", t("T")}, {"name", t("second")}}},
      {"one key", small, {{"type", Value::from_bool(false)}}},
      {"wide, sparse", wide, {{"k16", t("last")}, {"k00", t("first")}, {"k09", nested}}},
      {"wide, full",
       wide,
       {{"k00", t("0")}, {"k01", t("1")}, {"k02", t("2")}, {"k03", t("3")}, {"k04", t("4")}, {"k05", t("5")},
        {"k06", t("6")}, {"k07", t("7")}, {"k08", t("8")}, {"k09", t("9")}, {"k10", t("10")}, {"k11", t("11")},
        {"k12", t("12")}, {"k13", t("13")}, {"k14", t("14")}, {"k15", t("15")}, {"k16", t("16")}}},
  };
  // Maps the records are ordered against: below, between and above most.
  std::vector<Value> others;
  for (const char* json : {"", "alpha", "name", "type", "zzz"}) {
    MapBuilder b;
    if (*json) b.insert(json, t("n"));
    others.push_back(std::move(b).finish());
  }
  // A record built by key, one filled in place from the keys known first
  // (the same puts, the same order), and that one made in a tree.
  enum class Made { by_key, in_place, in_a_tree };
  for (const Case& c : cases) {
    for (const Made made : {Made::by_key, Made::in_place, Made::in_a_tree}) {
      SCOPED_TRACE(testing::Message() << c.label << ", made " << static_cast<int>(made));
      MapBuilder m;
      for (const Put& p : c.puts) m.insert(p.key, p.value);
      const auto fill_in_place = [&] {
        std::uint64_t present = 0;
        for (const Put& p : c.puts) present |= std::uint64_t{1} << c.layout.index(p.key);
        return Value::record_of(c.layout, present, [&](RecordSlots& slots) {
          for (const Put& p : c.puts) slots.put(c.layout.index(p.key), p.value);
        });
      };
      Value record;
      if (made == Made::by_key) {
        RecordBuilder r(c.layout);
        for (const Put& p : c.puts) r.put(p.key, p.value);
        record = std::move(r).finish();
      } else if (made == Made::in_place) {
        record = fill_in_place();
      } else {
        ValueTree tree;
        record = tree.finish(fill_in_place());
      }
      const Value map = std::move(m).finish();
      ASSERT_EQ(record.kind(), ValueKind::map);
      ASSERT_EQ(record.as_map().layout(), &c.layout);
      EXPECT_EQ(map.as_map().layout(), nullptr);
      EXPECT_EQ(record, map);
      EXPECT_EQ(dump(record), dump(map));
      EXPECT_EQ(dump(record, true), dump(map, true));
      EXPECT_EQ(record.depth(), map.depth());
      EXPECT_EQ(record.as_map().size(), map.as_map().size());
      EXPECT_EQ(keys_of(record), keys_of(map));
      for (std::size_t i = 0; i < c.layout.size(); ++i) {
        const std::string_view key = c.layout.key_text(i);
        const Value* in_map = map.get(key);
        const Value* in_record = record.get(key);
        ASSERT_EQ(in_record == nullptr, in_map == nullptr) << key;
        if (in_map) {
          EXPECT_EQ(*in_record, *in_map) << key;
        }
        EXPECT_EQ(record.as_map().find(Value::from_static_text(key)), in_record) << key;
        EXPECT_EQ(record.as_map().slot(static_cast<std::uint32_t>(i)), in_record) << key;
      }
      EXPECT_EQ(record.get("not in the layout"), nullptr);
      EXPECT_EQ(record.as_map().find(Value::from_u64(0)), nullptr);
      EXPECT_EQ(record.as_map().slot(RecordLayout::npos), nullptr);
      for (const Value& other : others) {
        SCOPED_TRACE(dump(other, true));
        EXPECT_EQ(record <=> other, map <=> other);
        EXPECT_EQ(other <=> record, other <=> map);
      }
      // Copies of its map are plain maps of the same entries, which outlive it.
      ValueMap copied = record.as_map();
      EXPECT_EQ(copied.layout(), nullptr);
      EXPECT_EQ(Value::from_map(std::move(copied)), map);
      EXPECT_EQ(Value::from_kwargs(record.as_map()), Value::from_kwargs(map.as_map()));
    }
  }
  // Keys of one length, first and last byte meet in the layout's table.
  EXPECT_EQ(wide.index("k10"), 10u);
  EXPECT_EQ(wide.index("k00"), 0u);
  EXPECT_EQ(wide.index("k20"), RecordLayout::npos);
  EXPECT_EQ(wide.index("k17"), RecordLayout::npos);
  EXPECT_EQ(wide.index(""), RecordLayout::npos);
}

TEST(RecordTest, AnAbsentKeyIsNotANoneKeyAndLayoutsSortTheirKeys) {
  static const RecordLayout layout{"zeta", "empty", "alpha", "zeta"};
  ASSERT_EQ(layout.size(), 3u);
  EXPECT_EQ(layout.key_text(0), "alpha");
  EXPECT_EQ(layout.key_text(1), "empty");
  EXPECT_EQ(layout.key_text(2), "zeta");
  EXPECT_EQ(layout.index("zeta"), 2u);
  EXPECT_EQ(layout.index("zet"), RecordLayout::npos);
  static const RecordLayout same_keys{"alpha", "empty", "zeta"};
  EXPECT_NE(layout.id(), same_keys.id());  // two kinds, whatever their keys
  RecordBuilder b(layout);
  b.put("empty", Value::none());
  const Value r = std::move(b).finish();
  ASSERT_NE(r.get("empty"), nullptr);
  EXPECT_TRUE(r.get("empty")->is_none());
  EXPECT_EQ(r.get("alpha"), nullptr);
  EXPECT_EQ(r.get("zeta"), nullptr);
  EXPECT_EQ(r.as_map().size(), 1u);
  EXPECT_EQ(r.as_map().present(), 0b010u);
  EXPECT_EQ(dump(r, true), "map {\"empty\": none}");
}

// As for maps: a record holding the deepest allowed value is one level
// deeper, and one level more becomes an invalid value; the values already
// put are released either way.
TEST(RecordTest, NestingIsBoundAsForMaps) {
  static const RecordLayout layout{"deep", "other"};
  Value v = Value::from_u64(1);
  for (std::uint32_t i = 1; i < kMaxDepth; ++i) v = Value::from_list({v});
  ASSERT_EQ(v.depth(), kMaxDepth - 1);
  for (const bool too_deep : {false, true}) {
    const Value deep = too_deep ? Value::from_list({v}) : v;
    RecordBuilder r(layout);
    r.put("other", Value::copy_text("released"));
    r.put("deep", deep);
    MapBuilder m;
    m.insert("other", Value::copy_text("released"));
    m.insert("deep", deep);
    const Value record = std::move(r).finish();
    const Value map = std::move(m).finish();
    ASSERT_EQ(record.kind(), map.kind()) << too_deep;
    EXPECT_EQ(record.kind(), too_deep ? ValueKind::invalid : ValueKind::map);
    if (too_deep) {
      EXPECT_EQ(record.as_error().message(), map.as_error().message());
    } else {
      EXPECT_EQ(record.depth(), kMaxDepth);
    }
  }
}

// Word-wise comparison with an overlapping last word: a difference at any
// position of any length must be seen.
// A map value keeps its entries in its own block: copies and moves of its
// map, and maps made from them, hold the same entries and outlive it.
TEST(MapTest, MapsCopiedOutOfAMapValueOutliveIt) {
  auto build = [] {
    MapBuilder b;
    b.insert("z", Value::from_text("last"));
    b.insert(Value::from_static_text("a"), Value::from_list({Value::from_u64(1)}));
    b.insert("m", Value::from_text("first m"));
    b.insert("m", Value::copy_text("second m"));
    return b;
  };
  const std::string entries = R"({"a": list [u64 1], "m": text "second m", "z": text "last"})";
  const std::string expected = "map " + entries;
  ValueMap copied;
  Value rebuilt;
  {
    const Value original = build().finish();
    EXPECT_EQ(dump(original, true), expected);
    EXPECT_EQ(original, Value::from_map(build().build()));
    copied = original.as_map();
    ValueMap moved(ValueMap(original.as_map()));
    rebuilt = Value::from_map(original.as_map());
    EXPECT_EQ(Value::from_map(std::move(moved)), original);
    EXPECT_EQ(rebuilt.depth(), original.depth());
  }
  EXPECT_EQ(dump(rebuilt, true), expected);
  ValueMap again = std::move(copied);
  EXPECT_EQ(dump(Value::from_map(again), true), expected);
  EXPECT_EQ(dump(Value::from_kwargs(std::move(again)), true), "kwargs " + entries);
}

TEST(ValueTest, TextsKeepTheirBytesWhateverTheirOwner) {
  std::string long_text(100, 'x');
  long_text.append("\0tail", 5);
  const Value copies[] = {Value::copy_text(long_text), Value::from_text(long_text), Value::copy_text(""),
                          Value::from_static_text("literal")};
  long_text.assign(long_text.size(), '-');
  EXPECT_EQ(copies[0].as_str(), std::string(100, 'x') + std::string("\0tail", 5));
  EXPECT_EQ(copies[0], copies[1]);
  EXPECT_EQ(copies[2].as_str(), "");
  EXPECT_EQ(copies[3].as_str(), "literal");
  EXPECT_TRUE(copies[3].is_static_text());
  EXPECT_FALSE(copies[0].is_static_text());
  const Value copy_of_copy = copies[0];
  EXPECT_EQ(copy_of_copy.as_str().data(), copies[0].as_str().data());
}

TEST(ValueTest, SameTextSeesADifferenceAtEveryPosition) {
  for (std::size_t n = 0; n <= 25; ++n) {
    const std::string a(n, 'a');
    const std::string copy = a;
    EXPECT_TRUE(same_text(a, copy)) << n;
    EXPECT_FALSE(same_text(a, a + "a")) << n;
    for (std::size_t p = 0; p < n; ++p) {
      std::string b = a;
      b[p] = 'b';
      EXPECT_FALSE(same_text(a, b)) << n << " at " << p;
    }
  }
}

TEST(ValueTest, IntegersAreUnsignedUnlessNegative) {
  EXPECT_EQ(Value::from_i64(5).kind(), ValueKind::unsigned_int);
  EXPECT_EQ(Value::from_i64(0).kind(), ValueKind::unsigned_int);
  EXPECT_EQ(Value::from_i64(-5).kind(), ValueKind::signed_int);
  EXPECT_EQ(Value::from_i64(5), Value::from_u64(5));
}

TEST(ValueTest, NumbersCompareExactlyAcrossKinds) {
  const double two64 = 18446744073709551616.0;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Value a, b;
    std::weak_ordering want;
  } cases[] = {
      {Value::from_u64(3), Value::from_f64(3.0), std::weak_ordering::equivalent},
      {Value::from_u64(3), Value::from_f64(3.5), std::weak_ordering::less},
      {Value::from_u64(UINT64_MAX), Value::from_f64(two64), std::weak_ordering::less},
      // The largest u64 rounds up to 2^64 as a double; compared exactly it is
      // still greater than the double just below.
      {Value::from_u64(UINT64_MAX), Value::from_f64(std::nextafter(two64, 0.0)),
       std::weak_ordering::greater},
      {Value::from_i64(-1), Value::from_f64(-0.5), std::weak_ordering::less},
      {Value::from_i64(-1), Value::from_f64(-1.5), std::weak_ordering::greater},
      {Value::from_i64(INT64_MIN), Value::from_u64(0), std::weak_ordering::less},
      {Value::from_f64(nan), Value::from_u64(UINT64_MAX), std::weak_ordering::greater},
      {Value::from_f64(nan), Value::from_f64(nan), std::weak_ordering::equivalent},
      {Value::from_f64(-INFINITY), Value::from_i64(INT64_MIN), std::weak_ordering::less},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(dump(c.a, true) + " vs " + dump(c.b, true));
    EXPECT_EQ(c.a <=> c.b, c.want);
    EXPECT_EQ(0 <=> (c.b <=> c.a), c.want);
  }
}

TEST(ValueTest, NestingPastTheLimitBecomesAnInvalidValue) {
  Value v = Value::from_u64(1);
  for (std::uint32_t i = 0; i < kMaxDepth; ++i) v = Value::from_list({v});
  EXPECT_EQ(v.kind(), ValueKind::seq);
  EXPECT_EQ(v.depth(), kMaxDepth);
  Value deeper = Value::from_list({v});
  ASSERT_EQ(deeper.kind(), ValueKind::invalid);
  EXPECT_EQ(deeper.as_error().message(), "value nested deeper than 500 levels");
  for (int others : {0, 12, 40}) {
    MapBuilder b;
    for (int i = 0; i < others; ++i) b.insert("k" + std::to_string(i), Value::from_u64(1));
    b.insert("deep", v);
    EXPECT_EQ(std::move(b).finish().kind(), ValueKind::invalid) << others;
  }
  // Dumping the deepest allowed value walks it without recursion.
  EXPECT_EQ(dump(v, true).size(), kMaxDepth * std::string("list [").size() + 5 + kMaxDepth);
}

struct PlainObject : Object {
  std::string type_name() const override { return "loop"; }
};

// A list made item by item in its own block: the same value as one made
// from a vector, its nesting bounded the same way, and every item it made
// released with it, also when making one fails.
TEST(ValueTest, ListsMadeInPlaceHoldAndReleaseTheirItems) {
  const auto shared = std::make_shared<const PlainObject>();
  const auto item = [&](std::size_t i) {
    switch (i % 3) {
      case 0: return Value::copy_text("item " + std::to_string(i));
      case 1: return Value::from_object(shared);
      default: return Value::from_list({Value::from_u64(i)});
    }
  };
  for (std::size_t n : {0u, 1u, 2u, 3u, 50u}) {
    SCOPED_TRACE(n);
    {
      std::vector<Value> items;
      for (std::size_t i = 0; i < n; ++i) items.push_back(item(i));
      const Value made = Value::list_of(n, item);
      ASSERT_EQ(made.kind(), ValueKind::seq);
      EXPECT_EQ(made, Value::from_list(items));
      EXPECT_EQ(dump(made, true), dump(Value::from_list(items), true));
      EXPECT_EQ(made.depth(), n > 2 ? 2u : 1u);
      const Value copy = made;
      EXPECT_EQ(copy.as_list().data(), made.as_list().data());
    }
    EXPECT_EQ(shared.use_count(), 1) << "items left behind by a list";
  }
  struct Refused {};
  EXPECT_THROW(Value::list_of(7,
                              [&](std::size_t i) {
                                if (i == 5) throw Refused{};
                                return item(i);
                              }),
               Refused);
  EXPECT_EQ(shared.use_count(), 1) << "items left behind by a list that failed";

  Value deepest = Value::from_u64(1);
  for (std::uint32_t i = 1; i < kMaxDepth; ++i) deepest = Value::from_list({deepest});
  for (std::size_t at : {0u, 2u}) {
    const Value ok = Value::list_of(3, [&](std::size_t i) { return i == at ? deepest : Value::from_list({}); });
    ASSERT_EQ(ok.kind(), ValueKind::seq);
    EXPECT_EQ(ok.depth(), kMaxDepth);
    const Value over =
        Value::list_of(3, [&](std::size_t i) { return i == at ? Value::from_list({deepest}) : Value::none(); });
    ASSERT_EQ(over.kind(), ValueKind::invalid);
    EXPECT_EQ(over.as_error().message(), "value nested deeper than 500 levels");
  }
}

// A tree's values hold no counts on its blocks, but whatever they hold
// counts of (here an object) is released exactly when the last root the
// tree gave goes, or with the tree when it gave none, also when making a
// value in it failed; a tree opened inside another leaves the outer one
// open again (else the outer one's values would go to a tree already gone),
// and texts kept past the tree are not made in it.
TEST(ValueTreeTest, ValuesLiveAsLongAsTheRootAndReleaseWhatTheyHold) {
  static const RecordLayout layout{"items", "name", "object"};
  const auto shared = std::make_shared<const PlainObject>();
  const auto record = [&](std::string name) {
    return Value::record_of(layout, 0b111, [&](RecordSlots& slots) {
      slots.put(2, Value::from_object(shared));
      slots.put(1, Value::copy_text(name));
      slots.put(0, Value::list_of(3, [&](std::size_t i) {
        return i == 1 ? Value::from_object(shared) : Value::from_list({Value::from_u64(i)});
      }));
    });
  };
  const Value outside = record("root");
  const long base = shared.use_count();
  struct Refused {};
  struct Case {
    const char* label;
    std::function<Value()> make;  // makes a root in an open tree, or throws
    long held;                    // counts on the object the root holds
  };
  const std::vector<Case> cases = {
      {"a record", [&] { return record("root"); }, 2},
      {"a list of records",
       [&] { return Value::list_of(4, [&](std::size_t i) { return record(std::to_string(i)); }); },
       8},
      {"a list made outside the tree's blocks",
       [&] { return Value::from_list({record("a"), Value::from_u64(1), record("b")}); },
       4},
      {"a list failing half way",
       [&] {
         record("dropped");
         return Value::list_of(3, [&](std::size_t i) {
           if (i == 2) throw Refused{};
           return record("half");
         });
       },
       0},
      {"a record failing half way",
       [&]() -> Value {
         return Value::record_of(layout, 0b111, [&](RecordSlots& slots) {
           slots.put(2, Value::from_object(shared));
           slots.put(0, Value::list_of(1, [&](std::size_t) { return Value::from_object(shared); }));
           throw Refused{};
         });
       },
       0},
      {"a tree inside the tree",
       [&] {
         Value inner;
         {
           ValueTree nested;
           inner = nested.finish(record("inner"));
         }
         // Made in the outer tree again, holding the inner root.
         return Value::list_of(2, [&](std::size_t i) { return i == 0 ? inner : record("outer"); });
       },
       4},
      {"a scalar", [&] { record("dropped"); return Value::from_u64(7); }, 0},
      // Its key text is kept in a table of the thread's, past the tree.
      {"a map of keys given as texts",
       [&] {
         MapBuilder b;
         b.insert(std::string_view("a key the table keeps"), record("m"));
         return std::move(b).finish();
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Value root;
    {
      ValueTree tree;
      try {
        root = tree.finish(c.make());
      } catch (const Refused&) {
      }
    }
    EXPECT_EQ(shared.use_count() - base, c.held);
    if (c.held != 0) {
      // Readable after the tree is gone, as long as the root is, and the
      // same as made outside any tree; a copy of the root holds the tree.
      const Value copy = root;
      root = Value();
      EXPECT_EQ(shared.use_count() - base, c.held);
      EXPECT_EQ(dump(copy), dump(c.make()));
      EXPECT_EQ(copy, c.make());
      root = copy;
    }
    root = Value();
    EXPECT_EQ(shared.use_count(), base) << "left behind by a tree";
  }
  // The same outside any tree: the values put so far are released.
  EXPECT_THROW(Value::record_of(layout, 0b111,
                                [&](RecordSlots& slots) {
                                  slots.put(1, Value::from_object(shared));
                                  slots.put(1, Value::from_object(shared));
                                  throw Refused{};
                                }),
               Refused);
  EXPECT_EQ(shared.use_count(), base) << "left behind by a record that failed";
  MapBuilder again;
  again.insert(std::string_view("a key the table keeps"), Value::none());
  EXPECT_EQ(dump(std::move(again).finish(), true), "map {\"a key the table keeps\": none}");
}

TEST(DumpTest, ShowsEveryKind) {
  MapBuilder kw;
  kw.insert("x", Value::from_u64(1));
  MapBuilder b;
  b.insert("a undefined", Value::undefined());
  b.insert("b none", Value::none());
  b.insert("c bool", Value::from_bool(false));
  b.insert("d u64", Value::from_u64(7));
  b.insert("e i64", Value::from_i64(-2));
  b.insert("f f64", Value::from_f64(2));
  b.insert("g text", t("say \"hi\"\n"));
  b.insert("h safe", Value::from_safe_text("<b>"));
  b.insert("i bytes", Value::from_bytes("a\xff"));
  b.insert("j list", Value::from_list({Value::from_u64(1), Value::from_list({})}));
  b.insert("k map", Value::from_map(ValueMap()));
  b.insert("l kwargs", Value::from_kwargs(std::move(kw).build()));
  b.insert("m object", Value::from_object(std::make_shared<PlainObject>()));
  b.insert("n invalid", Value::from_error(Error("broken")));
  b.insert(Value::from_u64(0), Value::none());
  EXPECT_EQ(dump(std::move(b).finish()), R"(map {
  u64 0: none,
  "a undefined": undefined,
  "b none": none,
  "c bool": bool false,
  "d u64": u64 7,
  "e i64": i64 -2,
  "f f64": f64 2.0,
  "g text": text "say \"hi\"\n",
  "h safe": safe "<b>",
  "i bytes": bytes b"a\xff",
  "j list": list [
    u64 1,
    list [],
  ],
  "k map": map {},
  "l kwargs": kwargs {
    "x": u64 1,
  },
  "m object": object loop,
  "n invalid": invalid "broken",
})");
}

TEST(DumpTest, CompactFormIsOneLine) {
  MapBuilder b;
  b.insert("a", Value::from_list({Value::from_bool(true), Value::none()}));
  b.insert("b", Value::from_u64(1));
  EXPECT_EQ(dump(std::move(b).finish(), true), R"(map {"a": list [bool true, none], "b": u64 1})");
}

}  // namespace
}  // namespace support::jinja
