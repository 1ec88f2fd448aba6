/*
 * Writes a text as a Pascal literal through one template that serves both the sink and the string
 * form. A first scan looks for characters that need treatment; without them the text goes out
 * whole between two quotes. Otherwise a second pass goes character by character and tracks whether
 * a quoted part is open. A false result from the emit callback ends the output at once.
 */
#include "korvex/utils/string_literal.h"

#include <unicode/uchar.h>

#include "korvex/utils/utf8.h"

namespace korvex::utils {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Bytes that are not UTF-8 are written as the replacement character's code.
constexpr char32_t kReplacement = 0xFFFD;

void append_code(std::string& out, uint32_t unit, int digits) {
  out += "#$";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
}

void append_codes(std::string& out, char32_t c) {
  if (c < 0x100) {
    append_code(out, c, 2);
  } else if (c < 0x10000) {
    append_code(out, c, 4);
  } else {
    // Codes above 0xFFFF become a UTF-16 surrogate pair: U+1F600 leaves v = 0xF600 and gives
    // #$D83D#$DE00.
    const uint32_t v = c - 0x10000;
    append_code(out, 0xD800 | (v >> 10), 4);
    append_code(out, 0xDC00 | (v & 0x3FF), 4);
  }
}

// Emit(piece) returns false to stop.
template <class Emit>
bool write_literal(std::string_view text, Emit&& emit) {
  bool plain = true;
  for (size_t pos = 0; pos < text.size() && plain;) {
    const Utf8Step step = utf8_step(text, pos);
    // A quote is a literal character but must be doubled, so it also rules out the short way.
    // Empty text stays plain and yields ''.
    plain = step.code != kInvalidCode && step.code != '\'' && literal_char(step.code);
    pos += step.length;
  }
  if (plain) return emit("'") && emit(text) && emit("'");

  std::string piece;
  bool open = false;
  for (size_t pos = 0; pos < text.size();) {
    const Utf8Step step = utf8_step(text, pos);
    const char32_t c = step.code == kInvalidCode ? kReplacement : step.code;
    piece.clear();
    if (step.code != kInvalidCode && (c == '\'' || literal_char(c))) {
      if (!open) piece.push_back('\'');
      open = true;
      if (c == '\'')
        piece += "''";
      else
        piece.append(text.substr(pos, step.length));
    } else {
      // The closing quote travels in the same piece as the code. For a, CR, LF, b the pieces are
      // 'a then '#$0D then #$0A then 'b and a last quote.
      if (open) piece.push_back('\'');
      open = false;
      append_codes(piece, c);
    }
    if (!emit(std::string_view(piece))) return false;
    pos += step.length;
  }
  // Text that ends in a code has already closed its quote.
  return !open || emit("'");
}

}  // namespace

bool literal_char(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c <= 0x7E;
  if (c > 0x10FFFF) return false;
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(cp)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

support::Status write_string_literal(std::string_view text, const LiteralSink& sink) {
  // The writer stops at the first failure, so `status` holds that failure at the end and the
  // boolean result can be dropped.
  support::Status status;
  write_literal(text, [&](std::string_view piece) {
    status = sink(piece);
    return status.ok();
  });
  return status;
}

void write_string_literal(std::string_view text, std::string& out) {
  out.reserve(out.size() + text.size() + 2);
  write_literal(text, [&](std::string_view piece) {
    out.append(piece);
    return true;
  });
}

std::string string_literal(std::string_view text) {
  std::string out;
  write_string_literal(text, out);
  return out;
}

}  // namespace korvex::utils
