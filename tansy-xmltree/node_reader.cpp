/*
 * Turns the events of the XML reader into nodes in document order, one for each call of next().
 * Text pieces and references gather in text_ until an event that is a node of its own arrives;
 * that event then waits in ahead_ for the following call. Start events go through start(), which
 * resolves the attributes and puts the name on a stack split between near_ and deep_. The kind of
 * the event before decides whether leading whitespace is trimmed, and the event read ahead decides
 * the same for trailing whitespace.
 */
#include "tansy-xmltree/node_reader.h"

#include <fmt/format.h>

namespace tansy {

using support::Error;
using support::xml::Event;
using support::xml::EventKind;

namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Used outside the root elements only, so a form feed is accepted there but stays when it is at
// the edge of an element's text.
bool is_ascii_space(char c) { return is_xml_space(c) || c == '\f'; }

// Text directly inside these keeps its edge whitespace.
bool keeps_whitespace(std::string_view n) {
  // Compared byte by byte: asked for at most twice per text.
  if (n.size() == 3) return n[0] == 'p' && n[1] == 'r' && n[2] == 'e';
  return n.size() == 4 && n[0] == 'c' && n[1] == 'o' && n[2] == 'd' && n[3] == 'e';
}

}  // namespace

NodeReader::NodeReader(std::string_view xml) : reader_(xml) {}

// Sets the flag that next() tests first, so the reader is not asked again after an error and
// error() keeps its message.
NodeKind NodeReader::fail(Error error) {
  failed_ = true;
  error_ = std::move(error);
  return NodeKind::Failed;
}

// The text gathered so far is a node of its own, before the event in ahead_.
NodeKind NodeReader::held_after_text() {
  // previous_ is left as it was, since the event in ahead_ is handled only by the next call, which
  // starts with text_ empty.
  has_ahead_ = true;
  return NodeKind::Text;
}

NodeKind NodeReader::start(const Event& event) {
  name_ = event.name;
  attributes_.clear();
  if (!event.attributes.empty()) {
    const support::xml::Attribute* repeated = support::xml::find_repeated_attribute(event.attributes);
    // Values with references are resolved into resolved_ first and pointed
    // at afterwards, once that vector no longer moves.
    std::size_t copies = 0;
    for (const support::xml::Attribute& a : event.attributes) {
      if (a.raw_value.find('&') != std::string_view::npos) {
        support::Result<std::string> value = reader_.attribute_value(a);
        if (!value) return fail(std::move(value).error());
        // The strings are kept from element to element and overwritten, so the vector can be
        // longer than the number of copies made here.
        if (resolved_.size() <= copies) resolved_.emplace_back();
        resolved_[copies++] = std::move(*value);
      }
      // Tested after the value was resolved, so a bad reference in or before the repeated
      // attribute is reported first and one behind it is not reached.
      if (&a == repeated) return fail(Error(fmt::format("Duplicate '{}' attribute", a.name)));
    }
    attributes_.reserve(event.attributes.size());
    copies = 0;
    // Repeats the '&' test in the same order, so copies lines up again: for the values "&lt;", "q"
    // and "&amp;" the views go to resolved_[0], the input and resolved_[1].
    for (const support::xml::Attribute& a : event.attributes) {
      const bool copied = a.raw_value.find('&') != std::string_view::npos;
      attributes_.push_back(NodeAttribute{a.name, copied ? std::string_view(resolved_[copies++]) : a.raw_value});
    }
  }
  push_open(event.name);
  // An empty element stays on the stack until its End is returned, so depth() counts it in
  // between.
  pending_end_ = event.kind == EventKind::EmptyElement;
  return NodeKind::Start;
}

void NodeReader::pop_open() {
  // Tested before the count drops: at depth 9 the innermost name is the only one in deep_, at
  // depth 8 it is near_[7].
  if (depth_ > kNear) deep_.pop_back();
  --depth_;
}

void NodeReader::push_open(std::string_view name) {
  if (depth_ < kNear) near_[depth_] = name;
  else deep_.push_back(name);
  ++depth_;
}

std::string_view NodeReader::innermost() const {
  return depth_ > kNear ? deep_.back() : near_[depth_ - 1];
}

