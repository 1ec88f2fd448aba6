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

SearchContext Sema::search_context(std::string_view name, uint8_t arity) {
  return SearchContext{db_, units_, std::span<types::SemaScope>(scopes_), name, arity, scope_count(), {}};
}

LookupResult Sema::lookup(Ty qualifier, std::string_view name, uint8_t arity, uint16_t flags) {
  SearchContext cx = search_context(name, arity);
  bool suffixed = false;
  if (flags & lf::kAttributeName) {
    if (lookup_in_scope_chain(cx, qualifier, flags | lf::kTypesOnly | lf::kAttributeSuffix)) {
      suffixed = arity == 0;
    } else {
      cx.result = LookupResult{};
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
  const auto arity = static_cast<uint8_t>(std::min<size_t>(type_args.size(), 255));
  LookupResult r = lookup(qualifier, name, arity, lf::kTypesOnly | (attribute ? lf::kAttributeName : 0));
  Sym found = r.ok() ? r.sym : Sym();
  if (cursor && !kibitz_.sym) kibitz_.sym = found;
  if (found) {
    if (Ty t = types::sym::ty(db_, found)) {
      if (type_args.empty()) return t;
      const types::TyData& d = types::ty::data(db_, t);
      const bool generic_kind = std::holds_alternative<types::ty_data::Procedure>(d) ||
                                std::holds_alternative<types::ty_data::Object>(d);
      if (generic_kind) {
        auto own = types::type_args::items(db_, types::ty::type_args(db_, t));
        if (std::equal(own.begin(), own.end(), type_args.begin(), type_args.end())) return t;
      }
    }
  }
  // Resolved later, by name.
  types::TypeArgs args = type_args.empty() ? types::TypeArgs() : types::type_args::create(db_, type_args);
  types::ty_data::GenInst gi{types::sym_name::create(db_, name), args, std::nullopt};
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
