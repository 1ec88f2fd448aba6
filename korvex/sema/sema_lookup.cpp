/*
 * Resolves names from parsed source to symbols and types. Sema::lookup builds a search context
 * over the open scopes, runs the scope-chain search under flags that narrow it, and may store a
 * match from a used unit in the bottom unit scope. resolve_type_name carries on from the found
 * symbol to a type: the declared type where the arguments allow it, otherwise a reference by name.
 * The lookups that return a Sym differ in qualifier and flags, and turn a failed search into an
 * empty symbol.
 */
#include <algorithm>
#include <string>

#include "korvex/sema/sema.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "support/error/panic.h"

namespace korvex::sema {

using types::Sym;
using types::Ty;
namespace lf = lookup_flag;

// The context gets a span over scopes_, not a copy, so it must not be kept across a push or pop of
// a scope.
SearchContext Sema::search_context(std::string_view name, uint8_t arity) {
  return SearchContext{db_, units_, std::span<types::SemaScope>(scopes_), name, arity, scope_count(), {}};
}

LookupResult Sema::lookup(Ty qualifier, std::string_view name, uint8_t arity, uint16_t flags) {
  SearchContext cx = search_context(name, arity);
  bool suffixed = false;
  if (flags & lf::kAttributeName) {
    // The suffixed name goes first, so [Foo] prefers FooAttribute to a class named Foo.
    if (lookup_in_scope_chain(cx, qualifier, flags | lf::kTypesOnly | lf::kAttributeSuffix)) {
      suffixed = arity == 0;
    } else {
      // The second pass starts from an empty result, so nothing of the failed pass carries over.
      cx.result = LookupResult{};
      // The ~ works on an int and sets its high bits; the mask drops them again.
      lookup_in_scope_chain(cx, qualifier, ((flags | lf::kTypesOnly) & ~lf::kAttributeSuffix) & 0x3FF);
    }
  } else {
    lookup_in_scope_chain(cx, qualifier, flags);
  }
  if (cx.result.found == 1 && cx.result.origin == kOriginUsedUnit) {
    auto* global = scopes_.empty() ? nullptr : std::get_if<types::sema_scope::Unit>(&scopes_.front());
    if (!global) support::panic("Expect unit scope at the bottom of the scope stack");
    // A match through the "Attribute" suffix is cached under the name it
    // was found by, so a plain lookup of the short name does not find it.
    wisp::WispText key(suffixed ? std::string(name) + "Attribute" : std::string(name));
    global->imports.insert(types::NameKey{std::move(key), arity}, cx.result.sym);
  }
  return cx.result;
}

uint8_t Sema::classify_type_name(std::string_view name) {
  LookupResult r = lookup(Ty(), name, 0, lf::kTypesOnly | lf::kAttributeName);
  return r.ok() && types::kind_is_type(types::sym::kind(db_, r.sym)) ? 0 : 2;
}

Ty Sema::resolve_type_name(Ty qualifier, std::string_view name, bool cursor, const std::vector<Ty>& type_args,
                           bool attribute) {
  // Arity is 8 bits wide, so the count is clamped, not wrapped: 300 arguments search as arity 255
  // instead of 44.
  const auto arity = static_cast<uint8_t>(std::min<size_t>(type_args.size(), 255));
  // A qualifier may name a generic instance by name, its generic perhaps in a
  // used unit (TList<Integer>.TEnumerator): its members are those of the
  // resolved instance.
  if (qualifier && types::ty::tag(db_, qualifier) == types::TyTag::GenInst) {
    if (Ty resolved = types::ty::resolve_generic_instance_deep(db_, qualifier)) qualifier = resolved;
  }
  LookupResult r = lookup(qualifier, name, arity, lf::kTypesOnly | (attribute ? lf::kAttributeName : 0));
  Sym found = r.ok() ? r.sym : Sym();
  // The first symbol found at the cursor stays; later calls do not replace it.
  if (cursor && !kibitz_.sym) kibitz_.sym = found;
  follow_cursor_namespace(qualifier, found);
  std::vector<Ty> args = type_args;
  if (found) {
    if (Ty t = types::sym::ty(db_, found)) {
      const types::TyData& d = types::ty::data(db_, t);
      const bool generic_kind = std::holds_alternative<types::ty_data::Procedure>(d) ||
                                std::holds_alternative<types::ty_data::Object>(d);
      if (!generic_kind) {
        if (type_args.empty()) return t;
      } else {
        // A type nested in a generic one takes the outer type's arguments
        // first, then its own: those of the instance it was found in
        // (TOuter<Integer>.TInner<string>), else its own outer parameters.
        const auto own = types::type_args::items(db_, types::ty::type_args(db_, t));
        const Sym parent = types::sym::parent(db_, found);
        const Ty parent_ty = parent ? types::sym::ty(db_, parent) : Ty();
        const size_t outer = parent_ty && types::ty::object_def(db_, parent_ty)
                                 ? types::type_args::len(db_, types::ty::type_args(db_, parent_ty))
                                 : 0;
        // For TOuter<Integer>.TInner<string>, own is [T, U], outer is 1 and from is [Integer], so
        // args becomes [Integer, string]. When from has another length, the first item is T. The
        // size check keeps the slice of own in range.
        if (outer > 0 && outer <= own.size()) {
          const auto from = types::type_args::items(db_, types::ty::type_args(db_, r.ty));
          if (from.size() == outer) {
            args.assign(from.begin(), from.end());
          } else {
            args.assign(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(outer));
          }
          args.insert(args.end(), type_args.begin(), type_args.end());
        }
        // Arguments equal to the type's own parameters mean the declaration itself, so no instance
        // is made.
        if (std::equal(own.begin(), own.end(), args.begin(), args.end())) return t;
        if (args.empty()) return t;
      }
    }
  }
  // Resolved later, by name.
  types::TypeArgs ref_args = args.empty() ? types::TypeArgs() : types::type_args::create(db_, std::move(args));
  types::ty_data::GenInst gi{types::sym_name::create(db_, name), ref_args, std::nullopt};
  // found may be empty here, which is why the reference also carries the name.
  return types::ty::create(db_, found, std::move(gi), current_container());
}

Sym Sema::lookup_type_sym(Ty qualifier, std::string_view name, uint8_t arity, bool attribute) {
  LookupResult r =
      lookup(qualifier, name, arity, lf::kTypesOnly | lf::kUsedUnits | (attribute ? lf::kAttributeName : 0));
  return r.ok() ? r.sym : Sym();
}

Sym Sema::lookup_member(std::string_view name) {
  LookupResult r = lookup(current_container(), name, 0, lf::kUsedUnits);
  return r.ok() ? r.sym : Sym();
}

Sym Sema::lookup_inherited(std::string_view name) {
  LookupResult r = lookup(current_container(), name, 0, lf::kUsedUnits | lf::kAncestorsOnly);
  return r.ok() ? r.sym : Sym();
}

void Sema::visit_scope_chain(Ty qualifier, uint16_t flags, const Collector& collect) {
  SearchContext cx = search_context({}, 0);
  sema::visit_scope_chain(cx, qualifier, flags, collect);
}

}  // namespace korvex::sema
