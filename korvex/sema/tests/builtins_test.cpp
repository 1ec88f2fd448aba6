/*
 * Registers the System unit's built-in symbols for a chosen version and platform and checks the
 * outcome in two places: the table that names are looked up in, and the slot array that holds
 * types by role. System does the setup in a fresh world, dump turns the table into text so that
 * order and aliases can be compared as strings, and the tests probe slots, names and constants on
 * both sides of version boundaries. A sweep near the end checks that slots and table agree for
 * every code in its ranges.
 */
#include "korvex/sema/builtins.h"

#include <gtest/gtest.h>

#include <string>

#include "korvex/sema/tests/driver.h"
#include "support/error/panic.h"

namespace korvex::sema::testing {
namespace {

using S = BuiltinSlot;
namespace td = types::ty_data;

// Numeric order matters, since the sweep below compares v >= Delphi12 to decide what to expect.
// Numbers skipped here still occur in that sweep, which runs from 0 to 21.
enum V : uint8_t { Delphi7 = 0, Delphi2007 = 3, Delphi2009 = 4, DelphiXE2 = 7, DelphiXE7 = 12, DelphiXE8 = 13,
                   Delphi102 = 16, Delphi103 = 17, Delphi104 = 18, Delphi11 = 19, Delphi12 = 20, Delphi13 = 21 };
enum P : uint8_t { Win32 = 0, Win64 = 1, Win64x = 2, OSX64 = 4, iOSDevice64 = 7, Android32 = 10, Android64 = 11,
                   Linux64 = 12 };

// The world comes first because b holds handles that mean something only together with its
// database. Types of two System objects must not be compared with each other, so the tests build
// one per case.
struct System {
  World w;
  BuiltinTypes b;
  System(uint8_t version, uint8_t platform) {
    b = register_builtins(w.db, version, platform, w.units.unit_decl(w.system), w.units.unit_table(w.system));
  }
  types::SymTable& table() { return w.units.unit_table(w.system); }
  Sym find(std::string_view name) { return table().lookup(name, 0); }
  Ty ty(std::string_view name) {
    Sym s = find(name);
    return s ? types::sym::ty(w.db, s) : Ty();
  }
};

// One line per entry of System's table: name, kind, and the type the
// symbol denotes (by its declaring name, "=" for a type it declares).
std::string dump(System& sys) {
  auto& db = sys.w.db;
  std::string out;
  for (const auto& e : sys.table()) {
    Sym s = e.value;
    Ty t = types::sym::ty(db, s);
    // An alias shares the type of the name that declared it, so comparing this symbol with s tells
    // the two apart. For Delphi7, LongInt holds Integer's type: decl is Integer, s is LongInt, and
    // the line reads LongInt = Integer.
    Sym decl = types::ty::declaring_sym(db, t);
    out += std::string(e.key.name.view());
    const auto& kind = types::sym::kind(db, s);
    if (types::kind_is_type(kind)) {
      if (decl == s) {
        out += " type";
      } else {
        out += " = ";
        // A type without a declaring symbol has no name to print. UnicodeString shows this before
        // Delphi2009, when its slot holds the error type.
        out += decl ? std::string(types::sym::name_text(db, decl).view()) : std::string("<anonymous>");
      }
    } else if (auto* m = std::get_if<types::sym_kind::Method>(&kind)) {
      Ty r = types::proc_def::result_ty(db, types::ty::proc_def(db, t));
      out += m->kind == types::MethodKind::Function ? " function: " : " procedure";
      if (r) {
        Sym rd = types::ty::declaring_sym(db, r);
        // Default takes this path: it has a result type, but one that no symbol declares.
        out += rd ? std::string(types::sym::name_text(db, rd).view()) : std::string("<untyped>");
      }
    } else {
      out += " const: " + std::string(types::sym::name_text(db, decl).view());
    }
    out += "\n";
  }
  return out;
}

TEST(Builtins, Delphi7Win32Table) {
  System sys(Delphi7, Win32);
  std::string d = dump(sys);
  // The head of the table in declaration order, with the pre-Unicode aliases.
  EXPECT_EQ(d.substr(0, d.find("Abs ")),
            "ShortInt type\nSmallInt type\nInteger type\nInt64 type\nByte type\nWord type\nCardinal type\n"
            "UInt64 type\nNativeInt type\nNativeUInt type\nLongInt = Integer\nLongWord = Cardinal\n"
            "Boolean type\nByteBool type\nWordBool type\nLongBool type\nReal48 type\nSingle type\nDouble type\n"
            "Real = Double\nExtended type\nComp type\nCurrency type\nChar type\nAnsiChar = Char\nWideChar type\n"
            "ShortString type\nOpenString type\nstring type\nAnsiString = string\nWideString type\n"
            "UnicodeString = <anonymous>\nVariant type\nOleVariant type\nfile type\nText type\nTextFile = Text\n"
            "Pointer type\nPAnsiChar type\nPWideChar type\nPChar = PAnsiChar\nTrue const: Boolean\n"
            "False const: Boolean\nMaxInt const: Integer\nMaxLongInt const: Integer\n"
            "CompilerVersion const: Extended\n");
  EXPECT_NE(d.find("Abs function: Double\nAtomicIncrement function: NativeInt\n"), std::string::npos);
  EXPECT_NE(d.find("Succ function: Int64\n"), std::string::npos);
  EXPECT_NE(d.find("Default function: <untyped>\n"), std::string::npos);
  // Checking the end of the text also proves that nothing is registered after these two for
  // Delphi7, whereas the Delphi13 table below ends with NameOf.
  EXPECT_TRUE(d.ends_with("VarArrayRedim procedure\nMemoryBarrier procedure\n"));
  EXPECT_EQ(sys.b[S::UnicodeString], sys.b[S::ErrorType]);
  EXPECT_NE(sys.b[S::Untyped], sys.b[S::ErrorType]);
  EXPECT_EQ(sys.b[S::String], sys.b[S::AnsiString]);
  EXPECT_EQ(sys.b[S::PChar], sys.b[S::PAnsiChar]);
  auto* s = types::ty::get_if<td::String>(sys.w.db, sys.b[S::String]);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->kind, types::StringKind::AnsiString);
}

TEST(Builtins, Delphi13Android64Table) {
  System sys(Delphi13, Android64);
  std::string d = dump(sys);
  // Four names share two types here: LongInt is 64 bits wide on this platform, and NativeInt is an
  // alias rather than a type of its own.
  EXPECT_NE(d.find("NativeInt = Int64\nNativeUInt = UInt64\nLongInt = Int64\nLongWord = UInt64\n"), std::string::npos);
  EXPECT_NE(d.find("Real = Double\nExtended = Double\n"), std::string::npos);
  EXPECT_NE(d.find("Char type\nAnsiChar type\nWideChar = Char\n"), std::string::npos);
  EXPECT_NE(d.find("string type\nAnsiString type\nWideString type\nUnicodeString = string\n"), std::string::npos);
  EXPECT_NE(d.find("PChar = PWideChar\n"), std::string::npos);
  EXPECT_TRUE(d.ends_with("IsConstValue function: Boolean\nIsManagedType function: Boolean\n"
                          "HasWeakRef function: Boolean\nGetTypeKind procedure\nNameOf function: string\n"));
}

TEST(Builtins, DecisionsByVersionAndPlatform) {
  struct Case {
    uint8_t version, platform;
    S slot, same_as;  // slot holds the same type as same_as
    // False is a real expectation too: the slots must then hold distinct types, even where the
    // value ranges are equal, as with NativeInt and Int64 in Delphi11 on Win64.
    bool same;
  };
  // Many rows sit on both sides of a rule's boundary. LongInt on Linux64 is Integer in DelphiXE7
  // and Int64 in DelphiXE8, but stays Integer on Win64. Extended equals Double on Win64 and
  // Android64, while Win32, Win64x and Linux64 keep it separate.
  const Case cases[] = {
      {Delphi12, Win64, S::NativeInt, S::Int64, true},     {Delphi12, Win32, S::NativeInt, S::Integer, true},
      {Delphi11, Win64, S::NativeInt, S::Int64, false},    {Delphi11, Win32, S::NativeUInt, S::Cardinal, false},
      {DelphiXE8, Linux64, S::LongInt, S::Int64, true},    {DelphiXE8, Linux64, S::LongWord, S::UInt64, true},
      {DelphiXE7, Linux64, S::LongInt, S::Integer, true},  {DelphiXE8, Win64, S::LongInt, S::Integer, true},
      {Delphi12, Win32, S::Extended, S::Double, false},    {Delphi12, Win64x, S::Extended, S::Double, false},
      {Delphi12, Linux64, S::Extended, S::Double, false},  {Delphi12, Win64, S::Extended, S::Double, true},
      {Delphi12, Android64, S::Extended, S::Double, true}, {Delphi7, Win32, S::AnsiChar, S::Char, true},
      {Delphi2009, Win32, S::AnsiChar, S::Char, false},    {Delphi2009, Win32, S::WideChar, S::Char, true},
      {Delphi7, Win32, S::WideChar, S::Char, false},       {Delphi2009, Win32, S::UnicodeString, S::String, true},
      {Delphi2007, Win32, S::UnicodeString, S::ErrorType, true}, {Delphi12, Win32, S::TextFile, S::Text, true},
      {Delphi12, Win32, S::Real, S::Double, true},         {Delphi12, Win32, S::Variant, S::OleVariant, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.version) << "/" << int(c.platform) << " slot " << int(c.slot));
    System sys(c.version, c.platform);
    EXPECT_EQ(sys.b[c.slot] == sys.b[c.same_as], c.same);
  }
  // Native integers of their own still carry the 64-bit range.
  System sys(Delphi11, Win64);
  auto* o = types::ty::get_if<td::Ordinal>(sys.w.db, sys.b[S::NativeInt]);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->repr, types::OrdRepr::I64);
  EXPECT_EQ(o->low, INT64_MIN);
}

