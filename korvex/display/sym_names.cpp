/*
 * Each writer appends to the string it is given, so a caller builds a declaration by calling them
 * in the order of the text. The name and the type-parameter list are joined into a generic name,
 * and the qualifying writer recurses to the outermost container and adds such a name for each
 * level on the way back. Writing constraints calls display_ty, which may create records, so that
 * path works on copies of the database's lists.
 */
#include "korvex/display/sym_names.h"

#include <array>
#include <variant>

#include "korvex/display/ty_display.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"

namespace korvex::display {

namespace sk = types::sym_kind;

namespace {

// The word is picked by the numeric value of `kind`, so the table has to keep the order of the
// MethodKind enumerators. A value past the ninth entry yields "procedure" instead of reading
// outside the array.
std::string_view method_keyword(types::MethodKind kind) {
  static constexpr std::array<std::string_view, 9> kWords = {
      "procedure",      "function",          "constructor",      "destructor",     "class procedure",
      "class function", "class constructor", "class destructor", "class operator",
  };
  auto i = static_cast<size_t>(kind);
  return i < kWords.size() ? kWords[i] : std::string_view("procedure");
}

// std::visit needs a call operator for each alternative of the symbol kind, so a new kind does not
// compile until it is given a word here. The words are not unique: both sorts of constant give
// "const", and a type parameter gives "type".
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
    // No space follows the comma here, giving "<K,V>"; the constrained form separates with ", ".
    if (!first) out += ',';
    first = false;
    out += types::sym::name_text(db, p).view();
  }
  out += close;
}

namespace {

// A type parameter's constraints as written: the kind keywords, the types,
// then `constructor`.
std::string constraint_text(Db& db, Sym param) {
  namespace kw = types::ty_data::gen_param_keyword;
  const types::Ty ty = types::sym::ty(db, param);
  const auto* gp = ty ? types::ty::get_if<types::ty_data::GenParam>(db, ty) : nullptr;
  // A parameter without a type, or whose type is not a GenParam, counts as unconstrained: the
  // empty text makes the caller write its name alone.
  if (!gp) return {};
  // Copied: displaying a type may create records.
  const uint8_t keywords = gp->keywords;
  const std::vector<types::Ty> constraints = *gp->constraints;
  std::string out;
  auto item = [&out](std::string_view text) {
    if (!out.empty()) out += ", ";
    out += text;
  };
  if (keywords & kw::kClass) item("class");
  if (keywords & kw::kRecord) item("record");
  if (keywords & kw::kInterface) item("interface");
  if (keywords & kw::kUnmanaged) item("unmanaged");
  if (keywords & kw::kNonNull) item("nonnull");
  for (types::Ty c : constraints) {
    std::string text;
    display_ty(db, c, text);
    item(text);
  }
  if (keywords & kw::kConstructor) item("constructor");
  return out;
}

}  // namespace

// A group's constraints are written only once the next parameter differs. With K and V both
// "class, constructor" and W free, V follows after ", ", then W triggers ": class, constructor"
// and "; ", giving "<K, V: class, constructor; W>". Only neighbours are compared, so equal
// constraints further apart form separate groups.
void write_constrained_type_params(Db& db, Sym sym, std::string& out) {
  const auto& params = db.sym_type_params(sym);
  if (!params) return;
  // Copied: reading constraint types may add type-parameter lists.
  const std::vector<Sym> list = *params;
  out += '<';
  std::string pending;  // the constraints of the group being written
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string constraints = constraint_text(db, list[i]);
    if (i > 0) {
      if (constraints == pending) {
        out += ", ";
      } else {
        if (!pending.empty()) {
          out += ": ";
          out += pending;
        }
        out += "; ";
      }
    }
    out += types::sym::name_text(db, list[i]).view();
    pending = constraints;
  }
  // The last group has no successor to trigger its constraints, so they are written here.
  if (!pending.empty()) {
    out += ": ";
    out += pending;
  }
  out += '>';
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
  // Recursing before looking at the parent's kind keeps the outer containers when the parent is a
  // routine: a local of TItem.Map still gets "TItem." in front.
  write_qualified_generic_name(db, parent, out, with_unit_names);
  const types::SymKind& pk = types::sym::kind(db, parent);
  // Names inside a routine are not qualified by the routine.
  if (types::kind_is_method(pk)) return;
  if (types::kind_is_unit(pk) && !with_unit_names) return;
  write_generic_name(db, parent, out);
  out += '.';
}

}  // namespace korvex::display
