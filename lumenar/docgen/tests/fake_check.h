/*
 * Plays the check step of documentation generation from data set by a test. The test fills the
 * scripting fields, then each check_unit call logs the unit, walks its symbols and returns the
 * problems or the failure scripted for its name. That walk turns excluded names into symbol ids,
 * and contains_symbol answers from those ids, so an excluded name has no effect until a check_unit
 * call has reached its symbol. Kinds need no such order: they are worked out afresh from the
 * symbol records on each call.
 */
#pragma once
// A stand-in for the code-insight layer's unit checker and symbol facts:
// symbols are excluded by qualified name, kinds come from a coarse reading
// of the symbol records, and each unit's problems are scripted by unit
// name. What the generator does with them is what the tests check.

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "korvex/analysis/doc_kind.h"
#include "korvex/db/symbol_info.h"
#include "korvex/db/types_db.h"
#include "korvex/db/unit_record.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "lumenar/docgen/doc_facts.h"

namespace lumenar::docgen::testing {

namespace types = korvex::types;
using korvex::analysis::DocKind;

// Tests the symbol record against one variant after another and returns the DocKind as its byte
// value. A symbol that matches no branch ends as Variable, so a symbol kind added later would show
// up as a variable and not as an error.
inline uint8_t fake_doc_kind(korvex::db::RootDatabase& rdb, types::Sym sym) {
  korvex::db::TypesDb t(rdb);
  const types::SymKind& kind = types::sym::kind(t, sym);
  const types::Ty ty = types::sym::ty(t, sym);
  auto k = [](DocKind d) { return static_cast<uint8_t>(d); };
  if (std::holds_alternative<types::sym_kind::Unit>(kind)) return k(DocKind::Unit);
  if (std::holds_alternative<types::sym_kind::Type>(kind)) {
    const types::Ty declared = types::sym::declared_type(t, sym);
    // Just the symbol that declares the type gets a specific kind. An alias, whose type names
    // another symbol as its declarer, skips this block and comes out as plain Type.
    if (declared && types::ty::declaring_sym(t, declared) == sym) {
      if (const types::ObjectDef def = types::ty::object_def(t, declared)) {
        // Has to come before the switch: a method reference is stored as an object definition too,
        // and would otherwise be given that definition's object kind.
        if (types::object_def::is_method_reference(t, def)) return k(DocKind::Delegate);
        switch (types::object_def::kind(t, def)) {
          case types::ObjectKind::Class: return k(DocKind::Class);
          case types::ObjectKind::Object: return k(DocKind::Object);
          case types::ObjectKind::Record: return k(DocKind::Record);
          case types::ObjectKind::Interface: return k(DocKind::Interface);
          case types::ObjectKind::DispInterface: return k(DocKind::DispInterface);
          case types::ObjectKind::ClassHelper: return k(DocKind::ClassHelper);
          case types::ObjectKind::RecordHelper: return k(DocKind::RecordHelper);
        }
      }
      if (types::ty::enum_def(t, declared)) return k(DocKind::Enumeration);
      if (types::ty::proc_def(t, declared)) return k(DocKind::Delegate);
    }
    return k(DocKind::Type);
  }
  if (const auto* m = std::get_if<types::sym_kind::Method>(&kind)) {
    const types::Sym parent = types::sym::parent(t, sym);
    // Matters only in the default case below, where a method kind without its own case becomes
    // Method inside a type and Routine elsewhere. The parent is tested first because a symbol may
    // have none.
    const bool in_type = parent && std::holds_alternative<types::sym_kind::Type>(types::sym::kind(t, parent));
    switch (m->kind) {
      case types::MethodKind::Constructor: return k(DocKind::Constructor);
      case types::MethodKind::Destructor: return k(DocKind::Destructor);
      case types::MethodKind::ClassConstructor: return k(DocKind::ClassConstructor);
      case types::MethodKind::ClassDestructor: return k(DocKind::ClassDestructor);
      case types::MethodKind::ClassOperator: {
        // The first letter is left out of both searches so that its case does not matter: Implicit
        // and implicit both contain "mplicit". A name such as Add contains neither text and gives
        // Operator.
        const std::string_view name = types::sym::name_text(t, sym).view();
        return k(name.find("mplicit") != std::string_view::npos || name.find("xplicit") != std::string_view::npos
                     ? DocKind::ConversionOperator
                     : DocKind::Operator);
      }
      default: return k(in_type ? DocKind::Method : DocKind::Routine);
    }
  }
  // The name alone decides, and case counts: OnClick gives Event, while Caption and onClick give
  // Property.
  if (std::holds_alternative<types::sym_kind::Property>(kind))
    // A named procedural type is an event; an indexed property's own
    // signature is anonymous.
    return k(std::string_view(types::sym::name_text(t, sym).view()).starts_with("On") ? DocKind::Event
                                                                                   : DocKind::Property);
  if (std::holds_alternative<types::sym_kind::Field>(kind)) return k(DocKind::Field);
  if (std::holds_alternative<types::sym_kind::ResourceString>(kind)) return k(DocKind::ResourceString);
  // Enumeration members are constant records as well and are told apart by their type. A constant
  // with no type, or with a type that is not an enumeration, stays Constant.
  if (std::holds_alternative<types::sym_kind::Constant>(kind))
    return k(ty && types::ty::enum_def(t, ty) ? DocKind::EnumMember : DocKind::Constant);
  if (std::holds_alternative<types::sym_kind::TypedConstant>(kind)) return k(DocKind::Constant);
  if (std::holds_alternative<types::sym_kind::Label>(kind)) return k(DocKind::Label);
  return k(DocKind::Variable);
}

// Set the scripting fields before the first check_unit, since each call reads them as it runs. The
// logs and the excluded ids are changed without a lock, so calls on one run must not overlap.
class FakeCheck : public DocCheckRun {
 public:
  bool allow_unresolved = false;
  bool learn = false;
  // Must be spelled as sym_display_with_options prints them in exclude_in; any other spelling just
  // matches nothing.
  std::set<std::string> excluded_names;  // qualified names
  std::map<std::string, std::vector<UnitDocProblem>> problems;  // by unit name
  // Looked at before `problems`, so a unit named in both fails and its scripted problems are not
  // returned.
  std::set<std::string> failing_units;
  std::vector<std::string> checked;   // unit names, "+impl" when the implementation unit was given
  std::vector<std::string> collected;
  // Borrowed: the vector must outlive the last check_unit call. Null keeps no second log.
  std::vector<std::string>* outside_log = nullptr;  // `checked` again, for after the run is dropped