void NodeReader::add_text(std::string_view piece) {
  // A text of one piece stays a view of what was passed in; only a second piece causes a copy into
  // text_buffer_.
  if (text_.empty() && !text_copied_) {
    text_ = piece;
    return;
  }
  if (!text_copied_) {
    text_buffer_.assign(text_);
    text_copied_ = true;
  }
  text_buffer_ += piece;
  // Set again after each append, because the buffer may have moved as it grew.
  text_ = text_buffer_;
}

NodeKind NodeReader::next() {
  if (failed_) return NodeKind::Failed;
  if (pending_end_) {
    pending_end_ = false;
    pop_open();
    return NodeKind::End;
  }
  text_ = {};
  text_copied_ = false;
  while (true) {
    if (!has_ahead_) {
      support::Result<Event> read = reader_.next();
      if (!read) return fail(std::move(read).error());
      ahead_ = *read;
    }
    // The event is handled in place; a node that ends a text stays there
    // for the next call.
    has_ahead_ = false;
    const Event& event = ahead_;
    const bool has_text = !text_.empty();
    switch (event.kind) {
      case EventKind::StartElement:
      case EventKind::EmptyElement:
        if (has_text) return held_after_text();
        // An empty element is remembered as such and not as a start tag, so text after `<b/>`
        // keeps its leading space.
        previous_ = event.kind;
        previous_name_ = event.name;
        return start(event);
      case EventKind::EndElement:
        if (depth_ == 0) return fail(Error(fmt::format("Unexpected end tag {}", event.name)));
        if (has_text) return held_after_text();
        previous_ = event.kind;
        previous_name_ = event.name;
        pop_open();
        name_ = event.name;
        return NodeKind::End;
      case EventKind::CData:
        if (depth_ == 0) return fail(Error("Unexpected CData"));
        if (has_text) return held_after_text();
        previous_ = event.kind;
        text_ = event.text;
        return NodeKind::CData;
      case EventKind::Text: {
        std::string_view text = event.text;
        if (depth_ == 0) {
          for (char c : text)
            if (!is_ascii_space(c)) return fail(Error("Unexpected text"));
          previous_ = EventKind::Text;
          break;
        }
        // A comment, reference or CDATA section in between changes previous_, so in `<p><!-- c -->
        // x</p>` the space before x stays.
        if (previous_ == EventKind::StartElement && !keeps_whitespace(previous_name_))
          while (!text.empty() && is_xml_space(text.front())) text.remove_prefix(1);
        previous_ = EventKind::Text;
        // Text events point into the input, so reading ahead (over `event`)
        // keeps `text` valid.
        support::Result<Event> read = reader_.next();
        // Text gathered before this error is dropped: the caller gets Failed without a Text node
        // first.
        if (!read) return fail(std::move(read).error());
        ahead_ = *read;
        has_ahead_ = true;
        if (ahead_.kind == EventKind::EndElement && !keeps_whitespace(ahead_.name))
          while (!text.empty() && is_xml_space(text.back())) text.remove_suffix(1);
        if (!text.empty()) add_text(text);
        break;
      }
      case EventKind::Reference: {
        if (depth_ == 0) return fail(Error("Unexpected entity reference"));
        std::optional<std::string_view> text = support::xml::predefined_entity(event.name);
        if (!text) return fail(Error(fmt::format("Unknown entity reference '{}'.", event.name)));
        add_text(*text);
        previous_ = event.kind;
        break;
      }
      case EventKind::Comment:
      case EventKind::Declaration:
      case EventKind::ProcessingInstruction:
        previous_ = event.kind;
        break;
      case EventKind::EndOfInput:
        // No text can be waiting at depth 0, where text and references are never gathered.
        if (depth_ != 0) return fail(Error(fmt::format("Expected an end tag for element '{}'", innermost())));
        has_ahead_ = true;  // Done again on the next call
        return NodeKind::Done;
    }
  }
}

// `levels` counts the elements still to be left. Each Start adds one that its own End takes off
// again, and 0 reads nothing.
bool NodeReader::skip(std::size_t levels) {
  while (levels > 0) {
    switch (next()) {
      case NodeKind::Start: ++levels; break;
      case NodeKind::End: --levels; break;
      case NodeKind::Failed:
      case NodeKind::Done: return false;
      case NodeKind::Text:
      case NodeKind::CData: break;
    }
  }
  return true;
}

}  // namespace tansy
