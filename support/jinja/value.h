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
//
// A record is a map whose keys come from a RecordLayout shared by every
// record of its kind: it holds the layout, which of the layout's keys it has,
// and their values, in one allocation. To everything but the engine's
// attribute lookup it is the map of those entries.

#include <bit>
#include <cassert>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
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
class RecordLayout;
class RecordSlots;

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

// The set bits of a word, inline: without the processor's instruction
// enabled, std::popcount is a library call on some compilers, and a
// record's every read counts the keys before its own.
[[gnu::always_inline]] inline std::uint32_t bit_count(std::uint64_t x) {
#ifdef __POPCNT__
  return static_cast<std::uint32_t>(std::popcount(x));
#else
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
  return static_cast<std::uint32_t>((x * 0x0101010101010101ull) >> 56);
#endif
}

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
  // Text whose bytes outlive the value and every copy of it (the records a
  // page's values are made from, for one render): neither copied nor
  // counted, as a literal is.
  static Value view_text(std::string_view text) { return from_static_text(text); }
  // Text that is already escaped; the engine writes it unchanged.
  static Value from_safe_text(std::string text);
  // The same as a copy in one allocation with its owner.
  static Value copy_safe_text(std::string_view text);
  static Value from_bytes(std::string bytes);
  static Value from_list(std::vector<Value> items);
  // A list of `n` items, item i made by `make(i)` in order, kept in one
  // allocation with the list's shared block.
  template <class Make>
  static Value list_of(std::size_t n, Make&& make);
  // A record of `layout` whose keys are known before its values: `present`
  // has bit i for each key i it has, and `fill(RecordSlots&)` puts the value
  // of each of them, in any order, straight into its place in the record's
  // one allocation (no key is looked up and no value moved after). A key of
  // `present` left without a value, or a value put for a key not in it, is
  // a programming error (abort).
  template <class Fill>
  static Value record_of(const RecordLayout& layout, std::uint64_t present, Fill&& fill);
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
  friend class RecordBuilder;
  friend class ValueTree;
  friend class RecordSlots;
  friend struct detail::Borrow;
  // A text too long for the inline length, copied with its owner; kept out
  // of line so that from_static_text stays small.
  [[gnu::noinline]] static Value long_static_text(std::string_view text);
  // A map value of `n` entries in one allocation; `fill(slot, i)`
  // constructs entry i at `slot`, in ascending key order.
  template <class Fill>
  static Value make_map(std::size_t n, std::uint32_t depth, Fill&& fill);
  // A record of `layout` with the keys of `present`: their values are
  // moved out of `slots` (indexed by key), which are left destroyed.
  static Value make_record(const RecordLayout& layout, std::uint64_t present, Value* slots, std::uint32_t depth);
  // A list value with room for `n` items after its block and none made
  // yet; `data` is where they are counted.
  static Value start_list(std::size_t n, ListData*& data);
  // A record of `layout` with room for the keys of `slots` and none yet;
  // `data` is its block, where `slots` now puts its values.
  static Value start_record(const RecordLayout& layout, RecordSlots& slots, MapData*& data);
  // The record once `slots` has put its values, when a key was left
  // without one (abort) or the record is too deep (invalid).
  [[gnu::noinline]] static Value finish_record(Value record, MapData& data, const RecordSlots& slots);
  static Value list_too_deep();
  // A block made in a tree (see ValueTree) whose values hold no counts:
  // left out when the tree goes.
  static void forget_block(void* block);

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

// The keys of one kind of record, in ascending order as a map lists them:
// made once (a static of the record's encoder) and shared by every record of
// that kind, so that records carry no keys of their own and templates can
// resolve a name against a layout once. Layouts are never compared by their
// keys: two layouts are two kinds even with equal keys.
class RecordLayout {
 public:
  static constexpr std::size_t kMaxKeys = 64;  // a record's presence is one word
  static constexpr std::uint32_t npos = 0xffffffff;

  // Literal keys (see Value::from_static_text) in any order; a repeated key
  // counts once. More than kMaxKeys keys is a programming error (abort).
  RecordLayout(std::initializer_list<std::string_view> keys)
      : RecordLayout(std::span<const std::string_view>(keys.begin(), keys.size())) {}
  // The same from texts that live as long as the layout (a template's
  // literal keys).
  explicit RecordLayout(std::span<const std::string_view> keys);
  RecordLayout(const RecordLayout&) = delete;
  RecordLayout& operator=(const RecordLayout&) = delete;

