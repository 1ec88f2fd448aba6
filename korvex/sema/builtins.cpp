/*
 * Fills the System unit's symbol table with the predefined types, constants and intrinsic
 * routines, shaped by compiler version and target platform. builtin_flags turns the two indexes
 * into yes/no decisions, and register_builtins walks through numbered steps that act on them.
 * Declarer does the work for one name: it creates the symbol, links it with its type and inserts
 * it into the table. The order of the steps matters, because aliases, pointers, files, constants
 * and routine results read type slots that earlier steps filled. The slot record is returned so
 * that the caller can reach a type without a name lookup.
 */
#include "korvex/sema/builtins.h"

#include <cstdint>
#include <limits>
#include <string_view>

#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "support/error/panic.h"

namespace korvex::sema {

using types::Sym;
using types::Ty;
namespace td = types::ty_data;

namespace {

// Positions in the compiler version numbering, not release numbers, so a range of releases is a
// plain comparison. The same index selects an entry in kCompilerVersionValue, where index 4 gives
// 20.0.
constexpr uint8_t kDelphi2009 = 4;
constexpr uint8_t kDelphiXE3 = 8;
constexpr uint8_t kDelphiXE7 = 12;
constexpr uint8_t kDelphiXE8 = 13;
constexpr uint8_t kDelphi102 = 16;
constexpr uint8_t kDelphi103 = 17;
constexpr uint8_t kDelphi104 = 18;
constexpr uint8_t kDelphi11 = 19;
constexpr uint8_t kDelphi13 = 21;

// Platform indexes, which are also the bit positions in the masks passed to platform_in. Only
// those that the next_gen decision needs are named.
enum : uint8_t {
  kiOSDevice32 = 6,
  kiOSDevice64 = 7,
  kiOSSimulator32 = 8,
  kAndroid32 = 10,
  kAndroid64 = 11,
  kLinux64 = 12,
};

// Indexed by compiler version, so the entries must stay in the order of that numbering. A new
// version needs its value appended at the end.
constexpr double kCompilerVersionValue[] = {15.0, 17.0, 18.0, 18.5, 20.0, 21.0, 22.0, 23.0, 24.0, 25.0, 26.0,
                                            27.0, 28.0, 29.0, 30.0, 31.0, 32.0, 33.0, 34.0, 35.0, 36.0, 37.0};

// Bit n of the mask stands for platform n. The bound comes first because shifting a 32-bit value
// by 32 or more is undefined.
bool platform_in(uint8_t platform, uint32_t mask) { return platform < 32 && ((mask >> platform) & 1u) != 0; }

td::Ordinal ordinal(types::OrdRepr repr, int64_t low, int64_t high, types::OrdinalKind kind, uint8_t detail = 0) {
  td::Ordinal o;
  o.repr = repr;
  o.low = low;
  o.high = high;
  o.kind = kind;
  o.detail = detail;
  return o;
}

td::Ordinal integer(types::OrdRepr repr, int64_t low, int64_t high) {
  return ordinal(repr, low, high, types::OrdinalKind::Integer);
}

// Bounds are stored as int64_t, where -1 has the same 64 bits as 18446744073709551615. Read as a
// signed number this upper bound is below the lower bound 0, so code comparing bounds has to look
// at the U64 representation first.
constexpr int64_t kAllBits = -1;  // the upper bound of an unsigned 64-bit type
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();

// Holds references to the database and the table, so it must not outlive them. register_builtins
// creates one for the length of its run.
class Declarer {
 public:
  Declarer(types::Db& db, Sym unit_sym, Ty unit_ty, types::SymTable& table)
      : db_(db), unit_sym_(unit_sym), unit_ty_(unit_ty), table_(table) {}

