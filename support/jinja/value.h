#pragma once
// The value model of the template engine. A Value is immutable and cheap to
// copy (scalars inline, everything else behind one shared pointer), so one
// encoded page context can be read by the engine without copying.
//
// Kinds: undefined (an omitted key) and none (a key written empty) are
// distinct; integers are unsigned unless negative; texts may be marked safe
// (already escaped); maps list their entries in ascending key order whatever
// the order of insertion, a repeated key keeping the last value; an invalid
// value carries an error that shows only when a template uses it.
//
// Nesting is bounded: a list or map deeper than kMaxDepth levels becomes an
// invalid value, so every walk over a value (comparison, dump, decoding,
// destruction) has bounded depth.

#include <cassert>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace support {
class Error;
}

namespace support::jinja {

namespace detail {
struct Borrow;
}

inline constexpr std::uint32_t kMaxDepth = 500;

enum class ValueKind : std::uint8_t {
  undefined,
  none,
  boolean,
  unsigned_int,
  signed_int,
  floating,
  text,
  bytes,
  seq,
  map,
  object,
  invalid,
};

class Value;
class ValueMap;
class Object;

// Equality of two short texts (names, record keys) without a library call
// or a byte loop: words, the last one overlapping, or the few bytes.
[[gnu::always_inline]] inline bool same_text(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  if (x == y || n == 0) return true;
  if (n >= 8) {
    std::uint64_t u, v;
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(&u, x + i, 8);
      std::memcpy(&v, y + i, 8);
      if (u != v) return false;
    }
    std::memcpy(&u, x + n - 8, 8);
    std::memcpy(&v, y + n - 8, 8);
    return u == v;
  }
  if (n >= 4) {
    std::uint32_t u1, v1, u2, v2;
    std::memcpy(&u1, x, 4);
    std::memcpy(&v1, y, 4);
    std::memcpy(&u2, x + n - 4, 4);
    std::memcpy(&v2, y + n - 4, 4);
    return u1 == v1 && u2 == v2;
  }
  return x[0] == y[0] && x[n / 2] == y[n / 2] && x[n - 1] == y[n - 1];
}

using ValueEntry = std::pair<Value, Value>;

class Value {
 public:
  Value() = default;  // undefined

  static Value undefined() { return Value(); }
  static Value none();
  static Value from_bool(bool v);
  static Value from_u64(std::uint64_t v);
  // Non-negative values become unsigned integers.
  static Value from_i64(std::int64_t v);
  static Value from_f64(double v);
  static Value from_text(std::string text);
  // A copy of `text` in one allocation with its owner.
  static Value copy_text(std::string_view text);
  // Text that lives as long as the program (a literal): neither copied nor
  // counted.
  static Value from_static_text(std::string_view text) {
    if (text.size() >= kLongText) [[unlikely]]
      return long_static_text(text);
    Value v;
    v.kind_ = ValueKind::text;
    v.set_text(text);
    return v;
  }
  // Text that is already escaped; the engine writes it unchanged.
  static Value from_safe_text(std::string text);
  static Value from_bytes(std::string bytes);
  static Value from_list(std::vector<Value> items);
  // A list of `n` items, item i made by `make(i)` in order, kept in one
  // allocation with the list's shared block.
  template <class Make>
  static Value list_of(std::size_t n, Make&& make);
  static Value from_map(ValueMap map);
  // Keyword arguments of a call: a map that decoders refuse.
  static Value from_kwargs(ValueMap map);
  static Value from_object(std::shared_ptr<const Object> object);
  static Value from_error(Error error);

  ValueKind kind() const { return kind_; }
  bool is_undefined() const { return kind_ == ValueKind::undefined; }
  bool is_none() const { return kind_ == ValueKind::none; }
  bool is_safe() const { return kind_ == ValueKind::text && flag_; }
  // Text made by from_static_text: its bytes never move or go away.
  bool is_static_text() const { return kind_ == ValueKind::text && !heap_; }
  bool is_kwargs() const { return kind_ == ValueKind::map && flag_; }

  // Accessors; each requires the matching kind.
  bool as_bool() const {
    assert(kind_ == ValueKind::boolean);
    return scalar_.b;
  }
  std::uint64_t as_u64() const {
    assert(kind_ == ValueKind::unsigned_int);
    return scalar_.u;
  }
  std::int64_t as_i64() const {
    assert(kind_ == ValueKind::signed_int);
    return scalar_.i;
  }
  double as_f64() const {
    assert(kind_ == ValueKind::floating);
    return scalar_.f;
  }
  // Text or bytes.
  std::string_view as_str() const {
    assert(kind_ == ValueKind::text || kind_ == ValueKind::bytes);
    if (text_len_ != kLongText) [[likely]]
      return {scalar_.text, text_len_};
    return *static_cast<const std::string*>(heap_.get());
  }
  inline std::span<const Value> as_list() const;
  inline const ValueMap& as_map() const;
  const Object& as_object() const {
    assert(kind_ == ValueKind::object);
    return *static_cast<const Object*>(heap_.get());
  }
  std::shared_ptr<const Object> object_ptr() const;
  const Error& as_error() const;