  std::size_t size() const { return keys_.size(); }
  const Value& key(std::size_t i) const { return keys_[i]; }
  std::string_view key_text(std::size_t i) const { return keys_[i].as_str(); }
  // The key's position, npos when it is not one of the layout's.
  [[gnu::always_inline]] std::uint32_t index(std::string_view key) const {
    const std::uint8_t b = buckets_[bucket(key)];
    if (b == kEmpty) return npos;
    if (b != kShared) [[likely]]
      return same_text(keys_[b].as_str(), key) ? b : npos;
    return index_shared(key);
  }
  // Distinct for every layout made (never reused); kNoId once 2^32 - 1
  // layouts exist, so a cache keyed by id must not keep entries for kNoId.
  static constexpr std::uint32_t kNoId = 0xffffffff;
  std::uint32_t id() const { return id_; }

 private:
  // Keys by a hash of their length and end bytes: a key's position, or
  // kEmpty, or kShared where keys meet (searched in order).
  static constexpr std::size_t kBuckets = 128;
  static constexpr std::uint8_t kEmpty = 0xfe, kShared = 0xff;
  static std::size_t bucket(std::string_view key) {
    if (key.empty()) return 0;
    const auto first = static_cast<unsigned char>(key.front()), last = static_cast<unsigned char>(key.back());
    return (key.size() * 37 + first * 5 + last) & (kBuckets - 1);
  }

  std::uint32_t index_shared(std::string_view key) const;

  std::vector<Value> keys_;
  std::uint32_t id_;
  std::uint8_t buckets_[kBuckets];
};

// The entries of a map in ascending key order, keys unique. Entries are
// read through iterators whose items are references to a key and a value
// (a record's keys are its layout's).
class ValueMap {
 public:
  struct Item {
    const Value& first;
    const Value& second;
  };
  class iterator {
   public:
    using value_type = Item;
    using reference = Item;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    Item operator*() const {
      if (map_->layout_) {
        const auto k = static_cast<std::size_t>(std::countr_zero(rest_));
        return {map_->layout_->key(k), map_->values()[k]};
      }
      const ValueEntry& e = map_->plain()[i_];
      return {e.first, e.second};
    }
    iterator& operator++() {
      ++i_;
      rest_ &= rest_ - 1;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.i_ == b.i_; }

   private:
    friend class ValueMap;
    iterator(const ValueMap* m, std::uint64_t rest, std::uint32_t i) : map_(m), rest_(rest), i_(i) {}
    const ValueMap* map_ = nullptr;
    std::uint64_t rest_ = 0;  // records: the keys not yet visited
    std::uint32_t i_ = 0;
  };

  ValueMap() = default;
  ValueMap(const ValueMap& other);
  ValueMap(ValueMap&& other);
  ValueMap& operator=(const ValueMap& other);
  ValueMap& operator=(ValueMap&& other);
  ~ValueMap();

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  iterator begin() const { return iterator(this, present_, 0); }
  iterator end() const { return iterator(this, 0, size_); }

  const Value* find(const Value& key) const;
  const Value* find(std::string_view key) const;

  // A record's layout (null for any other map), the keys it has (bit i for
  // the layout's key i), and the value of key i (null when absent, or when
  // i >= kMaxKeys: npos is absent from every record).
  const RecordLayout* layout() const { return layout_; }
  std::uint64_t present() const { return present_; }
  [[gnu::always_inline]] const Value* slot(std::uint32_t i) const {
    if (i >= RecordLayout::kMaxKeys || !((present_ >> i) & 1)) return nullptr;
    return values() + i;
  }

 private:
  friend class MapBuilder;
  friend class Value;
  void adopt(std::vector<ValueEntry> entries);
  void clear();
  const ValueEntry* plain() const { return static_cast<const ValueEntry*>(items_); }
  const Value* values() const { return static_cast<const Value*>(items_); }

  void steal(ValueMap& other);

  // A map built on its own owns its entries in `owned_`; the map of a map
  // value has them (entries, or a record's values) in the same allocation
  // as itself (`in_block_`), and destroys them. A record has room for a
  // value of every key of its layout, key i's at place i (made only for
  // the keys it has): reading one counts no keys before it. Copies and
  // moves of a record's map are plain maps with its entries. Kept small:
  // every map value's block starts with one.
  const RecordLayout* layout_ = nullptr;
  std::uint64_t present_ = 0;
  void* items_ = nullptr;
  std::unique_ptr<std::vector<ValueEntry>> owned_;
  std::uint32_t size_ = 0;
  std::uint16_t depth_ = 0;  // of a map value: its levels
  bool in_block_ = false;
};
static_assert(kMaxDepth < 0xffff);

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
  bool owned = false;
  for (std::size_t i = 0; i < n; ++i) {
    const Value& item = *new (slots + i) Value(make(i));
    data->items = std::span<Value>(slots, i + 1);  // made so far, for the destructor
    const std::uint32_t d = item.depth();
    if (d > depth) depth = d;
    owned |= item.heap_.use_count() != 0;
  }
  if (depth >= kMaxDepth) return list_too_deep();
  data->depth = depth + 1;
  if (!owned && list.heap_.use_count() == 0) forget_block(data);
  return list;
}

