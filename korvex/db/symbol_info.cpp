/*
 * Turns semantic records into what symbol listings show: source ranges, section names, numeric
 * kind codes and display texts. A separate walk visits a symbol with its overloads and nested
 * members. Nothing is kept between calls; results come from the database, the records and the
 * source map passed in. The collector behind the unit symbol index takes its ranges, kind codes
 * and detail texts from here, so a changed code or range rule changes the index entries too.
 */
#include "korvex/db/symbol_info.h"

#include <algorithm>
#include <vector>

#include "korvex/db/views.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"

namespace korvex::db {

SymbolRange symbol_range(RootDatabase& db, const DeclLocation& loc, const source::SourceMap& map) {
  const source::FileOffset start = map.resolve(loc.start);
  const source::FileOffset end = map.resolve(loc.end);
  const Loc name = lookup_offset(map, loc.name_pos, loc.name_len);
  const LineColLoc name_lc = line_col_at(db, name);
  // Start, end and name are resolved separately and may land in different files, for instance when
  // a declaration runs across an include. Only when all three share a file and the end is not
  // before the start is there one span to measure; the order check also keeps the length below
  // from going negative.
  if (start.file == end.file && start.file == name.file && end.offset >= start.offset) {
    const LineColLoc whole = line_col_at(db, Loc{start.file, start.offset, end.offset - start.offset});
    return SymbolRange{start.file, whole.range, name_lc.range};
  }
  // Without a single span the name's range stands in for the whole declaration, so both ranges lie
  // in the name's file.
  return SymbolRange{name.file, name_lc.range, name_lc.range};
}

SymbolRange symbol_range(RootDatabase& db, const source::LocRecord<types::Sym>& record, const source::SourceMap& map) {
  return symbol_range(db, DeclLocation{record.a, record.b, record.c, record.d}, map);
}

// Appends to `out` without clearing it, so a caller can build a longer text around the name.
void section_name(const sema::SectionRecord& s, std::string& out) {
  using K = sema::SectionKind;
  switch (s.kind) {
    case K::Heading:
      out += unit_kind_name(static_cast<UnitKind>(s.unit_kind));
      out += ' ';
      out += s.text.view();
      return;
    case K::Requires: out += "requires"; return;
    case K::RequiredPackage:
    case K::UsesKeyword:
    case K::UsedUnit: out += s.text.view(); return;
    case K::Interface: out += "interface section"; return;
    case K::Implementation: out += "implementation section"; return;
    case K::Initialization: out += "initialization section"; return;
    case K::Finalization: out += "finalization section"; return;
    case K::End: out += "end"; return;
  }
}

std::string section_name(const sema::SectionRecord& s) {
  std::string out;
  section_name(s, out);
  return out;
}

namespace {
// Goes by the type, not by the symbol naming it, so an alias of a class gets 11 like the class
// itself. A missing type, and whatever no case below matches, ends as 20.
SymbolKindCode type_code(types::Db& db, types::Ty ty) {
  if (!ty) return 20;
  const types::TyData& data = types::ty::data(db, ty);
  if (const auto* ord = std::get_if<types::ty_data::Ordinal>(&data))
    return ord->kind == types::OrdinalKind::Enumeration ? 18 : 20;
  if (const auto* obj = std::get_if<types::ty_data::Object>(&data)) {
    switch (types::object_def::kind(db, obj->def)) {
      case types::ObjectKind::Class: return 11;
      case types::ObjectKind::Record: return 12;
      case types::ObjectKind::Object: return 13;
      case types::ObjectKind::Interface: return 14;
      case types::ObjectKind::DispInterface: return 15;
      case types::ObjectKind::ClassHelper: return 16;
      case types::ObjectKind::RecordHelper: return 17;
    }
  }
  if (std::holds_alternative<types::ty_data::Procedure>(data)) return 19;
  return 20;
}

bool is_enumeration(types::Db& db, types::Ty ty) {
  if (!ty) return false;
  const auto* ord = std::get_if<types::ty_data::Ordinal>(&types::ty::data(db, ty));
  return ord != nullptr && ord->kind == types::OrdinalKind::Enumeration;
}
}  // namespace

SymbolKindCode symbol_kind_code(types::Db& db, types::Sym sym) {
  namespace k = types::sym_kind;
  const types::SymData& d = types::sym::data(db, sym);
  return std::visit(
      [&](const auto& kind) -> SymbolKindCode {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, k::Method>) {
          const types::Sym parent = d.parent;
          if (parent && std::holds_alternative<k::Type>(types::sym::kind(db, parent)))
            return static_cast<SymbolKindCode>(kind.kind);
          return 24;
        } else if constexpr (std::is_same_v<K, k::Unit> || std::is_same_v<K, k::Namespace>) {
          return 9;
        } else if constexpr (std::is_same_v<K, k::Type>) {
          return type_code(db, d.ty);
        } else if constexpr (std::is_same_v<K, k::Error>) {
          return 20;
        } else if constexpr (std::is_same_v<K, k::Var> || std::is_same_v<K, k::ThreadVar>) {
          return 21;
        } else if constexpr (std::is_same_v<K, k::Constant>) {
          // Decided by the constant's type alone: an ordinary constant of an enumeration type also
          // gets 25, while a typed constant gets 22 whatever its type.
          return is_enumeration(db, d.ty) ? 25 : 22;
        } else if constexpr (std::is_same_v<K, k::TypedConstant>) {
          return 22;
        } else if constexpr (std::is_same_v<K, k::ResourceString>) {
          return 23;
        } else if constexpr (std::is_same_v<K, k::Field>) {
          return 26;
        } else if constexpr (std::is_same_v<K, k::Property>) {
          return 28;
        } else if constexpr (std::is_same_v<K, k::Label>) {
          return 30;
        } else if constexpr (std::is_same_v<K, k::TypeParam>) {
          return 31;
        } else {
          // A symbol kind added without a branch above stops the build here instead of silently
          // passing as a parameter.
          static_assert(std::is_same_v<K, k::Param>);
          return 32;
        }
      },
      d.kind);
}

