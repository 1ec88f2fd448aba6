// The metadata builder's record as the "API Documentation" writer reads it.

#include "lumenar/transform/api_topic.h"

#include <gtest/gtest.h>

#include <string>

#include "korvex/analysis/analysis_host.h"
#include "korvex/analysis/checked_docs.h"
#include "korvex/analysis/doc_check.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/unit_resolution.h"

namespace lumenar::transform {
namespace {

namespace ka = korvex::analysis;

// The third field is the name behind a fixed "Unit1." prefix, whatever the uid says: TBase gives
// Unit1.TBase.
ka::MetaRef mref(std::string uid, std::string name) { return ka::MetaRef{uid, name, "Unit1." + name}; }

// A method of the generic list in Unit1, so "Add" gets the uid M:Unit1.TList`1.Add. Visibility and
// tags are passed as the raw numbers the metadata stores, which lets a test try values directly.
ka::MetaMember member(std::string name, uint8_t visibility, uint8_t tags) {
  ka::MetaMember m;
  m.symbol.uid = "M:Unit1.TList`1." + name;
  m.symbol.name = name;
  m.symbol.kind = ka::DocKind::Method;
  m.symbol.visibility = visibility;
  m.symbol.tags = tags;
  return m;
}

// Runs the conversion on one member at a time. The visibility numbers 0 to 5 must map to the six
// levels from strict private to published. The tag column tries single flags first, then 0x7f,
// which sets the low seven bits together and must turn on the three booleans at once. The override
// row shows that an unrelated tag turns on none of them.
TEST(ApiTopic, MembersKeepVisibilityFlagsAndReferences) {
  struct Case {
    uint8_t visibility;
    uint8_t tags;
    Visibility expected;
    bool deprecated, overloaded, is_static;
  };
  const Case cases[] = {
      {0, 0, Visibility::StrictPrivate, false, false, false},
      {1, ka::kMetaTagDeprecated, Visibility::Private, true, false, false},
      {2, ka::kMetaTagOverload, Visibility::StrictProtected, false, true, false},
      {3, ka::kMetaTagClassMember, Visibility::Protected, false, false, true},
      {4, ka::kMetaTagOverride, Visibility::Public, false, false, false},
      {5, 0x7f, Visibility::Published, true, true, true},
  };
  for (const Case& c : cases) {
    ka::SymbolMetadata m;
    // The member list is optional, so it has to be created before a member can be added.
    m.members.emplace().push_back(member("Add", c.visibility, c.tags));
    const ApiTopic t = api_topic_from_metadata(m);
    // Stops the test here if the list is absent or has the wrong size, since front() below needs
    // an element.
    ASSERT_TRUE(t.members && t.members->size() == 1);
    const ApiMember& a = t.members->front();
    EXPECT_EQ(a.visibility, c.expected) << int(c.visibility);
    EXPECT_EQ(a.deprecated, c.deprecated) << int(c.tags);
    EXPECT_EQ(a.overloaded, c.overloaded) << int(c.tags);
    EXPECT_EQ(a.is_static, c.is_static) << int(c.tags);
  }
}

// Follows one hand-made record through both stages: first the fields of the converted topic, then
// the XML written from it. The sample mixes text types, nested references, an untyped parameter,
// an inherited member and deprecations with and without a message.
TEST(ApiTopic, TopicFieldsAndNestedTypeArguments) {
  ka::SymbolMetadata m;
  m.title = "TList<T>.Add Method";
  m.symbol.uid = "M:Unit1.TList`1.Add(`0)";
  m.symbol.name = "Add";
  m.symbol.full_name = "Unit1.TList<T>.Add";
  m.symbol.kind = ka::DocKind::Method;
  m.symbol.prototype = "procedure Add(const Item: T)";
  m.symbol.type_parameters = std::vector<std::string>{"K"};
  m.symbol.doc = "<summary>Adds.</summary>";
  // TDict<string, TList<Integer>>: a text argument and a nested reference.
  ka::MetaTypeRef inner{mref("T:Unit1.TList`1", "TList<T>"), {ka::MetaType(std::string("Integer"))}};
  // The leading "!" in the uid matters for the XML check further down: this name is expected as
  // plain text, while the nested TList, whose uid starts with "T:", becomes a link.
  ka::MetaTypeRef outer{mref("!TDict", "TDict"), {ka::MetaType(std::string("string")), ka::MetaType(inner)}};
  m.symbol.parameters.push_back(ka::MetaParam{"Item", std::nullopt, ka::MetaType(outer), ka::ParamModifier::Const});
  // A parameter without a type must arrive as the empty alternative, not as an empty string.
  m.symbol.parameters.push_back(ka::MetaParam{"Untyped", std::nullopt, std::nullopt, ka::ParamModifier::Var});
  m.symbol.returns = inner;
  m.unit = ka::MetaContainer{"N:Unit1", "Unit1"};
  m.package = ka::MetaContainer{"N:App", "App"};
  m.relationships.ancestors = {mref("T:Unit1.TBase", "TBase")};
  m.relationships.implemented_by = {mref("M:Unit1.TDerived.Add", "Add")};
  m.relationships.overrides = mref("M:Unit1.TBase.Add", "Add");
  ka::MetaMember inherited = member("Clear", 4, 0);
  // The cref given here is what the "(Inherited from " text in the XML must link to.
  inherited.inherited_from = mref("T:Unit1.TBase", "TBase");
  inherited.summary = "<summary>Clears.</summary>";
  m.members.emplace().push_back(inherited);
  // What a member implements is listed as a type's interfaces are; a
  // deprecation message goes with the page and with the member row.
  m.relationships.member_implements = {mref("M:Unit1.IList`1.Add(`0)", "IList<T>.Add")};
  m.symbol.tags = ka::kMetaTagDeprecated;
  // The angle brackets are there for the XML check, which expects them escaped as &lt;Insert&gt;.
  m.symbol.deprecation = "use <Insert>";
  ka::MetaMember old = member("Old", 4, ka::kMetaTagDeprecated);
  old.symbol.deprecation = "gone soon";
  m.members->push_back(old);
  // Deprecated but without a message: its row must read "Deprecated" followed directly by a full
  // stop, whereas Old shows "gone soon" after a colon.
  m.members->push_back(member("Older", 4, ka::kMetaTagDeprecated));

  const ApiTopic t = api_topic_from_metadata(m);
  EXPECT_EQ(t.title, m.title);
  EXPECT_EQ(t.id, m.symbol.uid);
  EXPECT_EQ(t.full_name, "Unit1.TList<T>.Add");
  EXPECT_EQ(t.kind, DocKind::Method);
  ASSERT_TRUE(t.unit && t.package);
  EXPECT_EQ(t.unit->id, "N:Unit1");
  EXPECT_EQ(t.package->name, "App");
  EXPECT_EQ(t.type_parameters, std::vector<std::string>{"K"});
  ASSERT_EQ(t.parameters.size(), 2u);
  // The outer type has two arguments: the first stays text, the second is itself a reference with
  // its own cref and display name.
  const auto& item = std::get<ApiTypeRef>(t.parameters[0].type);
  EXPECT_EQ(item.cref, "!TDict");
  ASSERT_EQ(item.args.size(), 2u);
  EXPECT_EQ(std::get<std::string>(item.args[0].value), "string");
  const auto& nested = std::get<ApiTypeRef>(item.args[1].value);
  EXPECT_EQ(nested.cref, "T:Unit1.TList`1");
  EXPECT_EQ(nested.display, "TList<T>");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(t.parameters[1].type));
  ASSERT_TRUE(t.returns);
  EXPECT_EQ(t.returns->cref, "T:Unit1.TList`1");
  EXPECT_EQ(t.ancestors.front().id, "T:Unit1.TBase");
  EXPECT_EQ(t.implemented_by.front().name, "Add");
  // The record lists no interfaces, so the single entry can only come from member_implements.
  ASSERT_EQ(t.implements.size(), 1u);
  EXPECT_EQ(t.implements.front().name, "IList<T>.Add");
  EXPECT_EQ(t.deprecation, "use <Insert>");
  ASSERT_TRUE(t.overrides);
  EXPECT_EQ(t.overrides->id, "M:Unit1.TBase.Add");
  ASSERT_TRUE(t.members);
  // Clear was added to the record first, so it is the member at the front.
  const ApiMember& clear = t.members->front();
  ASSERT_TRUE(clear.inherited_from);
  EXPECT_EQ(clear.inherited_from->cref, "T:Unit1.TBase");
  EXPECT_EQ(clear.summary_xml, "<summary>Clears.</summary>");
  EXPECT_EQ(t.doc_xml, "<summary>Adds.</summary>");

