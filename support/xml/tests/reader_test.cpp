/*
 * Exercises the reader from the outside, mostly with tables that pair an input with the exact
 * result expected. dump() flattens a whole reading into one string, or into the message of the
 * first error, so a table row checks event kinds, content and error position at once. Tests that
 * need state between events, such as depth, offsets or going on after an error, drive a Reader by
 * hand. The last tests feed it randomly changed documents and very long attribute lists.
 */
#include "support/xml/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace support::xml {
namespace {

// Events as one line: "<a x=1>|T(hi)|</a>"; an error as its message.
std::string dump(std::string_view input, Options options = {}) {
  // The reader and its events only view `input`; the pieces are copied into `out` before the next
  // call to next().
  Reader reader(input, options);
  std::string out;
  while (true) {
    Result<Event> r = reader.next();
    // Events read before the error are dropped, so an expected error string is the message alone.
    if (!r) return r.error().message();
    const Event& e = *r;
    if (e.kind == EventKind::EndOfInput) return out;
    if (!out.empty()) out += '|';
    switch (e.kind) {
      case EventKind::StartElement:
      case EventKind::EmptyElement:
        out += '<';
        out += e.name;
        for (const Attribute& a : e.attributes) {
          out += ' ';
          out += a.name;
          out += '=';
          // Values are shown raw, so references in them stay unresolved even when text references
          // are resolved.
          out += a.raw_value;
        }
        out += e.kind == EventKind::EmptyElement ? "/>" : ">";
        break;
      case EventKind::EndElement: out += "</" + std::string(e.name) + ">"; break;
      case EventKind::Text: out += "T(" + std::string(e.text) + ")"; break;
      case EventKind::CData: out += "C(" + std::string(e.text) + ")"; break;
      case EventKind::Reference: out += "&" + std::string(e.name) + ";"; break;
      case EventKind::Comment: out += "!(" + std::string(e.text) + ")"; break;
      case EventKind::Declaration: out += "?xml(" + std::string(e.text) + ")"; break;
      case EventKind::ProcessingInstruction:
        out += "?" + std::string(e.name) + "(" + std::string(e.text) + ")";
        break;
      case EventKind::EndOfInput: break;
    }
  }
}

struct Case {
  std::string_view input;
  std::string_view expected;
};

// Uses the default options: references in text come as events of their own, empty elements are not
// expanded, and stray or unclosed tags at the top level are no errors.
TEST(XmlReader, Events) {
  // In the CDATA row the content ends in one `]`, because the closing `]]>` is the last part of
  // `]]]>`. In the row with a byte-order mark, the declaration still counts as being at the start.
  const Case cases[] = {
      {"", ""},
      {"<a x=\"1\" y='2'>hi</a>", "<a x=1 y=2>|T(hi)|</a>"},
      {"<p>a &amp; b</p>", "<p>|T(a )|&amp;|T( b)|</p>"},
      {"<p>&#65;&#x42;</p>", "<p>|&#65;|&#x42;|</p>"},
      {"<a><![CDATA[<x> & ]]]></a>", "<a>|C(<x> & ])|</a>"},
      {"<a>1 > 0</a>", "<a>|T(1 > 0)|</a>"},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- c -->\n<?pi some data?><r/>",
       "?xml(version=\"1.0\" encoding=\"utf-8\")|T(\n)|!( c )|T(\n)|?pi(some data)|<r/>"},
      {"\xEF\xBB\xBF<?xml version='1.1' standalone='yes' ?><r/>",
       "?xml(version='1.1' standalone='yes' )|<r/>"},
      {"<?pi?><?pi-2 x ?>", "?pi()|?pi-2(x )"},
      {"<!----><a/>", "!()|<a/>"},
      // Fragments: several roots, text outside elements, stray and missing end tags.
      {"<a/><b/>", "<a/>|<b/>"},
      {"x<a/>", "T(x)|<a/>"},
      {"</a>", "</a>"},
      {"<a>", "<a>"},
      {"<![CDATA[x]]>", "C(x)"},
      {"<x:y a:b=\"1\"/>", "<x:y a:b=1/>"},
      {"<\xC3\xA4 \xC3\xB6='\xC3\xBC'/>", "<\xC3\xA4 \xC3\xB6=\xC3\xBC/>"},
      {"<a\n  x = \"1\"\t></a >", "<a x=1>|</a>"},
      {"<a x=\"a&lt;b&#x20;c>\"/>", "<a x=a&lt;b&#x20;c>/>"},
      {"<a>\r\n</a>", "<a>|T(\r\n)|</a>"},
      // The other quote inside a value, brackets in text short of `]]>`.
      {"<a x=\"it's\" y='say \"hi\"'/>", "<a x=it's y=say \"hi\"/>"},
      {"<a>x]y]]z]</a>", "<a>|T(x]y]]z])|</a>"},
  };
  // The input is streamed into the failure message because the loop gives no other hint which row
  // failed.
  for (const Case& c : cases) EXPECT_EQ(dump(c.input), c.expected) << c.input;
}

