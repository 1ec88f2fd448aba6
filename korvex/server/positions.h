#pragma once
// Positions between the protocol and the database. The database counts
// columns in bytes of the line's UTF-8 text; a client that was answered
// "utf-16" at the handshake counts UTF-16 code units. One codec over a
// text and its line map converts both ways, so incoming edits and request
// positions and outgoing ranges agree on what a column means.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvex/source/line_map.h"
#include "support/error/error.h"
#include "support/lsp/types.h"

namespace korvex::server {

enum class PositionEncoding : std::uint8_t { Utf8, Utf16 };

// The byte column of a UTF-16 column inside one line's text (without its
// line break). A column past the line's end gives the line's length; one
// inside a character (between the halves of a surrogate pair) gives that
// character's start.
std::uint32_t byte_column_of_utf16(std::string_view line, std::uint32_t units);
// The UTF-16 column of a byte column; bytes past the line's end count one
// unit each, a byte inside a character counts from that character's start.
std::uint32_t utf16_column_of_byte(std::string_view line, std::uint32_t bytes);

class PositionCodec {
 public:
  // `lines` must be the line map of `text`; both must outlive the codec.
  PositionCodec(std::string_view text, const source::LineMap& lines, PositionEncoding encoding)
      : text_(text), lines_(lines), encoding_(encoding) {}

  // The text of a line without its line break; none past the last line.
  std::optional<std::string_view> line_text(std::uint32_t line) const;

  // The byte offset of a client's position: its column clamped to the end
  // of its line and moved back to the start of the character it falls in.
  // None when the line lies past the last one.
  std::optional<std::uint32_t> offset_of(const support::lsp::Position& position) const;
  // The byte column of a client's position within its line, as offset_of.
  std::optional<std::uint32_t> byte_column(const support::lsp::Position& position) const;
  // A database position (line, byte column) in the client's encoding. A
  // line past the last one is returned unchanged.
  support::lsp::Position to_client(std::uint32_t line, std::uint32_t byte_column) const;

 private:
  std::string_view text_;
  const source::LineMap& lines_;
  PositionEncoding encoding_;
};

// "Invalid params. " for a position whose line is past the end of the
// text, naming the position and the number of lines.
support::Error position_past_end_error(const support::lsp::Position& position, std::size_t line_count);

// One content change of a document: a range in the client's encoding and
// its replacement, or the whole new text when there is no range.
struct TextChange {
  std::optional<support::lsp::Range> range;
  std::string text;
};

// Applies the change to `text` in place. A position on the line after the
// last one stands for the end of the text. Fails, leaving `text` as it was,
// when a range's line lies further out or its end precedes its start.
// Walks the lines from the start and moves the rest of the text: one change
// costs the text's size.
support::Status apply_text_change(std::string& text, TextChange change, PositionEncoding encoding);

// A text that many changes are applied to, one after another, as a
// didChange does: held in chunks of whole lines, each with its count of line
// breaks, so a change walks and moves only the chunk it lands in (and the
// chunks it spans). Each change means what apply_text_change makes of it.
// A line longer than a chunk is a chunk of its own; the work done inside
// such chunks is counted and may be capped.
class ChangedText {
 public:
  static constexpr std::size_t kChunkBytes = 16 * 1024;

  // `chunk_bytes` is for tests; `max_long_line_work` caps the bytes that
  // changes may walk and move inside over-long lines together.
  explicit ChangedText(std::string text, std::size_t chunk_bytes = kChunkBytes,
                       std::uint64_t max_long_line_work = UINT64_MAX);

  // As apply_text_change. Also fails, changing nothing, when the change
  // would pass the long-line cap (`over_budget` then says so).
  support::Status apply(TextChange change, PositionEncoding encoding);
  bool over_budget() const { return over_budget_; }

  std::size_t size() const { return size_; }
  // Bytes walked and moved by the changes so far: within the chunks they
  // touched, and over the whole text for a change without a range.
  std::uint64_t work() const { return work_; }
  std::uint64_t long_line_work() const { return long_line_work_; }

  // The whole text; the object is left empty.
  std::string take();

 private:
  struct Chunk {
    std::string text;
    std::uint32_t breaks = 0;
  };
  struct Place {
    std::size_t chunk;
    std::size_t offset;
  };

  void reset(std::string text);
  // Chunks of whole lines cut from `text`, of about chunk_bytes_ each.
  void cut(std::string_view text, std::vector<Chunk>& out) const;
  // The chunk that holds a line (the last for the line after the last).
  std::size_t chunk_of_line(std::uint64_t line) const;
  // The chunk and offset of a client's position; an error past the end.
  support::Result<Place> place(const support::lsp::Position& p, PositionEncoding encoding) const;
  // Makes chunk `c` end where a line starts again after a change in it,
  // cuts it when it grew, and rebuilds the line index.
  void settle(std::size_t c);
  void index();
  // Fenwick tree over the chunks' break counts.
  std::uint64_t breaks_before(std::size_t chunk) const;
  std::size_t chunk_of_break(std::uint64_t nth) const;
  void add_breaks(std::size_t chunk, std::int64_t delta);

  std::vector<Chunk> chunks_;
  std::vector<std::int64_t> tree_;
  std::uint64_t breaks_ = 0;
  std::size_t size_ = 0;
  std::size_t chunk_bytes_;
  std::uint64_t max_long_line_work_;
  std::uint64_t work_ = 0;
  std::uint64_t long_line_work_ = 0;
  bool over_budget_ = false;
};

}  // namespace korvex::server
