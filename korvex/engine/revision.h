#pragma once
// Revisions and durability: the clock every memo is checked against.

#include <atomic>
#include <compare>
#include <cstdint>

#include <fmt/format.h>

namespace korvex::engine {

// 0 is never a revision; the first revision is 1.
struct Revision {
  uint64_t value = 1;

  static constexpr Revision start() { return Revision{1}; }
  friend constexpr auto operator<=>(Revision, Revision) = default;
  friend constexpr bool operator==(Revision, Revision) = default;
};

// A revision in an atomic cell; a stored 0 is a broken invariant.
class AtomicRevision {
 public:
  explicit AtomicRevision(Revision r = Revision::start()) : cell_(r.value) {}
  Revision load() const {
    const uint64_t v = cell_.load(std::memory_order_seq_cst);
    if (v == 0) zero_revision();
    return Revision{v};
  }
  void store(Revision r) { cell_.store(r.value, std::memory_order_seq_cst); }

 private:
  [[noreturn]] static void zero_revision();
  std::atomic<uint64_t> cell_;
};

// Three levels; 0 changes often, 2 rarely.
enum class Durability : uint8_t { Low = 0, Medium = 1, High = 2 };
inline constexpr size_t kDurabilityLevels = 3;

constexpr size_t durability_index(Durability d) { return static_cast<size_t>(d); }
constexpr Durability min_durability(Durability a, Durability b) { return a < b ? a : b; }

}  // namespace korvex::engine

template <>
struct fmt::formatter<korvex::engine::Revision> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(korvex::engine::Revision r, Ctx& ctx) const {
    return fmt::format_to(ctx.out(), "R{}", r.value);
  }
};

template <>
struct fmt::formatter<korvex::engine::Durability> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(korvex::engine::Durability d, Ctx& ctx) const {
    return fmt::format_to(ctx.out(), "Durability({})", static_cast<unsigned>(d));
  }
};