TEST(Builtins, NextGenerationNames) {
  const char* plain[] = {"AnsiChar", "ShortString", "OpenString", "AnsiString", "WideString", "PAnsiChar"};
  struct Case {
    uint8_t version, platform;
    bool next_gen;
  };
  // The outcome depends on both values: the underscore names are gone by Delphi104 on Android64
  // but already by Delphi103 on Linux64, and Android32 lacks them in DelphiXE2 yet has them in
  // Delphi102.
  for (Case c : {Case{Delphi103, Android64, true}, Case{Delphi104, Android64, false}, Case{Delphi102, Linux64, true},
                 Case{Delphi103, Linux64, false}, Case{DelphiXE2, Android32, false}, Case{Delphi102, Android32, true},
                 Case{Delphi102, iOSDevice64, true}, Case{Delphi102, OSX64, false}, Case{Delphi102, Win32, false}}) {
    SCOPED_TRACE(::testing::Message() << int(c.version) << "/" << int(c.platform));
    System sys(c.version, c.platform);
    for (const char* name : plain) {
      // Exactly one spelling may exist. Testing both catches a name registered twice as well as
      // one that is missing altogether.
      EXPECT_EQ(sys.find(name) != Sym(), !c.next_gen) << name;
      EXPECT_EQ(sys.find(std::string("_") + name) != Sym(), c.next_gen) << name;
    }
  }
}

