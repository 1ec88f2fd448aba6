/*
 * Reduces the raw lines of a documentation comment to plain text. The input is cut into views,
 * each view loses its leading white space and is checked for the marker, and only when every line
 * has been seen is the marker's width chosen and the result joined. The views borrow from the
 * caller's text, which must outlive them.
 */
#include "korvex/utils/doc_comment.h"

#include <vector>

#include "korvex/utils/quoted_text.h"
#include "korvex/utils/utf8.h"
#include "support/log/log.h"

namespace korvex::utils {
namespace {

// The Unicode White_Space property (a closed, stable set).
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view skip_white_space(std::string_view line) {
  size_t pos = 0;
  while (pos < line.size()) {
    const Utf8Step step = utf8_step(line, pos);
    if (step.code == kInvalidCode || !is_white_space(step.code)) break;
    pos += step.length;
  }
  return line.substr(pos);
}

}  // namespace

std::vector<std::string_view> doc_comment_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    size_t end = nl;
    // The first test keeps the read in bounds when the text begins with "\n", where end is 0.
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = nl + 1;
  }
  return lines;
}

std::optional<std::string> doc_comment_text(std::string_view text) {
  std::vector<std::string_view> lines = doc_comment_lines(text);
  bool spaced = true;
  for (std::string_view& line : lines) {
    line = skip_white_space(line);
    if (line.substr(0, 3) != "///") {
      support::log::error(kUtilsLogTarget, "Each line of doc comment must start with `///`. text: {}",
                          quoted_text(text));
      return std::nullopt;
    }
    // A bare "///" has no fourth character and does not count against the spaced form.
    if (line.size() > 3 && line[3] != ' ') spaced = false;
  }
  const std::string_view prefix = spaced ? "/// " : "///";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    // With the four-character prefix a bare "///" fails this test and leaves an empty line: "///
    // a", "///", "/// b" become "a", "", "b". With "/// a" and "///b" the short prefix applies and
    // the first line keeps its space.
    if (lines[i].substr(0, prefix.size()) == prefix) out.append(lines[i].substr(prefix.size()));
  }
  return out;
}

}  // namespace korvex::utils
