/*
 * Turns the stored XML of a documentation comment into Markdown in which resolved crefs become
 * links that run an editor command. doc_to_markdown parses the XML into a tree, has it split into
 * sections and writes each one's body, under a heading where the section has one. Bodies go
 * through render_children_markdown, which calls itself for nested elements and hands lists and
 * links to their own renderers. The renderers append to the caller's string, and some look at its
 * last character to decide whether a space is still needed, so output must be built in reading
 * order. The tree and the cref map are only read.
 */
#include "korvex/analysis/doc_markdown.h"

#include <fmt/format.h>

#include <algorithm>

#include "korvex/analysis/doc_sections.h"
#include "support/json/write.h"
#include "support/log/log.h"

namespace korvex::analysis {

namespace {

constexpr std::string_view kDocMarkdownLog = "korvex_analysis::markdown";

// Covers the characters that are escaped wherever they stand. A "." matters only after a number at
// the start of a line, so append_escaped_markdown decides about it separately.
bool needs_backslash(char c) {
  switch (c) {
    case '\\': case '`': case '*': case '_': case '{': case '}': case '[': case ']':
    case '(': case ')': case '#': case '+': case '-': case '!': case '<': case '>':
      return true;
    default:
      return false;
  }
}

// Looks at the very first child only: for an element that starts with a nested element the result
// is null, even when text follows. The pointer leads into the tree and lives no longer than it.
const DocXmlNode* first_text_child(const DocXmlTree& tree, const DocXmlNode& n) {
  if (n.children.empty()) return nullptr;
  const DocXmlNode& first = tree.node(n.children.front());
  return first.is_text() ? &first : nullptr;
}

// The element's text when all its children are text, else none.
std::optional<std::string> text_only(const DocXmlTree& tree, const DocXmlNode& n) {
  std::string out;
  for (uint32_t c : n.children) {
    const DocXmlNode& k = tree.node(c);
    if (!k.is_text()) return std::nullopt;
    out += k.text;
  }
  return out;
}

// Writes the range as a JSON object; the doubled braces are fmt's escape for single ones. Lines
// and columns are passed on as stored, with no shift of their base.
void append_range(std::string& out, const source::LineColRange& r) {
  fmt::format_to(std::back_inserter(out), R"({{"start":{{"line":{},"character":{}}},"end":{{"line":{},"character":{}}}}})",
                 r.start_line, r.start_col, r.end_line, r.end_col);
}

// Leading spaces and control characters are skipped and ASCII case is ignored, as URL parsers do,
// so " Command:x" counts as well as "command:x".
bool is_command_url(std::string_view href) {
  while (!href.empty() && static_cast<unsigned char>(href.front()) <= 0x20) href.remove_prefix(1);
  constexpr std::string_view scheme = "command:";
  if (href.size() < scheme.size()) return false;
  for (size_t i = 0; i < scheme.size(); ++i) {
    char c = href[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  return true;
}

// The fence of a code block: longer than any run of backquotes in the text.
std::string code_fence(std::string_view text) {
  size_t longest = 0, run = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  // Three backquotes are the least a fence may have. Text without any gets three, text with a run
  // of four gets five, so no line of the code can close the block early.
  return std::string(std::max<size_t>(3, longest + 1), '`');
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Text that must stay on one line (a link text, a code span): each run of
// white space that holds a line break becomes one space, and white space at
// both edges goes. A line break inside would let the line after it start a
// block of its own (a list item, a heading), and readers would not see the
// link or the code span at all.
std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (!is_blank(text[i])) {
      out += text[i++];
      continue;
    }
    size_t end = i;
    bool line_break = false;
    for (; end < text.size() && is_blank(text[end]); ++end) line_break = line_break || text[end] == '\n';
    // Runs at either edge are dropped. Inside the text a run without a line break is copied as it
    // is: "a  b" keeps both spaces, while "a \n  b" becomes "a b".
    if (i != 0 && end != text.size()) {
      if (line_break)
        out += ' ';
      else
        out.append(text, i, end - i);
    }
    i = end;
  }
  return out;
}

// Emphasis and the like: an opening delimiter followed by white space (or a
// closing one after it) is no delimiter to a CommonMark reader, so the white
// space at the content's edges moves outside as one space.
// One space for white space moved out of an inline element, unless the
// text before it ends with white space already.
void append_space(std::string& out) {
  if (!out.empty() && !is_blank(out.back())) out += ' ';
}

// The content is rendered into a string of its own first, because its edges are known only after
// nested elements are written. With "**" as delimiter, "a" followed by the content " x " gives "a
// **x** ", so the words on both sides stay apart. Content of white space alone leaves at most one
// space, and empty content leaves nothing, since a pair of delimiters with nothing between them
// would show up as literal characters.
template <class Render>
void append_delimited(std::string& out, std::string_view open, std::string_view close, Render render) {
  std::string inner;
  render(inner);
  size_t first = 0, last = inner.size();
  while (first < last && is_blank(inner[first])) ++first;
  while (last > first && is_blank(inner[last - 1])) --last;
  if (first == last) {
    if (!inner.empty()) append_space(out);
    return;
  }
  if (first != 0) append_space(out);
  out += open;
  out.append(inner, first, last - first);
  out += close;
  // The closing delimiter was just written, so the output cannot end with white space here and no
  // check is needed.
  if (last != inner.size()) out += ' ';
}

// Writes one bullet per node, the name as a code span and the node's content after it. Nodes
// without a name attribute are left out.
void render_named_items(std::string& out, const ResolvedCrefs& links, const DocXmlTree& tree,
                        const std::vector<uint32_t>& nodes) {
  for (uint32_t e : nodes) {
    const DocXmlNode& n = tree.node(e);
    std::optional<std::string_view> name = n.attr("name");
    if (!name) continue;
    out += "- ";
    append_code_span(out, *name);
    out += ": ";
    render_children_markdown(out, links, tree, e);
    out += '\n';
  }
}

}  // namespace

// Appends the text so that a Markdown reader shows it literally. Line starts are counted within
// the given text, not within what the output already holds.
void append_escaped_markdown(std::string& out, std::string_view text) {
  size_t line_start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') line_start = i + 1;
    if (needs_backslash(c)) {
      out += '\\';
    } else if (c == '.' && i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t')) {
      size_t k = line_start;
      while (k < i && text[k] == ' ') ++k;
      const size_t digits = k;
      while (k < i && text[k] >= '0' && text[k] <= '9') ++k;
      if (k == i && k > digits) out += '\\';
    }
    out += c;
  }
}

std::string escape_markdown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped_markdown(out, text);
  return out;
}