// Each expectation includes line and column, so these rows also pin down where an error is
// reported: at the offending character, at the start of a mismatched tag, or just past the end of
// the input when something is left unclosed.
TEST(XmlReader, Errors) {
  // For `<a x="&b"/>` the name after `&` ends at the closing quote, the ninth character, so the
  // `;` is expected at column 9. In the row with characters of two, three and four bytes, each
  // counts once: three columns for `<a>`, three for the characters, and the end tag starts at
  // column 7.
  const Case cases[] = {
      {"<!DOCTYPE a><a/>", "Document type declarations are not supported at line 1, column 1"},
      {"<!ELEMENT x>", "Expected `<!--` or `<![CDATA[` after `<!` at line 1, column 1"},
      {"<a></b>", "Mismatched end tag: expected `</a>`, found `</b>` at line 1, column 4"},
      {"<a>\n  <b></a>", "Mismatched end tag: expected `</b>`, found `</a>` at line 2, column 6"},
      {"<a x=1/>", "Expected a quoted value for the attribute `x` at line 1, column 6"},
      {"<a x=\"1\"y=\"2\"/>", "Expected whitespace before an attribute name at line 1, column 9"},
      {"<a x/>", "Expected `=` after the attribute name `x` at line 1, column 5"},
      {"<a \"x\"/>", "Expected an attribute name or the end of the start tag `<a` at line 1, column 4"},
      {"<a x=\"<\"/>", "`<` is not allowed in an attribute value at line 1, column 7"},
      {"<a x=\"&b\"/>", "Expected `;` to end the reference at line 1, column 9"},
      {"<a x=\"1", "Unexpected end of input inside an attribute value at line 1, column 8"},
      {"<a x", "Unexpected end of input inside a start tag at line 1, column 5"},
      {"<a/", "Unexpected end of input inside a start tag at line 1, column 4"},
      {"<a / >", "Expected `>` after `/` at line 1, column 5"},
      {"< a/>", "Expected an element name after `<` at line 1, column 2"},
      {"<", "Expected an element name after `<` at line 1, column 2"},
      {"</ a>", "Expected an element name after `</` at line 1, column 3"},
      {"</a", "Unexpected end of input inside an end tag at line 1, column 4"},
      {"<a></a x>", "Expected `>` to close the end tag `</a` at line 1, column 8"},
      {"<a>&foo</a>", "Expected `;` to end the reference at line 1, column 8"},
      {"<a>& b</a>", "Expected an entity name after `&` at line 1, column 5"},
      {"<a>&#;</a>", "Expected digits in a character reference at line 1, column 6"},
      {"<a>&#xg;</a>", "Expected digits in a character reference at line 1, column 7"},
      {"<a>x]]>y</a>", "`]]>` is not allowed in text at line 1, column 5"},
      {"<!-- a -- b -->", "`--` is not allowed inside a comment at line 1, column 8"},
      {"<!-- a --->", "`--` is not allowed inside a comment at line 1, column 8"},
      {"<!-- a", "Unexpected end of input inside a comment at line 1, column 7"},
      {"<!-->", "Unexpected end of input inside a comment at line 1, column 6"},
      {"<a><![CDATA[x</a>", "Unexpected end of input inside a CDATA section at line 1, column 18"},
      {"<?pi", "Unexpected end of input inside a processing instruction at line 1, column 5"},
      {"<?pi\"x\"?>", "Expected whitespace after the processing instruction target at line 1, column 5"},
      {"<? pi?>", "Expected a target name after `<?` at line 1, column 3"},
      {"<a/><?xml version=\"1.0\"?>",
       "An XML declaration is only allowed at the start of the input at line 1, column 5"},
      {" <?xml version=\"1.0\"?><a/>",
       "An XML declaration is only allowed at the start of the input at line 1, column 2"},
      {"<?XML version=\"1.0\"?>", "The processing instruction target `XML` is reserved at line 1, column 3"},
      {"<?xml version=\"2.0\"?>", "Malformed XML declaration at line 1, column 1"},
      {"<?xml encoding=\"utf-8\"?>", "Malformed XML declaration at line 1, column 1"},
      {"<?xml version=\"1.0\"encoding=\"utf-8\"?>", "Malformed XML declaration at line 1, column 1"},
      {"<?xml version=\"1.0\" standalone=\"maybe\"?>", "Malformed XML declaration at line 1, column 1"},
      // Text that is not UTF-8 or not allowed in XML.
      {"<a>\xFF</a>", "Invalid UTF-8 at line 1, column 4"},
      {"<a>\xC3</a>", "Invalid UTF-8 at line 1, column 4"},
      {"<a>\xC0\x80</a>", "Invalid UTF-8 at line 1, column 4"},
      {"<a>\xED\xA0\x80</a>", "Invalid UTF-8 at line 1, column 4"},
      {"<a>\xF4\x90\x80\x80</a>", "Invalid UTF-8 at line 1, column 4"},
      {"<a x='\xFF'/>", "Invalid UTF-8 at line 1, column 7"},
      {"<a\xFF/>", "Invalid UTF-8 at line 1, column 3"},
      {"<!-- \xFF -->", "Invalid UTF-8 at line 1, column 6"},
      {"<a>\x01</a>", "Character U+0001 is not allowed in XML at line 1, column 4"},
      {"<a>\xEF\xBF\xBE</a>", "Character U+FFFE is not allowed in XML at line 1, column 4"},
      {"<a \x01/>", "Character U+0001 is not allowed in XML at line 1, column 4"},
      // The first fault in the input is the one reported.
      {"<a x=1>\xFF", "Expected a quoted value for the attribute `x` at line 1, column 6"},
      {"\xFF<a x=1>", "Invalid UTF-8 at line 1, column 1"},
      {"<a>\xFF</b>", "Invalid UTF-8 at line 1, column 4"},
      // Line and column: CR, LF and CRLF end lines; columns count characters.
      {"<a>\r\n\r\n</b>", "Mismatched end tag: expected `</a>`, found `</b>` at line 3, column 1"},
      {"<a>\r\r</b>", "Mismatched end tag: expected `</a>`, found `</b>` at line 3, column 1"},
      {"<a>\n\r\n\r</b>", "Mismatched end tag: expected `</a>`, found `</b>` at line 4, column 1"},
      {"<a>\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80</b>",
       "Mismatched end tag: expected `</a>`, found `</b>` at line 1, column 7"},
      {"\xEF\xBB\xBF<a></b>", "Mismatched end tag: expected `</a>`, found `</b>` at line 1, column 4"},
  };
  for (const Case& c : cases) EXPECT_EQ(dump(c.input), c.expected) << c.input;
}

