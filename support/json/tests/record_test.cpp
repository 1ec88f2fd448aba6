/*
 * Checks how structs and enums are read from JSON values and written back, driven by tables that
 * specialize Record, NamedEnum and NumberedEnum for the sample types. A text is parsed to a Value,
 * from_value or from_owned_value turns that into a struct, and to_value goes the other way;
 * from_text does parsing and reading in one call and adds positions to the messages. The
 * specializations stand between two unnamed namespaces, since they must be declared in a namespace
 * that encloses the templates, and ahead of the tests that use them.
 */
#include "support/json/record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "support/json/write.h"

namespace support::json {
namespace {

enum class Color : std::uint8_t { Red, Green, Blue };
enum class Mode : std::uint8_t { Auto, Manual };

// The initializers of level and mode do not make them optional in JSON: an object without level
// fails with a missing field. Only color and env may be left out, being std::optional.
struct Sample {
  std::string name;
  std::optional<Color> color;
  std::uint8_t level = 0;
  Mode mode = Mode::Auto;
  std::vector<std::string> tags;
  std::optional<std::unordered_map<std::string, std::string>> env;
};

struct Pair {
  std::string head;
  std::vector<std::uint32_t> rest;
};

// A defaulted field between two required ones.
struct Triple {
  std::string head;
  bool flag = false;
  std::string tail;
};

// token is absent from the field table on purpose of the test: it is filled by read_extra.
struct WithExtra {
  std::string id;
  std::optional<std::int32_t> token;
};

}  // namespace

template <>
struct NamedEnum<Color> {
  // The names follow the order of the enumerators, so the third, "blue", reads as Color::Blue.
  // Reordering one side alone would change what existing text means.
  static constexpr std::array<std::string_view, 3> names{"red", "green", "blue"};
};
template <>
struct NumberedEnum<Mode> {
  // The enum travels as a number: 1 is Mode::Manual, and 2 is refused although it fits the
  // underlying byte.
  static constexpr std::array<std::uint8_t, 2> numbers{0, 1};
};
template <>
struct Record<Sample> {
  static constexpr std::string_view name = "Sample";
  // The order here is the order of the array form and of the written members. WhenAbsent::Null
  // makes an empty color appear as null, while an empty env is left out.
  static constexpr std::array fields{
      field<&Sample::name>("name"),          field<&Sample::color>("color", WhenAbsent::Null),
      field<&Sample::level>("level"),        field<&Sample::mode>("mode"),
      field<&Sample::tags>("tags"),          field<&Sample::env>("env"),
  };
};
template <>
struct Record<Pair> {
  static constexpr std::string_view name = "Pair";
  // A defaulted field may be missing, in which case rest stays empty, but an explicit null is
  // still an error.
  static constexpr std::array fields{field<&Pair::head>("head"), defaulted_field<&Pair::rest>("rest")};
};
template <>
struct Record<Triple> {
  static constexpr std::string_view name = "Triple";
  static constexpr std::array fields{field<&Triple::head>("head"), defaulted_field<&Triple::flag>("flag"),
                                     field<&Triple::tail>("tail")};
};
template <>
struct Record<WithExtra> {
  static constexpr std::string_view name = "WithExtra";
  // Turns off reading from a JSON array, so ["x"] is refused as the wrong type.
  static constexpr bool array_form = false;
  static constexpr std::array fields{field<&WithExtra::id>("id")};
  // Receives the members that match no entry in fields. It reads token and passes over other
  // names, so an unknown member is not an error.
  static support::Status read_extra(Reader& r, std::span<const Member* const> extra, WithExtra& out) {
    for (const Member* m : extra)
      if (m->key == "token") return Decode<std::optional<std::int32_t>>::read(r, m->value, out.token);
    return {};
  }
};

namespace {

constexpr const char* kOk = "";

// Each text must parse; the errors come from turning the Value into a Sample, and carry no
// position. A member that is present but wrong is reported ahead of missing ones: with only name
// and a bad env, the message is about env, not level. The array form needs all six elements, even
// for the optional env.
TEST(JsonRecord, ReadErrors) {
  struct Case {
    const char* text;
    const char* error;  // kOk: reads
  };
  const Case cases[] = {
      {R"({"name": "a", "level": 1, "mode": 0, "tags": []})", kOk},
      {R"({"Name": "a", "level": 1, "mode": 0, "tags": []})", "missing field `name`"},
      {R"({"level": 1})", "missing field `name`"},
      {"null", "invalid type: null, expected struct Sample"},
      {"\"x\"", "invalid type: string \"x\", expected struct Sample"},
      {R"({"name": null})", "invalid type: null, expected a string"},
      {R"({"name": "a", "color": null, "level": 1, "mode": 1, "tags": [], "env": null, "extra": {"x": [1]}})", kOk},
      {R"({"name": "a", "color": "Red"})", "unknown variant `Red`, expected one of `red`, `green`, `blue`"},
      {R"({"name": "a", "color": {"blue": null}, "level": 0, "mode": 0, "tags": []})", kOk},
      {R"({"name": "a", "color": {}})", "invalid value: map, expected map with a single key"},
      {R"({"name": "a", "color": {"red": null, "blue": null}})", "invalid value: map, expected map with a single key"},
      {R"({"name": "a", "color": {"red": 1}})", "invalid type: integer `1`, expected unit"},
      {R"({"name": "a", "color": 0})", "invalid type: integer `0`, expected string or map"},
      {R"({"name": "a", "level": 256})", "invalid value: integer `256`, expected u8"},
      {R"({"name": "a", "level": -1})", "invalid value: integer `-1`, expected u8"},
      {R"({"name": "a", "level": 1.0})", "invalid type: floating point `1.0`, expected u8"},
      {R"({"name": "a", "level": 1e300})", "invalid type: floating point `1e+300`, expected u8"},
      {R"({"name": "a", "level": 0.1})", "invalid type: floating point `0.1`, expected u8"},
      {R"({"name": "a", "level": 1, "mode": 2})", "invalid value: 2, expected 0 or 1"},
      {R"({"name": "a", "level": 1, "mode": "auto"})", "invalid type: string \"auto\", expected u8"},
      {R"({"name": "a", "level": 1, "mode": 0, "tags": "x"})", "invalid type: string \"x\", expected a sequence"},
      {R"({"name": "a", "level": 1, "mode": 0, "tags": [1]})", "invalid type: integer `1`, expected a string"},
      {R"({"name": "a", "env": [1]})", "invalid type: sequence, expected a map"},
      {R"({"name": "a", "env": {"A": true}})", "invalid type: boolean `true`, expected a string"},
      {R"({"name": "a\"\n"})", "missing field `level`"},
      {R"({"name": 1, "level": "x"})", "invalid type: integer `1`, expected a string"},
      // Array form.
      {R"(["a", null, 1, 0, []  , null])", kOk},
      {R"(["a", null, 1, 0, []])", "invalid length 5, expected struct Sample with 6 elements"},
      {R"(["a", null, 1, 0, [], null, 7])", "invalid length 7, expected fewer elements in array"},
      {R"([1])", "invalid type: integer `1`, expected a string"},
  };
  for (const Case& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text;
    auto r = from_value<Sample>(*v);
    // An empty error text marks a row that must read; for the others the entire message has to
    // match.
    if (*c.error == 0) {
      EXPECT_TRUE(r.ok()) << c.text << ": " << (r.ok() ? "" : r.error().message());
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error().message(), c.error) << c.text;
    }
  }
}

