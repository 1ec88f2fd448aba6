/*
 * Turns an XSLT result tree into HTML text in one walk over libxml2 nodes, giving up at the first
 * shape it does not handle. html_output_settings judges a stylesheet's output settings;
 * write_html_result checks the document's frame, writes the doctype and hands the html element to
 * write_tree, which calls write_start_tag for elements and escapes or copies texts. A refusal
 * travels up as false. The inner functions may leave half-written bytes in `out` when they refuse,
 * so write_html_result cuts it back to its old length.
 */
#include "platform/xslt/html_output.h"

#include "support/xml/writer.h"

#include <cstring>
#include <initializer_list>
#include <string_view>

namespace platform::xslt::detail {

namespace {

// A null libxml2 string becomes an empty view, so callers compare without null checks. The view
// borrows the tree's memory.
std::string_view view(const xmlChar* text) {
  return text == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(text));
}

// Only `a` is folded, so `b` must be given in lower case: ("HREF", "href") matches, ("href",
// "HREF") does not.
bool same_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// The elements the stylesheet makes, as the library's writer treats them:
// `empty` ones get no end tag, the text of `raw` ones is written as it is.
struct ElementKind {
  bool known = false;
  bool empty = false;
  bool raw = false;
};

// Looked up by length first: this runs for every element written.
ElementKind element_kind(std::string_view name) {
  constexpr ElementKind kPlain{true, false, false}, kEmpty{true, true, false}, kRaw{true, false, true};
  auto any = [&](std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
      if (n == name) return true;
    return false;
  };
  // Names are matched in lower case only: "BR" comes back unknown and the whole result is refused.
  // A new element must go under the case of its own length or it is not found.
  switch (name.size()) {
    case 1: return any({"p", "a", "b", "i", "u"}) ? kPlain : ElementKind{};
    case 2:
      if (any({"h1", "ul", "ol", "li", "tr", "th", "td"})) return kPlain;
      return name == "br" ? kEmpty : ElementKind{};
    case 3:
      if (any({"div", "pre"})) return kPlain;
      return name == "img" ? kEmpty : ElementKind{};
    case 4:
      if (any({"span", "code", "html", "head", "body"})) return kPlain;
      return any({"meta", "base"}) ? kEmpty : ElementKind{};
    case 5:
      if (any({"title", "table"})) return kPlain;
      return name == "style" ? kRaw : ElementKind{};
    case 6: return name == "script" ? kRaw : ElementKind{};
    default: return {};
  }
}

bool raw_text_element(std::string_view name) {
  // 5 and 6 are the lengths of "style" and "script"; a raw element of another length would need
  // this test widened too.
  return (name.size() == 5 || name.size() == 6) && element_kind(name).raw;
}

// Attributes the library's writer writes by their name alone.
bool boolean_attribute(std::string_view name) {
  if (name.size() < 5 || name.size() > 8) return false;
  static constexpr std::string_view kNames[] = {"checked",  "compact",  "declare",  "defer",    "disabled",
                                                "ismap",    "multiple", "nohref",   "noresize", "noshade",
                                                "nowrap",   "readonly", "selected"};
  for (std::string_view n : kNames)
    if (same_ascii_case(name, n)) return true;
  return false;
}

// Attributes whose value the library's writer writes as an address.
bool address_attribute(std::string_view element, std::string_view name) {
  if (name.size() < 3 || name.size() > 6) return false;
  return same_ascii_case(name, "href") || same_ascii_case(name, "src") || same_ascii_case(name, "action") ||
         (element == "a" && same_ascii_case(name, "name"));
}

// An attribute value: '<' and '>' escaped, '&' too unless a '{' follows
// it; '"' as an entity only when `quote_entity`.
void write_attribute_text(std::string_view value, bool quote_entity, std::string& out) {
  // `run` marks the first byte not yet copied. For "a<b" the loop appends "a" and "&lt;", and the
  // last append adds "b".
  size_t run = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    std::string_view entity;
    switch (value[i]) {
      case '&':
        // The '&' stays in the run and is copied as it is: "&{k}" is unchanged, while a '&' that
        // ends the value is escaped.
        if (i + 1 < value.size() && value[i + 1] == '{') continue;
        entity = "&amp;";
        break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"':
        if (!quote_entity) continue;
        entity = "&quot;";
        break;
      default: continue;
    }
    out.append(value.data() + run, i - run);
    out += entity;
    run = i + 1;
  }
  out.append(value.data() + run, value.size() - run);
}

bool address_byte_kept(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the string's closing zero, so without the first test a zero byte would count
  // as kept.
  return c != 0 && std::strchr("!#%&'()*+,-./:;=?@_~", c) != nullptr;
}

// An address value: leading blanks dropped, escaped as an attribute text
// and then every byte outside the kept ones as %XX.
void write_address(std::string_view value, std::string& out) {
  size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t' || value[i] == '\n' || value[i] == '\r')) ++i;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    // These three come before the kept test because '&' is itself a kept byte and would go out
    // unescaped.
    if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '&') {
      out += i + 1 < value.size() && value[i + 1] == '{' ? "&" : "&amp;";
    } else if (address_byte_kept(c)) {
      out += static_cast<char>(c);
    } else {
      // A space (0x20) becomes %20 and a '"' %22, so the value can always stand between double
      // quotes.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
}