// The input goes on with a well-formed `<c/>` after the mismatch, so a reader that carried on
// would return an event instead of the same error.
TEST(XmlReader, ErrorIsFinal) {
  Reader reader("<a></b><c/>");
  // Consumes `<a>`; the mismatch comes with the second call.
  ASSERT_TRUE(reader.next().ok());
  Result<Event> first = reader.next();
  ASSERT_FALSE(first.ok());
  Result<Event> again = reader.next();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), first.error());
}

TEST(XmlReader, DepthLimit) {
  Options options;
  // Two open elements are allowed, a third is not. `<c/>` at column 7 is refused although an empty
  // element never stays open.
  options.max_depth = 2;
  EXPECT_EQ(dump("<a><b/></a>", options), "<a>|<b/>|</a>");
  EXPECT_EQ(dump("<a><b><c/></b></a>", options), "Elements are nested deeper than 2 levels at line 1, column 7");

  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<d>";
  // With the default limit, 256 tags of three bytes are accepted; the next one begins at offset
  // 768, which is column 769.
  EXPECT_EQ(dump(deep), "Elements are nested deeper than 256 levels at line 1, column 769");
}

TEST(XmlReader, Depth) {
  Reader reader("<a><b/><c></c></a>");
  std::vector<size_t> depths;
  while (true) {
    Result<Event> e = reader.next();
    ASSERT_TRUE(e.ok());
    // Taken after each event, so a start tag already counts its element and an end tag no longer
    // does.
    depths.push_back(reader.depth());
    if (e->kind == EventKind::EndOfInput) break;
  }
  // In order: `<a>` gives 1, `<b/>` leaves it at 1, `<c>` gives 2, `</c>` gives 1, `</a>` gives 0,
  // and the end of the input stays at 0.
  EXPECT_EQ(depths, (std::vector<size_t>{1, 1, 2, 1, 0, 0}));
}

