#pragma once
// A documentation comment's XML (after the comment pass: crefs rewritten to
// documentation ids) as the Markdown the editor shows on hover. Sections
// come in a fixed order with fixed headings; crefs with a known location
// become command links the IDE client runs to jump there; plain text is
// escaped so that it never turns into Markdown syntax, and code spans hold
// their text as written.

#include <optional>
#include <string>
#include <string_view>

#include "korvex/analysis/doc_comment_xml.h"
#include "korvex/analysis/doc_xml_tree.h"
#include "support/error/error.h"

namespace korvex::analysis {

// The command a cref link runs; its argument is the percent-encoded JSON
// array of one LSP location link.
inline constexpr std::string_view kGoToLocationsCommand = "vellum.goToLocations";

// The Markdown of `xml` (a fragment: it is wrapped in one root element);
// the XML parser's error when it does not parse.
support::Result<std::string> doc_to_markdown(std::string_view xml, const ResolvedCrefs& links);

// Each child of `node` in document order.
void render_children_markdown(std::string& out, const ResolvedCrefs& links, const DocXmlTree& tree, uint32_t node);
// A bulleted list, a numbered list or a table.
void render_list_markdown(std::string& out, const ResolvedCrefs& links, const DocXmlTree& tree, uint32_t list);
// The link of a see element or a see-also entry ("cref", "href" or
// "langword"). An href with the "command:" scheme becomes a code span, so
// that a comment cannot plant commands in a hover.
void render_see_link(std::string& out, const ResolvedCrefs& links, const DocXmlTree& tree, uint32_t element);
// A command link when the cref (a documentation id) is in `links` with a
// location, else a code span.
void write_cref_link(std::string& out, const ResolvedCrefs& links, std::string_view cref,
                     std::optional<std::string_view> text);

// A backslash before every character that Markdown could read as syntax:
// \ ` * _ { } [ ] ( ) # + - ! < >, and a "." that would end a list number
// (digits alone at the start of a line, then a space or a tab).
std::string escape_markdown(std::string_view text);
void append_escaped_markdown(std::string& out, std::string_view text);
// A code span holding `text` on one line: white space at its edges dropped,
// each run of white space holding a line break made one space (its fence
// longer than any run of backquotes inside).
void append_code_span(std::string& out, std::string_view text);
std::string replace_char_with_text(std::string_view text, char c, std::string_view replacement);
// Unreserved characters stay, every other byte becomes "%XX".
std::string percent_encode(std::string_view text);

}  // namespace korvex::analysis
