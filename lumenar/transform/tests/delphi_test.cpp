/*
 * Runs hand-built symbol inputs through transform_delphi_symbol and checks the model pages that
 * come back. One test compares each whole page with a stored golden; the others pick out fields
 * that carry a rule, such as member order, outline ids, slugs and titles. The fixtures supply both
 * the page inputs and the slug map, so an expected string here depends on the uids, names and
 * order written there. The tests share no state, but a log capture has to exist before the
 * transform whose messages it counts.
 */
#include "lumenar/transform/delphi.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "lumenar/model/encode.h"
#include "lumenar/transform/tests/page_inputs.h"
#include "support/jinja/value.h"
#include "support/log/log_sinks.h"

namespace lumenar::transform {
namespace {

namespace ka = korvex::analysis;
using namespace fixtures;

// Pages are compared in their template-value form, which shows every field
// the templates can see. LUMENAR_UPDATE_GOLDENS=1 rewrites the files.
void expect_golden(const std::string& name, const model::Page& page) {
  const model::Site site{"Shapes", std::nullopt, std::nullopt};
  const std::string got =
      support::jinja::dump(model::to_value(model::PageContext{page, std::nullopt, std::nullopt, std::nullopt, site})) + "\n";
  const std::string path = std::string(LUMENAR_TESTDATA_DIR) + "/pages/" + name + ".golden";
  // The value is not looked at, so even LUMENAR_UPDATE_GOLDENS=0 rewrites the files, and no
  // comparison runs in this mode.
  if (std::getenv("LUMENAR_UPDATE_GOLDENS")) {
    std::ofstream(path) << got;
    return;
  }
  std::ifstream in(path);
  // ASSERT returns from this helper and not from the calling test, so a missing golden is reported
  // and the loop still goes on to the remaining pages.
  ASSERT_TRUE(in) << "missing golden " << path;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got, want.str()) << name;
}

TEST(SymbolPageTest, Goldens) {
  const model::SymUrls urls = site_urls();
  // The loop keeps the returned vector alive and binds its pairs by non-const reference, which
  // lets each input be moved into the transform.
  for (auto& [name, input] : all_pages()) expect_golden(name, transform_delphi_symbol(std::move(input), urls.slugs));
}

TEST(SymbolPageTest, StructureOfTheMainCases) {
  const model::SymUrls urls = site_urls();
  auto ref_of = [](const model::Page& p) { return std::get<model::Reference>(p.content); };
  // Joining the items into one string lets a single comparison cover ids, titles, hrefs and their
  // order.
  auto outline_ids = [](const model::Page& p) {
    std::string s;
    for (const auto& i : p.outline.items) s += i.id + "=" + i.title + "@" + i.href + ";";
    return s;
  };

  const model::Page cls = transform_delphi_symbol(class_page(), urls.slugs);
  EXPECT_EQ(cls.uid.value, "Shapes.TShape");
  EXPECT_EQ(cls.title, "TShape Class");
  EXPECT_EQ(outline_ids(cls),
            "definition=Definition@#definition;remarks=Remarks@#remarks;examples=Examples@#examples;"
            "constructors=Constructors@#constructors;properties=Properties@#properties;methods=Methods@#methods;"
            "fields=Fields@#fields;seealso=See also@#seealso;");
  const auto groups = ref_of(cls).member_groups;
  ASSERT_EQ(groups.size(), 4u);
  auto names = [](const model::MemberGroup& g) {
    std::string s;
    for (const auto& m : std::get<model::group_members::Summary>(g.members).members) s += m.symbol.name + ";";
    return s;
  };
  // The destructor shares the constructors' group. Groups are in alphabetical order although
  // class_page adds Points before Area, Draw before Assign and FName before FColor. Assign's
  // parameter has no type, which shows as Void.
  EXPECT_EQ(names(groups[0]), "Create(TComponent);Destroy;");
  EXPECT_EQ(names(groups[1]), "Area;Points[Integer];");
  EXPECT_EQ(names(groups[2]), "Assign(Void);Draw(TCanvas);");
  EXPECT_EQ(names(groups[3]), "FColor;FName;");
  // Area is first after sorting; its fixture summary has no closing tag.
  const auto& area = std::get<model::group_members::Summary>(groups[1].members).members[0];
  EXPECT_FALSE(area.summary.has_value()) << "a summary that does not parse is dropped";

  const model::Page en = transform_delphi_symbol(enum_page(), urls.slugs);
  // Enumeration members keep their declared order; sorted, kAny would come first.
  EXPECT_EQ(names(ref_of(en).member_groups.at(0)), "kSquare;kCircle;kAny;");

  const model::Page unit = transform_delphi_symbol(unit_page(), urls.slugs);
  // symbol() gives the unit a prototype, yet a unit page has no declarations, so its outline
  // starts at the remarks and not at a definition.
  EXPECT_TRUE(ref_of(unit).details.declarations.empty());
  EXPECT_EQ(unit.outline.items.at(0).id, "remarks");

  const model::Page group = transform_delphi_symbol(project_group_page(), urls.slugs);
  // This input sets neither a unit nor a package, so there is no container to list.
  ASSERT_TRUE(group.breadcrumb.items.empty());

  EXPECT_EQ(transform_delphi_symbol(generic_page(), urls.slugs).slug, "TList(T)");
}

TEST(SymbolPageTest, OverloadMissingFromSlugMapIsLoggedOnce) {
  support::log::Capture capture;
  const model::SymUrls urls = site_urls();
  // Of the two overloads, just the Integer one has an entry in the slug map.
  const model::Page page = transform_delphi_symbol(overloaded_page(), urls.slugs);
  std::vector<std::string> errors;
  for (const auto& line : capture.messages(support::log::Level::Error))
    if (line.find("Missing slug") != std::string::npos) errors.push_back(line);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Missing slug for the symbol M:Shapes.Scale(System.Double,System.Double)"), std::string::npos);

  const auto& ref = std::get<model::Reference>(page.content);
  ASSERT_EQ(ref.overloads.size(), 2u);
  EXPECT_EQ(ref.overloads[0].symbol.slug, "scale-integer");
  // A missing slug leaves the field empty and the page is still built; the outline entry below
  // then gets the bare href "#".
  EXPECT_EQ(ref.overloads[1].symbol.slug, "");
  // With overloads present, the symbol's own summary and prototype are dropped and each overload
  // carries its own.
  EXPECT_TRUE(ref.details.declarations.empty());
  EXPECT_FALSE(ref.details.documentation.has_value());
  ASSERT_TRUE(ref.overloads[0].documentation.has_value());
  ASSERT_EQ(page.outline.items.size(), 3u);
  EXPECT_EQ(page.outline.items[1].title, "Scale(Integer)");
  EXPECT_EQ(page.outline.items[2].id, "");
  EXPECT_EQ(page.outline.items[2].href, "#");
  EXPECT_EQ(page.outline.items[2].title, "Scale(Double, Void)");
}

TEST(SymbolPageTest, DisplayTitles) {
  struct Case {
    ka::MetaSymbol symbol;
    const char* expected;
  };
  auto sym = [](ka::DocKind kind, std::string name, std::vector<ka::MetaParam> params,
                std::optional<ka::MetaTypeRef> returns = std::nullopt) {
    // The uid is the same in each case, so a title can depend only on kind, name, parameters and
    // return type.
    ka::MetaSymbol s = symbol("M:X", std::move(name), kind);
    s.parameters = std::move(params);
    s.returns = std::move(returns);
    return s;
  };
  // An empty parameter list adds no brackets, properties use square ones, and a field ignores its
  // parameters. For a generic type the actual arguments replace the declared ones: TDict<K,V> with
  // string and TList<Byte> gives TDict<string,TList<Byte>>.
  const Case cases[] = {
      {sym(ka::DocKind::Routine, "Foo", {}), "Foo"},
      {sym(ka::DocKind::Routine, "Foo", {param("A", text_type("Integer")), param("B", std::nullopt, ka::ParamModifier::Const)}),
       "Foo(Integer, Void)"},
      {sym(ka::DocKind::Property, "Items", {param("I", ref_type("T:System.Integer", "Integer"))}), "Items[Integer]"},
      {sym(ka::DocKind::ConversionOperator, "Implicit", {param("V", text_type("Integer"))},
           ka::MetaTypeRef{mref("T:U.TFoo", "TFoo"), {}}),
       "Implicit(Integer to TFoo)"},
      {sym(ka::DocKind::Method, "Add",
           {param("L", ref_type("T:U.TDict`2", "TDict<K,V>",
                                {text_type("string"), ref_type("T:U.TList`1", "TList<T>", {text_type("Byte")})}))}),
       "Add(TDict<string,TList<Byte>>)"},
      {sym(ka::DocKind::Field, "F", {param("A", text_type("Integer"))}), "F"},
      {sym(ka::DocKind::Property, "Count", {}), "Count"},
  };
  for (const Case& c : cases) EXPECT_EQ(member_display_title(c.symbol), c.expected);
}

}  // namespace
}  // namespace lumenar::transform
