/*
 * Builds indented XML by appending to one string, with two helpers that escape content and
 * attribute values. The state records what was written last and decides whether a start tag still
 * needs its bracket and whether an end tag goes on a line of its own. A start tag stays open until
 * content, a child or the close arrives, so attributes must come straight after start_element.
 */
#include "support/xml/writer.h"

#include "support/error/panic.h"

namespace support::xml {

// Runs without anything to replace are appended whole: the HTML writer
// puts every text of every page through here.
void escape_content(std::string& out, std::string_view text) {
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    std::string_view entity;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      // Continues the for loop, so run keeps marking the first byte not yet copied. For "a&b" the
      // hit at 1 appends "a" and the entity, run becomes 2, and the tail "b" follows after the
      // loop.
      default: continue;
    }
    out.append(text.data() + run, i - run);
    out += entity;
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
}

void escape_attribute(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      // A parser turns a literal tab or line break in an attribute value into a space; as
      // character references they survive.
      case '\t': out += "&#x9;"; break;
      case '\n': out += "&#xA;"; break;
      case '\r': out += "&#xD;"; break;
      default: out += c;
    }
  }
}

void XmlWriter::reset() {
  buffer_.clear();
  open_.clear();
  state_ = State::Empty;
}

const std::string& XmlWriter::finish() {
  while (!open_.empty()) end_element();
  return buffer_;
}

void XmlWriter::close_start_tag() {
  if (!start_tag_open()) return;
  buffer_ += '>';
  state_ = State::Text;
}

void XmlWriter::write_indent() {
  if (style_ == IndentStyle::Spaces) buffer_.append(size_t{depth_} * width_, ' ');
  if (style_ == IndentStyle::Tabs) buffer_.append(depth_, '\t');
}

void XmlWriter::start_element(std::string_view name) {
  close_start_tag();
  if (!buffer_.empty() && buffer_.back() != '\n') buffer_ += '\n';
  // The outermost element stays at depth 0 and its child gets 1; raised before write_indent, which
  // reads it.
  if (!open_.empty()) ++depth_;
  write_indent();
  buffer_ += '<';
  const size_t at = buffer_.size();
  buffer_ += name;
  // Offsets stay right when the buffer moves as it grows. In an empty buffer the name "topic" gets
  // 1 and 6.
  open_.emplace_back(at, buffer_.size());
  state_ = State::Element;
}

void XmlWriter::attribute(std::string_view name, std::string_view value) {
  if (!start_tag_open()) support::panic("assertion failed: matches!(self.state, State::Element | State::Attribute)");
  buffer_ += ' ';
  buffer_ += name;
  buffer_ += "=\"";
  escape_attribute(buffer_, value);
  buffer_ += '"';
  state_ = State::Attribute;
}

void XmlWriter::text(std::string_view content) {
  close_start_tag();
  escape_content(buffer_, content);
  state_ = State::Text;
}

void XmlWriter::raw(std::string_view content) {
  close_start_tag();
  buffer_ += content;
}

void XmlWriter::close_element(bool self_closing_allowed) {
  if (open_.empty()) support::panic("XmlWriter: an element closed with none open");
  const auto [from, to] = open_.back();
  open_.pop_back();
  if (self_closing_allowed && start_tag_open()) {
    buffer_ += " />";
  } else {
    if (start_tag_open()) {
      buffer_ += '>';
    } else if (state_ == State::Closed) {
      // A child's end tag and line break came last, and closing that child has already brought
      // depth_ back to this element's level.
      write_indent();
    }
    buffer_ += "</";
    // The name is read from its start tag; appending may move the buffer.
    const std::string name = buffer_.substr(from, to - from);
    buffer_ += name;
    buffer_ += '>';
  }
  buffer_ += '\n';
  if (depth_ > 0) --depth_;
  state_ = State::Closed;
}

void XmlWriter::text_element(std::string_view name, std::string_view content) {
  start_element(name);
  text(content);
  end_element();
}

}  // namespace support::xml
