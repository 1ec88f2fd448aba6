/*
 * Keeps records in memory and hands out their position plus one as the id, so 0 stays free for
 * none. Tracked records are appended, interned values are looked up by key first, and both are
 * read back through one bounds check that panics on a bad id. Computed queries run their body on
 * the first request and keep the result, even if a record it read is modified later. A unit's type
 * and special types must be assigned before they are read.
 */
#include "korvex/types/memory_db.h"

#include <fmt/format.h>

#include <map>

#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "support/error/panic.h"

namespace korvex::types {

struct MemoryDb::UnitRecord {
  std::string name;
  SymTable table;
  std::vector<Unit> uses;
  Unit intf;
  std::unordered_map<uint32_t, DocRange> doc_comments;
  std::unordered_map<uint32_t, DeclTexts> decl_texts;
  std::optional<source::SourceMap> source_map;
  Ty ty;
  // Optional because an array of zeros is a legal value: it means the unit declares none of the
  // special types.
  std::optional<SpecialTypes> special_types;
};

// A computed query's kept value, or the mark that its body is running.
template <class V>
struct Memo {
  std::optional<V> value;
  bool running = false;
};

struct MemoryDb::Memos {
  std::unordered_map<uint32_t, std::optional<TypeParamList>> type_params;
  std::unordered_map<uint32_t, std::optional<AttributeList>> attrs;
  std::unordered_map<uint32_t, Memo<Ty>> resolved;
  std::unordered_map<uint32_t, Memo<Ty>> open_index;
  std::unordered_map<uint32_t, Memo<std::vector<Sym>>> inherited;
  // Two optionals: the one in Memo says the body has run, the inner one whether the symbol has a
  // text, so a missing text is remembered too.
  std::unordered_map<uint32_t, Memo<std::optional<std::string>>> docs;
};

namespace {

// Shared empty values, so that a read of an unassigned symbol can return a reference without
// adding a map entry.
const std::optional<TypeParamList> kNoTypeParams;
const std::optional<AttributeList> kNoAttrs;

// Ids run from 1 to records.size(): id 1 reads slot 0, and id 0 panics before the subtraction
// could wrap.
template <class T>
const T& checked(const std::deque<T>& records, uint32_t id, const char* what) {
  if (id == 0 || id > records.size()) support::panic(fmt::format("no {} with id {}", what, id));
  return records[id - 1];
}

// The first call for a key marks it as running, counts one run and stores the result; later calls
// return the kept value without counting. A body that asks for its own key again, directly or
// through other queries, finds the mark set and panics instead of recursing without end.
template <class V, class Body>
const V& run_memo(std::unordered_map<uint32_t, Memo<V>>& memos, uint32_t key, size_t& runs, Body&& body) {
  Memo<V>& m = memos[key];
  if (m.value) return *m.value;
  if (m.running) support::panic("cycle in query");
  m.running = true;
  ++runs;
  V v = body();
  // The map may have grown while the body ran; find the slot again.
  Memo<V>& slot = memos[key];
  slot.running = false;
  slot.value = std::move(v);
  return *slot.value;
}

// Stores the raw bytes of each id at a fixed width and in order, so different lists never share a
// key: {1, 2} and {2, 1} give different strings.
std::string type_args_key(const std::vector<Ty>& items) {
  std::string k;
  k.reserve(items.size() * 4);
  for (Ty t : items) k.append(reinterpret_cast<const char*>(&t.value), sizeof t.value);
  return k;
}

}  // namespace

MemoryDb::MemoryDb() : memos_(std::make_unique<Memos>()) {}
// Defined here because destroying memos_ needs the complete Memos type.
MemoryDb::~MemoryDb() = default;

// Returns the new size as the id, so the first record gets 1. A deque keeps references to its
// elements valid when it grows at the end, and the promise that *_data references stay valid
// depends on that.
template <class T>
uint32_t MemoryDb::push(std::deque<T>& records, T value) {
  if (records.size() >= support::kMaxRecords) support::panic("assertion failed: x < Self::MAX_U32");
  records.push_back(std::move(value));
  return static_cast<uint32_t>(records.size());
}

Sym MemoryDb::create_sym(SymData f) { return Sym(push(syms_, std::move(f))); }
const SymData& MemoryDb::sym_data(Sym id) const { return checked(syms_, id.value, "Sym"); }
SymData& MemoryDb::modify_sym(Sym id) { return const_cast<SymData&>(checked(syms_, id.value, "Sym")); }

Ty MemoryDb::create_ty(TyRecord f) { return Ty(push(tys_, std::move(f))); }
const TyRecord& MemoryDb::ty_data(Ty id) const { return checked(tys_, id.value, "Ty"); }
TyRecord& MemoryDb::modify_ty(Ty id) { return const_cast<TyRecord&>(checked(tys_, id.value, "Ty")); }

ObjectDef MemoryDb::create_object_def(ObjectDefData f) { return ObjectDef(push(object_defs_, std::move(f))); }
const ObjectDefData& MemoryDb::object_def_data(ObjectDef id) const {
  return checked(object_defs_, id.value, "ObjectDef");
}
ObjectDefData& MemoryDb::modify_object_def(ObjectDef id) {
  return const_cast<ObjectDefData&>(checked(object_defs_, id.value, "ObjectDef"));
}

ProcDef MemoryDb::create_proc_def(ProcDefData f) { return ProcDef(push(proc_defs_, std::move(f))); }
const ProcDefData& MemoryDb::proc_def_data(ProcDef id) const { return checked(proc_defs_, id.value, "ProcDef"); }

EnumDef MemoryDb::create_enum_def(EnumDefData f) { return EnumDef(push(enum_defs_, std::move(f))); }
const EnumDefData& MemoryDb::enum_def_data(EnumDef id) const { return checked(enum_defs_, id.value, "EnumDef"); }
EnumDefData& MemoryDb::modify_enum_def(EnumDef id) {
  return const_cast<EnumDefData&>(checked(enum_defs_, id.value, "EnumDef"));
}

// An equal key returns the earlier id and drops the new value. Only a new key is pushed, and the
// map then ties it to the id that push returned.
template <class K, class T>
uint32_t MemoryDb::intern(std::deque<T>& values, std::unordered_map<K, uint32_t>& ids, K key, T value) {
  auto it = ids.find(key);
  if (it != ids.end()) return it->second;
  uint32_t id = push(values, std::move(value));
  ids.emplace(std::move(key), id);
  return id;
}

SymName MemoryDb::intern_sym_name(wisp::WispText text) {
  wisp::WispText key = text;
  return SymName(intern(names_, name_ids_, std::move(key), std::move(text)));
}
const wisp::WispText& MemoryDb::sym_name_text(SymName id) const { return checked(names_, id.value, "SymName"); }

SymKey MemoryDb::intern_sym_key(wisp::WispText text) {
  wisp::WispText key = text;
  return SymKey(intern(keys_, key_ids_, std::move(key), std::move(text)));
}
const wisp::WispText& MemoryDb::sym_key_text(SymKey id) const { return checked(keys_, id.value, "SymKey"); }

TypeArgs MemoryDb::intern_type_args(std::vector<Ty> items) {
  std::string key = type_args_key(items);
  return TypeArgs(intern(type_args_, type_args_ids_, std::move(key), std::move(items)));
}
const std::vector<Ty>& MemoryDb::type_args_items(TypeArgs id) const {
  return checked(type_args_, id.value, "TypeArgs");
}

GenericInstance MemoryDb::intern_generic_instance(GenericInstanceData value) {
  // Two 32-bit ids side by side, so different pairs cannot collide: generic 2 with args 3 gives 2
  // * 2^32 + 3 = 8589934595.
  uint64_t key = (static_cast<uint64_t>(value.generic.value) << 32) | value.args.value;
  return GenericInstance(intern(instances_, instance_ids_, key, value));
}
const GenericInstanceData& MemoryDb::generic_instance_data(GenericInstance id) const {
  return checked(instances_, id.value, "GenericInstance");
}

const std::optional<TypeParamList>& MemoryDb::sym_type_params(Sym sym) {
  auto it = memos_->type_params.find(sym.value);
  return it == memos_->type_params.end() ? kNoTypeParams : it->second;
}
// Unlike with attributes, an empty list is stored and reads back as a value, not as unassigned.
void MemoryDb::specify_sym_type_params(Sym sym, TypeParamList params) {
  memos_->type_params[sym.value] = std::move(params);
}
const std::optional<AttributeList>& MemoryDb::sym_attrs(Sym sym) {
  auto it = memos_->attrs.find(sym.value);
  return it == memos_->attrs.end() ? kNoAttrs : it->second;
}
void MemoryDb::specify_sym_attrs(Sym sym, AttributeList attrs) {
  // An empty list records nothing.
  if (attrs.empty()) return;
  memos_->attrs[sym.value] = std::move(attrs);
}

Ty MemoryDb::generic_instance_resolve(GenericInstance key) {
  return run_memo(memos_->resolved, key.value, query_runs_, [&] { return generic_instance_resolve_body(*this, key); });
}
Ty MemoryDb::open_index_type(OrdRepr repr) {
  // The key is the representation plus one: I32 is 2, so its key is 3.
  return run_memo(memos_->open_index, ord_repr_into_id(repr), query_runs_,
                  [&] { return open_index_type_body(*this, repr); });
}
const std::vector<Sym>& MemoryDb::object_def_inherited_members(ObjectDef key) {
  return run_memo(memos_->inherited, key.value, query_runs_,
                  [&] { return object_def_inherited_members_body(*this, key); });
}
const std::optional<std::string>& MemoryDb::sym_doc(Sym sym) {
  return run_memo(memos_->docs, sym.value, query_runs_, [&] { return sym_doc_body(*this, sym); });
}

MemoryDb::UnitRecord& MemoryDb::unit_record(Unit unit) {
  return const_cast<UnitRecord&>(checked(units_, unit.value, "Unit"));
}

Ty MemoryDb::unit_ty(Unit unit) {
  UnitRecord& u = unit_record(unit);
  if (!u.ty) support::panic(fmt::format("Expect ty for unit {}", u.name));
  return u.ty;
}
void MemoryDb::specify_unit_ty(Unit unit, Ty ty) { unit_record(unit).ty = ty; }
const SpecialTypes& MemoryDb::unit_special_types(Unit unit) {
  UnitRecord& u = unit_record(unit);
  if (!u.special_types) support::panic(fmt::format("Expect special types for the unit {}", u.name));
  return *u.special_types;
}
void MemoryDb::specify_unit_special_types(Unit unit, SpecialTypes types) {
  unit_record(unit).special_types = types;
}

const SymTable& MemoryDb::unit_symtable(Unit unit) { return unit_record(unit).table; }

// With uses A, B, a name found in both resolves to B's symbol. If the unit's uses fail, those of
// its interface unit are tried the same way, one level deep. The unit's own table and the
// interface unit's own table are not searched unless they are listed in the uses.
Sym MemoryDb::unit_find_in_members(Unit unit, std::string_view name, uint8_t arity) {
  auto search = [&](const UnitRecord& u) -> Sym {
    for (auto it = u.uses.rbegin(); it != u.uses.rend(); ++it)
      if (Sym s = unit_record(*it).table.lookup(name, arity)) return s;
    return Sym();
  };
  UnitRecord& u = unit_record(unit);
  if (Sym s = search(u)) return s;
  if (u.intf) return search(unit_record(u.intf));
  return Sym();
}

std::optional<DocRange> MemoryDb::unit_doc_comment(Unit unit, Sym sym) {
  auto& docs = unit_record(unit).doc_comments;
  auto it = docs.find(sym.value);
  if (it == docs.end()) return std::nullopt;
  return it->second;
}
// The pointer leads into the map's element, which stays in place when texts of other symbols are
// added.
const DeclTexts* MemoryDb::unit_decl_texts(Unit unit, Sym sym) {
  auto& texts = unit_record(unit).decl_texts;
  auto it = texts.find(sym.value);
  return it == texts.end() ? nullptr : &it->second;
}
const source::SourceMap* MemoryDb::unit_source_map(Unit unit) {
  auto& m = unit_record(unit).source_map;
  return m ? &*m : nullptr;
}
std::optional<std::string_view> MemoryDb::source_file_text(source::SourceFile file) {
  // Unlike a record read, an unknown file gives no value rather than a panic.
  if (file.value == 0 || file.value > files_.size()) return std::nullopt;
  return std::string_view(files_[file.value - 1]);
}

Unit MemoryDb::create_unit(std::string name) {
  UnitRecord r;
  r.name = std::move(name);
  units_.push_back(std::move(r));
  return Unit(static_cast<uint32_t>(units_.size()));
}
SymTable& MemoryDb::unit_table(Unit unit) { return unit_record(unit).table; }
void MemoryDb::set_unit_uses(Unit unit, std::vector<Unit> uses) { unit_record(unit).uses = std::move(uses); }
void MemoryDb::set_unit_intf(Unit unit, Unit intf) { unit_record(unit).intf = intf; }
void MemoryDb::set_unit_doc_comment(Unit unit, Sym sym, DocRange range) {
  unit_record(unit).doc_comments[sym.value] = range;
}
// The first text for a symbol creates its entry; other kinds fill their own slots in it, and a
// repeated kind replaces the earlier text.
void MemoryDb::set_unit_decl_text(Unit unit, Sym sym, DeclTextKind kind, std::string_view text) {
  unit_record(unit).decl_texts[sym.value].set(kind, wisp::WispText(text));
}
void MemoryDb::set_unit_source_map(Unit unit, source::SourceMap map) {
  unit_record(unit).source_map = std::move(map);
}
source::SourceFile MemoryDb::add_file(std::string text) {
  files_.push_back(std::move(text));
  return source::SourceFile(static_cast<uint32_t>(files_.size()));
}

}  // namespace korvex::types
