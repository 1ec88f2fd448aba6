/*
 * Formats model records with fmt and compares the text with the expected debug form: record and
 * field names, quoted strings, Some or None for optionals, and the held alternative's name for
 * variants.
 */
#include "lumenar/model/model_format.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lumenar/model/tests/fixtures.h"

namespace lumenar::model {
namespace {

using namespace testing;

TEST(FormatTest, DebugFormsNameTheRecordAndItsFields) {
  // Combined in the reverse of the expected order, here and for the tags below, since sets print
  // in their own fixed order.
  MarkSet marks = MarkSet::of(TextMark::Subscript) | MarkSet::of(TextMark::Bold);
  SymbolTags tags = SymbolTags::of(SymbolTag::ReadOnly) | SymbolTags::of(SymbolTag::Deprecated);
  DocContent extra;
  // The byte 0xff is not valid UTF-8. The JSON library accepts it in a string but by default
  // throws when dumping it, so the formatter must substitute the replacement character, the three
  // bytes expected below.
  extra.extra = JsonValue(nlohmann::json(std::string("bad \xff")));
  struct Case {
    std::string got, want;
  } cases[] = {
      {fmt::format("{}", ReturnsDoc{type("Integer"), DocSection{}}),
       R"(ReturnsDoc { type_: Some(TypeRef { name: "Integer", uid: None, url: None, type_args: [] }), section: DocSection { content: [] } })"},
      {fmt::format("{}", LinkTarget{link_target::Cref{"A\"B", Uid{"T:A"}}}),
       R"(Cref { cref: "A\"B", resolved: Some(Uid("T:A")) })"},
      {fmt::format("{}", text("x", marks)), R"(Inline { kind: Text { text: "x" }, marks: {Bold, Subscript} })"},
      {fmt::format("{}", Block{blocks::Heading{HeadingLevel::H2, {}}, {{"id", "h"}}}),
       R"(Block { kind: Heading { level: H2, title: [] }, attrs: {"id": "h"} })"},
      {fmt::format("{}", Inline{inlines::HardBreak{}, {}}), "Inline { kind: HardBreak, marks: {} }"},
      {fmt::format("{}", Block{blocks::Alert{AlertType::Tip, {}, {}}, {}}),
       "Block { kind: Alert { alert_type: Tip, title: [], content: [] }, attrs: {} }"},
      {fmt::format("{}", tags), "{Deprecated, ReadOnly}"},
      {fmt::format("{}", PageContent{page_content::Conceptual{}}), "Conceptual { content: [] }"},
      {fmt::format("{}", GroupMembers{group_members::Summary{}}), "Summary { members: [] }"},
      {fmt::format("{}", BreadcrumbItem{"U", Uid{"N:U"}, {}}),
       R"(BreadcrumbItem { title: "U", uid: Some(Uid("N:U")), href: None })"},
      {fmt::format("{}", FooterOptions{"c", "h"}), R"(FooterOptions { class: "c", html: "h" })"},
      {fmt::format("{}", *extra.extra), "\"bad \xef\xbf\xbd\""},
  };
  // EXPECT keeps going after a mismatch, so one run reports all differing forms.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace lumenar::model