  // Declares a name with a type of its own. Symbol and type refer to each other, so the symbol is
  // created with a null type, the type is built on it, and set_ty closes the loop before the name
  // becomes findable.
  Ty type(std::string_view name, types::TyData data) {
    Sym s = symbol(name, types::sym_kind::Type{}, Ty());
    Ty t = types::ty::create(db_, s, std::move(data), unit_ty_);
    types::sym::set_ty(db_, s, t);
    insert(name, s);
    return t;
  }
  // Adds a second name for an existing type. The same Ty is returned, so the alias's slot and the
  // original's slot compare equal.
  Ty alias(std::string_view name, Ty ty) {
    insert(name, symbol(name, types::sym_kind::Type{}, ty));
    return ty;
  }
  void constant(std::string_view name, Ty ty, utils::ConstValue value) {
    insert(name, symbol(name, types::sym_kind::Constant{std::move(value)}, ty));
  }
  // A null result makes a procedure, otherwise a function. Only the kind and the result are filled
  // in, so the definition describes no parameters.
  void intrinsic(std::string_view name, Ty result) {
    types::MethodKind kind = result ? types::MethodKind::Function : types::MethodKind::Procedure;
    Sym s = symbol(name, types::sym_kind::Method{kind, Sym()}, Ty());
    types::ProcDefData pd;
    pd.kind = kind;
    pd.result = result;
    // The returns-a-value flag is the function kind itself.
    types::ProcDef def = types::proc_def::create(db_, std::move(pd));
    Ty t = types::ty::create(db_, s, td::Procedure{types::TypeArgs(), def}, unit_ty_);
    types::sym::set_ty(db_, s, t);
    insert(name, s);
  }
  // A type with a null symbol and no table entry: it can be reached through its slot but not found
  // by name.
  Ty anonymous(types::TyData data) { return types::ty::create(db_, Sym(), std::move(data), unit_ty_); }

 private:
  Sym symbol(std::string_view name, types::SymKind kind, Ty ty) {
    return types::sym::create(db_, types::sym_name::create(db_, name), std::move(kind), types::Visibility::Public,
                              types::sym_flag::kInterface | types::sym_flag::kBuiltin, ty, unit_sym_);
  }
  void insert(std::string_view name, Sym s) { table_.insert(types::NameKey{wisp::WispText(name), 0}, s); }

