/*
 * Implements the JSON object and the checked accessors of Value. An object keeps its members in a
 * vector in insertion order; once it has more than eight, a hash table of positions, index_,
 * speeds up lookups. Additions go through append, which keeps the two in step, and set looks the
 * key up first so that it replaces instead of adding. The Value accessors return the stored
 * alternative or panic when the kind is wrong, so callers must check the kind beforehand.
 */
#include "support/json/value.h"

#include <functional>

#include "support/error/panic.h"

namespace support::json {

namespace {

// Below this many entries a linear scan beats hashing.
constexpr std::size_t kIndexThreshold = 8;

std::size_t key_hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

}  // namespace

// The index holds positions, not pointers, so a copied index is right for the copied members.
Object::Object(const Object& o) : members_(o.members_), index_(o.index_) {}
Object::Object(Object&& o) noexcept : members_(std::move(o.members_)), index_(std::move(o.index_)) {}
Object& Object::operator=(const Object& o) {
  if (this != &o) {
    members_ = o.members_;
    index_ = o.index_;
  }
  return *this;
}
Object& Object::operator=(Object&& o) noexcept {
  members_ = std::move(o.members_);
  index_ = std::move(o.index_);
  return *this;
}
Object::~Object() = default;

const Member& Object::operator[](std::size_t i) const { return members_[i]; }
// i must be below the size. Keys must not be changed through this reference, since index_ was
// filled from their hashes and is not updated here.
Member& Object::operator[](std::size_t i) { return members_[i]; }
std::vector<Member>::const_iterator Object::begin() const { return members_.begin(); }
std::vector<Member>::const_iterator Object::end() const { return members_.end(); }

void Object::reserve(std::size_t n) { members_.reserve(n); }

std::ptrdiff_t Object::find_index(std::string_view key) const {
  if (index_.empty()) {
    // Last match wins where duplicates were kept.
    for (std::size_t i = members_.size(); i-- > 0;)
      if (members_[i].key == key) return static_cast<std::ptrdiff_t>(i);
    return -1;
  }
  // The table size is a power of two, so the mask does the work of a modulo.
  const std::size_t mask = index_.size() - 1;
  // Linear probing, wrapping at the end: with 32 slots a hash of 63 starts at slot 31 and goes on
  // to 0. The loop ends because at least half the slots stay empty.
  for (std::size_t slot = key_hash(key) & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t entry = index_[slot];
    if (entry == 0) return -1;
    if (members_[entry - 1].key == key) return static_cast<std::ptrdiff_t>(entry - 1);
  }
}

// Stores the position plus one, leaving 0 to mean an empty slot. A repeated key takes over the
// slot of the earlier one, so the last match wins here as in the linear scan.
void Object::index_insert(std::size_t member) {
  const std::size_t mask = index_.size() - 1;
  const std::string_view key = members_[member].key;
  for (std::size_t slot = key_hash(key) & mask;; slot = (slot + 1) & mask) {
    std::uint32_t& entry = index_[slot];
    if (entry == 0 || members_[entry - 1].key == key) {
      entry = static_cast<std::uint32_t>(member + 1);
      return;
    }
  }
}

// Doubles until at least half the slots are free: 9 members need 18, so 16 grows to 32.
void Object::rebuild_index() {
  std::size_t cap = 16;
  while (cap < members_.size() * 2) cap *= 2;
  index_.assign(cap, 0);
  for (std::size_t i = 0; i < members_.size(); ++i) index_insert(i);
}

const Value* Object::find(std::string_view key) const {
  const std::ptrdiff_t i = find_index(key);
  return i < 0 ? nullptr : &members_[static_cast<std::size_t>(i)].value;
}

Value* Object::find(std::string_view key) {
  const std::ptrdiff_t i = find_index(key);
  return i < 0 ? nullptr : &members_[static_cast<std::size_t>(i)].value;
}

// An existing key keeps its place and only its value changes. The returned reference lasts until a
// later addition moves the vector's storage.
Value& Object::set(std::string key, Value value) {
  const std::ptrdiff_t i = find_index(key);
  if (i >= 0) {
    Value& slot = members_[static_cast<std::size_t>(i)].value;
    slot = std::move(value);
    return slot;
  }
  return append(std::move(key), std::move(value));
}

// Does not look for the key, so a repeated one becomes a second member; callers that want unique
// keys use set.
Value& Object::append(std::string key, Value value, std::size_t key_offset) {
  // Keeps position plus one within the 32 bits of an index entry.
  if (members_.size() >= 0xFFFFFFFEu) panic("JSON object too large");
  members_.push_back(Member{std::move(key), std::move(value), key_offset});
  // The ninth member builds 32 slots, the tenth to sixteenth are inserted singly, and the
  // seventeenth rebuilds with 64. The member is already in the vector because indexing reads its
  // key from there.
  if (!index_.empty() && members_.size() * 2 <= index_.size())
    index_insert(members_.size() - 1);
  else if (members_.size() > kIndexThreshold)
    rebuild_index();
  return members_.back().value;
}

// Order counts: the same members in another order compare unequal. The index is derived data and
// is left out.
bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

namespace {

// Being noreturn, it lets the accessors end without a return value.
[[noreturn]] void wrong_kind(const char* wanted) { panic(std::string("JSON value is not ") + wanted); }

}  // namespace

bool Value::as_bool() const {
  if (const bool* b = std::get_if<bool>(&data_)) return *b;
  wrong_kind("a boolean");
}
std::uint64_t Value::as_unsigned() const {
  if (const auto* n = std::get_if<std::uint64_t>(&data_)) return *n;
  wrong_kind("an unsigned integer");
}
// Holds for negative integers as parsed; a parsed 5 is Unsigned and panics here.
std::int64_t Value::as_signed() const {
  if (const auto* n = std::get_if<std::int64_t>(&data_)) return *n;
  wrong_kind("a negative integer");
}
// Accepts all three number kinds, but large integers are rounded: 9007199254740993 becomes
// 9007199254740992.
double Value::as_double() const {
  switch (kind()) {
    case Kind::Float: return std::get<double>(data_);
    case Kind::Unsigned: return static_cast<double>(std::get<std::uint64_t>(data_));
    case Kind::Signed: return static_cast<double>(std::get<std::int64_t>(data_));
    default: wrong_kind("a number");
  }
}
const std::string& Value::as_string() const {
  if (const auto* s = std::get_if<std::string>(&data_)) return *s;
  wrong_kind("a string");
}
std::string& Value::as_string() {
  if (auto* s = std::get_if<std::string>(&data_)) return *s;
  wrong_kind("a string");
}
const Array& Value::as_array() const {
  if (const auto* a = std::get_if<Array>(&data_)) return *a;
  wrong_kind("an array");
}
Array& Value::as_array() {
  if (auto* a = std::get_if<Array>(&data_)) return *a;
  wrong_kind("an array");
}
const Object& Value::as_object() const {
  if (const auto* o = std::get_if<Object>(&data_)) return *o;
  wrong_kind("an object");
}
Object& Value::as_object() {
  if (auto* o = std::get_if<Object>(&data_)) return *o;
  wrong_kind("an object");
}

// Values of different kinds are unequal, so 1 and 1.0 differ. Source offsets are not compared.
bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

}  // namespace support::json
