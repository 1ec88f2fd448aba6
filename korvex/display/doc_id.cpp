/*
 * Builds the textual names of a symbol by appending pieces to one string owned by the caller. A
 * documentation id is the kind prefix followed by the path, and the path is the parents, the name
 * with its arity and, for some routines, the parameter list. The unique key and the signature key
 * share the parameter writer but have their own rules for names, separators and when the list
 * appears. These texts serve as keys, so a change to a shared writer changes the ids of symbols
 * that go through it.
 */
#include "korvex/display/doc_id.h"

#include <variant>

#include "korvex/display/sym_names.h"
#include "korvex/display/ty_display.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "korvex/utils/operator_names.h"

namespace korvex::display {

namespace sk = types::sym_kind;

namespace {

// There is one overload per symbol kind and no catch-all, so std::visit makes the compiler reject
// a kind that has no prefix here. Variables, constants, fields and resource strings share `F:`.
struct PrefixOf {
  std::string_view operator()(const sk::Var&) const { return "F:"; }
  std::string_view operator()(const sk::Constant&) const { return "F:"; }
  std::string_view operator()(const sk::TypedConstant&) const { return "F:"; }
  std::string_view operator()(const sk::Field&) const { return "F:"; }
  std::string_view operator()(const sk::ThreadVar&) const { return "F:"; }
  std::string_view operator()(const sk::ResourceString&) const { return "F:"; }
  std::string_view operator()(const sk::Method&) const { return "M:"; }
  std::string_view operator()(const sk::Property&) const { return "P:"; }
  std::string_view operator()(const sk::Type&) const { return "T:"; }
  std::string_view operator()(const sk::TypeParam&) const { return "T:"; }
  std::string_view operator()(const sk::Unit&) const { return "N:"; }
  std::string_view operator()(const sk::Namespace&) const { return "N:"; }
  std::string_view operator()(const sk::Param&) const { return ""; }
  std::string_view operator()(const sk::Label&) const { return ""; }
  std::string_view operator()(const sk::Error&) const { return ""; }
};

// The number of type parameters, 0 without a list.
size_t type_param_count(Db& db, Sym sym) {
  const auto& params = db.sym_type_params(sym);
  return params ? params->size() : 0;
}

// Overloads and class operators carry their parameter list in the path.
bool path_has_params(Db& db, Sym sym) {
  // A routine with neither property keeps a bare path even when it takes parameters.
  return types::sym::has_overload_flag(db, sym) || types::sym::is_class_operator(db, sym);
}

}  // namespace

std::string_view documentation_id_prefix(Db& db, Sym sym) { return std::visit(PrefixOf{}, types::sym::kind(db, sym)); }

void write_documentation_id_parents(Db& db, Sym sym, std::string& out) {
  Sym parent = types::sym::parent(db, sym);
  if (!parent) return;
  // Recursing before writing puts the outermost parent first. Parents are written by name and
  // arity alone, so the parameter list of an enclosing overload is left out. Each ends in a dot,
  // ready for the next part.
  write_documentation_id_parents(db, parent, out);
  write_documentation_id_name(db, parent, out);
  out += '.';
}

void write_documentation_id_name(Db& db, Sym sym, std::string& out) {
  out += types::sym::name_text(db, sym).view();
  if (size_t n = type_param_count(db, sym)) {
    // A type `TList` with one parameter becomes TList`1, while a method `Map` with two becomes
    // Map``2.
    out += types::kind_is_type(types::sym::kind(db, sym)) ? "`" : "``";
    out += std::to_string(n);
  }
}

void write_documentation_id_params(Db& db, Sym sym, std::string& out) {
  const types::Ty t = types::sym::ty(db, sym);
  const auto* proc = types::ty::get_if<types::ty_data::Procedure>(db, t);
  if (!proc) return;
  const types::ProcDefData def = types::proc_def::data(db, proc->def);
  // An empty list writes no parentheses, so a routine without parameters ends with its name.
  if (!def.params.empty()) {
    out += '(';
    bool first = true;
    for (Sym p : def.params) {
      if (!first) out += ',';
      first = false;
      const types::Ty pt = types::sym::ty(db, p);
      // A parameter with no type at all is written like an untyped one. The null test comes first,
      // so is_untyped is asked only about a type that exists.
      if (!pt || types::ty::is_untyped(db, pt))
        out += "Void";
      else
        display_ty(db, pt, out);
    }
    out += ')';
  }
  // Conversion operators differ only in their result type.
  if (def.kind == types::MethodKind::ClassOperator && types::sym::is_class_operator(db, sym)) {
    auto op = utils::operator_kind_from_internal_name(types::sym::name_text(db, sym).view());
    if (utils::conversion_operator_class(op) < 2) {
      // The mark is written even when the result type is missing; just the type after it is then
      // left out.
      out += '~';
      if (def.result) display_ty(db, def.result, out);
    }
  }
}

void write_documentation_id_leaf(Db& db, Sym sym, std::string& out) {
  write_documentation_id_name(db, sym, out);
  if (path_has_params(db, sym)) write_documentation_id_params(db, sym, out);
}

void write_documentation_id_path(Db& db, Sym sym, std::string& out) {
  write_documentation_id_parents(db, sym, out);
  write_documentation_id_leaf(db, sym, out);
}

void write_documentation_id(Db& db, Sym sym, std::string& out) {
  out += documentation_id_prefix(db, sym);
  write_documentation_id_path(db, sym, out);
}

std::string documentation_id(Db& db, Sym sym) {
  std::string out;
  write_documentation_id(db, sym, out);
  return out;
}

// Without the kind prefix, symbols of different kinds that have the same path get the same element
// id.
std::string element_id(Db& db, Sym sym) {
  std::string out;
  write_documentation_id_path(db, sym, out);
  return out;
}

// Unlike the path, this spells type parameters by name instead of counting them, and the parent
// contributes its full key, including any parameter list.
void write_sym_unique_key(Db& db, Sym sym, std::string& out) {
  if (Sym parent = types::sym::parent(db, sym)) {
    write_sym_unique_key(db, parent, out);
    out += types::kind_is_unit(types::sym::kind(db, parent)) ? '|' : '.';
  }
  out += types::sym::name_text(db, sym).view();
  write_type_params(db, sym, out, "{", "}");
  const types::SymKind& k = types::sym::kind(db, sym);
  // The test is for a further overload in the chain, not for the overload flag, so a symbol with
  // none after it gets no parameter list.
  if ((types::kind_is_method(k) || types::kind_is_property(k)) && types::sym::next_overload(db, sym))
    write_documentation_id_params(db, sym, out);
}

std::string unique_key(Db& db, Sym sym) {
  std::string out;
  write_sym_unique_key(db, sym, out);
  // The replacement runs over the finished key because parameter types can bring in angle brackets
  // of their own: `TBox<T>` turns into `TBox{T}`.
  for (char& c : out) {
    if (c == '<')
      c = '{';
    else if (c == '>')
      c = '}';
  }
  return out;
}

// The parameter list is written here whether or not the routine is overloaded. No parent is
// included, so members of different types can yield the same text. A display name `Map` with two
// type parameters starts as `Map-2`.
void display_sym_signature_key(Db& db, Sym sym, std::string& out) {
  out += types::sym::display_name(db, sym);
  if (size_t n = type_param_count(db, sym)) {
    out += '-';
    out += std::to_string(n);
  }
  write_documentation_id_params(db, sym, out);
}

}  // namespace korvex::display
