#pragma once
// XmlWriter: a small streaming writer of indented UTF-8 XML into memory, one
// per producer, reused from document to document with `reset`.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace support::xml {

class XmlWriter {
 public:
  enum class State : uint8_t {
    Empty,      // nothing written since the writer was made or reset
    Element,    // "<name" written, attributes may follow
    Attribute,  // the same, after at least one attribute
    Text,       // content written inside an element
    Closed,     // an end tag was the last thing written
  };
  enum class IndentStyle : uint8_t { None = 0, Spaces = 1, Tabs = 2 };

  // An empty document, indented by four spaces per level.
  XmlWriter() = default;

  // Empties the buffer and the open elements for the next document; the
  // indentation and the buffer's capacity stay.
  void reset();
  // Closes every open element with an explicit end tag, innermost first, and
  // returns the text. The writer keeps it until the next reset.
  const std::string& finish();

  void start_element(std::string_view name);
  // Only while a start tag is open; anywhere else a broken invariant.
  void attribute(std::string_view name, std::string_view value);
  // Escaped content.
  void text(std::string_view content);
  // Content that is XML already, copied unchanged.
  void raw(std::string_view content);
  // Closes the innermost open element: " />" when that is allowed and the
  // start tag is still open, else an end tag. No open element: a broken
  // invariant.
  void close_element(bool self_closing_allowed);
  void end_element() { close_element(false); }
  void text_element(std::string_view name, std::string_view content);

  void set_indent(IndentStyle style, uint8_t width) {
    style_ = style;
    width_ = width;
  }
  State state() const { return state_; }
  uint16_t depth() const { return depth_; }
  size_t open_elements() const { return open_.size(); }
  const std::string& buffer() const { return buffer_; }

 private:
  bool start_tag_open() const { return state_ == State::Element || state_ == State::Attribute; }
  void close_start_tag();
  void write_indent();

  std::string buffer_;
  // Each open element as the offsets of its name in the buffer.
  std::vector<std::pair<size_t, size_t>> open_;
  IndentStyle style_ = IndentStyle::Spaces;
  uint8_t width_ = 4;
  uint16_t depth_ = 0;
  State state_ = State::Empty;
};

// "<", ">" and "&" as entities.
void escape_content(std::string& out, std::string_view text);
// The same plus '"', tab, line feed and carriage return.
void escape_attribute(std::string& out, std::string_view text);

}  // namespace support::xml