// Adjacent text and references merge into one event, while a comment still splits the run.
// References that cannot be resolved become errors located at their `&`.
TEST(XmlReader, ResolvedText) {
  Options options;
  options.resolve_text_references = true;
  // In the last row `&amp;` takes up offsets 3 to 7, so the forbidden `]]>` starts at offset 8,
  // column 9, counted in the input and not in the resolved text.
  const Case cases[] = {
      {"<p>a &amp; b&#x41;&#66;</p>", "<p>|T(a & bAB)|</p>"},
      {"<p>&lt;&gt;&apos;&quot;</p>", "<p>|T(<>'\")|</p>"},
      {"<p>x<!--c-->y &amp;</p>", "<p>|T(x)|!(c)|T(y &)|</p>"},
      {"<p>&#x1F600;</p>", "<p>|T(\xF0\x9F\x98\x80)|</p>"},
      {"<p>\n&foo;</p>", "Unknown entity `&foo;` at line 2, column 1"},
      {"<p>&#0;</p>", "Invalid character reference `&#0;` at line 1, column 4"},
      {"<p>&#xD800;</p>", "Invalid character reference `&#xD800;` at line 1, column 4"},
      {"<p>&#x110000;</p>", "Invalid character reference `&#x110000;` at line 1, column 4"},
      {"<p>&amp;]]></p>", "`]]>` is not allowed in text at line 1, column 9"},
  };
  for (const Case& c : cases) EXPECT_EQ(dump(c.input, options), c.expected) << c.input;
}

TEST(XmlReader, ExpandedEmptyElements) {
  Options options;
  options.expand_empty_elements = true;
  // `<b x="1"/>` keeps its attributes on the start event, and the end event follows before the
  // text `t` is read. The top-level `<c/>` checks that an end event is still delivered when the
  // input has run out.
  EXPECT_EQ(dump("<a><b x=\"1\"/>t</a><c/>", options), "<a>|<b x=1>|</b>|T(t)|</a>|<c>|</c>");
}

TEST(XmlReader, SkippedDocumentType) {
  Options options;
  options.skip_document_type = true;
  // Makes `&e;` an error, which shows that the entity declared in the skipped subset was not
  // learned; otherwise it would pass as a plain Reference event.
  options.resolve_text_references = true;
  // The subset row hides `]>` in a literal, a comment and a processing instruction; stopping at
  // any of them would turn the rest of the declaration into text. Declarations in a row vanish
  // together, while a line end between two of them is kept as text.
  const Case cases[] = {
      {"<!DOCTYPE a><a/>", "<a/>"},
      {"<?xml version=\"1.0\"?><!DOCTYPE a SYSTEM \"x>y.dtd\"><a/>", "?xml(version=\"1.0\")|<a/>"},
      // The internal subset is passed over unread: its entity stays unknown.
      {"<!DOCTYPE a [<!ENTITY e \"]>\"><!-- ]> --><?p ]>?>]><a>&e;</a>", "Unknown entity `&e;` at line 1, column 54"},
      {"<!DOCTYPE a><!DOCTYPE b>\n<!DOCTYPE c><a/>", "T(\n)|<a/>"},
      {"<a><!DOCTYPE b></a>", "<a>|</a>"},
      {"<!DOCTYPE a [<!ENTITY e 'x'>", "Unexpected end of input inside a document type declaration at line 1, column 29"},
      {"<!DOCTYPE a \"open>", "Unexpected end of input inside a document type declaration at line 1, column 19"},
  };
  for (const Case& c : cases) EXPECT_EQ(dump(c.input, options), c.expected) << c.input;
}

