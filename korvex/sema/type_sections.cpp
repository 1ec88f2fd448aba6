/*
 * Queues names used before their declaration and settles them when the section closes. An open
 * section collects each such name with its holder, plus the structured types that a later
 * declaration may complete; closing it looks the names up again and patches the holders' pointer
 * types. Most steps work on the top of the stack and panic when no section is open.
 */
#include "korvex/sema/type_sections.h"

#include <algorithm>

#include "korvex/sema/sema.h"
#include "korvex/sema/type_construction.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "support/error/panic.h"

namespace korvex::sema {

using types::Sym;
using types::Ty;
namespace sc = types::sema_scope;

const TypeSection& TypeSections::top() const {
  if (sections_.empty()) support::panic("Expect type section");
  return sections_.back();
}

TypeSection& TypeSections::top_mut() {
  if (sections_.empty()) support::panic("Expect type section");
  return sections_.back();
}

void TypeSections::begin_type_section(uint32_t start) {
  TypeSection s;
  s.start = start;
  sections_.push_back(std::move(s));
}

bool TypeSections::end_type_section(Sema& sema) {
  // The section leaves the stack before its names are resolved, so an early return below cannot
  // leave it open.
  TypeSection section = std::move(top_mut());
  sections_.pop_back();
  types::Db& db = sema.db();
  for (const PendingTypeRef& ref : section.pending_refs) {
    Sym target = sema.lookup(Ty(), ref.name.text.view(), 0, lookup_flag::kTypesOnly).sym;
    if (target && ref.holder) {
      Ty h = types::sym::ty(db, ref.holder);
      Ty t = types::sym::ty(db, target);
      // Only pointer types are patched; a holder of another kind, or a name still not found, keeps
      // the by-name type.
      if (h && t && types::ty::get_if<types::ty_data::Pointer>(db, h)) {
        std::get<types::ty_data::Pointer>(db.modify_ty(h).data).target = t;
      }
    }
    // Resolution ends at the name under the cursor, so later entries in the queue stay unpatched.
    if (ref.at_cursor) {
      sema.kibitz_context().sym = target;
      return true;
    }
  }
  return section.at_cursor;
}

Ty TypeSections::declare_type_section_sym(Sema& sema, Sym sym, uint8_t kind) {
  top_mut().declared.push_back({sym, kind});
  // Only a hint for make_object_type: 2 and 3 pick the interface kinds and any other value means
  // class.
  types::ObjectKind hint = kind == 2   ? types::ObjectKind::Interface
                           : kind == 3 ? types::ObjectKind::DispInterface
                                       : types::ObjectKind::Class;
  return make_object_type(sema, sym, hint);
}

Sym TypeSections::reuse_forward_type(Sema& sema, DeclPrefix& prefix, const DeclName& name, uint8_t arity) {
  TypeSection& s = top_mut();
  if (s.declared.empty()) return Sym();
  Sym found = sema.lookup_in_current_scope(name.text.view(), arity);
  if (!found || !types::kind_is_type(types::sym::kind(sema.db(), found))) return Sym();
  // Each entry can be completed once. Removal overwrites it with the last one, so order is not
  // kept: completing A in {A, B, C} leaves {C, B}.
  auto it = std::find_if(s.declared.begin(), s.declared.end(), [&](const auto& d) { return d.sym == found; });
  if (it == s.declared.end()) return Sym();
  *it = s.declared.back();
  s.declared.pop_back();
  // The completing declaration's comment replaces the forward one's.
  if (prefix.doc_start != 0) sema.unit_services().set_doc_comment(sema.unit(), found, prefix.doc_start, prefix.doc_end);
  prefix.attributes.clear();
  return found;
}

bool TypeSections::type_section_has_sym(Sym sym) const {
  if (sections_.empty()) return false;
  const auto& d = sections_.back().declared;
  return std::any_of(d.begin(), d.end(), [&](const auto& e) { return e.sym == sym; });
}

void TypeSections::mark_type_section(Sema& sema, Sym sym) {
  top_mut().at_cursor = true;
  sema.kibitz_context().sym = sym;
}

Ty TypeSections::add_pending_type_ref(Sema& sema, Sym holder, const DeclName& name) {
  TypeSection& s = top_mut();
  if (name.at_cursor) s.at_cursor = true;
  s.pending_refs.push_back(PendingTypeRef{name, holder, name.at_cursor});
  types::Db& db = sema.db();
  // A placeholder that carries just the name and no type arguments; end_type_section later
  // replaces it as the target of the holder's pointer.
  types::ty_data::GenInst by_name{types::sym_name::create(db, name.text.view()), types::TypeArgs(), std::nullopt};
  return types::ty::create(db, Sym(), by_name, sema.current_container());
}

Ty lookup_container_type(Sema& sema, std::string_view name, uint8_t arity) {
  Ty container = sema.current_container();
  const types::SymTable* table = container ? types::ty::member_table(sema.db(), container) : nullptr;
  Sym found = table ? table->lookup(name, arity) : Sym();
  return found ? types::sym::ty(sema.db(), found) : Ty();
}

bool is_enclosing_object_type(Sema& sema, Sym sym) {
  Ty t = sym ? types::sym::ty(sema.db(), sym) : Ty();
  // Walks outwards by decreasing id. Type-parameter scopes are skipped and other object types
  // passed over, so a class nested in T still finds T, but any other scope kind ends the search.
  for (ScopeId id = sema.current_scope(); id >= 1; --id) {
    if (id > 0xFFFFFF00u) support::panic("scope id out of range");
    types::SemaScope& s = sema.scope(id);
    if (std::holds_alternative<sc::WithTypeParams>(s)) continue;
    if (auto* o = std::get_if<sc::Object>(&s)) {
      if (o->ty == t) return true;
      continue;
    }
    return false;
  }
  return false;
}

}  // namespace korvex::sema
