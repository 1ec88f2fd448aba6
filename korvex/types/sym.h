#pragma once
// Symbols: record access, accessors by kind, stored names of special
// routines, overload chains and the per-symbol queries. Every accessor
// answers 0 or none when the symbol's kind does not fit.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "korvex/types/db.h"
#include "korvex/types/visited.h"

namespace korvex::types {

namespace sym_name {
SymName create(Db& db, std::string_view text);
const wisp::WispText& text(Db& db, SymName name);
}  // namespace sym_name

namespace sym_key {
SymKey create(Db& db, std::string_view text);
const wisp::WispText& text(Db& db, SymKey key);
}  // namespace sym_key

namespace sym {

Sym create(Db& db, SymName name, SymKind kind, Visibility visibility, uint16_t flags, Ty ty, Sym parent);
const SymData& data(Db& db, Sym s);
inline SymName name(Db& db, Sym s) { return data(db, s).name; }
inline Visibility visibility(Db& db, Sym s) { return data(db, s).visibility; }
inline uint16_t flags(Db& db, Sym s) { return data(db, s).flags; }
inline Ty ty(Db& db, Sym s) { return data(db, s).ty; }
inline Sym parent(Db& db, Sym s) { return data(db, s).parent; }
inline const SymKind& kind(Db& db, Sym s) { return data(db, s).kind; }
// Only for symbols created by the running query.
void set_ty(Db& db, Sym s, Ty ty);
void add_flags(Db& db, Sym s, uint16_t bits);
void set_next_overload(Db& db, Sym s, Sym next);

const wisp::WispText& name_text(Db& db, Sym s);
// The name as written: class constructors and destructors without their
// final "@", class operators by their declared name.
std::string display_name(Db& db, Sym s);

Ty declared_type(Db& db, Sym s);
Ty member_scope_ty(Db& db, Sym s);
Ty namespace_or_type_ty(Db& db, Sym s);
ObjectDef object_def(Db& db, Sym s);
Ty method_ty(Db& db, Sym s);
ProcDef signature_proc_def(Db& db, Sym s);
// Null when the symbol has no constant value.
const utils::ConstValue* const_value(Db& db, Sym s);
Sym next_overload(Db& db, Sym s);
bool has_overload_flag(Db& db, Sym s);
bool is_class_operator(Db& db, Sym s);
bool is_class_member(Db& db, Sym s);
// The unit holding the symbol; 0 when its parent chain reaches none.
Unit unit(Db& db, Sym s);
std::span<const Sym> type_params(Db& db, Sym s);
uint8_t type_param_count(Db& db, Sym s);
std::optional<std::string> doc(Db& db, Sym s);
// A text of the symbol's declaration as written (decl_texts.h), recorded in
// the unit holding it; null when there is none. Valid while `db` lives.
const wisp::WispText* decl_text(Db& db, Sym s, DeclTextKind kind);
// The ancestor's member that an override (flag bit 2) replaces; 0 when none.
Sym overridden_member(Db& db, Sym s);

}  // namespace sym

// The stored name of a routine of the given special kind: "{}@" for class
// constructors and destructors, "&op_..." for a class operator (nullopt when
// the written name is no operator), the written name otherwise.
std::optional<std::string> special_method_sym_name(uint8_t special_kind, std::string_view written);

// A symbol together with the database: the start of overload iteration.
struct SymWithDb {
  Db* db;
  Sym sym;
};
inline SymWithDb with_db(Db& db, Sym s) { return SymWithDb{&db, s}; }

// The overload chain from a symbol (the symbol first) back to the earliest
// declaration. A link back to a member already met ends the chain, so a
// corrupted chain cannot be walked in a circle.
class OverloadChain {
 public:
  explicit OverloadChain(SymWithDb start) : db_(start.db), start_(start.sym) {}
  class iterator {
   public:
    iterator() = default;
    iterator(Db* db, Sym s) : db_(db), cur_(s) {
      if (s) seen_.insert(s.value);
    }
    Sym operator*() const { return cur_; }
    iterator& operator++();
    friend bool operator==(const iterator& a, const iterator& b) { return a.cur_ == b.cur_; }

   private:
    Db* db_ = nullptr;
    Sym cur_;
    Visited seen_;
  };
  iterator begin() const { return iterator(db_, start_); }
  iterator end() const { return iterator(); }

 private:
  Db* db_;
  Sym start_;
};

// Body of the Sym_doc query.
std::optional<std::string> sym_doc_body(Db& db, Sym s);

}  // namespace korvex::types
