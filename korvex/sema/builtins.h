#pragma once
// The predefined vocabulary of the System unit: built-in types, constants
// and intrinsic routines, declared as ordinary symbols of System's table so
// that name lookup finds them like any other declaration of that unit.

#include <array>
#include <cstddef>
#include <cstdint>

#include "korvex/types/db.h"

namespace korvex::sema {

// The built-in types by slot; other code reads them by position.
enum class BuiltinSlot : uint8_t {
  Untyped, ErrorType, NativeInt, NativeUInt, LongInt, LongWord, ShortInt, SmallInt, Integer, Int64,
  Byte, Word, Cardinal, UInt64, Boolean, ByteBool, WordBool, LongBool, Real48, Single,
  Double, Real, Extended, Comp, Currency, AnsiChar, WideChar, Char, ShortString, AnsiString,
  WideString, UnicodeString, String, OpenString, Variant, OleVariant, File, Text, TextFile, Pointer,
  PAnsiChar, PWideChar, PChar,
};
inline constexpr size_t kBuiltinSlotCount = 43;

struct BuiltinTypes {
  std::array<types::Ty, kBuiltinSlotCount> slots{};
  types::Ty operator[](BuiltinSlot s) const { return slots[static_cast<size_t>(s)]; }
  types::Ty& operator[](BuiltinSlot s) { return slots[static_cast<size_t>(s)]; }
  friend bool operator==(const BuiltinTypes&, const BuiltinTypes&) = default;
};

// What the compiler version (index 0 Delphi7 .. 21 Delphi13) and target
// platform (index 0 Win32 .. 12 Linux64) decide about the built-ins.
struct BuiltinFlags {
  bool unicode = false;
  bool next_gen = false;
  bool is_64bit = false;
  bool long_is_64bit = false;
  bool extended_is_double = false;
};
BuiltinFlags builtin_flags(uint8_t version, uint8_t platform);

// Declares the built-ins into `table`, the member table of the System
// unit `unit`, whose Unit symbol and unit type already exist (a missing
// unit type panics). The returned record is the value the caller assigns
// to the unit's built-in-types query.
BuiltinTypes register_builtins(types::Db& db, uint8_t version, uint8_t platform, types::Sym unit_sym,
                               types::SymTable& table);

}  // namespace korvex::sema
