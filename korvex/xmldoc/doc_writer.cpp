/*
 * Appends text to one growing string; a write at column 0 first opens the line, so callers never
 * add the prefix or indentation themselves.
 */
#include "korvex/xmldoc/doc_writer.h"

namespace korvex::xmldoc {

void DocWriter::begin_line() {
  if (column != 0) return;
  if (prefix) {
    out += *prefix;
    column = prefix->size();
  }
  if (level > 0) {
    size_t before = out.size();
    indent.append(out, level);
    column += out.size() - before;
  }
}

void DocWriter::push_char(char c) {
  begin_line();
  out += c;
  ++column;
}

void DocWriter::push_str(std::string_view text) {
  begin_line();
  out += text;
  column += text.size();
}

void DocWriter::new_line() {
  begin_line();
  write_line_ending(line_ending, out);
  ++line_count;
  column = 0;
}

bool DocWriter::wrap_for(size_t n) {
  // Reaching the limit exactly is allowed: column 70 plus 10 bytes fits 80.
  if (max_line_length && column + n > *max_line_length) {
    new_line();
    return true;
  }
  return false;
}

}  // namespace korvex::xmldoc
