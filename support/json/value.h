#pragma once
// JSON values: null, booleans, numbers kept as one of unsigned integer,
// negative integer or floating point, strings, arrays and objects whose
// entries keep their order. Parsed values remember where they stood in the
// text, so readers can point at the value at fault.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace support::json {

enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

class Value;
struct Member;
using Array = std::vector<Value>;

// Entries in insertion (text) order. Look-ups by key go through a hash index
// once the object grows past a few entries, so building large objects stays
// linear.
class Object {
 public:
  Object() = default;
  Object(const Object&);
  Object(Object&&) noexcept;
  Object& operator=(const Object&);
  Object& operator=(Object&&) noexcept;
  ~Object();

  std::size_t size() const;
  bool empty() const;
  const Member& operator[](std::size_t i) const;
  Member& operator[](std::size_t i);
  std::vector<Member>::const_iterator begin() const;
  std::vector<Member>::const_iterator end() const;

  // The value of `key` (the last entry of that key where several were kept).
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);

  // An existing key keeps its place and takes the new value; a new key is
  // appended.
  Value& set(std::string key, Value value);
  // Appends even when the key exists (the parser's keep-duplicates mode).
  Value& append(std::string key, Value value, std::size_t key_offset = 0);

  void reserve(std::size_t n);

  friend bool operator==(const Object& a, const Object& b);

 private:
  std::ptrdiff_t find_index(std::string_view key) const;
  void index_insert(std::size_t member);
  void rebuild_index();

  std::vector<Member> members_;
  // Open addressing over member positions plus one (0 = empty slot).
  std::vector<std::uint32_t> index_;
};

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  // Non-negative integers are always held unsigned.
  template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
  Value(I n) {
    if constexpr (std::is_signed_v<I>) {
      if (n < 0)
        data_ = static_cast<std::int64_t>(n);
      else
        data_ = static_cast<std::uint64_t>(n);
    } else {
      data_ = static_cast<std::uint64_t>(n);
    }
  }
  Value(double d) : data_(d) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }
  bool is_integer() const { return kind() == Kind::Unsigned || kind() == Kind::Signed; }
  bool is_number() const { return is_integer() || kind() == Kind::Float; }

  // Accessors of the held kind (checked: the wrong kind panics).
  bool as_bool() const;
  std::uint64_t as_unsigned() const;
  std::int64_t as_signed() const;
  double as_double() const;
  const std::string& as_string() const;
  std::string& as_string();
  const Array& as_array() const;
  Array& as_array();
  const Object& as_object() const;
  Object& as_object();

  // Byte offsets of the value's first byte and one past its last in the
  // parsed text; both 0 for values that were built, not parsed.
  std::size_t begin_offset() const { return begin_; }
  std::size_t end_offset() const { return end_; }
  void set_span(std::size_t begin, std::size_t end) {
    begin_ = begin;
    end_ = end;
  }

  // Same kind and content; positions are not compared, and 1 and 1.0 differ.
  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> data_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

struct Member {
  std::string key;
  Value value;
  std::size_t key_offset = 0;  // offset of the key's opening quote in the parsed text

  friend bool operator==(const Member& a, const Member& b) { return a.key == b.key && a.value == b.value; }
};

inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }

}  // namespace support::json
