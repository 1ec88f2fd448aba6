/*
 * Gives the type code its access to the database: each method passes its call on to record
 * storage, the interning tables, the query tables or the unit records. For a computed query, the
 * method fetches from its table, and the table runs the matching body below when it has no result
 * to reuse. The body wraps the database in a new TypesDb and calls into the type code, which may
 * come back through the same methods.
 */
#include "korvex/db/types_db.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include <fmt/format.h>

#include "korvex/db/parse_queries.h"
#include "korvex/db/queries.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/views.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "support/error/panic.h"

namespace korvex::db {

using types::EnumDef;
using types::GenericInstance;
using types::ObjectDef;
using types::ProcDef;
using types::Sym;
using types::SymKey;
using types::TypeArgs;
using types::Ty;

using engine::Query;
using engine::Tracked;

// The shared path for changing a tracked record. Passing the runtime lets the storage see which
// query is running and panic unless that query created the record. `T` must be the record type
// kept in `table`, since the call names both separately. The method is const because it changes
// the database's storage and not this object.
template <class T, class Key>
T& TypesDb::modify(Tracked table, Key id) const {
  return db_->storage().tracked(table).modify_tracked<T>(db_->runtime(), engine::as_id(id));
}

// ---- tracked records ----

Sym TypesDb::create_sym(types::SymData f) { return db_->new_sym(std::move(f)); }
const types::SymData& TypesDb::sym_data(Sym id) const { return db_->sym_fields(id); }
types::SymData& TypesDb::modify_sym(Sym id) { return modify<types::SymData>(Tracked::Sym, id); }

Ty TypesDb::create_ty(types::TyRecord f) { return db_->new_ty(std::move(f)); }
const types::TyRecord& TypesDb::ty_data(Ty id) const { return db_->ty_fields(id); }
// The same ownership rule as for symbols: a query that merely reads a type gets a panic here,
// before any field can be written.
types::TyRecord& TypesDb::modify_ty(Ty id) { return modify<types::TyRecord>(Tracked::Ty, id); }

ObjectDef TypesDb::create_object_def(types::ObjectDefData f) { return db_->new_object_def(std::move(f)); }
const types::ObjectDefData& TypesDb::object_def_data(ObjectDef id) const { return db_->object_def_fields(id); }
// A query that fills in an object definition step by step has to do so before it ends, as no other
// query may change the record.
types::ObjectDefData& TypesDb::modify_object_def(ObjectDef id) {
  return modify<types::ObjectDefData>(Tracked::ObjectDef, id);
}

ProcDef TypesDb::create_proc_def(types::ProcDefData f) { return db_->new_proc_def(std::move(f)); }
const types::ProcDefData& TypesDb::proc_def_data(ProcDef id) const { return db_->proc_def_fields(id); }

EnumDef TypesDb::create_enum_def(types::EnumDefData f) { return db_->new_enum_def(std::move(f)); }
const types::EnumDefData& TypesDb::enum_def_data(EnumDef id) const { return db_->enum_def_fields(id); }
types::EnumDefData& TypesDb::modify_enum_def(EnumDef id) { return modify<types::EnumDefData>(Tracked::EnumDef, id); }

// ---- interned values ----

SymName TypesDb::intern_sym_name(wisp::WispText text) { return db_->intern_sym_name(std::move(text)); }
const wisp::WispText& TypesDb::sym_name_text(SymName id) const { return db_->lookup_sym_name(id); }
// Keys and names have tables of their own, so the same text gives a SymKey and a SymName that are
// not interchangeable.
SymKey TypesDb::intern_sym_key(wisp::WispText text) { return db_->intern_sym_key(std::move(text)); }
const wisp::WispText& TypesDb::sym_key_text(SymKey id) const { return db_->lookup_sym_key(id); }
TypeArgs TypesDb::intern_type_args(std::vector<Ty> items) { return db_->intern_type_args(std::move(items)); }
const std::vector<Ty>& TypesDb::type_args_items(TypeArgs id) const { return db_->lookup_type_args(id); }
GenericInstance TypesDb::intern_generic_instance(types::GenericInstanceData value) {
  return db_->intern_generic_instance(value);
}
const types::GenericInstanceData& TypesDb::generic_instance_data(GenericInstance id) const {
  return db_->lookup_generic_instance(id);
}

// ---- assigned per-symbol queries ----

const std::optional<types::TypeParamList>& TypesDb::sym_type_params(Sym sym) {
  return fetch_sym_type_params(*db_, sym);
}
// Accepted just for a symbol created during the current query; otherwise the call panics and the
// earlier value stays.
void TypesDb::specify_sym_type_params(Sym sym, types::TypeParamList params) {
  // The db:: is needed because the method's own name hides the free function. The list is wrapped
  // even when empty, so "no parameters" is stored as a present, empty list.
  db::specify_sym_type_params(*db_, sym, std::optional<types::TypeParamList>(std::move(params)));
}

const std::optional<types::AttributeList>& TypesDb::sym_attrs(Sym sym) { return fetch_Sym_attrs(*db_, sym); }
void TypesDb::specify_sym_attrs(Sym sym, types::AttributeList attrs) {
  // A declaration without attributes assigns nothing.
  if (attrs.empty()) return;
  // An empty list does not get this far, so a value stored through this method has at least one
  // attribute, unlike the type parameters above.
  db::specify_Sym_attrs(*db_, sym, std::optional<types::AttributeList>(std::move(attrs)));
}

// ---- computed queries ----

namespace {
// Bodies run by the query tables, counted over the process so tests can see
// that a memo was reused.
std::atomic<size_t> g_body_runs{0};
}  // namespace

// Relaxed order is enough because the count guards no other data. It covers the whole process, so
// a test should compare the counts before and after a call and not expect an absolute number.
size_t TypesDb::query_runs() const { return g_body_runs.load(std::memory_order_relaxed); }

// Counts the run before doing the work, so a body that panics is counted as well. It uses the
// database the table passes in, so its reads are made against that one.
types::Ty GenericInstance_resolve_body(RootDatabase& db, const types::GenericInstance& key) {
  g_body_runs.fetch_add(1, std::memory_order_relaxed);
  TypesDb types(db);
  return types::generic_instance_resolve_body(types, key);
}

// The table is keyed by OrdReprKey, a wrapper around the representation, and the type code gets
// the bare value back.
types::Ty open_index_type_body(RootDatabase& db, const OrdReprKey& key) {
  g_body_runs.fetch_add(1, std::memory_order_relaxed);
  TypesDb types(db);
  return types::open_index_type_body(types, key.value);
}

// Returns the list by value to the table; callers of object_def_inherited_members get a reference
// to the stored result, not a copy.
std::vector<types::Sym> ObjectDef_inherited_members_body(RootDatabase& db, const types::ObjectDef& key) {
  g_body_runs.fetch_add(1, std::memory_order_relaxed);
  TypesDb types(db);
  return types::object_def_inherited_members_body(types, key);
}

std::optional<std::string> Sym_doc_body(RootDatabase& db, const types::Sym& sym) {
  g_body_runs.fetch_add(1, std::memory_order_relaxed);
  TypesDb types(db);
  return types::sym_doc_body(types, sym);
}

// Calls the table and not the body, so that a stored result is reused. Calling the body directly
// would compute the type again and raise the run count.
Ty TypesDb::generic_instance_resolve(GenericInstance key) { return fetch_GenericInstance_resolve(*db_, key); }
Ty TypesDb::open_index_type(types::OrdRepr repr) { return fetch_open_index_type(*db_, OrdReprKey{repr}); }
const std::vector<Sym>& TypesDb::object_def_inherited_members(ObjectDef key) {
  return fetch_ObjectDef_inherited_members(*db_, key);
}
const std::optional<std::string>& TypesDb::sym_doc(Sym sym) { return fetch_Sym_doc(*db_, sym); }

// ---- assigned per-unit queries ----

Ty TypesDb::unit_ty(Unit u) { return db::unit_ty(*db_, u); }
// Has to happen in the query that created the unit and before the first read, since unit_ty panics
// while nothing is assigned.
void TypesDb::specify_unit_ty(Unit u, Ty ty) { db::specify_unit_ty(*db_, u, ty); }
const types::SpecialTypes& TypesDb::unit_special_types(Unit u) { return db::unit_special_types(*db_, u); }
void TypesDb::specify_unit_special_types(Unit u, types::SpecialTypes special) {
  db::specify_unit_special_types(*db_, u, special);
}

// ---- the unit records ----

const types::SymTable& TypesDb::unit_symtable(Unit u) { return unit::symtable(*db_, u); }

// Searches the units named in the uses clause, the later ones first, and for an implementation
// goes on to its interface's uses. With uses A, B and X declared in both, B's X is returned. The
// arity has to match too, and a miss gives the null symbol.
Sym TypesDb::unit_find_in_members(Unit u, std::string_view name, uint8_t arity) {
  return unit::lookup_in_uses(*db_, u, name, arity);
}

// Copies position and length into the type code's own range struct; a symbol without a comment
// stays without a value.
std::optional<types::DocRange> TypesDb::unit_doc_comment(Unit u, Sym sym) {
  const std::optional<CommentRange> range = unit::doc_comment(*db_, u, sym);
  if (!range) return std::nullopt;
  return types::DocRange{range->pos, range->len};
}

const types::DeclTexts* TypesDb::unit_decl_texts(Unit u, Sym sym) { return unit::decl_texts(*db_, u, sym); }

const source::SourceMap* TypesDb::unit_source_map(Unit u) {
  // Bound by reference on purpose: the pointer returned below points into this optional, and a
  // local copy would be gone by the time the caller used it.
  const std::optional<source::SourceMap>& map = unit::source_map(*db_, u);
  return map ? &*map : nullptr;
}

// A null file is answered here, before the database is asked for its text. The view owns nothing,
// so it is valid just as long as the text it points to.
std::optional<std::string_view> TypesDb::source_file_text(source::SourceFile file) {
  if (!file) return std::nullopt;
  return std::string_view(source_file::text(*db_, file));
}

}  // namespace korvex::db
