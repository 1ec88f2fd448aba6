/*
 * Models the completion kinds as one std::variant of plain values. Kinds without detail are empty
 * structs, simple choices are enums, and kinds with detail are structs made of a tag and the
 * fields that some tags use. Every struct has a defaulted equality, so whole kinds can be compared
 * directly. The enum values also serve as indexes into the name tables behind debug_text.
 */
#pragma once
// What may stand at the code-insight cursor when a completion parse stops:
// the parser stores one of these into the analyser's code-insight context.
// Variant order is binding (index() is the kind's tag).

#include <cstdint>
#include <string>
#include <variant>

#include "korvex/lexer/token_kind.h"
#include "korvex/types/enums.h"
#include "korvex/types/ids.h"

namespace korvex::parser {

// A new class also needs its name at the same position in kKeywordClassNames.
enum class KeywordClass : uint8_t {
  MainFile, ProgramOrLibrary, PackageBody, HintDirective, WarningCode, WarningLevel,
  PrivateOrProtected, ParamModifier, ProcedureDirective, ClassFamily, ClassMember, ClassMethod,
  ProcedureOrFunction, PropertySpecifier, BinOp,
};

enum class ExprContext : uint8_t { Normal, Constant, Conditional };

struct DeclContext {
  enum Tag : uint8_t { ProgramBlock, Interface, Implementation, MemberDecl, LocalDecl };
  Tag tag = ProgramBlock;
  types::ObjectKind object_kind = types::ObjectKind::Class;  // MemberDecl only
  // Compares every field, including those the tag does not use: two ProgramBlock contexts with
  // different object_kind values are unequal. Leave unused fields at their defaults. The same
  // holds for the other tagged structs below.
  friend bool operator==(const DeclContext&, const DeclContext&) = default;
};

enum class HeritageKind : uint8_t { Class, Object, Interface, ClassHelper };

struct TypeRefContext {
  enum Tag : uint8_t {
    Unspecified, Pointer, ClassRef, BaseType, Class, Interface, Attribute, TypeConstraint, Exception, Record,
  };
  Tag tag = Unspecified;
  // For Pointer, value 0 means that no symbol is given.
  types::Sym sym;                             // Pointer (optional), ClassRef
  HeritageKind heritage = HeritageKind::Class;  // BaseType
  friend bool operator==(const TypeRefContext&, const TypeRefContext&) = default;
};

struct TypeContext {
  enum Tag : uint8_t { TypeDecl, Type, OrdinalType, TypeArg, ParamType, TypeRef };
  Tag tag = Type;
  // Carries the place of the declaration along with its symbol, so one TypeContext holds all that
  // debug_text prints for a type declaration.
  DeclContext context;   // TypeDecl
  types::Sym sym;        // TypeDecl
  TypeRefContext ref;    // TypeRef
  friend bool operator==(const TypeContext&, const TypeContext&) = default;
};

struct MemberContext {
  enum Tag : uint8_t { Expr, Type, Accessor, FieldName, MethodName };
  Tag tag = Expr;
  types::Sym sym;  // Accessor
  friend bool operator==(const MemberContext&, const MemberContext&) = default;
};

enum class UnitSection : uint8_t { Intf, Impl };

struct UnitRefContext {
  enum Tag : uint8_t { Unit, Program, Package };
  Tag tag = Unit;
  UnitSection section = UnitSection::Intf;  // Unit
  friend bool operator==(const UnitRefContext&, const UnitRefContext&) = default;
};

namespace completion {
// None is the first alternative of CompletionKind, so a default-constructed kind is None. These
// structs are empty: two of the same type are always equal, and the type itself is the
// information.
struct None { friend bool operator==(None, None) = default; };
struct UnitName { friend bool operator==(UnitName, UnitName) = default; };
struct Argument { uint8_t index = 0; friend bool operator==(Argument, Argument) = default; };
struct Statement { friend bool operator==(Statement, Statement) = default; };
struct TypeParamConstraint { friend bool operator==(TypeParamConstraint, TypeParamConstraint) = default; };
struct PackageRef { friend bool operator==(PackageRef, PackageRef) = default; };
struct Label { friend bool operator==(Label, Label) = default; };
struct StringLiteral { friend bool operator==(StringLiteral, StringLiteral) = default; };
struct DocComment { friend bool operator==(DocComment, DocComment) = default; };
struct CompilerDirective { friend bool operator==(CompilerDirective, CompilerDirective) = default; };
struct ConditionalSymbol { friend bool operator==(ConditionalSymbol, ConditionalSymbol) = default; };
}  // namespace completion

using CompletionKind = std::variant<completion::None, lexer::TokenKind, KeywordClass, completion::UnitName,
                                    DeclContext, TypeContext, MemberContext, completion::Argument,
                                    ExprContext, completion::Statement, completion::TypeParamConstraint,
                                    UnitRefContext, completion::PackageRef, completion::Label,
                                    completion::StringLiteral, completion::DocComment,
                                    completion::CompilerDirective, completion::ConditionalSymbol>;
// Guards the number of alternatives only. Swapping two of them still passes although it changes
// their index() values; ExprContext, for example, must stay at 8.
static_assert(std::variant_size_v<CompletionKind> == 18);

// True for all three ExprContext values, but not for related kinds such as Statement or Argument.
inline bool is_expr_completion(const CompletionKind& k) { return std::holds_alternative<ExprContext>(k); }

// Debug form: "Token(Unit)", "TokenClass(ProgramOrLibrary)", "UnitRef(Unit(Intf))",
// "Type(TypeRef(Attribute))", "Argument { index: 1 }", "Expr(Conditional)".
std::string debug_text(const CompletionKind& k);

}  // namespace korvex::parser
