#pragma once
// Running a query's body. A cycle that unwinds out of the body comes back
// as a result, so that the execution decides what to do with it (in this
// database: raise it again with throw_cycle, as no query recovers). Every
// other payload (Cancelled, a failure of the body) keeps unwinding
// unchanged: nothing here catches it.

#include <algorithm>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "korvex/engine/unwind.h"

namespace korvex::engine {

template <class V>
class BodyResult {
 public:
  static BodyResult of_value(V value) { return BodyResult(std::in_place_index<0>, std::move(value)); }
  static BodyResult of_cycle(std::shared_ptr<const Cycle> cycle) {
    return BodyResult(std::in_place_index<1>, std::move(cycle));
  }

  bool is_cycle() const { return result_.index() == 1; }
  V& value() { return std::get<0>(result_); }
  const std::shared_ptr<const Cycle>& cycle() const { return std::get<1>(result_); }

 private:
  template <size_t I, class A>
  BodyResult(std::in_place_index_t<I> at, A&& a) : result_(at, std::forward<A>(a)) {}

  std::variant<V, std::shared_ptr<const Cycle>> result_;
};

// Calls `body(args...)`; its value, or the cycle that unwound out of it.
template <class F, class... Args>
auto run_body(F&& body, Args&&... args) -> BodyResult<std::invoke_result_t<F, Args...>> {
  using V = std::invoke_result_t<F, Args...>;
  try {
    return BodyResult<V>::of_value(std::invoke(std::forward<F>(body), std::forward<Args>(args)...));
  } catch (CycleError& e) {
    return BodyResult<V>::of_cycle(std::move(e.cycle));
  }
}

// Equality of syntax-tree values when one is assigned again: the same
// number of elements, equal pair by pair.
template <class Seq>
bool eq_syntax_tree_value(const Seq& a, const Seq& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace korvex::engine
