#include "korvex/types/scopes.h"

namespace korvex::types {

Sym LocalScope::declare(wisp::WispText name, Sym sym) {
  // The old entry's depth goes with it to the end.
  const std::optional<size_t> old = symbols_.position(name.view(), 0);
  Sym prev = symbols_.insert_or_move_last(NameKey{std::move(name), 0}, sym);
  if (old) symbol_depths_.erase(symbol_depths_.begin() + static_cast<std::ptrdiff_t>(*old));
  symbol_depths_.push_back(depth);
  return prev;
}

}  // namespace korvex::types