// `index` is a bit number, not a mask: 3 gives 1 << 3 = 8. It must stay below 8, since 1 << 8 =
// 256 is cut to 0 and would select no option.
display::SymDisplay sym_display_with_option(types::Db& db, types::Sym sym, uint8_t index) {
  return sym_display_with_options(db, sym, static_cast<uint8_t>(1u << index));
}

display::SymDisplay sym_display_with_options(types::Db& db, types::Sym sym, uint8_t mask) {
  // The type is looked up only when the detail bit asks for it. The result keeps a pointer to
  // `db`, which must outlive it.
  const types::Ty detail = (mask & display::sym_display_option::kDetail) ? types::sym::ty(db, sym) : types::Ty();
  return display::SymDisplay{&db, sym, detail, mask};
}

// Visits a symbol before its members and returns true as soon as the visitor does, leaving the
// rest unvisited; false means the walk ran to its end. The root's overload chain is laid out too,
// so the visitor may see more than `sym` at the top level.
bool visit_symbol_tree(types::Db& db, types::Sym sym, const std::function<bool(types::Sym)>& visitor) {
  // An explicit stack instead of recursion: overload chains and nesting are
  // as long as the input makes them. `expanded` marks a symbol whose chain
  // has been laid out and which is visited when it comes to the top.
  struct Step {
    types::Sym sym;
    bool expanded = false;
  };
  std::vector<Step> stack{{sym, false}};
  while (!stack.empty()) {
    // Copied, because the pop ends the element's life and later pushes may move the stack's
    // storage.
    const Step step = stack.back();
    stack.pop_back();
    if (!step.expanded) {
      // The chain's later overloads are visited first: the last on top.
      for (types::Sym s : types::OverloadChain(types::with_db(db, step.sym))) stack.push_back({s, true});
      continue;
    }
    const types::Sym s = step.sym;
    if (visitor(s)) return true;
    if (!std::holds_alternative<types::sym_kind::Type>(types::sym::kind(db, s))) continue;
    const types::Ty ty = types::sym::ty(db, s);
    // Members are entered only through the symbol that declares the type. An alias is visited but
    // not descended into, which avoids listing the members twice and keeps an alias inside its own
    // type from looping forever.
    if (!ty || types::ty::declaring_sym(db, ty) != s) continue;
    const types::SymTable* members = types::ty::member_table(db, ty);
    if (members == nullptr) continue;
    // Only the members just pushed are reversed, not the work waiting below them. Members A, B, C
    // become C, B, A on the stack, so A is popped first and table order is kept.
    const size_t first = stack.size();
    for (const auto& entry : members->entries()) stack.push_back({entry.value, false});
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
  }
  return false;
}

}  // namespace korvex::db
