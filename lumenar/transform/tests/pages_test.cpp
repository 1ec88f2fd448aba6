// The program's two stylesheets end to end: API documentation XML to pages,
// and design pages back through Tidy to documentation XML.
#include <gtest/gtest.h>

#include <atomic>

#include "lumenar/transform/api_xml.h"
#include "lumenar/transform/editor_context.h"
#include "tansy-xmltree/element.h"
#include "platform/xslt/engine.h"
#include "platform/xslt/tidy.h"

namespace lumenar::transform {
namespace {

namespace tf = ::platform::xslt;

// Every tag of a documentation comment, nested the ways comments nest them.
constexpr std::string_view kEveryTag = R"X(<summary>Adds <c>item</c> to the <see cref="T:Unit1.TList`1"/> and <see cref="M:Unit1.TList`1.Clear">clears it</see>; see <see langword="nil"/>, <paramref name="Item"/>, <typeparamref name="T"/>, <b>bold</b> <i>it</i> <u>under</u><br/>next line.</summary>
<typeparam name="T">The item type.</typeparam>
<param name="Item">The <i>item</i>.</param>
<returns>The index.</returns>
<value>The count.</value>
<remarks><para>First.</para><p>Second <a href="https://example.com/x">link</a>.</p>
<list type="bullet"><item>One</item><item><term>Two</term><description>Second <list type="number"><item>inner</item></list></description></item></list>
<list type="table"><listheader><term>Name</term><description>Meaning</description></listheader><item><term>A</term><description>first</description></item><item>plain</item></list>
<code lang="pascal">if X then
  Y := 1;</code>
<img src="images/a.png"/></remarks>
<exception cref="T:System.EArgumentException">When empty.</exception>
<example>Call <c>Add(1)</c>.</example>
<note type="caution">Not thread safe.</note>
<note>Plain note.</note>
<permission>Anyone.</permission>
<threadsafety>None.</threadsafety>
<author>Me</author>
<since>1.0</since>
<version>2.0</version>
<event>OnChange</event>
<preliminary/>
<seealso cref="T:Unit1.TDictionary`2"/>
<seealso href="https://example.com/more">More</seealso>)X";

// Fills the topic the same way whatever the kind, so a difference between two kinds' pages comes
// from the kind and not from missing data. The caller chooses just the kind and the documentation
// comment.
ApiTopic topic_of(DocKind kind, std::string doc) {
  ApiTopic t;
  t.title = "TStringList.Add";
  t.id = "M:Unit1.TStringList.Add";
  t.name = "Add";
  t.full_name = "Unit1.TStringList.Add";
  t.kind = kind;
  t.unit = ApiLink{"N:Unit1", "Unit1"};
  t.type_parameters = {"T"};
  // The first parameter type is a reference with a type argument of its own, the second is plain
  // text without an id, so both ways of showing a type are covered.
  t.parameters = {{"Item", ApiTypeRef{"T:Unit1.TList`1", "TList<T>", {{std::string("T")}}}}, {"Count", std::string("Integer")}};
  t.returns = ApiTypeRef{"T:System.Integer", "Integer", {}};
  t.value_type = std::string("Integer");
  t.prototype = "function Add(const Item: TList<T>; Count: Integer): Integer;";
  t.ancestors = {{"T:Unit1.TBase", "TBase"}, {"T:System.TObject", "TObject"}};
  t.derived_types = {{"T:Unit1.TSorted", "TSorted"}};
  t.implements = {{"T:System.IInterface", "IInterface"}};
  t.implemented_by = {{"T:Unit1.TImpl", "TImpl"}};
  t.overrides = ApiLink{"M:Unit1.TBase.Add", "Add"};
  ApiMember m;
  m.id = "M:Unit1.TStringList.Clear";
  m.name = "Clear";
  m.title = "Clear method";
  // The reference inside a member's summary makes the member list ask for a link too, besides the
  // links in the comment and the type lists.
  m.summary_xml = "<summary>Removes <see cref=\"T:X\"/> all.</summary>";
  m.deprecated = true;
  // A copy of the first member that keeps its id and summary; the name and the origin are what
  // tell the two apart.
  ApiMember inherited = m;
  inherited.name = "Free";
  inherited.inherited_from = ApiTypeRef{"T:System.TObject", "TObject", {}};
  t.members = std::vector<ApiMember>{m, inherited};
  t.doc_xml = std::move(doc);
  return t;
}

// Counts its calls so a test can tell every link came from it.
class CountingGenerator : public tf::HyperlinkGenerator {
 public:
  support::Result<std::string> generate_hyperlink(std::string_view mode, std::string_view cref,
                                                  std::string_view display, std::string_view title) override {
    // Counted before the call is passed on, so a request that fails is counted as well and would
    // show up as a mismatch with the links found in the page.
    ++calls;
    auto link = inner_.generate_hyperlink(mode, cref, display, title);
    return link;
  }
  // Atomic, so that the count stays exact even if calls come from more than one thread.
  std::atomic<int> calls{0};

