/*
 * Creates, edits and reads the symbol records held by a Db, and answers questions that need more
 * than one field of them. Accessors fetch a record by id, test its kind and answer with an empty
 * id when it does not fit, so calls can be chained, as object_def does through declared_type.
 * Walks along parents, overloads and ancestors remember the ids they met, so a circular link ends
 * them. overridden_member joins these parts: parent to owner, owner to ancestors, then signatures
 * along an overload chain. sym_doc_body goes from symbol to unit, to recorded range, to file text.
 */
#include "korvex/types/sym.h"


#include "korvex/types/relations.h"
#include "korvex/types/ty.h"
#include "korvex/types/visited.h"
#include "korvex/utils/doc_comment.h"
#include "korvex/utils/operator_names.h"
#include "support/utf8/utf8.h"

namespace korvex::types {

namespace sym_name {
SymName create(Db& db, std::string_view text) { return db.intern_sym_name(wisp::WispText(text)); }
const wisp::WispText& text(Db& db, SymName name) { return db.sym_name_text(name); }
}  // namespace sym_name

namespace sym_key {
SymKey create(Db& db, std::string_view text) { return db.intern_sym_key(wisp::WispText(text)); }
const wisp::WispText& text(Db& db, SymKey key) { return db.sym_key_text(key); }
}  // namespace sym_key

OverloadChain::iterator& OverloadChain::iterator::operator++() {
  Sym next = sym::next_overload(*db_, cur_);
  // An empty cur_ makes the iterator equal to end(), because equality compares cur_ alone. For
  // links 7 -> 5 -> 7 the loop yields 7 and 5; the second insert of 7 fails and the walk stops.
  cur_ = (next && seen_.insert(next.value)) ? next : Sym();
  return *this;
}

namespace sym {

Sym create(Db& db, SymName name, SymKind kind, Visibility visibility, uint16_t flags, Ty ty, Sym parent) {
  return db.create_sym(SymData{std::move(kind), name, visibility, flags, ty, parent});
}

const SymData& data(Db& db, Sym s) { return db.sym_data(s); }

void set_ty(Db& db, Sym s, Ty ty) { db.modify_sym(s).ty = ty; }
// Bits are added to those already set; none can be cleared this way.
void add_flags(Db& db, Sym s, uint16_t bits) { db.modify_sym(s).flags |= bits; }
void set_next_overload(Db& db, Sym s, Sym next) {
  SymKind& k = db.modify_sym(s).kind;
  // At most one of the two tests matches. For any other kind the link is dropped without notice.
  if (auto* m = std::get_if<sym_kind::Method>(&k)) m->next_overload = next;
  if (auto* p = std::get_if<sym_kind::Property>(&k)) p->next_overload = next;
}

const wisp::WispText& name_text(Db& db, Sym s) { return db.sym_name_text(data(db, s).name); }

std::string display_name(Db& db, Sym s) {
  const SymData& d = data(db, s);
  std::string_view stored = db.sym_name_text(d.name).view();
  if (auto* m = std::get_if<sym_kind::Method>(&d.kind)) {
    switch (m->kind) {
      case MethodKind::ClassConstructor:
      case MethodKind::ClassDestructor:
        // Only the local view is shortened: "Create@" is shown as "Create" and the stored name
        // keeps its suffix.
        if (stored.ends_with('@')) stored.remove_suffix(1);
        break;
      case MethodKind::ClassOperator: {
        auto op = utils::operator_kind_from_internal_name(stored);
        // An internal name that maps to no operator falls through and is shown as stored.
        if (op != utils::OperatorKind::None) return std::string(utils::operator_display_name(op));
        break;
      }
      default: break;
    }
  }
  return std::string(stored);
}

Ty declared_type(Db& db, Sym s) {
  const SymData& d = data(db, s);
  return kind_is_type(d.kind) ? d.ty : Ty();
}

Ty member_scope_ty(Db& db, Sym s) {
  const SymData& d = data(db, s);
  // A variable or field has a type too, but it does not open a scope, so it gets the empty answer.
  return (kind_is_type(d.kind) || kind_is_unit(d.kind)) ? d.ty : Ty();
}

Ty namespace_or_type_ty(Db& db, Sym s) {
  const SymData& d = data(db, s);
  return (kind_is_type(d.kind) || std::holds_alternative<sym_kind::Namespace>(d.kind)) ? d.ty : Ty();
}

ObjectDef object_def(Db& db, Sym s) {
  Ty t = declared_type(db, s);
  return t ? ty::object_def(db, t) : ObjectDef();
}

Ty method_ty(Db& db, Sym s) {
  const SymData& d = data(db, s);
  return kind_is_method(d.kind) ? d.ty : Ty();
}

ProcDef signature_proc_def(Db& db, Sym s) {
  const SymData& d = data(db, s);
  if (!d.ty) return ProcDef();
  // The case numbers are positions in the SymKind variant, so this switch and the order of
  // alternatives there must change together.
  switch (d.kind.index()) {
    case 0:  // Var
    case 2:  // TypedConstant
    case 3:  // Field
      // Only an anonymous procedural type stands for a signature here.
      if (ty::declaring_sym(db, d.ty)) return ProcDef();
      return ty::proc_def(db, d.ty);
    case 4:  // Method
      return ty::proc_def(db, d.ty);
    case 6: {  // Type
      // A procedural type answers directly. Otherwise an object type may still be callable, as a
      // method reference is, and its invoke signature is used.
      if (ProcDef p = ty::proc_def(db, d.ty)) return p;
      ObjectDef od = ty::object_def(db, d.ty);
      return od ? object_def::invoke_signature(db, od) : ProcDef();
    }
    default: return ProcDef();
  }
}

const utils::ConstValue* const_value(Db& db, Sym s) {
  const SymKind& k = data(db, s).kind;
  if (auto* c = std::get_if<sym_kind::Constant>(&k)) return &c->value.get();
  if (auto* r = std::get_if<sym_kind::ResourceString>(&k)) return &r->value.get();
  // A parameter without a default answers null, the same as a kind that has no value.
  if (auto* p = std::get_if<sym_kind::Param>(&k)) return p->default_value ? &*p->default_value : nullptr;
  return nullptr;
}

Sym next_overload(Db& db, Sym s) {
  const SymKind& k = data(db, s).kind;
  if (auto* m = std::get_if<sym_kind::Method>(&k)) return m->next_overload;
  if (auto* p = std::get_if<sym_kind::Property>(&k)) return p->next_overload;
  return Sym();
}

bool has_overload_flag(Db& db, Sym s) { return (flags(db, s) & sym_flag::kOverload) != 0; }

bool is_class_operator(Db& db, Sym s) { return kind_is_class_operator(data(db, s).kind); }

bool is_class_member(Db& db, Sym s) {
  const SymKind& k = data(db, s).kind;
  if (auto* f = std::get_if<sym_kind::Field>(&k)) return f->is_class;
  if (auto* p = std::get_if<sym_kind::Property>(&k)) return p->is_class;
  // This relies on the order of MethodKind: ClassProcedure and every enumerator numbered above it
  // count as class members. A new instance kind has to be placed below it.
  if (auto* m = std::get_if<sym_kind::Method>(&k))
    return static_cast<uint8_t>(m->kind) >= static_cast<uint8_t>(MethodKind::ClassProcedure);
  return false;
}

namespace {
// The first Unit symbol with a Unit type on the parent chain from `s`.
Unit unit_of_chain(Db& db, Sym s) {
  // The walk starts at `s` itself, so a unit symbol answers for itself. A unit symbol without a
  // fitting type is passed over and the search goes on to its parent.
  Visited seen;
  for (Sym cur = s; cur; cur = data(db, cur).parent) {
    if (!seen.insert(cur.value)) return Unit();
    const SymData& d = data(db, cur);
    if (kind_is_unit(d.kind) && d.ty) {
      if (auto* u = ty::get_if<ty_data::Unit>(db, d.ty)) return u->unit;
    }
  }
  return Unit();
}
}  // namespace

Unit unit(Db& db, Sym s) { return unit_of_chain(db, s); }

std::span<const Sym> type_params(Db& db, Sym s) {
  const auto& v = db.sym_type_params(s);
  if (!v) return {};
  return std::span<const Sym>(*v);
}

uint8_t type_param_count(Db& db, Sym s) {
  size_t n = type_params(db, s).size();
  // The count is clamped because a plain cast would wrap: 256 parameters would become 0 and match
  // the key of a non-generic name.
  return static_cast<uint8_t>(n > 255 ? 255 : n);
}

std::optional<std::string> doc(Db& db, Sym s) { return db.sym_doc(s); }

const wisp::WispText* decl_text(Db& db, Sym s, DeclTextKind kind) {
  const Unit u = unit(db, s);
  if (!u) return nullptr;
  const DeclTexts* texts = db.unit_decl_texts(u, s);
  return texts ? texts->get(kind) : nullptr;
}

namespace {

// Ancestors of a type's ObjectDef in order, generic instances resolved,
// Object types only, each at most once.
class AncestorWalk {
 public:
  AncestorWalk(Db& db, ObjectDef start) : db_(db) {
    if (start) {
      // The starting definition is marked as met but not reported. With A -> B -> A, a walk from A
      // gives B and ends.
      seen_.insert(start.value);
      cur_ = step(start);
    }
  }
  // The current ancestor type (0 when the walk has ended).
  Ty current() const { return cur_; }
  ObjectDef current_def() const { return cur_def_; }
  void advance() { cur_ = cur_def_ ? step(cur_def_) : Ty(); }

