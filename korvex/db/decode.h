#pragma once
// Source text decoding: a byte-order mark picks UTF-8, UTF-16 or UTF-32;
// without one, valid UTF-8 is adopted as it is and anything else is decoded
// with the system code page's encoding (or has its bad sequences replaced
// by U+FFFD when the code page has no encoding).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvex::db {

// The text encodings a Windows code page can stand for.
enum class Encoding : uint8_t {
  Utf8,
  Utf16Le,
  Utf16Be,
  Windows1252,
  Replacement,  // decodes any non-empty input to one U+FFFD
  Other,        // decoded by name (see encoding_name)
};

struct TextEncoding {
  Encoding kind = Encoding::Utf8;
  std::string_view name;  // the encoding's standard name, e.g. "Shift_JIS"
  friend bool operator==(const TextEncoding&, const TextEncoding&) = default;
};

// The encoding of a Windows code page; none for a page without one.
std::optional<TextEncoding> encoding_for_code_page(uint32_t code_page);

// Decodes a file's bytes. Valid UTF-8 without a mark comes back as the same
// string object's buffer (moved, never copied).
std::string decode_source_text(std::string bytes, const std::optional<TextEncoding>& fallback);

// Decodes `bytes` with one encoding, replacing malformed sequences by U+FFFD.
std::string decode_with(std::string_view bytes, const TextEncoding& encoding);

}  // namespace korvex::db
