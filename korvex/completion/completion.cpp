/*
 * Turns the analyser's record at the cursor into completion entries, in two passes that each
 * branch on the record's completion kind. The symbol pass gathers candidates from the scope walk,
 * or unit names from packages and search paths, narrows them and appends them to the shared output
 * vector. The keyword pass maps the kind to a fixed table and appends one entry per token, whose
 * place in the table goes into the sort text. A kind that a pass has no branch for adds nothing
 * there, so many places get entries from one pass only.
 */
#include "korvex/completion/completion.h"

#include <span>
#include <unordered_set>

#include <fmt/format.h>

#include "korvex/completion/candidates.h"
#include "korvex/db/directory_unit_map.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/views.h"
#include "korvex/front/db_units.h"
#include "korvex/lexer/token_kind.h"
#include "korvex/parser/completion_kind.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"

namespace korvex::completion {

namespace {

using types::Sym;
using types::Ty;
using types::TypeClass;
using types::TypeClassSet;
using TK = lexer::TokenKind;
using DK = lexer::DirectiveKind;
namespace pc = parser::completion;

// Wraps a directive as a token so that reserved words and directives can stand in one table;
// keyword_entry takes the directive out again to find its name.
constexpr TK D(DK d) { return TK::directive(d); }

// ---- keyword lists ----

constexpr TK kMainFile[] = {TK::Program, TK::Library, D(DK::Package), TK::Unit};
// The order inside each of these tables is visible to the user: the index of a token becomes the
// number in its sort text, so moving an entry moves it in the list shown.
constexpr TK kProgramOrLibrary[] = {TK::Program, TK::Library};
constexpr TK kPackageBody[] = {D(DK::Requires), D(DK::Contains), TK::End};
// Library is a reserved word and so a plain token here, while the other three hints are
// directives.
constexpr TK kHintDirective[] = {D(DK::Deprecated), D(DK::Experimental), D(DK::Platform), TK::Library};
constexpr TK kPrivateOrProtected[] = {D(DK::Private), D(DK::Protected)};
constexpr TK kParamModifier[] = {TK::Const, TK::Var, D(DK::Out)};
// Words that may follow `class` in a type declaration, as in `class abstract`, `class helper` or
// `class of`.
constexpr TK kClassFamily[] = {D(DK::Abstract), D(DK::Sealed), D(DK::Helper), TK::Of, TK::End};
// Words that may follow `class` at the start of a member, as in `class var` or `class function`.
constexpr TK kClassMember[] = {TK::Var,       TK::ThreadVar, TK::Constructor, TK::Destructor,
                               TK::Procedure, TK::Function,  D(DK::Operator), TK::Property};
constexpr TK kClassMethod[] = {TK::Constructor, TK::Destructor, TK::Procedure, TK::Function, D(DK::Operator)};
constexpr TK kProcedureOrFunction[] = {TK::Procedure, TK::Function};
constexpr TK kPropertySpecifier[] = {D(DK::Index),   D(DK::Read),      D(DK::Write),     D(DK::Stored),
                                     D(DK::Default), D(DK::NoDefault), D(DK::Implements)};
constexpr TK kBinOp[] = {TK::Div, TK::Mod, TK::And, TK::As, TK::Or, TK::Xor, TK::Shl, TK::Shr, TK::Is, TK::Not, TK::In};

constexpr TK kProgramBlock[] = {TK::Uses,      TK::Type,      TK::Const,       TK::ResourceString,
                                TK::Var,       TK::ThreadVar, TK::Label,       TK::Procedure,
                                TK::Function,  TK::Constructor, TK::Destructor, TK::Class,
                                TK::Exports,   TK::Begin,     TK::Asm,         TK::End};
constexpr TK kInterface[] = {TK::Uses,      TK::Type,     TK::Const,   TK::ResourceString, TK::Var,
                             TK::ThreadVar, TK::Procedure, TK::Function, TK::Exports,       TK::Implementation};
constexpr TK kImplementation[] = {TK::Uses,        TK::Type,           TK::Const,        TK::ResourceString,
                                  TK::Var,         TK::ThreadVar,      TK::Procedure,    TK::Function,
                                  TK::Constructor, TK::Destructor,     TK::Class,        TK::Exports,
                                  TK::Label,       TK::Initialization, TK::Finalization, TK::End};
constexpr TK kClassMembers[] = {D(DK::Private),   D(DK::Protected), D(DK::Public),  D(DK::Published),
                                D(DK::Strict),    TK::Type,         TK::Const,      TK::Var,
                                TK::Class,        TK::Constructor,  TK::Destructor, TK::Procedure,
                                TK::Function,     TK::Property,     TK::End};
// Differs from the class list in having no protected or published section, and in having `case`
// for the variant part of a record.
constexpr TK kRecordMembers[] = {D(DK::Private), D(DK::Public),   D(DK::Strict),    TK::Type,
                                 TK::Const,      TK::Var,         TK::Class,        TK::Constructor,
                                 TK::Destructor, TK::Procedure,   TK::Function,     TK::Property,
                                 TK::Case,       TK::End};
constexpr TK kInterfaceMembers[] = {TK::Procedure, TK::Function, TK::Property, TK::End};
constexpr TK kLocalDecl[] = {TK::Type,     TK::Const, TK::ResourceString, TK::Var, TK::Procedure,
                             TK::Function, TK::Label, TK::Begin,          TK::Asm};

constexpr TK kTypeDecl[] = {TK::Array,     TK::Set,    TK::Record, TK::Class,         TK::Interface,
                            TK::Procedure, TK::Function, D(DK::Reference), TK::String, TK::File,
                            TK::Object,    TK::DispInterface, TK::Packed, TK::Type};
// Shorter than kTypeDecl: class, interface, object and dispinterface types are left out, since
// Pascal wants them declared under a name of their own.
constexpr TK kTypePlace[] = {TK::String, TK::Array, TK::Set, TK::Record, TK::Procedure, TK::Function, TK::File,
                             TK::Packed};
// A parameter's type is a type name or an open array, so `array` is the one keyword.
constexpr TK kParamType[] = {TK::Array};
constexpr TK kExpr[] = {TK::If};
// Besides the words that begin a statement this holds those that close or divide the block around
// it (until, else, except, finally, end), because the cursor may stand where the next statement
// would start.
constexpr TK kStatement[] = {TK::If,    TK::Case,      TK::Repeat, TK::While, TK::For,    TK::Try,     TK::Goto,
                             TK::Raise, TK::Inherited, TK::Begin,  TK::Asm,   TK::With,   TK::Var,     TK::Const,
                             TK::Until, TK::Else,      TK::Except, TK::Finally, TK::End};
constexpr TK kConstraints[] = {TK::Class, TK::Constructor, TK::Record};
// Repeats the three entries of kConstraints in the same places, so their sort texts do not change
// with the compiler version.
constexpr TK kConstraintsFrom13[] = {TK::Class, TK::Constructor, TK::Record, TK::Interface, D(DK::Unmanaged),
                                     D(DK::NonNull)};

// The spans returned here and by the two functions below view tables of static storage, so they
// stay valid after the call. The last three classes give an empty span, which leads to no keyword
// entries.
std::span<const TK> keyword_class_list(parser::KeywordClass c) {
  using KC = parser::KeywordClass;
  switch (c) {
    case KC::MainFile: return kMainFile;
    case KC::ProgramOrLibrary: return kProgramOrLibrary;
    case KC::PackageBody: return kPackageBody;
    case KC::HintDirective: return kHintDirective;
    case KC::PrivateOrProtected: return kPrivateOrProtected;
    case KC::ParamModifier: return kParamModifier;
    case KC::ClassFamily: return kClassFamily;
    case KC::ClassMember: return kClassMember;
    case KC::ClassMethod: return kClassMethod;
    case KC::ProcedureOrFunction: return kProcedureOrFunction;
    case KC::PropertySpecifier: return kPropertySpecifier;
    case KC::BinOp: return kBinOp;
    case KC::WarningCode:
    case KC::WarningLevel:
    case KC::ProcedureDirective: return {};
  }
  return {};
}

// The object kind counts only for member declarations; for the other tags it is not read.
std::span<const TK> decl_list(const parser::DeclContext& d) {
  using DC = parser::DeclContext;
  using OK = types::ObjectKind;
  switch (d.tag) {
    case DC::ProgramBlock: return kProgramBlock;
    case DC::Interface: return kInterface;
    case DC::Implementation: return kImplementation;
    case DC::LocalDecl: return kLocalDecl;
    case DC::MemberDecl:
      switch (d.object_kind) {
        case OK::Record: return kRecordMembers;
        case OK::Interface:
        case OK::DispInterface: return kInterfaceMembers;
        // Any object kind not named above gets the class list, including its published and strict
        // sections.
        default: return kClassMembers;
      }
  }
  return {};
}

// An ordinal type or a type reference gets no keywords; what is offered there comes from the
// symbol pass, narrowed by accepted_classes.
std::span<const TK> type_list(const parser::TypeContext& t) {
  using TC = parser::TypeContext;
  switch (t.tag) {
    case TC::TypeDecl: return kTypeDecl;
    case TC::Type:
    case TC::TypeArg: return kTypePlace;
    case TC::ParamType: return kParamType;
    case TC::OrdinalType:
    case TC::TypeRef: return {};
  }
  return {};
}

// The single token of a Token place is kept here for the span.
std::span<const TK> keyword_list(const parser::CompletionKind& kind, db::RootDatabase& db, TK& single) {
  // The visitor needs one return type for all alternatives of the variant, hence the explicit span
  // in its signature.
  return std::visit(
      [&](const auto& k) -> std::span<const TK> {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, TK>) {
          // The span points at the caller's variable, so the list must be used up before `single`
          // goes out of scope or is written again.
          single = k;
          return std::span<const TK>(&single, 1);
        } else if constexpr (std::is_same_v<K, parser::KeywordClass>) {
          return keyword_class_list(k);
        } else if constexpr (std::is_same_v<K, parser::DeclContext>) {
          return decl_list(k);
        } else if constexpr (std::is_same_v<K, parser::TypeContext>) {
          return type_list(k);
        } else if constexpr (std::is_same_v<K, pc::Argument> || std::is_same_v<K, parser::ExprContext>) {
          return kExpr;
        } else if constexpr (std::is_same_v<K, pc::Statement>) {
          return kStatement;
        } else if constexpr (std::is_same_v<K, pc::TypeParamConstraint>) {
          // The database is needed for this test alone: the compiler version decides between the
          // two constraint tables.
          if (db::env_options::version(db) >= env::CompilerVersion::Delphi13) return kConstraintsFrom13;
          return kConstraints;
        } else {
          // Kinds such as members, unit references, unit names and labels end here with an empty
          // list.
          return {};
        }
      },
      kind);
}

// ---- symbol entries ----

constexpr TypeClassSet kAllClasses{(1u << types::kTypeClassCount) - 1};

// Gives the type classes a symbol's type must belong to at this place; type_place hands the set to
// the Forms filter. Symbols without a type pass that filter whatever the set holds, so a narrow
// set does not keep them out.
TypeClassSet accepted_classes(const parser::TypeContext& t) {
  using TC = parser::TypeContext;
  using TR = parser::TypeRefContext;
  if (t.tag == TC::OrdinalType) return {TypeClass::Char, TypeClass::WChar, TypeClass::Enum, TypeClass::Int, TypeClass::Long};
  if (t.tag != TC::TypeRef) return kAllClasses;
  switch (t.ref.tag) {
    case TR::Unspecified:
    case TR::Pointer: return kAllClasses;
    case TR::ClassRef:
    case TR::Class:
    case TR::Attribute:
    case TR::Exception: return {TypeClass::Instance};
    // In an ancestor list the kind of declaration decides: an interface takes interfaces, a class
    // helper takes helpers, and any other heritage takes classes.
    case TR::BaseType:
      switch (t.ref.heritage) {
        case parser::HeritageKind::Interface: return {TypeClass::Interface};
        case parser::HeritageKind::ClassHelper: return {TypeClass::Helper};
        default: return {TypeClass::Instance};
      }
    case TR::Interface: return {TypeClass::Interface};
    case TR::TypeConstraint: return {TypeClass::Instance, TypeClass::Interface};
    case TR::Record: {
      // Starts from the full set and clears one bit per refused class. A class with code 3, for
      // instance, has the mask 1 << 3 = 8, and the AND with its complement drops that bit and
      // keeps the rest.
      TypeClassSet s = kAllClasses;
      uint32_t bits = s.bits();
      for (TypeClass c : {TypeClass::Instance, TypeClass::Interface, TypeClass::ClassRef, TypeClass::Procedure,
                          TypeClass::Helper, TypeClass::GenParam})
        bits &= ~(1u << static_cast<uint8_t>(c));
      return TypeClassSet(bits);
    }
  }
  return kAllClasses;
}

// Moves the last element into the place of the first occurrence of `sym`.
void remove_sym(std::vector<Sym>& syms, Sym sym) {
  // A null symbol means that there is nothing to exclude, as when excluded_type finds no
  // declaration in progress.
  if (!sym) return;
  for (Sym& s : syms) {
    if (s == sym) {
      // If the match is the last element it is assigned to itself and then popped. The return must
      // follow at once, since pop_back invalidates the end iterator the loop holds.
      s = syms.back();
      syms.pop_back();
      return;
    }
  }
}

// The type being declared, which a type place inside its own definition
// must not offer.
Sym excluded_type(db::TypesDb& t, const db::KibitzResult& result, const parser::TypeContext& tc) {
  // For an ancestor, the object scope at the cursor belongs to the class being declared, so its
  // symbol is left out even when it already has a type. Without such a scope the general rule
  // below applies.
  if (tc.tag == parser::TypeContext::TypeRef && tc.ref.tag == parser::TypeRefContext::BaseType)
    if (const types::sema_scope::Object* scope = kibitz_current_scope(result))
      if (scope->ty)
        if (const Sym declaring = types::ty::declaring_sym(t, scope->ty)) return declaring;
  const Sym declaring = result.context.declaring_type;
  // Only a declaration that has no type yet is left out. For `TAlias = ` the name is dropped,
  // while a class whose body is being parsed already declares its type and may be named by its own
  // fields.
  if (declaring && !types::sym::declared_type(t, declaring)) return declaring;
  return Sym();
}

// Unlike collect_completion_items this applies no type filter: each symbol gives one entry, in the
// order of the input.
void append_entries(types::Db& db, const std::vector<Sym>& syms, std::vector<CompletionEntry>& out) {
  out.reserve(out.size() + syms.size());
  for (Sym s : syms) out.push_back(completion_item_for_sym(db, s));
}

// The state of one request. It holds references to the caller's record, options and output, so it
// must not outlive the call that made it.
struct SymbolCompletion {
  db::RootDatabase& db;
  db::TypesDb t;
  // Has to stay above `units`: members are constructed in declaration order, and the constructor
  // passes this store to that one.
  front::NamespaceStore namespaces;
  front::DbUnits units;
  db::KibitzResult& result;
  const CompletionOptions& options;
  std::vector<CompletionEntry>& out;

