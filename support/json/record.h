#pragma once
// Records to and from JSON values.
//
// Reading: `from_value<T>` (messages without a position) and `from_text<T>`
// (parse plus read; every message ends " at line L column C"). A failure is
// one line built from support/error/decode_messages.h; the first problem
// ends the read and nothing partial is returned.
//
// What can be read and written is told by specialisations:
// - `Decode<T>` / `Encode<T>` exist for bool, std::string ("a string"),
//   std::filesystem::path ("path string"; writing fails for a path that is
//   not UTF-8), the integers ("u8", "u32", "i32", "u64", ...), std::vector
//   ("a sequence"), std::optional (null is none), string-keyed maps
//   ("a map"), and Value itself;
// - `NamedEnum<E>`: an enumeration written by name (members 0..N-1 in the
//   order of `names`); read from the exact name or a one-entry object
//   {"name": null};
// - `NumberedEnum<E>`: an enumeration written as a small integer (member i
//   is `numbers[i]`);
// - `Record<T>`: a record with `name` ("struct <name>" in messages) and
//   `fields`, an array of `field<&T::member>("key")`. A record reads from an
//   object (keys matched exactly, unknown keys skipped, an optional field
//   given null is absent, missing required fields reported in field order
//   after the last entry) or from an array holding the fields in order.
//   Optional extras: `static constexpr bool array_form = false;` and
//   `static support::Status read_extra(Reader&, std::span<const Member* const>, T&)`,
//   which receives the entries of keys the record does not have.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "support/error/decode_messages.h"
#include "support/error/error.h"
#include "support/json/parse.h"
#include "support/json/value.h"

namespace support::json {

// Remembers where the first failure of a read lies in the parsed text.
class Reader {
 public:
  // At the value's first byte.
  support::Error fail(const Value& at, std::string message) { return fail_at(at.begin_offset(), std::move(message)); }
  // At the closing bracket of an array or object.
  support::Error fail_at_close(const Value& at, std::string message) {
    return fail_at(at.end_offset() == 0 ? 0 : at.end_offset() - 1, std::move(message));
  }
  support::Error fail_at(std::size_t offset, std::string message) {
    if (!offset_) offset_ = offset;
    return support::Error(std::move(message));
  }
  std::optional<std::size_t> offset() const { return offset_; }

  // The value read belongs to the read (from_owned_value): strings are moved
  // out of it instead of copied. A read that tries several forms of one
  // value tries each on a fresh reader, which copies.
  bool takes_strings() const { return takes_strings_; }
  void take_strings() { takes_strings_ = true; }

