#pragma once
// A registry value as Windows stores it: a type and raw bytes (text is
// UTF-16LE with a terminating NUL, numbers little-endian).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/reg_error.h"

namespace platform::registry {

enum class ValueType : uint32_t {
  None = 0,          // REG_NONE
  String = 1,        // REG_SZ
  ExpandString = 2,  // REG_EXPAND_SZ
  Binary = 3,        // REG_BINARY
  Dword = 4,         // REG_DWORD
  DwordBigEndian = 5,
  Link = 6,
  MultiString = 7,  // REG_MULTI_SZ
  ResourceList = 8,
  FullResourceDescriptor = 9,
  ResourceRequirementsList = 10,
  Qword = 11,  // REG_QWORD
};

bool is_string_type(ValueType type);

struct Value {
  ValueType type = ValueType::None;
  std::vector<uint8_t> data;

  // REG_SZ (or REG_EXPAND_SZ) holding `text` and its terminating NUL.
  static Value string(std::string_view text, ValueType type = ValueType::String);
  static Value dword(uint32_t number);
  // REG_MULTI_SZ: each item NUL-terminated, then one more NUL.
  static Value multi_string(const std::vector<std::string>& items);

  bool operator==(const Value&) const = default;
};

struct NamedValue {
  std::string name;  // empty for the key's default value
  Value value;
};

// Text of a string value: UTF-16 decoded, trailing NULs removed, and in a
// multi-string each inner NUL turned into a line feed. Any other type fails
// with error 222; an odd byte count or an unpaired surrogate with error 13.
RegResult<std::string> value_text(const Value& value);
// A REG_DWORD's number; other types fail with error 222.
RegResult<uint32_t> value_dword(const Value& value);
// A REG_MULTI_SZ's items (the final empty item of the terminator dropped).
RegResult<std::vector<std::string>> value_multi_string(const Value& value);

}  // namespace platform::registry
