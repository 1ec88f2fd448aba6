#pragma once
// The switch values $PUSHOPT saves and $POPOPT writes back.

#include "korvex/options/compiler_options.h"

namespace korvex::parser {

using options::CompilerOptions;

struct SwitchSnapshot {
  // The options with only the saved switch fields meaningful.
  CompilerOptions values;

  static SwitchSnapshot take(const CompilerOptions& o);
  void restore(CompilerOptions& o) const;
  friend bool operator==(const SwitchSnapshot&, const SwitchSnapshot&) = default;
};

}  // namespace korvex::parser