// A value read by taking it over gives its strings to the record instead
// of copying them (an editor's whole document arrives in one), and reads
// the same record as a copying read.
TEST(JsonRecord, AnOwnedValueGivesItsStringsAway) {
  const std::string text = R"({"name":")" + std::string(100000, 'n') +
                           R"(","color":"blue","level":3,"mode":1,"tags":["a","b"],"env":{"K":"v"}})";
  Value value = parse(text).value();
  // The copying read has to come first, because the owned read below empties the strings in value.
  const Sample copied = from_value<Sample>(value).value();
  Sample taken = from_owned_value<Sample>(std::move(value)).value();
  EXPECT_EQ(taken.name, copied.name);
  EXPECT_EQ(taken.color, Color::Blue);
  EXPECT_EQ(taken.tags, copied.tags);
  EXPECT_EQ(taken.env, copied.env);
  // The object and its keys remain after the owned read, so name is still found; only its string
  // has been moved out.
  EXPECT_TRUE(value.as_object().find("name")->as_string().empty());  // NOLINT: moved from on purpose
  // A failed read returns nothing, as a copying one does.
  EXPECT_FALSE(from_owned_value<Sample>(parse(R"({"name":"x","level":"high"})").value()).ok());
}

TEST(JsonRecord, DefaultedFieldAndExtras) {
  struct Case {
    const char* text;
    const char* result;
  };
  const Case cases[] = {
      {R"({"head": "h"})", "h/0"},
      {R"(["h"])", "h/0"},
      {R"(["h", [1, 2]])", "h/2"},
      {R"({"head": "h", "rest": null})", "invalid type: null, expected a sequence"},
      {R"([])", "invalid length 0, expected struct Pair with 2 elements"},
      {R"({"head": "h", "rest": [4294967296]})", "invalid value: integer `4294967296`, expected u32"},
  };
  for (const Case& c : cases) {
    auto r = from_value<Pair>(*parse(c.text));
    // Folds both outcomes into one string, so a row can expect either a record, such as h/2 for
    // two elements in rest, or an error message.
    const std::string got = r.ok() ? r->head + "/" + std::to_string(r->rest.size()) : r.error().message();
    EXPECT_EQ(got, c.result) << c.text;
  }

  // An array that ends early names the position of the missing field, past
  // the defaulted one.
  EXPECT_EQ(from_value<Triple>(*parse(R"(["h"])")).error().message(),
            "invalid length 2, expected struct Triple with 3 elements");
  EXPECT_EQ(from_value<Triple>(*parse(R"(["h", true, "t"])"))->tail, "t");

  auto e = from_value<WithExtra>(*parse(R"({"token": 7, "id": "x", "other": true})"));
  ASSERT_TRUE(e.ok());
  // token came through read_extra, and the unknown member "other" did no harm.
  EXPECT_EQ(e->token, 7);
  // Required fields are checked before the extras are read, so the missing id wins over the bad
  // token.
  EXPECT_EQ(from_value<WithExtra>(*parse(R"({"token": "t"})")).error().message(), "missing field `id`");
  // 2147483648 is 2^31, one more than a signed 32-bit integer can hold.
  EXPECT_EQ(from_value<WithExtra>(*parse(R"({"id": "x", "token": 2147483648})")).error().message(),
            "invalid value: integer `2147483648`, expected i32");
  EXPECT_EQ(from_value<WithExtra>(*parse(R"(["x"])")).error().message(),
            "invalid type: sequence, expected struct WithExtra");
}

