#pragma once
// The documentation-comment tag set: how the formatter lays out each known
// element, plus the indentation and line-ending settings of a format run.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/core/index_map.h"
#include "wisp-text/wisp_text.h"

namespace korvex::xmldoc {

// One byte: 0 Block Expanded (no indent), 1 Block Expanded (indent),
// 2 Block Compact, 4 Block Preformatted, 5 Inline. Byte 3 is never used.
class TagFormat {
 public:
  enum class BlockStyle : uint8_t { Expanded, Compact, Preformatted };

  static constexpr TagFormat expanded(bool indent) { return TagFormat(indent ? 1 : 0); }
  static constexpr TagFormat compact() { return TagFormat(2); }
  static constexpr TagFormat preformatted() { return TagFormat(4); }
  static constexpr TagFormat inline_() { return TagFormat(5); }
  static constexpr std::optional<TagFormat> from_byte(uint8_t b) {
    if (b > 5 || b == 3) return std::nullopt;
    return TagFormat(b);
  }

  constexpr uint8_t byte() const { return byte_; }
  constexpr bool is_inline() const { return byte_ == 5; }
  constexpr bool is_block() const { return byte_ != 5; }
  // Only meaningful for block formats.
  constexpr BlockStyle block_style() const {
    return byte_ <= 1 ? BlockStyle::Expanded : byte_ == 2 ? BlockStyle::Compact : BlockStyle::Preformatted;
  }
  constexpr bool is_expanded() const { return byte_ <= 1; }
  constexpr bool is_compact() const { return byte_ == 2; }
  constexpr bool is_preformatted() const { return byte_ == 4; }
  // The `indent` flag of Expanded; false for every other format.
  constexpr bool indent() const { return byte_ == 1; }

  friend constexpr bool operator==(TagFormat, TagFormat) = default;

 private:
  explicit constexpr TagFormat(uint8_t b) : byte_(b) {}
  uint8_t byte_;
};
static_assert(sizeof(TagFormat) == 1);

// The optional form stored in one byte: 6 stands for none.
constexpr uint8_t tag_format_byte(std::optional<TagFormat> f) { return f ? f->byte() : 6; }

// One byte: 0 is a tab per level, 1..255 that many spaces per level.
class Indent {
 public:
  static constexpr Indent tab() { return Indent(0); }
  // `count` must be at least 1.
  static constexpr Indent spaces(uint8_t count) { return Indent(count == 0 ? 1 : count); }

  constexpr uint8_t byte() const { return byte_; }
  constexpr bool is_tab() const { return byte_ == 0; }
  constexpr uint8_t space_count() const { return byte_; }
  // The text of `level` indentation levels.
  void append(std::string& out, size_t level) const;

  friend constexpr bool operator==(Indent, Indent) = default;

 private:
  explicit constexpr Indent(uint8_t b) : byte_(b) {}
  uint8_t byte_;
};
static_assert(sizeof(Indent) == 1);

enum class LineEnding : uint8_t { Lf = 0, CrLf = 1, Cr = 2 };

std::string_view line_ending_text(LineEnding ending);
void write_line_ending(LineEnding ending, std::string& sink);

// Tag names compare exactly, byte for byte; look-ups take a plain view.
using TagFormatMap = support::IndexMap<wisp::WispText, TagFormat, wisp::TextHash, std::equal_to<>>;

struct FormatterOptions {
  // Shared so that copies of the options share one read-only table.
  std::shared_ptr<const TagFormatMap> tag_formats;
  Indent indent = Indent::spaces(2);
  LineEnding line_ending = LineEnding::CrLf;
  // None: lines are never broken. Callers holding a length of 0 pass none.
  std::optional<uint32_t> max_line_length;
};

FormatterOptions default_formatter_options();

// `name` is the raw tag name, namespace prefix included.
std::optional<TagFormat> lookup_tag_format(const FormatterOptions& options, std::string_view name);

// Debug forms, e.g. "Block(Expanded { indent: true })" and
// "FormatterOptions { tag_formats: {...}, indent: Space(2), ... }".
std::string debug_string(TagFormat format);
std::string debug_string(Indent indent);
std::string_view debug_string(LineEnding ending);
std::string debug_string(const FormatterOptions& options);

}  // namespace korvex::xmldoc
