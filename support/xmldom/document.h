#pragma once
// A read-only XML document over libxml2: loaded from memory, queried with
// XPath 1.0 (namespace prefixes bound per query), read node by node. The
// library stays behind this header.
//
// Loading never reaches outside the text: no network, no external entity, no
// DTD (a DOCTYPE is refused, as the platform's DOM does by default), so no
// entity beyond the five predefined ones. Nesting deeper than 256 elements
// is refused. Every parse error names its line and column.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error/error.h"

namespace support::xmldom {

class Document;

// A node of a living Document (a handle, valid while the document lives).
// A default-constructed Node is null; every accessor of a null node gives
// the empty value.
class Node {
 public:
  Node() = default;
  explicit operator bool() const { return node_ != nullptr; }

  bool is_element() const;
  // The name as written ("x:Project"), the part after the prefix, and the
  // namespace the prefix stands for ("" without one).
  std::string name() const;
  std::string_view local_name() const;
  std::string_view namespace_uri() const;
  // The text of the node and all its descendants, concatenated.
  std::string text() const;
  // The value of the attribute written with this (qualified) name.
  std::optional<std::string> attribute(std::string_view name) const;
  // 1-based line of an element's start tag (0 when unknown).
  int line() const;

  Node parent() const;
  Node first_child() const;
  Node next_sibling() const;
  // The element children, in document order.
  std::vector<Node> child_elements() const;

  friend bool operator==(const Node& a, const Node& b) { return a.node_ == b.node_; }

 private:
  friend class Document;
  explicit Node(void* node) : node_(node) {}
  void* node_ = nullptr;
};

// A prefix bound for an XPath query.
struct Namespace {
  std::string_view prefix;
  std::string_view uri;
};

struct ParseOptions {
  // True: the text is UTF-8, whatever its XML declaration says (text that was
  // decoded already). False: raw file bytes, decoded by their byte-order mark
  // or declaration.
  bool text_is_utf8 = true;
};

// Where and why a text is not a well-formed document.
struct ParseError {
  std::string reason;  // the parser's reason, without a trailing line end
  int line = 0;        // 1-based
  int column = 0;      // 1-based
  // "<reason> at line L column C".
  std::string message() const;
};

class Document {
 public:
  Document();
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Fails with ParseError::message(); `error`, when given, receives the
  // parts.
  static Result<Document> parse(std::string_view text, const ParseOptions& options = {},
                                ParseError* error = nullptr);

  // The document element (null for an empty document).
  Node root() const;

  // The nodes an XPath expression selects, in document order, evaluated
  // from `context` (the document when null). An expression that is not
  // valid, or that gives something other than a node set, fails.
  Result<std::vector<Node>> select_nodes(std::string_view xpath, Node context = {},
                                         std::span<const Namespace> namespaces = {}) const;
  // The first of them, or a null node.
  Result<Node> select_single_node(std::string_view xpath, Node context = {},
                                  std::span<const Namespace> namespaces = {}) const;

 private:
  void* doc_ = nullptr;  // the library's document, owned
};

}  // namespace support::xmldom
