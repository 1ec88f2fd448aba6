#include "korvex/server/positions.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "support/utf8/utf8.h"

namespace korvex::server {

namespace {
// UTF-16 units of the character at `pos`: two above the basic plane, one
// otherwise (an ill-formed byte counts one, as its replacement would).
std::uint32_t units_at(std::string_view text, std::size_t pos, std::size_t& length) {
  const auto b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) {
    length = 1;
    return 1;
  }
  const support::utf8::Step s = support::utf8::step(text, pos);
  length = s.length;
  return s.code != support::utf8::kInvalidCode && s.code > 0xFFFF ? 2 : 1;
}

// Back to the start of the character holding byte `col` of a valid line.
std::uint32_t char_start(std::string_view line, std::uint32_t col) {
  std::size_t pos = 0;
  while (pos < col) {
    std::size_t len = 0;
    units_at(line, pos, len);
    if (pos + len > col) break;
    pos += len;
  }
  return static_cast<std::uint32_t>(pos);
}
// The byte column of a client's column within one line's text.
std::uint32_t column_in_line(std::string_view line, std::uint32_t character, PositionEncoding encoding) {
  if (encoding == PositionEncoding::Utf16) return byte_column_of_utf16(line, character);
  return char_start(line, static_cast<std::uint32_t>(std::min<std::size_t>(character, line.size())));
}

// Whether any of the eight bytes is a CR or an LF (exact: the zero-byte
// test has no false negatives and says "some byte" only when one is).
bool has_break(std::uint64_t v) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const std::uint64_t lf = v ^ (kOnes * '\n');
  const std::uint64_t cr = v ^ (kOnes * '\r');
  return ((((lf - kOnes) & ~lf) | ((cr - kOnes) & ~cr)) & kHighs) != 0;
}

// The first CR or LF at or after `from`, or the text's size.
std::size_t next_break(std::string_view text, std::size_t from) {
  std::size_t i = from;
  const std::size_t n = text.size();
  for (; i + 8 <= n; i += 8) {
    std::uint64_t v;
    std::memcpy(&v, text.data() + i, 8);
    if (has_break(v)) break;
  }
  while (i < n && text[i] != '\n' && text[i] != '\r') ++i;
  return i;
}

// Walks a text's lines forward without building its whole line map: an
// edit needs only the lines up to its end.
class LineWalk {
 public:
  explicit LineWalk(std::string_view text) : text_(text) {}
  // Moves to the start of `target` (not before the current line); false
  // when the text has fewer lines.
  bool seek(std::uint32_t target) {
    while (line_ < target) {
      std::size_t i = next_break(text_, start_);
      if (i >= text_.size()) return false;
      if (text_[i] == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n') ++i;
      start_ = i + 1;
      ++line_;
    }
    return true;
  }
  std::size_t start() const { return start_; }
  std::string_view line() const { return text_.substr(start_, next_break(text_, start_) - start_); }
  std::uint32_t lines_seen() const { return line_ + 1; }

 private:
  std::string_view text_;
  std::size_t start_ = 0;
  std::uint32_t line_ = 0;
};

}  // namespace

std::uint32_t byte_column_of_utf16(std::string_view line, std::uint32_t units) {
  std::size_t pos = 0;
  std::uint32_t counted = 0;
  while (pos < line.size()) {
    std::size_t len = 0;
    const std::uint32_t u = units_at(line, pos, len);
    if (counted + u > units) break;
    counted += u;
    pos += len;
  }
  return static_cast<std::uint32_t>(pos);
}

std::uint32_t utf16_column_of_byte(std::string_view line, std::uint32_t bytes) {
  std::size_t pos = 0;
  std::uint32_t units = 0;
  const std::size_t stop = std::min<std::size_t>(bytes, line.size());
  while (pos < stop) {
    std::size_t len = 0;
    const std::uint32_t u = units_at(line, pos, len);
    if (pos + len > stop) break;
    units += u;
    pos += len;
  }
  if (bytes > line.size()) units += bytes - static_cast<std::uint32_t>(line.size());
  return units;
}

std::optional<std::string_view> PositionCodec::line_text(std::uint32_t line) const {
  const std::optional<std::uint32_t> start = lines_.line_start(line);
  if (!start) return std::nullopt;
  std::size_t end = text_.size();
  if (auto next = lines_.line_start(line + 1)) {
    end = *next;
    if (end > *start && text_[end - 1] == '\n') --end;
    if (end > *start && text_[end - 1] == '\r') --end;
  }
  return text_.substr(*start, end - *start);
}

std::optional<std::uint32_t> PositionCodec::byte_column(const support::lsp::Position& position) const {
  const std::optional<std::string_view> line = line_text(position.line);
  if (!line) return std::nullopt;
  return column_in_line(*line, position.character, encoding_);
}

std::optional<std::uint32_t> PositionCodec::offset_of(const support::lsp::Position& position) const {
  const std::optional<std::uint32_t> column = byte_column(position);
  if (!column) return std::nullopt;
  return *lines_.line_start(position.line) + *column;
}

support::lsp::Position PositionCodec::to_client(std::uint32_t line, std::uint32_t byte_column) const {
  if (encoding_ == PositionEncoding::Utf8) return {line, byte_column};
  const std::optional<std::string_view> text = line_text(line);
  if (!text) return {line, byte_column};
  return {line, utf16_column_of_byte(*text, byte_column)};
}

support::Error position_past_end_error(const support::lsp::Position& position, std::size_t line_count) {
  return support::Error(fmt::format("Invalid params. position {}:{} lies past the last line (the text has {} lines)",
                                    position.line, position.character, line_count));
}

support::Status apply_text_change(std::string& text, TextChange change, PositionEncoding encoding) {
  if (!change.range) {
    text = std::move(change.text);
    return {};
  }
  const support::lsp::Range& r = *change.range;
  if (r.end.line < r.start.line || (r.end.line == r.start.line && r.end.character < r.start.character))
    return support::Error(fmt::format("range {}:{}-{}:{} ends before it starts", r.start.line, r.start.character,
                                      r.end.line, r.end.character));
  LineWalk walk(text);
  auto place = [&](const support::lsp::Position& p) -> support::Result<std::size_t> {
    if (!walk.seek(p.line)) {
      // The start of the line after the last one is where a client that
      // counts a line break after every line puts the end of a text
      // without a final one.
      if (p.line == walk.lines_seen()) return text.size();
      return support::Error(fmt::format("position {}:{} lies past the last line (the text has {} lines)", p.line,
                                        p.character, walk.lines_seen()));
    }
    return walk.start() + column_in_line(walk.line(), p.character, encoding);
  };
  support::Result<std::size_t> start = place(r.start);
  if (!start) return std::move(start).error();
  support::Result<std::size_t> end = place(r.end);
  if (!end) return std::move(end).error();
  // Both columns of one line may land on one character start.
  text.replace(*start, std::max(*end, *start) - *start, change.text);
  return {};
}

}  // namespace korvex::server
