#include "korvex/display/sym_names.h"

#include <array>
#include <variant>

#include "korvex/types/sym.h"

namespace korvex::display {

namespace sk = types::sym_kind;

namespace {

std::string_view method_keyword(types::MethodKind kind) {
  static constexpr std::array<std::string_view, 9> kWords = {
      "procedure",      "function",          "constructor",      "destructor",     "class procedure",
      "class function", "class constructor", "class destructor", "class operator",
  };
  auto i = static_cast<size_t>(kind);
  return i < kWords.size() ? kWords[i] : std::string_view("procedure");
}

struct KeywordOf {
  std::string_view operator()(const sk::Var&) const { return "var"; }
  std::string_view operator()(const sk::Constant&) const { return "const"; }
  std::string_view operator()(const sk::TypedConstant&) const { return "const"; }
  std::string_view operator()(const sk::Field& f) const { return f.is_class ? "class var" : "var"; }
  std::string_view operator()(const sk::Method& m) const { return method_keyword(m.kind); }
  std::string_view operator()(const sk::Property& p) const { return p.is_class ? "class property" : "property"; }
  std::string_view operator()(const sk::Type&) const { return "type"; }
  std::string_view operator()(const sk::Param&) const { return "param"; }
  std::string_view operator()(const sk::TypeParam&) const { return "type"; }
  std::string_view operator()(const sk::ThreadVar&) const { return "threadvar"; }
  std::string_view operator()(const sk::ResourceString&) const { return "resourcestring"; }
  std::string_view operator()(const sk::Label&) const { return "label"; }
  std::string_view operator()(const sk::Unit&) const { return "unit"; }
  std::string_view operator()(const sk::Namespace&) const { return "namespace"; }
  std::string_view operator()(const sk::Error&) const { return "error"; }
};

}  // namespace

void display_sym_kind_keyword(Db& db, Sym sym, std::string& out) {
  out += std::visit(KeywordOf{}, types::sym::kind(db, sym));
  out += ' ';
}

void write_sym_name(Db& db, Sym sym, std::string& out) { out += types::sym::display_name(db, sym); }

void write_type_params(Db& db, Sym sym, std::string& out, std::string_view open, std::string_view close) {
  const auto& params = db.sym_type_params(sym);
  if (!params) return;
  out += open;
  bool first = true;
  for (Sym p : *params) {
    if (!first) out += ',';
    first = false;
    out += types::sym::name_text(db, p).view();
  }
  out += close;
}

void write_generic_name(Db& db, Sym sym, std::string& out) {
  write_sym_name(db, sym, out);
  write_type_params(db, sym, out, "<", ">");
}

void write_qualified_generic_name(Db& db, Sym sym, std::string& out, bool with_unit_names) {
  const types::SymData& d = types::sym::data(db, sym);
  if (!d.parent) return;
  if (std::holds_alternative<sk::Param>(d.kind) || std::holds_alternative<sk::TypeParam>(d.kind)) return;
  const Sym parent = d.parent;
  write_qualified_generic_name(db, parent, out, with_unit_names);
  const types::SymKind& pk = types::sym::kind(db, parent);
  // Names inside a routine are not qualified by the routine.
  if (types::kind_is_method(pk)) return;
  if (types::kind_is_unit(pk) && !with_unit_names) return;
  write_generic_name(db, parent, out);
  out += '.';
}

}  // namespace korvex::display
