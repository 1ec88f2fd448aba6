/*
 * Keeps the stack of scopes the parser has open, together with the names declared in them. A scope
 * id is a position in scopes_ counted from 1, and id 1 is the unit scope. push_scope either
 * appends a scope or deepens the routine scope on top, and pop_scope undoes one such step, so the
 * two are called in pairs. current_scope_ names the innermost scope that can hold names, and
 * declaring, looking up and finding the container go through it.
 */
#include <fmt/format.h>

#include "korvex/sema/sema.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "support/error/panic.h"

namespace korvex::sema {

using types::Sym;
using types::Ty;
namespace sc = types::sema_scope;

namespace {

constexpr std::string_view kNotContainer = "internal error: entered unreachable code: WithTypeParams is not container scope";

// These scopes take a place on the stack but hold no declarations, so current_scope_ must not name
// one: declaring or looking up there would panic.
bool is_transparent(const types::SemaScope& s) {
  return std::holds_alternative<sc::WithTypeParams>(s) || std::holds_alternative<sc::WithContainer>(s);
}

types::Sym make_sym(types::Db& db, std::string_view name, types::SymKind kind, uint16_t flags, Ty ty, Sym parent) {
  return types::sym::create(db, types::sym_name::create(db, name), std::move(kind), types::Visibility::Public, flags,
                            ty, parent);
}

}  // namespace

// The reference points into scopes_, so it must not be kept across a push, which may move the
// elements.
types::SemaScope& Sema::scope(ScopeId id) {
  if (id > kMaxScopeIndex + 2) support::panic(std::string(kMaxValueAssert));
  if (id == 0 || id > scopes_.size())
    support::panic(fmt::format("index out of bounds: the len is {} but the index is {}", scopes_.size(),
                               static_cast<int64_t>(id) - 1));
  return scopes_[id - 1];
}

void Sema::push_scope(uint64_t word) {
  const auto kind = static_cast<ScopeKind>(word & 0xFF);
  const bool finalization = (word & 0x100) != 0;
  const Ty ty(static_cast<uint32_t>(word >> 32));
  std::optional<types::SemaScope> pushed;
  switch (kind) {
    case ScopeKind::Object: {
      auto* o = types::ty::get_if<types::ty_data::Object>(db_, ty);
      if (!o) support::panic("Expect object type");
      // The outer default visibility is saved in the scope before the next statement replaces it;
      // pop_scope puts it back, so a nested type does not disturb the members that follow it.
      pushed = sc::Object{ty, o->def, default_visibility_};
      default_visibility_ = types::object_def::kind(db_, o->def) == types::ObjectKind::Class
                                ? types::Visibility::Published
                                : types::Visibility::Public;
      break;
    }
    case ScopeKind::Enum: {
      auto* o = types::ty::get_if<types::ty_data::Ordinal>(db_, ty);
      if (!o || o->kind != types::OrdinalKind::Enumeration) support::panic("Expect enum type");
      pushed = sc::Enum{ty, o->enumeration};
      break;
    }
    case ScopeKind::WithTypeParams:
      scopes_.emplace_back(sc::WithTypeParams{});
      return;
    case ScopeKind::WithContainer:
      scopes_.emplace_back(sc::WithContainer{ty});
      return;
    case ScopeKind::Routine: {
      Ty container = ty ? types::ty::container(db_, ty) : Ty();
      // Self is declared only when the routine's container is an object type; a routine directly
      // in a unit or in another routine gets none.
      Ty self = types::ty::get_if<types::ty_data::Object>(db_, container) ? container : Ty();
      types::ProcDef def = types::ty::proc_def(db_, ty);
      if (!def) support::panic("Expect procedure type for routine scope");
      Sym routine = types::ty::declaring_sym(db_, ty);
      types::LocalScope local;
      local.proc_ty = ty;
      if (self) local.self_ty = self;
      if (self) local.declare(wisp::WispText::from_static("Self"), make_sym(db_, "Self", types::sym_kind::Param{}, 0, self, routine));
      if (Ty result = types::proc_def::result_ty(db_, def))
        local.declare(wisp::WispText::from_static("Result"), make_sym(db_, "Result", types::sym_kind::Var{}, 0, result, routine));
      for (Sym p : types::proc_def::data(db_, def).params) local.declare(types::sym::name_text(db_, p), p);
      pushed = sc::Local{std::move(local)};
      break;
    }
    case ScopeKind::Section: {
      using namespace types::sym_flag;
      Sym s = make_sym(db_, finalization ? "finalization@" : "initialization@",
                       types::sym_kind::Method{types::MethodKind::Procedure, Sym()}, kImplicitRoutine | kUnitBlock,
                       Ty(), Sym());
      types::ProcDef def = types::proc_def::create(db_, types::ProcDefData{});
      // The type needs its symbol and the symbol its type, so the symbol starts without one and
      // set_ty closes the circle. current_container still gives the enclosing scope here, because
      // the new one is not pushed yet.
      Ty proc = types::ty::create(db_, s, types::ty_data::Procedure{types::TypeArgs(), def}, current_container());
      types::sym::set_ty(db_, s, proc);
      types::LocalScope local;
      local.proc_ty = proc;
      pushed = sc::Local{std::move(local)};
      break;
    }
    case ScopeKind::With:
    case ScopeKind::Block: {
      // A with or block gets no stack entry of its own: it raises the depth of the routine scope,
      // which must be the very top of the stack, and scope ids stay unchanged.
      auto* l = scopes_.empty() ? nullptr : std::get_if<sc::Local>(&scopes_.back());
      if (!l) support::panic("Expect local scope for with/block scope");
      ++l->scope.depth;
      if (kind == ScopeKind::With) l->scope.with_scopes.push_back(types::WithScope{ty, l->scope.depth});
      return;
    }
    default:
      support::panic(fmt::format("Invalid scope kind {}", static_cast<unsigned>(kind)));
  }
  // Before the push the size equals the new scope's index from 0, which may be at most
  // kMaxScopeIndex; after the push the size is the new id.
  if (scopes_.size() > kMaxScopeIndex) support::panic(std::string(kMaxValueAssert));
  scopes_.push_back(std::move(*pushed));
  current_scope_ = static_cast<ScopeId>(scopes_.size());
}

// removed_position is the index from 0 of the scope just popped, which is also the id of the scope
// below it. With Unit, Object, WithTypeParams and Local on the stack, popping Local passes 3; the
// scope with id 3 is transparent, so the walk goes on to id 2, the object.
void Sema::recompute_current_scope(size_t removed_position) {
  if (current_scope_ == 1) support::panic("Current scope is already the global scope");
  size_t i = removed_position;
  while (i > 0 && is_transparent(scopes_[i - 1])) --i;
  // The global scope ends every walk.
  current_scope_ = i == 0 ? 1 : static_cast<ScopeId>(i);
}

// Ends one `with` or block of a routine: its with-scope and the names
// declared inside it go.
void Sema::end_local_level(types::LocalScope& local) {
  const uint32_t d = local.depth;
  if (!local.with_scopes.empty() && local.with_scopes.back().depth == d) local.with_scopes.pop_back();
  const auto& depths = local.symbol_depths();
  size_t keep = 0;
  // Finds the last name from a shallower level and keeps everything up to it: depths 0, 0, 1, 2
  // with d = 2 give keep = 3. Without such a name keep stays 0 and no name survives.
  for (size_t i = depths.size(); i-- > 0;)
    if (depths[i] < d) {
      keep = i + 1;
      break;
    }
  if (keep < depths.size()) {
    // The table cannot be cut in place: rebuild it from the kept prefix,
    // each name at its own depth.
    types::LocalScope kept;
    kept.proc_ty = local.proc_ty;
    kept.self_ty = local.self_ty;
    kept.with_scopes = std::move(local.with_scopes);
    // entries and depths still refer to local, so local may be overwritten only after the loop.
    const auto& entries = local.symbols().entries();
    for (size_t i = 0; i < keep; ++i) {
      kept.depth = depths[i];
      kept.declare(entries[i].key.name, entries[i].value);
    }
    local = std::move(kept);
  }
  local.depth = d - 1;
}

void Sema::pop_scope() {
  if (scopes_.empty()) support::panic("Cannot end global scope");
  const size_t pos = scopes_.size() - 1;
  types::SemaScope& top = scopes_.back();
  if (std::holds_alternative<sc::Unit>(top)) support::panic("Cannot end global scope");
  if (auto* o = std::get_if<sc::Object>(&top)) {
    default_visibility_ = o->old_vis;
  } else if (auto* l = std::get_if<sc::Local>(&top)) {
    // An open with or block ends first and the routine scope stays: from depth 2 it takes two pops
    // to reach depth 0 and a third to remove the scope.
    if (l->scope.depth > 0) {
      end_local_level(l->scope);
      return;
    }
  } else if (is_transparent(top)) {
    scopes_.pop_back();
    return;
  }
  scopes_.pop_back();
  recompute_current_scope(pos);
}

Ty Sema::current_container() {
  types::SemaScope& s = scope(current_scope_);
  if (auto* u = std::get_if<sc::Unit>(&s)) return units_.unit_ty(u->unit);
  if (auto* o = std::get_if<sc::Object>(&s)) return o->ty;
  if (auto* e = std::get_if<sc::Enum>(&s)) return e->ty;
  if (auto* l = std::get_if<sc::Local>(&s)) return l->scope.proc_ty;
  support::panic("internal error: entered unreachable code: WithTypeParams/WithContainer is not container scope");
}

// Unit, object and enum names go into tables held outside the stack, so they outlast the scope,
// whereas a routine's names disappear with it.
Sym Sema::declare_in_scope(ScopeId id, wisp::WispText name, uint8_t arity, Sym sym) {
  types::SemaScope& s = scope(id);
  if (auto* u = std::get_if<sc::Unit>(&s))
    return units_.unit_table(u->unit).insert(types::NameKey{std::move(name), arity}, sym);
  if (auto* o = std::get_if<sc::Object>(&s))
    return db_.modify_object_def(o->def).members.insert(types::NameKey{std::move(name), arity}, sym);
  if (auto* e = std::get_if<sc::Enum>(&s))
    return db_.modify_enum_def(e->def).members.insert(types::NameKey{std::move(name), arity}, sym);
  if (auto* l = std::get_if<sc::Local>(&s)) return l->scope.declare(std::move(name), sym);
  support::panic(std::string(kNotContainer));
}

// Searches this one scope's own table: enclosing scopes, ancestors and with-scopes are not
// visited.
Sym Sema::lookup_in_current_scope(std::string_view name, uint8_t arity) {
  types::SemaScope& s = scope(current_scope_);
  if (auto* u = std::get_if<sc::Unit>(&s)) return units_.unit_table(u->unit).lookup(name, arity);
  if (auto* o = std::get_if<sc::Object>(&s)) return types::object_def::members(db_, o->def).lookup(name, arity);
  if (auto* e = std::get_if<sc::Enum>(&s)) return types::enum_def::data(db_, e->def).members.lookup(name, arity);
  if (auto* l = std::get_if<sc::Local>(&s)) return l->scope.symbols().lookup(name, arity);
  support::panic("internal error: entered unreachable code");
}

}  // namespace korvex::sema
