/*
 * Tests decode_type_ref and decode_link_target, which turn template values into model records. Two
 * tables pair a hand-built Value with the debug text of the expected record or with the exact
 * error message, and one check function compares either outcome. Small helpers build the values,
 * and a few Object types stand in for maps, sequences and plain objects. The last test draws
 * random records from a seeded generator, encodes them with to_value and expects decoding to give
 * back equal records.
 */
#include "lumenar/model/decode.h"

#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "lumenar/model/encode.h"
#include "lumenar/model/model_format.h"
#include "support/error/error.h"

namespace lumenar::model {
namespace {

using support::jinja::MapBuilder;
using support::jinja::Object;
using support::jinja::ValueEntry;

Value t(std::string s) { return Value::from_text(std::move(s)); }
// Unsigned integers serve in the tables as field keys and variant tags given by index; signed ones
// are built with Value::from_i64 and are expected to be refused there.
Value u(std::uint64_t n) { return Value::from_u64(n); }
Value list(std::vector<Value> items) { return Value::from_list(std::move(items)); }
// Entries go in one by one in the order given. The duplicate rows name one field through two
// different kinds of key, such as 0 and "name", rather than repeating an identical key.
Value map(std::vector<ValueEntry> entries) {
  MapBuilder b;
  for (auto& [k, v] : entries) b.insert(std::move(k), std::move(v));
  return std::move(b).finish();
}

// Presents a map value through the Object interface, so the tables can expect the same record from
// an object as from a plain map. The wrapped value has to be a map, since the methods read it with
// as_map.
struct MapObject : Object {
  Value inner;
  explicit MapObject(Value v) : inner(std::move(v)) {}
  Repr repr() const override { return Repr::map; }
  std::size_t length() const override { return inner.as_map().size(); }
  Value get(const Value& key) const override {
    const Value* v = inner.as_map().find(key);
    // An absent key gives a default-built Value, not an error.
    return v ? *v : Value();
  }
  // Lists the keys in the iteration order of the wrapped map; each can be passed back to get.
  std::vector<Value> keys() const override {
    std::vector<Value> out;
    for (const auto& e : inner.as_map()) out.push_back(e.first);
    return out;
  }
};
// Overrides nothing, so it keeps the base class's representation, which both tables expect the
// decoders to refuse.
struct PlainObject : Object {};

// A sequence object that holds itself: decoding must stop, not recurse.
struct SelfSeq : Object, std::enable_shared_from_this<SelfSeq> {
  Repr repr() const override { return Repr::seq; }
  // Four elements match the four TypeRef fields: "T" for name, none for uid and url, and a list
  // for type_args. Each level is thus well formed and only the depth limit can end the decoding.
  std::size_t length() const override { return 4; }
  Value get(const Value& key) const override {
    if (key.as_u64() == 0) return t("T");
    // shared_from_this needs the object to be owned by a shared_ptr, which the row ensures with
    // make_shared. The list is made anew on each call, so the object stores no reference to itself
    // and no ownership cycle arises.
    if (key.as_u64() == 3) return list({Value::from_object(shared_from_this())});
    return Value::none();
  }
};

// Holds raw pointers for its texts, so a message put together at run time must live in a string
// that outlasts the table.
struct Case {
  const char* name;
  Value value;
  const char* want;  // the record's debug form, or the error message
};

// A non-null error selects its message and got_debug is ignored. A row that fails when a record
// was expected therefore shows the error text in the mismatch, and an unexpected success shows the
// record.
void check(const Case& c, const std::string& got_debug, const support::Error* error) {
  // Adds the row's name to a failure report, as the rows share one assertion. EXPECT lets the
  // remaining rows run after a mismatch.
  SCOPED_TRACE(c.name);
  EXPECT_EQ(error ? error->message() : got_debug, c.want);
}

// Map keys may be text, bytes or an unsigned index in field order: name 0, uid 1, url 2, type_args
// 3. So 3 fills type_args and 4 is skipped like an unknown name. None means absent for uid and
// url, but is an error for type_args, which may only be left out.
TEST(DecodeTest, TypeRefs) {
  // Sequences are stricter than maps about uid and url: a map may omit both, while a sequence
  // needs at least three elements. With three, type_args becomes empty; with two, the error
  // reports length 2; a fifth element is ignored.
  const Case cases[] = {
      {"map with only name, extra key ignored",
       map({{t("name"), t("T")}, {t("other"), Value::from_bool(true)}}),
       R"(TypeRef { name: "T", uid: None, url: None, type_args: [] })"},
      {"uid none is absent", map({{t("name"), t("T")}, {t("uid"), Value::none()}, {t("url"), t("u")}}),
       R"(TypeRef { name: "T", uid: None, url: Some("u"), type_args: [] })"},
      {"fields by index, an index past the fields skipped",
       map({{u(0), t("T")}, {u(1), t("id")}, {u(3), list({map({{t("name"), t("A")}})})}, {u(4), Value::none()}}),
       R"(TypeRef { name: "T", uid: Some("id"), url: None, type_args: [TypeRef { name: "A", uid: None, url: None, type_args: [] }] })"},
      {"missing name", map({{t("uid"), t("x")}}), "missing field `name`"},
      {"duplicate name by index", map({{u(0), t("A")}, {t("name"), t("B")}}), "duplicate field `name`"},
      {"duplicate name as bytes", map({{t("name"), t("A")}, {Value::from_bytes("name"), t("B")}}),
       "duplicate field `name`"},
      {"type_args none", map({{t("name"), t("T")}, {t("type_args"), Value::none()}}),
       "invalid type: none, expected a sequence"},
      {"bad nested argument", map({{t("name"), t("T")}, {t("type_args"), list({map({})})}}),
       "missing field `name`"},
      {"name not text", map({{t("name"), u(3)}}), "invalid type: integer `3`, expected a string"},
      {"bytes name, valid", map({{t("name"), Value::from_bytes("\xc3\xa9")}}),
       "TypeRef { name: \"\xc3\xa9\", uid: None, url: None, type_args: [] }"},
      {"bytes name, invalid UTF-8", map({{t("name"), Value::from_bytes("\xc3")}}),
       "invalid value: byte array, expected a string"},
      {"boolean key", map({{Value::from_bool(true), t("x")}, {t("name"), t("T")}}),
       "invalid type: boolean `true`, expected field identifier"},
      {"signed key", map({{Value::from_i64(-1), t("x")}}),
       "invalid type: integer `-1`, expected field identifier"},
      {"sequence of three", list({t("T"), Value::none(), Value::undefined()}),
       R"(TypeRef { name: "T", uid: None, url: None, type_args: [] })"},
      {"sequence of five, the fifth ignored",
       list({t("T"), t("id"), t("u"), list({list({t("A"), Value::none(), Value::none()})}), u(9)}),
       R"(TypeRef { name: "T", uid: Some("id"), url: Some("u"), type_args: [TypeRef { name: "A", uid: None, url: None, type_args: [] }] })"},
      {"sequence of one", list({t("T")}), "invalid length 1, expected struct TypeRef with 4 elements"},
      {"sequence of two", list({t("T"), Value::none()}),
       "invalid length 2, expected struct TypeRef with 4 elements"},
      {"map object", Value::from_object(std::make_shared<MapObject>(map({{t("name"), t("T")}}))),
       R"(TypeRef { name: "T", uid: None, url: None, type_args: [] })"},
      {"self-holding sequence object", Value::from_object(std::make_shared<SelfSeq>()),
       "value nested deeper than 500 levels"},
      {"keyword arguments", Value::from_kwargs(map({{t("name"), t("T")}}).as_map()),
       "cannot deserialize from kwargs"},
      {"plain object", Value::from_object(std::make_shared<PlainObject>()),
       "cannot deserialize plain objects"},
      {"text", t("T"), "invalid type: string \"T\", expected struct TypeRef"},
      {"none", Value::none(), "invalid type: none, expected struct TypeRef"},
      {"undefined", Value::undefined(), "invalid type: undefined, expected struct TypeRef"},
      {"bytes", Value::from_bytes("T"), "invalid type: byte array, expected struct TypeRef"},
      {"float", Value::from_f64(0.5), "invalid type: floating point `0.5`, expected struct TypeRef"},
  };
  for (const Case& c : cases) {
    auto r = decode_type_ref(c.value);
    // The error pointer refers into r, which outlives the call. The record is read only when
    // decoding succeeded.
    check(c, r.ok() ? debug_string(*r) : "", r.ok() ? nullptr : &r.error());
  }
}

// The variant is chosen by the "type" entry of a map or the first element of a sequence, as a name
// or as an index from 0 for href to 3 for langword. Field indexes then count within the variant:
// type 1 with key 0 set to "c" gives a Cref whose cref is "c".
TEST(DecodeTest, LinkTargets) {
  const std::string all = "one of `href`, `cref`, `xref`, `langword`";
  // Tag names are matched by case, so "Cref" is unknown although "cref" is valid.
  const std::string unknown_cref = "unknown variant `Cref`, expected " + all;
  // The tag bytes are "h" and 0xFF, which is not UTF-8; the message shows the bad byte as U+FFFD,
  // encoded as EF BF BD. An unreadable tag is thus reported as an unknown variant, not as a wrong
  // type.
  const std::string unknown_bytes = "unknown variant `h\xef\xbf\xbd`, expected " + all;
  // Lengths in the sequence errors leave out the tag: "cref" followed by "c" is length 1. A
  // sequence must give resolved, if only as none, while a map may omit it. Surplus fields are an
  // error here, unlike in a TypeRef sequence.
  const Case cases[] = {
      {"cref without resolved", map({{t("type"), t("cref")}, {t("cref"), t("TFoo")}}),
       R"(Cref { cref: "TFoo", resolved: None })"},
      {"cref with resolved",
       map({{t("type"), t("cref")}, {t("cref"), t("TFoo")}, {t("resolved"), t("T:U.TFoo")}}),
       R"(Cref { cref: "TFoo", resolved: Some(Uid("T:U.TFoo")) })"},
      {"cref with resolved none",
       map({{t("type"), t("cref")}, {t("cref"), t("TFoo")}, {t("resolved"), Value::none()}}),
       R"(Cref { cref: "TFoo", resolved: None })"},
      {"cref with resolved not text",
       map({{t("type"), t("cref")}, {t("cref"), t("TFoo")}, {t("resolved"), u(1)}}),
       "invalid type: integer `1`, expected a string"},
      {"cref with bytes", map({{t("type"), t("cref")}, {t("cref"), Value::from_bytes("TFoo")}}),
       R"(Cref { cref: "TFoo", resolved: None })"},
      {"capitalised tag", map({{t("type"), t("Cref")}, {t("cref"), t("TFoo")}}), unknown_cref.c_str()},
      {"tag 0", map({{t("type"), u(0)}, {t("href"), t("h")}}), R"(Href { href: "h" })"},
      {"tag 1", map({{t("type"), u(1)}, {u(0), t("c")}}), R"(Cref { cref: "c", resolved: None })"},
      {"tag 2", map({{t("type"), u(2)}, {t("uid"), t("T:X")}}), R"(Xref { uid: Uid("T:X") })"},
      {"tag 3", map({{t("type"), u(3)}, {t("keyword"), t("nil")}}), R"(Langword { keyword: "nil" })"},
      {"tag 4", map({{t("type"), u(4)}}), "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {"signed tag", map({{t("type"), Value::from_i64(-1)}}),
       "invalid type: integer `-1`, expected variant identifier"},
      {"float tag", map({{t("type"), Value::from_f64(1)}}),
       "invalid type: floating point `1.0`, expected variant identifier"},
      {"boolean tag", map({{t("type"), Value::from_bool(false)}}),
       "invalid type: boolean `false`, expected variant identifier"},
      {"bytes tag", map({{t("type"), Value::from_bytes("href")}, {t("href"), t("h")}}),
       R"(Href { href: "h" })"},
      {"invalid bytes tag", map({{t("type"), Value::from_bytes("h\xff")}}), unknown_bytes.c_str()},
      {"bytes tag key", map({{Value::from_bytes("type"), t("langword")}, {t("keyword"), t("nil")}}),
       R"(Langword { keyword: "nil" })"},
      {"two tag keys", map({{Value::from_bytes("type"), t("href")}, {t("type"), t("href")}}),
       "duplicate field `type`"},
      {"no tag", map({{t("href"), t("h")}}), "missing field `type`"},
      {"missing field", map({{t("type"), t("href")}}), "missing field `href`"},
      {"duplicate field", map({{t("type"), t("href")}, {t("href"), t("a")}, {u(0), t("b")}}),
       "duplicate field `href`"},
      {"field not text", map({{t("type"), t("xref")}, {t("uid"), u(1)}}),
       "invalid type: integer `1`, expected a string"},
      {"unknown fields skipped", map({{t("type"), t("href")}, {t("href"), t("h")}, {t("x"), u(1)}, {u(5), u(1)}}),
       R"(Href { href: "h" })"},
      {"boolean field key", map({{t("type"), t("href")}, {Value::from_bool(true), u(1)}}),
       "invalid type: boolean `true`, expected field identifier"},
      {"sequence, href", list({t("href"), t("h")}), R"(Href { href: "h" })"},
      {"sequence, href without field", list({t("href")}),
       "invalid length 0, expected struct variant LinkTarget::Href with 1 element"},
      {"sequence, href with two fields", list({t("href"), t("a"), t("b")}),
       "invalid length 2, expected 1 element in sequence"},
      {"sequence, cref with one field", list({t("cref"), t("c")}),
       "invalid length 1, expected struct variant LinkTarget::Cref with 2 elements"},
      {"sequence, cref", list({t("cref"), t("c"), Value::none()}), R"(Cref { cref: "c", resolved: None })"},
      {"sequence, cref with three fields", list({u(1), t("c"), t("r"), t("x")}),
       "invalid length 3, expected 2 elements in sequence"},
      {"sequence, xref without field", list({t("xref")}),
       "invalid length 0, expected struct variant LinkTarget::Xref with 1 element"},
      {"sequence, langword without field", list({t("langword")}),
       "invalid length 0, expected struct variant LinkTarget::Langword with 1 element"},
      {"empty sequence", list({}), "missing field `type`"},
      {"text", t("href"), "invalid type: string \"href\", expected internally tagged enum LinkTarget"},
      {"none", Value::none(), "invalid type: none, expected internally tagged enum LinkTarget"},
      {"keyword arguments", Value::from_kwargs(map({{t("type"), t("href")}}).as_map()),
       "cannot deserialize from kwargs"},
      {"plain object", Value::from_object(std::make_shared<PlainObject>()),
       "cannot deserialize plain objects"},
      {"map object",
       Value::from_object(std::make_shared<MapObject>(map({{t("type"), t("langword")}, {t("keyword"), t("x")}}))),
       R"(Langword { keyword: "x" })"},
  };
  for (const Case& c : cases) {
    auto r = decode_link_target(c.value);
    check(c, r.ok() ? debug_string(*r) : "", r.ok() ? nullptr : &r.error());
  }
}

// Every record the encoders produce decodes back to an equal record.
class Gen {
 public:
  // A fixed seed repeats the same records on each run with one standard library. Another library
  // may draw different ones, because the algorithm of uniform_int_distribution is not fixed by the
  // standard.
  explicit Gen(unsigned seed) : rng_(seed) {}

