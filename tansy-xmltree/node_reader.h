#pragma once
// The nodes of the element tree in document order, without the tree: what
// build_element_tree makes of an input, one node at a time. Text is already
// trimmed and merged by the tree's rules (see element.h), attribute values
// are resolved, and every error the tree would give comes at the same point
// with the same message. Readers that turn a comment into something else
// read it here instead of building elements they then take apart.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error/error.h"
#include "support/xml/reader.h"

namespace tansy {

enum class NodeKind : std::uint8_t {
  Start,  // name(), attributes(); an empty element `<a/>` is Start then End
  End,
  Text,   // text(): never empty
  CData,  // text()
  Done,   // the input is over and well-formed
  Failed, // error() says why; every later next() fails the same way
};

struct NodeAttribute {
  std::string_view name;
  std::string_view value;  // references resolved
};

class NodeReader {
 public:
  explicit NodeReader(std::string_view xml);
  NodeReader(const NodeReader&) = delete;
  NodeReader& operator=(const NodeReader&) = delete;

  NodeKind next();

  // What the last next() read; valid until the next call.
  std::string_view name() const { return name_; }
  std::string_view text() const { return text_; }
  std::span<const NodeAttribute> attributes() const { return attributes_; }
  std::optional<std::string_view> attr(std::string_view attr_name) const {
    for (const NodeAttribute& a : attributes_)
      if (a.name == attr_name) return a.value;
    return std::nullopt;
  }
  const support::Error& error() const { return error_; }

  // Elements started and not yet ended.
  std::size_t depth() const { return depth_; }

  // Reads up to the end of the element whose Start was read last and
  // `levels` - 1 elements around it (checking all of it); false on an error.
  bool skip(std::size_t levels = 1);

 private:
  NodeKind fail(support::Error error);
  NodeKind start(const support::xml::Event& event);
  void add_text(std::string_view piece);
  NodeKind held_after_text();
  // Names of the open elements: the first few here, deeper ones in deep_.
  void push_open(std::string_view name);
  void pop_open();
  std::string_view innermost() const;

  support::xml::Reader reader_;
  support::xml::Event ahead_;  // the event read last
  bool has_ahead_ = false;     // ahead_ is not handled yet
  support::xml::EventKind previous_ = support::xml::EventKind::EndOfInput;
  std::string_view previous_name_;
  bool pending_end_ = false;
  bool failed_ = false;
  std::size_t depth_ = 0;
  static constexpr std::size_t kNear = 8;
  std::array<std::string_view, kNear> near_;
  std::vector<std::string_view> deep_;

  std::string_view name_;
  std::string_view text_;
  bool text_copied_ = false;  // text_ is in text_buffer_
  std::string text_buffer_;
  std::vector<NodeAttribute> attributes_;
  std::vector<std::string> resolved_;  // attribute values with references
  support::Error error_;
};

}  // namespace tansy
