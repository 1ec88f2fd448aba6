/*
 * Picks the documentation kind of a symbol and spells the file stem of its topic. sym_doc_kind
 * visits the variant of symbol kinds; some alternatives map straight to an answer, while types,
 * units and methods go to helpers that look at the declared type, the unit's origin, or the method
 * kind and its parent. The helpers fall back to a general kind such as Type or Unit instead of
 * failing. sym_file_stem works independently of the kind and only rewrites the text of the
 * signature key.
 */
#include "korvex/analysis/sym_doc_kind.h"

#include <type_traits>
#include <variant>

#include "korvex/db/records.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/views.h"
#include "korvex/display/doc_id.h"
#include "korvex/types/records.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "korvex/utils/operator_names.h"

namespace korvex::analysis {

namespace {

namespace k = types::sym_kind;
using types::MethodKind;
using types::Sym;
using types::Ty;

// Tests run from the specific to the general: procedural types, then object types, then
// enumerations. Whatever passes through all of them, like a null type, is a plain Type.
DocKind type_doc_kind(types::Db& db, Ty t) {
  if (!t) return DocKind::Type;
  if (types::ty::proc_def(db, t)) return DocKind::Delegate;
  if (const types::ObjectDef def = types::ty::object_def(db, t)) {
    switch (types::object_def::kind(db, def)) {
      case types::ObjectKind::Class: return DocKind::Class;
      case types::ObjectKind::Object: return DocKind::Object;
      case types::ObjectKind::Record: return DocKind::Record;
      case types::ObjectKind::Interface:
        // A method reference is held as an interface definition, so this flag is what puts it with
        // the procedural types under Delegate.
        return types::object_def::is_method_reference(db, def) ? DocKind::Delegate : DocKind::Interface;
      case types::ObjectKind::DispInterface: return DocKind::DispInterface;
      case types::ObjectKind::ClassHelper: return DocKind::ClassHelper;
      case types::ObjectKind::RecordHelper: return DocKind::RecordHelper;
    }
  }
  if (types::ty::is_ordinal_kind(db, t, types::OrdinalKind::Enumeration)) return DocKind::Enumeration;
  return DocKind::Type;
}

DocKind unit_doc_kind(db::TypesDb& db, Sym sym) {
  const types::Unit unit = types::ty::unit(db, types::sym::ty(db, sym));
  if (!unit) return DocKind::Unit;
  db::RootDatabase& root = db.database();
  const db::UnitOrigin origin = db::unit_info::origin(root, db::unit::info(root, unit));
  // The source kind is consulted only for an origin tagged Source; a unit of any other origin is
  // reported as Unit.
  if (origin.tag != db::UnitOrigin::Source) return DocKind::Unit;
  switch (origin.source_kind) {
    case db::UnitKind::Unit: return DocKind::Unit;
    case db::UnitKind::Program: return DocKind::Application;
    case db::UnitKind::Library: return DocKind::Library;
    case db::UnitKind::Package: return DocKind::Package;
  }
  return DocKind::Unit;
}

DocKind method_doc_kind(types::Db& db, Sym sym, MethodKind kind) {
  switch (kind) {
    case MethodKind::Constructor: return DocKind::Constructor;
    case MethodKind::Destructor: return DocKind::Destructor;
    case MethodKind::ClassConstructor: return DocKind::ClassConstructor;
    case MethodKind::ClassDestructor: return DocKind::ClassDestructor;
    // The method kind does not tell conversions from other operators, so the internal name is
    // mapped to an operator kind and tested.
    case MethodKind::ClassOperator:
      return utils::is_conversion_operator(
                 utils::operator_kind_from_internal_name(types::sym::name_text(db, sym).view()))
                 ? DocKind::ConversionOperator
                 : DocKind::Operator;
    default: {
      // Every remaining method kind is judged by its parent: a type makes it a Method, while a
      // missing or non-type parent makes it a Routine. The null test comes first so that no kind
      // is read from a null symbol.
      const Sym parent = types::sym::parent(db, sym);
      return parent && types::kind_is_type(types::sym::kind(db, parent)) ? DocKind::Method : DocKind::Routine;
    }
  }
}

}  // namespace

// The last branch takes every alternative not named before it, so a symbol kind added to the
// variant becomes Variable without a compile error.
DocKind sym_doc_kind(db::TypesDb& db, Sym sym) {
  const types::SymData& d = types::sym::data(db, sym);
  return std::visit(
      [&](const auto& kind) -> DocKind {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, k::Constant>) {
          // An untyped constant must be caught before its type is inspected; it is reported as
          // Constant.
          return d.ty && types::ty::is_ordinal_kind(db, d.ty, types::OrdinalKind::Enumeration) ? DocKind::EnumMember
                                                                                                : DocKind::Constant;
        } else if constexpr (std::is_same_v<K, k::TypedConstant>) {
          // Stays Constant even when its type is an enumeration, unlike the branch above.
          return DocKind::Constant;
        } else if constexpr (std::is_same_v<K, k::Field>) {
          return DocKind::Field;
        } else if constexpr (std::is_same_v<K, k::Property>) {
          return DocKind::Property;
        } else if constexpr (std::is_same_v<K, k::ResourceString>) {
          return DocKind::ResourceString;
        } else if constexpr (std::is_same_v<K, k::Label>) {
          return DocKind::Label;
        } else if constexpr (std::is_same_v<K, k::TypeParam> || std::is_same_v<K, k::Error>) {
          return DocKind::Type;
        } else if constexpr (std::is_same_v<K, k::Method>) {
          return method_doc_kind(db, sym, kind.kind);
        } else if constexpr (std::is_same_v<K, k::Type>) {
          return type_doc_kind(db, types::sym::declared_type(db, sym));
        } else if constexpr (std::is_same_v<K, k::Unit>) {
          return unit_doc_kind(db, sym);
        } else if constexpr (std::is_same_v<K, k::Namespace>) {
          return DocKind::Unit;
        } else {
          // Var, ThreadVar, Param
          return DocKind::Variable;
        }
      },
      d.kind);
}

// As an example of the rewriting, "TMap<K, V>" becomes "TMap(K,V)". Replacing or dropping single
// ASCII bytes leaves UTF-8 names intact, and the result never outgrows the reserved key size.
std::string sym_file_stem(types::Db& db, Sym sym) {
  std::string key;
  display::display_sym_signature_key(db, sym, key);
  std::string out;
  out.reserve(key.size());
  for (char c : key) {
    if (c == '<')
      out += '(';
    else if (c == '>')
      out += ')';
    else if (c != ' ')
      out += c;
  }
  return out;
}

}  // namespace korvex::analysis