  // Written as the writer's document: the nested reference and the member.
  support::xml::XmlWriter w;
  // Writes the converted topic rather than the record, so a part missing from the XML can be told
  // apart from a field lost in the conversion by the checks above.
  write_api_documentation_xml(w, t, 0x3ff);
  const std::string xml = w.finish();
  for (const char* part : {"TDict&lt;string,", ">TList</see>", "&lt;Integer&gt;&gt;", "(Inherited from ",
                           "<see cref=\"T:Unit1.TBase\">TBase</see>", "<deprecated>use &lt;Insert&gt;</deprecated>",
                           "<b>Deprecated</b>: gone soon. ", "<b>Deprecated</b>. ",
                           "<implements name=\"IList&lt;T&gt;.Add\" id=\"M:Unit1.IList`1.Add(`0)\">"})
    EXPECT_NE(xml.find(part), std::string::npos) << part << "\n" << xml;
}

// The writer's metadata source bound to the real builder, over the metadata
// fixture of the code-insight layer.
TEST(ApiTopic, TheBuilderBehindTheWriter) {
  namespace db = korvex::db;
  // The project has to be in place before the snapshot is taken, because the lookups and the topic
  // builder below read through the snapshot's database.
  ka::AnalysisHost host;
  db::RootDatabase& root = host.db();
  db::env_options::set(root, db::EnvOptions{});
  // The result is dereferenced without a check, so the fixture must exist under the source folder
  // the build passes in.
  const db::SourceFile main =
      *root.intern_existing_file(std::string(LUMENAR_SOURCE_DIR) + "/korvex/analysis/testdata/meta/Site.dpr");
  const db::Project site = db::project::create(root, db::ProjectData{"Site", {}, main, main});
  // The group holds just this project, which the root page is then expected to list as the member
  // "Site".
  db::project_group::set_projects(root, {site});

  ka::Analysis a = host.snapshot();
  db::TypesDb t(a.db());
  const db::Package package = db::project_package(a.db(), site);
  const db::Unit meta = db::unit_of(a.db(), db::resolve_unit_name(a.db(), package, "Meta"));
  ka::DocCheckOptions collected;
  // Fills the collected docs that the next line wraps, so it has to run and succeed first.
  ASSERT_TRUE(ka::check_unit_docs(collected, a.db(), meta));
  const ka::CheckedDocs docs(collected);
  // One empty map stands in for the three relation maps; this test does not look at relationships.
  ka::SymRelationMap none;
  const ApiDocumentationContext cx{builder_topic_factory(t, docs, ka::MetadataRelations{none, none, none}),
                                   std::nullopt};

  support::xml::XmlWriter w;
  // The root page needs no symbol. With no title set in the context, the default "API
  // Documentation" is expected.
  ASSERT_TRUE(api_documentation_xml(w, cx, RootTopic{}, 0x3ff));
  std::string xml = w.finish();
  for (const char* part : {"<api name=\"API Documentation\"", "id=\"index\"", "<member name=\"Site\""})
    EXPECT_NE(xml.find(part), std::string::npos) << part << "\n" << xml;

  // The symbol is found by name in the unit's own table, and its raw number is what the writer
  // takes as a target.
  const korvex::types::Sym base = db::unit::symtable(a.db(), meta).lookup("TBase", 0);
  ASSERT_TRUE(base);
  // Clears the writer so that text left from the root page cannot satisfy the checks on the class
  // page.
  w.reset();
  ASSERT_TRUE(api_documentation_xml(w, cx, ApiTarget{base.value}, 0x3ff));
  xml = w.finish();
  for (const char* part : {"id=\"T:Meta.TBase\"", "<member name=\"Draw\"", "Draws the base.", "<moduleName>Meta"})
    EXPECT_NE(xml.find(part), std::string::npos) << part << "\n" << xml;
  // The excluded member is left out.
  EXPECT_EQ(xml.find("name=\"Hidden\""), std::string::npos) << xml;

  w.reset();
  // Symbol number 0 names no symbol, so the call must report an error.
  EXPECT_FALSE(api_documentation_xml(w, cx, ApiTarget{uint32_t{0}}, 0x3ff));
}

}  // namespace
}  // namespace lumenar::transform
