/*
 * Assembles a symbol's displayed text by testing the option bits one after another and appending
 * each chosen part to the caller's string.
 */
#include "korvex/display/sym_display.h"

#include "korvex/display/sym_names.h"
#include "korvex/display/ty_display.h"

namespace korvex::display {

void SymDisplay::write(std::string& out) const {
  namespace opt = sym_display_option;
  // Options 54 is 2 + 4 + 16 + 32: container with its unit, name and type parameters, without
  // keyword or detail.
  if (options & opt::kKeyword) display_sym_kind_keyword(*db, sym, out);
  if (options & opt::kContainer) {
    if (container) {
      display_ty(*db, container, out);
      out += '.';
    } else {
      write_qualified_generic_name(*db, sym, out, (options & opt::kContainerUnit) != 0);
    }
  }
  if (options & opt::kName) write_sym_name(*db, sym, out);
  if (options & opt::kTypeParams) {
    if (options & opt::kConstraints)
      write_constrained_type_params(*db, sym, out);
    else
      write_type_params(*db, sym, out, "<", ">");
  }
  // The bit alone is not enough; a null detail type writes nothing.
  if ((options & opt::kDetail) && detail) write_sym_declaration(*db, sym, detail, out, (options & opt::kAccessors) != 0);
}

std::string SymDisplay::str() const {
  std::string out;
  write(out);
  return out;
}

}  // namespace korvex::display