  // Levels of lists and maps inside (0 for anything else).
  inline std::uint32_t depth() const;

  // Map lookup by text key (also for kwargs); null when absent or not a map.
  const Value* get(std::string_view key) const;

  // Equality and order of values as map keys: kinds rank undefined, none,
  // boolean, numbers, text, bytes, list, map, object, invalid; numbers
  // compare by value across their kinds (1 equals 1.0, NaN after all
  // others), texts byte by byte whether safe or not, lists and maps
  // element by element, objects and errors by identity.
  friend std::weak_ordering operator<=>(const Value& a, const Value& b);
  friend bool operator==(const Value& a, const Value& b) {
    return (a <=> b) == std::weak_ordering::equivalent;
  }

 private:
  struct ListData;
  struct MapData;

  friend class MapBuilder;
  friend struct detail::Borrow;
  // A text too long for the inline length, copied with its owner; kept out
  // of line so that from_static_text stays small.
  [[gnu::noinline]] static Value long_static_text(std::string_view text);
  // A map value of `n` entries in one allocation; `fill(slot, i)`
  // constructs entry i at `slot`, in ascending key order.
  template <class Fill>
  static Value make_map(std::size_t n, std::uint32_t depth, Fill&& fill);
  // A list value with room for `n` items after its block and none made
  // yet; `data` is where they are counted.
  static Value start_list(std::size_t n, ListData*& data);
  static Value list_too_deep();

  // Texts keep where their bytes are beside the owner, so reading one does
  // not go through the shared block; a text too long for the 32-bit length
  // is read from its owner.
  static constexpr std::uint32_t kLongText = 0xffffffff;
  void set_text(std::string_view s) {
    scalar_.text = s.data();
    text_len_ = s.size() < kLongText ? static_cast<std::uint32_t>(s.size()) : kLongText;
  }

  ValueKind kind_ = ValueKind::undefined;
  bool flag_ = false;  // safe text, kwargs map
  std::uint32_t text_len_ = 0;
  union {
    bool b;
    std::uint64_t u;
    std::int64_t i;
    double f;
    const char* text;
  } scalar_{};
  std::shared_ptr<const void> heap_;
};

// The entries of a map in ascending key order, keys unique.
class ValueMap {
 public:
  ValueMap() = default;
  ValueMap(const ValueMap& other);
  ValueMap(ValueMap&& other);
  ValueMap& operator=(const ValueMap& other);
  ValueMap& operator=(ValueMap&& other);
  ~ValueMap();

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const ValueEntry* begin() const { return entries_.data(); }
  const ValueEntry* end() const { return entries_.data() + entries_.size(); }
  std::span<const ValueEntry> entries() const { return entries_; }

  const Value* find(const Value& key) const;
  const Value* find(std::string_view key) const;

 private:
  friend class MapBuilder;
  friend class Value;
  void adopt(std::vector<ValueEntry> entries);
  void clear();

  // A map built on its own owns its entries in `owned_`; the map of a map
  // value has them in the same allocation as itself (`in_block_`), and
  // destroys them.
  std::span<ValueEntry> entries_;
  std::vector<ValueEntry> owned_;
  bool in_block_ = false;
};

// A list's items are those of `owned`, or (in_block) follow this block in
// the same allocation, and are destroyed with it.
struct Value::ListData {
  ListData() = default;
  ListData(const ListData&) = delete;
  ListData& operator=(const ListData&) = delete;
  ~ListData() {
    if (in_block)
      for (Value& v : items) v.~Value();
  }

  std::uint32_t depth = 1;
  bool in_block = false;
  std::span<Value> items;
  std::vector<Value> owned;
};

template <class Make>
Value Value::list_of(std::size_t n, Make&& make) {
  ListData* data = nullptr;
  Value list = start_list(n, data);
  Value* slots = data->items.data();
  std::uint32_t depth = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Value& item = *new (slots + i) Value(make(i));
    data->items = std::span<Value>(slots, i + 1);  // made so far, for the destructor
    const std::uint32_t d = item.depth();
    if (d > depth) depth = d;
  }
  if (depth >= kMaxDepth) return list_too_deep();
  data->depth = depth + 1;
  return list;
}

struct Value::MapData {
  std::uint32_t depth;
  ValueMap map;
};

std::span<const Value> Value::as_list() const {
  assert(kind_ == ValueKind::seq);
  return static_cast<const ListData*>(heap_.get())->items;
}

const ValueMap& Value::as_map() const {
  assert(kind_ == ValueKind::map);
  return static_cast<const MapData*>(heap_.get())->map;
}

