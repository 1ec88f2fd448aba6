#pragma once
// The building blocks of completion: the symbols visible from the cursor's
// scope (or the members of a type after a dot), one entry per symbol with
// an optional type filter, unit names over packages and their dependencies,
// prefix matching and the final order (unit and namespace names last).

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "korvex/completion/completion.h"
#include "korvex/db/front_end.h"
#include "korvex/db/ids.h"
#include "korvex/db/root_database.h"
#include "korvex/sema/unit_services.h"
#include "korvex/types/db.h"
#include "korvex/types/scopes.h"
#include "korvex/types/type_class.h"
#include "wisp-text/name_set.h"

namespace korvex::completion {

// Bits of the scope walk (the analyser's lookup flags).
namespace scope_filter {
inline constexpr uint16_t kTypesOnly = 0x001;   // types, type parameters, units, namespaces
inline constexpr uint16_t kSingleWalk = 0x002;  // first walk with kTypesOnly; a second one adds the rest
inline constexpr uint16_t kInstanceOnly = 0x004;
inline constexpr uint16_t kClassOnly = 0x008;
inline constexpr uint16_t kResolveGenerics = 0x100;  // also used units; generic instances resolved
}  // namespace scope_filter

// Which symbols pass into the list by their type.
struct ValidType {
  enum Kind : uint8_t { Any, Type, Assignable, Forms };
  Kind kind = Any;
  types::Ty ty;                // Type, Assignable
  types::TypeClassSet forms;   // Forms
};

void collect_unit_name_set(db::RootDatabase& db, const std::vector<db::UnitRef>& refs, wisp::NameSet& set);

// The object scope at the cursor, none when the current scope is another
// kind. A current_scope of 0 or past the list is a broken invariant (panic).
const types::sema_scope::Object* kibitz_current_scope(const db::KibitzResult& result);

// Every symbol the walk visits, in walk order: the members of the context's
// container (and its ancestors) after a dot, else the scopes from the
// current one outwards. With kSingleWalk, a types-only walk comes first and
// the full walk appends only symbols not listed yet.
std::vector<types::Sym> collect_scope_completions(db::RootDatabase& db, sema::UnitServices& units,
                                                  db::KibitzResult& result, uint16_t flags);

// Label = name with type parameters, detail = the declaration (keyword, name,
// type parameters and signature or type), kind = symbol-kind code, tags from
// the built-in and special-type flags.
CompletionEntry completion_item_for_sym(types::Db& db, types::Sym sym);

// Drops what may not be written at the cursor: members hidden by their
// visibility (private ones of a class declared in another unit, strict ones
// outside their class, protected ones outside descendants), the instance
// members after a type's name (`class_context`: fields, instance methods,
// destructors, instance properties), and every symbol whose label an
// earlier one already has (an override, a redeclared property, an
// overload, a name hidden by an inner scope): the walk meets the innermost
// declaration first.
void filter_accessible(db::RootDatabase& db, const db::KibitzResult& result, bool class_context,
                       std::vector<types::Sym>& syms);
// Whether a symbol passes the filter; one without a type always does.
bool passes_valid_type(types::Db& db, types::Sym sym, const ValidType& valid);
std::vector<CompletionEntry> collect_completion_items(types::Db& db, const std::vector<types::Sym>& syms,
                                                      const ValidType& valid);

// Without a prefix the whole name; with one, the rest of a name that starts
// with it byte for byte (case matters), none otherwise.
std::optional<CompletionEntry> match_completion_prefix(std::string_view name, std::optional<std::string_view> prefix,
                                                       uint8_t kind);

struct UnitNameContext {
  wisp::NameSet seen;    // names offered or already used
  std::optional<std::string_view> prefix;
  wisp::NameSet labels;  // labels of the entries made
  std::vector<CompletionEntry>* out = nullptr;
};
// The unit names of the package, then, depth first, of every package it
// depends on; each package once.
void collect_package_unit_names(db::RootDatabase& db, db::Package package, UnitNameContext& cx,
                                std::unordered_set<uint32_t>& visited);

// Stable: from `from` on, unit and namespace entries move after the others.
// A `from` of 0 or past the end is a broken invariant (panic).
void insertion_sort_completion_items(std::vector<CompletionEntry>& items, size_t from);

}  // namespace korvex::completion
