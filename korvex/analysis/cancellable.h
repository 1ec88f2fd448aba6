#pragma once
// The result of an analysis operation that runs queries: its value, or
// "cancelled" when a write to the database made the engine unwind the
// operation with its cancellation value. Which cancellation it was is not
// kept. Any other unwinding (a support::Panic, a code-insight stop that
// escaped its catcher) goes on to the caller unchanged.

#include <optional>
#include <type_traits>
#include <utility>

#include "korvex/engine/unwind.h"
#include "support/error/panic.h"

namespace korvex::analysis {

template <class T>
class Cancellable {
 public:
  Cancellable(T value) : value_(std::move(value)) {}  // NOLINT: a value converts
  static Cancellable cancelled() { return Cancellable(); }

  bool is_cancelled() const { return !value_.has_value(); }
  explicit operator bool() const { return value_.has_value(); }
  // Only when not cancelled; a broken invariant otherwise.
  T& value() & { return checked(); }
  const T& value() const& { return const_cast<Cancellable*>(this)->checked(); }
  // By value: a reference into a temporary would dangle (`for (x : *op())`).
  T value() && { return std::move(checked()); }
  T* operator->() { return &checked(); }
  const T* operator->() const { return &const_cast<Cancellable*>(this)->checked(); }
  T& operator*() & { return checked(); }
  const T& operator*() const& { return const_cast<Cancellable*>(this)->checked(); }
  T operator*() && { return std::move(checked()); }

 private:
  Cancellable() = default;
  T& checked() {
    if (!value_) support::panic("the value of a cancelled analysis operation was read");
    return *value_;
  }
  std::optional<T> value_;
};

// Runs `body` and turns the engine's cancellation into "cancelled"; every
// other unwinding passes through.
template <class F>
auto catch_cancelled(F&& body) -> Cancellable<std::invoke_result_t<F>> {
  using T = std::invoke_result_t<F>;
  try {
    return Cancellable<T>(std::forward<F>(body)());
  } catch (const engine::Cancelled&) {
    return Cancellable<T>::cancelled();
  }
}

}  // namespace korvex::analysis
