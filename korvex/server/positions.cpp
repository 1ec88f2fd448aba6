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

// ---- ChangedText -----------------------------------------------------------

namespace korvex::server {

namespace {

// The end of the line break at `b` (a CR LF is one break).
std::size_t past_break(std::string_view text, std::size_t b) {
  return b + (text[b] == '\r' && b + 1 < text.size() && text[b + 1] == '\n' ? 2 : 1);
}

// Line breaks in a piece of text: LF, CR LF and a lone CR.
std::uint32_t count_breaks(std::string_view text) {
  std::uint32_t n = 0;
  for (std::size_t b = next_break(text, 0); b < text.size(); b = next_break(text, past_break(text, b))) ++n;
  return n;
}

// Whether a line starts between `before` (not empty) and `after`: after an
// LF, or after a CR that no LF follows.
bool line_starts_between(std::string_view before, std::string_view after) {
  const char last = before.back();
  return last == '\n' || (last == '\r' && (after.empty() || after.front() != '\n'));
}

}  // namespace

ChangedText::ChangedText(std::string text, std::size_t chunk_bytes, std::uint64_t max_long_line_work)
    : chunk_bytes_(std::max<std::size_t>(chunk_bytes, 1)), max_long_line_work_(max_long_line_work) {
  reset(std::move(text));
}

void ChangedText::reset(std::string text) {
  chunks_.clear();
  size_ = text.size();
  cut(text, chunks_);
  if (chunks_.empty()) chunks_.emplace_back();
  index();
}

void ChangedText::cut(std::string_view text, std::vector<Chunk>& out) const {
  std::size_t begin = 0;
  while (begin < text.size()) {
    // Whole lines up to chunk_bytes_, at least one.
    std::size_t end = begin;
    std::uint32_t breaks = 0;
    while (end < text.size()) {
      const std::size_t b = next_break(text, end);
      const std::size_t line_end = b < text.size() ? past_break(text, b) : b;
      if (end > begin && line_end - begin > chunk_bytes_) break;
      end = line_end;
      if (b < text.size()) ++breaks;
    }
    out.push_back(Chunk{std::string(text.substr(begin, end - begin)), breaks});
    begin = end;
  }
}

void ChangedText::index() {
  const std::size_t n = chunks_.size();
  tree_.assign(n + 1, 0);
  breaks_ = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    tree_[i] += chunks_[i - 1].breaks;
    breaks_ += chunks_[i - 1].breaks;
    if (const std::size_t up = i + (i & (0 - i)); up <= n) tree_[up] += tree_[i];
  }
}

std::uint64_t ChangedText::breaks_before(std::size_t chunk) const {
  std::int64_t sum = 0;
  for (std::size_t i = chunk; i > 0; i -= i & (0 - i)) sum += tree_[i];
  return static_cast<std::uint64_t>(sum);
}

std::size_t ChangedText::chunk_of_break(std::uint64_t nth) const {
  // The last chunk whose breaks before it are at most `nth`.
  const std::size_t n = chunks_.size();
  std::size_t pos = 0;
  auto rest = static_cast<std::int64_t>(nth);
  std::size_t step = 1;
  while (step * 2 <= n) step *= 2;
  for (; step > 0; step /= 2) {
    if (pos + step <= n && tree_[pos + step] <= rest) {
      pos += step;
      rest -= tree_[pos];
    }
  }
  return pos;
}

void ChangedText::add_breaks(std::size_t chunk, std::int64_t delta) {
  breaks_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(breaks_) + delta);
  for (std::size_t i = chunk + 1; i < tree_.size(); i += i & (0 - i)) tree_[i] += delta;
}

std::size_t ChangedText::chunk_of_line(std::uint64_t line) const {
  return line < breaks_ ? chunk_of_break(line) : chunks_.size() - 1;
}

support::Result<ChangedText::Place> ChangedText::place(const support::lsp::Position& p, PositionEncoding encoding) const {
  const std::uint64_t lines = breaks_ + 1;
  if (p.line >= lines) {
    if (p.line == lines) return Place{chunks_.size() - 1, chunks_.back().text.size()};
    return support::Error(fmt::format("position {}:{} lies past the last line (the text has {} lines)", p.line,
                                      p.character, lines));
  }
  const std::size_t c = chunk_of_line(p.line);
  LineWalk walk(chunks_[c].text);
  walk.seek(static_cast<std::uint32_t>(p.line - breaks_before(c)));
  return Place{c, walk.start() + column_in_line(walk.line(), p.character, encoding)};
}

