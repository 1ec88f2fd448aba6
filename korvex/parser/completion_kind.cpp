/*
 * Turns a CompletionKind into a short debug string. debug_text dispatches on the active
 * alternative through Printer, which wraps the text in the kind's name and hands tagged contexts
 * to the helper functions above it. These nest: a type declaration prints its declaration context,
 * and a type reference prints its own inner context. Plain enums are printed by using their
 * numeric value as an index into a name table, so tables and enums must change together.
 */
#include "korvex/parser/completion_kind.h"

#include <fmt/format.h>

namespace korvex::parser {
namespace {

// Entry n names the KeywordClass with value n: MainFile is 0 and BinOp is 14. The array takes its
// size from the list, so a name left out still compiles, but later classes print the wrong name
// and the last one reads past the end.
constexpr std::string_view kKeywordClassNames[] = {
    "MainFile", "ProgramOrLibrary", "PackageBody", "HintDirective", "WarningCode", "WarningLevel",
    "PrivateOrProtected", "ParamModifier", "ProcedureDirective", "ClassFamily", "ClassMember", "ClassMethod",
    "ProcedureOrFunction", "PropertySpecifier", "BinOp",
};
constexpr std::string_view kExprContextNames[] = {"Normal", "Constant", "Conditional"};
// Indexed by the value of types::ObjectKind, so the entries must keep that enum's order.
constexpr std::string_view kObjectKindNames[] = {"Class", "Object", "Record", "Interface",
                                                 "DispInterface", "ClassHelper", "RecordHelper"};
constexpr std::string_view kHeritageNames[] = {"Class", "Object", "Interface", "ClassHelper"};

// The doubled braces are fmt's escape for literal ones: a symbol with value 7 gives "Id { value: 7
// }".
std::string sym_text(types::Sym s) { return fmt::format("Id {{ value: {} }}", s.value); }

std::string decl_text(const DeclContext& d) {
  switch (d.tag) {
    case DeclContext::ProgramBlock: return "ProgramBlock";
    case DeclContext::Interface: return "Interface";
    case DeclContext::Implementation: return "Implementation";
    case DeclContext::MemberDecl:
      // Only this tag reads object_kind, giving for example "MemberDecl(Record)".
      return fmt::format("MemberDecl({})", kObjectKindNames[static_cast<uint8_t>(d.object_kind)]);
    case DeclContext::LocalDecl: return "LocalDecl";
  }
  // Reached only when the tag holds none of the enumerators. Leaving out a default label lets
  // compilers warn when a new tag has no case.
  return "?";
}

std::string type_ref_text(const TypeRefContext& r) {
  switch (r.tag) {
    case TypeRefContext::Unspecified: return "Unspecified";
    case TypeRefContext::Pointer:
      // A symbol value of 0 means that no symbol is known, printed as None; value 7 gives
      // "Pointer(Some(Id { value: 7 }))".
      return r.sym.value ? fmt::format("Pointer(Some({}))", sym_text(r.sym)) : "Pointer(None)";
    case TypeRefContext::ClassRef: return fmt::format("ClassRef({})", sym_text(r.sym));
    case TypeRefContext::BaseType:
      return fmt::format("BaseType({})", kHeritageNames[static_cast<uint8_t>(r.heritage)]);
    case TypeRefContext::Class: return "Class";
    case TypeRefContext::Interface: return "Interface";
    case TypeRefContext::Attribute: return "Attribute";
    case TypeRefContext::TypeConstraint: return "TypeConstraint";
    case TypeRefContext::Exception: return "Exception";
    case TypeRefContext::Record: return "Record";
  }
  return "?";
}

std::string type_text(const TypeContext& t) {
  switch (t.tag) {
    case TypeContext::TypeDecl:
      // The one tag with two payloads, for example "TypeDecl { context: Interface, sym: Id {
      // value: 7 } }".
      return fmt::format("TypeDecl {{ context: {}, sym: {} }}", decl_text(t.context), sym_text(t.sym));
    case TypeContext::Type: return "Type";
    case TypeContext::OrdinalType: return "OrdinalType";
    case TypeContext::TypeArg: return "TypeArg";
    case TypeContext::ParamType: return "ParamType";
    case TypeContext::TypeRef: return fmt::format("TypeRef({})", type_ref_text(t.ref));
  }
  return "?";
}

std::string member_text(const MemberContext& m) {
  switch (m.tag) {
    case MemberContext::Expr: return "Expr";
    case MemberContext::Type: return "Type";
    case MemberContext::Accessor: return fmt::format("Accessor({})", sym_text(m.sym));
    case MemberContext::FieldName: return "FieldName";
    case MemberContext::MethodName: return "MethodName";
  }
  return "?";
}

std::string unit_ref_text(const UnitRefContext& u) {
  switch (u.tag) {
    case UnitRefContext::Unit: return u.section == UnitSection::Intf ? "Unit(Intf)" : "Unit(Impl)";
    case UnitRefContext::Program: return "Program";
    case UnitRefContext::Package: return "Package";
  }
  return "?";
}

// Visitor with an overload for each alternative of CompletionKind. std::visit needs a call that
// fits every alternative, so a new one that no overload accepts fails to compile here.
struct Printer {
  std::string operator()(completion::None) const { return "None"; }
  std::string operator()(lexer::TokenKind t) const { return fmt::format("Token({})", lexer::debug_text(t)); }
  std::string operator()(KeywordClass c) const {
    return fmt::format("TokenClass({})", kKeywordClassNames[static_cast<uint8_t>(c)]);
  }
  std::string operator()(completion::UnitName) const { return "UnitName"; }
  std::string operator()(const DeclContext& d) const { return fmt::format("Decl({})", decl_text(d)); }
  std::string operator()(const TypeContext& t) const { return fmt::format("Type({})", type_text(t)); }
  std::string operator()(const MemberContext& m) const { return fmt::format("Member({})", member_text(m)); }
  // fmt prints a uint8_t as a number, not as a character, so index 1 appears as "1".
  std::string operator()(completion::Argument a) const { return fmt::format("Argument {{ index: {} }}", a.index); }
  std::string operator()(ExprContext e) const {
    return fmt::format("Expr({})", kExprContextNames[static_cast<uint8_t>(e)]);
  }
  std::string operator()(completion::Statement) const { return "Statement"; }
  std::string operator()(completion::TypeParamConstraint) const { return "TypeParamConstraint"; }
  std::string operator()(const UnitRefContext& u) const { return fmt::format("UnitRef({})", unit_ref_text(u)); }
  std::string operator()(completion::PackageRef) const { return "PackageRef"; }
  std::string operator()(completion::Label) const { return "Label"; }
  std::string operator()(completion::StringLiteral) const { return "StringLiteral"; }
  std::string operator()(completion::DocComment) const { return "DocComment"; }
  std::string operator()(completion::CompilerDirective) const { return "CompilerDirective"; }
  std::string operator()(completion::ConditionalSymbol) const { return "ConditionalSymbol"; }
};

}  // namespace

std::string debug_text(const CompletionKind& k) { return std::visit(Printer{}, k); }

}  // namespace korvex::parser
