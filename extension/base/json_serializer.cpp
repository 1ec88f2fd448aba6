/*
 * Holds the serializer's type-independent half: wire names, member lookup, parsing, and the views
 * that turn a node into a number, text, array or object. The templates in the header pick a view
 * by the field's type and then do their own range checks. Which exception a view throws matters:
 * Deserialize wraps EJsonException and its subclasses as "Deserialize error.", while EInvalidCast
 * and EAssertionFailed pass through it unchanged.
 */
#include "extension/base/json_serializer.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "support/json/parse.h"

namespace extension::base {

// Changes ASCII letters only, whose two cases lie 32 apart: under LowerFirst "LineNo" becomes
// "lineNo", while "_id" stays as it is.
std::string ApplyNamingPolicy(std::string_view declared_name, TJsonNamingPolicy policy) {
  std::string name(declared_name);
  if (name.empty()) return name;
  char& first = name.front();
  if (policy == TJsonNamingPolicy::LowerFirst && first >= 'A' && first <= 'Z') first = static_cast<char>(first + 32);
  if (policy == TJsonNamingPolicy::UpperFirst && first >= 'a' && first <= 'z') first = static_cast<char>(first - 32);
  return name;
}

const TJsonProperty* TJsonObjectContract::MemberLookup(std::string_view name) const {
  for (const TJsonProperty& p : Members) {
    if (p.Name == name) return &p;
  }
  return nullptr;
}

TJsonNode TJsonSerializer::ParseText(std::string_view text) {
  auto parsed = support::json::parse(text);
  if (!parsed.ok()) {
    // DeserializeText parses before it enters Deserialize's try block, so the wrapping has to be
    // done here to give callers the same outer exception.
    throw EJsonSerializationException("Deserialize error.",
                                      std::make_exception_ptr(EJsonParserException(parsed.error().message())));
  }
  return std::move(parsed).value();
}

namespace json_detail {

namespace {

using support::json::Kind;

std::string_view json_node_kind_name(const TJsonNode& node) {
  switch (node.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return "a boolean";
    case Kind::Unsigned:
    case Kind::Signed:
    case Kind::Float: return "a number";
    case Kind::String: return "a string";
    case Kind::Array: return "an array";
    case Kind::Object: return "an object";
  }
  return "a value";
}

[[noreturn]] void json_node_cast_error(const TJsonNode& node, std::string_view as) {
  throw EJsonCastException(fmt::format("Cannot read {} as {}", json_node_kind_name(node), as));
}

// A float within the range of int64, truncated; else a cast failure.
int64_t json_truncate_float(const TJsonNode& node) {
  const double d = node.as_double();
  // Casting a double outside the target's range is undefined, hence the test first. The upper
  // limit is 2^63 because INT64_MAX has no exact double; both limits are themselves refused.
  // Within them -2.7 becomes -2.
  if (!(std::isfinite(d) && d > -9223372036854775808.0 && d < 9223372036854775808.0)) {
    json_node_cast_error(node, "a 64-bit integer");
  }
  return static_cast<int64_t>(d);
}

// A numeric string's number; other strings give 0.
int64_t json_string_integer(const std::string& s) {
  int64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole string must be consumed: "12" gives 12, but "12a", " 12", "1.5", an empty string and
  // an overflowing number all give 0.
  return r.ec == std::errc() && r.ptr == s.data() + s.size() ? v : 0;
}

}  // namespace

int64_t IntegerView(const TJsonNode& node) {
  switch (node.kind()) {
    case Kind::Null: return 0;
    case Kind::Bool: return node.as_bool() ? 1 : 0;
    case Kind::Unsigned:
      if (node.as_unsigned() > static_cast<uint64_t>(INT64_MAX)) json_node_cast_error(node, "a 64-bit integer");
      return static_cast<int64_t>(node.as_unsigned());
    case Kind::Signed: return node.as_signed();
    case Kind::Float: return json_truncate_float(node);
    case Kind::String: return json_string_integer(node.as_string());
    case Kind::Array:
    case Kind::Object: break;
  }
  json_node_cast_error(node, "an integer");
}

uint64_t UnsignedView(const TJsonNode& node) {
  // Taken directly, because IntegerView refuses values above INT64_MAX. Other kinds go through it
  // and must not come out negative.
  if (node.kind() == Kind::Unsigned) return node.as_unsigned();
  const int64_t v = IntegerView(node);
  if (v < 0) RaiseInvalidCast();
  return static_cast<uint64_t>(v);
}

double FloatView(const TJsonNode& node) {
  switch (node.kind()) {
    case Kind::Null: return 0;
    case Kind::Bool: return node.as_bool() ? 1 : 0;
    case Kind::Unsigned: return static_cast<double>(node.as_unsigned());
    case Kind::Signed: return static_cast<double>(node.as_signed());
    case Kind::Float: return node.as_double();
    case Kind::String: {
      const std::string& s = node.as_string();
      double d = 0;
      auto r = std::from_chars(s.data(), s.data() + s.size(), d);
      // As with integers, trailing characters void the number: "1e3" gives 1000 and "1.5x" gives
      // 0.
      return r.ec == std::errc() && r.ptr == s.data() + s.size() ? d : 0;
    }
    case Kind::Array:
    case Kind::Object: break;
  }
  json_node_cast_error(node, "a number");
}

std::string TextView(const TJsonNode& node) {
  switch (node.kind()) {
    case Kind::Null: return {};
    case Kind::Bool: return node.as_bool() ? "true" : "false";
    case Kind::Unsigned: return std::to_string(node.as_unsigned());
    case Kind::Signed: return std::to_string(node.as_signed());
    case Kind::Float: {
      char buf[32];
      // Without a precision, to_chars writes the shortest text that reads back as the same double.
      // That takes at most 24 characters, so the buffer suffices and the error code needs no test.
      auto r = std::to_chars(buf, buf + sizeof buf, node.as_double());
      return std::string(buf, r.ptr);
    }
    case Kind::String: return node.as_string();
    case Kind::Array:
    case Kind::Object: break;
  }
  json_node_cast_error(node, "text");
}

const support::json::Array* ArrayView(const TJsonNode& node) {
  if (node.is_null()) return nullptr;
  if (!node.is_array()) json_node_cast_error(node, "an array");
  return &node.as_array();
}

const support::json::Object& ObjectView(const TJsonNode& node) {
  // Null is refused too, so a record field given null fails where a vector field would read as
  // empty.
  if (!node.is_object()) throw EAssertionFailed("json <> nil");
  return node.as_object();
}

void RaiseInvalidCast() { throw EInvalidCast(); }

void RaiseUnsupportedType(std::string_view kind_name) {
  throw EJsonSerializationException(fmt::format("Unsupported type {}", kind_name));
}

// The index found is the enumeration's ordinal. Given the names "Alpha" and "Beta", the text
// "beta" skips the first by length and returns 1; -1 means no match, which TEnumStringConverter
// turns into ordinal 0.
int FindEnumName(const std::string_view* names, size_t count, std::string_view text) {
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (size_t i = 0; i < count; ++i) {
    std::string_view n = names[i];
    if (n.size() != text.size()) continue;
    bool same = true;
    for (size_t k = 0; k < n.size() && same; ++k) same = fold(n[k]) == fold(text[k]);
    if (same) return static_cast<int>(i);
  }
  return -1;
}

// Called while a contract is built, so escaping is paid for once and WriteMember can reuse the
// finished text for every record.
void AppendQuotedName(std::string& out, std::string_view name) {
  TJsonWriter::AppendQuoted(out, name);
  out.push_back(':');
}

}  // namespace json_detail

}  // namespace extension::base