 private:
  std::optional<std::size_t> offset_;
  bool takes_strings_ = false;
};

// How a value is named inside "invalid type: {}" and "invalid value: {}".
std::string unexpected(const Value& value);

// "invalid type: <value>, expected <expected>" at the value.
support::Error invalid_type(Reader& r, const Value& value, std::string_view expected);

template <class T, class Enable = void>
struct Decode;
template <class T, class Enable = void>
struct Encode;

template <class E>
struct NamedEnum {};
template <class E>
struct NumberedEnum {};
template <class T>
struct Record {};

template <class E>
concept Named = std::is_enum_v<E> && requires { NamedEnum<E>::names; };
template <class E>
concept Numbered = std::is_enum_v<E> && requires { NumberedEnum<E>::numbers; };
template <class T>
concept IsRecord = requires { Record<T>::fields; };

template <class T>
support::Result<T> from_value(const Value& value) {
  Reader r;
  T out{};
  auto status = Decode<T>::read(r, value, out);
  if (!status.ok()) return std::move(status).error();
  return out;
}

// The same, taking the value over: its strings move into the record (an
// editor's whole document is not copied on the way in). The value is left
// with empty strings.
template <class T>
support::Result<T> from_owned_value(Value&& value) {
  Reader r;
  r.take_strings();
  T out{};
  auto status = Decode<T>::read(r, value, out);
  if (!status.ok()) return std::move(status).error();
  return out;
}

template <class T>
support::Result<T> from_text(std::string_view text, const ParseOptions& options = {}) {
  auto value = parse(text, options);
  if (!value.ok()) return std::move(value).error();
  Reader r;
  T out{};
  auto status = Decode<T>::read(r, *value, out);
  if (!status.ok())
    return support::Error(at_position(status.error().message(), text, r.offset().value_or(text.size())));
  return out;
}

template <class T>
support::Result<Value> to_value(const T& in) {
  Value out;
  auto status = Encode<T>::write(in, out);
  if (!status.ok()) return std::move(status).error();
  return out;
}

// ---- Scalars --------------------------------------------------------------

template <>
struct Decode<bool> {
  static support::Status read(Reader& r, const Value& v, bool& out) {
    if (!v.is_bool()) return invalid_type(r, v, "a boolean");
    out = v.as_bool();
    return {};
  }
};
template <>
struct Encode<bool> {
  static support::Status write(bool in, Value& out) {
    out = Value(in);
    return {};
  }
};

template <>
struct Decode<std::string> {
  static support::Status read(Reader& r, const Value& v, std::string& out) {
    if (!v.is_string()) return invalid_type(r, v, "a string");
    if (r.takes_strings())
      out = std::move(const_cast<Value&>(v).as_string());
    else
      out = v.as_string();
    return {};
  }
};
template <>
struct Encode<std::string> {
  static support::Status write(const std::string& in, Value& out) {
    out = Value(in);
    return {};
  }
};

template <>
struct Decode<std::filesystem::path> {
  static support::Status read(Reader& r, const Value& v, std::filesystem::path& out);
};
template <>
struct Encode<std::filesystem::path> {
  // Fails with "path contains invalid UTF-8 characters".
  static support::Status write(const std::filesystem::path& in, Value& out);
};

template <>
struct Decode<Value> {
  static support::Status read(Reader&, const Value& v, Value& out) {
    out = v;
    return {};
  }
};
template <>
struct Encode<Value> {
  static support::Status write(const Value& in, Value& out) {
    out = in;
    return {};
  }
};

// The expectation text of an integer type: "u8", "i32", ...
template <class I>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<I>;
  switch (sizeof(I)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}

// Reads an integer of the range [lo, hi]; an integer outside it is an
// invalid value, a float (even a whole one) or another type an invalid type.
support::Status read_integer(Reader& r, const Value& v, std::int64_t lo, std::uint64_t hi, std::string_view expected,
                             std::uint64_t& magnitude, bool& negative);

template <class I>
struct Decode<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static support::Status read(Reader& r, const Value& v, I& out) {
    std::uint64_t magnitude = 0;
    bool negative = false;
    SUPPORT_TRY(read_integer(r, v, static_cast<std::int64_t>(std::numeric_limits<I>::min()),
                             static_cast<std::uint64_t>(std::numeric_limits<I>::max()), integer_name<I>(), magnitude,
                             negative));
    out = negative ? static_cast<I>(static_cast<std::int64_t>(magnitude)) : static_cast<I>(magnitude);
    return {};
  }
};
template <class I>
struct Encode<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static support::Status write(I in, Value& out) {
    out = Value(in);
    return {};
  }
};

// ---- Containers -----------------------------------------------------------

template <class T>
struct Decode<std::vector<T>> {
  static support::Status read(Reader& r, const Value& v, std::vector<T>& out) {
    if (!v.is_array()) return invalid_type(r, v, "a sequence");
    const Array& a = v.as_array();
    out.clear();
    out.reserve(a.size());
    for (const Value& e : a) {
      T item{};
      SUPPORT_TRY(Decode<T>::read(r, e, item));
      out.push_back(std::move(item));
    }
    return {};
  }
};
template <class T>
struct Encode<std::vector<T>> {
  static support::Status write(const std::vector<T>& in, Value& out) {
    Array a;
    a.reserve(in.size());
    for (const T& item : in) {
      Value e;
      SUPPORT_TRY(Encode<T>::write(item, e));
      a.push_back(std::move(e));
    }
    out = Value(std::move(a));
    return {};
  }
};

template <class T>
struct Decode<std::optional<T>> {
  static support::Status read(Reader& r, const Value& v, std::optional<T>& out) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    T item{};
    SUPPORT_TRY(Decode<T>::read(r, v, item));
    out = std::move(item);
    return {};
  }
};
template <class T>
struct Encode<std::optional<T>> {
  static support::Status write(const std::optional<T>& in, Value& out) {
    if (!in) {
      out = Value();
      return {};
    }
    return Encode<T>::write(*in, out);
  }
};