struct Value::MapData {
  ValueMap map;
};

// Where Value::record_of's fill puts a record's values.
class RecordSlots {
 public:
  // The value of key i, one of the record's keys (a key put twice keeps
  // the last value).
  [[gnu::always_inline]] void put(std::uint32_t i, Value v) {
    assert(i < RecordLayout::kMaxKeys && ((present_ >> i) & 1));
    const std::uint64_t bit = std::uint64_t{1} << i;
    const std::uint32_t d = v.depth();
    if (d > depth_) depth_ = d;
    owned_ |= v.heap_.use_count() != 0;
    Value* slot = values_ + i;
    // A place holds a value once its key is put (and the record has the
    // key from then on, so that it is released if the record goes first).
    if (*filled_ & bit) [[unlikely]]
      slot->~Value();
    else
      ++count_;
    new (slot) Value(std::move(v));
    *filled_ |= bit;
  }

 private:
  friend class Value;
  explicit RecordSlots(std::uint64_t present) : present_(present) {}
  Value* values_ = nullptr;
  std::uint64_t* filled_ = nullptr;  // the record's keys so far
  std::uint64_t present_;
  std::uint32_t depth_ = 0;
  std::uint32_t count_ = 0;
  bool owned_ = false;  // a value put holds a count of its own
};

template <class Fill>
Value Value::record_of(const RecordLayout& layout, std::uint64_t present, Fill&& fill) {
  RecordSlots slots(present);
  MapData* data = nullptr;
  Value record = start_record(layout, slots, data);
  fill(slots);
  if (*slots.filled_ != present || slots.depth_ >= kMaxDepth) [[unlikely]]
    return finish_record(std::move(record), *data, slots);
  data->map.depth_ = static_cast<std::uint16_t>(slots.depth_ + 1);
  data->map.size_ = slots.count_;
  if (!slots.owned_ && record.heap_.use_count() == 0) forget_block(data);
  return record;
}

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
  if (kind_ == ValueKind::map) return static_cast<const MapData*>(heap_.get())->map.depth_;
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

// Builds a record of one layout: each value goes under a key of the
// layout (a key given twice keeps the last value; a key the layout lacks is
// a programming error and aborts). Keys put in the layout's order are
// placed with one comparison each. A key never put is absent, as a map's
// omitted key is (unlike a key put with none).
class RecordBuilder {
 public:
  explicit RecordBuilder(const RecordLayout& layout);
  RecordBuilder(const RecordBuilder&) = delete;
  RecordBuilder& operator=(const RecordBuilder&) = delete;
  ~RecordBuilder();

  [[gnu::always_inline]] void put(std::string_view key, Value value) {
    std::uint32_t i = next_;
    if (i >= layout_.size() || !same_text(layout_.key_text(i), key)) [[unlikely]]
      i = index_of(key);
    next_ = i + 1;
    const std::uint32_t d = value.depth();
    if (d > depth_) depth_ = d;
    Value* slot = slots_ + i;
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (present_ & bit) [[unlikely]] {
      *slot = std::move(value);
      return;
    }
    new (slot) Value(std::move(value));
    present_ |= bit;
  }
  Value finish() &&;

 private:
  static constexpr std::size_t kInline = 16;
  std::uint32_t index_of(std::string_view key) const;

  const RecordLayout& layout_;
  std::uint64_t present_ = 0;
  std::uint32_t next_ = 0;
  std::uint32_t depth_ = 0;
  Value* slots_;  // inline_, or the heap for layouts of more keys
  alignas(Value) std::byte inline_[kInline * sizeof(Value)];
};

// A tree of values made at once (a page's encoded context). While one is
// open on a thread, the lists, records and maps made on that thread (not
// its texts) are carved from blocks the tree owns instead of each
// allocated and counted on its own: making, copying and dropping them
// changes no count, and the whole tree goes at once. finish() gives the root owning the blocks; every
// value taken out of the tree (and every copy of one) must go before the
// root and its copies do, as the values a render reads do. A tree opened
// inside another is its own, and the outer one is open again after it.
class ValueTree {
 public:
  ValueTree();
  ValueTree(const ValueTree&) = delete;
  ValueTree& operator=(const ValueTree&) = delete;
  // Closes the tree if finish() has not; what was made in it goes when
  // every root finish() gave is gone (at once when none was).
  ~ValueTree();
  // Closes the tree and gives `root` as a value owning it.
  Value finish(Value root);

  struct Arena;

 private:
  void close();
  std::shared_ptr<Arena> arena_;
  Arena* outer_ = nullptr;
  bool open_ = true;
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
