#pragma once
// The text side of the host's editors, without Qt: the foldable blocks of
// documentation comments, the writer that builds a buffer's new text in one
// forward pass, the smallest replacement between two texts (so one writer's
// commit is one edit of the shown document), line endings, and display
// columns.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/error/error.h"

namespace platform::ide_host {

// The buffers hold UTF-8: other bytes are refused, naming the file and the
// first byte at fault, rather than replaced (a save would then lose them).
support::Status CheckEditorText(std::string_view file_name, std::string_view bytes);

// A foldable block: 1-based first and last line.
struct TFoldBlock {
  int32_t First = 0;
  int32_t Last = 0;
  bool operator==(const TFoldBlock&) const = default;
};

// Runs of two or more consecutive lines whose text starts, after blanks,
// with "///". CR LF, LF and CR end lines.
std::vector<TFoldBlock> FindDocCommentBlocks(std::string_view text);

// What replaces what: bytes [Start, Start + Removed) of the old text become
// Inserted. Never splits a UTF-8 sequence or a CR LF pair.
struct TTextDelta {
  size_t Start = 0;
  size_t Removed = 0;
  std::string Inserted;
  bool operator==(const TTextDelta&) const = default;
};
TTextDelta ComputeTextDelta(std::string_view old_text, std::string_view new_text);

// Builds a new text from `old_text`: copy and delete move forward through
// the old text (a position behind the current one, or past the end, is
// refused with std::out_of_range); Finish copies the rest.
class TTextComposer {
 public:
  explicit TTextComposer(std::string old_text) : old_(std::move(old_text)) {}
  void CopyTo(int64_t position);
  void DeleteTo(int64_t position);
  void Insert(std::string_view text) { out_.append(text); }
  int64_t CurrentPos() const { return static_cast<int64_t>(pos_); }
  std::string Finish();
  const std::string& OldText() const { return old_; }

 private:
  size_t Checked(int64_t position) const;
  std::string old_;
  std::string out_;
  size_t pos_ = 0;
};

// Whether the text's first line break is CR LF.
bool UsesCrLf(std::string_view text);

// The 1-based display column of byte `index` of `line` (tabs to the next
// multiple of `tab_width`, a UTF-8 character one column), and back (the
// byte where that column's character starts; the line's end past it).
int32_t ByteIndexToColumn(std::string_view line, int32_t index, int tab_width);
int32_t ColumnToByteIndex(std::string_view line, int32_t column, int tab_width);

// The text of 1-based `line` without its line break ("" past the end).
std::string_view LineOf(std::string_view text, int32_t line);

}  // namespace platform::ide_host