std::uint32_t Value::depth() const {
  if (kind_ == ValueKind::seq) return static_cast<const ListData*>(heap_.get())->depth;
  if (kind_ == ValueKind::map) return static_cast<const MapData*>(heap_.get())->depth;
  return 0;
}

// Collects entries in any order; build() sorts them by key and keeps the
// last value of a repeated key (O(n log n) for n insertions). A record's
// few entries are kept in the builder itself, so building it allocates
// only the map's own storage. Entries whose keys are texts given in
// strictly ascending order (records written in key order) are taken as
// they are: each insertion compares its key with the one before, and
// tracks the nesting depth, so finishing neither sorts nor scans.
class MapBuilder {
 public:
  MapBuilder() = default;
  MapBuilder(MapBuilder&& other) noexcept;
  MapBuilder& operator=(MapBuilder&& other) noexcept;
  ~MapBuilder();

  void insert(Value key, Value value) {
    if (spill_.empty() && inline_count_ < kInline) [[likely]] {
      ValueEntry* e = inline_entries();
      note(inline_count_ == 0 ? nullptr : &e[inline_count_ - 1].first, key, value);
      new (e + inline_count_) ValueEntry(std::move(key), std::move(value));
      ++inline_count_;
      return;
    }
    insert_spilled(std::move(key), std::move(value));
  }
  // A key that is a literal (see Value::from_static_text): the entry is
  // made in place, its key neither copied nor counted.
  [[gnu::always_inline]] void insert_literal(std::string_view key, Value value) {
    if (spill_.empty() && inline_count_ < kInline) [[likely]] {
      ValueEntry* e = inline_entries();
      ValueEntry* slot = new (e + inline_count_)
          ValueEntry(std::piecewise_construct, std::forward_as_tuple(Value::from_static_text(key)),
                     std::forward_as_tuple(std::move(value)));
      note(inline_count_ == 0 ? nullptr : &e[inline_count_ - 1].first, slot->first, slot->second);
      ++inline_count_;
      return;
    }
    insert_spilled(Value::from_static_text(key), std::move(value));
  }
  void insert(std::string_view key, Value value);
  ValueMap build() &&;
  Value finish() &&;

 private:
  std::size_t inline_order(std::uint8_t* order);
  void clear_inline();
  void insert_spilled(Value key, Value value);

  // Keeps ordered_ and depth_ up to date for an entry about to follow
  // `prev` (null for the first).
  [[gnu::always_inline]] void note(const Value* prev, const Value& key, const Value& value) {
    const std::uint32_t kd = key.depth(), vd = value.depth();
    if (kd > depth_) depth_ = kd;
    if (vd > depth_) depth_ = vd;
    if (!ordered_) return;
    if (key.kind() != ValueKind::text) {
      ordered_ = false;
    } else if (prev != nullptr) {
      // Record keys are short and differ early ("text", "type"): a byte
      // loop, not a library call.
      const std::string_view a = prev->as_str(), b = key.as_str();
      const std::size_t n = a.size() < b.size() ? a.size() : b.size();
      std::size_t i = 0;
      while (i < n && a[i] == b[i]) ++i;
      ordered_ = i == n ? a.size() < b.size() : static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
  }
  void reset_order() {
    ordered_ = true;
    depth_ = 0;
  }

  static constexpr std::size_t kInline = 8;
  ValueEntry* inline_entries() { return std::launder(reinterpret_cast<ValueEntry*>(inline_)); }

  // The first kInline entries; all of them move to spill_ when one more comes.
  alignas(ValueEntry) std::byte inline_[kInline * sizeof(ValueEntry)];
  std::size_t inline_count_ = 0;
  std::vector<ValueEntry> spill_;
  // Every key so far a text, each after the one before; the deepest key or
  // value so far.
  bool ordered_ = true;
  std::uint32_t depth_ = 0;
};

// Values of the engine's own (loops, macros, functions, ...). An object is a
// plain object unless it presents itself as a sequence or a map.
class Object {
 public:
  enum class Repr : std::uint8_t { plain, seq, map };

  virtual ~Object() = default;
  virtual Repr repr() const { return Repr::plain; }
  // Items of a sequence, entries of a map.
  virtual std::size_t length() const { return 0; }
  // A sequence's item at an unsigned index, a map's value under a key;
  // undefined when absent.
  virtual Value get(const Value& key) const;
  // A map's keys in listing order.
  virtual std::vector<Value> keys() const { return {}; }
  // Shown in dumps and messages.
  virtual std::string type_name() const { return "object"; }
};

// Readable dump with every kind visible, one entry per line:
//   map {
//     "a": list [
//       bool true,
//     ],
//   }
// compact=true writes it on one line ({"a": list [bool true]}).
std::string dump(const Value& value, bool compact = false);

}  // namespace support::jinja
