/*
 * Exercises the text type through its storage forms, then the optional, the builder and the
 * conversion built on it. The tests read the tag to see which form was chosen, compare data
 * pointers to see whether bytes were copied, and use shared_count() to follow ownership of a
 * block. The fmt::formatter specialisations stand between two namespace blocks because they cannot
 * be declared inside wisp, and they come before the tests that need them.
 */
#include "wisp-text/wisp_text.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "support/error/panic.h"
#include "wisp-text/to_wisp_text.h"
#include "wisp-text/wisp_text_builder.h"

namespace wisp {
namespace {

TEST(WispText, FormByLength) {
  struct Case {
    size_t len;
    uint8_t tag;
  };
  // Lengths 23 and 24 are the two sides of the boundary: 23 fills the inline array completely,
  // with no terminating zero, and 24 needs a block.
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{22, 22}, Case{23, 23}, Case{24, WispText::kTagShared},
                 Case{100, WispText::kTagShared}}) {
    std::string s(c.len, 'x');
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + i % 26);
    WispText t(s);
    EXPECT_EQ(t.tag(), c.tag) << c.len;
    EXPECT_EQ(t.size(), c.len);
    EXPECT_EQ(t.view(), s);
    EXPECT_EQ(t.empty(), c.len == 0);
  }
}

TEST(WispText, StaticFormKeepsPointer) {
  static constexpr std::string_view kLong = "a built-in name that is longer than 23 bytes";
  WispText t = WispText::from_static(kLong);
  EXPECT_EQ(t.tag(), WispText::kTagStatic);
  EXPECT_EQ(t.data(), kLong.data());
  WispText copy = t;
  EXPECT_EQ(copy.data(), kLong.data());
  EXPECT_EQ(copy.shared_count(), 0u);
}

TEST(WispText, ConstantStaticText) {
  // A constexpr variable also proves that construction and destruction work in constant
  // evaluation. from_static() sets the static tag even for these 7 bytes, which would fit inline.
  static constexpr WispText kName = WispText::from_static("TObject");
  EXPECT_EQ(kName, "TObject");
  EXPECT_TRUE(kName.is_static());
}

TEST(WispText, FormsCompareAndHashByText) {
  std::string text = "SomeIdentifierLongerThan23";
  std::string shorter = "Short";
  for (std::string_view s : {std::string_view(text), std::string_view(shorter), std::string_view()}) {
    WispText owned(s);
    WispText stat = WispText::from_static(s);
    // The same text is held as static and as inline or shared here, so equality and hash must rest
    // on view(), not on the 24 raw bytes.
    WispText built = to_wisp_text(std::string(s));
    EXPECT_EQ(owned, stat);
    EXPECT_EQ(stat, built);
    EXPECT_EQ(owned, s);
    EXPECT_EQ(std::hash<WispText>{}(owned), std::hash<WispText>{}(stat));
    EXPECT_EQ(std::hash<WispText>{}(owned), std::hash<std::string_view>{}(s));
  }
  EXPECT_NE(WispText("abc"), WispText("ABC"));
  EXPECT_LT(WispText("abc"), WispText("abd"));
  EXPECT_EQ(WispText(), WispText(""));
}

TEST(WispText, MapSearchableWithPlainText) {
  // TextHash and the void form of std::equal_to are both transparent, which lets find() take a
  // string_view without building a WispText.
  std::unordered_map<WispText, int, TextHash, std::equal_to<>> m;
  m.emplace(WispText("a text long enough to be shared"), 1);
  m.emplace(WispText("short"), 2);
  EXPECT_EQ(m.find(std::string_view("short"))->second, 2);
  EXPECT_EQ(m.find(std::string_view("a text long enough to be shared"))->second, 1);
  EXPECT_EQ(m.find(std::string_view("SHORT")), m.end());
}

TEST(WispText, SharedCountsAndLifetime) {
  WispText a("a text long enough to live in a shared block");
  EXPECT_EQ(a.shared_count(), 1u);
  {
    WispText b = a;
    WispText c;
    c = b;
    EXPECT_EQ(a.shared_count(), 3u);
    EXPECT_EQ(b.data(), a.data());
  }
  EXPECT_EQ(a.shared_count(), 1u);
  // A move hands the count over: the source is reset to the empty inline form, so its destructor
  // releases nothing.
  WispText moved = std::move(a);
  EXPECT_EQ(moved.shared_count(), 1u);
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty
  // Dropping earlier copies leaves the text readable through the last one.
  WispText last;
  {
    WispText first("another shared text, dropped first");
    last = first;
  }
  EXPECT_EQ(last, "another shared text, dropped first");
  const WispText& alias = last;
  // operator= does nothing when both sides are the same object, so the count stays 1.
  last = alias;  // self-assignment keeps the block
  EXPECT_EQ(last.shared_count(), 1u);
  EXPECT_EQ(last, "another shared text, dropped first");
}