  SymbolCompletion(db::RootDatabase& d, db::KibitzResult& r, const CompletionOptions& o,
                   std::vector<CompletionEntry>& entries)
      : db(d), t(d), units(d, namespaces, types::Unit()), result(r), options(o), out(entries) {}

  // Adds exactly one entry. With the prefix "Zed." the unit Zed.Named gives "Named"; if the prefix
  // does not match, the second try without a prefix yields the whole name, so `entry` is set by
  // the time it is dereferenced.
  void unit_name() {
    const std::string_view name = db::unit::name(db, result.unit).view();
    const std::string& prefix = result.context.qualified_ident_prefix;
    std::optional<CompletionEntry> entry;
    if (!prefix.empty()) entry = match_completion_prefix(name, prefix, kUnitNameKind);
    if (!entry) entry = match_completion_prefix(name, std::nullopt, kUnitNameKind);
    out.push_back(std::move(*entry));
  }

  // The walk visits types and scopes only; the type being declared, the inaccessible symbols and
  // the wrong type classes are then taken out in turn.
  void type_place(const parser::TypeContext& tc) {
    const TypeClassSet accepted = accepted_classes(tc);
    const Sym excluded = excluded_type(t, result, tc);
    std::vector<Sym> syms = collect_scope_completions(
        db, units, result, scope_filter::kTypesOnly | scope_filter::kResolveGenerics);
    remove_sym(syms, excluded);
    filter_accessible(db, result, false, syms);
    std::vector<CompletionEntry> entries =
        collect_completion_items(t, syms, ValidType{ValidType::Forms, Ty(), accepted});
    // The first entry counts as already sorted, so sorting starts at 1. For an empty list 1 would
    // lie past the end, which the sort answers with a panic.
    if (!entries.empty()) insertion_sort_completion_items(entries, 1);
    for (auto& e : entries) out.push_back(std::move(e));
  }