// Backslashes do not escape inside a code span, so the text is kept as it is and the fence is made
// one backquote longer than the longest run inside: a`b is enclosed in two on each side. Text that
// is empty or only white space writes nothing.
void append_code_span(std::string& out, std::string_view written) {
  const std::string text = one_line(written);
  if (text.empty()) return;
  size_t longest = 0, run = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(longest + 1, '`');
  // A space on both sides is stripped by readers, so a backquote at an edge
  // does not join the fence.
  const bool pad = text.front() == '`' || text.back() == '`' ||
                   (text.front() == ' ' && text.back() == ' ' && text.find_first_not_of(' ') != std::string_view::npos);
  out += fence;
  if (pad) out += ' ';
  out += text;
  if (pad) out += ' ';
  out += fence;
}

std::string replace_char_with_text(std::string_view text, char c, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  for (char x : text) {
    if (x == c)
      out += replacement;
    else
      out += x;
  }
  return out;
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // A byte grows to three characters at most, so the string never has to be enlarged. Encoding
  // goes byte by byte, which turns a multi-byte UTF-8 character into several escapes.
  out.reserve(text.size() * 3);
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Writes a link only when the cref is in the map and its target has a location; otherwise the
// given text, or else the cref itself, becomes a code span. The link's label is the given text or
// the cref as written in the comment, and the full name becomes its title.
void write_cref_link(std::string& out, const ResolvedCrefs& links, std::string_view cref,
                     std::optional<std::string_view> text) {
  auto it = links.find(std::string(cref));
  if (it == links.end() || !it->second.location) {
    append_code_span(out, text ? *text : cref);
    return;
  }
  const ResolvedCref& r = it->second;
  // The command takes its arguments as a JSON array, here with a single location. It is
  // percent-encoded below because quotes, braces and spaces would break the link target: a quote
  // becomes %22.
  std::string args = "[{\"targetUri\":";
  support::json::append_quoted(args, r.location->uri);
  args += ",\"targetRange\":";
  append_range(args, r.location->range);
  args += ",\"targetSelectionRange\":";
  append_range(args, r.location->selection_range);
  args += "}]";
  support::log::debug(kDocMarkdownLog, "goToLocations args: {}", args);
  out += '[';
  append_escaped_markdown(out, one_line(text ? *text : std::string_view(r.cref)));
  out += "](command:";
  out += kGoToLocationsCommand;
  out += '?';
  out += percent_encode(args);
  out += " \"";
  append_escaped_markdown(out, r.full_name);
  out += "\")";
}

// The first attribute present decides, in the order cref, href, langword; an element with none of
// them writes nothing. The label comes from a leading text child, so nested markup at the start is
// not used as one.
void render_see_link(std::string& out, const ResolvedCrefs& links, const DocXmlTree& tree, uint32_t element) {
  const DocXmlNode& n = tree.node(element);
  const DocXmlNode* text = first_text_child(tree, n);
  if (std::optional<std::string_view> cref = n.attr("cref")) {
    const std::string key = replace_char_with_text(*cref, '|', ".");
    write_cref_link(out, links, key, text ? std::optional<std::string_view>(text->text) : std::nullopt);
  } else if (std::optional<std::string_view> href = n.attr("href")) {
    // A command link written in the comment itself is not passed on as a link; its text, or else
    // the href, appears as code.
    if (is_command_url(*href)) {
      append_code_span(out, text ? std::string_view(text->text) : *href);
      return;
    }
    out += '[';
    if (text) out += one_line(text->text);
    out += "](";
    out += *href;
    out += ')';
  } else if (std::optional<std::string_view> word = n.attr("langword")) {
    append_code_span(out, *word);
  }
}

// The type attribute selects a table or a numbered list; a missing or different type gives
// bullets. Tables take the last term and description of an item, the other forms only the first
// description.
void render_list_markdown(std::string& out, const ResolvedCrefs& links, const DocXmlTree& tree, uint32_t list) {
  const DocXmlNode& l = tree.node(list);
  const std::optional<std::string_view> type = l.attr("type");
  const bool table = type == "table", numbered = type == "number";
  auto last_child = [&](const DocXmlNode& n, std::string_view name) -> std::optional<uint32_t> {
    std::optional<uint32_t> found;
    for (uint32_t c : n.children)
      if (tree.node(c).is_element() && tree.node(c).name == name) found = c;
    return found;
  };
  auto first_child = [&](const DocXmlNode& n, std::string_view name) -> std::optional<uint32_t> {
    for (uint32_t c : n.children)
      if (tree.node(c).is_element() && tree.node(c).name == name) return c;
    return std::nullopt;
  };
  std::vector<uint32_t> items;
  std::optional<uint32_t> head_term, head_desc;
  for (uint32_t c : l.children) {
    const DocXmlNode& n = tree.node(c);
    if (!n.is_element()) continue;
    if (n.name == "item") {
      items.push_back(c);
    } else if (n.name == "listheader") {
      if (auto t = last_child(n, "term")) head_term = t;
      if (auto d = last_child(n, "description")) head_desc = d;
    }
  }
  // Ends the line of any text before the list, so that the first marker or cell stands at the
  // start of a line.
  out += '\n';
  if (table) {
    if (head_term && head_desc) {
      out += "| ";
      render_children_markdown(out, links, tree, *head_term);
      out += " | ";
      render_children_markdown(out, links, tree, *head_desc);
      out += " |\n|---|---|\n";
    }
    for (uint32_t item : items) {
      const DocXmlNode& n = tree.node(item);
      std::optional<uint32_t> term = last_child(n, "term"), desc = last_child(n, "description");
      // A row needs both cells, so an item with only one of them is left out.
      if (!term || !desc) continue;
      out += "| ";
      render_children_markdown(out, links, tree, *term);
      out += " | ";
      render_children_markdown(out, links, tree, *desc);
      out += " |\n";
    }
    out += '\n';
    return;
  }
  for (size_t i = 0; i < items.size(); ++i) {
    std::optional<uint32_t> desc = first_child(tree.node(items[i]), "description");
    if (numbered) {
      // The number is the item's position, so an item without a description still uses up its
      // number and the ones after it keep theirs.
      fmt::format_to(std::back_inserter(out), "{}. ", i + 1);
      if (desc) render_children_markdown(out, links, tree, *desc);
    } else if (desc) {
      out += "- ";
      render_children_markdown(out, links, tree, *desc);
    }
    if (i + 1 < items.size()) out += '\n';
  }
  out += '\n';
}

// Walks the children in order and picks the Markdown form by element name. Text is escaped here,
// while code, attribute names and link parts are written by their own branches. An element whose
// name matches no branch is dropped together with its content.
void render_children_markdown(std::string& out, const ResolvedCrefs& links, const DocXmlTree& tree, uint32_t node) {
  for (uint32_t child : tree.node(node).children) {
    const DocXmlNode& n = tree.node(child);
    if (n.is_text()) {
      append_escaped_markdown(out, n.text);
      continue;
    }
    if (!n.is_element()) continue;
    const std::string& name = n.name;
    if (name == "p" || name == "para") {
      render_children_markdown(out, links, tree, child);
      out += '\n';
    } else if (name == "b" || name == "strong" || name == "legacyBold") {
      append_delimited(out, "**", "**", [&](std::string& s) { render_children_markdown(s, links, tree, child); });
    } else if (name == "i" || name == "em" || name == "legacyItalic") {
      append_delimited(out, "*", "*", [&](std::string& s) { render_children_markdown(s, links, tree, child); });
    } else if (name == "u" || name == "ins" || name == "legacyUnderline") {
      append_delimited(out, "<u>", "</u>", [&](std::string& s) { render_children_markdown(s, links, tree, child); });
    } else if (name == "c") {
      // append_code_span trims the edges of its text, so white space there is written outside the
      // span: "a", then a c element with " x ", then "b" gives "a `x` b". Content with nested
      // elements cannot be taken as plain text and goes through append_delimited.
      if (std::optional<std::string> text = text_only(tree, n)) {
        const size_t first = text->find_first_not_of(" \t\r\n");
        if (first != std::string::npos && first != 0) append_space(out);
        append_code_span(out, *text);
        if (first != std::string::npos && text->find_last_not_of(" \t\r\n") + 1 != text->size()) out += ' ';
      } else {
        append_delimited(out, "`", "`", [&](std::string& s) { render_children_markdown(s, links, tree, child); });
      }
    } else if (name == "code") {
      // Text inside a fence is shown literally, so it is written without escaping. Only a leading
      // text child is used; without one the block is empty.
      const DocXmlNode* text = first_text_child(tree, n);
      const std::string fence = code_fence(text ? std::string_view(text->text) : std::string_view());
      out += fence;
      out += n.attr("lang").value_or("pascal");
      out += '\n';
      if (text) {
        out += text->text;
        out += '\n';
      }
      out += fence;
      out += '\n';
    } else if (name == "note") {
      out += "> **";
      out += note_title(n.attr("type").value_or("note"));
      out += ":** ";
      render_children_markdown(out, links, tree, child);
      out += '\n';
    } else if (name == "paramref" || name == "typeparamref") {
      if (std::optional<std::string_view> ref = n.attr("name")) append_code_span(out, *ref);
    } else if (name == "img") {
      std::optional<std::string_view> src = n.attr("src");
      if (!src) continue;
      out += "![";
      out += n.attr("alt").value_or("");
      out += "](";
      out += *src;
      out += ')';
    } else if (name == "see") {
      render_see_link(out, links, tree, child);
    } else if (name == "list") {
      render_list_markdown(out, links, tree, child);
    }
  }
}

support::Result<std::string> doc_to_markdown(std::string_view xml, const ResolvedCrefs& links) {
  // A stored comment may hold several elements side by side, while an XML document has exactly one
  // root, so the text is wrapped in one. The 11 extra bytes are the two tags, 5 and 6 characters.
  std::string wrapped;
  wrapped.reserve(xml.size() + 11);
  wrapped += "<doc>";
  wrapped += xml;
  wrapped += "</doc>";
  support::Result<DocXmlTree> parsed = DocXmlTree::parse(wrapped);
  // XML that does not parse gives no partial output; the parser's error goes to the caller.
  if (!parsed) return std::move(parsed).error();
  const DocXmlTree& tree = *parsed;
  std::string out;
  bool first = true;
  // Sections are written in the order comment_sections returns them, with a line break between
  // two. The cases that use nodes.front() rely on a section having at least one node.
  for (const CommentSection& s : comment_sections(tree, tree.root())) {
    if (!first) out += '\n';
    first = false;
    switch (s.kind) {
      case CommentSectionKind::Summary:
        render_children_markdown(out, links, tree, s.nodes.front());
        break;
      case CommentSectionKind::Preliminary:
        out += "> **Note:** \n";
        render_children_markdown(out, links, tree, s.nodes.front());
        break;
      case CommentSectionKind::Examples:
        out += "#### Examples\n";
        for (uint32_t e : s.nodes) {
          render_children_markdown(out, links, tree, e);
          out += '\n';
        }
        break;
      case CommentSectionKind::Remarks:
        out += "#### Remarks\n";
        render_children_markdown(out, links, tree, s.nodes.front());
        break;
      case CommentSectionKind::ThreadSafety:
        out += "#### Thread Safety\n";
        render_children_markdown(out, links, tree, s.nodes.front());
        break;
      case CommentSectionKind::TypeParams:
        out += "#### Type Parameters\n";
        render_named_items(out, links, tree, s.nodes);
        break;
      case CommentSectionKind::Params:
        out += "#### Parameters\n";
        render_named_items(out, links, tree, s.nodes);
        break;
      case CommentSectionKind::Returns:
        out += "#### Returns\n";
        render_children_markdown(out, links, tree, s.nodes.front());
        break;
      case CommentSectionKind::Value:
        out += "#### Value\n";
        render_children_markdown(out, links, tree, s.nodes.front());
        break;
      case CommentSectionKind::Exceptions:
        out += "#### Exceptions\n";
        for (uint32_t e : s.nodes) {
          const DocXmlNode& n = tree.node(e);
          std::optional<std::string_view> cref = n.attr("cref");
          if (!cref) continue;
          out += "- ";
          // No label is passed, unlike for a see element: the content of an exception describes
          // when it is raised and follows after the colon, so the link shows the cref as written.
          write_cref_link(out, links, replace_char_with_text(*cref, '|', "."), std::nullopt);
          out += ": ";
          render_children_markdown(out, links, tree, e);
          out += '\n';
        }
        break;
      case CommentSectionKind::SeeAlso:
        out += "#### See Also\n";
        for (uint32_t e : s.nodes) {
          out += "- ";
          render_see_link(out, links, tree, e);
          out += '\n';
        }
        break;
    }
  }
  return out;
}

}  // namespace korvex::analysis
