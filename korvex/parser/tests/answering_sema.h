/*
 * Remembers declarations so that later lookups get real answers, while the base methods go on
 * recording lines. A symbol is filed under the owner type on top of a scope stack and its
 * lower-case name, so push_scope must run before members are declared. signature_type then ties a
 * parameter list to a symbol, and only after that can find_declared_overload match it.
 */
#pragma once
// A recording analyser that also answers the questions the routine and
// type-section readers ask: it files declared names per owner type, knows
// which types forward declarations made, matches overloads by their
// parameter types (one type per type name) and keeps the parameter
// positions an implementation links to its declaration.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvex/parser/decl_records.h"
#include "korvex/parser/name_segment.h"
#include "korvex/parser/names.h"
#include "korvex/parser/testing/recording_sema.h"

namespace korvex::parser::test_support {

class AnsweringSema : public RecordingSema {
 public:
  using RecordingSema::RecordingSema;

  // Parameter name positions linked to a declared routine type.
  std::map<uint32_t, std::vector<source::SourcePos>> linked;

  void push_scope(ScopeKind kind, types::Ty ty, bool finalization) override {
    RecordingSema::push_scope(kind, ty, finalization);
    // Only Object and Container scopes bring their own owner; others repeat the enclosing one.
    // Both stacks thus grow by one per scope, and end_scope can pop without asking the kind.
    owners_.push_back(kind == ScopeKind::Object || kind == ScopeKind::Container ? ty : owners_.back());
    local_.push_back(kind == ScopeKind::Routine || kind == ScopeKind::Block || kind == ScopeKind::With);
  }
  void end_scope() override {
    RecordingSema::end_scope();
    owners_.pop_back();
    local_.pop_back();
  }
  bool in_local_scope(Parser&) override { return local_.back(); }
  ExprValue resolve_name(Parser& p, const ExprValue* qualifier, const Ident& name, types::TypeArgs type_args,
                         bool in_conditional, bool inherited, bool insight) override {
    rec("resolve_name " + std::string(name.text.view()));
    return RecordingSema::resolve_name(p, qualifier, name, type_args, in_conditional, inherited, insight);
  }

  types::Sym declare_symbol(TakenAttrs attrs, const Ident& name, DeclKindCode code, uint8_t payload) override {
    const types::Sym s = RecordingSema::declare_symbol(std::move(attrs), name, code, payload);
    Key key{owners_.back().value, fold(name.text.view())};
    members_[key].push_back(s);
    key_of_[s.value] = key;
    return s;
  }

  types::Ty declare_type_section_sym(types::Sym sym, uint8_t forward_kind) override {
    const types::Ty t = RecordingSema::declare_type_section_sym(sym, forward_kind);
    forwards_.push_back(sym);
    object_ty_[sym.value] = t;
    return t;
  }
  // Returns the type the symbol already has, without recording a line or taking a number; a line
  // appears only the first time.
  types::Ty resolve_type_of_sym(types::Sym sym, types::ObjectKind kind) override {
    if (auto it = object_ty_.find(sym.value); it != object_ty_.end()) return it->second;
    const types::Ty t = RecordingSema::resolve_type_of_sym(sym, kind);
    object_ty_[sym.value] = t;
    return t;
  }
  // The base call is there for its recorded line; its nullopt is dropped. Matches by name alone
  // and removes the entry, so a forward declaration can be completed once.
  std::optional<types::Sym> complete_forward_type(TakenAttrs& attrs, const Ident& name, uint8_t arity) override {
    RecordingSema::complete_forward_type(attrs, name, arity);
    for (auto it = forwards_.begin(); it != forwards_.end(); ++it) {
      if (key_of_[it->value].name != fold(name.text.view())) continue;
      const types::Sym s = *it;
      forwards_.erase(it);
      return s;
    }
    return std::nullopt;
  }

  // With several overloads the last one declared is returned; find_declared_overload picks by
  // parameters.
  types::Sym lookup_routine_name(types::Ty qualifier, const wisp::WispText& name, uint8_t) override {
    rec("lookup_routine_name " + std::to_string(qualifier.value) + " " + std::string(name.view()));
    auto it = members_.find(Key{qualifier.value, fold(name.view())});
    return it == members_.end() ? types::Sym{} : it->second.back();
  }
  types::Ty object_type_of(types::Sym sym) override {
    auto it = object_ty_.find(sym.value);
    return it == object_ty_.end() ? types::Ty{} : it->second;
  }
  types::Sym type_sym(types::Ty ty) override {
    auto it = routine_sym_.find(ty.value);
    return it == routine_sym_.end() ? types::Sym{} : it->second;
  }

  types::Ty resolve_type_name(types::Ty parent, const NameSegment& segment, bool attribute) override {
    const std::string name = fold(segment.ident.text.view());
    const types::Ty t = RecordingSema::resolve_type_name(parent, segment, attribute);
    // The base call has already taken a number, but the first one for a name wins: if Integer got
    // 5, a later integer may use up 9 and still returns 5. The parent isn't part of the key.
    return named_types_.try_emplace(name, t).first->second;
  }

  types::Ty signature_type(types::Sym routine, const RoutineSignature& sig) override {
    const types::Ty t = RecordingSema::signature_type(routine, sig);
    params_[t.value] = param_types(sig);
    routine_sym_[t.value] = routine;
    routine_ty_[routine.value] = t;
    return t;
  }
  // Looks through the symbols sharing the routine's owner and name. Parameter types must agree in
  // number and order: {5, 6} matches {5, 6} but not {6, 5}. Symbols that never went through
  // signature_type are skipped.
  types::Ty find_declared_overload(types::Sym routine, const RoutineSignature& sig) override {
    auto key = key_of_.find(routine.value);
    if (key == key_of_.end()) return {};
    for (types::Sym candidate : members_[key->second]) {
      auto t = routine_ty_.find(candidate.value);
      if (t != routine_ty_.end() && params_[t->second.value] == param_types(sig)) return t->second;
    }
    return {};
  }
  void link_param_locations(types::Ty routine_type, const RoutineSignature& sig) override {
    RecordingSema::link_param_locations(routine_type, sig);
    // Creates the entry even for a routine without parameters, so a test can tell linked with none
    // from never linked.
    auto& positions = linked[routine_type.value];
    if (sig.params)
      for (const FormalParam& p : *sig.params) positions.push_back(p.name.start);
  }

 private:
  struct Key {
    uint32_t owner = 0;
    std::string name;
    friend auto operator<=>(const Key&, const Key&) = default;
  };

  // Changes ASCII letters only: TFoo becomes tfoo, other characters stay as they are.
  static std::string fold(std::string_view s) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  static std::vector<uint32_t> param_types(const RoutineSignature& sig) {
    std::vector<uint32_t> out;
    if (sig.params)
      for (const FormalParam& p : *sig.params) out.push_back(p.ty.value);
    return out;
  }

  // The bottom entry, owner 0, covers declarations outside any scope. It stays in place as long as
  // scopes are paired, so back() has something to return.
  std::vector<types::Ty> owners_{types::Ty{}};
  std::vector<bool> local_{false};
  std::map<Key, std::vector<types::Sym>> members_;
  std::map<uint32_t, Key> key_of_;
  std::map<uint32_t, types::Ty> object_ty_;
  std::vector<types::Sym> forwards_;
  std::map<std::string, types::Ty> named_types_;
  std::map<uint32_t, std::vector<uint32_t>> params_;
  std::map<uint32_t, types::Sym> routine_sym_;
  std::map<uint32_t, types::Ty> routine_ty_;
};

}  // namespace korvex::parser::test_support