template <class Map>
struct MapCodec {
  using V = typename Map::mapped_type;
  // A repeated key keeps its last value.
  static support::Status read(Reader& r, const Value& v, Map& out) {
    if (!v.is_object()) return invalid_type(r, v, "a map");
    out.clear();
    for (const Member& m : v.as_object()) {
      V item{};
      SUPPORT_TRY(Decode<V>::read(r, m.value, item));
      out.insert_or_assign(m.key, std::move(item));
    }
    return {};
  }
  static support::Status write(const Map& in, Value& out) {
    Object o;
    o.reserve(in.size());
    for (const auto& [key, item] : in) {
      Value e;
      SUPPORT_TRY(Encode<V>::write(item, e));
      o.set(key, std::move(e));
    }
    out = Value(std::move(o));
    return {};
  }
};
template <class V>
struct Decode<std::unordered_map<std::string, V>> : MapCodec<std::unordered_map<std::string, V>> {};
template <class V>
struct Encode<std::unordered_map<std::string, V>> : MapCodec<std::unordered_map<std::string, V>> {};
template <class V>
struct Decode<std::map<std::string, V>> : MapCodec<std::map<std::string, V>> {};
template <class V>
struct Encode<std::map<std::string, V>> : MapCodec<std::map<std::string, V>> {};

// ---- Enumerations ---------------------------------------------------------

// Reads a named value: the index of the name in `names`.
support::Status read_named(Reader& r, const Value& v, std::span<const std::string_view> names, std::size_t& index);

template <Named E>
struct Decode<E> {
  static support::Status read(Reader& r, const Value& v, E& out) {
    std::size_t index = 0;
    SUPPORT_TRY(read_named(r, v, NamedEnum<E>::names, index));
    out = static_cast<E>(index);
    return {};
  }
};
template <Named E>
struct Encode<E> {
  static support::Status write(E in, Value& out) {
    out = Value(NamedEnum<E>::names[static_cast<std::size_t>(in)]);
    return {};
  }
};

// Reads a numbered value: a u8 that must be one of `numbers`.
support::Status read_numbered(Reader& r, const Value& v, std::span<const std::uint8_t> numbers, std::size_t& index);

template <Numbered E>
struct Decode<E> {
  static support::Status read(Reader& r, const Value& v, E& out) {
    std::size_t index = 0;
    SUPPORT_TRY(read_numbered(r, v, NumberedEnum<E>::numbers, index));
    out = static_cast<E>(index);
    return {};
  }
};
template <Numbered E>
struct Encode<E> {
  static support::Status write(E in, Value& out) {
    out = Value(NumberedEnum<E>::numbers[static_cast<std::size_t>(in)]);
    return {};
  }
};

// ---- Records --------------------------------------------------------------

enum class Presence : std::uint8_t {
  Required,   // must be there; null is read by the field's kind (and fails)
  Optional,   // a std::optional member: absent or null leave it empty
  Defaulted,  // may be absent (also at the end of the array form); null fails
};
enum class WhenAbsent : std::uint8_t { Omit, Null };

template <class C>
struct Field {
  std::string_view key;
  Presence presence;
  WhenAbsent when_absent;
  support::Status (*read)(Reader&, const Value&, C&);
  // Appends the entry (or nothing, for an absent field written as omitted).
  support::Status (*write)(const C&, Object&, std::string_view key, WhenAbsent);
};

