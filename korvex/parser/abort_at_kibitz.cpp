/*
 * Names the code-insight modes and ends a parse by throwing KibitzStop with the mode and the place
 * it was raised.
 */
#include "korvex/parser/abort_at_kibitz.h"

namespace korvex::parser {

std::string_view kibitz_mode_name(KibitzMode m) {
  switch (m) {
    case KibitzMode::Hover: return "Hover";
    case KibitzMode::Definition: return "Definition";
    case KibitzMode::TypeDefinition: return "TypeDefinition";
    case KibitzMode::Implementation: return "Implementation";
    case KibitzMode::TypeHierarchy: return "TypeHierarchy";
    case KibitzMode::Completion: return "Completion";
    case KibitzMode::Signature: return "Signature";
  }
  // Reached only by a value outside the enumerators above.
  return "Unknown";
}

void abort_at_kibitz(const ParseMode& mode, support::SourceLocation location) {
  if (!mode.is_kibitz()) support::panic("Expect kibitz mode", location);
  // The location is passed on, or the default argument would record this line instead of the
  // caller's.
  raise_kibitz_stop(mode.kibitz.mode, location);
}

void raise_kibitz_stop(KibitzMode mode, support::SourceLocation location) {
  throw KibitzStop{mode, location};
}

}  // namespace korvex::parser
