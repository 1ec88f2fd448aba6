#include "korvex/analysis/kibitz_target.h"

#include "korvex/db/parse_queries.h"
#include "korvex/db/symbol_info.h"
#include "korvex/db/unit_record.h"
#include "korvex/display/doc_id.h"
#include "korvex/display/sym_display.h"
#include "korvex/types/records.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "support/log/log.h"

namespace korvex::analysis {

namespace {
constexpr std::string_view kKibitzTargetLog = "korvex_analysis";
using types::Sym;
using types::Ty;

// A used unit's name stands for the unit's own declaration.
Sym unit_declaration(db::TypesDb& t, Sym sym) {
  const Ty ty = types::sym::ty(t, sym);
  if (!ty) return sym;
  const types::Unit used = types::ty::unit(t, ty);
  if (!used) return sym;
  const Sym own = db::unit::decl_id(t.database(), used);
  return own ? own : sym;
}

// The parent's type is written as the container only for members: a
// top-level symbol's parent is its unit, a local's its routine.
Ty display_container(db::TypesDb& t, const db::KibitzResult& result, Sym sym) {
  const Sym parent = types::sym::parent(t, sym);
  if (!parent) return Ty();
  const types::SymKind& pk = types::sym::kind(t, parent);
  if (types::kind_is_unit(pk) || types::kind_is_method(pk)) return Ty();
  if (result.context.container && !types::ty::unit(t, result.context.container)) return result.context.container;
  return Ty();
}

// The declaration detail: the type of the expression at the cursor (a field
// seen through a generic instance shows its instantiated type), except for
// a routine or property, whose detail is its own signature: at a call or an
// indexed access the expression's type is only the result.
Ty declaration_detail(db::TypesDb& t, const db::KibitzResult& result, Sym sym) {
  const types::SymKind& kind = types::sym::kind(t, sym);
  if (types::kind_is_method(kind) || types::kind_is_property(kind) || !result.context.expr_ty)
    return types::sym::ty(t, sym);
  return result.context.expr_ty;
}

}  // namespace

KibitzTarget kibitz_target(const db::KibitzResult& result, db::TypesDb& t) {
  db::RootDatabase& db = t.database();
  Sym sym = result.context.sym;
  if (!sym) return std::monostate{};
  sym = unit_declaration(t, sym);
  const parser::KibitzMode mode = result.mode;
  if (mode == parser::KibitzMode::TypeHierarchy) {
    if (const Ty declared = types::sym::declared_type(t, sym))
      if (const Sym definition = types::ty::definition_sym(t, declared)) sym = definition;
  }

  namespace opt = display::sym_display_option;
  display::SymDisplay shown{&t, sym, declaration_detail(t, result, sym),
                            opt::kKeyword | opt::kName | opt::kTypeParams | opt::kDetail | opt::kContainer};
  shown.container = display_container(t, result, sym);
  std::string text = shown.str();
  std::optional<std::string> doc = types::sym::doc(t, sym);

  // The unit whose location table holds the declaration.
  db::Unit unit = result.unit;
  const db::Unit owner = types::sym::unit(t, sym);
  if (owner && owner != unit && owner != db::unit::intf(db, unit)) {
    const Sym parent = types::sym::parent(t, sym);
    const bool interface_method = types::kind_is_method(types::sym::kind(t, sym)) && parent &&
                                  types::sym::object_def(t, parent) &&
                                  types::is_interface(types::object_def::kind(t, types::sym::object_def(t, parent)));
    unit = interface_method ? owner : db::unit_module::unit(db, db::module_of(db, owner));
  }
  const std::optional<source::SourceMap>& map = db::unit::source_map(db, unit);
  if (!map) {
    support::log::debug(kKibitzTargetLog, "No source map found for the unit '{}' ({}).", db::unit::name(db, unit).view(),
                        unit.value);
    return std::monostate{};
  }
  const sema::UnitLocTable& loc = db::unit::loc(db, unit);
  const source::LocKeyEntry* entry = loc.find(sym);
  if (entry == nullptr || !entry->latest) {
    support::log::debug(kKibitzTargetLog, "No decl locations found for the sym. {}", sym.value);
    return std::monostate{};
  }
  // The second location of a routine is its implementation; of a type, its
  // full declaration after a forward one; of a parameter, the implementing
  // heading, whose names are the ones in scope in the body.
  const types::SymKind& kind = types::sym::kind(t, sym);
  const bool later = result.context.in_method_impl || types::kind_is_type(kind) ||
                     std::holds_alternative<types::sym_kind::Param>(kind);
  const source::LocId where = (later && entry->first) ? entry->latest : entry->first_or_latest();
  const db::SymbolRange range = db::symbol_range(db, loc.record(where), *map);

  switch (mode) {
    case parser::KibitzMode::Implementation:
    case parser::KibitzMode::TypeHierarchy: {
      HierarchyItem item;
      item.unit = db::unit::info(db, unit);
      item.key = types::sym_key::create(t, display::element_id(t, sym));
      set_hierarchy_texts(t, sym, item);
      item.qualified_name = types::sym::name_text(t, sym);
      item.range = range;
      item.kind = db::symbol_kind_code(t, sym);
      item.visibility = types::sym::visibility(t, sym);
      return item;
    }
    case parser::KibitzMode::Hover:
      return HoverRecord{std::move(text), std::move(doc), sym};
    default: {
      NavTarget target{std::move(text), std::move(doc), range.file, range.range, range.selection_range};
      return std::vector<NavTarget>{std::move(target)};
    }
  }
}

}  // namespace korvex::analysis