  // A read or write specifier narrows the walk by the property it belongs to: a class property
  // sees class members, an instance property sees instance members. Without a known property no
  // such bit is set.
  void members(const parser::MemberContext& mc) {
    uint16_t flags = scope_filter::kResolveGenerics;
    const bool accessor = mc.tag == parser::MemberContext::Accessor && mc.sym;
    if (accessor)
      flags |= types::sym::is_class_member(t, mc.sym) ? scope_filter::kClassOnly : scope_filter::kInstanceOnly;
    std::vector<Sym> syms = collect_scope_completions(db, units, result, flags);
    if (accessor) remove_sym(syms, mc.sym);
    // After a type's name only what the type itself offers: class members,
    // constructors, nested types and constants.
    filter_accessible(db, result, mc.tag == parser::MemberContext::Type, syms);
    append_entries(t, syms, out);
  }

  // Offers all accessible symbols whatever their type; the type an expression should have is not
  // taken into account.
  void expression() {
    std::vector<Sym> syms = collect_scope_completions(db, units, result, scope_filter::kResolveGenerics);
    filter_accessible(db, result, false, syms);
    // The walk meets the units named in uses clauses before the used units'
    // symbols, as lookup prefers them; the list shows them after.
    std::vector<CompletionEntry> entries;
    // Collected in a list of its own so that the sort moves these entries only and leaves alone
    // what `out` already held.
    append_entries(t, syms, entries);
    if (!entries.empty()) insertion_sort_completion_items(entries, 1);
    for (auto& e : entries) out.push_back(std::move(e));
  }

