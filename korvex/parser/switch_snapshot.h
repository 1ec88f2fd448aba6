#pragma once
// The switch values $PUSHOPT saves and $POPOPT writes back.

#include "korvex/parser/compiler_options.h"

namespace korvex::parser {

struct SwitchSnapshot {
  // The options with only the saved switch fields meaningful.
  CompilerOptions values;

  static SwitchSnapshot take(const CompilerOptions& o);
  void restore(CompilerOptions& o) const;
  friend bool operator==(const SwitchSnapshot&, const SwitchSnapshot&) = default;
};

}  // namespace korvex::parser
