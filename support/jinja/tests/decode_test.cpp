/*
 * Checks how template values are turned into C++ ones. text takes texts and bytes that form valid
 * UTF-8, and answers the other kinds tried with an exact message. optional_text makes none and
 * undefined an absent text but still refuses a number. SeqView reads an object that presents
 * itself as a sequence the way it reads a list.
 */
#include "support/jinja/decode.h"

#include <gtest/gtest.h>

namespace support::jinja::decode {
namespace {

// Any key but 0 gives "second", so length() is what bounds the sequence to two items.
struct SeqObject : Object {
  Repr repr() const override { return Repr::seq; }
  std::size_t length() const override { return 2; }
  Value get(const Value& key) const override {
    return Value::from_text(key.as_u64() == 0 ? "first" : "second");
  }
};
// Overrides nothing, so it keeps Object's default representation, which neither text nor SeqView
// accepts.
struct Plain : Object {};

TEST(DecodeTest, TextAcceptsTextsAndValidBytesOnly) {
  MapBuilder kw;
  struct Case {
    const char* name;
    Value value;
    const char* want;  // the text, or the error message
    bool ok;
  } cases[] = {
      {"text", Value::from_text("a"), "a", true},
      {"safe text", Value::from_safe_text("<b>"), "<b>", true},
      {"valid bytes", Value::from_bytes("\xc3\xa9"), "\xc3\xa9", true},
      {"invalid bytes", Value::from_bytes("\xff"), "invalid value: byte array, expected a string", false},
      {"none", Value::none(), "invalid type: none, expected a string", false},
      {"undefined", Value::undefined(), "invalid type: undefined, expected a string", false},
      {"bool", Value::from_bool(true), "invalid type: boolean `true`, expected a string", false},
      {"float", Value::from_f64(1), "invalid type: floating point `1.0`, expected a string", false},
      {"list", Value::from_list({}), "invalid type: sequence, expected a string", false},
      {"kwargs", Value::from_kwargs(ValueMap()), "cannot deserialize from kwargs", false},
      {"plain object", Value::from_object(std::make_shared<Plain>()),
       "cannot deserialize plain objects", false},
      {"sequence object", Value::from_object(std::make_shared<SeqObject>()),
       "invalid type: sequence, expected a string", false},
      {"invalid", Value::from_error(Error("stored failure")), "stored failure", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = text(c.value);
    ASSERT_EQ(r.ok(), c.ok);
    EXPECT_EQ(r.ok() ? *r : r.error().message(), c.want);
  }
}

TEST(DecodeTest, OptionalTextIsAbsentForNoneAndUndefined) {
  EXPECT_EQ(*optional_text(Value::none()), std::nullopt);
  EXPECT_EQ(*optional_text(Value::undefined()), std::nullopt);
  // An empty text is present, not absent.
  EXPECT_EQ(*optional_text(Value::from_text("")), std::optional<std::string>(""));
  EXPECT_FALSE(optional_text(Value::from_u64(1)).ok());
}

TEST(DecodeTest, SequenceObjectsAreReadLikeLists) {
  Value obj = Value::from_object(std::make_shared<SeqObject>());
  auto view = SeqView::of(obj);
  ASSERT_TRUE(view);
  ASSERT_EQ(view->size(), 2u);
  EXPECT_EQ(view->at(1).as_str(), "second");
  EXPECT_FALSE(SeqView::of(Value::from_object(std::make_shared<Plain>())));
  // entries_of refuses the very object that SeqView accepts above.
  EXPECT_FALSE(entries_of(obj));
}

}  // namespace
}  // namespace support::jinja::decode