 private:
  EditorHyperlinkGenerator inner_;
};

// Holds the engine and the processors for both directions: html turns topic XML into a page, xml
// turns a tidied page back into documentation XML. Members are destroyed in reverse order, so the
// engine, declared first, outlives both processors created from it.
struct Pipeline {
  tf::TransformEngine engine;
  tf::TransformProcessor html;
  tf::TransformProcessor xml;

  static Pipeline make() {
    auto self = tf::current_module_path();
    auto engine = tf::TransformEngine::create("/opt/lumenar", *self);
    // The streamed part is evaluated only when the check fails, so error() is not called on a good
    // result.
    EXPECT_TRUE(engine.ok()) << engine.error().report();
    auto html = engine->create_processor();
    auto xml = engine->create_second_processor();
    return Pipeline{std::move(*engine), std::move(*html), std::move(*xml)};
  }

  // Writes the topic as XML, applies the settings to the shared html processor and then
  // transforms. The settings have to go in before the transform, and they are applied again on
  // each call because the processor is reused from page to page. A failure prints the XML that was
  // fed in.
  std::string page(const ApiTopic& t, const tf::TransformSettings& s, uint16_t mask = 0x3FF) {
    support::xml::XmlWriter w;
    write_api_documentation_xml(w, t, mask);
    EXPECT_TRUE(tf::apply_settings(html, s).ok());
    std::string out;
    auto st = tf::transform_with_xslt(html, w.finish(), out);
    EXPECT_TRUE(st.ok()) << st.error().report() << "\n" << w.buffer();
    return out;
  }
};

// Element tree in one line: attributes sorted, whitespace runs collapsed and
// trimmed, whitespace-only text dropped.
std::string canonical(std::string_view fragment) {
  // A fragment may have several top-level elements or bare text, which a parser accepts only
  // inside a single root. The wrapper stays in the result, so expected strings for a whole
  // fragment start with <root>. Input that does not parse yields its error and text, which makes
  // the failed comparison readable.
  auto root = tansy::Element::parse("<root>" + std::string(fragment) + "</root>");
  if (!root.ok()) return "unparsable: " + root.error().message() + "\n" + std::string(fragment);
  std::string out;
  // One open element and the index of its next child; the explicit stack takes the place of
  // recursion. The pointers refer into the parsed tree, which is not changed during the walk.
  struct Frame {
    const tansy::Element* e;
    size_t next;
  };
  std::vector<Frame> stack{{&*root, 0}};
  // Sorting makes attribute order irrelevant. Values are written without quotes, so cref="T:A.B"
  // on a see element comes out as <see cref=T:A.B>.
  auto open = [&](const tansy::Element& e) {
    std::vector<std::string> attrs;
    for (const auto& [n, v] : e.attributes) attrs.push_back(std::string(n.view()) + "=" + v);
    std::sort(attrs.begin(), attrs.end());
    out += "<" + std::string(e.name.view());
    for (const auto& a : attrs) out += " " + a;
    out += ">";
  };
  open(*root);
  while (!stack.empty()) {
    // This reference points into the stack, so it must not be used after the push or pop below,
    // either of which can invalidate it. The child index is therefore advanced before the child is
    // pushed.
    Frame& f = stack.back();
    // The last child is done, so the end tag is written. An empty element takes this path at once,
    // which makes <a/> and <a></a> come out alike.
    if (f.next == f.e->children.size()) {
      out += "</" + std::string(f.e->name.view()) + ">";
      stack.pop_back();
      continue;
    }
    const tansy::Node& n = f.e->children[f.next++];
    if (const auto* e = std::get_if<tansy::Element>(&n)) {
      open(*e);
      stack.push_back({e, 0});
    } else {
      // A node that is neither an element nor text is read as CDATA, and std::get throws if it is
      // something else. CDATA and ordinary text therefore give the same output.
      const std::string& text = std::holds_alternative<tansy::Text>(n) ? std::get<tansy::Text>(n).text
                                                                        : std::get<tansy::CData>(n).text;
      std::string collapsed;
      for (char c : text) {
        bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (space) {
          // A space is added only after a non-space character, which removes leading space and
          // shortens runs: " a \n b " becomes "a b" once the end is trimmed too. Space next to an
          // element is lost as well, so "Sum <see/>" gives [Sum] and the comparison does not
          // notice a changed space there.
          if (!collapsed.empty() && collapsed.back() != ' ') collapsed += ' ';
        } else {
          collapsed += c;
        }
      }
      while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
      if (!collapsed.empty()) out += "[" + collapsed + "]";
    }
  }
  return out;
}

// Accepts warnings and rejects output that fails or reports an "Error:" line. The messages are
// filled in whenever the options could be created, so a caller can print them on failure;
// otherwise the string is left as it was.
bool tidy_finds_no_error(const std::string& html, std::string* messages) {
  auto doc = tf::tidy_options();
  if (!doc.ok()) return false;
  auto out = tf::tidy_editor_html(*doc, html, {});
  *messages = doc->messages();
  return out.ok() && messages->find("Error:") == std::string::npos;
}

TEST(Pages, EveryKindAndSettingGivesAWellFormedPage) {
  // One pipeline serves all pages. The variant with header, footer and script comes last, and the
  // next kind starts with a plain build page that must have none of them, so settings left over
  // from the previous page would be caught.
  auto p = Pipeline::make();
  struct Variant {
    const char* name;
    tf::TransformSettings settings;
  };
  auto with = [](auto fill) {
    tf::TransformSettings s;
    fill(s);
    return s;
  };
  // An unset mode means a build page. The variants that set a mode describe pages shown in the
  // editor.
  const Variant variants[] = {
      {"build page", with([](auto&) {})},
      {"preview", with([](auto& s) { s.mode = tf::DocEditorMode{tf::DocEditorMode::Kind::Preview, false}; })},
      {"design editing", with([](auto& s) { s.mode = tf::DocEditorMode{tf::DocEditorMode::Kind::Design, true}; })},
      {"design read only", with([](auto& s) { s.mode = tf::DocEditorMode{tf::DocEditorMode::Kind::Design, false}; })},
      {"compact", with([](auto& s) {
         s.mode = tf::DocEditorMode{};
         s.compact = true;
       })},
      {"syntax", with([](auto& s) {
         // Needs a mode to make a difference, because a build page shows the syntax block whether
         // or not this flag is set.
         s.mode = tf::DocEditorMode{};
         s.show_syntax_definition = true;
       })},
      {"header, footer, script", with([](auto& s) {
         s.header = "<div id=\"hdr\">Header</div>";
         s.footer = "<div id=\"ftr\">Footer</div>";
         s.header_script = "<script type=\"text/javascript\">var headerScript = 1;</script>";
       })},
  };
  // Relies on the kinds being numbered from 0 without gaps up to kDocKindCount.
  for (int k = 0; k < korvex::analysis::kDocKindCount; ++k) {
    const auto kind = static_cast<DocKind>(k);
    for (const auto& v : variants) {
      SCOPED_TRACE(std::string(v.name) + " / " + std::string(korvex::analysis::doc_kind_name(kind)));
      // A new generator for each page starts its count at zero, so the count compared below
      // belongs to this page alone.
      auto gen = std::make_shared<CountingGenerator>();
      tf::TransformSettings s = v.settings;
      s.hyperlink_generator = gen;
      std::string html = p.page(topic_of(kind, std::string(kEveryTag)), s);
      std::string messages;
      EXPECT_TRUE(tidy_finds_no_error(html, &messages)) << messages << "\n" << html;
      // Every link to an item came from the generator; only the comment's
      // own web links are plain, and on design pages the comment's
      // reference and language-word links, which the editor rewrites.
      const bool design_page = v.settings.mode && v.settings.mode->kind == tf::DocEditorMode::Kind::Design;
      int generated = 0;
      // The space after "<a" keeps other tags that begin with the same letter out. Moving on by
      // one character is enough to find the next link.
      for (size_t at = 0; (at = html.find("<a ", at)) != std::string::npos; ++at) {
        const std::string a = html.substr(at, html.find('>', at) - at);
        if (a.find("javascript:external.Navigate(") != std::string::npos) {
          ++generated;
        } else if (design_page && (a.find("class=\"seecref\" title=\"") != std::string::npos ||
                                   a.find("class=\"seelangword\" title=\"") != std::string::npos)) {
          // On a design page these links carry their target in the title attribute, and the href
          // is just a placeholder.
          EXPECT_NE(a.find("href=\"#\""), std::string::npos) << a;
        } else {
          EXPECT_NE(a.find("https://example.com/"), std::string::npos) << a;
        }
      }
      // Equal numbers mean that no generator result was lost or written twice, and that no
      // Navigate link was made by other means. The check after it rules out a trivial match of
      // zero with zero.
      EXPECT_EQ(generated, gen->calls.load());
      EXPECT_GT(generated, 0);

      const bool design = v.settings.mode && v.settings.mode->kind == tf::DocEditorMode::Kind::Design;
      // Comparing two booleans checks both directions: the attribute has to be there on an
      // editable design page and absent from the other variants.
      EXPECT_EQ(html.find("contenteditable=\"true\"") != std::string::npos,
                design && v.settings.mode->content_editable);
      EXPECT_EQ(html.find("data-doc=\"true\"") != std::string::npos, design);
      EXPECT_EQ(html.find("class=\"section members\"") != std::string::npos, !v.settings.compact);
      // The block appears on a build page, and in the editor only on request.
      const bool syntax = !v.settings.mode || v.settings.show_syntax_definition;
      EXPECT_EQ(html.find("<pre class=\"syntax\">") != std::string::npos, syntax);
      EXPECT_EQ(html.find("id=\"hdr\"") != std::string::npos, v.settings.header.has_value());
      EXPECT_EQ(html.find("id=\"ftr\"") != std::string::npos, v.settings.footer.has_value());
      EXPECT_EQ(html.find("var headerScript") != std::string::npos, v.settings.header_script.has_value());
      // The base address is the directory given to TransformEngine::create with a slash added, and
      // it is written just for pages that have a mode.
      EXPECT_EQ(html.find("<base href=\"/opt/lumenar/\">") != std::string::npos, v.settings.mode.has_value());
      EXPECT_NE(html.find(std::string(korvex::analysis::doc_kind_name(kind))), std::string::npos);
      // The title TStringList.Add gets optional break points before a capital that follows a
      // lowercase letter and before the dot, so a long name can wrap.
      EXPECT_NE(html.find("<h1>TString<wbr>List<wbr>.Add</h1>"), std::string::npos);
    }
  }
}

TEST(Pages, WithoutGeneratorLinksAreShownAsText) {
  auto p = Pipeline::make();
  // Empty settings leave both the mode and the generator unset, so this is a build page with
  // nothing to make links from.
  std::string html = p.page(topic_of(DocKind::Class, std::string(kEveryTag)), {});
  EXPECT_EQ(html.find("javascript:"), std::string::npos);
  EXPECT_NE(html.find("TBase"), std::string::npos) << "the ancestor's name stays";
  std::string messages;
  EXPECT_TRUE(tidy_finds_no_error(html, &messages)) << messages;
}

TEST(Pages, DesignPageRoundTripsThroughTidyAndTheXmlStylesheet) {
  auto p = Pipeline::make();
  // The cases go from all tags at once to single constructs that are easily lost on the way:
  // nested lists, a table without a header, an empty paragraph, a line break in code, an
  // unresolved cref and non-ASCII text.
  const std::string cases[] = {
      std::string(kEveryTag),
      "<summary>Only a summary.</summary>",
      "<summary>Nested <b>bold <i>and italic <c>code</c></i></b>.</summary>",
      "<remarks><list type=\"bullet\"><item><list type=\"number\"><item>deep</item></list></item></list></remarks>",
      "<remarks><list type=\"table\"><item><term>a</term><description>b</description></item></list></remarks>",
      "<summary>Empty <para></para> paragraph.</summary>",
      "<example><code>X := &lt;T&gt;;\n  Y &amp;= 1;</code></example>",
      "<summary>See <see cref=\"!Unresolved\"/> and <see cref=\"T:A\">shown</see>.</summary>",
      "<note type=\"tip\"><para>Tip <img src=\"a.png\"/></para></note>",
      "<summary>Ünïcödé &amp; \"quotes\" 'apos'</summary>",
      // A refused link is kept in the comment as written.
      "<summary>Run <a href=\"javascript:alert(1)\">this</a>.</summary>",
  };
  for (const auto& doc : cases) {
    SCOPED_TRACE(doc);
    tf::TransformSettings s;
    // Design mode is needed for the way back: of the modes, it is the one whose pages carry the
    // data-doc mark that a later test also puts round its markup.
    s.mode = tf::DocEditorMode{tf::DocEditorMode::Kind::Design, true};
    s.hyperlink_generator = std::make_shared<EditorHyperlinkGenerator>();
    std::string html = p.page(topic_of(DocKind::Method, doc), s);
    auto tidy = tf::tidy_options();
    ASSERT_TRUE(tidy.ok());
    tf::TidyPassOptions opts;
    // One case holds an empty <para>, which has to survive the trip, so Tidy must not remove empty
    // paragraphs here.
    opts.drop_empty_paras = false;
    auto xhtml = tf::tidy_editor_html(*tidy, html, opts);
    ASSERT_TRUE(xhtml.ok()) << xhtml.error().message();
    std::string back;
    auto st = tf::transform_with_xslt(p.xml, *xhtml, back);
    ASSERT_TRUE(st.ok()) << st.error().report() << "\n" << *xhtml;
    // Both sides go through canonical(), so attribute order and spacing do not count. EXPECT lets
    // the loop go on to the next case, while the ASSERTs above end the whole test.
    EXPECT_EQ(canonical(back), canonical(doc)) << back << "\n----\n" << *xhtml;
  }
}

// What the editor relies on in a design page, and how what it writes there
// comes back as documentation XML.
TEST(Pages, DesignPageContractForTheEditor) {
  auto p = Pipeline::make();
  const std::string doc =
      "<summary>Sum <see cref=\"T:A.B\"/> <see langword=\"nil\"/>.</summary>"
      "<exception cref=\"T:E1\">one</exception><exception cref=\"T:E2\">two</exception>"
      "<remarks>R</remarks><seealso cref=\"T:S1\"/>";
  tf::TransformSettings s;
  s.mode = tf::DocEditorMode{tf::DocEditorMode::Kind::Design, true};
  s.hyperlink_generator = std::make_shared<EditorHyperlinkGenerator>();
  const std::string html = p.page(topic_of(DocKind::Method, doc), s);
  // These ids, classes and script functions are what the editor depends on, so renaming one in the
  // stylesheet breaks it. The data-spare rows are the empty rows where a new entry can be typed.
  for (const char* part : {"id=\"summaryContent\"", "function notifyModified()", "function insertCode()",
                           "function insertDefinitionTable()", "function checkSpareTableRow()",
                           "function insertNote(kind, title, iconUri)", "id=\"exceptions\"", "id=\"seealso\"",
                           "class=\"seecref\" title=\"T:A.B\"", "class=\"seelangword\" title=\"nil\"",
                           "data-spare=\"exception\"", "data-spare=\"seealso\""}) {
    EXPECT_NE(html.find(part), std::string::npos) << part << "\n" << html;
  }
  // One table per kind for a run of entries: the two exceptions share one.
  EXPECT_EQ(html.find("id=\"exceptions\""), html.rfind("id=\"exceptions\""));

  // An empty "from" leaves the page unchanged. "expected" is searched for in the canonical form,
  // so it is written with unquoted attributes and bracketed text.
  struct Edit {
    const char* name;
    std::string from, to;  // replaced in the page
    std::string expected;  // in the saved XML
  };
  // The first entry runs from <root> to </root> and so checks the whole result; the others check a
  // fragment. In the last, T:X.TList<T> counts as the same text as the cref T:X.TList{T} and is
  // dropped, while "why" says something different and is kept.
  const std::vector<Edit> edits = {
      {"nothing typed: empty rows give nothing", "", "", "<root><summary>[Sum]<see cref=T:A.B></see><see langword=nil></see>[.]</summary><exception cref=T:E1>[one]</exception><exception cref=T:E2>[two]</exception><remarks>[R]</remarks><seealso cref=T:S1></seealso></root>"},
      {"a reference typed into the spare see-also row", "data-spare=\"seealso\"></div>",
       "data-spare=\"seealso\">T:S2</div>", "<seealso cref=T:S1></seealso><seealso cref=T:S2></seealso>"},
      {"an exception link put into the spare row", "data-spare=\"exception\"></div>",
       "data-spare=\"exception\"><a class=\"seecref\" href=\"#\" title=\"T:E3\">E3</a></div>",
       "<exception cref=T:E2>[two]</exception><exception cref=T:E3></exception>"},
      {"an inserted link whose text is the reference's keeps no text", "R</div>",
       "R <a class=\"seecref\" href=\"#\" title=\"T:X.TList{T}\">T:X.TList&lt;T&gt;</a>"
       " <a class=\"seecref\" href=\"#\" title=\"T:Y\">why</a>"
       " <a class=\"seelangword\" href=\"#\" title=\"true\">true</a></div>",
       "<remarks>[R]<see cref=T:X.TList{T}></see><see cref=T:Y>[why]</see><see langword=true></see></remarks>"},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(e.name);
    // Each edit starts from a fresh copy of the generated page, so edits do not build on one
    // another.
    std::string edited = html;
    if (!e.from.empty()) {
      const size_t at = edited.find(e.from);
      // Without this check, an edit whose marker had gone from the page would silently test the
      // unedited page.
      ASSERT_NE(at, std::string::npos) << e.from;
      edited.replace(at, e.from.size(), e.to);
    }
    auto tidy = tf::tidy_options();
    ASSERT_TRUE(tidy.ok());
    tf::TidyPassOptions opts;
    opts.drop_empty_paras = false;
    auto xhtml = tf::tidy_editor_html(*tidy, edited, opts);
    ASSERT_TRUE(xhtml.ok()) << xhtml.error().message();
    std::string back;
    auto st = tf::transform_with_xslt(p.xml, *xhtml, back);
    ASSERT_TRUE(st.ok()) << st.error().report();
    EXPECT_NE(canonical(back).find(e.expected), std::string::npos) << canonical(back);
  }
}

TEST(Pages, CommentLinksToOtherSchemesAreShownAsText) {
  auto p = Pipeline::make();
  // Browsers ignore leading spaces, letter case and tabs inside a scheme, so " JavaScript:" and
  // "java&#9;script:" run just like "javascript:". The https, mail and relative page links are the
  // ones that have to stay.
  const std::string doc =
      "<summary><a href=\"javascript:alert(1)\">one</a> <see href=\" JavaScript:alert(2)\">two</see> "
      "<a href=\"java&#9;script:alert(3)\">three</a> <a href=\"data:text/html,x\">four</a> "
      "<a href=\"https://example.com/ok\">web</a> <a href=\"MAILTO:a@example.com\">mail</a> "
      "<a href=\"Other.Page.html#x\">page</a> <see cref=\"T:X\"/></summary>"
      "<seealso href=\"vbscript:msgbox\">five</seealso>";
  // The build page and the preview are both tried, because links are handled in each mode.
  for (const bool editor : {false, true}) {
    SCOPED_TRACE(editor ? "editor preview" : "build page");
    tf::TransformSettings s;
    if (editor) s.mode = tf::DocEditorMode{tf::DocEditorMode::Kind::Preview, false};
    s.hyperlink_generator = std::make_shared<EditorHyperlinkGenerator>();
    const std::string html = p.page(topic_of(DocKind::Method, doc), s);
    std::vector<std::string> hrefs;
    // The leading space keeps attributes that merely end in href out, and 7 is the length of the
    // text searched for.
    for (size_t at = 0; (at = html.find(" href=\"", at)) != std::string::npos; ++at) {
      const size_t start = at + 7;
      hrefs.push_back(html.substr(start, html.find('"', start) - start));
    }
    for (const std::string& h : hrefs) {
      // The build's own editor links stay; nothing else runs script.
      if (h.starts_with("javascript:external.Navigate(")) continue;
      std::string lower;
      // Only ASCII letters are changed, so the result does not depend on the locale.
      for (char c : h) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      // Searching for "script:" anywhere covers javascript: and vbscript: as well as a scheme
      // split by a tab, which a test of the start of the link would miss.
      EXPECT_EQ(lower.find("script:"), std::string::npos) << h;
      EXPECT_FALSE(lower.starts_with("data:")) << h;
    }
    // A link that is kept must come through exactly as written, including the capitals in MAILTO.
    for (const char* kept : {"https://example.com/ok", "MAILTO:a@example.com", "Other.Page.html#x"})
      EXPECT_NE(std::find(hrefs.begin(), hrefs.end(), kept), hrefs.end()) << kept << "\n" << html;
    // Shows that the links skipped in the loop above really occur on the page.
    EXPECT_NE(html.find("javascript:external.Navigate("), std::string::npos) << html;
    // A refused link loses its target but not its text.
    for (const char* text : {">one<", ">two<", ">three<", ">four<", ">five<"})
      EXPECT_NE(html.find(text), std::string::npos) << text << "\n" << html;
  }
}

TEST(Pages, SummaryBodyGivesOneSummary) {
  auto p = Pipeline::make();
  auto tidy = tf::tidy_options();
  ASSERT_TRUE(tidy.ok());
  // The summary attribute makes the whole body the content of a single summary. Loose text stays
  // as it is, and a paragraph after it becomes a <para> inside the same summary.
  auto xhtml = tf::tidy_editor_html(*tidy, "<body summary='true'>New <b>text</b> here<p>more</p></body>", {});
  ASSERT_TRUE(xhtml.ok());
  std::string back;
  ASSERT_TRUE(tf::transform_with_xslt(p.xml, *xhtml, back).ok());
  EXPECT_EQ(canonical(back), canonical("<summary>New <b>text</b> here<para>more</para></summary>")) << back;
}

TEST(Pages, MarkupTypedInTheEditorMapsToDocumentationTags) {
  auto p = Pipeline::make();
  // The expected side has no spaces between elements because canonical() drops text that is only
  // whitespace. A link without data-cref gets its cref from the Navigate call; tags with no
  // counterpart, such as font and span, vanish and leave their text.
  const std::pair<std::string, std::string> cases[] = {
      {"<strong>s</strong> <em>e</em> <u>u</u>", "<b>s</b><i>e</i><u>u</u>"},
      {"<p>one</p><p>two<br>three</p>", "<para>one</para><para>two<br/>three</para>"},
      {"<ul><li>a</li></ul><ol><li>b</li></ol>",
       "<list type='bullet'><item>a</item></list><list type='number'><item>b</item></list>"},
      {"<pre>x := 1;</pre> <code>y</code>", "<code>x := 1;</code><c>y</c>"},
      {"<a href=\"javascript:external.Navigate('T:Unit1.TFoo')\" title=\"t\">TFoo</a>",
       "<see cref='T:Unit1.TFoo'>TFoo</see>"},
      // The cref as written, not its script form.
      {"<a href=\"javascript:external.Navigate('T:A\\u0020B')\" data-cref=\"T:A B&amp;&lt;\">AB</a>",
       "<see cref='T:A B&amp;&lt;'>AB</see>"},
      {"<a href=\"https://example.com/\">web</a> <img src=\"x.png\">", "<a href='https://example.com/'>web</a><img src='x.png'/>"},
      {"<font color=\"red\"><span>kept text</span></font>", "kept text"},
  };
  for (const auto& [html, expected] : cases) {
    SCOPED_TRACE(html);
    auto tidy = tf::tidy_options();
    ASSERT_TRUE(tidy.ok());
    // The data-doc element marks the part of the page that holds documentation, as on a generated
    // design page.
    auto xhtml = tf::tidy_editor_html(*tidy, "<html><body><div data-doc=\"true\">" + html + "</div></body></html>", {});
    ASSERT_TRUE(xhtml.ok());
    std::string back;
    ASSERT_TRUE(tf::transform_with_xslt(p.xml, *xhtml, back).ok());
    EXPECT_EQ(canonical(back), canonical(expected)) << back;
  }
}

TEST(EditorLinks, GeneratorAndDisplayNames) {
  // The prefix ends at the first colon, so "M:A:B" keeps its second one, and a name without a
  // colon is not shortened. Bars become dots; braces and escaped angle brackets both become plain
  // angle brackets.
  EXPECT_EQ(cref_display_name("T:Unit1.TList{T}"), "Unit1.TList<T>");
  EXPECT_EQ(cref_display_name("Sys|TObject&lt;X&gt;"), "Sys.TObject<X>");
  EXPECT_EQ(cref_display_name("M:A:B"), "A:B");
  EXPECT_EQ(cref_display_name("M:A.B|C"), "A.B.C");
  EXPECT_EQ(cref_display_name("T:A.TList&lt;T&gt;"), "A.TList<T>");
  EXPECT_EQ(cref_display_name("NoColon{T}"), "NoColon<T>");
  EditorHyperlinkGenerator g;
  // With empty display and title, both fall back to the cref's display name, escaped for HTML.
  auto a = g.generate_hyperlink("ignored", "T:A.B{T}", "", "");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(*a,
            "<a href=\"javascript:external.Navigate('T:A.B{T}')\" data-cref=\"T:A.B{T}\" title=\"A.B&lt;T&gt;\">"
            "A.B&lt;T&gt;</a>");
  // The cref is written in two forms: escaped for a script string inside the Navigate call, and
  // escaped for HTML in data-cref, from which it can be read back exactly.
  auto b = g.generate_hyperlink("", "T:\"x\"", "a<b", "t\"q");
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(*b,
            "<a href=\"javascript:external.Navigate('T:\\u0022x\\u0022')\" data-cref=\"T:&quot;x&quot;\" "
            "title=\"t&quot;q\">a&lt;b</a>");
}

TEST(EditorContext, BuildsFromTheProgramAndNamesTheFailingStep) {
  auto self = tf::current_module_path();
  ASSERT_TRUE(self.ok());
  auto ctx = EditorTransformContext::create("/opt/lumenar", *self);
  ASSERT_TRUE(ctx.ok()) << ctx.error().report();
  EXPECT_EQ(ctx->html.toolchain_dir(), "/opt/lumenar");
  // The directory is the same as before, so the wrong module path is the one thing that can make
  // this call fail. The message names the failing step, and the first cause names the path.
  auto bad = EditorTransformContext::create("/opt/lumenar", "/nonexistent/lumenar");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "Failed to initialize transform engine");
  EXPECT_EQ(bad.error().causes().at(0), "Failed to load type library from '/nonexistent/lumenar'");
}

}  // namespace
}  // namespace lumenar::transform
