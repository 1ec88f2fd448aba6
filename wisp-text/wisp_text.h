#pragma once
// WispText: the 24-byte immutable UTF-8 string used for names and short texts
// that are copied often. Byte 0 is a tag: 0-23 inline (the tag is the length,
// the text follows it), 24 static (pointer + length, program lifetime), 25
// shared (pointer to a counted heap block + length). Copies never allocate.
// OptWispText reuses the same 24 bytes with tag 26 for "absent".

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/core.h>

namespace wisp {

class OptWispText;

class WispText {
 public:
  static constexpr size_t kInlineCapacity = 23;
  static constexpr uint8_t kTagStatic = 24;
  static constexpr uint8_t kTagShared = 25;
  static constexpr uint8_t kTagAbsent = 26;

  // The empty text (inline, tag 0).
  constexpr WispText() : r_{} {}

  // Up to 23 bytes inline, longer texts copied into a new shared block.
  explicit WispText(std::string_view text) : r_{} {
    if (text.size() <= kInlineCapacity) {
      r_.in.tag = static_cast<uint8_t>(text.size());
      if (!text.empty()) std::memcpy(r_.in.data, text.data(), text.size());
    } else {
      init_shared(text);
    }
  }

  // Text that lives as long as the program (built-in names): no allocation.
  static constexpr WispText from_static(std::string_view text) {
    WispText t;
    t.r_.out = Outline{kTagStatic, text.data(), text.size()};
    return t;
  }

  constexpr WispText(const WispText& o) noexcept : r_(o.r_) { retain(); }
  constexpr WispText(WispText&& o) noexcept : r_(o.r_) { o.r_ = Repr{}; }
  WispText& operator=(const WispText& o) noexcept {
    if (this != &o) {
      o.retain();
      release();
      r_ = o.r_;
    }
    return *this;
  }
  WispText& operator=(WispText&& o) noexcept {
    if (this != &o) {
      release();
      r_ = o.r_;
      o.r_ = Repr{};
    }
    return *this;
  }
  // Constant evaluation never sees the shared form (it cannot allocate).
  constexpr ~WispText() {
    if (!std::is_constant_evaluated() && r_.in.tag == kTagShared) release_shared();
  }

  uint8_t tag() const { return r_.in.tag; }
  bool is_inline() const { return r_.in.tag <= kInlineCapacity; }
  bool is_static() const { return r_.in.tag == kTagStatic; }
  bool is_shared() const { return r_.in.tag == kTagShared; }

  const char* data() const { return is_inline() ? r_.in.data : r_.out.ptr + (is_shared() ? kCountsSize : 0); }
  size_t size() const { return is_inline() ? r_.in.tag : static_cast<size_t>(r_.out.len); }
  bool empty() const { return size() == 0; }
  std::string_view view() const { return {data(), size()}; }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }

  // Case-sensitive, byte for byte, whatever the forms.
  friend bool operator==(const WispText& a, const WispText& b) { return a.view() == b.view(); }
  friend bool operator==(const WispText& a, std::string_view b) { return a.view() == b; }
  friend std::strong_ordering operator<=>(const WispText& a, const WispText& b) {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const WispText& a, std::string_view b) { return a.view() <=> b; }

  // Strong count of a shared block (0 for other forms); for tests.
  uint64_t shared_count() const;

 private:
  friend class OptWispText;

  static constexpr size_t kCountsSize = 16;  // strong count, weak count

  struct Inline {
    uint8_t tag;
    char data[kInlineCapacity];
  };
  struct Outline {
    uint8_t tag;
    const char* ptr;  // static text, or the shared block (counts first)
    uint64_t len;
  };
  // Both members start with the tag byte, so it may be read through either.
  union Repr {
    Inline in;
    Outline out;
  };

  struct AbsentTag {};
  constexpr explicit WispText(AbsentTag) : r_{} { r_.in.tag = kTagAbsent; }

  std::atomic<uint64_t>* strong() const {
    return reinterpret_cast<std::atomic<uint64_t>*>(const_cast<char*>(r_.out.ptr));
  }
  constexpr void retain() const {
    if (!std::is_constant_evaluated() && r_.in.tag == kTagShared) strong()->fetch_add(1, std::memory_order_relaxed);
  }
  void release() {
    if (r_.in.tag == kTagShared) release_shared();
  }
  void init_shared(std::string_view text);
  void release_shared();

  Repr r_;
};

static_assert(sizeof(WispText) == 24);

// An optional WispText in the same 24 bytes (tag 26 = absent).
class OptWispText {
 public:
  constexpr OptWispText() : t_(WispText::AbsentTag{}) {}
  constexpr OptWispText(std::nullopt_t) : OptWispText() {}
  OptWispText(WispText t) : t_(std::move(t)) {}

  bool has_value() const { return t_.tag() != WispText::kTagAbsent; }
  explicit operator bool() const { return has_value(); }
  const WispText& operator*() const { return t_; }
  const WispText* operator->() const { return &t_; }
  // Precondition: has_value().
  const WispText& value() const { return t_; }
  void reset() { t_ = WispText(WispText::AbsentTag{}); }

  friend bool operator==(const OptWispText& a, const OptWispText& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a.has_value() || a.t_ == b.t_;
  }
  friend bool operator==(const OptWispText& a, std::nullopt_t) { return !a.has_value(); }

 private:
  WispText t_;
};

static_assert(sizeof(OptWispText) == 24);

// Hashes like the text itself, so WispText-keyed maps can be searched with a
// plain text. Name-keyed tables use support::NameHash instead.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

}  // namespace wisp

template <>
struct std::hash<wisp::WispText> {
  size_t operator()(const wisp::WispText& t) const noexcept { return std::hash<std::string_view>{}(t.view()); }
};

// Display ("{}", with width, alignment and precision) and Debug ("{:?}", a
// quoted, escaped literal) behave exactly as for a plain text.
template <>
struct fmt::formatter<wisp::WispText> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const wisp::WispText& t, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(t.view(), ctx);
  }
};