support::Status ChangedText::apply(TextChange change, PositionEncoding encoding) {
  over_budget_ = false;
  if (!change.range) {
    work_ += change.text.size();
    reset(std::move(change.text));
    return {};
  }
  const support::lsp::Range& r = *change.range;
  if (r.end.line < r.start.line || (r.end.line == r.start.line && r.end.character < r.start.character))
    return support::Error(fmt::format("range {}:{}-{}:{} ends before it starts", r.start.line, r.start.character,
                                      r.end.line, r.end.character));
  for (const support::lsp::Position* p : {&r.start, &r.end})
    if (p->line > breaks_ + 1)
      return support::Error(fmt::format("position {}:{} lies past the last line (the text has {} lines)", p->line,
                                        p->character, breaks_ + 1));
  // What the change walks and moves: the chunks it touches. Inside a line
  // longer than a chunk that is the line's size, counted against the cap.
  const std::size_t a = chunk_of_line(r.start.line);
  const std::size_t b = chunk_of_line(r.end.line);
  std::uint64_t touched = 0;
  std::uint64_t long_bytes = 0;
  for (std::size_t c = a; c <= b; ++c) {
    touched += chunks_[c].text.size();
    if (chunks_[c].text.size() > 2 * chunk_bytes_) long_bytes += chunks_[c].text.size();
  }
  if (long_bytes > 0) long_bytes += change.text.size();
  if (long_bytes > 0 && long_line_work_ + long_bytes > max_long_line_work_) {
    over_budget_ = true;
    return support::Error(
        fmt::format("applying the change would move more than {} bytes inside long lines", max_long_line_work_));
  }
  work_ += touched + change.text.size();
  long_line_work_ += long_bytes;

  support::Result<Place> start = place(r.start, encoding);
  if (!start) return std::move(start).error();
  support::Result<Place> end = place(r.end, encoding);
  if (!end) return std::move(end).error();
  if (a == b) {
    // Both columns of one line may land on one character start. The breaks
    // change within the replaced bytes and the one on either side (a CR
    // next to them may pair with an LF).
    Chunk& chunk = chunks_[a];
    const std::size_t from = start->offset;
    const std::size_t to = std::max(end->offset, from);
    const std::size_t lo = from > 0 ? from - 1 : 0;
    const std::size_t after = std::min(to + 1, chunk.text.size()) - to;
    const std::uint32_t old_breaks = count_breaks(std::string_view(chunk.text).substr(lo, to + after - lo));
    chunk.text.replace(from, to - from, change.text);
    const std::uint32_t new_breaks =
        count_breaks(std::string_view(chunk.text).substr(lo, from + change.text.size() + after - lo));
    size_ = size_ - (to - from) + change.text.size();
    chunk.breaks = chunk.breaks - old_breaks + new_breaks;
    add_breaks(a, static_cast<std::int64_t>(new_breaks) - static_cast<std::int64_t>(old_breaks));
    settle(a);
    return {};
  }
  std::string joined = chunks_[a].text.substr(0, start->offset);
  joined += change.text;
  joined.append(chunks_[b].text, end->offset);
  size_ = size_ - touched + joined.size();
  chunks_[a] = Chunk{std::move(joined), 0};
  chunks_[a].breaks = count_breaks(chunks_[a].text);
  chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(a + 1), chunks_.begin() + static_cast<std::ptrdiff_t>(b + 1));
  index();
  settle(a);
  return {};
}

void ChangedText::settle(std::size_t c) {
  bool moved = false;
  // Join the chunks after until a line starts where this one ends.
  while (c + 1 < chunks_.size() &&
         (chunks_[c].text.empty() || !line_starts_between(chunks_[c].text, chunks_[c + 1].text))) {
    work_ += chunks_[c + 1].text.size();
    chunks_[c].text += chunks_[c + 1].text;
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c + 1));
    moved = true;
  }
  if (chunks_[c].text.empty() && chunks_.size() > 1) {
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
    index();
    return;
  }
  // The chunk before may end with a CR that now meets an LF.
  if (c > 0 && !line_starts_between(chunks_[c - 1].text, chunks_[c].text)) {
    work_ += chunks_[c].text.size();
    chunks_[c - 1].text += chunks_[c].text;
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
    --c;
    moved = true;
  }
  Chunk& chunk = chunks_[c];
  if (moved) chunk.breaks = count_breaks(chunk.text);
  // A chunk that grew to twice the size is cut again, unless it is one line.
  if (chunk.text.size() > 2 * chunk_bytes_ && chunk.breaks > 0) {
    std::vector<Chunk> pieces;
    work_ += chunk.text.size();
    cut(chunk.text, pieces);
    if (pieces.size() > 1) {
      chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
      chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(c), std::make_move_iterator(pieces.begin()),
                     std::make_move_iterator(pieces.end()));
      moved = true;
    }
  }
  if (moved) index();
}

std::string ChangedText::take() {
  std::string out;
  out.reserve(size_);
  for (const Chunk& chunk : chunks_) out += chunk.text;
  reset({});
  return out;
}

}  // namespace korvex::server
