/*
 * Holds the parts of record reading and writing that do not depend on the record's type, so the
 * templates in the header can share them. The readers check a Value's kind, then its content, and
 * give back a plain number or index that the calling template casts to its own type. Failures go
 * through the Reader, which keeps the offset of the first one for the final message.
 */
#include "support/json/record.h"

#include <fmt/format.h>

#include "support/utf8/utf8.h"

namespace support::json {

namespace decode = support::decode;

std::string unexpected(const Value& value) {
  switch (value.kind()) {
    case Kind::Null: return std::string(decode::unexpected_null);
    case Kind::Bool: return decode::unexpected_bool(value.as_bool());
    case Kind::Unsigned: return decode::unexpected_unsigned(value.as_unsigned());
    case Kind::Signed: return decode::unexpected_signed(value.as_signed());
    case Kind::Float: return decode::unexpected_float(value.as_double());
    case Kind::String: return decode::unexpected_string(value.as_string());
    case Kind::Array: return std::string(decode::unexpected_sequence);
    case Kind::Object: return std::string(decode::unexpected_map);
  }
  return {};
}

support::Error invalid_type(Reader& r, const Value& value, std::string_view expected) {
  return r.fail(value, decode::invalid_type(unexpected(value), expected));
}

support::Status Decode<std::filesystem::path>::read(Reader& r, const Value& v, std::filesystem::path& out) {
  if (!v.is_string()) return invalid_type(r, v, "path string");
  out = std::filesystem::path(v.as_string());
  return {};
}

support::Status Encode<std::filesystem::path>::write(const std::filesystem::path& in, Value& out) {
  // Binding to std::string needs a platform whose native paths are narrow, as on POSIX. Such a
  // path may hold any bytes, hence the UTF-8 check before it becomes JSON text.
  const std::string& native = in.native();
  if (!utf8::is_valid(native)) return support::Error("path contains invalid UTF-8 characters");
  out = Value(native);
  return {};
}

// `magnitude` and `negative` are set only on success. The range test is split by kind: unsigned
// values are held against `hi`, signed ones against `lo`, as parse stores only numbers below zero
// as signed.
support::Status read_integer(Reader& r, const Value& v, std::int64_t lo, std::uint64_t hi, std::string_view expected,
                             std::uint64_t& magnitude, bool& negative) {
  switch (v.kind()) {
    case Kind::Unsigned:
      if (v.as_unsigned() > hi) return r.fail(v, decode::invalid_value(unexpected(v), expected));
      magnitude = v.as_unsigned();
      negative = false;
      return {};
    case Kind::Signed:
      if (v.as_signed() < lo) return r.fail(v, decode::invalid_value(unexpected(v), expected));
      // Not an absolute value but the two's complement bits: -5 becomes 2^64 - 5, and the caller
      // casts it back through int64 to get -5.
      magnitude = static_cast<std::uint64_t>(v.as_signed());
      negative = true;
      return {};
    default: return invalid_type(r, v, expected);
  }
}

// The index doubles as the enumerator's value, so `names` must follow the enumeration's order. It
// may already be set when a later check fails, so use it only on success.
support::Status read_named(Reader& r, const Value& v, std::span<const std::string_view> names, std::size_t& index) {
  auto find = [&](const std::string& name) -> support::Status {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) {
        index = i;
        return {};
      }
    }
    return r.fail(v, decode::unknown_variant(name, decode::expected_names(names)));
  };
  if (v.is_string()) return find(v.as_string());
  if (v.is_object()) {
    const Object& o = v.as_object();
    if (o.empty()) return r.fail(v, decode::invalid_value(decode::unexpected_map, "map with a single key"));
    const Member& m = o[0];
    // The order of checks decides the message: an unknown name is reported before a non-null
    // value, and that before surplus entries.
    if (auto s = find(m.key); !s.ok()) return s;
    if (!m.value.is_null()) return invalid_type(r, m.value, "unit");
    if (o.size() > 1) return r.fail(v, decode::invalid_value(decode::unexpected_map, "map with a single key"));
    return {};
  }
  return invalid_type(r, v, "string or map");
}

support::Status read_numbered(Reader& r, const Value& v, std::span<const std::uint8_t> numbers, std::size_t& index) {
  std::uint64_t n = 0;
  bool negative = false;
  // The lower bound of 0 turns away every negative number, so n can be compared directly as 0 to
  // 255.
  SUPPORT_TRY(read_integer(r, v, 0, 255, "u8", n, negative));
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (numbers[i] == n) {
      index = i;
      return {};
    }
  }
  std::string expected;
  // Two choices read "1 or 2", three read "one of: 1, 2, 3", and a single one is just its number.
  if (numbers.size() == 2) {
    expected = fmt::format("{} or {}", numbers[0], numbers[1]);
  } else {
    expected = numbers.size() > 2 ? "one of: " : "";
    for (std::size_t i = 0; i < numbers.size(); ++i) fmt::format_to(std::back_inserter(expected), "{}{}", i ? ", " : "", numbers[i]);
  }
  return r.fail(v, decode::invalid_value(std::to_string(n), expected));
}

std::string struct_text(std::string_view name) { return fmt::format("struct {}", name); }

std::string struct_length_text(std::string_view name, std::size_t fields) {
  // Only exactly one field drops the plural: 0 gives "0 elements", 1 gives "1 element".
  return fmt::format("struct {} with {} element{}", name, fields, fields == 1 ? "" : "s");
}

}  // namespace support::json