TEST(Builtins, ConstantsAndIntrinsics) {
  struct Case {
    uint8_t version, platform;
    double compiler_version;
    bool max_long_int64;
    bool is_const_value, name_of;
  };
  for (Case c : {Case{Delphi2007, Win32, 18.5, false, false, false}, Case{Delphi13, Win32, 37.0, false, true, true},
                 Case{DelphiXE8, Linux64, 29.0, true, true, false}, Case{DelphiXE7, Linux64, 28.0, false, true, false},
                 Case{DelphiXE2, Win64, 23.0, false, false, false}}) {
    SCOPED_TRACE(::testing::Message() << int(c.version) << "/" << int(c.platform));
    System sys(c.version, c.platform);
    auto& db = sys.w.db;
    const utils::ConstValue* v = types::sym::const_value(db, sys.find("CompilerVersion"));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->as_extended(), c.compiler_version);
    const utils::ConstValue* m = types::sym::const_value(db, sys.find("MaxLongInt"));
    ASSERT_NE(m, nullptr);
    // MaxLongInt follows the width of LongInt in value and in constant kind: INT64_MAX as Int64
    // for DelphiXE8 on Linux64, INT32_MAX as Integer for DelphiXE7 there.
    EXPECT_EQ(*m, c.max_long_int64 ? utils::ConstValue::int64(INT64_MAX) : utils::ConstValue::integer(INT32_MAX));
    EXPECT_EQ(m->kind(), c.max_long_int64 ? utils::ConstKind::Int64 : utils::ConstKind::Integer);
    EXPECT_EQ(sys.find("IsConstValue") != Sym(), c.is_const_value);
    EXPECT_EQ(sys.find("NameOf") != Sym(), c.name_of);
    // Any letter case finds the last Abs, the one returning Double.
    Sym abs = sys.find("aBS");
    ASSERT_NE(abs, Sym());
    EXPECT_EQ(types::proc_def::result_ty(db, types::ty::proc_def(db, types::sym::ty(db, abs))), sys.b[S::Double]);
    EXPECT_EQ(types::sym::flags(db, abs), types::sym_flag::kInterface | types::sym_flag::kBuiltin);
    // Although Abs is registered more than once, the symbol found is not linked to the earlier
    // ones and carries no overload mark.
    EXPECT_EQ(types::sym::next_overload(db, abs), Sym());
    EXPECT_FALSE(types::sym::has_overload_flag(db, abs));
  }
}

