/*
 * Parses XML text into a libxml2 tree and offers reading and XPath queries on it, calling the
 * library through the table from libxml::api. Document owns the tree and frees it; a Node is a
 * plain pointer into it, so nodes and the string views they return are good only while that tree
 * lives. Parsing refuses any DOCTYPE through a callback that reports back by way of the parser
 * context. An empty Node answers its queries with empty values instead of failing.
 */
#include "support/xmldom/document.h"

#include <fmt/format.h>

#include <climits>
#include <utility>

#include "support/xmldom/libxml.h"

namespace support::xmldom {

namespace {

// Only reached once a document was read, so with the library loaded.
const libxml::Api& xml() { return *libxml::api(); }

xmlNode* xmldom_node(void* p) { return static_cast<xmlNode*>(p); }
xmlDoc* xmldom_doc(void* p) { return static_cast<xmlDoc*>(p); }
// Borrows the library's bytes without copying; null becomes an empty view.
std::string_view xmldom_view(const xmlChar* s) {
  return s != nullptr ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// Owns what the library hands out with its own allocator.
struct XmldomString {
  xmlChar* p;
  ~XmldomString() { (*xml().free_function)(p); }
  std::string str() const { return std::string(xmldom_view(p)); }
};

struct XmldomDtdRefusal {
  bool seen = false;
  int line = 0;
  int column = 0;
};

// Called for every DOCTYPE: stops the parser before any declaration of the
// document type is read, so no entity can be declared, let alone expanded.
void xmldom_refuse_doctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  // The library hands its callbacks the parser context as user data, and parse has stored the
  // address of its refusal record in _private before reading.
  auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
  auto* refusal = static_cast<XmldomDtdRefusal*>(ctxt->_private);
  if (refusal != nullptr && !refusal->seen) {
    refusal->seen = true;
    refusal->line = ctxt->input != nullptr ? ctxt->input->line : 0;
    refusal->column = ctxt->input != nullptr ? ctxt->input->col : 0;
  }
  xml().xmlStopParser(ctxt);
}

struct XmldomParserContextDeleter {
  void operator()(xmlParserCtxt* c) const { xml().xmlFreeParserCtxt(c); }
};
struct XmldomXPathContextDeleter {
  void operator()(xmlXPathContext* c) const { xml().xmlXPathFreeContext(c); }
};
struct XmldomXPathObjectDeleter {
  void operator()(xmlXPathObject* o) const { xml().xmlXPathFreeObject(o); }
};

}  // namespace

std::string ParseError::message() const { return fmt::format("{} at line {} column {}", reason, line, column); }

// ---- Node ----

bool Node::is_element() const { return node_ != nullptr && xmldom_node(node_)->type == XML_ELEMENT_NODE; }

std::string Node::name() const {
  if (node_ == nullptr) return {};
  xmlNode* n = xmldom_node(node_);
  std::string out;
  // The node kinds of libxml2 share only their leading fields, so ns is read after the type check.
  // An element with prefix "x" and local name "a" gives "x:a".
  if ((n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && n->ns != nullptr && n->ns->prefix != nullptr) {
    out.append(xmldom_view(n->ns->prefix)).append(1, ':');
  }
  out.append(xmldom_view(n->name));
  return out;
}

std::string_view Node::local_name() const { return node_ != nullptr ? xmldom_view(xmldom_node(node_)->name) : std::string_view(); }

std::string_view Node::namespace_uri() const {
  if (node_ == nullptr) return {};
  xmlNode* n = xmldom_node(node_);
  if ((n->type != XML_ELEMENT_NODE && n->type != XML_ATTRIBUTE_NODE) || n->ns == nullptr) return {};
  return xmldom_view(n->ns->href);
}

std::string Node::text() const {
  if (node_ == nullptr) return {};
  XmldomString s{xml().xmlNodeGetContent(xmldom_node(node_))};
  return s.str();
}

// Compares the name as written, by prefix and not by namespace URI. For "xml:lang" the sizes must
// fit first, 8 = 3 + 1 + 4, which also keeps the index of the colon in range. A missing attribute
// gives nullopt, an empty one an empty string. Namespace declarations are not in the properties
// list, so they are not found here.
std::optional<std::string> Node::attribute(std::string_view name) const {
  if (!is_element()) return std::nullopt;
  for (xmlAttr* a = xmldom_node(node_)->properties; a != nullptr; a = a->next) {
    std::string_view local = xmldom_view(a->name);
    std::string_view prefix = a->ns != nullptr ? xmldom_view(a->ns->prefix) : std::string_view();
    const bool match = prefix.empty() ? name == local
                                      : name.size() == prefix.size() + 1 + local.size() &&
                                            name.substr(0, prefix.size()) == prefix && name[prefix.size()] == ':' &&
                                            name.substr(prefix.size() + 1) == local;
    if (!match) continue;
    // The value is a list of text and entity reference nodes; the 1 asks for references to be
    // replaced by their text.
    XmldomString value{xml().xmlNodeListGetString(a->doc, a->children, 1)};
    return value.str();
  }
  return std::nullopt;
}

int Node::line() const { return node_ != nullptr ? static_cast<int>(xml().xmlGetLineNo(xmldom_node(node_))) : 0; }

Node Node::parent() const {
  if (node_ == nullptr) return {};
  xmlNode* p = xmldom_node(node_)->parent;
  // The root element's parent is the document itself, which is not handed out as a Node, so a walk
  // upwards ends with an empty one.
  return p != nullptr && p->type != XML_DOCUMENT_NODE ? Node(p) : Node();
}
Node Node::first_child() const { return node_ != nullptr ? Node(xmldom_node(node_)->children) : Node(); }
Node Node::next_sibling() const { return node_ != nullptr ? Node(xmldom_node(node_)->next) : Node(); }

std::vector<Node> Node::child_elements() const {
  std::vector<Node> out;
  if (node_ == nullptr) return out;
  for (xmlNode* c = xmldom_node(node_)->children; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) out.push_back(Node(c));
  }
  return out;
}

// ---- Document ----

Document::Document() = default;
Document::~Document() {
  if (doc_ != nullptr) xml().xmlFreeDoc(xmldom_doc(doc_));
}
// The tree stays at its address and only the pointer changes hands, so existing nodes remain
// usable; the null left behind keeps the tree from being freed twice.
Document::Document(Document&& o) noexcept : doc_(std::exchange(o.doc_, nullptr)) {}
Document& Document::operator=(Document&& o) noexcept {
  if (this != &o) {
    if (doc_ != nullptr) xml().xmlFreeDoc(xmldom_doc(doc_));
    doc_ = std::exchange(o.doc_, nullptr);
  }
  return *this;
}

Result<Document> Document::parse(std::string_view text, const ParseOptions& options, ParseError* error) {
  auto fail = [&](std::string reason, int line, int column) -> Result<Document> {
    ParseError e{std::move(reason), line, column};
    // Taken before e is moved into the caller's error, which may be null.
    std::string message = e.message();
    if (error != nullptr) *error = std::move(e);
    return Error(std::move(message));
  };
  // The library takes the length as an int, so the cast below needs this limit.
  if (text.size() > static_cast<size_t>(INT_MAX)) return fail("document too large", 1, 1);
  const libxml::Api* api = libxml::api();
  if (api == nullptr) return fail(libxml::load_error(), 1, 1);
  libxml::ErrorCapture capture(*api);
  std::unique_ptr<xmlParserCtxt, XmldomParserContextDeleter> ctxt(api->xmlNewParserCtxt());
  if (!ctxt || ctxt->sax == nullptr) return fail("out of memory", 1, 1);
  XmldomDtdRefusal refusal;
  ctxt->_private = &refusal;
  ctxt->sax->internalSubset = xmldom_refuse_doctype;
  int flags = libxml::kSafeParseOptions;
  const char* encoding = nullptr;
  // The caller's word overrides the encoding named in the XML declaration: text already converted
  // to UTF-8 may still declare UTF-16 and is read as UTF-8 all the same.
  if (options.text_is_utf8) {
    flags |= XML_PARSE_IGNORE_ENC;
    encoding = "UTF-8";
  }
  xmlDoc* doc = api->xmlCtxtReadMemory(ctxt.get(), text.data(), static_cast<int>(text.size()), nullptr, encoding, flags);
  Document out;
  out.doc_ = doc;  // freed with `out` on every failure below
  // Asked before the captured errors and the well-formedness check, because a stopped parser can
  // fail those too and the DOCTYPE would no longer be given as the reason.
  if (refusal.seen) return fail("DTD is prohibited", refusal.line, refusal.column);
  if (capture.has_error()) {
    // Some reasons span lines ("...\nBytes: 0xFF ..."): one line here.
    std::string reason(capture.reason());
    for (char& c : reason) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    return fail(std::move(reason), capture.line(), capture.column());
  }
  if (doc == nullptr || !ctxt->wellFormed) return fail("the document is not well-formed", 1, 1);
  if (xml().xmlDocGetRootElement(doc) == nullptr) return fail("the document has no root element", 1, 1);
  return out;
}

Node Document::root() const { return doc_ != nullptr ? Node(xml().xmlDocGetRootElement(xmldom_doc(doc_))) : Node(); }

Result<std::vector<Node>> Document::select_nodes(std::string_view xpath, Node context,
                                                  std::span<const Namespace> namespaces) const {
  if (doc_ == nullptr) return Error("the document is empty");
  libxml::ErrorCapture capture(xml());
  std::unique_ptr<xmlXPathContext, XmldomXPathContextDeleter> ctx(xml().xmlXPathNewContext(xmldom_doc(doc_)));
  if (!ctx) return Error("out of memory");
  // Without a context node the search starts at the document node, above the root element, so the
  // path "a/b" needs a root named "a". The cast works because xmlDoc begins with the same fields
  // as xmlNode.
  ctx->node = context ? xmldom_node(context.node_) : reinterpret_cast<xmlNode*>(xmldom_doc(doc_));
  // Prefixes declared in the document are unknown to the expression; those it uses must be bound
  // here. An unprefixed name matches only elements in no namespace, so even a default namespace
  // needs a prefix in the query. The copies supply the terminating zero that a view may lack.
  for (const auto& ns : namespaces) {
    std::string prefix(ns.prefix);
    std::string uri(ns.uri);
    if (xml().xmlXPathRegisterNs(ctx.get(), BAD_CAST prefix.c_str(), BAD_CAST uri.c_str()) != 0) {
      return Error(fmt::format("cannot bind the namespace prefix \"{}\"", ns.prefix));
    }
  }
  std::string expr(xpath);
  std::unique_ptr<xmlXPathObject, XmldomXPathObjectDeleter> result(
      xml().xmlXPathEvalExpression(BAD_CAST expr.c_str(), ctx.get()));
  if (!result) {
    return Error(fmt::format("invalid XPath expression \"{}\": {}", xpath,
                             capture.has_error() ? capture.reason() : std::string_view("evaluation failed")));
  }
  // An expression such as "count(//a)" is valid but yields a number.
  if (result->type != XPATH_NODESET) {
    return Error(fmt::format("the XPath expression \"{}\" does not select nodes", xpath));
  }
  std::vector<Node> out;
  // The library may give a null set when nothing matches; that is an empty result, not an error.
  if (result->nodesetval != nullptr) {
    out.reserve(static_cast<size_t>(result->nodesetval->nodeNr));
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
      xmlNode* n = result->nodesetval->nodeTab[i];
      // Namespace nodes are copies that die with the result: not handed out.
      if (n != nullptr && n->type != XML_NAMESPACE_DECL) out.push_back(Node(n));
    }
  }
  return out;
}

Result<Node> Document::select_single_node(std::string_view xpath, Node context,
                                          std::span<const Namespace> namespaces) const {
  auto nodes = select_nodes(xpath, context, namespaces);
  if (!nodes) return std::move(nodes).error();
  // No match is a success with an empty Node, so callers must test the node as well as the Result.
  // Further matches are dropped silently.
  return nodes->empty() ? Node() : nodes->front();
}

}  // namespace support::xmldom
