/*
 * Renders the enums, symbol kinds, type shapes and symbol tables of the type system as debug text.
 * Enum values become fixed names, mostly through tables indexed by the enumerator's value, and the
 * variants are dispatched with std::visit to a local visitor that builds the text from those
 * names. No database is passed in, so a reference to another type, symbol or definition is printed
 * as its id and not expanded; types that refer to each other in a cycle therefore cannot make the
 * printing loop.
 */
#include "korvex/types/types_format.h"

#include <array>

#include "korvex/utils/const_value_format.h"

namespace korvex::types {

namespace {
// Reads the name at the position given by the enumerator's value, so each table must list its
// names in declaration order. N comes from the table itself, which keeps the bound in step with
// it: value 9 against the 8 entries for OrdRepr gives "?" and not a read past the end. A negative
// value would turn into a huge size_t and end the same way.
template <size_t N, class E>
std::string_view pick(const std::array<std::string_view, N>& names, E v) {
  auto i = static_cast<size_t>(v);
  return i < N ? names[i] : std::string_view("?");
}
}  // namespace

std::string_view enum_name(MethodKind v) {
  // Static storage keeps the table out of each call, and the returned view points at a string
  // literal, so it stays valid for the whole run.
  static constexpr std::array<std::string_view, 9> k = {
      "Procedure",     "Function",      "Constructor",      "Destructor",     "ClassProcedure",
      "ClassFunction", "ClassConstructor", "ClassDestructor", "ClassOperator"};
  return pick(k, v);
}
std::string_view enum_name(ParamModifier v) {
  static constexpr std::array<std::string_view, 4> k = {"None", "Const", "Var", "Out"};
  return pick(k, v);
}
std::string_view enum_name(Visibility v) {
  static constexpr std::array<std::string_view, 7> k = {"StrictPrivate", "Private",   "StrictProtected", "Protected",
                                                        "Public",        "Published", "Automated"};
  return pick(k, v);
}
std::string_view enum_name(ObjectKind v) {
  static constexpr std::array<std::string_view, 7> k = {"Class",         "Object",      "Record",      "Interface",
                                                        "DispInterface", "ClassHelper", "RecordHelper"};
  return pick(k, v);
}
std::string_view enum_name(OrdRepr v) {
  static constexpr std::array<std::string_view, 8> k = {"I8", "I16", "I32", "I64", "U8", "U16", "U32", "U64"};
  return pick(k, v);
}
std::string_view enum_name(OrdinalKind v) {
  static constexpr std::array<std::string_view, 5> k = {"Boolean", "Char", "WideChar", "Integer", "Enumeration"};
  return pick(k, v);
}
std::string_view enum_name(RealKind v) {
  static constexpr std::array<std::string_view, 6> k = {"Single", "Double", "Extended", "Currency", "Real48", "Comp"};
  return pick(k, v);
}
std::string_view enum_name(StringKind v) {
  static constexpr std::array<std::string_view, 4> k = {"ShortString", "AnsiString", "WideString", "UnicodeString"};
  return pick(k, v);
}
std::string_view enum_name(CallingConvention v) {
  static constexpr std::array<std::string_view, 5> k = {"Register", "Cdecl", "Pascal", "Stdcall", "Safecall"};
  return pick(k, v);
}
std::string_view enum_name(TypeClass v) { return type_class_name(v); }
// A switch ties each name to its enumerator, so reordering TypeCompat cannot shift the names as it
// would with a table. There is no default case, which lets compilers warn about an enumerator left
// out; the return after the switch catches values outside the enum.
std::string_view enum_name(TypeCompat v) {
  switch (v) {
    case TypeCompat::IntegerToReal: return "IntegerToReal";
    case TypeCompat::Compatible: return "Compatible";
    case TypeCompat::Conversion: return "Conversion";
    case TypeCompat::VariantConversion: return "VariantConversion";
    case TypeCompat::ErrorType: return "ErrorType";
    case TypeCompat::Same: return "Same";
    case TypeCompat::Incompatible: return "Incompatible";
  }
  return "?";
}
// The order here must match both TyTag and the alternatives of TyData, because tag_of casts the
// variant index straight to the tag.
std::string_view enum_name(TyTag v) {
  static constexpr std::array<std::string_view, 18> k = {
      "Ordinal", "Real",    "Set",      "Array",   "String",  "Object", "ClassRef", "Pointer", "Procedure",
      "File",    "Text",    "Variant",  "GenParam", "GenInst", "Untyped", "Error", "Unit",     "Members"};
  return pick(k, v);
}

namespace {

// For ids that may legitimately be absent: a null id prints as None. Ids that the shape is
// expected to have are printed bare by the callers.
template <class Id>
std::string opt_id(Id id) {
  return id ? fmt::format("Some({})", id) : std::string("None");
}

}  // namespace

// std::visit needs the visitor to accept every alternative, so a new symbol kind has to get an
// overload here before this compiles. In the format strings, doubled braces stand for one literal
// brace.
std::string debug_string(const SymKind& kind) {
  using namespace sym_kind;
  struct V {
    std::string operator()(const Var&) const { return "Var"; }
    // The value is dereferenced without a test, so a Constant must already hold one when it is
    // printed; the same goes for ResourceString below. A parameter's default may be missing and is
    // tested first.
    std::string operator()(const Constant& c) const { return fmt::format("Constant {{ value: {:?} }}", *c.value); }
    std::string operator()(const TypedConstant&) const { return "TypedConstant"; }
    std::string operator()(const Field& f) const { return fmt::format("Field {{ class: {} }}", f.is_class); }
    std::string operator()(const Method& m) const {
      // Only the next overload's id is shown; the rest of the chain is not walked.
      return fmt::format("Method {{ kind: {}, next_overload: {} }}", enum_name(m.kind), opt_id(m.next_overload));
    }
    std::string operator()(const Property& p) const {
      return fmt::format("Property {{ class: {}, next_overload: {} }}", p.is_class, opt_id(p.next_overload));
    }
    std::string operator()(const Type&) const { return "Type"; }
    std::string operator()(const Param& p) const {
      return fmt::format("Param {{ modifier: {}, default: {} }}", enum_name(p.modifier),
                         p.default_value ? fmt::format("Some({:?})", *p.default_value) : std::string("None"));
    }
    std::string operator()(const TypeParam& t) const { return fmt::format("TypeParam {{ ordinal: {} }}", t.ordinal); }
    std::string operator()(const ThreadVar&) const { return "ThreadVar"; }
    std::string operator()(const ResourceString& r) const {
      return fmt::format("ResourceString {{ value: {:?} }}", *r.value);
    }
    std::string operator()(const Label&) const { return "Label"; }
    std::string operator()(const sym_kind::Unit&) const { return "Unit"; }
    std::string operator()(const Namespace&) const { return "Namespace"; }
    std::string operator()(const Error&) const { return "Error"; }
  };
  return std::visit(V{}, kind);
}

std::string debug_string(const TyData& data) {
  using namespace ty_data;
  struct V {
    std::string operator()(const Ordinal& o) const {
      // fmt prints the uint8_t detail as a number, not a character. A plain byte range comes out
      // as "Ordinal { repr: U8, low: 0, high: 255, kind: Integer, detail: 0, enumeration: None }".
      return fmt::format("Ordinal {{ repr: {}, low: {}, high: {}, kind: {}, detail: {}, enumeration: {} }}",
                         enum_name(o.repr), o.low, o.high, enum_name(o.kind), o.detail, opt_id(o.enumeration));
    }
    std::string operator()(const Real& r) const { return fmt::format("Real {{ kind: {} }}", enum_name(r.kind)); }
    std::string operator()(const Set& s) const { return fmt::format("Set {{ element: {} }}", s.element); }
    std::string operator()(const Array& a) const {
      // A dynamic array has no index type and so shows "index: None".
      return fmt::format("Array {{ index: {}, element: {} }}", opt_id(a.index), a.element);
    }
    std::string operator()(const String& s) const {
      return fmt::format("String {{ kind: {}, max_len: {}, codepage: {} }}", enum_name(s.kind), s.max_len,
                         s.codepage);
    }
    std::string operator()(const Object& o) const {
      return fmt::format("Object {{ type_args: {}, def: {} }}", opt_id(o.type_args), o.def);
    }
    std::string operator()(const ClassRef& c) const { return fmt::format("ClassRef {{ class: {} }}", c.class_ty); }
    std::string operator()(const Pointer& p) const { return fmt::format("Pointer {{ target: {} }}", p.target); }
    std::string operator()(const Procedure& p) const {
      return fmt::format("Procedure {{ type_args: {}, def: {} }}", opt_id(p.type_args), p.def);
    }
    std::string operator()(const File& f) const { return fmt::format("File {{ element: {} }}", f.element); }
    std::string operator()(const Text&) const { return "Text"; }
    std::string operator()(const Variant&) const { return "Variant"; }
    // Constraints and keywords are left out, so parameters that differ only in those print alike
    // although == tells them apart. Equal text is no proof of equal types; Members below likewise
    // hides its table.
    std::string operator()(const GenParam& g) const { return fmt::format("GenParam {{ index: {} }}", g.index); }
    std::string operator()(const GenInst& g) const {
      // Keeps a missing list apart from an empty one: the first prints "None", the second
      // "Some([])". The separator goes before each item but the first.
      std::string extra = "None";
      if (g.extra) {
        extra = "Some([";
        for (size_t i = 0; i < g.extra->size(); ++i) extra += fmt::format("{}{}", i ? ", " : "", (*g.extra)[i]);
        extra += "])";
      }
      return fmt::format("GenInst {{ name: {}, type_args: {}, extra: {} }}", g.name, opt_id(g.type_args), extra);
    }
    std::string operator()(const Untyped&) const { return "Untyped"; }
    std::string operator()(const Error&) const { return "Error"; }
    // Qualified because the using-directive makes ty_data::Unit visible beside types::Unit, and
    // the bare name would be ambiguous.
    std::string operator()(const ty_data::Unit& u) const { return fmt::format("Unit {{ unit: {} }}", u.unit); }
    std::string operator()(const Members&) const { return "Members"; }
  };
  return std::visit(V{}, data);
}

std::string debug_string(const NameKey& key) {
  return fmt::format("NameKey {{ name: {:?}, arity: {} }}", key.name.view(), key.arity);
}

std::string debug_string(const SymTable& table) {
  // Appended as plain text, not through fmt, so the braces are single here. An empty table gives
  // "SymTable { map: {} }".
  std::string out = "SymTable { map: {";
  bool first = true;
  // Entries appear in the table's own iteration order; nothing is sorted here.
  for (const auto& e : table) {
    out += first ? "" : ", ";
    first = false;
    out += debug_string(e.key);
    out += fmt::format(": {}", e.value);
  }
  out += "} }";
  return out;
}

std::string debug_string(TypeClassSet set) {
  std::string out = "EnumSet(";
  bool first = true;
  // Goes through the classes by value, so the text does not depend on the order of insertion. A
  // mask of 34 has bits 1 and 5 set and lists Bool, then Int, joined by " | ". Bits from 28 up are
  // not visited, and an empty set prints "EnumSet()".
  for (uint8_t i = 0; i < kTypeClassCount; ++i) {
    if (!set.contains(static_cast<TypeClass>(i))) continue;
    if (!first) out += " | ";
    first = false;
    out += type_class_name(static_cast<TypeClass>(i));
  }
  out += ")";
  return out;
}

}  // namespace korvex::types