TEST(JsonRecord, TextReadsNamePositions) {
  ParseOptions keep;
  // Without this the parser would fold the two name members into one and the record reader could
  // not report the duplicate.
  keep.keep_duplicate_keys = true;
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"{\n  \"name\": 5\n}", "invalid type: integer `5`, expected a string at line 2 column 11"},
      {"{\n  \"level\": 1\n}", "missing field `name` at line 3 column 1"},
      {"{\"name\": \"a\", \"name\": \"b\"}", "duplicate field `name` at line 1 column 15"},
      {"[\"a\"]", "invalid length 1, expected struct Sample with 6 elements at line 1 column 5"},
      {"{", "EOF while parsing an object at line 1 column 1"},
  };
  // A bad value is reported at the value, a missing field at the closing brace and a duplicate at
  // its second key: column 15 is that key's opening quote. A syntax error keeps the parser's own
  // message.
  for (const Case& c : cases) {
    auto r = from_text<Sample>(c.text, keep);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message(), c.error) << c.text;
  }
}

TEST(JsonRecord, WritesInFieldOrderWithNullRules) {
  Sample s;
  s.name = "n";
  s.level = 200;
  s.mode = Mode::Manual;
  s.tags = {"a"};
  auto v = to_value(s);
  ASSERT_TRUE(v.ok());
  // color is empty and appears as null; env is empty and does not appear.
  EXPECT_EQ(to_text(*v), R"({"name":"n","color":null,"level":200,"mode":1,"tags":["a"]})");
  s.color = Color::Blue;
  // A single entry keeps the expected text independent of the unordered map's iteration order.
  s.env = std::unordered_map<std::string, std::string>{{"K", "V"}};
  EXPECT_EQ(to_text(*to_value(s)), R"({"name":"n","color":"blue","level":200,"mode":1,"tags":["a"],"env":{"K":"V"}})");
  auto back = from_value<Sample>(*to_value(s));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->env, s.env);
  EXPECT_EQ(back->color, Color::Blue);
}

// Converting to a Value can fail, which is why to_value returns a result to check. A path with a
// byte that is not UTF-8 is refused, where a plain string would have that byte replaced on
// writing; a replaced byte would name a different file.
TEST(JsonRecord, PathsMustBeUtf8ToBeWritten) {
  auto ok = to_value(std::filesystem::path("/tmp/\xC3\xA9"));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->as_string(), "/tmp/\xC3\xA9");
  auto bad = to_value(std::filesystem::path("/tmp/\xFF"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(from_value<std::filesystem::path>(Value(1)).error().message(),
            "invalid type: integer `1`, expected path string");
}

}  // namespace
}  // namespace support::json
