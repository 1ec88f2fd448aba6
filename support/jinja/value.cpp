/*
 * Builds, compares, looks up and prints the dynamically typed value of the template engine: a kind
 * tag with either an inline scalar or a shared heap block. Lists and maps built while a ValueTree
 * is open take their blocks from that tree's arena without reference counts, and finish() returns
 * a root that keeps the whole arena alive. MapBuilder and RecordBuilder collect entries and move
 * them into one block in key order, which lookup, comparison and dump rely on. Nesting depth is
 * worked out at construction, and a value that would go past kMaxDepth becomes an invalid value
 * instead.
 */
#include "support/jinja/value.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "support/error/decode_messages.h"
#include "support/error/error.h"

namespace support::jinja {

namespace {

// The first key of the total order: operator<=> compares ranks and looks at contents only when
// they match. The three numeric kinds share rank 3, so 1 and 1.0 meet in compare_numbers, while
// true (rank 2) sorts before every number. ValueMap::find also needs text to rank above the
// scalars and below bytes.
int kind_rank(ValueKind k) {
  switch (k) {
    case ValueKind::undefined: return 0;
    case ValueKind::none: return 1;
    case ValueKind::boolean: return 2;
    case ValueKind::unsigned_int:
    case ValueKind::signed_int:
    case ValueKind::floating: return 3;
    case ValueKind::text: return 4;
    case ValueKind::bytes: return 5;
    case ValueKind::seq: return 6;
    case ValueKind::map: return 7;
    case ValueKind::object: return 8;
    case ValueKind::invalid: return 9;
  }
  return 10;
}

// Needs only operator<. Two NaNs, or a NaN and a number, would come out equivalent here, so
// compare_numbers deals with NaN before passing doubles in.
template <class T>
std::weak_ordering order(const T& a, const T& b) {
  if (a < b) return std::weak_ordering::less;
  if (b < a) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

std::weak_ordering flip(std::weak_ordering o) {
  if (o == std::weak_ordering::less) return std::weak_ordering::greater;
  if (o == std::weak_ordering::greater) return std::weak_ordering::less;
  return o;
}

// An integer against a double, exactly (no rounding of the integer).
std::weak_ordering int_vs_float(bool negative, std::uint64_t magnitude_or_value, std::int64_t signed_value,
                                double d) {
  if (std::isnan(d)) return std::weak_ordering::less;  // NaN sorts last
  constexpr double two64 = 18446744073709551616.0;
  constexpr double two63 = 9223372036854775808.0;
  // Range checks come before the cast, because converting a double outside the target range is
  // undefined. The integer is compared with the truncated double, and the fraction breaks a tie: 3
  // against 3.5 gives t = 3, equal, then 3.5 > 3, so less. 9007199254740993 against
  // 9007199254740992.0 is greater, where rounding the integer to double would make them equal.
  if (!negative) {
    if (d < 0) return std::weak_ordering::greater;
    if (d >= two64) return std::weak_ordering::less;
    const double t = std::trunc(d);
    const auto ti = static_cast<std::uint64_t>(t);
    if (magnitude_or_value != ti) return order(magnitude_or_value, ti);
    return d > t ? std::weak_ordering::less : std::weak_ordering::equivalent;
  }
  // The same for negatives, where truncation moves towards zero, so a leftover fraction puts d
  // below t: -3 against -3.5 gives t = -3, equal, then -3.5 < -3, so greater. Exactly -2^63 passes
  // both checks and still fits the cast.
  if (d >= two63) return std::weak_ordering::less;
  if (d < -two63) return std::weak_ordering::greater;
  const double t = std::trunc(d);
  const auto ti = static_cast<std::int64_t>(t);
  if (signed_value != ti) return order(signed_value, ti);
  if (d < t) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

std::weak_ordering compare_numbers(const Value& a, const Value& b) {
  const ValueKind ka = a.kind(), kb = b.kind();
  if (ka == ValueKind::floating && kb == ValueKind::floating) {
    const double x = a.as_f64(), y = b.as_f64();
    const bool nx = std::isnan(x), ny = std::isnan(y);
    // Two NaNs are equivalent and a NaN follows any number, which keeps the order total, as
    // sorting and binary search need.
    if (nx || ny) return order(nx, ny);
    return order(x, y);
  }
  if (kb == ValueKind::floating) {
    const bool neg = ka == ValueKind::signed_int && a.as_i64() < 0;
    return int_vs_float(neg, ka == ValueKind::unsigned_int ? a.as_u64() : 0,
                        ka == ValueKind::signed_int ? a.as_i64() : 0, b.as_f64());
  }
  // Swaps the operands so that the double is on the right; the inner call then takes the branch
  // above, so this recurses once at most.
  if (ka == ValueKind::floating) return flip(compare_numbers(b, a));
  // Both integers.
  if (ka == kb) {
    return ka == ValueKind::unsigned_int ? order(a.as_u64(), b.as_u64())
                                         : order(a.as_i64(), b.as_i64());
  }
  if (ka == ValueKind::signed_int) {
    const std::int64_t x = a.as_i64();
    // A negative must be settled before the cast below, which would wrap it to a huge unsigned
    // number.
    if (x < 0) return std::weak_ordering::less;
    return order(static_cast<std::uint64_t>(x), b.as_u64());
  }
  return flip(compare_numbers(b, a));
}

std::string float_text(double v) {
  std::string s = fmt::format("{}", v);
  // Keeps a whole number recognisable as a float: 1.0 formats as "1" and becomes "1.0". An
  // exponent, "nan" and "inf" (both hold an 'n') are left as they are.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

std::string bytes_text(std::string_view b) {
  std::string out = "b\"";
  for (char c : b) {
    // Through unsigned char, bytes from 0x80 up stay positive, so 0xff fails the printable test
    // and prints as \xff rather than as a sign-extended number.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u >= 0x20 && u < 0x7f) {
      out += c;
    } else {
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", u);
    }
  }
  out += '"';
  return out;
}

}  // namespace

Value Value::none() {
  Value v;
  v.kind_ = ValueKind::none;
  return v;
}

Value Value::from_bool(bool b) {
  Value v;
  v.kind_ = ValueKind::boolean;
  v.scalar_.b = b;
  return v;
}

Value Value::from_u64(std::uint64_t u) {
  Value v;
  v.kind_ = ValueKind::unsigned_int;
  v.scalar_.u = u;
  return v;
}

Value Value::from_i64(std::int64_t i) {
  // A non-negative integer is stored as unsigned_int whichever factory made it, so signed_int
  // holds negatives only. compare_numbers counts on this: for a signed_int against a double it
  // passes 0 as the unsigned value.
  if (i >= 0) return from_u64(static_cast<std::uint64_t>(i));
  Value v;
  v.kind_ = ValueKind::signed_int;
  v.scalar_.i = i;
  return v;
}

Value Value::from_f64(double f) {
  Value v;
  v.kind_ = ValueKind::floating;
  v.scalar_.f = f;
  return v;
}

Value Value::from_text(std::string text) {
  Value v;
  v.kind_ = ValueKind::text;
  auto owner = std::make_shared<const std::string>(std::move(text));
  // The view points into the string object on the heap. Moving the owner into heap_ moves only the
  // pointer, so the view stays valid even for short strings stored inside the object.
  v.set_text(*owner);
  v.heap_ = std::move(owner);
  return v;
}


namespace {

// Where the room past the block this thread allocated last starts: the
// allocator keeps only the room's size, as the control block stores it.
thread_local std::byte* last_room = nullptr;

// Allocates a shared block with room for `extra` bytes past it.
template <class T>
struct TrailingAlloc {
  using value_type = T;
  // Travels with each copy and rebind of the allocator, since deallocate() needs the same size
  // that allocate() asked for.
  std::size_t extra;

  explicit TrailingAlloc(std::size_t e) noexcept : extra(e) {}
  // std::allocate_shared rebinds the allocator to its control block type through this constructor,
  // so T in allocate() is that control block with the object inside it.
  template <class U>
  TrailingAlloc(const TrailingAlloc<U>& o) noexcept : extra(o.extra) {}

  static constexpr std::size_t head() {
    // Rounds the block's size up so that the room after it is aligned for ValueEntry: a size of 40
    // with an alignment of 16 gives 48.
    return (sizeof(T) + alignof(ValueEntry) - 1) / alignof(ValueEntry) * alignof(ValueEntry);
  }
  T* allocate(std::size_t n) {
    assert(n == 1);
    (void)n;
    auto* p = static_cast<std::byte*>(::operator new(head() + extra));
    // The caller of allocate_shared gets no pointer to the raw block, so the address is handed
    // over here. own_block() has to read it before this thread allocates another such block.
    last_room = p + head();
    return reinterpret_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) noexcept {
#if defined(__cpp_sized_deallocation)
    ::operator delete(p, head() + extra);
#else
    ::operator delete(p);  // clang before 17 leaves sized deallocation off
#endif
  }
  template <class U>
  bool operator==(const TrailingAlloc<U>& o) const noexcept {
    // Equal allocators must be able to free each other's memory, and the size passed to delete
    // depends on extra.
    return extra == o.extra;
  }
};

}  // namespace

// Blocks carved from chunks in turn; each block that needs its destructor
// run is linked to the one before, and they are destroyed newest first.
struct ValueTree::Arena {
  // Header placed in front of each arena object whose type has a destructor to run. A null destroy
  // means the object is passed over at teardown.
  struct Node {
    Node* prev;
    void (*destroy)(Node*);
  };
  static constexpr std::size_t kAlign = alignof(std::max_align_t);
  static constexpr std::size_t kFirstChunk = 8 * 1024, kMaxChunk = 256 * 1024;

  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    // The root goes first, while the blocks and chunks that it may refer to still exist; as a
    // plain member it would be destroyed only after this body had freed the chunks.
    root = Value();
    for (Node* n = last; n != nullptr;) {
      Node* prev = n->prev;
      if (n->destroy != nullptr) n->destroy(n);
      n = prev;
    }
    for (std::byte* c : chunks) ::operator delete(c);
  }

  // With an alignment of 16, 20 becomes 32. Since each request is rounded and chunks start
  // aligned, `next` stays aligned for the following block.
  static constexpr std::size_t round_up(std::size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

  void* allocate(std::size_t bytes) {
    bytes = round_up(bytes);
    // Before the first chunk both pointers are null and the difference is 0, so the first request
    // also goes through grow().
    if (static_cast<std::size_t>(end - next) < bytes) [[unlikely]]
      grow(bytes);
    void* p = next;
    next += bytes;
    return p;
  }
  [[gnu::noinline]] void grow(std::size_t bytes) {
    // Chunk sizes run 8 KiB, 16 KiB, 32 KiB and so on up to 256 KiB. A larger request gets a chunk
    // of its own size, and chunk_size is not raised by it. What was left of the previous chunk
    // stays unused.
    chunk_size = chunks.empty() ? kFirstChunk : std::min(chunk_size * 2, kMaxChunk);
    const std::size_t size = std::max(chunk_size, bytes);
    // Room first, so a failed allocation below leaks nothing; doubled, so
    // a tree of many chunks does not copy the list at each one.
    if (chunks.size() == chunks.capacity()) chunks.reserve(chunks.size() * 2 + 4);
    auto* c = static_cast<std::byte*>(::operator new(size));
    chunks.push_back(c);
    next = c;
    end = c + size;
  }

  // The block of `t`, made by make(), whose values need no destructor (they
  // hold no counts): it is left out when the tree goes.
  static void forget(void* t) {
    // Steps back from the object to the header that make() put before it. Valid only for types
    // that make() links; for a trivially destructible T there is no header to write to.
    reinterpret_cast<Node*>(static_cast<std::byte*>(t) - round_up(sizeof(Node)))->destroy = nullptr;
  }

  // A T with `extra` bytes of room past it, shared without a count.
  template <class T>
  [[gnu::always_inline]] std::shared_ptr<T> make(std::size_t extra, std::byte*& room) {
    constexpr bool linked = !std::is_trivially_destructible_v<T>;
    constexpr std::size_t head = linked ? round_up(sizeof(Node)) : 0;
    // One piece holds the header (if linked), the object and the extra room, each part starting at
    // a multiple of kAlign.
    auto* p = static_cast<std::byte*>(allocate(head + round_up(sizeof(T)) + extra));
    T* t = new (p + head) T();
    if constexpr (linked) {
      // Linked only after the constructor has run, so a constructor that throws leaves no entry
      // for a half-made object.
      last = new (p) Node{last, [](Node* n) {
                            std::launder(reinterpret_cast<T*>(reinterpret_cast<std::byte*>(n) + head))->~T();
                          }};
    }
    room = p + head + round_up(sizeof(T));
    // The aliasing constructor with an empty owner gives a non-null pointer without a control
    // block: copying it touches no counter and dropping it frees nothing. The object lives exactly
    // as long as the arena keeps it.
    return std::shared_ptr<T>(std::shared_ptr<T>(), t);
  }

  // Start of every chunk, for the final delete.
  std::vector<std::byte*> chunks;
  std::size_t chunk_size = 0;
  std::byte* next = nullptr;
  std::byte* end = nullptr;
  // Newest linked object; following prev from here gives the destruction order.
  Node* last = nullptr;
  Value root;  // the value finish() was given
};

namespace {

// The tree open on this thread, if any.
thread_local ValueTree::Arena* open_tree = nullptr;

// A shared T with `extra` bytes of room past it, and where that room starts.
template <class T>
std::shared_ptr<T> own_block(std::size_t extra, std::byte*& room) {
  auto block = std::allocate_shared<T>(TrailingAlloc<T>(extra));
  // Must directly follow the allocation above, as last_room is overwritten by the next one on this
  // thread.
  room = last_room;
  return block;
}

// The same in the tree open on this thread, if any. Only for lists and
// maps: a text may be kept past the tree (the table of key texts).
template <class T>
[[gnu::always_inline]] inline std::shared_ptr<T> with_room(std::size_t extra, std::byte*& room) {
  // The arena aligns to kAlign and no further, so neither the block type nor the entries in its
  // room may ask for more.
  static_assert(alignof(T) <= ValueTree::Arena::kAlign && alignof(ValueEntry) <= ValueTree::Arena::kAlign);
  if (ValueTree::Arena* tree = open_tree) return tree->make<T>(extra, room);
  return own_block<T>(extra, room);
}

}  // namespace

// Remembers the tree that was open before, so trees can nest. They have to close in reverse order
// on the thread that opened them, because close() puts the remembered pointer back.
ValueTree::ValueTree() : arena_(std::make_shared<Arena>()), outer_(open_tree) { open_tree = arena_.get(); }

ValueTree::~ValueTree() { close(); }

void ValueTree::close() {
  // finish() closes the tree and the destructor calls close() again; without this test the second
  // call could overwrite the pointer of a tree opened in between.
  if (!open_) return;
  open_ = false;
  open_tree = outer_;
}

Value ValueTree::finish(Value root) {
  close();
  // A root with no heap block needs nothing from the arena, which then goes with the ValueTree.
  if (!root.heap_) return root;
  // The root shares the arena's count, and the arena keeps the root's own
  // block (made outside the tree perhaps) alive with it.
  Value out = root;
  // The new handle points at the root's block but counts on the arena, so the nested lists and
  // maps, which carry no counts of their own, last as long as a copy of this root does.
  out.heap_ = std::shared_ptr<const void>(arena_, root.heap_.get());
  // No cycle arises: a root block made in the tree holds no count, and one made outside holds its
  // own count, not the arena's.
  arena_->root = std::move(root);
  return out;
}

namespace {
// The shared part of a copied text; its bytes follow in the same block.
struct TextBlock {};
}  // namespace

// Texts below kLongText take a single allocation for control block and characters; longer ones go
// through a std::string. It uses own_block() even while a tree is open, so the text is counted and
// can outlive the tree.
Value Value::copy_text(std::string_view text) {
  if (text.size() >= kLongText) return from_text(std::string(text));
  std::byte* room = nullptr;
  auto block = own_block<TextBlock>(text.size(), room);
  // An empty view may have a null data pointer, which memcpy does not accept even for zero bytes.
  if (!text.empty()) std::memcpy(room, text.data(), text.size());
  Value v;
  v.kind_ = ValueKind::text;
  v.set_text(std::string_view(reinterpret_cast<const char*>(room), text.size()));
  v.heap_ = std::move(block);
  return v;
}

Value Value::long_static_text(std::string_view text) { return from_text(std::string(text)); }

Value Value::from_safe_text(std::string text) {
  Value v = from_text(std::move(text));
  // from_kwargs() sets the same flag_ on a map, so what it means depends on kind_.
  v.flag_ = true;
  return v;
}

Value Value::copy_safe_text(std::string_view text) {
  Value v = copy_text(text);
  v.flag_ = true;
  return v;
}

Value Value::from_bytes(std::string bytes) {
  Value v;
  v.kind_ = ValueKind::bytes;
  auto owner = std::make_shared<const std::string>(std::move(bytes));
  v.set_text(*owner);
  v.heap_ = std::move(owner);
  return v;
}

namespace {
// Depth overflow is reported as a value of kind invalid, not thrown, so callers of the factories
// receive it like any other result.
Value too_deep() {
  return Value::from_error(Error(fmt::format("value nested deeper than {} levels", kMaxDepth)));
}
}  // namespace

Value Value::from_list(std::vector<Value> items) {
  std::uint32_t depth = 0;
  // A list is one level deeper than its deepest item: items of depth 2 and 4 give a list of depth
  // 5. An empty list gets depth 1.
  for (const Value& item : items) depth = std::max(depth, item.depth());
  if (depth >= kMaxDepth) return too_deep();
  auto data = std::make_shared<ListData>();
  data->depth = depth + 1;
  data->owned = std::move(items);
  // The span must be taken after the move, as it views the vector now held by the same block.
  data->items = data->owned;
  Value v;
  v.kind_ = ValueKind::seq;
  v.heap_ = std::move(data);
  return v;
}

// Returns a list of length zero with raw memory for n items behind it. Through `data` the caller
// constructs items in that memory and widens the span over them; the bare pointer is good only
// while the block lives.
Value Value::start_list(std::size_t n, ListData*& data) {
  std::byte* room = nullptr;
  static_assert(alignof(Value) <= alignof(ValueEntry));
  auto block = with_room<ListData>(n * sizeof(Value), room);
  block->in_block = true;
  block->items = std::span<Value>(reinterpret_cast<Value*>(room), std::size_t{0});
  data = block.get();
  Value v;
  v.kind_ = ValueKind::seq;
  v.heap_ = std::move(block);
  return v;
}

Value Value::list_too_deep() { return too_deep(); }

void Value::forget_block(void* block) { ValueTree::Arena::forget(block); }

// `fill(slot, i)` has to construct entry i in raw memory. Entries must arrive sorted by key and
// without duplicates, since find() searches them by bisection, and `depth` already counts this
// map's own level.
template <class Fill>
Value Value::make_map(std::size_t n, std::uint32_t depth, Fill&& fill) {
  std::byte* room = nullptr;
  auto data = with_room<MapData>(n * sizeof(ValueEntry), room);
  auto* slots = reinterpret_cast<ValueEntry*>(room);
  for (std::size_t i = 0; i < n; ++i) fill(slots + i, i);
  data->map.depth_ = static_cast<std::uint16_t>(depth);
  data->map.items_ = slots;
  data->map.size_ = static_cast<std::uint32_t>(n);
  // clear() destroys in-block entries only when this is set, so it is set once all n of them
  // exist.
  data->map.in_block_ = true;
  Value v;
  v.kind_ = ValueKind::map;
  v.heap_ = std::move(data);
  return v;
}

Value Value::from_map(ValueMap map) {
  // A map passed by value owns its entries (copies of a map value's map
  // are plain maps of their own).
  assert(!map.in_block_ && !map.layout_);
  std::uint32_t depth = 0;
  // Keys count as well as values, because a key can itself be a container.
  for (const auto& [key, value] : map) depth = std::max({depth, key.depth(), value.depth()});
  if (depth >= kMaxDepth) return too_deep();
  // Entries keep the order they have in the source map, which is sorted already. For an empty map
  // the lambda is not called, so a null owned_ is not dereferenced.
  return make_map(map.size(), depth + 1,
                  [&](ValueEntry* slot, std::size_t i) { new (slot) ValueEntry(std::move((*map.owned_)[i])); });
}

// Takes over the live values in `slots`, those whose bit is set in `present`, and leaves each of
// them destroyed on both paths. The layout is kept by address and must outlive the record.
Value Value::make_record(const RecordLayout& layout, std::uint64_t present, Value* slots, std::uint32_t depth) {
  if (depth >= kMaxDepth) {
    // `rest &= rest - 1` clears the lowest set bit and countr_zero gives its position: 0b10110
    // visits slots 1, 2 and 4.
    for (std::uint64_t rest = present; rest != 0; rest &= rest - 1) slots[std::countr_zero(rest)].~Value();
    return too_deep();
  }
  // Each value moves once, from its key's slot to the same place in the
  // block.
  std::byte* room = nullptr;
  // Room for every key of the layout, present or not, so a key's index is also its slot. Slots of
  // absent keys stay raw memory, and present_ is what tells them apart.
  auto data = with_room<MapData>(layout.size() * sizeof(Value), room);
  auto* values = reinterpret_cast<Value*>(room);
  for (std::uint64_t rest = present; rest != 0; rest &= rest - 1) {
    const int k = std::countr_zero(rest);
    new (values + k) Value(std::move(slots[k]));
    slots[k].~Value();
  }
  data->map.depth_ = static_cast<std::uint16_t>(depth + 1);
  data->map.layout_ = &layout;
  data->map.present_ = present;
  data->map.items_ = values;
  data->map.size_ = bit_count(present);
  data->map.in_block_ = true;
  Value v;
  v.kind_ = ValueKind::map;
  v.heap_ = std::move(data);
  return v;
}

Value Value::from_kwargs(ValueMap map) {
  Value v = from_map(std::move(map));
  // A map nested too deep comes back as invalid, and that one must not carry the flag.
  if (v.kind_ == ValueKind::map) v.flag_ = true;
  return v;
}

Value Value::from_object(std::shared_ptr<const Object> object) {
  assert(object);
  Value v;
  v.kind_ = ValueKind::object;
  v.heap_ = std::move(object);
  return v;
}

Value Value::from_error(Error error) {
  Value v;
  v.kind_ = ValueKind::invalid;
  v.heap_ = std::make_shared<const Error>(std::move(error));
  return v;
}

std::shared_ptr<const Object> Value::object_ptr() const {
  assert(kind_ == ValueKind::object);
  // Shares the count of heap_ while giving the pointer its type back. The cast is exact because
  // from_object() stored an Object pointer.
  return std::shared_ptr<const Object>(heap_, static_cast<const Object*>(heap_.get()));
}
const Error& Value::as_error() const {
  assert(kind_ == ValueKind::invalid);
  return *static_cast<const Error*>(heap_.get());
}


// Null stands both for a missing key and for a value that is not a map.
const Value* Value::get(std::string_view key) const {
  if (kind_ != ValueKind::map) return nullptr;
  return as_map().find(key);
}

// A total order over all kinds, by rank first and then by content. flag_ takes no part, so two
// texts with the same characters are equivalent whether or not one is flagged.
std::weak_ordering operator<=>(const Value& a, const Value& b) {
  const int ra = kind_rank(a.kind_), rb = kind_rank(b.kind_);
  if (ra != rb) return order(ra, rb);
  switch (a.kind_) {
    case ValueKind::undefined:
    case ValueKind::none: return std::weak_ordering::equivalent;
    case ValueKind::boolean: return order(a.scalar_.b, b.scalar_.b);
    case ValueKind::unsigned_int:
    case ValueKind::signed_int:
    case ValueKind::floating: return compare_numbers(a, b);
    case ValueKind::text:
    case ValueKind::bytes: {
      // string_view compares chars as unsigned bytes, so text sorts by its raw bytes; key_less()
      // must agree with this.
      const int c = a.as_str().compare(b.as_str());
      return c < 0 ? std::weak_ordering::less
                   : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
    }
    case ValueKind::seq: {
      // Depth is bounded by kMaxDepth, so this recursion is too.
      auto x = a.as_list(), y = b.as_list();
      return std::lexicographical_compare_three_way(x.begin(), x.end(), y.begin(), y.end());
    }
    case ValueKind::map: {
      const ValueMap &x = a.as_map(), &y = b.as_map();
      // Both maps iterate in key order, so they compare as sequences of pairs, key before value,
      // and a map that is a prefix of the other is less: {a: 1} sorts before {a: 1, b: 0}.
      auto p = x.begin(), q = y.begin();
      for (; p != x.end() && q != y.end(); ++p, ++q) {
        const ValueMap::Item e = *p, f = *q;
        if (auto c = e.first <=> f.first; c != 0) return c;
        if (auto c = e.second <=> f.second; c != 0) return c;
      }
      return order(x.size(), y.size());
    }
    case ValueKind::object:
    // Identity, not content: copies that share a block are equivalent, and the order of different
    // objects follows their addresses, so it can change from run to run.
    case ValueKind::invalid: return order(a.heap_.get(), b.heap_.get());
  }
  return std::weak_ordering::equivalent;
}

namespace {
// Iterating hides how the source is stored, so plain maps and records alike come out as sorted key
// and value pairs.
std::vector<ValueEntry> entries_of(const ValueMap& map) {
  std::vector<ValueEntry> out;
  out.reserve(map.size());
  for (const auto& [key, value] : map) out.emplace_back(key, value);
  return out;
}

// For mistakes in how calling code uses a layout, not for bad input: it prints the key and ends
// the process. The precision in the format is needed because a string_view need not end in a zero
// byte.
[[noreturn]] void layout_fault(const char* what, std::string_view key) {
  std::fprintf(stderr, "record layout: %s \"%.*s\"\n", what, static_cast<int>(key.size()), key.data());
  std::abort();
}
}  // namespace

RecordLayout::RecordLayout(std::span<const std::string_view> keys) {
  std::vector<std::string_view> sorted(keys.begin(), keys.end());
  // Sorted keys make slot order equal key order, so walking the present bits from the lowest up
  // yields a record's entries sorted like those of a plain map.
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  if (sorted.size() > kMaxKeys) layout_fault("too many keys, the first", sorted.front());
  keys_.reserve(sorted.size());
  for (std::string_view k : sorted) keys_.push_back(Value::from_static_text(k));
  std::memset(buckets_, kEmpty, sizeof buckets_);
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    std::uint8_t& b = buckets_[bucket(sorted[i])];
    // A bucket holds the index of its only key, or kShared once a second key lands there. If keys
    // 2 and 5 fall together, it goes from kEmpty to 2 to kShared, and a third key leaves it at
    // kShared.
    b = b == kEmpty ? static_cast<std::uint8_t>(i) : kShared;
  }
  static std::atomic<std::uint64_t> next{1};
  // Layouts get distinct ids from 1 up until the 32-bit range runs out; from then on they share
  // kNoId. The counter is 64 bits wide so that it does not come round to ids already given.
  // Relaxed order is enough, as only uniqueness matters.
  const std::uint64_t id = next.fetch_add(1, std::memory_order_relaxed);
  id_ = id < kNoId ? static_cast<std::uint32_t>(id) : kNoId;
}

// Compares the key with every key of the layout in turn, and gives npos when none matches.
std::uint32_t RecordLayout::index_shared(std::string_view key) const {
  for (std::size_t i = 0; i < keys_.size(); ++i)
    if (same_text(keys_[i].as_str(), key)) return static_cast<std::uint32_t>(i);
  return npos;
}

// The slots start as raw memory, inline for small layouts and on the heap for larger ones;
// present_ records which of them hold a live value.
RecordBuilder::RecordBuilder(const RecordLayout& layout) : layout_(layout) {
  slots_ = layout.size() <= kInline ? std::launder(reinterpret_cast<Value*>(inline_))
                                    : static_cast<Value*>(::operator new(layout.size() * sizeof(Value)));
}

RecordBuilder::~RecordBuilder() {
  for (std::uint64_t rest = present_; rest != 0; rest &= rest - 1) slots_[std::countr_zero(rest)].~Value();
  // The test must mirror the constructor's, or the inline buffer would be passed to delete.
  if (layout_.size() > kInline) ::operator delete(slots_);
}

std::uint32_t RecordBuilder::index_of(std::string_view key) const {
  const std::uint32_t i = layout_.index(key);
  if (i == RecordLayout::npos) layout_fault("no key", key);
  return i;
}

Value RecordBuilder::finish() && {
  // make_record() destroys the slots it moves from, so the mask is cleared beforehand to keep the
  // destructor from destroying them again.
  const std::uint64_t present = std::exchange(present_, 0);
  next_ = 0;
  return Value::make_record(layout_, present, slots_, std::exchange(depth_, 0));
}

// Lets values be built directly in the record's final block, with no move. `filled_` points at the
// map's own present_ mask, so if the record is dropped halfway, clear() destroys just the slots
// marked so far. Size and depth are not set here.
Value Value::start_record(const RecordLayout& layout, RecordSlots& slots, MapData*& data) {
  std::byte* room = nullptr;
  auto block = with_room<MapData>(layout.size() * sizeof(Value), room);
  auto* values = reinterpret_cast<Value*>(room);
  block->map.layout_ = &layout;
  block->map.items_ = values;
  block->map.in_block_ = true;
  data = block.get();
  slots.values_ = values;
  slots.filled_ = &block->map.present_;
  Value v;
  v.kind_ = ValueKind::map;
  v.heap_ = std::move(block);
  return v;
}

Value Value::finish_record(Value record, MapData& data, const RecordSlots& slots) {
  const std::uint64_t present = slots.present_, filled = data.map.present_;
  const RecordLayout& layout = *data.map.layout_;
  // Checks the slots filled against the keys announced. With present 0b011 and filled 0b101, the
  // extra bit is 0b100 and key 2 is named in the message.
  if (const std::uint64_t extra = filled & ~present) [[unlikely]]
    layout_fault("a value for a key not given", layout.key_text(static_cast<std::size_t>(std::countr_zero(extra))));
  if (filled != present) [[unlikely]]
    layout_fault("no value for the key",
                 layout.key_text(static_cast<std::size_t>(std::countr_zero(present & ~filled))));
  assert(slots.depth_ >= kMaxDepth);
  (void)record;
  // With both masks equal, only excess depth is left as the reason to be here. The record passed
  // in is dropped with its values, and the error takes its place.
  return too_deep();
}

// The copy is a plain map with its own vector, even when the source is a record or lives in a
// value's block.
ValueMap::ValueMap(const ValueMap& other) { adopt(entries_of(other)); }

ValueMap::ValueMap(ValueMap&& other) {
  // In-block entries belong to memory shared with the enclosing value and cannot be handed over,
  // so they are copied and the source stays as it was.
  if (other.in_block_) adopt(entries_of(other));
  else steal(other);
}

ValueMap& ValueMap::operator=(const ValueMap& other) {
  if (this != &other) adopt(entries_of(other));
  return *this;
}

ValueMap& ValueMap::operator=(ValueMap&& other) {
  if (this == &other) return *this;
  if (other.in_block_) adopt(entries_of(other));
  else steal(other);
  return *this;
}

ValueMap::~ValueMap() { clear(); }

// Takes the vector, whose elements keep their addresses, and leaves `other` an empty plain map.
// depth_ is not carried over and stays 0; from_map() works it out afresh.
void ValueMap::steal(ValueMap& other) {
  clear();
  owned_ = std::move(other.owned_);
  items_ = owned_ ? owned_->data() : nullptr;
  size_ = owned_ ? static_cast<std::uint32_t>(owned_->size()) : 0;
  other.clear();
}

// The entries must already be sorted and free of duplicate keys; nothing here checks it.
void ValueMap::adopt(std::vector<ValueEntry> entries) {
  clear();
  owned_ = std::make_unique<std::vector<ValueEntry>>(std::move(entries));
  items_ = owned_->data();
  size_ = static_cast<std::uint32_t>(owned_->size());
}

// Leaves an empty plain map. In-block entries are only destroyed, because their memory goes with
// the enclosing block, and for a record only the slots marked present hold anything to destroy.
void ValueMap::clear() {
  if (in_block_) {
    if (layout_) {
      auto* v = static_cast<Value*>(items_);
      for (std::uint64_t rest = present_; rest != 0; rest &= rest - 1) v[std::countr_zero(rest)].~Value();
    } else {
      auto* e = static_cast<ValueEntry*>(items_);
      for (std::uint32_t i = 0; i < size_; ++i) e[i].~ValueEntry();
    }
    in_block_ = false;
  }
  owned_.reset();
  layout_ = nullptr;
  present_ = 0;
  items_ = nullptr;
  size_ = 0;
  depth_ = 0;
}

const Value* ValueMap::find(const Value& key) const {
  // The keys of a layout are all text, so a key of another kind cannot match.
  if (layout_) return key.kind() == ValueKind::text ? find(key.as_str()) : nullptr;
  const ValueEntry* b = plain();
  const ValueEntry* e = b + size_;
  auto it = std::lower_bound(b, e, key, [](const ValueEntry& x, const Value& k) { return x.first < k; });
  // lower_bound gives the first entry not less than the key, which may be a different, larger key,
  // hence the second test.
  if (it == e || it->first != key) return nullptr;
  return &it->second;
}

const Value* ValueMap::find(std::string_view key) const {
  if (layout_) return slot(layout_->index(key));
  const ValueEntry* b = plain();
  const ValueEntry* e = b + size_;
  // Records have a handful of keys: a scan that compares lengths first
  // beats a binary search that compares bytes at every step.
  if (size_ <= 12) {
    for (const ValueEntry* p = b; p != e; ++p) {
      if (p->first.kind() != ValueKind::text) continue;
      if (same_text(p->first.as_str(), key)) return &p->second;
    }
    return nullptr;
  }
  // Text keys rank after every scalar and before bytes; compare texts only.
  auto rank_less = [](const ValueEntry& x, std::string_view k) {
    const ValueKind kind = x.first.kind();
    // Gives true for scalar keys, which lie before all text, and false for bytes and containers,
    // which lie after it, so the bisection lands within the run of text keys.
    if (kind != ValueKind::text) return kind_rank(kind) < kind_rank(ValueKind::text);
    return x.first.as_str() < k;
  };
  auto it = std::lower_bound(b, e, key, rank_less);
  if (it == e || it->first.kind() != ValueKind::text || it->first.as_str() != key) return nullptr;
  return &it->second;
}

MapBuilder::~MapBuilder() {
  ValueEntry* e = inline_entries();
  for (std::size_t i = 0; i < inline_count_; ++i) e[i].~ValueEntry();
}

MapBuilder::MapBuilder(MapBuilder&& other) noexcept
    : spill_(std::move(other.spill_)), ordered_(other.ordered_), depth_(other.depth_) {
  ValueEntry* from = other.inline_entries();
  for (std::size_t i = 0; i < other.inline_count_; ++i) {
    new (inline_entries() + i) ValueEntry(std::move(from[i]));
    // A moved-from entry still has to be destroyed, since the inline buffer is raw memory that no
    // destructor covers. Setting inline_count_ to 0 below then tells the source it has none left.
    from[i].~ValueEntry();
  }
  inline_count_ = std::exchange(other.inline_count_, 0);
  other.spill_.clear();
  other.reset_order();
}

MapBuilder& MapBuilder::operator=(MapBuilder&& other) noexcept {
  if (this == &other) return *this;
  ValueEntry* to = inline_entries();
  // The builder's own inline entries must end before new ones are constructed over them.
  for (std::size_t i = 0; i < inline_count_; ++i) to[i].~ValueEntry();
  ValueEntry* from = other.inline_entries();
  for (std::size_t i = 0; i < other.inline_count_; ++i) {
    new (to + i) ValueEntry(std::move(from[i]));
    from[i].~ValueEntry();
  }
  inline_count_ = std::exchange(other.inline_count_, 0);
  spill_ = std::move(other.spill_);
  other.spill_.clear();
  ordered_ = other.ordered_;
  depth_ = other.depth_;
  other.reset_order();
  return *this;
}

// If nothing has spilled yet, at least one inline entry must exist, because the previous key is
// read from index inline_count_ - 1. That read comes before any entry moves.
void MapBuilder::insert_spilled(Value key, Value value) {
  note(spill_.empty() ? &inline_entries()[inline_count_ - 1].first : &spill_.back().first, key, value);
  if (spill_.empty()) {
    spill_.reserve(kInline * 2);
    ValueEntry* e = inline_entries();
    // On the first spill all inline entries move too, so entries are either all inline or all in
    // spill_, in insertion order. The other methods need to look in only one place.
    for (std::size_t i = 0; i < inline_count_; ++i) {
      spill_.push_back(std::move(e[i]));
      e[i].~ValueEntry();
    }
    inline_count_ = 0;
  }
  spill_.emplace_back(std::move(key), std::move(value));
}

namespace {

// Record keys repeat on every page: each thread keeps the key texts it met
// last in a fixed table, so encoding a record shares its key texts instead
// of copying them. Bounded, so keys taken from documents cannot grow it.
// Keys are short: the hash reads the first and last eight bytes (every
// byte of a key up to sixteen bytes) as two words.
std::uint64_t key_hash(std::string_view key) {
  const std::size_t n = key.size();
  const char* p = key.data();
  std::uint64_t a = 0, b = 0;
  // The two words may overlap: a key of 10 bytes gives bytes 0 to 7 and 2 to 9, and one of 5 bytes
  // gives 0 to 3 and 1 to 4. Keys of one to three bytes use first, middle and last. Longer keys
  // that differ only in the middle collide, which key_text() settles by comparing the text.
  if (n >= 8) {
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + n - 8, 8);
  } else if (n >= 4) {
    std::uint32_t x, y;
    std::memcpy(&x, p, 4);
    std::memcpy(&y, p + n - 4, 4);
    a = x;
    b = y;
  } else if (n > 0) {
    a = static_cast<unsigned char>(p[0]) | static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
        static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16;
  }
  std::uint64_t h = (a * 0x9e3779b97f4a7c15u) ^ (b * 0xc2b2ae3d27d4eb4fu) ^ n;
  // Folds the high bits down, since the table index uses only the low nine bits.
  return h ^ (h >> 29) ^ (h >> 43);
}

// The table's text for `key`, valid until the next call on this thread.
const Value& key_text(std::string_view key) {
  constexpr std::size_t kSlots = 512;
  thread_local std::array<Value, kSlots> cache;
  Value& slot = cache[key_hash(key) & (kSlots - 1)];
  // One slot per hash, so a colliding key simply replaces the text there; entries that copied the
  // old Value keep their share of it. The kind is tested first because unused slots hold no text
  // yet.
  if (slot.kind() != ValueKind::text || !same_text(slot.as_str(), key)) slot = Value::copy_text(key);
  return slot;
}

[[gnu::always_inline]] inline bool key_less(const Value& a, const Value& b) {
  if (a.kind() == ValueKind::text && b.kind() == ValueKind::text) {
    const std::string_view x = a.as_str(), y = b.as_str();
    // Record keys mostly differ in their first byte.
    if (!x.empty() && !y.empty() && x[0] != y[0])
      return static_cast<unsigned char>(x[0]) < static_cast<unsigned char>(y[0]);
    return x < y;
  }
  return a < b;
}

[[gnu::always_inline]] inline bool key_equal(const Value& a, const Value& b) {
  if (a.kind() == ValueKind::text && b.kind() == ValueKind::text) return same_text(a.as_str(), b.as_str());
  return a == b;
}

// Sorts by key, stable, and keeps the last of each run of equal keys;
// returns how many entries are left at the front.
std::size_t sort_unique(ValueEntry* e, std::size_t n) {
  if (n > 16) {
    std::stable_sort(e, e + n, [](const ValueEntry& x, const ValueEntry& y) { return key_less(x.first, y.first); });
  } else {
    for (std::size_t i = 1; i < n; ++i) {
      // Already in place, so entries that arrive sorted cost one comparison each and no moves.
      if (!key_less(e[i].first, e[i - 1].first)) continue;
      ValueEntry moving = std::move(e[i]);
      std::size_t j = i;
      // A strict comparison stops at an equal key, which keeps equal keys in insertion order; the
      // pass below needs this to keep the latest.
      for (; j > 0 && key_less(moving.first, e[j - 1].first); --j) e[j] = std::move(e[j - 1]);
      e[j] = std::move(moving);
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // An entry is dropped when the next one has the same key, so the last insertion wins: a=1,
    // b=2, a=3 sorts to a=1, a=3, b=2 and leaves a=3, b=2 with a return of 2.
    if (i + 1 < n && key_equal(e[i].first, e[i + 1].first)) continue;
    if (kept != i) e[kept] = std::move(e[i]);
    ++kept;
  }
  return kept;
}

}  // namespace

void MapBuilder::insert(std::string_view key, Value value) {
  if (spill_.empty() && inline_count_ < kInline) {
    // The common case, built in place from the shared key text.
    ValueEntry* e = inline_entries();
    // Refers to a table slot that the next key_text() call may replace; the entry below takes its
    // own copy in time.
    const Value& shared = key_text(key);
    note(inline_count_ == 0 ? nullptr : &e[inline_count_ - 1].first, shared, value);
    new (e + inline_count_) ValueEntry(std::piecewise_construct, std::forward_as_tuple(shared),
                                       std::forward_as_tuple(std::move(value)));
    ++inline_count_;
    return;
  }
  // Also reached with free inline room once spill_ is in use, so that insertion order stays in one
  // sequence.
  insert_spilled(key_text(key), std::move(value));
}

namespace {

// finish() sorts up to this many entries by position, without moving them.
constexpr std::size_t kSortedInPlace = 32;

// The positions of `n` entries sorted by key (stable, so the last of equal
// keys is last), one position per key; returns how many are left. An
// insertion sort of positions: meant for the few entries of a record.
std::size_t sorted_positions(const ValueEntry* e, std::size_t n, std::uint8_t* order) {
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t j = i;
    for (; j > 0 && key_less(e[i].first, e[order[j - 1]].first); --j) order[j] = order[j - 1];
    order[j] = static_cast<std::uint8_t>(i);
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (i + 1 == n || !key_equal(e[order[i]].first, e[order[i + 1]].first)) order[kept++] = order[i];
  return kept;
}

}  // namespace

std::size_t MapBuilder::inline_order(std::uint8_t* order) {
  return sorted_positions(inline_entries(), inline_count_, order);
}

void MapBuilder::clear_inline() {
  ValueEntry* e = inline_entries();
  for (std::size_t i = 0; i < inline_count_; ++i) e[i].~ValueEntry();
  inline_count_ = 0;
}

ValueMap MapBuilder::build() && {
  ValueMap map;
  // Read before reset_order() clears the builder's order state for its next use.
  const bool ordered = ordered_;
  reset_order();
  if (!spill_.empty()) {
    // Sorts and drops duplicates inside the vector, which then moves into the map as a whole.
    if (!ordered) spill_.resize(sort_unique(spill_.data(), spill_.size()));
    map.adopt(std::move(spill_));
    spill_.clear();
    return map;
  }
  // Each entry moves once, into the map.
  std::uint8_t order[kInline];
  const std::size_t kept = inline_order(order);
  ValueEntry* e = inline_entries();
  std::vector<ValueEntry> entries;
  entries.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) entries.push_back(std::move(e[order[i]]));
  // Destroys the moved-from entries along with the duplicates that were left behind.
  clear_inline();
  map.adopt(std::move(entries));
  return map;
}

// Three routes to the same result: entries known to be ordered move straight into the block, up to
// 32 unordered ones go through sorted positions, and larger sets are sorted by build() and
// measured again by from_map(). The builder ends up empty on each route.
Value MapBuilder::finish() && {
  if (ordered_) {
    // Keys already in order and unique, depth known: each entry moves once.
    const bool spilled = !spill_.empty();
    ValueEntry* e = spilled ? spill_.data() : inline_entries();
    const std::size_t n = spilled ? spill_.size() : inline_count_;
    Value v = depth_ >= kMaxDepth ? too_deep() : Value::make_map(n, depth_ + 1, [&](ValueEntry* slot, std::size_t i) {
      new (slot) ValueEntry(std::move(e[i]));
    });
    // Needed on both outcomes: make_map() leaves moved-from entries, and too_deep() leaves them
    // all untouched.
    clear_inline();
    spill_.clear();
    reset_order();
    return v;
  }
  if (spill_.size() > kSortedInPlace) return Value::from_map(std::move(*this).build());
  // A record (a larger one too): its entries move once, straight into the
  // map value's block, in the order of their sorted positions.
  const bool spilled = !spill_.empty();
  ValueEntry* e = spilled ? spill_.data() : inline_entries();
  std::uint8_t order[kSortedInPlace];
  const std::size_t kept = sorted_positions(e, spilled ? spill_.size() : inline_count_, order);
  std::uint32_t depth = 0;
  for (std::size_t i = 0; i < kept; ++i) {
    const ValueEntry& entry = e[order[i]];
    // Only entries that are kept count, so a deeply nested value replaced by a later one for the
    // same key does not push the map over the limit.
    depth = std::max({depth, entry.first.depth(), entry.second.depth()});
  }
  Value v = depth >= kMaxDepth ? too_deep() : Value::make_map(kept, depth + 1, [&](ValueEntry* slot, std::size_t i) {
    new (slot) ValueEntry(std::move(e[order[i]]));
  });
  clear_inline();
  spill_.clear();
  reset_order();
  return v;
}

// Objects that do not override this answer each key with a default Value, not an error.
Value Object::get(const Value&) const { return Value(); }

namespace {

void scalar_dump(std::string& out, const Value& v) {
  switch (v.kind()) {
    case ValueKind::undefined: out += "undefined"; break;
    case ValueKind::none: out += "none"; break;
    case ValueKind::boolean: out += v.as_bool() ? "bool true" : "bool false"; break;
    case ValueKind::unsigned_int: fmt::format_to(std::back_inserter(out), "u64 {}", v.as_u64()); break;
    case ValueKind::signed_int: fmt::format_to(std::back_inserter(out), "i64 {}", v.as_i64()); break;
    case ValueKind::floating: out += "f64 " + float_text(v.as_f64()); break;
    case ValueKind::text:
      fmt::format_to(std::back_inserter(out), "{} \"{}\"", v.is_safe() ? "safe" : "text",
                     support::decode::escape_debug(v.as_str()));
      break;
    case ValueKind::bytes: out += "bytes " + bytes_text(v.as_str()); break;
    case ValueKind::object: out += "object " + v.as_object().type_name(); break;
    case ValueKind::invalid:
      fmt::format_to(std::back_inserter(out), "invalid \"{}\"",
                     support::decode::escape_debug(v.as_error().message()));
      break;
    case ValueKind::seq:
    // Containers write nothing here; dump() prints them itself through its stack.
    case ValueKind::map: break;
  }
}

// Progress through one open container. The pointer is not counted, so the dumped root must stay
// alive and unchanged for the whole walk.
struct DumpFrame {
  const Value* value;
  std::size_t next;
  ValueMap::iterator entry;  // maps: the entry at `next`
};

// Only for lists and maps; any other kind would be read as a map.
std::size_t child_count(const Value& v) {
  return v.kind() == ValueKind::seq ? v.as_list().size() : v.as_map().size();
}

}  // namespace

// Walks with its own stack, so nested values do not deepen the call stack; only keys that are not
// plain text recurse. A list of 1 and 2 prints compactly as list [u64 1, u64 2], and otherwise
// with one item per line, two spaces per level and a comma after each item.
std::string dump(const Value& root, bool compact) {
  std::string out;
  std::vector<DumpFrame> stack;
  auto newline = [&](std::size_t level) {
    if (compact) return;
    out += '\n';
    out.append(2 * level, ' ');
  };
  // Writes a value's head; a non-empty container is pushed for its children.
  auto open = [&](const Value& v) {
    if (v.kind() == ValueKind::seq) {
      out += v.as_list().empty() ? "list []" : "list [";
    } else if (v.kind() == ValueKind::map) {
      const char* name = v.is_kwargs() ? "kwargs" : "map";
      out += name;
      out += v.as_map().empty() ? " {}" : " {";
    } else {
      scalar_dump(out, v);
      return;
    }
    // An empty container has already been written with its closing bracket, so it needs no frame.
    if (child_count(v) != 0)
      stack.push_back({&v, 0, v.kind() == ValueKind::map ? v.as_map().begin() : ValueMap::iterator()});
  };
  open(root);
  while (!stack.empty()) {
    DumpFrame& top = stack.back();
    const Value& v = *top.value;
    const bool is_map = v.kind() == ValueKind::map;
    if (top.next == child_count(v)) {
      stack.pop_back();
      // After the pop, the stack size is the level of the container itself, which lines the
      // bracket up with its opening line.
      newline(stack.size());
      out += is_map ? '}' : ']';
      if (!compact && !stack.empty()) out += ',';
      continue;
    }
    // The frame advances before the child is opened, because open() may push and reallocate the
    // stack, after which `top` no longer refers to anything.
    const std::size_t i = top.next++;
    if (compact && i != 0) out += ", ";
    newline(stack.size());
    const Value* child;
    if (is_map) {
      const ValueMap::Item e = *top.entry++;
      // Plain text keys appear just quoted. Other keys use the compact form, which stays on one
      // line and shows the kind, so the number 1 as a key reads u64 1.
      if (e.first.kind() == ValueKind::text && !e.first.is_safe())
        fmt::format_to(std::back_inserter(out), "\"{}\"", support::decode::escape_debug(e.first.as_str()));
      else
        out += dump(e.first, true);
      out += ": ";
      child = &e.second;
    } else {
      child = &v.as_list()[i];
    }
    const std::size_t before = stack.size();
    open(*child);
    // An unchanged stack means the child was written in full. A child that was pushed gets its
    // comma when its closing bracket is written.
    if (!compact && stack.size() == before) out += ',';
  }
  return out;
}

}  // namespace support::jinja
