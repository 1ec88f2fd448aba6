/*
 * Feeds small HTML snippets through the Tidy pass and checks the returned XML text or the error,
 * then checks how text edits are recorded. Every Tidy test takes its own document from the helper,
 * because option settings stay with a document between passes; one test runs two passes on the
 * same document to pin that down. The nesting tests repeat a short piece many times, so a miscount
 * of one level per piece becomes visible.
 */
#include "platform/xslt/tidy.h"

#include <gtest/gtest.h>

#include "platform/xslt/text_edits.h"

namespace platform::xslt {
namespace {

TidyDocument make_doc() {
  auto doc = tidy_options();
  // EXPECT rather than ASSERT, since a fatal gtest assertion returns without a value and cannot be
  // used in a function that returns one.
  EXPECT_TRUE(doc.ok());
  return std::move(doc).value();
}

TEST(Tidy, EditorPassGivesPlainWellFormedXml) {
  auto doc = make_doc();
  std::string long_text(400, 'x');
  std::string html = "<html><body><p>one&nbsp;two " + long_text + " " + long_text + "<p>second</body></html>";
  TidyPassOptions opts;
  opts.drop_empty_paras = false;
  auto out = tidy_editor_html(doc, html, opts);
  ASSERT_TRUE(out.ok()) << out.error().message();
  // A search from the back limited to position 0 matches only at the very start, so a byte order
  // mark before the declaration would fail here.
  EXPECT_EQ(out->rfind("<?xml version=\"1.0\"", 0), 0u) << "declaration first, no BOM: " << *out;
  EXPECT_EQ(out->find("DOCTYPE"), std::string::npos);
  EXPECT_NE(out->find("one&#160;two"), std::string::npos) << *out;
  EXPECT_NE(out->find(long_text + " " + long_text), std::string::npos) << "no wrapping";
  EXPECT_NE(out->find("</p>"), std::string::npos) << "the unclosed paragraph is closed";
}

TEST(Tidy, EmptyParagraphsFollowTheOption) {
  struct Case {
    const char* name;
    std::optional<bool> drop;
    bool kept;
  };
  const Case cases[] = {{"kept", false, true}, {"dropped", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new document per case keeps the first case's setting from carrying over into the second.
    auto doc = make_doc();
    TidyPassOptions opts;
    opts.drop_empty_paras = c.drop;
    auto out = tidy_editor_html(doc, "<body><p>a</p><p></p><p>b</p></body>", opts);
    ASSERT_TRUE(out.ok());
    bool has_empty = out->find("<p></p>") != std::string::npos || out->find("<p />") != std::string::npos;
    EXPECT_EQ(has_empty, c.kept) << *out;
  }
}

TEST(Tidy, OptionsStayForLaterPassesAndNewlineApplies) {
  auto doc = make_doc();
  TidyPassOptions crlf;
  crlf.newline = TidyNewline::CrLf;
  auto first = tidy_editor_html(doc, "<p>a</p><p>b</p>", crlf);
  ASSERT_TRUE(first.ok());
  EXPECT_NE(first->find("\r\n"), std::string::npos);
  auto second = tidy_editor_html(doc, "<p>a</p><p>b</p>", {});
  ASSERT_TRUE(second.ok());
  EXPECT_NE(second->find("\r\n"), std::string::npos) << "the earlier setting is kept";
}

TEST(Tidy, NulCharacterIsRefused) {
  auto doc = make_doc();
  // The length 10 is given explicitly because a view built from the pointer alone would end at the
  // NUL, after "<p>a".
  auto out = tidy_editor_html(doc, std::string_view("<p>a\0b</p>", 10), {});
  ASSERT_FALSE(out.ok());
}

TEST(Tidy, DeepNestingIsRefusedNotCrashed) {
  auto doc = make_doc();
  const std::string refused = "HTML is nested too deeply (more than 10000 levels)";
  // Each piece opens one element, hidden from a scan that ends a tag at
  // any ">" or reads tags inside comments: Tidy would recurse once per
  // piece and overflow its stack.
  const char* deep_pieces[] = {
      "<div>",
      "<div title=\"/>\">",
      "<div title='/>'>",
      "<div data-x=a/>",
      "<div><!--</div>-->",
      "<div title=\"</div>\">",
  };
  for (const char* piece : deep_pieces) {
    SCOPED_TRACE(piece);
    std::string deep;
    for (int i = 0; i < 20000; ++i) deep += piece;
    auto out = tidy_editor_html(doc, deep, {});
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().message(), refused);
  }

  // Void and self-closed elements, closed ones, and tags inside comments
  // or attribute values do not add up.
  const char* flat_pieces[] = {
      "<br><img src='a.png'/><span>x</span><wbr />",
      "<span title=\"a>b\">x</span>",
      "<!-- <div> --><b>x</b>",
      "<i title='<div>'>x</i>",
  };
  for (const char* piece : flat_pieces) {
    SCOPED_TRACE(piece);
    std::string flat;
    for (int i = 0; i < 20000; ++i) flat += piece;
    // Inside the outer paragraph each piece reaches depth 2 and falls back to 1, so 20000 repeats
    // still stay at 2.
    EXPECT_TRUE(tidy_editor_html(doc, "<p>" + flat + "</p>", {}).ok());
  }
}

TEST(TextEdits, KeepsOrderAndInsertsAtOnePosition) {
  TextEdits edits;
  edits.insert(3, 0, "/// a\n");
  edits.replace({{1, 2}, {4, 5}}, "x");
  ASSERT_EQ(edits.edits().size(), 2u);
  // An insertion is a replacement of an empty range, with start equal to end. It stays first
  // although the later edit starts on an earlier line.
  EXPECT_EQ(edits.edits()[0], (TextEdit{"/// a\n", {{3, 0}, {3, 0}}}));
  EXPECT_EQ(edits.edits()[1].range, (TextRange{{1, 2}, {4, 5}}));
}

}  // namespace
}  // namespace platform::xslt