 private:
  Ty step(ObjectDef from) {
    Ty a = object_def::ancestor(db_, from);
    if (a) a = ty::resolve_generic_instance(db_, a);
    ObjectDef d = a ? ty::object_def(db_, a) : ObjectDef();
    // Definitions are compared, not types, so two types sharing one definition count as one
    // ancestor. A missing definition ends the walk as well, and both current values become empty
    // together.
    if (!d || !seen_.insert(d.value)) {
      cur_def_ = ObjectDef();
      return Ty();
    }
    cur_def_ = d;
    return a;
  }

  Db& db_;
  Visited seen_;
  Ty cur_;
  ObjectDef cur_def_;
};

bool is_procedural(Db& db, Ty t) { return t && ty::tag(db, t) == TyTag::Procedure; }

}  // namespace

// Searches from the nearest ancestor outwards, by name and type parameter count. For a property,
// the first member found decides. For a method, a found member with neither overload nor override
// flag decides without a signature check; otherwise its chain is compared, and only a chain
// without a match sends the search to the next ancestor.
Sym overridden_member(Db& db, Sym s) {
  const SymData& d = data(db, s);
  if (!(d.flags & sym_flag::kOverride)) return Sym();
  const bool is_property = kind_is_property(d.kind);
  if (!is_property && !kind_is_method(d.kind)) return Sym();
  if (!d.parent) return Sym();
  ObjectDef owner = object_def(db, d.parent);
  if (!owner) return Sym();
  if (!is_property && !is_procedural(db, d.ty)) return Sym();
  const ProcDef own_def = is_property ? ProcDef() : ty::proc_def(db, d.ty);
  // Copy the name: the lookups below may run queries that add records.
  const wisp::WispText name = db.sym_name_text(d.name);
  const uint8_t arity = type_param_count(db, s);

  for (AncestorWalk walk(db, owner); walk.current(); walk.advance()) {
    Sym found = object_def::members(db, walk.current_def()).lookup(name.view(), arity);
    if (!found) continue;
    const SymData& f = data(db, found);
    if (is_property) return kind_is_property(f.kind) ? found : Sym();
    if (!(f.flags & (sym_flag::kOverload | sym_flag::kOverride)))
      return (kind_is_method(f.kind) && f.ty) ? found : Sym();
    for (Sym member : OverloadChain(with_db(db, found))) {
      const SymData& m = data(db, member);
      // A member that is not a typed method ends the whole search, not just this ancestor.
      if (!kind_is_method(m.kind) || !is_procedural(db, m.ty)) return Sym();
      // With a chain of Foo(string) and then Foo(Integer), an override taking an Integer skips the
      // first and gets the second.
      if (proc_def::params_match(db, ty::proc_def(db, m.ty), own_def)) return member;
    }
  }
  return Sym();
}

}  // namespace sym

std::optional<std::string> special_method_sym_name(uint8_t special_kind, std::string_view written) {
  switch (special_kind) {
    case kSpecialClassConstructor:
    // The suffix gives a class constructor a different table key from an ordinary method of the
    // same spelling. display_name takes it off again.
    case kSpecialClassDestructor: return std::string(written) + "@";
    case kSpecialClassOperator: {
      auto op = utils::operator_kind_from_display_name(written);
      if (op == utils::OperatorKind::None) return std::nullopt;
      return std::string(utils::operator_internal_name(op));
    }
    default: return std::string(written);
  }
}

std::optional<std::string> sym_doc_body(Db& db, Sym s) {
  Unit u = sym::unit(db, s);
  if (!u) return std::nullopt;
  auto range = db.unit_doc_comment(u, s);
  if (!range) return std::nullopt;
  const source::SourceMap* map = db.unit_source_map(u);
  if (!map) return std::nullopt;
  // Only positions inside one of the unit's texts resolve; any other range
  // gives no text rather than a broken invariant.
  const uint64_t pos = range->pos;
  // The sum is made in 64 bits, so a large length cannot wrap at 32 bits and appear to be inside.
  const uint64_t end = pos + range->len;
  // Positions count from 1 and `end` is exclusive. With a main text of 100 bytes, position 1 and
  // length 100 give end 101, which is still accepted; position 0 is not.
  bool inside = pos >= 1 && end <= map->main_len() + 1;
  for (const auto& inc : map->includes())
    if (pos >= inc.start && end <= inc.end) inside = true;
  if (!inside) return std::nullopt;
  source::ResolvedRange r = map->resolve_range(range->pos, range->len);
  auto text = db.source_file_text(r.file);
  if (!text) return std::nullopt;
  // The file text may be shorter than the map implies. Without this test substr would throw for an
  // offset past the end, or return a cut comment.
  if (static_cast<uint64_t>(r.offset) + r.length > text->size()) return std::nullopt;
  std::string_view slice = text->substr(r.offset, r.length);
  if (!support::utf8::is_valid(slice)) return std::nullopt;
  return utils::doc_comment_text(slice);
}

}  // namespace korvex::types
