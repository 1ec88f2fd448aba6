#pragma once
// The line writer of the comment formatter: every line it writes starts
// with the comment prefix and the current indentation, and it keeps the
// column (in bytes, prefix and indentation included) for wrapping.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvex/xmldoc/tag_format.h"

namespace korvex::xmldoc {

struct DocWriter {
  // None disables wrapping.
  std::optional<uint32_t> max_line_length;
  std::string out;
  // Written at the start of every line; must outlive the writer.
  std::optional<std::string_view> prefix;
  size_t line_count = 0;
  // Bytes on the current line; 0 when nothing has been written on it.
  size_t column = 0;
  uint16_t level = 0;
  Indent indent = Indent::spaces(2);
  LineEnding line_ending = LineEnding::CrLf;

  DocWriter() = default;
  DocWriter(const FormatterOptions& options, std::optional<std::string_view> line_prefix)
      : max_line_length(options.max_line_length),
        prefix(line_prefix),
        indent(options.indent),
        line_ending(options.line_ending) {}

  // On an empty line: the prefix, then the indentation of `level`.
  void begin_line();
  void push_char(char c);
  void push_str(std::string_view text);
  // Ends the line; an empty line still receives its prefix and indentation.
  void new_line();

  // Nothing written yet, or only the prefix.
  bool at_line_start() const { return column == 0 || (prefix && column == prefix->size()); }
  // Breaks the line when `n` more bytes would pass the line length.
  // Returns whether it broke.
  bool wrap_for(size_t n);
};

}  // namespace korvex::xmldoc
