#include "korvex/server/positions.h"

#include <fmt/format.h>

#include <algorithm>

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
  if (encoding_ == PositionEncoding::Utf16) return byte_column_of_utf16(*line, position.character);
  const auto clamped = static_cast<std::uint32_t>(std::min<std::size_t>(position.character, line->size()));
  return char_start(*line, clamped);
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
  support::Result<source::LineMap> lines = source::LineMap::build(text);
  if (!lines) return std::move(lines).error();
  const PositionCodec codec(text, *lines, encoding);
  const support::lsp::Range& r = *change.range;
  const std::optional<std::uint32_t> start = codec.offset_of(r.start);
  const std::optional<std::uint32_t> end = codec.offset_of(r.end);
  if (!start || !end) {
    const support::lsp::Position& bad = start ? r.end : r.start;
    return support::Error(fmt::format("position {}:{} lies past the last line (the text has {} lines)", bad.line,
                                      bad.character, lines->line_count()));
  }
  if (*end < *start)
    return support::Error(fmt::format("range {}:{}-{}:{} ends before it starts", r.start.line, r.start.character,
                                      r.end.line, r.end.character));
  text.replace(*start, *end - *start, change.text);
  return {};
}

}  // namespace korvex::server