  std::string text() {
    // Quotes, backslashes and a two-byte character are mixed in. Each piece is whole UTF-8, so any
    // joining of them is valid text too.
    static const char* pieces[] = {"T", "List", "<", ">", "\"", "\\", "\xc3\xa9", " ", "`1", ".", ""};
    std::string s;
    // Joins zero to three pieces, so the result may be empty.
    for (int n = pick(4); n > 0; --n) s += pieces[pick(std::size(pieces))];
    return s;
  }
  // Absent about half the time. A present text can still be empty, so the round trip also checks
  // that an empty text is not mistaken for a missing one.
  std::optional<std::string> opt_text() {
    if (pick(2) == 0) return std::nullopt;
    return text();
  }
  TypeRef type_ref(int depth) {
    // Braced initialisers are evaluated left to right, which keeps the order of the random draws
    // fixed.
    TypeRef r{text(), opt_text(), opt_text(), {}};
    // The depth test ends the recursion: records at depth 4 get no arguments. With at most two
    // arguments each, a tree has no more than 1 + 2 + 4 + 8 + 16 = 31 records.
    if (depth < 4)
      for (int n = pick(3); n > 0; --n) r.type_args.push_back(type_ref(depth + 1));
    return r;
  }
  LinkTarget link_target() {
    switch (pick(4)) {
      case 0: return link_target::Href{text()};
      case 1: {
        link_target::Cref c{text(), std::nullopt};
        // The optional text is wrapped in a Uid only when present, so both forms of a Cref occur.
        if (auto r = opt_text()) c.resolved = Uid{*r};
        return c;
      }
      case 2: return link_target::Xref{Uid{text()}};
      default: return link_target::Langword{text()};
    }
  }

 private:
  // Gives a number from 0 to n - 1. n must be at least 1, since n - 1 would wrap around for zero.
  int pick(std::size_t n) { return static_cast<int>(std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_)); }
  std::mt19937 rng_;
};

TEST(DecodeTest, EncodedRecordsDecodeToEqualRecords) {
  // One generator feeds both kinds of record, so changing how type references draw numbers also
  // changes the link targets that follow.
  Gen gen(28);
  for (int i = 0; i < 500; ++i) {
    const TypeRef ref = gen.type_ref(0);
    auto back = decode_type_ref(to_value(ref));
    // ASSERT, not EXPECT, because the next line dereferences the result, which holds a record only
    // on success.
    ASSERT_TRUE(back.ok()) << back.error().message();
    ASSERT_EQ(*back, ref) << debug_string(ref);

    const LinkTarget target = gen.link_target();
    // Passing here means the tag and fields written by to_value are ones the decoder accepts, for
    // whichever of the four variants was drawn.
    auto target_back = decode_link_target(to_value(target));
    ASSERT_TRUE(target_back.ok()) << target_back.error().message();
    ASSERT_EQ(*target_back, target) << debug_string(target);
  }
}

}  // namespace
}  // namespace lumenar::model
