/*
 * Checks the XML writer on topics built by hand, so no project or database is needed. One topic
 * with the optional parts filled in serves three purposes: it is compared byte for byte with a
 * stored document, stripped down to see what disappears, and returned by the fake metadata source.
 * Small tables of inputs and expected text cover member order, title breaks and type references.
 * The last test swaps in the fake source and reads its log to see which calls the document
 * operation makes.
 */
#include "lumenar/transform/api_xml.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace lumenar::transform {
namespace {

using support::xml::XmlWriter;

// Binary mode keeps line ends as stored, which an exact comparison needs. A file that cannot be
// opened yields an empty string, so the comparison fails instead of throwing.
std::string read_file(const std::string& name) {
  std::ifstream in(std::string(LUMENAR_TESTDATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

ApiTypeRef ref(std::string cref, std::string display, std::vector<ApiTypeArg> args = {}) {
  return ApiTypeRef{std::move(cref), std::move(display), std::move(args)};
}

ApiMember member(std::string name, DocKind kind, std::string summary = "") {
  ApiMember m;
  // The id copies the name before the next line moves it away; the title then reads it from the
  // member.
  m.id = "M:Unit1.TList`1." + name;
  m.name = std::move(name);
  m.title = m.name + " method";
  m.kind = kind;
  // Without a summary the field keeps its default instead of holding an empty summary element.
  if (!summary.empty()) m.summary_xml = "<summary>" + summary + "</summary>";
  return m;
}

// A class topic with every part the document can hold.
ApiTopic full_topic() {
  // The title carries an angle bracket pair, an ampersand and quotes, so the stored document also
  // covers escaping.
  ApiTopic t;
  t.title = "TStringList.Create <T> & 'x'";
  t.id = "T:Unit1.TList`1";
  t.name = "TList";
  t.full_name = "Unit1.TList<T>";
  t.kind = DocKind::Class;
  t.unit = ApiLink{"N:Unit1", "Unit1"};
  t.package = ApiLink{"N:Pkg", "Pkg"};
  t.type_parameters = {"T"};
  // One parameter for each form a type can take: a reference, plain text and no type.
  t.parameters = {{"Items", ref("T:Unit1.TList`1", "TList<T>", {{std::string("T")}})},
                  {"Count", std::string("Integer")},
                  {"Untyped", std::monostate{}}};
  // A linked type whose second argument is an unresolved reference with an argument of its own.
  t.returns = ref("T:System.TDictionary`2", "TDictionary<string, TList<T>>",
                  {{std::string("string")}, {ref("!TList`1", "TList<T>", {{std::string("T")}})}});
  t.value_type = ref("!Missing", "Missing");
  t.prototype = "TList<T> = class(TObject)";
  t.ancestors = {{"T:Unit1.TBase", "TBase"}, {"T:Unit1.TRoot", "TRoot"}, {"T:System.TObject", "TObject"}};
  t.derived_types = {{"T:Unit1.TSorted", "TSorted"}};
  t.implements = {{"T:System.IInterface", "IInterface"}};
  t.implemented_by = {{"T:Unit1.TImpl", "TImpl"}};
  t.overrides = ApiLink{"M:Unit1.TBase.Foo", "Foo"};
  std::vector<ApiMember> ms;
  // The names "add" and "Add" differ only in case, which exercises the ordering of members.
  ms.push_back(member("add", DocKind::Method, "Adds <c>x</c>."));
  ms.push_back(member("Add", DocKind::Method, "Adds."));
  // back() is the member just added, so its flags have to be set before the next push_back.
  ms.back().overloaded = true;
  ms.back().deprecated = true;
  ms.push_back(member("AddRange", DocKind::Method));
  ms.back().inherited_from = ref("!TBase", "TBase");
  ms.back().visibility = Visibility::StrictProtected;
  ms.push_back(member("Clear", DocKind::Method));
  ms.back().inherited_from = ref("T:Unit1.TBase", "TBase");
  ms.back().is_static = true;
  ms.push_back(member("Destroy", DocKind::Destructor));
  // An empty cref, next to the "!" and "T:" forms used by the two members above.
  ms.back().overrides = ref("", "TObject.Destroy");
  ms.push_back(member("Create", DocKind::ClassConstructor));
  ms.back().visibility = Visibility::Automated;
  // Line breaks inside a summary and a title show how the writer treats them in running text.
  ms.push_back(member("Count", DocKind::Property, "Line\none"));
  ms.back().title = "Count\nproperty";
  t.members = std::move(ms);
  t.doc_xml = "<summary>A list.</summary>\n<remarks>See <see cref=\"!Foo\"/>.</remarks>";
  return t;
}

TEST(ApiXml, FullTopicMatchesGolden) {
  XmlWriter w;
  write_api_documentation_xml(w, full_topic(), 0x3FF);
  EXPECT_EQ(w.finish(), read_file("full_topic.xml"));
}

TEST(ApiXml, OptionalPartsAreLeftOut) {
  XmlWriter w;
  ApiTopic t = full_topic();
  t.unit.reset();
  t.package.reset();
  // Emptying the list keeps member rows from bringing in words such as "overrides" that the search
  // below must not find. The list is still present, so an empty groups element is expected.
  t.members = std::vector<ApiMember>{};
  // The topic still has its ancestors, derived types and the rest; clearing this one option must
  // be enough to leave them out.
  write_api_documentation_xml(w, t, 0x3FF & ~kOptionRelationships);
  const std::string& xml = w.finish();
  for (const char* absent : {"moduleName", "container", "ancestor", "derivedType", "implements", "implementedBy",
                             "overrides"}) {
    EXPECT_EQ(xml.find(absent), std::string::npos) << absent << "\n" << xml;
  }
  EXPECT_NE(xml.find("\n    <groups></groups>\n"), std::string::npos) << xml;

  // A package is the container when there is no unit.
  w.reset();
  t.package = ApiLink{"N:Pkg", "Pkg"};
  write_api_documentation_xml(w, t, 0);
  EXPECT_NE(w.finish().find("<moduleName>Pkg</moduleName>\n    <container>\n        <id>N:Pkg</id>\n"
                            "        <name>Pkg</name>\n        <kind>Package</kind>"),
            std::string::npos)
      << w.buffer();
}

// The same four members are written under two kinds. The enumeration keeps b, B, BA, a. The record
// sorts by byte value, so capitals come before small letters and B before the longer BA, giving B,
// BA, a, b.
TEST(ApiXml, EnumerationKeepsDeclarationOrderOthersSortByBytes) {
  for (DocKind kind : {DocKind::Enumeration, DocKind::Record}) {
    ApiTopic t;
    t.kind = kind;
    t.members = std::vector<ApiMember>{member("b", DocKind::EnumMember), member("B", DocKind::EnumMember),
                                       member("BA", DocKind::EnumMember), member("a", DocKind::EnumMember)};
    XmlWriter w;
    write_api_documentation_xml(w, t, 0);
    std::string names;
    const std::string& xml = w.finish();
    for (size_t at = 0; (at = xml.find("<member name=\"", at)) != std::string::npos;) {
      // Skips the 14 characters of the searched text, so `at` stands on the first letter of the
      // name and the next search starts past this match.
      at += 14;
      names += xml.substr(at, xml.find('"', at) - at) + " ";
    }
    EXPECT_EQ(names, kind == DocKind::Enumeration ? "b B BA a " : "B BA a b ") << xml;
  }
}

// A break goes before a dot and before a capital that follows a small letter. Runs of capitals
// stay together, as in IO and the TS of TString, and no break follows the dot. Accented letters
// count as letters too.
TEST(ApiXml, TitleBreaks) {
  const std::pair<std::string, std::string> cases[] = {
      {"TStringList.Create", "TString<wbr />List<wbr />.Create"},
      {"IO.X", "IO<wbr />.X"},
      {"a<B", "a&lt;B"},
      {"élanÉtat", "élan<wbr />État"},
      {"\"q'", "&quot;q&apos;"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(title_with_breaks(in), out) << in;
}

// The cref picks the form: one starting with "!" gives plain text, others give a see element, even
// when empty. Arguments come from the list, not from the display name, whose own "<Integer>" is
// cut so that it does not appear twice.
TEST(ApiXml, TypeReferenceForms) {
  const std::pair<ApiTypeRef, std::string> cases[] = {
      {ref("T:Unit1.TList`1", "TList<Integer>", {{std::string("Integer")}}),
       "\n    <see cref=\"T:Unit1.TList`1\">TList</see>\n&lt;Integer&gt;"},
      // Unresolved: the name once, then the arguments.
      {ref("!TList`1", "TList<Integer>", {{std::string("Integer")}}), "TList&lt;Integer&gt;"},
      {ref("", "Empty"), "\n    <see cref=\"\">Empty</see>\n"},
      {ref("!P", "TPair<K,TList<V>>", {{std::string("K")}, {ref("T:TList`1", "TList<V>", {{std::string("V")}})}}),
       "TPair&lt;K,\n    <see cref=\"T:TList`1\">TList</see>\n&lt;V&gt;&gt;"},
      {ref("!X", "X"), "X"},
  };
  for (const auto& [r, expected] : cases) {
    XmlWriter w;
    w.start_element("t");
    write_type_reference(w, r);
    std::string xml = w.finish();
    // Cuts the 3 characters of the opening tag and the last 5, which are the closing tag's 4 and
    // one more after it.
    EXPECT_EQ(xml.substr(3, xml.size() - 3 - 5), expected) << xml;
  }
}

// Records the calls it receives in a log owned by the test, which must outlive it. The flag handed
// to the factory is appended as " flag", so the log also shows how the source was created.
class FakeBuilder : public TopicMetadataSource {
 public:
  explicit FakeBuilder(bool flag, std::vector<std::string>* log) : flag_(flag), log_(log) {}
  support::Result<ApiTopic> prepare(std::string_view title, uint16_t mask) override {
    log_->push_back("prepare " + std::string(title) + " " + std::to_string(mask) + (flag_ ? " flag" : ""));
    ApiTopic t;
    t.title = std::string(title);
    t.kind = DocKind::ProjectGroup;
    return t;
  }
  support::Result<ApiTopic> build_symbol(uint32_t symbol, uint16_t) override {
    log_->push_back("symbol " + std::to_string(symbol) + (flag_ ? " flag" : ""));
    // Gives the test a way to see that an error from the source reaches the caller with its
    // message unchanged.
    if (symbol == 0) return support::Error("no symbol");
    return full_topic();
  }

 private:
  bool flag_;
  std::vector<std::string>* log_;
};

// The root page asks for prepare with the flag on, and the mask 0x102 is logged as 258. Symbol
// pages go to build_symbol with the flag off, so the title "My Docs" never shows up in the log.
TEST(ApiXml, DocumentOperationUsesTheBuilder) {
  std::vector<std::string> log;
  ApiDocumentationContext ctx{[&](bool flag) { return std::make_unique<FakeBuilder>(flag, &log); }, std::nullopt};
  XmlWriter w;
  ASSERT_TRUE(api_documentation_xml(w, ctx, RootTopic{}, 0x102).ok());
  EXPECT_NE(w.finish().find("<title>API Documentation</title>"), std::string::npos);
  w.reset();
  ctx.title = "My Docs";
  ASSERT_TRUE(api_documentation_xml(w, ctx, uint32_t{7}, 0).ok());
  auto failed = api_documentation_xml(w, ctx, uint32_t{0}, 0);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "no symbol");
  EXPECT_EQ(log, (std::vector<std::string>{"prepare API Documentation 258 flag", "symbol 7", "symbol 0"}));
}

}  // namespace
}  // namespace lumenar::transform