  bool contains_symbol(types::Sym sym) const override { return excluded_.count(sym.value) != 0; }
  bool learn_theme() const override { return learn; }
  void set_learn_theme(bool value) override { learn = value; }
  uint8_t doc_kind(korvex::db::RootDatabase& rdb, types::Sym sym) const override { return fake_doc_kind(rdb, sym); }
  // Angle brackets become parentheses, as Windows does not allow them in file names: a display
  // text of TList<T> gives TList(T).
  std::string file_stem(korvex::db::RootDatabase& rdb, types::Sym sym) const override {
    korvex::db::TypesDb t(rdb);
    std::string text = korvex::db::sym_display_with_options(t, sym, 2 | 4 | 8).str();
    std::replace(text.begin(), text.end(), '<', '(');
    std::replace(text.begin(), text.end(), '>', ')');
    return text;
  }

  // Logging and exclusion come before the failure test, so a unit scripted to fail still appears
  // in `checked` and still has its excluded symbols marked. A unit without scripted problems
  // succeeds with an empty list.
  support::Result<std::vector<UnitDocProblem>> check_unit(korvex::db::RootDatabase& rdb,
                                                           korvex::db::Unit unit) override {
    const std::string name(korvex::db::unit::name(rdb, unit).view());
    // A unit that leads to an interface unit is itself the implementation, so Main is logged as
    // Main+impl in that case.
    checked.push_back(name + (korvex::db::unit::intf(rdb, unit) ? "+impl" : ""));
    if (outside_log) outside_log->push_back(checked.back());
    exclude_in(rdb, unit);
    if (failing_units.count(name)) return support::Error("Expect source map for unit");
    auto it = problems.find(name);
    return it == problems.end() ? std::vector<UnitDocProblem>{} : it->second;
  }
  void collect_relations(korvex::db::RootDatabase& rdb, const workspace::Workspace&,
                         korvex::db::Unit unit) override {
    collected.emplace_back(korvex::db::unit::name(rdb, unit).view());
  }

  // Marks the excluded names of a unit's symbols, as the real check does
  // while it reads their comments.
  void exclude_in(korvex::db::RootDatabase& rdb, korvex::db::Unit unit) {
    korvex::db::TypesDb t(rdb);
    std::vector<types::Sym> stack;
    auto push_table = [&](const types::SymTable& table) {
      for (const auto& e : table.entries()) stack.push_back(e.value);
    };
    stack.push_back(korvex::db::unit::decl_id(rdb, unit));
    // The implementation unit leads to its interface, whose table is added here so that one call
    // covers the symbols of both halves.
    if (const korvex::db::Unit intf = korvex::db::unit::intf(rdb, unit)) push_table(korvex::db::unit::symtable(rdb, intf));
    push_table(korvex::db::unit::symtable(rdb, unit));
    std::set<uint32_t> seen;
    while (!stack.empty()) {
      const types::Sym s = stack.back();
      stack.pop_back();
      // Drops null symbols and those already visited. A symbol may be reached by several ways, and
      // without `seen` a cycle among them would keep the loop running.
      if (!s || !seen.insert(s.value).second) continue;
      if (excluded_names.count(korvex::db::sym_display_with_options(t, s, 2 | 16).str())) excluded_.insert(s.value);
      // Each overload pushes the next, so a whole chain is walked from its first symbol.
      if (const types::Sym next = types::sym::next_overload(t, s)) stack.push_back(next);
      const types::Ty ty = types::sym::declared_type(t, s);
      // Members are opened from the declaring symbol only; going through an alias would walk into
      // a type declared elsewhere.
      if (ty && types::ty::declaring_sym(t, ty) == s)
        for (const auto& e : types::ty::members(t, ty)) stack.push_back(e.value);
    }
  }

 private:
  // Grows over all checked units and is not cleared between them, so marks from earlier units
  // still hold while later ones are checked.
  std::set<uint32_t> excluded_;
};

}  // namespace lumenar::docgen::testing
