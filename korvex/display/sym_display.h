#pragma once
// SymDisplay: a symbol's displayed text, assembled from the parts its
// option bits select, always in the order keyword, container, name, type
// parameters, declaration detail. Display form: display_format.h.

#include <cstdint>
#include <string>

#include "korvex/types/db.h"

namespace korvex::display {

using types::Db;
using types::Sym;
using types::Ty;

namespace sym_display_option {
inline constexpr uint8_t kKeyword = 1u << 0;
inline constexpr uint8_t kName = 1u << 1;
inline constexpr uint8_t kTypeParams = 1u << 2;
inline constexpr uint8_t kDetail = 1u << 3;
inline constexpr uint8_t kContainer = 1u << 4;
// With kContainer: the unit is named too.
inline constexpr uint8_t kContainerUnit = 1u << 5;
// With kTypeParams: each type parameter with its constraints, as a
// declaration writes them.
inline constexpr uint8_t kConstraints = 1u << 6;
// With kDetail: a property's type and its read and write accessors.
inline constexpr uint8_t kAccessors = 1u << 7;
}  // namespace sym_display_option

struct SymDisplay {
  Db* db = nullptr;
  Sym sym;
  Ty detail;  // 0: no declaration detail
  uint8_t options = 0;
  // With kContainer: the type the symbol was reached through (a member
  // seen through a generic instance or a descendant), written in place of
  // its parents; 0 writes the parents.
  Ty container;

  static SymDisplay name_with_type_params(Db& db, Sym sym) { return SymDisplay{&db, sym, Ty(), 6}; }
  static SymDisplay qualified_name(Db& db, Sym sym) { return SymDisplay{&db, sym, Ty(), 22}; }
  static SymDisplay full_name(Db& db, Sym sym) { return SymDisplay{&db, sym, Ty(), 54}; }

  void write(std::string& out) const;
  std::string str() const;
};

}  // namespace korvex::display
