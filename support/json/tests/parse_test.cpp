/*
 * Checks the JSON reader and writer against fixed texts: number kinds, exact error messages with
 * their positions, nesting depth, repeated keys, byte offsets and string escapes. Parser tests
 * hand text to parse and look at the Value or the error, and several write the result back with
 * to_text so that one comparison covers both directions. The tests share no state and can run in
 * any order. Messages are compared in full, so rewording one or moving its column fails here.
 */
#include "support/json/parse.h"

#include <gtest/gtest.h>

#include <string>

#include "support/json/write.h"

namespace support::json {
namespace {

// Integers that fit 64 bits stay exact and larger ones fall back to Float: 18446744073709551615 is
// 2^64 - 1 and stays Unsigned, while one more becomes a double. 9007199254740993 is 2^53 + 1,
// which a double cannot hold, so a detour through floating point would show.
TEST(JsonParse, NumbersKeepTheirKind) {
  struct Case {
    const char* text;
    Kind kind;
    const char* written;
  };
  const Case cases[] = {
      {"0", Kind::Unsigned, "0"},
      {"-0", Kind::Unsigned, "0"},
      {"18446744073709551615", Kind::Unsigned, "18446744073709551615"},
      {"18446744073709551616", Kind::Float, "18446744073709551616.0"},
      {"-9223372036854775808", Kind::Signed, "-9223372036854775808"},
      {"-9223372036854775809", Kind::Float, "-9223372036854775808.0"},
      {"9007199254740993", Kind::Unsigned, "9007199254740993"},
      {"1.0", Kind::Float, "1.0"},
      {"2.50", Kind::Float, "2.5"},
      {"1e2", Kind::Float, "100.0"},
      {"-1.5E-3", Kind::Float, "-0.0015"},
      {"1e300", Kind::Float, "1e+300"},
      {"1e-400", Kind::Float, "0.0"},
      {"-0.0", Kind::Float, "-0.0"},
  };
  for (const Case& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.error().message();
    EXPECT_EQ(v->kind(), c.kind) << c.text;
    EXPECT_EQ(to_text(*v), c.written) << c.text;
  }
}

// Columns start at 1, and text that ends early reports the last character read, so empty text
// gives column 0. Some errors point back to where the bad item began: 1e999 fails at column 1, its
// first digit, and a lone surrogate at column 2, its backslash.
TEST(JsonParse, ErrorsNameLineAndColumn) {
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{}  x", "trailing characters at line 1 column 5"},
      {"{\n  \"a\": 1,\n}", "trailing comma at line 3 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\": 1 \"b\"}", "expected `,` or `}` at line 1 column 9"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{1: 2}", "key must be a string at line 1 column 2"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"\"a\\qb\"", "invalid escape at line 1 column 4"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"[1, 2", "EOF while parsing a list at line 1 column 5"},
      {"{\"a\": 1", "EOF while parsing an object at line 1 column 7"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"-x", "invalid number at line 1 column 2"},
      {"1e999", "number out of range at line 1 column 1"},
      {"\"\\ud800\"", "lone surrogate in hex escape at line 1 column 2"},
      {"\"\\udc00\"", "lone surrogate in hex escape at line 1 column 2"},
      {"\"a\xC3(\"", "invalid unicode code point at line 1 column 3"},
      {"// x\n{}", "expected value at line 1 column 1"},
  };
  for (const Case& c : cases) {
    auto v = parse(c.text);
    ASSERT_FALSE(v.ok()) << c.text;
    EXPECT_EQ(v.error().message(), c.message) << c.text;
  }
}

// Even levels open an object and odd ones an array, so both kinds count towards the depth:
// nested(2) is {"k":[1]}.
std::string nested(std::size_t depth) {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += i % 2 ? "[" : "{\"k\":";
  s += "1";
  // Closes from the innermost level outwards, so each bracket matches its opener.
  for (std::size_t i = depth; i-- > 0;) s += i % 2 ? "]" : "}";
  return s;
}

TEST(JsonParse, DepthLimit) {
  EXPECT_TRUE(parse(nested(127)).ok());
  auto deep = parse(nested(128));
  ASSERT_FALSE(deep.ok());
  // 128 levels are 64 objects of five characters and 64 arrays of one, 384 in all: the error sits
  // on the opening bracket of the 128th level.
  EXPECT_EQ(deep.error().message(), "recursion limit exceeded at line 1 column 384");
  // Far deeper input fails the same way instead of exhausting the stack.
  EXPECT_FALSE(parse(std::string(1'000'000, '[')).ok());
}

TEST(JsonParse, CountValuesStopsPastItsLimit) {
  std::string many = "[";
  for (int i = 0; i < 1000; ++i) many += R"({"a":0},)";
  many += "0]";
  // The outer array, 1000 objects, the 1000 numbers in them and the last 0 make 2002; keys are not
  // counted.
  EXPECT_EQ(count_values(many, SIZE_MAX), 2002u);
  EXPECT_EQ(count_values(many, 2002), 2002u);
  // Past the limit it stops early, with a count past the limit.
  const std::size_t stopped = count_values(many, 10);
  EXPECT_GT(stopped, 10u);
  EXPECT_LT(stopped, 20u);
  EXPECT_EQ(count_values(R"({"a":1})", 1), 2u);
  EXPECT_EQ(count_values(R"({"a":1})", 2), 2u);
  EXPECT_EQ(count_values("", 5), 0u);
}

TEST(JsonParse, RepeatedKeyKeepsFirstPlaceAndLastValue) {
  auto v = parse(R"({"a": 1, "b": 2, "a": 3})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(to_text(*v), R"({"a":3,"b":2})");

  ParseOptions keep;
  keep.keep_duplicate_keys = true;
  auto k = parse(R"({"a": 1, "b": 2, "a": 3})", keep);
  ASSERT_TRUE(k.ok());
  ASSERT_EQ(k->as_object().size(), 3u);
  // The offset counts from 0 and names the opening quote of the second "a" key.
  EXPECT_EQ(k->as_object()[2].key_offset, 17u);
  EXPECT_EQ(*k->as_object().find("a"), Value(3));
}

TEST(JsonParse, LargeObjectsUseTheIndex) {
  std::string text = "{";
  for (int i = 0; i < 2000; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"k7\":-1}";
  auto v = parse(text);
  ASSERT_TRUE(v.ok());
  const Object& o = v->as_object();
  // The repeated k7 replaced the value at its first place, so the size stays 2000 although 2001
  // members were read.
  ASSERT_EQ(o.size(), 2000u);
  EXPECT_EQ(o[7].key, "k7");
  EXPECT_EQ(o[7].value, Value(-1));
  EXPECT_EQ(*o.find("k1999"), Value(1999));
  EXPECT_EQ(o.find("k2000"), nullptr);
}

TEST(JsonParse, StringsAndSpans) {
  auto v = parse(" [\"a\\u00e9\\ud83d\\ude00\\\"\\/\", true, null] ");
  ASSERT_TRUE(v.ok());
  const Array& a = v->as_array();
  EXPECT_EQ(a[0].as_string(), "a\xC3\xA9\xF0\x9F\x98\x80\"/");
  EXPECT_EQ(v->begin_offset(), 1u);
  // End offsets are exclusive: the closing bracket is at 39, and true covers 29 to 32.
  EXPECT_EQ(v->end_offset(), 40u);
  EXPECT_EQ(a[1].begin_offset(), 29u);
  EXPECT_EQ(a[1].end_offset(), 33u);
}

TEST(JsonWrite, PrettyLayoutAndEscapes) {
  auto v = parse(R"({"a": {}, "b": [], "c": [1, {"d": "x\u0001\t\u00e9"}], "e": null})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(to_pretty_text(*v),
            "{\n  \"a\": {},\n  \"b\": [],\n  \"c\": [\n    1,\n    {\n      \"d\": \"x\\u0001\\t\xC3\xA9\"\n    }\n  ],\n"
            "  \"e\": null\n}");
  EXPECT_EQ(to_text(Value(std::string("a\xFF"))), "\"a\xEF\xBF\xBD\"");
  // JSON has no spelling for NaN or the infinities, so they are written as null and do not read
  // back as numbers.
  EXPECT_EQ(to_text(Value(std::numeric_limits<double>::quiet_NaN())), "null");
  EXPECT_EQ(to_text(Value(-std::numeric_limits<double>::infinity())), "null");
}

// Plain characters are copied a run at a time: escapes and multi-byte
// sequences at the start, at the end and next to each other must still
// come out exactly.
TEST(JsonWrite, EscapesBetweenPlainRuns) {
  struct Case {
    // Some literals are split after a hex escape because the escape would otherwise take in the
    // next letter: \x7Fb is a single escape.
    std::string text, written;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"\"lead", R"("\"lead")"},
      {"tail\\", R"("tail\\")"},
      {"\"\\\n\x01", R"("\"\\\n\u0001")"},
      {"a\x7F" "b", "\"a\x7F" "b\""},
      {"x\xC3\xA9y\xF0\x9F\x98\x80", "\"x\xC3\xA9y\xF0\x9F\x98\x80\""},
      {"ok\xC3", "\"ok\xEF\xBF\xBD\""},
      {"\xFF" "a\tb\x1F", "\"\xEF\xBF\xBD" "a\\tb\\u001f\""},
  };
  for (const Case& c : cases) EXPECT_EQ(to_text(Value(c.text)), c.written) << c.text;
  // Runs are found eight bytes at a time: one character to escape (or the
  // plain characters next to each kind) at every place of a long text, so
  // at every place of a word.
  struct Special {
    // The null character needs the counted constructor, since a literal would end at it. Space, !,
    // #, [ and ] are the direct neighbours of the control range, the quote and the backslash,
    // where a wrong bound would show.
    std::string text, written;
  } specials[] = {
      {"\"", "\\\""}, {"\\", "\\\\"}, {"\x1F", "\\u001f"}, {std::string(1, '\0'), "\\u0000"},
      {"\n", "\\n"},   {"\xC3\xA9", "\xC3\xA9"}, {"\x80", "\xEF\xBF\xBD"}, {" ", " "},
      {"!", "!"},       {"#", "#"},             {"[", "["},               {"]", "]"},
      {"\x7F", "\x7F"},
  };
  const std::string plain = "abcdefghijklmnopqrstuvwxyz";
  for (const Special& sp : specials) {
    // at runs up to and including plain.size(), so the special text also comes last, with nothing
    // plain after it.
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      const std::string text = plain.substr(0, at) + sp.text + plain.substr(at);
      EXPECT_EQ(to_text(Value(text)), "\"" + plain.substr(0, at) + sp.written + plain.substr(at) + "\"") << at;
    }
  }
}

}  // namespace
}  // namespace support::json
