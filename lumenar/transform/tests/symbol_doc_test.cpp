/*
 * Checks how a symbol's metadata and its XML comment are combined into documentation content. The
 * table test edits copies of one sample routine, passes them to build_symbol_doc_content and
 * flattens the result with sections, so one string covers every field printed there. The other
 * tests check the conversion of nested type arguments, and that a comment which is not well-formed
 * fails as a whole with the parser's message.
 */
#include "lumenar/transform/symbol_doc.h"

#include <gtest/gtest.h>

#include "lumenar/transform/tests/sketch.h"

namespace lumenar::transform {
namespace {

namespace ka = korvex::analysis;
using testing::sketch;

// The type comes before the default here, but MetaParam is filled with the default first; keep the
// two orders apart when changing either.
ka::MetaParam param(std::string name, std::optional<ka::MetaType> type, ka::ParamModifier m = ka::ParamModifier::None,
                    std::optional<std::string> def = std::nullopt) {
  return ka::MetaParam{std::move(name), std::move(def), std::move(type), m};
}

// The name fills two fields of MetaRef, so it is copied, while the uid and the arguments are
// moved.
ka::MetaTypeRef doc_ref(std::string uid, std::string name, std::vector<ka::MetaType> args = {}) {
  return ka::MetaTypeRef{ka::MetaRef{std::move(uid), name, name}, std::move(args)};
}

// The two parameters are opposites on purpose of coverage: A has a type with a uid, a modifier and
// a default, while B has a modifier only. The metadata alone yields an entry for both, so cases
// about other sections clear the parameters to keep them out of the expected string.
ka::MetaSymbol routine(std::optional<std::string> doc) {
  ka::MetaSymbol s;
  s.uid = "M:U.Foo(System.Integer,System.String)";
  s.name = "Foo";
  s.kind = ka::DocKind::Routine;
  s.doc = std::move(doc);
  s.parameters = {param("A", ka::MetaType{doc_ref("T:System.Integer", "Integer")}, ka::ParamModifier::Var, "0"),
                  param("B", std::nullopt, ka::ParamModifier::Const)};
  return s;
}

// Fields are printed in a fixed order, whatever their order in the comment. An absent optional
// prints nothing, but a section that is present and empty prints its name, as in "remarks=;", so
// the two states can be told apart.
std::string sections(const model::DocContent& d) {
  std::string s;
  if (d.summary) s += "summary=" + sketch(d.summary->content) + ";";
  if (d.remarks) s += "remarks=" + sketch(d.remarks->content) + ";";
  for (const auto& t : d.type_parameters) s += "typeparam " + t.name + "=" + sketch(t.section.content) + ";";
  for (const auto& p : d.parameters) {
    // "?" stands for no type at all. B is given no type in the metadata but is expected as
    // "B:Void", so the builder has to supply that name itself.
    s += "param " + p.name + ":" + (p.type_ ? p.type_->name : "?") + (p.type_ && p.type_->uid ? "@" + *p.type_->uid : "") +
         (p.modifier ? " " + *p.modifier : "") + (p.default_value ? " =" + *p.default_value : "") + "=" +
         sketch(p.section.content) + ";";
  }
  if (d.returns) s += "returns:" + (d.returns->type_ ? d.returns->type_->name : "?") + "=" + sketch(d.returns->section.content) + ";";
  if (d.value) s += "value:" + (d.value->type_ ? d.value->type_->name : "?") + "=" + sketch(d.value->section.content) + ";";
  for (const auto& e : d.exceptions) s += "exception " + testing::target(e.type_) + "=" + sketch(e.section.content) + ";";
  for (const auto& e : d.examples) s += "example=" + sketch(e.section.content) + ";";
  for (const auto& e : d.see_also) s += "seealso " + testing::target(e.target) + "=" + sketch(e.content) + ";";
  // The "=" appears only with a message, so a bare deprecation reads "deprecated;".
  if (d.deprecated) s += "deprecated" + (d.deprecated->content.empty() ? "" : "=" + sketch(d.deprecated->content)) + ";";
  if (d.experimental) s += "experimental;";
  if (d.exclude) s += "exclude;";
  return s;
}

TEST(SymbolDocTest, CommentAndMetadataMakeTheContent) {
  struct Case {
    const char* label;
    ka::MetaSymbol symbol;
    const char* expected;
  };
  // Takes the symbol by value, so a case can edit a temporary inside the table and no change leaks
  // into another case.
  auto with = [](ka::MetaSymbol s, auto&& change) {
    change(s);
    return s;
  };
  const Case cases[] = {
      {"no comment still lists metadata entries", with(routine(std::nullopt), [](ka::MetaSymbol& s) {
         // There is no comment here, yet each entry is expected with an empty section: the
         // metadata decides which entries exist, and the comment only fills them.
         s.type_parameters = std::vector<std::string>{"T"};
         s.returns = doc_ref("T:System.Boolean", "Boolean");
         s.value = ka::MetaType{std::string("Integer")};
       }),
       "typeparam T=;param A:Integer@T:System.Integer var =0=;param B:Void const=;returns:Boolean=;value:Integer=;"},
      {"params matched by name in declaration order, extras dropped",
       routine("<param name=\"B\">b</param><param name=\"C\">c</param><param name=\"A\">a</param>"),
       R"(param A:Integer@T:System.Integer var =0=P{"a"};param B:Void const=P{"b"};)"},
      {"same-named type parameters take matching elements in turn", with(routine(
         "<typeparam name=\"T\">first</typeparam><typeparam name=\"T\">second</typeparam><typeparam name=\"U\">u</typeparam>"),
         [](ka::MetaSymbol& s) {
           s.parameters.clear();
           // Each element is used once. The first T takes "first" and the second takes "second",
           // while the element for U matches no type parameter and is dropped.
           s.type_parameters = std::vector<std::string>{"T", "T"};
         }),
       R"(typeparam T=P{"first"};typeparam T=P{"second"};)"},
      {"later summary wins, failing markup empties only its section",
       routine("<summary>old</summary><summary>new</summary><remarks><list/></remarks>"),
       R"(summary=P{"new"};remarks=;param A:Integer@T:System.Integer var =0=;param B:Void const=;)"},
      {"returns and value only from metadata", with(routine("<returns>r</returns><value>v</value>"),
                                                  [](ka::MetaSymbol& s) { s.parameters.clear(); }),
       ""},
      {"returns kept when metadata has a result", with(routine("<returns>r</returns>"), [](ka::MetaSymbol& s) {
         s.parameters.clear();
         // With a result type in the metadata the <returns> text is kept; the case before has the
         // same element without a type and expects nothing. Only the type's name is printed, so
         // the Integer argument is not checked here.
         s.returns = doc_ref("T:U.TList`1", "TList<T>", {ka::MetaType{std::string("Integer")}});
       }),
       R"(returns:TList<T>=P{"r"};)"},
      {"exceptions, examples and see-also in document order",
       with(routine("<exception cref=\"T:E\">when</exception><exception>bare</exception><example><code>x</code></example>"
                    "<seealso cref=\"T:X\">X<b>y</b></seealso><seealso href=\"h\"/><threadsafety>t</threadsafety><preliminary/>"),
            [](ka::MetaSymbol& s) { s.parameters.clear(); }),
       R"(exception cref:T:E=P{"when"};exception -=P{"bare"};example=CODE<->"x";seealso cref:T:X="X" "y"+b;seealso href:h=;)"},
      {"exclude at the top level only; tags decide deprecated and experimental",
       with(routine("<exclude/><remarks><exclude/></remarks>"), [](ka::MetaSymbol& s) {
         s.parameters.clear();
         // The flags come from these tag bits, with no matching element in the comment. No message
         // is set, so "deprecated" stands without "=". The <exclude/> inside <remarks> leaves that
         // section empty, and only the top-level one sets the exclude flag.
         s.tags = ka::kMetaTagDeprecated | ka::kMetaTagExperimental;
       }),
       "remarks=;deprecated;experimental;exclude;"},
      {"a param without a name takes no parameter; a failing one empties its own section",
       routine("<param>x</param><param name=\"B\"><list/></param><param name=\"A\">a</param>"),
       R"(param A:Integer@T:System.Integer var =0=P{"a"};param B:Void const=;)"},
      {"the declaration's deprecation message, as text", with(routine(std::nullopt), [](ka::MetaSymbol& s) {
         s.parameters.clear();
         s.tags = ka::kMetaTagDeprecated;
         // The message is plain text and not markup, so <Draw> has to come through with its angle
         // brackets, inside a single paragraph.
         s.deprecation = "use <Draw> instead";
       }),
       R"(deprecated=P{"use <Draw> instead"};)"},
      {"nested exclude does not exclude", with(routine("<remarks><exclude/></remarks><deprecated/>"),
                                               [](ka::MetaSymbol& s) { s.parameters.clear(); }),
       "remarks=;"},
  };
  for (const Case& c : cases) {
    auto r = build_symbol_doc_content(c.symbol);
    // Fatal, because the next line reads the content, which exists only on success. A mismatch
    // there is not fatal, so the remaining cases still run.
    ASSERT_TRUE(r.ok()) << c.label << ": " << r.error().message();
    EXPECT_EQ(sections(*r), c.expected) << c.label;
  }
}

TEST(SymbolDocTest, TypeArgumentsConvertRecursively) {
  // Two levels of arguments: the dictionary holds a plain string type and a list, which in turn
  // holds Byte. Plain names must come out without a uid and without arguments, and references must
  // keep their uid at each level.
  const ka::MetaType t = doc_ref("T:U.TDict`2", "TDict<K,V>", {ka::MetaType{std::string("string")},
                                                             ka::MetaType{doc_ref("T:U.TList`1", "TList<T>", {ka::MetaType{std::string("Byte")}})}});
  const model::TypeRef r = to_type_ref(t);
  EXPECT_EQ(r, (model::TypeRef{"TDict<K,V>", "T:U.TDict`2", std::nullopt,
                               {model::TypeRef{"string", std::nullopt, std::nullopt, {}},
                                model::TypeRef{"TList<T>", "T:U.TList`1", std::nullopt,
                                               {model::TypeRef{"Byte", std::nullopt, std::nullopt, {}}}}}}));
}

// Malformed XML differs from a failing list: the list empties its own section and the rest
// survives, while a syntax error gives no content at all.
TEST(SymbolDocTest, CommentThatIsNotWellFormedGivesNoContent) {
  auto r = build_symbol_doc_content(routine("<summary>open"));
  EXPECT_FALSE(r.ok());
  r = build_symbol_doc_content(routine("<summary a=\"1\" a=\"2\"/>"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Duplicate 'a' attribute");
  // Elements nothing reads still have to be well-formed.
  for (const char* doc : {"<summary>ok</summary><unknown>&bogus;</unknown>", "<exclude>&bogus;</exclude>",
                          "<param name=\"Z\"><b>&bogus;</b></param>"}) {
    // None of these bad entities sits in text that would be kept: one is in an unknown element,
    // one inside <exclude>, and one under a parameter Z that the routine doesn't have. Skipped
    // elements must therefore still be read through to their end.
    r = build_symbol_doc_content(routine(doc));
    ASSERT_FALSE(r.ok()) << doc;
    EXPECT_EQ(r.error().message(), "Unknown entity reference 'bogus'.") << doc;
  }
}

}  // namespace
}  // namespace lumenar::transform