  types::Db& db_;
  Sym unit_sym_;
  Ty unit_ty_;
  types::SymTable& table_;
};

}  // namespace

// Works on plain indexes and touches no database, so it can be called apart from
// register_builtins. Flags that no rule sets stay false.
BuiltinFlags builtin_flags(uint8_t version, uint8_t platform) {
  BuiltinFlags f;
  f.unicode = version >= kDelphi2009;
  // Each listed platform has its own window of versions, and from index 18 on the flag is false
  // everywhere. Android64, for example, has it at index 17 alone, and Linux64 at index 16 alone.
  if (version < kDelphi104) {
    bool in = [&] {
      switch (platform) {
        case kiOSDevice32:
        case kiOSSimulator32: return version >= kDelphiXE3 && version <= kDelphi103;
        case kiOSDevice64: return version >= kDelphiXE8 && version <= kDelphi103;
        case kAndroid32: return version >= 10 && version <= kDelphi103;
        case kAndroid64: return version == kDelphi103;
        case kLinux64: return version == kDelphi102;
        default: return false;
      }
    }();
    f.next_gen = in;
  }
  // In 0x1AB6 bit 12 is set, so Linux64 counts as 64-bit, while bit 10 is clear, so Android32 does
  // not. The mask for long_is_64bit is the same without bits 1 and 2: those two platforms are
  // 64-bit but keep a 32-bit LongInt.
  f.is_64bit = platform_in(platform, 0x1AB6);
  f.long_is_64bit = platform_in(platform, 0x1AB0);
  // Linux64, index 12, lies outside the bound and keeps a separate Extended type. So does any
  // platform whose bit is clear, such as index 8.
  f.extended_is_double = platform <= 11 && platform_in(platform, 0xEE2);
  return f;
}

BuiltinTypes register_builtins(types::Db& db, uint8_t version, uint8_t platform, Sym unit_sym,
                               types::SymTable& table) {
  using types::OrdRepr;
  using types::OrdinalKind;
  using S = BuiltinSlot;

  Ty unit_ty = types::sym::ty(db, unit_sym);
  // Each type below is created with the unit type as its last argument, so going on without one
  // would leave all the built-ins unattached.
  if (!unit_ty) support::panic("System unit symbol has no type");
  const BuiltinFlags f = builtin_flags(version, platform);
  Declarer d(db, unit_sym, unit_ty, table);
  BuiltinTypes b;

  // 1. The anonymous untyped and error types.
  b[S::Untyped] = d.anonymous(td::Untyped{});
  // Carries the same data as Untyped, so the type's tag cannot tell the two apart. Compare with
  // the slot instead.
  b[S::ErrorType] = d.anonymous(td::Untyped{});

  // 2. Integers.
  b[S::ShortInt] = d.type("ShortInt", integer(OrdRepr::I8, -128, 127));
  b[S::SmallInt] = d.type("SmallInt", integer(OrdRepr::I16, -32768, 32767));
  b[S::Integer] = d.type("Integer", integer(OrdRepr::I32, INT32_MIN, INT32_MAX));
  b[S::Int64] = d.type("Int64", integer(OrdRepr::I64, kI64Min, kI64Max));
  b[S::Byte] = d.type("Byte", integer(OrdRepr::U8, 0, 255));
  b[S::Word] = d.type("Word", integer(OrdRepr::U16, 0, 65535));
  b[S::Cardinal] = d.type("Cardinal", integer(OrdRepr::U32, 0, UINT32_MAX));
  b[S::UInt64] = d.type("UInt64", integer(OrdRepr::U64, 0, kAllBits));

  // 3. Native integers: their own types up to Delphi 11, aliases after.
  if (version <= kDelphi11) {
    b[S::NativeInt] = d.type("NativeInt", f.is_64bit ? integer(OrdRepr::I64, kI64Min, kI64Max)
                                                     : integer(OrdRepr::I32, INT32_MIN, INT32_MAX));
    b[S::NativeUInt] =
        d.type("NativeUInt", f.is_64bit ? integer(OrdRepr::U64, 0, kAllBits) : integer(OrdRepr::U32, 0, UINT32_MAX));
  } else {
    // Here the slot holds the very type of the integer it names. On a 64-bit target at index 20,
    // NativeInt and Int64 are one type, while at index 19 they are two.
    b[S::NativeInt] = d.alias("NativeInt", f.is_64bit ? b[S::Int64] : b[S::Integer]);
    b[S::NativeUInt] = d.alias("NativeUInt", f.is_64bit ? b[S::UInt64] : b[S::Cardinal]);
  }

  // 4. LongInt and LongWord.
  bool long64 = version >= kDelphiXE8 && f.long_is_64bit;
  b[S::LongInt] = d.alias("LongInt", long64 ? b[S::Int64] : b[S::Integer]);
  b[S::LongWord] = d.alias("LongWord", long64 ? b[S::UInt64] : b[S::Cardinal]);

  // 5. Booleans.
  b[S::Boolean] = d.type("Boolean", ordinal(OrdRepr::U8, 0, 1, OrdinalKind::Boolean, 0));
  b[S::ByteBool] = d.type("ByteBool", ordinal(OrdRepr::U8, 0, 255, OrdinalKind::Boolean, 1));
  b[S::WordBool] = d.type("WordBool", ordinal(OrdRepr::U16, 0, 65535, OrdinalKind::Boolean, 2));
  b[S::LongBool] = d.type("LongBool", ordinal(OrdRepr::U32, 0, UINT32_MAX, OrdinalKind::Boolean, 3));

  // 6. Reals.
  using types::RealKind;
  b[S::Real48] = d.type("Real48", td::Real{RealKind::Real48});
  b[S::Single] = d.type("Single", td::Real{RealKind::Single});
  b[S::Double] = d.type("Double", td::Real{RealKind::Double});
  b[S::Real] = d.alias("Real", b[S::Double]);
  // As an alias, Extended shares Double's slot value, so a check for Extended also matches Double
  // on those platforms.
  b[S::Extended] =
      f.extended_is_double ? d.alias("Extended", b[S::Double]) : d.type("Extended", td::Real{RealKind::Extended});
  b[S::Comp] = d.type("Comp", td::Real{RealKind::Comp});
  b[S::Currency] = d.type("Currency", td::Real{RealKind::Currency});

  // 7. Characters.
  const td::Ordinal ansi_char = ordinal(OrdRepr::U8, 0, 255, OrdinalKind::Char);
  const td::Ordinal wide_char = ordinal(OrdRepr::U16, 0, 65535, OrdinalKind::WideChar);
  // Char always gets its own type, and the name with the same width becomes its alias: WideChar
  // from Delphi 2009 on, AnsiChar before. The other width gets a separate type.
  if (f.unicode) {
    b[S::Char] = d.type("Char", wide_char);
    // With next_gen set, the type is entered under a leading underscore, so a lookup of "AnsiChar"
    // in this table does not find it. The slot is filled all the same, and PAnsiChar below depends
    // on it. The short and long string types follow the same scheme.
    b[S::AnsiChar] = d.type(f.next_gen ? "_AnsiChar" : "AnsiChar", ansi_char);
    b[S::WideChar] = d.alias("WideChar", b[S::Char]);
  } else {
    b[S::Char] = d.type("Char", ansi_char);
    b[S::AnsiChar] = d.alias("AnsiChar", b[S::Char]);
    b[S::WideChar] = d.type("WideChar", wide_char);
  }

  // 8. Short strings.
  using types::StringKind;
  b[S::ShortString] = d.type(f.next_gen ? "_ShortString" : "ShortString", td::String{StringKind::ShortString, 255, 0});
  // Has the same string kind as ShortString, with 0 in place of the length 255.
  b[S::OpenString] = d.type(f.next_gen ? "_OpenString" : "OpenString", td::String{StringKind::ShortString, 0, 0});

  // 9. Long strings.
  if (f.unicode) {
    b[S::String] = d.type("string", td::String{StringKind::UnicodeString, 0, 0});
    b[S::AnsiString] = d.type(f.next_gen ? "_AnsiString" : "AnsiString", td::String{StringKind::AnsiString, 0, 0});
    b[S::WideString] = d.type(f.next_gen ? "_WideString" : "WideString", td::String{StringKind::WideString, 0, 0});
    b[S::UnicodeString] = d.alias("UnicodeString", b[S::String]);
  } else {
    b[S::String] = d.type("string", td::String{StringKind::AnsiString, 0, 0});
    b[S::AnsiString] = d.alias("AnsiString", b[S::String]);
    b[S::WideString] = d.type("WideString", td::String{StringKind::WideString, 0, 0});
    // Before Delphi 2009 the name can be looked up but leads to the error type, so step 1 must
    // have run by then.
    b[S::UnicodeString] = d.alias("UnicodeString", b[S::ErrorType]);
  }

  // 10. Variants.
  b[S::Variant] = d.type("Variant", td::Variant{});
  b[S::OleVariant] = d.type("OleVariant", td::Variant{});

  // 11. Files.
  b[S::File] = d.type("file", td::File{b[S::Untyped]});
  b[S::Text] = d.type("Text", td::Text{});
  b[S::TextFile] = d.alias("TextFile", b[S::Text]);

  // 12. Pointers.
  b[S::Pointer] = d.type("Pointer", td::Pointer{b[S::Untyped]});
  b[S::PAnsiChar] = d.type(f.next_gen ? "_PAnsiChar" : "PAnsiChar", td::Pointer{b[S::AnsiChar]});
  b[S::PWideChar] = d.type("PWideChar", td::Pointer{b[S::WideChar]});
  // Follows the choice made for Char, so PChar points to the same type as Char in both branches.
  b[S::PChar] = d.alias("PChar", f.unicode ? b[S::PWideChar] : b[S::PAnsiChar]);

  // 13. Constants.
  d.constant("True", b[S::Boolean], utils::ConstValue::boolean(true));
  d.constant("False", b[S::Boolean], utils::ConstValue::boolean(false));
  d.constant("MaxInt", b[S::Integer], utils::ConstValue::integer(INT32_MAX));
  // Type and value switch together with LongInt. MaxInt above keeps the 32-bit limit on all
  // targets.
  d.constant("MaxLongInt", b[S::LongInt],
             long64 ? utils::ConstValue::int64(kI64Max) : utils::ConstValue::integer(INT32_MAX));
  // An index past the end takes the last entry, so version 22 would yield 37.0 instead of reading
  // beyond the table.
  double ver = version < std::size(kCompilerVersionValue) ? kCompilerVersionValue[version]
                                                          : kCompilerVersionValue[std::size(kCompilerVersionValue) - 1];
  // Typed through the Extended slot, which holds Double where step 6 made the alias.
  d.constant("CompilerVersion", b[S::Extended], utils::ConstValue::extended(ver));

  // 14. Intrinsic routines. A call to one takes the declared result type;
  // a later declaration of a name replaces the earlier one in place, so
  // only the last result type of each name is reachable and the earlier
  // ones are not created.
  struct Intrinsic {
    std::string_view name;
    S result;
    // Needed because the slot alone cannot mark a procedure: Default is a function whose result
    // slot is Untyped. For procedures the slot is a filler that the loop below does not read.
    bool function;
  };
  constexpr auto P = [](std::string_view n) { return Intrinsic{n, S::Untyped, false}; };
  constexpr auto F = [](std::string_view n, S r) { return Intrinsic{n, r, true}; };
  // Holds slots instead of types, which lets the table be a compile-time constant. The types
  // themselves exist only once the steps above have run for a given database.
  static constexpr Intrinsic kIntrinsics[] = {
      F("Abs", S::Double), F("AtomicIncrement", S::NativeInt), F("AtomicDecrement", S::NativeInt),
      F("AtomicExchange", S::NativeInt), F("AtomicCmpExchange", S::NativeInt), F("Addr", S::Pointer),
      F("Assign", S::Integer), P("Assert"), F("Assigned", S::Boolean), F("BlockRead", S::Integer),
      F("BlockWrite", S::Integer), P("Break"), F("Chr", S::Char), F("Close", S::Integer), F("Concat", S::String),
      P("Continue"), F("Dec", S::Integer), F("Default", S::Untyped), F("Dispose", S::Integer), F("Eof", S::Boolean),
      F("Eoln", S::Boolean), P("Erase"), P("Exclude"), P("Exit"), P("Fail"), F("FilePos", S::Integer),
      F("FileSize", S::Integer), P("FillChar"), P("FreeMem"), P("GetMem"), P("Halt"), F("Hi", S::Byte),
      F("High", S::Integer), P("Inc"), P("Include"), F("Length", S::Integer), F("Lo", S::Byte), F("Low", S::Integer),
      P("New"), F("Odd", S::Boolean), F("Ord", S::Integer), F("Pi", S::Double), F("Pred", S::Integer),
      F("Ptr", S::Pointer), P("Read"), P("Readln"), P("Rename"), P("Reset"), F("ReturnAddress", S::Pointer),
      P("Rewrite"), P("RunError"), P("Seek"), F("SeekEof", S::Boolean), F("SeekEoln", S::Boolean), P("SetTextBuf"),
      F("SizeOf", S::Integer), F("Sqr", S::Double), F("Succ", S::Int64), P("Str"), F("Swap", S::Integer),
      P("Truncate"), F("TypeHandle", S::Pointer), F("TypeOf", S::Pointer), F("TypeInfo", S::Pointer), P("Val"),
      P("Write"), P("Writeln"), F("Round", S::Int64), F("Trunc", S::Int64), F("Copy", S::String), P("Delete"),
      P("Insert"), P("SetLength"), P("Initialize"), P("Finalize"), P("ReallocMem"), P("SetString"),
      P("AssignFile"), P("CloseFile"), P("GetDir"), F("Slice", S::Pointer), P("VarClear"), P("VarCopy"),
      P("VarCast"), P("VarArrayRedim"), P("MemoryBarrier"),
  };
  // The null type given for procedures is what makes Declarer::intrinsic choose the procedure
  // kind.
  for (const Intrinsic& i : kIntrinsics) d.intrinsic(i.name, i.function ? b[i.result] : Ty());
  // Names added in later versions are declared only from that version on, so older targets leave
  // them free and a lookup there finds nothing.
  if (version >= kDelphiXE7) {
    d.intrinsic("IsConstValue", b[S::Boolean]);
    d.intrinsic("IsManagedType", b[S::Boolean]);
    d.intrinsic("HasWeakRef", b[S::Boolean]);
    d.intrinsic("GetTypeKind", Ty());
  }
  if (version >= kDelphi13) d.intrinsic("NameOf", b[S::String]);
  // Every slot has been assigned by now, whichever branches were taken. A new slot needs a value
  // in each branch of its step.
  return b;
}

}  // namespace korvex::sema
