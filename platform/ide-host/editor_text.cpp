/*
 * Does the byte-level work on editor texts: validation, fold blocks, differences, forward
 * rewriting and column arithmetic. The functions keep no common state; what they share is the test
 * for UTF-8 continuation bytes and, in the fold and line searches, the rule that CR LF counts as
 * one break. Offsets are 0-based bytes, while lines and columns start at 1. CheckEditorText is the
 * one that validates UTF-8; the others take the bytes as they come.
 */
#include "platform/ide-host/editor_text.h"

#include <fmt/format.h>

#include <stdexcept>

#include "support/utf8/utf8.h"

namespace platform::ide_host {

namespace {

bool editor_text_is_doc_line(std::string_view line) {
  size_t at = 0;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  // substr clips at the end, so a short or blank line simply compares unequal. Four or more
  // slashes match as well.
  return line.substr(at, 3) == "///";
}

// Continuation bytes have the form 10xxxxxx: in C3 A9, A9 masks to 80 and matches, while C3 masks
// to C0 and does not.
bool editor_text_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

support::Status CheckEditorText(std::string_view file_name, std::string_view bytes) {
  if (auto bad = support::utf8::find_invalid(bytes)) {
    size_t line = 1;
    for (size_t i = 0; i < *bad; ++i)
      if (bytes[i] == '\n') ++line;
    return support::Error(fmt::format("Cannot open {}: the text is not UTF-8 (byte {} of line {})", file_name, *bad,
                                      line));
  }
  return {};
}

std::vector<TFoldBlock> FindDocCommentBlocks(std::string_view text) {
  std::vector<TFoldBlock> blocks;
  int32_t line = 1;
  // 0 means that no run is open, which is free to use because lines start at 1.
  int32_t run_start = 0;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = at;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    const bool doc = editor_text_is_doc_line(text.substr(at, end - at));
    if (doc && run_start == 0) run_start = line;
    if (!doc && run_start != 0) {
      if (line - 1 > run_start) blocks.push_back({run_start, line - 1});
      run_start = 0;
    }
    if (end >= text.size()) {
      // Here the last line itself belongs to the run, so the block ends at `line` and not at the
      // one before.
      if (run_start != 0 && line > run_start) blocks.push_back({run_start, line});
      break;
    }
    at = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    ++line;
  }
  return blocks;
}

// Takes the longest common prefix, then the longest common suffix of what is left, and pulls both
// back to character starts. Changing C3 A9 to C3 A8 shares the byte C3, but the prefix goes back
// from 1 to 0, so both bytes are replaced.
TTextDelta ComputeTextDelta(std::string_view old_text, std::string_view new_text) {
  size_t prefix = 0;
  const size_t limit = std::min(old_text.size(), new_text.size());
  while (prefix < limit && old_text[prefix] == new_text[prefix]) ++prefix;
  // Back to a character's start, and not between CR and LF.
  while (prefix > 0 && prefix < old_text.size() && editor_text_continuation(static_cast<unsigned char>(old_text[prefix])))
    --prefix;
  if (prefix > 0 && prefix < old_text.size() && old_text[prefix - 1] == '\r' && old_text[prefix] == '\n') --prefix;
  size_t suffix = 0;
  // The suffix must not overlap the prefix, or Removed would wrap below zero. From "aa" to "aaa"
  // the prefix is 2 and the suffix 0, so one "a" is inserted at 2.
  while (suffix < old_text.size() - prefix && suffix < new_text.size() - prefix &&
         old_text[old_text.size() - 1 - suffix] == new_text[new_text.size() - 1 - suffix])
    ++suffix;
  // The suffix starts at a character's start, not after a CR of a pair.
  auto suffix_start = [&] { return old_text.size() - suffix; };
  while (suffix > 0 && editor_text_continuation(static_cast<unsigned char>(old_text[suffix_start()]))) --suffix;
  if (suffix > 0 && suffix_start() > 0 && old_text[suffix_start() - 1] == '\r' && old_text[suffix_start()] == '\n')
    --suffix;
  TTextDelta delta;
  delta.Start = prefix;
  delta.Removed = old_text.size() - prefix - suffix;
  delta.Inserted = std::string(new_text.substr(prefix, new_text.size() - prefix - suffix));
  return delta;
}

size_t TTextComposer::Checked(int64_t position) const {
  // The comparison is signed, so a negative position is refused before the cast could make it
  // huge.
  if (position < static_cast<int64_t>(pos_) || position > static_cast<int64_t>(old_.size()))
    throw std::out_of_range("Edit position " + std::to_string(position) + " is outside " + std::to_string(pos_) +
                            ".." + std::to_string(old_.size()));
  return static_cast<size_t>(position);
}

void TTextComposer::CopyTo(int64_t position) {
  const size_t to = Checked(position);
  out_.append(old_, pos_, to - pos_);
  pos_ = to;
}

void TTextComposer::DeleteTo(int64_t position) { pos_ = Checked(position); }

// Call this once, as the last step: the built text is moved out and the position stays at the end.
std::string TTextComposer::Finish() {
  out_.append(old_, pos_, std::string::npos);
  pos_ = old_.size();
  return std::move(out_);
}

bool UsesCrLf(std::string_view text) {
  const size_t lf = text.find('\n');
  return lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r';
}

int32_t ByteIndexToColumn(std::string_view line, int32_t index, int tab_width) {
  int32_t column = 1;
  const size_t end = static_cast<size_t>(std::max(index, 0));
  for (size_t i = 0; i < end; ++i) {
    const char c = i < line.size() ? line[i] : ' ';
    if (c == '\t' && tab_width > 0) {
      // With a width of 4, a tab at column 2 leads to (1 / 4 + 1) * 4 + 1 = 5.
      column = ((column - 1) / tab_width + 1) * tab_width + 1;
    } else if (i >= line.size() || !editor_text_continuation(static_cast<unsigned char>(c))) {
      ++column;
    }
  }
  return column;
}

int32_t ColumnToByteIndex(std::string_view line, int32_t column, int tab_width) {
  int32_t at_column = 1;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    int32_t next = at_column + 1;
    if (c == '\t' && tab_width > 0) next = ((at_column - 1) / tab_width + 1) * tab_width + 1;
    // A column inside a tab's span answers the tab itself: in "a\tb" with a width of 4, column 3
    // gives byte 1.
    if (next > column) return static_cast<int32_t>(i);
    at_column = next;
    ++i;
    while (i < line.size() && editor_text_continuation(static_cast<unsigned char>(line[i]))) ++i;
  }
  // Past the end the count goes on by one per column, so the result can exceed the line's size:
  // "ab" with column 5 gives 2 + (5 - 3) = 4. ByteIndexToColumn counts the same way there.
  return static_cast<int32_t>(line.size()) + std::max(0, column - at_column);
}

// The result is a view into `text` and lives no longer than it. A `line` below 1 gives the first
// line.
std::string_view LineOf(std::string_view text, int32_t line) {
  size_t at = 0;
  for (int32_t l = 1; l < line; ++l) {
    size_t end = at;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    if (end >= text.size()) return {};
    at = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  size_t end = at;
  while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
  return text.substr(at, end - at);
}

}  // namespace platform::ide_host
