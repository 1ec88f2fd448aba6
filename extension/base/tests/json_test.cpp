/*
 * Pins down the JSON serializer's behaviour: the types it accepts at compile time, the exact text
 * it writes, the order of calls its writer enforces, how forgiving reading is and how it fails.
 * Each test record is a struct with a JsonContract overload that lists its fields. The tests send
 * these records through TJsonSerializer, or drive TJsonWriter directly where escaping and call
 * order matter. Inputs that share a check sit in a table walked by one loop, and the cases that
 * don't fit follow it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "extension/base/json_serializer.h"

namespace json_test {

using namespace extension::base;

// Without a converter an enumeration travels as its number, so the order of the enumerators is
// part of the expected texts: Third is written as 2.
enum class TKind : uint8_t { First, Second, Third };
enum class TSwitch : uint8_t { Off, On };

struct TPos {
  int Line = 0;
  TKind Kind = TKind::First;
};
// The serializer lives in another namespace and finds this overload by argument-dependent lookup:
// TPos, as the template argument of std::type_identity, brings in json_test. The overload
// therefore has to stay in the namespace of its struct.
constexpr auto JsonContract(std::type_identity<TPos>) {
  return std::tuple{JsonField("Line", &TPos::Line), JsonField("Kind", &TPos::Kind)};
}

// Unset fields are not all treated alike when written: an empty Maybe and a null Owner become
// null, while an empty Boxed is left out of the text.
struct TAllKinds {
  bool Flag = false;
  TSwitch Switch = TSwitch::Off;
  int64_t Big = 0;
  uint64_t Huge = 0;
  uint32_t Cardinal = 0;
  double Ratio = 0;
  std::string Text;
  std::vector<int> Empty;
  std::optional<int> Maybe;
  TValue Boxed;
  // Has the same type as Boxed but is marked required in the contract, so leaving it empty makes
  // writing fail instead of dropping the member.
  TValue Required;
  std::vector<std::vector<int>> Grid;
  std::shared_ptr<TPos> Owner;
  // Written as one object through TMapConverter. The pairs keep their order and their names skip
  // the naming policy: PATH stays PATH under LowerFirst.
  std::vector<std::pair<std::string, std::string>> Env;
  // Holds 7, yet appears in no expected text because the contract ignores it.
  int Hidden = 7;
  std::string Renamed;
};
// The order of the tuple is the order of the members in the text. A name given by JsonProperty is
// used as it stands, so Wire_Name keeps its capital even under LowerFirst.
constexpr auto JsonContract(std::type_identity<TAllKinds>) {
  return std::tuple{JsonField("Flag", &TAllKinds::Flag),
                    JsonField("Switch", &TAllKinds::Switch),
                    JsonField("Big", &TAllKinds::Big),
                    JsonField("Huge", &TAllKinds::Huge),
                    JsonField("Cardinal", &TAllKinds::Cardinal),
                    JsonField("Ratio", &TAllKinds::Ratio),
                    JsonField("Text", &TAllKinds::Text),
                    JsonField("Empty", &TAllKinds::Empty),
                    JsonField("Maybe", &TAllKinds::Maybe),
                    JsonField("Boxed", &TAllKinds::Boxed),
                    JsonField("Required", &TAllKinds::Required).JsonRequired(),
                    JsonField("Grid", &TAllKinds::Grid),
                    JsonField("Owner", &TAllKinds::Owner),
                    JsonField("Env", &TAllKinds::Env).JsonConverter<TMapConverter>(),
                    JsonField("Hidden", &TAllKinds::Hidden).JsonIgnore(),
                    JsonField("Renamed", &TAllKinds::Renamed).JsonProperty("Wire_Name")};
}

struct TEmpty {};
// An empty tuple is still a contract: the type can be written and gives {}.
constexpr auto JsonContract(std::type_identity<TEmpty>) { return std::tuple{}; }

// A record that holds records of its own kind (as structure trees do).
struct TNode {
  std::string Name;
  std::vector<TNode> Children;
};
// Children leads back to TNode, so writing and reading recurse until a node has no children.
constexpr auto JsonContract(std::type_identity<TNode>) {
  return std::tuple{JsonField("Name", &TNode::Name), JsonField("Children", &TNode::Children)};
}

struct TBase {
  int Id = 0;
};
struct TDerived : TBase {
  std::string Extra;
};
// The inherited Id has to be listed here to be written. &TDerived::Id has the type int TBase::*,
// so JsonField must also take a pointer to a member of the base.
constexpr auto JsonContract(std::type_identity<TDerived>) {
  return std::tuple{JsonField("Extra", &TDerived::Extra), JsonField("Id", &TDerived::Id)};
}

// The unusual defaults tell an untouched field from one that was read: Line stays -1 when it is
// absent but becomes 0 when the text holds null.
struct TReadTarget {
  int Line = -1;
  int Character = -1;
  bool Flag = false;
  std::string Text = "default";
  double Ratio = -1;
  std::vector<int> Items{9};
  std::optional<int> Maybe = 4;
  std::optional<TPos> Pos;
  uint8_t Small = 0;
  int64_t Big = 0;
  TKind Kind = TKind::First;
  // Starts at Third, so an unknown name that falls back to First shows up as a change.
  TKind Named = TKind::Third;
  int Dup = 0;
  int DupSecond = 0;
};
}  // namespace json_test

namespace extension::base {
// A specialization must be declared in a namespace that encloses its template, hence the break in
// json_test. It also has to come before the first code that needs the names of TKind.
template <>
struct TJsonEnumNames<json_test::TKind> {
  // Indexed by the enumerator's value: Second is 1 and sits at index 1. Adding or moving an
  // enumerator means changing this list with it.
  static constexpr std::array<std::string_view, 3> Names{"First", "Second", "Third"};
};
}  // namespace extension::base

namespace json_test {

// Kind and Named have the same type but read differently: Kind takes the number, Named takes an
// enumerator's name through its converter.
constexpr auto JsonContract(std::type_identity<TReadTarget>) {
  return std::tuple{JsonField("Line", &TReadTarget::Line),
                    JsonField("Character", &TReadTarget::Character),
                    JsonField("Flag", &TReadTarget::Flag),
                    JsonField("Text", &TReadTarget::Text),
                    JsonField("Ratio", &TReadTarget::Ratio),
                    JsonField("Items", &TReadTarget::Items),
                    JsonField("Maybe", &TReadTarget::Maybe),
                    JsonField("Pos", &TReadTarget::Pos),
                    JsonField("Small", &TReadTarget::Small),
                    JsonField("Big", &TReadTarget::Big),
                    JsonField("Kind", &TReadTarget::Kind),
                    JsonField("Named", &TReadTarget::Named).JsonConverter<TEnumStringConverter>(),
                    JsonField("Dup", &TReadTarget::Dup).JsonProperty("dup"),
                    JsonField("DupSecond", &TReadTarget::DupSecond).JsonProperty("dup")};
}

// Kinds the serializer refuses are refused when the program is compiled.
static_assert(!IsJsonWritable<std::set<int>>);
// A map type is refused, though a vector of string pairs can be written as an object through
// TMapConverter.
static_assert(!IsJsonWritable<std::map<std::string, int>>);
static_assert(!IsJsonWritable<int*>);
static_assert(!IsJsonWritable<char>);
static_assert(!IsJsonWritable<std::array<int, 2>>);
static_assert(IsJsonWritable<std::vector<TNode>>);
static_assert(IsJsonWritable<std::shared_ptr<TPos>>);
// Reading accepts fewer types than writing: a shared_ptr to a record can be written but not read
// back.
static_assert(!IsJsonReadable<std::shared_ptr<TPos>>);
static_assert(!IsJsonReadable<TValue>);
static_assert(IsJsonReadable<std::optional<std::vector<TPos>>>);

std::string write_text(const auto& value, TJsonNamingPolicy policy = TJsonNamingPolicy::LowerFirst) {
  return TJsonSerializer(policy).SerializeToText(value);
}

// The texts are written while the table is being built, so an exception from one write ends the
// test before any comparison.
TEST(JsonWrite, GoldenTexts) {
  TAllKinds all;
  all.Flag = true;
  all.Switch = TSwitch::On;
  // The 64-bit limits would lose digits on a way through double, and 4000000000 would turn into
  // -294967296 as a signed 32-bit number.
  all.Big = INT64_MIN;
  all.Huge = UINT64_MAX;
  all.Cardinal = 4000000000u;
  all.Ratio = 0.5;
  all.Required = TValue(5);
  all.Grid = {{1, 2}, {3}};
  all.Env = {{"PATH", "/bin"}, {"A", "b=c"}};
  all.Renamed = "r";
  TDerived derived;
  derived.Id = 3;
  derived.Extra = "x";
  TNode tree{"root", {TNode{"a", {}}, TNode{"b", {TNode{"c", {}}}}}};
  TAllKinds boxed;
  // The content of the box decides the form: a string becomes "s", and a TPos becomes a nested
  // object whose names follow the serializer's policy.
  boxed.Boxed = TValue(std::string("s"));
  boxed.Required = TValue(TPos{1, TKind::Second});
  boxed.Owner = std::make_shared<TPos>(TPos{2, TKind::Third});
  // An optional that holds 0 is written as 0; only an empty one becomes null.
  boxed.Maybe = 0;

  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // Details the expected texts fix: a slash is escaped, 1.0 is written as 1, and NaN and infinity
  // become null because JSON has no number for them.
  const Case cases[] = {
      {"record with an enumeration", write_text(TPos{1, TKind::Third}), R"({"line":1,"kind":2})"},
      {"declared names", write_text(TPos{1, TKind::Third}, TJsonNamingPolicy::AsDeclared), R"({"Line":1,"Kind":2})"},
      {"every kind", write_text(all),
       R"({"flag":true,"switch":1,"big":-9223372036854775808,"huge":18446744073709551615,"cardinal":4000000000,)"
       R"("ratio":0.5,"text":"","empty":[],"maybe":null,"required":5,"grid":[[1,2],[3]],"owner":null,)"
       R"("env":{"PATH":"\/bin","A":"b=c"},"Wire_Name":"r"})"},
      {"boxed values and owners", write_text(boxed, TJsonNamingPolicy::UpperFirst),
       R"({"Flag":false,"Switch":0,"Big":0,"Huge":0,"Cardinal":0,"Ratio":0,"Text":"","Empty":[],"Maybe":0,)"
       R"("Boxed":"s","Required":{"Line":1,"Kind":1},"Grid":[],"Owner":{"Line":2,"Kind":2},"Env":{},"Wire_Name":""})"},
      {"empty record", write_text(TEmpty{}), "{}"},
      {"own fields, then the base's", write_text(derived), R"({"extra":"x","id":3})"},
      {"recursive records", write_text(tree),
       R"({"name":"root","children":[{"name":"a","children":[]},{"name":"b","children":[{"name":"c","children":[]}]}]})"},
      {"array of arrays", write_text(std::vector<std::vector<int>>{{1, 2}, {3, 4}}), "[[1,2],[3,4]]"},
      {"optional record array", write_text(std::optional<std::vector<TPos>>{{TPos{}}}), R"([{"line":0,"kind":0}])"},
      {"boxed record at the top", write_text(TValue(TPos{4, TKind::First})), R"({"line":4,"kind":0})"},
      {"float forms", write_text(std::vector<double>{1.0, -2.25, 1e300, std::nan(""), 1.0 / 0.0}),
       "[1,-2.25,1e+300,null,null]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, c.expected) << c.name;
  }
}

TEST(JsonWrite, Escaping) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Hex escapes use capitals, valid multi-byte text passes unchanged, and each stray byte becomes
  // EF BF BD. The literal is split after \xff because the hex escape would otherwise take in the
  // b, and the explicit length 2 keeps the leading zero byte from ending the string.
  const Case cases[] = {
      {"\"/\r\n\x01", R"("\"\/\r\n\u0001")"},
      {"\b\t\f\\\x1f", R"("\b\t\f\\\u001F")"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"a\xff" "b\xC3", "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\""},
      {std::string("\0x", 2), R"("\u0000x")"},
  };
  for (const auto& c : cases) {
    TJsonWriter w;
    // The writer refuses a scalar at the top, so the string needs a container around it. The
    // second writer repeats the check for a property name, which must be escaped the same way.
    w.WriteStartArray();
    w.WriteString(c.in);
    w.WriteEndArray();
    EXPECT_EQ(w.ToString(), "[" + c.out + "]");
    TJsonWriter names;
    names.WriteStartObject();
    names.WritePropertyName(c.in);
    names.WriteNull();
    names.WriteEndObject();
    EXPECT_EQ(names.ToString(), "{" + c.out + ":null}");
  }
}

// The last call of each steps function is the illegal one, and the message must name both the
// action and the state it met. WriteNull and WriteInteger are both reported as WriteValue.
TEST(JsonWrite, StateErrors) {
  using W = TJsonWriter;
  struct Case {
    const char* name;
    void (*steps)(W&);
    std::string message;
  };
  const Case cases[] = {
      {"scalar at the top", [](W& w) { w.WriteNull(); }, "Unexpected write action: WriteValue. Current state: Initial"},
      {"end without start", [](W& w) { w.WriteEndObject(); },
       "Unexpected write action: WriteEndObject. Current state: Initial"},
      {"name in an array",
       [](W& w) {
         w.WriteStartArray();
         w.WritePropertyName("x");
       },
       "Unexpected write action: WritePropertyName. Current state: ArrayStart"},
      {"value without a name",
       [](W& w) {
         w.WriteStartObject();
         w.WriteInteger(1);
       },
       "Unexpected write action: WriteValue. Current state: ObjectStart"},
      {"two names",
       [](W& w) {
         w.WriteStartObject();
         w.WritePropertyName("a");
         w.WritePropertyName("b");
       },
       "Unexpected write action: WritePropertyName. Current state: PropertyName"},
      {"end of the wrong container",
       [](W& w) {
         w.WriteStartObject();
         w.WriteEndArray();
       },
       "Unexpected write action: WriteEndArray. Current state: ObjectStart"},
      {"anything after the end",
       [](W& w) {
         // Closing the outermost container finishes the writer, so one writer produces one
         // document.
         w.WriteStartArray();
         w.WriteEndArray();
         w.WriteStartObject();
       },
       "Unexpected write action: WriteStartObject. Current state: Finished"},
      {"a nil object at the top",
       [](W& w) { TJsonSerializer().Serialize(w, std::shared_ptr<TPos>()); },
       "Unexpected write action: WriteValue. Current state: Initial"},
  };
  for (const auto& c : cases) {
    W w;
    try {
      c.steps(w);
      // Records the failure without throwing, so the remaining cases still run.
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const EJsonWriterException& e) {
      EXPECT_EQ(e.Message(), c.message) << c.name;
    }
  }
  // A required boxed value without content cannot be written.
  TAllKinds unset;
  try {
    write_text(unset);
    ADD_FAILURE() << "no exception";
  } catch (const EJsonSerializationException& e) {
    EXPECT_EQ(e.Message(), "Unsupported type tkUnknown");
  }
}

TEST(JsonRead, Lenient) {
  TJsonSerializer s(TJsonNamingPolicy::LowerFirst);
  struct Case {
    const char* json;
    void (*check)(const TReadTarget&);
  };
  const Case cases[] = {
      {R"({"line":3,"extra":1})",
       [](const TReadTarget& r) {
         EXPECT_EQ(r.Line, 3);
         EXPECT_EQ(r.Character, -1);  // absent: the default stays
         EXPECT_EQ(r.Text, "default");
       }},
      {R"({"line":true,"character":false,"flag":1})",
       [](const TReadTarget& r) {
         EXPECT_EQ(r.Line, 1);
         EXPECT_EQ(r.Character, 0);
         EXPECT_TRUE(r.Flag);
       }},
      {R"({"line":"42","character":"4x","big":"-9"})",
       [](const TReadTarget& r) {
         EXPECT_EQ(r.Line, 42);
         // Text that is not a number as a whole gives 0, neither an error nor the leading 4.
         EXPECT_EQ(r.Character, 0);
         EXPECT_EQ(r.Big, -9);
       }},
      {R"({"line":null,"text":null,"ratio":null})",
       [](const TReadTarget& r) {
         // Null differs from an absent member: it overwrites the default with zero or empty text.
         EXPECT_EQ(r.Line, 0);
         EXPECT_EQ(r.Text, "");
         EXPECT_EQ(r.Ratio, 0);
       }},
      {R"({"line":2.9,"character":-2.9,"ratio":3})",
       [](const TReadTarget& r) {
         EXPECT_EQ(r.Line, 2);
         // Fractions are cut toward zero; rounding down would give -3.
         EXPECT_EQ(r.Character, -2);
         EXPECT_EQ(r.Ratio, 3.0);
       }},
      {R"({"text":12,"items":null,"maybe":null,"pos":null})",
       [](const TReadTarget& r) {
         EXPECT_EQ(r.Text, "12");
         // Null also clears the default element 9, and the optional loses its default 4.
         EXPECT_TRUE(r.Items.empty());
         EXPECT_FALSE(r.Maybe.has_value());
         EXPECT_FALSE(r.Pos.has_value());
       }},
      {R"({"text":true,"items":[1,"2",true],"maybe":0,"pos":{"line":5,"kind":1}})",
       [](const TReadTarget& r) {
         EXPECT_EQ(r.Text, "true");
         // Elements convert by the same lenient rules as fields, and the list replaces the default
         // 9 instead of growing it.
         EXPECT_EQ(r.Items, (std::vector<int>{1, 2, 1}));
         EXPECT_EQ(r.Maybe, 0);
         ASSERT_TRUE(r.Pos.has_value());
         EXPECT_EQ(r.Pos->Line, 5);
         EXPECT_EQ(r.Pos->Kind, TKind::Second);
       }},
      {R"({"kind":2,"named":"second"})",
       [](const TReadTarget& r) {
         EXPECT_EQ(r.Kind, TKind::Third);
         // The name matches without regard to case, unlike member names.
         EXPECT_EQ(r.Named, TKind::Second);
       }},
      {R"({"named":"Fourth"})", [](const TReadTarget& r) { EXPECT_EQ(r.Named, TKind::First); }},
      {R"({"dup":8})",
       [](const TReadTarget& r) {
         EXPECT_EQ(r.Dup, 8);  // the first member of a wire name wins
         EXPECT_EQ(r.DupSecond, 0);
       }},
      {R"({"Line":8})", [](const TReadTarget& r) { EXPECT_EQ(r.Line, -1); }},  // names match exactly
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Each case needs a fresh target: absent members are left alone, so values of an earlier case
    // would show through.
    TReadTarget r;
    s.DeserializeText(r, c.json);
    c.check(r);
  }

  std::vector<std::vector<int>> grid;
  s.DeserializeText(grid, "[[1,2],[],[3]]");
  EXPECT_EQ(grid, (std::vector<std::vector<int>>{{1, 2}, {}, {3}}));
  TNode tree;
  // A round trip under one naming policy. The size assertions stop the test before it would index
  // a child that isn't there.
  s.DeserializeText(tree, write_text(TNode{"r", {TNode{"a", {TNode{"b", {}}}}}}));
  ASSERT_EQ(tree.Children.size(), 1u);
  ASSERT_EQ(tree.Children[0].Children.size(), 1u);
  EXPECT_EQ(tree.Children[0].Children[0].Name, "b");
}

// The failures in the table arrive wrapped in one outer exception that carries the cause. The
// checks after the loop cover those that reach the caller under their own type.
TEST(JsonRead, Failures) {
  TJsonSerializer s(TJsonNamingPolicy::LowerFirst);
  // Both deep inputs must be refused as parser errors; plain recursion over 100,000 levels could
  // exhaust the stack.
  std::string deep(100000, '[');
  std::string deep_objects;
  for (int i = 0; i < 100000; ++i) deep_objects += "{\"pos\":";
  struct Case {
    const char* name;
    std::string json;
    const char* inner_class;  // the inner exception of "Deserialize error."
  };
  const Case cases[] = {
      {"truncated", R"({"line":3,"te)", "EJsonParserException"},
      {"empty", "", "EJsonParserException"},
      {"nested 100,000 levels", deep, "EJsonParserException"},
      {"objects nested 100,000 levels", deep_objects, "EJsonParserException"},
      {"not UTF-8", "{\"text\":\"\xff\"}", "EJsonParserException"},
      {"array into an integer", R"({"line":[1]})", "EJsonCastException"},
      {"object into text", R"({"text":{}})", "EJsonCastException"},
      {"string into an array", R"({"items":"x"})", "EJsonCastException"},
      {"float beyond 64 bits", R"({"big":1e300})", "EJsonCastException"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TReadTarget r;
    r.Line = 77;
    try {
      s.DeserializeText(r, c.json);
      ADD_FAILURE() << "no exception";
    } catch (const EJsonSerializationException& e) {
      EXPECT_EQ(e.Message(), "Deserialize error.");
      try {
        // The outer message is the same for each case, so only the inner exception tells them
        // apart. Rethrowing it is how its class name is reached.
        std::rethrow_exception(e.InnerException());
      } catch (const Exception& inner) {
        EXPECT_STREQ(inner.ClassName(), c.inner_class) << inner.Message();
      }
    }
    EXPECT_EQ(r.Line, 77);  // nothing partial is handed out
  }
  // A record member that is not an object fails the assertion.
  TReadTarget r;
  EXPECT_THROW(s.DeserializeText(r, R"({"pos":[1]})"), EAssertionFailed);
  EXPECT_THROW(s.DeserializeText(r, "[]"), EAssertionFailed);
  // A number that does not fit the field is an invalid cast; the members
  // read before it stay stored in the record being read.
  try {
    TReadTarget target;
    // A uint8_t ends at 255, so 300 does not fit Small. ReadObject is called directly here, and
    // the exception arrives without the outer "Deserialize error." wrapper.
    TJsonNode node = TJsonSerializer::ParseText(R"({"line":5,"small":300,"character":6})");
    json_detail::ReadObject(node, target, TJsonNamingPolicy::LowerFirst);
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidCast& e) {
    EXPECT_EQ(e.Message(), "Invalid class typecast");
  }
  // Declared outside the throwing call so that it can be inspected afterwards. Character stays -1
  // although the contract lists it before Small: members are stored in the order of the text,
  // where it follows the failing one.
  TReadTarget partial;
  TJsonNode node = TJsonSerializer::ParseText(R"({"line":5,"small":300,"character":6})");
  EXPECT_THROW(json_detail::ReadObject(node, partial, TJsonNamingPolicy::LowerFirst), EInvalidCast);
  EXPECT_EQ(partial.Line, 5);
  EXPECT_EQ(partial.Small, 0);
  EXPECT_EQ(partial.Character, -1);
}

// Contracts are built once per type, also when threads ask at once.
struct TRaced {
  int A = 1;
  std::string B = "b";
};
// Used by the next test alone, so the contract is first asked for inside the racing threads. Using
// TRaced in an earlier test would build it beforehand and take the race away.
constexpr auto JsonContract(std::type_identity<TRaced>) {
  return std::tuple{JsonField("A", &TRaced::A), JsonField("B", &TRaced::B)};
}

TEST(JsonContracts, SharedBetweenThreads) {
  TJsonSerializer s(TJsonNamingPolicy::LowerFirst);
  std::atomic<int> go{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // Each thread counts itself in and spins until all 4 have arrived, so their first requests
      // fall close together. The 4 here must equal the number of threads started, or the spin
      // never ends.
      go.fetch_add(1);
      while (go.load() < 4) {
      }
      for (int i = 0; i < 50; ++i) {
        if (s.SerializeToText(TRaced{}) != R"({"a":1,"b":"b"})") wrong.fetch_add(1);
        TRaced r;
        s.DeserializeText(r, R"({"a":2})");
        if (r.A != 2) wrong.fetch_add(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // Comparing addresses rather than contents shows that the member and the free function hand out
  // one shared contract. Its names are already converted by the policy: A is stored as "a".
  const auto& c = s.ResolveContract<TRaced>();
  EXPECT_EQ(&c, &ResolveContract<TRaced>(TJsonNamingPolicy::LowerFirst));
  ASSERT_EQ(c.Members.size(), 2u);
  EXPECT_EQ(c.Members[0].Name, "a");
}

}  // namespace json_test
