/*
 * Turns registry values into C++ text, numbers and lists and back. The makers write each UTF-16
 * unit or number byte by byte, low byte first, so the stored layout does not depend on the host's
 * byte order. The readers check the type before the size or the encoding, and hand failures back
 * as a RegResult error.
 */
#include "platform/registry/value.h"

#include "platform/registry/utf.h"

namespace platform::registry {
namespace {

void append_utf16le(std::vector<uint8_t>& out, std::u16string_view text) {
  for (char16_t u : text) {
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
  }
}

// Joins byte pairs into units, low byte first: 41 00 becomes U+0041. An odd byte count cannot be
// split into pairs and fails; empty data gives an empty string.
RegResult<std::u16string> utf16_units(const Value& value) {
  if (value.data.size() % 2 != 0) return RegError(kErrorInvalidData);
  std::u16string units(value.data.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(value.data[2 * i] | (value.data[2 * i + 1] << 8));
  return units;
}

}  // namespace

bool is_string_type(ValueType type) {
  return type == ValueType::String || type == ValueType::ExpandString || type == ValueType::MultiString;
}

Value Value::string(std::string_view text, ValueType type) {
  Value v{type, {}};
  append_utf16le(v.data, utf8_to_utf16(text));
  append_utf16le(v.data, std::u16string(1, u'\0'));
  return v;
}

Value Value::dword(uint32_t number) {
  return Value{ValueType::Dword,
               {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number >> 16),
                static_cast<uint8_t>(number >> 24)}};
}

Value Value::multi_string(const std::vector<std::string>& items) {
  Value v{ValueType::MultiString, {}};
  for (const auto& item : items) {
    append_utf16le(v.data, utf8_to_utf16(item));
    append_utf16le(v.data, std::u16string(1, u'\0'));
  }
  // This NUL ends the list itself, so an empty list is stored as one NUL, two bytes.
  append_utf16le(v.data, std::u16string(1, u'\0'));
  return v;
}

RegResult<std::string> value_text(const Value& value) {
  if (!is_string_type(value.type)) return RegError(kErrorBadFileType);
  auto units = utf16_units(value);
  if (!units) return units.error();
  std::u16string& u = *units;
  while (!u.empty() && u.back() == u'\0') u.pop_back();
  // Runs after the trailing NULs are gone, so only separators between items become line feeds:
  // "a\0b\0\0" reads as "a\nb".
  if (value.type == ValueType::MultiString)
    for (auto& c : u)
      if (c == u'\0') c = u'\n';
  auto text = utf16_to_utf8(u);
  if (!text) return RegError(kErrorInvalidData);
  return std::move(*text);
}

RegResult<uint32_t> value_dword(const Value& value) {
  if (value.type != ValueType::Dword) return RegError(kErrorBadFileType);
  if (value.data.size() != 4) return RegError(kErrorInvalidData);
  const auto& d = value.data;
  return static_cast<uint32_t>(d[0]) | (static_cast<uint32_t>(d[1]) << 8) | (static_cast<uint32_t>(d[2]) << 16) |
         (static_cast<uint32_t>(d[3]) << 24);
}

RegResult<std::vector<std::string>> value_multi_string(const Value& value) {
  if (value.type != ValueType::MultiString) return RegError(kErrorBadFileType);
  auto units = utf16_units(value);
  if (!units) return units.error();
  std::u16string_view u = *units;
  std::vector<std::string> items;
  while (!u.empty()) {
    size_t nul = u.find(u'\0');
    // Without a NUL, `nul` is npos and substr takes all that remains, so a last item lacking its
    // terminator is still returned.
    std::u16string_view item = u.substr(0, nul);
    // An empty item ends the list (it is the list's own terminator).
    if (item.empty()) break;
    auto text = utf16_to_utf8(item);
    if (!text) return RegError(kErrorInvalidData);
    items.push_back(std::move(*text));
    if (nul == std::u16string_view::npos) break;
    u.remove_prefix(nul + 1);
  }
  return items;
}

}  // namespace platform::registry