namespace detail {
template <class>
struct MemberPointer;
template <class C, class M>
struct MemberPointer<M C::*> {
  using Owner = C;
  using Type = M;
};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

template <auto M>
constexpr Field<typename detail::MemberPointer<decltype(M)>::Owner> field(std::string_view key,
                                                                         WhenAbsent when_absent = WhenAbsent::Omit,
                                                                         bool defaulted = false) {
  using C = typename detail::MemberPointer<decltype(M)>::Owner;
  using F = typename detail::MemberPointer<decltype(M)>::Type;
  constexpr bool optional = detail::IsOptional<F>::value;
  Field<C> f{};
  f.key = key;
  f.presence = optional ? Presence::Optional : (defaulted ? Presence::Defaulted : Presence::Required);
  f.when_absent = when_absent;
  f.read = [](Reader& r, const Value& v, C& c) -> support::Status {
    if constexpr (optional) {
      typename F::value_type item{};
      SUPPORT_TRY(Decode<typename F::value_type>::read(r, v, item));
      c.*M = std::move(item);
      return {};
    } else {
      return Decode<F>::read(r, v, c.*M);
    }
  };
  f.write = [](const C& c, Object& o, std::string_view k, WhenAbsent absent) -> support::Status {
    if constexpr (optional) {
      if (!(c.*M)) {
        if (absent == WhenAbsent::Null) o.append(std::string(k), Value());
        return {};
      }
      Value v;
      SUPPORT_TRY(Encode<typename F::value_type>::write(*(c.*M), v));
      o.append(std::string(k), std::move(v));
      return {};
    } else {
      Value v;
      SUPPORT_TRY(Encode<F>::write(c.*M, v));
      o.append(std::string(k), std::move(v));
      return {};
    }
  };
  return f;
}

// A field that keeps the member's initial value when the key is absent.
template <auto M>
constexpr auto defaulted_field(std::string_view key) {
  return field<M>(key, WhenAbsent::Omit, true);
}

namespace detail {
template <class R>
constexpr bool array_form() {
  if constexpr (requires { R::array_form; })
    return R::array_form;
  else
    return true;
}
template <class R, class T>
concept HasExtra = requires(Reader& r, std::span<const Member* const> extra, T& out) {
  { R::read_extra(r, extra, out) } -> std::same_as<support::Status>;
};
}  // namespace detail

// "struct <name>" and "struct <name> with N elements".
std::string struct_text(std::string_view name);
std::string struct_length_text(std::string_view name, std::size_t fields);

template <IsRecord T>
struct Decode<T> {
  static support::Status read(Reader& r, const Value& v, T& out) {
    using R = Record<T>;
    const auto& fields = R::fields;
    constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(R::fields)>>;
    if (v.is_object()) {
      std::array<bool, n> seen{};
      std::vector<const Member*> extra;
      for (const Member& m : v.as_object()) {
        std::size_t i = 0;
        while (i < n && fields[i].key != m.key) ++i;
        if (i == n) {
          if constexpr (detail::HasExtra<R, T>) extra.push_back(&m);
          continue;
        }
        if (seen[i]) return r.fail_at(m.key_offset, support::decode::duplicate_field(m.key));
        seen[i] = true;
        if (fields[i].presence == Presence::Optional && m.value.is_null()) continue;
        SUPPORT_TRY(fields[i].read(r, m.value, out));
      }
      for (std::size_t i = 0; i < n; ++i)
        if (!seen[i] && fields[i].presence == Presence::Required)
          return r.fail_at_close(v, support::decode::missing_field(fields[i].key));
      if constexpr (detail::HasExtra<R, T>) SUPPORT_TRY(R::read_extra(r, extra, out));
      return {};
    }
    if (v.is_array() && detail::array_form<R>()) {
      const Array& a = v.as_array();
      for (std::size_t i = 0; i < n; ++i) {
        if (i >= a.size()) {
          if (fields[i].presence == Presence::Defaulted) continue;
          // The position of the missing field, past any defaulted ones.
          return r.fail_at_close(v, support::decode::invalid_length(i, struct_length_text(R::name, n)));
        }
        if (fields[i].presence == Presence::Optional && a[i].is_null()) continue;
        SUPPORT_TRY(fields[i].read(r, a[i], out));
      }
      if (a.size() > n) return r.fail_at_close(v, support::decode::invalid_length(a.size(), "fewer elements in array"));
      return {};
    }
    return invalid_type(r, v, struct_text(R::name));
  }
};

template <IsRecord T>
struct Encode<T> {
  static support::Status write(const T& in, Value& out) {
    Object o;
    o.reserve(Record<T>::fields.size());
    for (const auto& f : Record<T>::fields) SUPPORT_TRY(f.write(in, o, f.key, f.when_absent));
    out = Value(std::move(o));
    return {};
  }
};

}  // namespace support::json
