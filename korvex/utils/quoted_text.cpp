/*
 * Escapes a text one UTF-8 step at a time, appending to the caller's string; quoted_text is the
 * same writer on a fresh string. The test for an invalid step comes first, so the later branches
 * see only decoded characters.
 */
#include "korvex/utils/quoted_text.h"

#include <fmt/format.h>

#include "korvex/utils/utf8.h"

namespace korvex::utils {

void write_quoted_text(std::string& out, std::string_view text) {
  out.push_back('"');
  size_t pos = 0;
  while (pos < text.size()) {
    const Utf8Step step = utf8_step(text, pos);
    const char32_t c = step.code;
    if (c == kInvalidCode) {
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned char>(text[pos]));
    } else if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == 0) {
      out += "\\0";
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<uint32_t>(c));
    } else {
      out.append(text.substr(pos, step.length));
    }
    pos += step.length;
  }
  out.push_back('"');
}

std::string quoted_text(std::string_view text) {
  std::string out;
  // Room for the two quotes; escapes can still make the string grow.
  out.reserve(text.size() + 2);
  write_quoted_text(out, text);
  return out;
}

}  // namespace korvex::utils