  void unit_refs() {
    UnitNameContext cx;
    std::vector<CompletionEntry> entries;
    cx.out = &entries;
    const db::Unit unit = result.unit;
    // Names already used go into `seen` before any are collected. When the unit has a separate
    // interface, the names in that one's uses clauses are added too.
    collect_unit_name_set(db, db::unit::used_units(db, unit), cx.seen);
    if (const db::Unit intf = db::unit::intf(db, unit); intf && intf != unit)
      collect_unit_name_set(db, db::unit::used_units(db, intf), cx.seen);
    cx.seen.insert(db::unit::name(db, unit));
    // The prefix is set only when there is one, because an absent prefix stands for the whole
    // name. It views the string in `result`, which outlives `cx`.
    if (!result.context.qualified_ident_prefix.empty()) cx.prefix = result.context.qualified_ident_prefix;

    const db::Package package = db::unit::package(db, unit);
    std::unordered_set<uint32_t> visited;
    collect_package_unit_names(db, package, cx, visited);
    for (const db::SearchPathEntry& dir : db::package_unit_search_paths(db, package)) {
      for (const wisp::WispText& name : db::directory_unit_map(db, dir.dir).names()) {
        if (cx.seen.insert(name)) continue;
        if (auto item = match_completion_prefix(name.view(), cx.prefix, kUnitNameKind)) {
          // The labels are kept for the namespace step below, which works on what is left after
          // the prefix and not on full unit names.
          cx.labels.insert(item->label);
          entries.push_back(std::move(*item));
        }
      }
    }
    // Takes the part of each label before its first dot. With the prefix "A." the unit A.C.D has
    // the label "C.D" and so gives the namespace "C"; a label without a dot gives none.
    if (options.unit_namespaces) {
      wisp::NameSet namespaces;
      for (const wisp::WispText& label : cx.labels) {
        const std::string_view text = label.view();
        const size_t dot = text.find('.');
        if (dot == std::string_view::npos) continue;
        const std::string_view head = text.substr(0, dot);
        // A head that is itself the label of a unit is already in the list and is not repeated as
        // a namespace. The set merges heads shared by several units.
        if (cx.labels.contains(head)) continue;
        namespaces.insert(wisp::WispText(head));
      }
      for (const wisp::WispText& name : namespaces) {
        CompletionEntry entry;
        entry.label = name;
        entry.kind = kNamespaceKind;
        entries.push_back(std::move(entry));
      }
    }
    for (auto& e : entries) out.push_back(std::move(e));
  }