TEST(WispText, CopiesAcrossThreads) {
  WispText shared("a shared text copied from many threads at once");
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      // Each pass raises and drops the count once, so 4 x 10000 copies must leave only the
      // original holder. A count that was not atomic could lose updates.
      for (int j = 0; j < 10000; ++j) {
        WispText c = shared;
        ASSERT_EQ(c.size(), shared.size());
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(shared.shared_count(), 1u);
}

TEST(WispText, DisplayAndDebug) {
  WispText t("ab");
  EXPECT_EQ(fmt::format("{}", t), "ab");
  EXPECT_EQ(fmt::format("[{:>5}]", t), "[   ab]");
  EXPECT_EQ(fmt::format("[{:<4}]", t), "[ab  ]");
  EXPECT_EQ(fmt::format("{:.1}", t), "a");
  EXPECT_EQ(fmt::format("{:?}", WispText("a\"b\\\n")), "\"a\\\"b\\\\\\n\"");
}

TEST(OptWispText, AbsentUsesTag26) {
  OptWispText none;
  EXPECT_FALSE(none.has_value());
  EXPECT_EQ(none, std::nullopt);
  OptWispText some(WispText("a shared text inside an optional"));
  ASSERT_TRUE(some.has_value());
  EXPECT_EQ(*some, "a shared text inside an optional");
  OptWispText copy = some;
  EXPECT_EQ(copy, some);
  EXPECT_NE(copy, none);
  // some and copy share one block. The constructor moved its argument in, so building some added
  // no count.
  EXPECT_EQ(some->shared_count(), 2u);
  copy.reset();
  EXPECT_FALSE(copy.has_value());
  EXPECT_EQ(some->shared_count(), 1u);
  EXPECT_EQ(OptWispText(WispText()), OptWispText(WispText("")));
  // An empty text has tag 0 and an absent one tag 26, so present but empty differs from absent.
  EXPECT_NE(OptWispText(WispText()), none);
}

TEST(WispTextBuilder, InlineUntilTheTextPasses23Bytes) {
  struct Case {
    std::vector<std::string_view> pieces;
    bool heap;
    size_t first_capacity;  // heap capacity right after the switch
    uint8_t tag;
  };
  const std::string_view k23 = "abcdefghijklmnopqrstuvw";
  const Case cases[] = {
      {{}, false, 0, 0},
      {{"abc", "defghijklmnopqrstuvw"}, false, 0, 23},
      {{k23}, false, 0, 23},
      {{k23, "x"}, true, 24, WispText::kTagShared},
      {{"ab", "cdefghijklmnopqrstuvwxyz0123"}, true, 30, WispText::kTagShared},  // one piece crosses
  };
  for (const Case& c : cases) {
    WispTextBuilder b;
    std::string expect;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      b.append(c.pieces[i]);
      expect += c.pieces[i];
      // Capacity is checked only after the last piece, which is where these rows switch to the
      // heap: 23 + 1 = 24 and 2 + 28 = 30, the exact total with no spare room.
      if (b.on_heap() && c.first_capacity && i + 1 == c.pieces.size()) {
        EXPECT_EQ(b.heap_capacity(), c.first_capacity);
      }
    }
    EXPECT_EQ(b.on_heap(), c.heap) << expect;
    EXPECT_EQ(b.view(), expect);
    WispText t = b.finish();
    EXPECT_EQ(t.tag(), c.tag) << expect;
    EXPECT_EQ(t, expect);
    EXPECT_FALSE(b.on_heap());
    EXPECT_EQ(b.size(), 0u);
  }
}

TEST(WispTextBuilder, GrowsAfterSwitch) {
  WispTextBuilder b;
  std::string expect;
  for (int i = 0; i < 200; ++i) {
    std::string piece = std::to_string(i) + ",";
    b.append(piece);
    expect += piece;
  }
  // The pieces total 10 x 2 + 90 x 3 + 100 x 4 = 690 bytes. The heap buffer starts at 26 and
  // doubles through 52, 104, 208 and 416 to 832.
  EXPECT_GE(b.heap_capacity(), expect.size());
  EXPECT_EQ(b.finish(), expect);
}

struct Point {
  int x, y;
};
struct Broken {};

}  // namespace
}  // namespace wisp

template <>
struct fmt::formatter<wisp::Point> : fmt::formatter<std::string_view> {
  auto format(wisp::Point p, format_context& ctx) const { return fmt::format_to(ctx.out(), "({}, {})", p.x, p.y); }
};
template <>
struct fmt::formatter<wisp::Broken> : fmt::formatter<std::string_view> {
  auto format(wisp::Broken, format_context&) const -> format_context::iterator {
    throw fmt::format_error("refused");
  }
};

namespace wisp {
namespace {

// The punctuation adds 4 bytes: 1 + 1 + 4 = 6, 10 + 9 + 4 = 23 and 10 + 10 + 4 = 24, the last
// giving the shared tag 25.
TEST(ToWispText, FormsByOutputLength) {
  struct Case {
    Point p;
    uint8_t tag;
  };
  // "(x, y)": 23 bytes stays inline, 24 becomes shared.
  for (Case c : {Case{{1, 2}, 6}, Case{{1234567890, 123456789}, 23}, Case{{1234567890, 1234567890}, 25}}) {
    WispText t = to_wisp_text(c.p);
    EXPECT_EQ(t.tag(), c.tag);
    EXPECT_EQ(t, fmt::format("({}, {})", c.p.x, c.p.y));
  }
  EXPECT_EQ(to_wisp_text(42), "42");
  WispText stat = WispText::from_static("TObject");
  // WispText converts to string_view, so this skips fmt and copies the 7 bytes, which turns the
  // static form inline.
  WispText copy = to_wisp_text(stat);
  EXPECT_TRUE(copy.is_inline());
  EXPECT_EQ(copy, stat);
}

// to_wisp_text() catches the fmt exception and panics, so the caller sees support::Panic instead.
TEST(ToWispText, FormatterErrorStopsTheTask) {
  try {
    (void)to_wisp_text(Broken{});
    FAIL() << "expected a panic";
  } catch (const support::Panic& p) {
    EXPECT_EQ(p.message, "a formatting trait implementation returned an error");
  }
}

}  // namespace
}  // namespace wisp