// The value of an attribute made of texts only; false for anything else.
bool attribute_value(const xmlAttr& attr, std::string& scratch, std::string_view& value) {
  const xmlNode* child = attr.children;
  if (child == nullptr) {
    value = {};
    return true;
  }
  if (child->next == nullptr) {
    if (child->type != XML_TEXT_NODE) return false;
    value = view(child->content);
    return true;
  }
  // Several texts are joined in `scratch`, so `value` holds only until the next call that uses the
  // same `scratch`.
  scratch.clear();
  for (; child != nullptr; child = child->next) {
    if (child->type != XML_TEXT_NODE) return false;
    scratch += view(child->content);
  }
  value = scratch;
  return true;
}

// The start tag of `element`; false for an attribute this writer leaves to
// the library.
bool write_start_tag(const xmlNode& element, std::string_view name, std::string& scratch, std::string& out) {
  out += '<';
  out += name;
  for (const xmlAttr* a = element.properties; a != nullptr; a = a->next) {
    const std::string_view attr_name = view(a->name);
    if (a->type != XML_ATTRIBUTE_NODE || a->ns != nullptr || attr_name.empty() || boolean_attribute(attr_name))
      return false;
    std::string_view value;
    if (!attribute_value(*a, scratch, value)) return false;
    out += ' ';
    out += attr_name;
    out += '=';
    if (address_attribute(name, attr_name)) {
      out += '"';
      write_address(value, out);
      out += '"';
      continue;
    }
    // q"q goes between single quotes and q'q between double ones. Only a value with both kinds
    // needs &quot;, again between double quotes.
    const bool double_quote = value.find('"') != std::string_view::npos;
    const bool single_quote = double_quote && value.find('\'') != std::string_view::npos;
    const char quote = double_quote && !single_quote ? '\'' : '"';
    out += quote;
    write_attribute_text(value, single_quote, out);
    out += quote;
  }
  out += '>';
  return true;
}

// The head's first child as the library's writer adds it; false when the
// head declares its content type itself.
bool write_content_type(const xmlNode& head, std::string& out) {
  for (const xmlNode* c = head.children; c != nullptr; c = c->next) {
    // Any http-equiv attribute on a direct meta child counts, whatever its value; a meta with just
    // a charset does not.
    if (c->type != XML_ELEMENT_NODE || view(c->name) != "meta") continue;
    for (const xmlAttr* a = c->properties; a != nullptr; a = a->next)
      if (same_ascii_case(view(a->name), "http-equiv")) return false;
  }
  out += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">";
  return true;
}

// Follows the tree's own child, next and parent links instead of recursing, so deep nesting uses
// no call stack.
bool write_tree(const xmlNode* root, std::string& out) {
  std::string scratch;
  const xmlNode* node = root;
  while (true) {
    bool descend = false;
    if (node->type == XML_ELEMENT_NODE) {
      const std::string_view name = view(node->name);
      const ElementKind kind = element_kind(name);
      if (!kind.known || node->ns != nullptr || node->nsDef != nullptr) return false;
      if (!write_start_tag(*node, name, scratch, out)) return false;
      if (name == "head" && !write_content_type(*node, out)) return false;
      if (kind.empty) {
        // Descending into an empty element would make the climb below write an end tag for it.
        if (node->children != nullptr) return false;
      } else if (node->children != nullptr) {
        descend = true;
      } else {
        out += "</";
        out += name;
        out += '>';
      }
    } else if (node->type == XML_TEXT_NODE) {
      const std::string_view text = view(node->content);
      // libxslt names a text "textnoenc" when its output escaping is disabled. The parent is there
      // to read because the walk starts at an element, so a text is below one.
      const bool raw = view(node->name) == "textnoenc" || raw_text_element(view(node->parent->name));
      if (raw) out += text;
      else support::xml::escape_content(out, text);
    } else {
      return false;
    }
    if (descend) {
      node = node->children;
      continue;
    }
    // Up to the next node still to write, closing the elements left.
    while (true) {
      // Tested before `next`, so the walk ends at the root. In <p><b>x</b></p> the text has no
      // next node, so </b> and then </p> are written on the way up.
      if (node == root) return true;
      if (node->next != nullptr) {
        node = node->next;
        break;
      }
      node = node->parent;
      out += "</";
      out += view(node->name);
      out += '>';
    }
  }
}

}  // namespace

// Only this style's own fields are read; an imported stylesheet can bring output settings of its
// own, so a style with imports is refused.
bool html_output_settings(const xsltStylesheet& style) {
  return view(style.method) == "html" && style.methodURI == nullptr && view(style.encoding) == "utf-8" &&
         style.indent == 0 && style.doctypePublic == nullptr &&
         view(style.doctypeSystem) == "about:legacy-compat" && style.imports == nullptr;
}

bool write_html_result(const xmlDoc& result, std::string& out) {
  if (result.type != XML_HTML_DOCUMENT_NODE) return false;
  const xmlNode* first = result.children;
  if (first == nullptr || first->type != XML_DTD_NODE) return false;
  const auto* dtd = reinterpret_cast<const xmlDtd*>(first);
  if (view(dtd->name) != "html" || dtd->ExternalID != nullptr || view(dtd->SystemID) != "about:legacy-compat")
    return false;
  const xmlNode* root = first->next;
  if (root == nullptr || root->type != XML_ELEMENT_NODE || root->next != nullptr || view(root->name) != "html")
    return false;
  // `out` may already hold the caller's bytes, so a refusal cuts back to this length, not to zero.
  const size_t start = out.size();
  out += "<!DOCTYPE html>\n";
  if (!write_tree(root, out)) {
    out.resize(start);
    return false;
  }
  out += '\n';
  return true;
}

}  // namespace platform::xslt::detail
