/*
 * Checks how ty_compatibility grades the assignment of one type to another, mainly with one table
 * of target and source pairs. A World holds the types, the table names them through member
 * pointers, and a single loop looks both sides up in that World and compares the grade with the
 * expected one. A second test pins the numbers behind TypeCompat values and the way is_compatible
 * reads two of them. The last one builds an alias by name and shows that a pointer target or an
 * array element is resolved before it is compared.
 */
#include <gtest/gtest.h>

#include "korvex/types/relations.h"
#include "korvex/types/tests/builder.h"
#include "korvex/types/types_format.h"

namespace korvex::types {
namespace {

using testing::Builder;
using TC = TypeCompat;

// Every type the matrix needs, built once per test.
struct World {
  // Members are initialised in the order they are declared, so the builder has to stay first, and
  // a type handed to another call has to stand above it: color before set_color, subrange before
  // static_int, ifoo before tbase.
  Builder b;
  Ty integer = b.integer();
  // The lower bound of 1 matters beyond the ordinal rows, because this type is also the index of
  // one_based_buf, which must not count as a zero-based character array.
  Ty subrange = b.integer(OrdRepr::I8, 1, 10);
  Ty byte = b.byte_ty();
  Ty int64 = b.int64_ty();
  Ty boolean = b.boolean(0);
  Ty longbool = b.boolean(3);
  Ty chr = b.char_ty();
  Ty wchr = b.widechar();
  Ty color = b.enumeration("TColor", {"Red", "Green"});
  Ty shape = b.enumeration("TShape", {"Circle"});
  Ty dbl = b.real(RealKind::Double);
  Ty ext = b.real(RealKind::Extended);
  Ty short_str = b.string(StringKind::ShortString);
  Ty ansi_str = b.string(StringKind::AnsiString);
  Ty ustr = b.string(StringKind::UnicodeString);
  Ty variant = b.variant();
  Ty untyped = b.untyped();
  Ty error = b.error();
  Ty text = b.text_file();
  Ty file = b.file(b.untyped());
  Ty gparam = b.gen_param(0);
  // Two set types over the same enumeration, each with a record of its own. Their row expects
  // Compatible and not Same, so equal contents alone do not earn Same.
  Ty set_color = b.set_of(color);
  Ty set_color2 = b.set_of(color);
  Ty set_shape = b.set_of(shape);
  Ty set_int = b.set_of(integer);
  Ty set_byte = b.set_of(byte);
  // Two dynamic arrays with the same element and separate records. ty::same_type calls such a pair
  // the same, yet the matrix expects Incompatible, so putting that structural test into
  // ty_compatibility for this case would break the row.
  Ty dyn_int = b.dyn_array(integer);
  Ty dyn_int2 = b.dyn_array(integer);
  Ty static_int = b.array(subrange, integer);
  Ty static_dbl = b.array(subrange, dbl);
  Ty open_int = b.open_array(integer);
  // Same element as open_int but with a 64-bit index, to show that the index width plays no part
  // when a dynamic array is passed to an open one.
  Ty open_int64 = b.open_array(integer, OrdRepr::I64);
  // The values 0 to 9, used as the index of char_buf. With subrange it gives two character arrays
  // that start at 0 and at 1; pchar takes the first by conversion and refuses the second.
  Ty zero_based = b.integer(OrdRepr::I32, 0, 9);
  Ty char_buf = b.array(zero_based, chr);
  Ty one_based_buf = b.array(subrange, chr);
  Ty pchar = b.pointer(chr);
  Ty pwchar = b.pointer(wchr);
  Ty pint = b.pointer(integer);
  Ty pint2 = b.pointer(integer);
  Ty pdbl = b.pointer(dbl);
  Ty ptr = b.untyped_pointer();
  Ty iunknown = b.intf("IUnknown");
  // IFoo descends from IUnknown, while TBase below lists IFoo alone. Two rows depend on that:
  // IUnknown accepts IFoo as a derived interface but refuses TBase, because the ancestors of a
  // listed interface do not count for the class.
  Ty ifoo = b.intf("IFoo", iunknown);
  Ty tobject = b.cls("TObject");
  Ty tbase = b.cls("TBase", tobject, {ifoo});
  Ty tderived = b.cls("TDerived", tbase);
  // Shares the ancestor TObject with TBase, so the rows that refuse it show that a common ancestor
  // is not enough; the source has to descend from the target.
  Ty tother = b.cls("TOther", tobject);
  Ty rec = b.record("TRec");
  Ty helper = b.object("THelper", ObjectKind::ClassHelper);
  Ty cref_base = b.class_ref(tbase);
  Ty cref_derived = b.class_ref(tderived);
  Ty cref_other = b.class_ref(tother);
  Ty proc_int = b.proc_type({{integer}});
  // Differs from proc_int in the parameter modifier alone. The pair is expected to be Compatible,
  // so modifiers have to stay out of the comparison.
  Ty proc_int2 = b.proc_type({{integer, ParamModifier::Const}});
  Ty proc_dbl = b.proc_type({{dbl}});
  Ty proc_int_cdecl = b.proc_type({{integer}}, Ty(), CallingConvention::Cdecl);
  // Takes the same parameter as proc_int, so when the assignment is refused the cause can only be
  // the routine kind or the result.
  Ty func_int = b.proc_type({{integer}}, integer);
  Ty ref_int = b.method_reference("TRefInt", {{integer}});
};

// Provides the fixture that the TEST_P cases below refer to by name, so it has to come before
// them.
KORVEX_TYPES_STORE_SUITE(TyCompatibility);

TEST_P(TyCompatibility, Matrix) {
  World w;
  struct Case {
    const char* what;
    // Both sides are pointers to World members rather than Ty values, so a row names a type
    // without building one, and a new type needs a World member before a row can use it.
    Ty World::*target;
    Ty World::*source;
    TC expected;
  };
  // A label reads target first, as in "base <- derived". Rows that name one member on both sides
  // expect Same, and no other row does.
  const std::vector<Case> cases = {
      // Identity wins for every type, also those never compatible otherwise.
      {"same file", &World::file, &World::file, TC::Same},
      {"same generic parameter", &World::gparam, &World::gparam, TC::Same},
      {"same error", &World::error, &World::error, TC::Same},
      // Ordinals.
      {"subrange <- byte", &World::subrange, &World::byte, TC::Compatible},
      {"integer <- int64", &World::integer, &World::int64, TC::Compatible},
      {"boolean <- longbool", &World::boolean, &World::longbool, TC::Compatible},
      {"char <- widechar", &World::chr, &World::wchr, TC::Incompatible},
      {"integer <- char", &World::integer, &World::chr, TC::Incompatible},
      {"enum <- other enum", &World::color, &World::shape, TC::Incompatible},
      {"integer <- real", &World::integer, &World::dbl, TC::Incompatible},
      {"integer <- variant", &World::integer, &World::variant, TC::VariantConversion},
      // Reals.
      {"real <- integer", &World::dbl, &World::integer, TC::IntegerToReal},
      {"real <- byte", &World::dbl, &World::byte, TC::IntegerToReal},
      {"real <- other real", &World::dbl, &World::ext, TC::Compatible},
      {"real <- char", &World::dbl, &World::chr, TC::Incompatible},
      {"real <- variant", &World::dbl, &World::variant, TC::VariantConversion},
      // Sets.
      {"set <- set of the same enum", &World::set_color, &World::set_color2, TC::Compatible},
      {"set <- set of another enum", &World::set_color, &World::set_shape, TC::Incompatible},
      {"set of integer <- set of byte", &World::set_int, &World::set_byte, TC::Compatible},
      {"set <- integer", &World::set_color, &World::integer, TC::Incompatible},
      // Arrays.
      {"open <- static of same element", &World::open_int, &World::static_int, TC::Compatible},
      {"open <- dynamic of same element", &World::open_int, &World::dyn_int, TC::Compatible},
      {"open (64-bit index) <- dynamic", &World::open_int64, &World::dyn_int, TC::Compatible},
      {"open <- static of other element", &World::open_int, &World::static_dbl, TC::Incompatible},
      {"dynamic <- dynamic of same element", &World::dyn_int, &World::dyn_int2, TC::Incompatible},
      {"dynamic <- variant", &World::dyn_int, &World::variant, TC::VariantConversion},
      {"static <- variant", &World::static_int, &World::variant, TC::Incompatible},
      // Strings.
      {"string <- char", &World::ustr, &World::chr, TC::Conversion},
      {"string <- widechar", &World::ansi_str, &World::wchr, TC::Conversion},
      {"string <- other string", &World::ustr, &World::short_str, TC::Compatible},
      {"unicode <- pchar", &World::ustr, &World::pchar, TC::Compatible},
      {"ansi <- pwidechar", &World::ansi_str, &World::pwchar, TC::Compatible},
      {"shortstring <- pchar", &World::short_str, &World::pchar, TC::Incompatible},
      {"string <- pointer to integer", &World::ustr, &World::pint, TC::Incompatible},
      {"string <- variant", &World::ustr, &World::variant, TC::VariantConversion},
      // Objects.
      {"base <- derived", &World::tbase, &World::tderived, TC::Compatible},
      {"derived <- base", &World::tderived, &World::tbase, TC::Incompatible},
      {"base <- unrelated", &World::tbase, &World::tother, TC::Incompatible},
      {"interface <- implementing class", &World::ifoo, &World::tbase, TC::Compatible},
      {"interface <- class of an implementing class", &World::ifoo, &World::tderived, TC::Compatible},
      {"interface <- parent's implementer only", &World::iunknown, &World::tbase, TC::Incompatible},
      {"interface <- derived interface", &World::iunknown, &World::ifoo, TC::Compatible},
      {"interface <- variant", &World::ifoo, &World::variant, TC::VariantConversion},
      {"class <- variant", &World::tbase, &World::variant, TC::Incompatible},
      {"method reference <- matching procedure", &World::ref_int, &World::proc_int, TC::Compatible},
      {"method reference <- other convention", &World::ref_int, &World::proc_int_cdecl, TC::Incompatible},
      {"method reference <- other parameters", &World::ref_int, &World::proc_dbl, TC::Incompatible},
      // Class references.
      {"class ref <- derived class", &World::cref_base, &World::tderived, TC::Compatible},
      {"class ref <- derived class ref", &World::cref_base, &World::cref_derived, TC::Compatible},
      {"class ref <- unrelated class ref", &World::cref_base, &World::cref_other, TC::Incompatible},
      {"derived class ref <- base class ref", &World::cref_derived, &World::cref_base, TC::Incompatible},
      // Pointers.
      {"pchar <- zero-based char array", &World::pchar, &World::char_buf, TC::Conversion},
      {"pchar <- one-based char array", &World::pchar, &World::one_based_buf, TC::Incompatible},
      {"pchar <- string", &World::pchar, &World::ustr, TC::Conversion},
      {"typed <- same target", &World::pint, &World::pint2, TC::Compatible},
      {"typed <- untyped", &World::pint, &World::ptr, TC::Compatible},
      {"untyped <- typed", &World::ptr, &World::pint, TC::Compatible},
      {"typed <- other target", &World::pint, &World::pdbl, TC::Incompatible},
      {"untyped <- class instance", &World::ptr, &World::tbase, TC::Conversion},
      {"untyped <- interface", &World::ptr, &World::ifoo, TC::Conversion},
      {"untyped <- record", &World::ptr, &World::rec, TC::Incompatible},
      {"untyped <- helper", &World::ptr, &World::helper, TC::Incompatible},
      {"untyped <- class ref", &World::ptr, &World::cref_base, TC::Conversion},
      {"untyped <- dynamic array", &World::ptr, &World::dyn_int, TC::Conversion},
      {"untyped <- static array", &World::ptr, &World::static_int, TC::Incompatible},
      {"untyped <- ansistring", &World::ptr, &World::ansi_str, TC::Conversion},
      {"untyped <- shortstring", &World::ptr, &World::short_str, TC::Incompatible},
      {"untyped <- integer", &World::ptr, &World::integer, TC::Incompatible},
      {"untyped <- error", &World::ptr, &World::error, TC::ErrorType},
      {"typed <- error", &World::pint, &World::error, TC::ErrorType},
      // Procedures.
      {"procedure <- same signature", &World::proc_int, &World::proc_int2, TC::Compatible},
      {"procedure <- other convention", &World::proc_int, &World::proc_int_cdecl, TC::Incompatible},
      {"procedure <- function", &World::proc_int, &World::func_int, TC::Incompatible},
      // Variants.
      {"variant <- integer", &World::variant, &World::integer, TC::VariantConversion},
      {"variant <- real", &World::variant, &World::dbl, TC::VariantConversion},
      {"variant <- string", &World::variant, &World::ustr, TC::VariantConversion},
      {"variant <- dynamic array", &World::variant, &World::dyn_int, TC::VariantConversion},
      {"variant <- static array", &World::variant, &World::static_int, TC::Incompatible},
      {"variant <- interface", &World::variant, &World::ifoo, TC::VariantConversion},
      {"variant <- class", &World::variant, &World::tbase, TC::Incompatible},
      // Files, text and the rest fall back.
      {"text <- file", &World::text, &World::file, TC::Incompatible},
      {"generic parameter <- integer", &World::gparam, &World::integer, TC::Incompatible},
      // The error type: no diagnostic, unless the other side is untyped.
      {"error <- integer", &World::error, &World::integer, TC::ErrorType},
      {"integer <- error", &World::integer, &World::error, TC::ErrorType},
      {"class <- error", &World::tbase, &World::error, TC::ErrorType},
      {"error <- untyped", &World::error, &World::untyped, TC::Incompatible},
      {"untyped <- error", &World::untyped, &World::error, TC::Incompatible},
      {"untyped <- integer", &World::untyped, &World::integer, TC::Incompatible},
  };
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports every wrong
  // row together with its label and the grade received.
  for (const auto& c : cases) {
    // The target is the first argument and the order matters: TBase from TDerived is Compatible,
    // while TDerived from TBase is Incompatible.
    TC got = ty_compatibility(w.b.db, w.*(c.target), w.*(c.source));
    EXPECT_EQ(got, c.expected) << c.what << ": got " << fmt::format("{}", got);
  }
}

// Pins the enumerators to exact numbers, not just to their order. The checked values leave gaps,
// for example between 0 and 2, so inserting or reordering enumerators without keeping the numbers
// fails here.
TEST_P(TyCompatibility, CodesAndDisplay) {
  EXPECT_EQ(static_cast<int>(TC::IntegerToReal), 0);
  EXPECT_EQ(static_cast<int>(TC::Compatible), 2);
  EXPECT_EQ(static_cast<int>(TC::Conversion), 4);
  EXPECT_EQ(static_cast<int>(TC::VariantConversion), 5);
  EXPECT_EQ(static_cast<int>(TC::ErrorType), 6);
  EXPECT_EQ(static_cast<int>(TC::Same), 7);
  EXPECT_EQ(static_cast<int>(TC::Incompatible), 9);
  // ErrorType counts as compatible although it is a grade of its own, so a caller that asks only
  // is_compatible does not reject an operand whose type is already in error.
  EXPECT_TRUE(is_compatible(TC::ErrorType));
  EXPECT_FALSE(is_compatible(TC::Incompatible));
}

// Element and target types are compared after generic instances resolve.
TEST_P(TyCompatibility, ResolvesGenericInstancesInside) {
  Builder b;
  Ty integer = b.integer();
  Ty target_int = b.pointer(integer);
  // The instance is created before anything called TInt exists. It can therefore be resolved only
  // later, by name, once the declaration on the next line is in place.
  Ty alias = b.gen_inst("TInt", {});
  b.declare_type("TInt", integer);
  Ty pointer_to_alias = b.pointer(alias);
  // The two pointers hold different target ids, integer and alias, so comparing the ids as stored
  // would give Incompatible. The expected grade needs alias resolved to integer first.
  EXPECT_EQ(ty_compatibility(b.db, target_int, pointer_to_alias), TC::Compatible);
  Ty open = b.open_array(integer);
  // The same check for an array element: the open array holds integer and the dynamic array holds
  // the alias.
  EXPECT_EQ(ty_compatibility(b.db, open, b.dyn_array(alias)), TC::Compatible);
}

}  // namespace
}  // namespace korvex::types