  // Chooses the handler at compile time for each alternative of the variant. Arguments,
  // expressions and statements share one handler, and alternatives without a branch add nothing.
  void run() {
    std::visit(
        [&](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, pc::UnitName>) {
            unit_name();
          } else if constexpr (std::is_same_v<K, parser::TypeContext>) {
            type_place(k);
          } else if constexpr (std::is_same_v<K, parser::MemberContext>) {
            members(k);
          } else if constexpr (std::is_same_v<K, pc::Argument> || std::is_same_v<K, parser::ExprContext> ||
                               std::is_same_v<K, pc::Statement>) {
            expression();
          } else if constexpr (std::is_same_v<K, parser::UnitRefContext>) {
            unit_refs();
          }
        },
        result.context.completion_kind);
  }
};

}  // namespace

CompletionEntry keyword_entry(size_t index, lexer::TokenKind token) {
  const std::string_view name = token.kind == TK::Directive ? lexer::directive_kind_name(lexer::as_directive(token))
                                                              : lexer::token_kind_name(token.kind);
  std::string label(name);
  // Lowers ASCII letters only and does not depend on the locale.
  for (char& c : label)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  CompletionEntry entry;
  // The padding keeps text order equal to list order: "~02" sorts before "~10", whereas "~2" would
  // sort after it. Two digits are enough for the tables above, the longest of which has 19
  // entries.
  entry.sort_text = wisp::WispText(fmt::format("~{:02}{}", index, label));
  entry.label = wisp::WispText(label);
  entry.kind = kKeywordKind;
  return entry;
}

void complete_symbols(std::vector<CompletionEntry>& out, db::KibitzResult& result, db::RootDatabase& db,
                      const CompletionOptions& options) {
  SymbolCompletion(db, result, options, out).run();
}

// `single` lives as long as the loop, which keeps the one-token span valid.
void complete_keywords(std::vector<CompletionEntry>& out, const db::KibitzResult& result, db::RootDatabase& db) {
  TK single;
  const std::span<const TK> list = keyword_list(result.context.completion_kind, db, single);
  for (size_t i = 0; i < list.size(); ++i) out.push_back(keyword_entry(i, list[i]));
}

// Takes the record by value because the symbol pass needs it mutable; a caller that is done with
// it can move it in.
std::vector<CompletionEntry> build_completion_entries(db::KibitzResult result, db::RootDatabase& db,
                                                      const CompletionOptions& options) {
  std::vector<CompletionEntry> out;
  if (options.symbols) complete_symbols(out, result, db, options);
  if (options.keywords) complete_keywords(out, result, db);
  return out;
}

}  // namespace korvex::completion