TEST(XmlReader, UncheckedEndTagsCloseTheInnermostElement) {
  Options options;
  // The reader then pops the innermost element without comparing names, so `</c>` closes `b` and
  // the depth falls from 2 to 1.
  options.check_end_tags = false;
  Reader reader("<a><b></c></a>", options);
  std::vector<std::pair<EventKind, size_t>> seen;
  while (true) {
    Result<Event> e = reader.next();
    ASSERT_TRUE(e.ok()) << e.error().message();
    if (e->kind == EventKind::EndOfInput) break;
    seen.emplace_back(e->kind, reader.depth());
  }
  const std::vector<std::pair<EventKind, size_t>> expected = {
      {EventKind::StartElement, 1}, {EventKind::StartElement, 2}, {EventKind::EndElement, 1}, {EventKind::EndElement, 0}};
  EXPECT_EQ(seen, expected);
  // The same input under default options, to show that the option alone makes the difference.
  EXPECT_EQ(dump("<a><b></c></a>"), "Mismatched end tag: expected `</b>`, found `</c>` at line 1, column 7");
}

// Each bad end tag is reported where it stands and the reading goes on;
// a tag naming an element further out closes the ones inside it.
TEST(XmlReader, RecoveredEndTags) {
  Options options;
  // check_end_tags keeps its default; recovery handles the mismatch before that check is reached.
  options.recover_end_tags = true;
  struct Case {
    std::string_view input;
    std::vector<std::string> steps;  // event and depth after it; "error@offset"
  };
  // In the first row `</a>` at offset 7 also closes `b`, so the depth drops from 2 to 0. In the
  // third, `</b>` names nothing open, so the depth stays 1 and the later `</a>` still matches.
  const Case cases[] = {
      {"<a><b>x</a><c/>", {"<a 1", "<b 2", "T 2", "error@7 0", "<c/ 0"}},
      {"</p><e/>", {"error@0 0", "<e/ 0"}},
      {"<a>x</b>y</a>", {"<a 1", "T 1", "error@4 1", "T 1", "</a 0"}},
      {"<a></a >", {"<a 1", "</a 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Reader reader(c.input, options);
    std::vector<std::string> seen;
    // The bound stops the test if the reader should keep returning the same error without moving
    // on.
    for (int guard = 0; guard < 20; ++guard) {
      Result<Event> e = reader.next();
      if (!e) {
        // A recovered error must not be marked as final, or the next call would repeat it.
        EXPECT_FALSE(reader.failed());
        // Leaves out the first letter so as to match both "End tag" and "Mismatched end tag".
        EXPECT_NE(e.error().message().find("nd tag"), std::string::npos) << e.error().message();
        seen.push_back("error@" + std::to_string(reader.error_offset()) + " " + std::to_string(reader.depth()));
        continue;
      }
      if (e->kind == EventKind::EndOfInput) break;
      const char* mark = e->kind == EventKind::StartElement   ? "<"
                         : e->kind == EventKind::EmptyElement ? "</"
                         : e->kind == EventKind::EndElement   ? "</"
                                                              : "T";
      std::string name = e->kind == EventKind::Text ? "T" : std::string(mark) + std::string(e->name);
      // Replaces the name built above for empty elements, giving `<c/` where an end tag gives
      // `</c`.
      if (e->kind == EventKind::EmptyElement) name = "<" + std::string(e->name) + "/";
      seen.push_back(name + " " + std::to_string(reader.depth()));
    }
    EXPECT_EQ(seen, c.steps);
  }
  // Other errors still end the reading.
  Reader bad("<a>&</a><b/>", options);
  // The bare `&` is a syntax error that has nothing to do with end tags, so recovery does not
  // apply to it.
  Result<Event> e = bad.next();
  while (e && e->kind != EventKind::EndOfInput) e = bad.next();
  ASSERT_FALSE(e);
  EXPECT_TRUE(bad.failed());
  // The `&` is at offset 3; the error points to the `<` after it.
  EXPECT_EQ(bad.error_offset(), 4u);  // where a reference name was due
}

TEST(XmlReader, AttributeValues) {
  Reader reader("<a x=\"a&lt;b&#x20;c&quot;\"\n   y='&bogus;' z='&#1;' w=''/>");
  Result<Event> e = reader.next();
  // The tag is accepted although two of its values cannot be resolved, since reading a tag checks
  // only the form of references.
  ASSERT_TRUE(e.ok());
  ASSERT_EQ(e->attributes.size(), 4u);
  Result<std::string> x = reader.attribute_value(e->attributes[0]);
  ASSERT_TRUE(x.ok());
  EXPECT_EQ(*x, "a<b c\"");
  Result<std::string> y = reader.attribute_value(e->attributes[1]);
  ASSERT_FALSE(y.ok());
  // Three spaces, `y`, `=` and the quote come before the `&`, which puts it at column 7.
  EXPECT_EQ(y.error().message(), "Unknown entity `&bogus;` at line 2, column 7");
  Result<std::string> z = reader.attribute_value(e->attributes[2]);
  ASSERT_FALSE(z.ok());
  EXPECT_EQ(z.error().message(), "Invalid character reference `&#1;` at line 2, column 19");
  EXPECT_EQ(reader.attribute_value(e->attributes[3]).value(), "");
  // A refused value is the caller's to report; the reader goes on.
  Result<Event> end = reader.next();
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(end->kind, EventKind::EndOfInput);
}

TEST(XmlReader, EventOffsets) {
  Reader reader("<a>x<b/></a>");
  std::vector<size_t> offsets;
  for (Result<Event> e = reader.next(); e.ok() && e->kind != EventKind::EndOfInput; e = reader.next())
    offsets.push_back(e->offset);
  // The tags and the text start at 0, 3, 4 and 8; an offset names the first byte of an event, not
  // the end of the one before.
  EXPECT_EQ(offsets, (std::vector<size_t>{0, 3, 4, 8}));
  EXPECT_EQ(reader.position(8).column, 9u);
  // Asking for an earlier offset than the one before makes the reader discard its cached position
  // and count again from the start.
  EXPECT_EQ(reader.position(0).column, 1u);
}

TEST(XmlReader, ResolveReference) {
  struct R {
    std::string_view name;
    std::optional<std::string> text;
  };
  // The refused names cover case (`LT`, `#X41`), absent digits, a letter in a decimal number,
  // characters XML does not allow, and numbers that are too large. The long row of nines would
  // overflow 32 bits if the limit were checked only after the last digit; the check at each digit
  // stops it at the seventh.
  const R cases[] = {
      {"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"apos", "'"}, {"quot", "\""},
      {"#65", "A"}, {"#x41", "A"}, {"#xe9", "\xC3\xA9"}, {"#9", "\t"},
      {"#x1F600", "\xF0\x9F\x98\x80"}, {"#x10FFFF", "\xF4\x8F\xBF\xBF"},
      {"LT", std::nullopt}, {"nbsp", std::nullopt}, {"#X41", std::nullopt},
      {"#", std::nullopt}, {"#x", std::nullopt}, {"#1a", std::nullopt},
      {"#0", std::nullopt}, {"#xD800", std::nullopt}, {"#xFFFE", std::nullopt},
      {"#x110000", std::nullopt}, {"#99999999999999999999", std::nullopt},
  };
  for (const R& c : cases) EXPECT_EQ(resolve_reference(c.name), c.text) << c.name;
}

}  // namespace
}  // namespace support::xml

namespace support::xml {
namespace {

// Mutated documents never crash the reader; it always ends, events move
// forward through the input, and an error stays the final answer.
TEST(XmlReader, MutatedInputs) {
  const std::string_view seeds[] = {
      "<?xml version=\"1.0\"?><doc a=\"1 &amp; 2\"><p>x &lt; y<![CDATA[z]]></p><!-- c --><e/></doc>",
      "<summary>\n  Text <see cref=\"T:A.B\"/> and <c>code</c>.\n</summary>",
  };
  // Holds the markup characters plus single bytes of a two-byte character and 0xFF, so that
  // insertions also produce invalid UTF-8.
  const std::string_view alphabet = "<>&;/!?-[]\"'= x#\xC3\xA4\xFF\r\n";
  // A fixed start value gives the same documents on each run, so a failure can be reproduced.
  uint32_t state = 12345;
  const auto rnd = [&](uint32_t bound) {
    // Unsigned arithmetic wraps around by definition, which this generator relies on.
    state = state * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so they are shifted out.
    // `bound` must not be 0.
    return (state >> 8) % bound;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string doc(seeds[rnd(2)]);
    for (uint32_t k = rnd(4) + 1; k > 0; --k) {
      // The extra 1 allows the position just past the end, where an insertion is valid; the erase
      // below has to exclude it. It also keeps the bound above 0 once a cut has emptied the
      // document.
      const size_t at = rnd(static_cast<uint32_t>(doc.size() + 1));
      switch (rnd(3)) {
        case 0: doc.insert(at, 1, alphabet[rnd(static_cast<uint32_t>(alphabet.size()))]); break;
        case 1: if (at < doc.size()) doc.erase(at, 1); break;
        default: doc = doc.substr(0, at); break;
      }
    }
    for (bool resolve : {false, true}) {
      Options options;
      options.resolve_text_references = resolve;
      Reader reader(doc, options);
      size_t last = 0;
      bool first = true;
      for (size_t steps = 0;; ++steps) {
        // Each event takes at least one byte, so a reader that ends needs no more calls than
        // bytes, plus one for the end of the input.
        ASSERT_LE(steps, doc.size() + 1) << doc;
        Result<Event> e = reader.next();
        if (!e) {
          // Calls next() once more after the failure, which must give an equal error.
          EXPECT_EQ(reader.next().error(), e.error());
          EXPECT_NE(e.error().message().find(" at line "), std::string::npos);
          break;
        }
        if (e->kind == EventKind::EndOfInput) break;
        if (!first) {
          // Strictly greater holds because empty elements are not expanded here; an expanded one
          // would give two events with the same offset. The first event is exempt, as its offset
          // may be 0 like the initial `last`.
          EXPECT_GT(e->offset, last) << doc;
        }
        // The result is ignored, since mutated values may well hold unknown entities; the call
        // only has to return.
        for (const Attribute& a : e->attributes) (void)reader.attribute_value(a);
        last = e->offset;
        first = false;
      }
    }
  }
}

// `<a x0="1" x1="1" ... />`, with `repeat` appended as one more name.
std::string many_attributes(size_t n, std::string_view repeat) {
  std::string text = "<a";
  // With n = 2 and repeat `x0` the result is `<a x0="1" x1="1" x0="2"/>`.
  for (size_t i = 0; i < n; ++i) text += " x" + std::to_string(i) + "=\"1\"";
  if (!repeat.empty()) text += " " + std::string(repeat) + "=\"2\"";
  return text + "/>";
}

TEST(XmlReader, RepeatedAttributeNames) {
  // 200,000 names compared pairwise would take minutes; a table takes
  // milliseconds.
  struct Case {
    size_t count;
    std::string_view repeat;  // appended as the last attribute
    std::string_view found;   // the name reported, empty for none
  };
  // Counts lie on both sides of the eight names up to which the lookup compares pairs: 8 alone
  // stays with pairs, while 8 plus the repeated `x7` makes nine and uses the table. `X0` beside
  // `x0` is no repeat, because names are case-sensitive.
  const Case cases[] = {
      {0, "", ""},           {1, "", ""},           {3, "x1", "x1"},         {8, "", ""},
      {8, "x7", "x7"},       {9, "X0", ""},         {200'000, "", ""},       {200'000, "x0", "x0"},
      {200'000, "x199999", "x199999"},
  };
  for (const Case& c : cases) {
    // A named variable, because the reader and the attribute names view this string until the end
    // of the loop body.
    const std::string text = many_attributes(c.count, c.repeat);
    Reader reader(text);
    Result<Event> e = reader.next();
    ASSERT_TRUE(e) << e.error().message();
    const Attribute* repeated = find_repeated_attribute(e->attributes);
    EXPECT_EQ(repeated ? repeated->name : std::string_view(), c.found) << c.count << " " << c.repeat;
    if (repeated) {
      // Compares addresses: the result must be the later of the two equal names, and the element
      // of the event's own list rather than a copy.
      EXPECT_EQ(repeated, &e->attributes.back());
    }
  }
}

}  // namespace
}  // namespace support::xml