// Every version and platform: every slot filled, every named slot found by
// its name (or its next-generation name) in System's table, every symbol
// parented to System and carrying the built-in flags.
TEST(Builtins, EveryVersionAndPlatformIsConsistent) {
  // Positions must match BuiltinSlot, because entry i is compared with slots[i]. The two leading
  // nulls are slots without a name in the table; for them the loop checks just that the slot is
  // filled. A slot added without a name here would be null as well and skip the name check.
  static const char* kNames[kBuiltinSlotCount] = {
      nullptr, nullptr, "NativeInt", "NativeUInt", "LongInt", "LongWord", "ShortInt", "SmallInt", "Integer",
      "Int64", "Byte", "Word", "Cardinal", "UInt64", "Boolean", "ByteBool", "WordBool", "LongBool", "Real48",
      "Single", "Double", "Real", "Extended", "Comp", "Currency", "AnsiChar", "WideChar", "Char", "ShortString",
      "AnsiString", "WideString", "UnicodeString", "string", "OpenString", "Variant", "OleVariant", "file", "Text",
      "TextFile", "Pointer", "PAnsiChar", "PWideChar", "PChar"};
  for (uint8_t v = 0; v < 22; ++v) {
    for (uint8_t p = 0; p < 13; ++p) {
      SCOPED_TRACE(::testing::Message() << int(v) << "/" << int(p));
      System sys(v, p);
      BuiltinFlags f = builtin_flags(v, p);
      for (size_t i = 0; i < kBuiltinSlotCount; ++i) {
        ASSERT_NE(sys.b.slots[i], Ty()) << i;
        if (!kNames[i]) continue;
        Ty t = sys.ty(kNames[i]);
        // The underscore spelling counts only when the flags call for it. Otherwise t stays empty
        // and fails against the filled slot, so a wrongly renamed type is caught.
        if (!t) t = f.next_gen ? sys.ty(std::string("_") + kNames[i]) : Ty();
        EXPECT_EQ(t, sys.b.slots[i]) << kNames[i];
      }
      for (const auto& e : sys.table()) {
        EXPECT_EQ(types::sym::parent(sys.w.db, e.value), sys.w.units.unit_decl(sys.w.system));
        EXPECT_EQ(types::sym::flags(sys.w.db, e.value), types::sym_flag::kInterface | types::sym_flag::kBuiltin);
        EXPECT_EQ(types::sym::visibility(sys.w.db, e.value), types::Visibility::Public);
      }
      // Both sides are booleans, so this fails in either direction: up to Delphi11 NativeInt must
      // be a type of its own, from Delphi12 on it must be one of the two.
      EXPECT_EQ(sys.b[S::NativeInt] == sys.b[S::Int64] || sys.b[S::NativeInt] == sys.b[S::Integer], v >= Delphi12);
      EXPECT_EQ(builtin_flags(v, p).is_64bit, p == Win64 || p == Win64x || p == OSX64 || p == 5 || p == iOSDevice64 ||
                                                    p == 9 || p == Android64 || p == Linux64);
    }
  }
}

TEST(Builtins, SystemSymbolWithoutTypePanics) {
  World w;
  // This symbol is created without a type, and that is what makes registration panic. The table is
  // fresh, so a clash of names cannot be the cause.
  Sym bare = w.sym("System", types::sym_kind::Unit{});
  types::SymTable table;
  EXPECT_THROW(register_builtins(w.db, Delphi12, Win32, bare, table), support::Panic);
}

}  // namespace
}  // namespace korvex::sema::testing
