/*
 * Tests the transform engine through its public calls, with small stylesheets written for the
 * cases and, in one test, the program's own. Helpers build an engine, take a processor from its
 * HTML stylesheet and run it; a page's settings go in through apply_settings before the transform.
 * The hyperlink tests put a fake generator behind lc:GenerateHyperlink and check its output and
 * how its failures surface. The last two tests compare two routes to one result: a tree made node
 * by node against parsed text, and the module's own HTML writer against the library's.
 */
#include "platform/xslt/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/error/error.h"
#include "support/xml/writer.h"

namespace platform::xslt {
namespace {

// Copies the input whole and without an XML declaration, so the output shows the tree the
// transform was given. It also fills the second stylesheet slot in make_engine when a test needs
// only one.
constexpr std::string_view kIdentityXml = R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" omit-xml-declaration="yes"/>
  <xsl:template match="/"><xsl:copy-of select="."/></xsl:template>
</xsl:stylesheet>)X";

// Shows every parameter of a page with its XPath type.
constexpr std::string_view kParamsXsl = R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text"/>
  <xsl:param name="isDocEditor" select="'unset'"/>
  <xsl:param name="editorMode" select="'unset'"/>
  <xsl:param name="compact" select="'unset'"/>
  <xsl:param name="contentEditable" select="'unset'"/>
  <xsl:param name="showSyntaxDefinition" select="'unset'"/>
  <xsl:param name="headerScript" select="'default-script'"/>
  <xsl:param name="header" select="'default-header'"/>
  <xsl:param name="footer" select="'default-footer'"/>
  <xsl:param name="baseUri" select="'no-base'"/>
  <xsl:template match="/">
    <xsl:value-of select="concat($isDocEditor = true(), '|', $editorMode, '|', $compact = true(), '|',
      $contentEditable = true(), '|', $showSyntaxDefinition = true(), '|', $headerScript, '|', $header, '|',
      $footer, '|', $baseUri)"/>
  </xsl:template>
</xsl:stylesheet>)X";

// Each template calls the function with another argument list: four strings, only three, or the
// number 42 where the cref belongs. Only the first turns output escaping off, so the generator's
// markup comes out as markup. exclude-result-prefixes keeps the lc declaration off the p element,
// which the expected texts rely on.
constexpr std::string_view kLinkXsl = R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:lc="urn:LumenarClassic" exclude-result-prefixes="lc">
  <xsl:output method="xml" omit-xml-declaration="yes"/>
  <xsl:template match="/call[@kind='four']"><p><xsl:value-of disable-output-escaping="yes"
    select="lc:GenerateHyperlink('html', string(@cref), 'Shown &lt;T&gt;', 'Title')"/></p></xsl:template>
  <xsl:template match="/call[@kind='three']"><p><xsl:value-of select="lc:GenerateHyperlink('html', 'T:A', 'A')"/></p></xsl:template>
  <xsl:template match="/call[@kind='number']"><p><xsl:value-of select="lc:GenerateHyperlink('html', 42, 'A', 'B')"/></p></xsl:template>
</xsl:stylesheet>)X";

// The toolchain folder given here comes back, with a slash added, as the baseUri that the
// ApplySettings cases expect.
TransformEngine make_engine(std::string_view html, std::string_view xml = kIdentityXml) {
  auto engine = TransformEngine::from_stylesheets("/opt/lumenar/toolchain", html, xml);
  // The message calls error() only when the result failed, since it is built from a condition of
  // its own.
  EXPECT_TRUE(engine.ok()) << (engine.ok() ? "" : engine.error().report());
  return std::move(engine).value();
}

TransformProcessor html_processor(const TransformEngine& engine) {
  auto p = engine.create_processor();
  EXPECT_TRUE(p.ok());
  return std::move(p).value();
}

// For transforms that must succeed; the tests of failures call transform_with_xslt themselves to
// look at the status and at what is left in `out`.
std::string run(TransformProcessor& p, std::string_view xml) {
  std::string out;
  auto st = transform_with_xslt(p, xml, out);
  EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error().report());
  return out;
}

// One processor takes the cases in turn, so the table also shows that parameters do not leak from
// page to page: the last case has no mode and must print no-base after three cases that set a
// base.
TEST(ApplySettings, PassesThePageParameters) {
  auto engine = make_engine(kParamsXsl);
  auto p = html_processor(engine);
  struct Case {
    const char* name;
    TransformSettings settings;
    std::string expected;
  };
  TransformSettings headers;
  headers.header_script = "";  // present but empty: not the default
  // The sheet's output method is text, so these tags print exactly as passed and show that the
  // value arrives as a string, not as markup to be read.
  headers.header = "<b>H</b>";
  headers.footer = "F";
  headers.compact = true;
  headers.show_syntax_definition = true;
  // The fields follow the concat in kParamsXsl. A flag that was not passed would print true,
  // because XPath turns the non-empty string 'unset' into true when it compares it with true(); a
  // printed false therefore proves that the flag was set. The preview case asks for editable
  // content and still expects false, as that option counts in design mode only. The empty field in
  // the last row is the header script that is present but empty.
  const Case cases[] = {
      {"build page", {}, "false|preview|false|false|false|default-script|default-header|default-footer|no-base"},
      {"preview", {.mode = DocEditorMode{DocEditorMode::Kind::Preview, true}},
       "true|preview|false|false|false|default-script|default-header|default-footer|/opt/lumenar/toolchain/"},
      {"design, editable", {.mode = DocEditorMode{DocEditorMode::Kind::Design, true}},
       "true|design|false|true|false|default-script|default-header|default-footer|/opt/lumenar/toolchain/"},
      {"design, read only", {.mode = DocEditorMode{DocEditorMode::Kind::Design, false}},
       "true|design|false|false|false|default-script|default-header|default-footer|/opt/lumenar/toolchain/"},
      {"texts", headers, "false|preview|true|false|true||<b>H</b>|F|no-base"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(apply_settings(p, c.settings).ok());
    EXPECT_EQ(run(p, "<topic/>"), c.expected);
  }
}

// Link echoes all four arguments into one anchor, so a lost or swapped argument shows in the
// output. Fail returns an error that names the cref, and Throw raises a C++ exception.
class FakeGenerator : public HyperlinkGenerator {
 public:
  enum class Behaviour { Link, Fail, Throw };
  explicit FakeGenerator(Behaviour b = Behaviour::Link) : behaviour_(b) {}
  support::Result<std::string> generate_hyperlink(std::string_view mode, std::string_view cref,
                                                  std::string_view display, std::string_view title) override {
    // Counted before the behaviour is chosen, so calls that fail or throw are counted too.
    ++calls;
    if (behaviour_ == Behaviour::Fail) return support::Error("no page for " + std::string(cref));
    if (behaviour_ == Behaviour::Throw) throw std::runtime_error("generator broke");
    return "<a href=\"" + std::string(cref) + "\" data-mode=\"" + std::string(mode) + "\" title=\"" +
           std::string(title) + "\">" + std::string(display) + "</a>";
  }
  // Atomic because the interface lets any thread call a generator.
  std::atomic<int> calls{0};

 private:
  Behaviour behaviour_;
};

TEST(GenerateHyperlink, StylesheetCallsReachTheGenerator) {
  auto engine = make_engine(kLinkXsl);
  auto p = html_processor(engine);
  struct Case {
    const char* name;
    const char* input;
    FakeGenerator::Behaviour behaviour;
    std::string output;  // empty: the transform fails
    std::string cause;
  };
  // In the first case the sheet's 'Shown &lt;T&gt;' reaches the generator as Shown <T> and comes
  // out unescaped. The others expect different causes for a wrong number of arguments, an argument
  // that is not a string and a generator that fails.
  const Case cases[] = {
      {"four strings", "<call kind='four' cref='T:Unit1.TList{T}'/>", FakeGenerator::Behaviour::Link,
       "<p><a href=\"T:Unit1.TList{T}\" data-mode=\"html\" title=\"Title\">Shown <T></a></p>\n", ""},
      {"three arguments", "<call kind='three'/>", FakeGenerator::Behaviour::Link, "",
       "The parameter is incorrect. (0x80070057)"},
      {"a number", "<call kind='number'/>", FakeGenerator::Behaviour::Link, "", "Variant is not a BSTR (0x8007025C)"},
      {"failing generator", "<call kind='four' cref='T:X'/>", FakeGenerator::Behaviour::Fail, "",
       "Unspecified error (0x80004005)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TransformSettings s;
    s.hyperlink_generator = std::make_shared<FakeGenerator>(c.behaviour);
    ASSERT_TRUE(apply_settings(p, s).ok());
    // Bytes already in the output show both rules at once: success appends after them, failure
    // leaves them alone.
    std::string out = "kept";
    auto st = transform_with_xslt(p, c.input, out);
    // An empty cause marks the case that must succeed.
    if (c.cause.empty()) {
      ASSERT_TRUE(st.ok()) << st.error().report();
      EXPECT_EQ(out, "kept" + c.output);
      continue;
    }
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message(), "Failed to transform data");
    ASSERT_FALSE(st.error().causes().empty());
    // The first cause is the general one with its code; the generator's own message comes further
    // down the chain, as the next test checks.
    EXPECT_EQ(st.error().causes()[0], c.cause);
    EXPECT_EQ(out, "kept") << "a failed transform leaves the caller's bytes alone";
  }
}

TEST(GenerateHyperlink, GeneratorErrorIsKeptAsCauseAndExceptionsComeBackOut) {
  auto engine = make_engine(kLinkXsl);
  auto p = html_processor(engine);
  TransformSettings s;
  s.hyperlink_generator = std::make_shared<FakeGenerator>(FakeGenerator::Behaviour::Fail);
  ASSERT_TRUE(apply_settings(p, s).ok());
  std::string out;
  auto st = transform_with_xslt(p, "<call kind='four' cref='T:X'/>", out);
  ASSERT_FALSE(st.ok());
  // The last link of the chain is the innermost reason, here the generator's own text with the
  // cref it was asked for.
  EXPECT_EQ(st.error().chain().back(), "no page for T:X");

  s.hyperlink_generator = std::make_shared<FakeGenerator>(FakeGenerator::Behaviour::Throw);
  // Changing `s` alone does not reach the processor; the new generator counts only once the
  // settings are applied again.
  ASSERT_TRUE(apply_settings(p, s).ok());
  // The exception must leave the transform with its type intact, although the generator was called
  // from inside the XSLT library's run.
  EXPECT_THROW((void)transform_with_xslt(p, "<call kind='four' cref='T:X'/>", out), std::runtime_error);
  EXPECT_TRUE(out.empty());
}

TEST(GenerateHyperlink, WithoutGeneratorTheFunctionIsUnknown) {
  auto engine = make_engine(kLinkXsl);
  auto p = html_processor(engine);
  TransformSettings s;
  // A generator is set first, so the failure below proves that the second apply_settings removed
  // it, not merely that none was ever there.
  s.hyperlink_generator = std::make_shared<FakeGenerator>();
  ASSERT_TRUE(apply_settings(p, s).ok());
  ASSERT_TRUE(apply_settings(p, TransformSettings{}).ok());  // the next page drops it
  std::string out;
  auto st = transform_with_xslt(p, "<call kind='four' cref='T:X'/>", out);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "Failed to transform data");
}

TEST(ParseMessages, CaretLineFollowsThePosition) {
  struct Case {
    const char* name;
    std::string xml;
    std::string caret_line;
  };
  // Each name gives the column reported on the last line. In the third case eight blanks put '&'
  // in column 9, so the parser reports 10 and nine blanks come before the caret. For columns 1 and
  // 2 the caret line is expected to be empty.
  const Case cases[] = {
      // The parser reports the position after a stray "&".
      {"position 1", "<a>\n</a>\n<b/>", ""},
      {"position 2", "<a>\n&</a>", ""},
      {"position 10", "<a>\n        &</a>", std::string(9, ' ') + "^"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = check_xml_document(c.xml);
    ASSERT_FALSE(st.ok());
    const std::string& m = st.error().message();
    // rfind with position 0 can only match at the very start, so this is a test for a prefix.
    EXPECT_EQ(m.rfind("Error 0x", 0), 0u) << m;
    // The last line end of the message parts the caret line from the source line before it.
    size_t nl = m.rfind('\n');
    ASSERT_NE(nl, std::string::npos);
    EXPECT_EQ(m.substr(nl + 1), c.caret_line) << m;
    // The source line comes right before the caret line.
    std::string line = c.xml.substr(c.xml.rfind('\n') + 1);
    // `nl` is the index just past the source line. For "&</a>", which has 5 bytes, the text
    // compared starts at nl - 5. Taking the input's last line works because every case has its
    // fault there.
    EXPECT_EQ(m.substr(nl - line.size(), line.size()), line) << m;
  }
}

TEST(ParseMessages, CodeIsUpperCaseHexWithoutLeadingZeros) {
  // Error 76 is 4 * 16 + 12, hence 0x4C: the letter shows the upper case, and a padded number
  // would break the prefix.
  auto st = check_xml_document("<a></b>");
  ASSERT_FALSE(st.ok());
  // libxml2's "opening and ending tag mismatch" is error 76.
  EXPECT_EQ(st.error().message().rfind("Error 0x4C: ", 0), 0u) << st.error().message();
}

TEST(Transform, IllFormedInputFailsBeforeTheStylesheetRuns) {
  auto engine = make_engine(kLinkXsl);
  auto p = html_processor(engine);
  // The test keeps its own pointer to the generator so that it can read the call count after the
  // run.
  auto gen = std::make_shared<FakeGenerator>();
  TransformSettings s;
  s.hyperlink_generator = gen;
  ASSERT_TRUE(apply_settings(p, s).ok());
  std::string out = "x";
  auto st = transform_with_xslt(p, "<call kind='four' cref='T:X'>", out);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message().rfind("Error 0x", 0), 0u);
  // The element is never closed, so parsing fails first. A count of zero shows that no template
  // ran on the part that could be read.
  EXPECT_EQ(gen->calls.load(), 0);
  EXPECT_EQ(out, "x");
}

TEST(Transform, StylesheetRunTimeFailureKeepsItsReason) {
  // The sheet makes the text "partial" before it stops itself, so the check of `out` at the end
  // also shows that output made before the failure is not handed over.
  auto engine = make_engine(R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
    <xsl:template match="/">partial<xsl:message terminate="yes">stopped by the sheet</xsl:message></xsl:template>
  </xsl:stylesheet>)X");
  auto p = html_processor(engine);
  ASSERT_TRUE(apply_settings(p, {}).ok());
  std::string out = "kept";
  auto st = transform_with_xslt(p, "<a/>", out);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "Failed to transform data");
  ASSERT_FALSE(st.error().causes().empty());
  // Searched for rather than compared whole, so other text may stand around the sheet's message.
  EXPECT_NE(st.error().causes()[0].find("stopped by the sheet"), std::string::npos) << st.error().report();
  EXPECT_EQ(out, "kept");
}

// Puts a real, readable file on disk, so that its text staying out of the results cannot be
// explained by a missing file.
class SecretFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() /
            ("lumenar-transform-secret-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::ofstream(path_) << "TOP-SECRET";
  }
  void TearDown() override { std::filesystem::remove(path_); }
  std::filesystem::path path_;
};

TEST_F(SecretFile, InputsAndStylesheetsReadNoOtherFile) {
  auto engine = make_engine(kIdentityXml);
  auto p = html_processor(engine);
  const std::string url = "file://" + path_.string();
  // An external entity in the input.
  std::string doc = "<!DOCTYPE summary [<!ENTITY s SYSTEM \"" + url + "\">]><summary>&s;</summary>";
  // Either outcome of this run is accepted; what counts is that the file's text does not appear.
  std::string out;
  (void)transform_with_xslt(p, doc, out);
  EXPECT_EQ(out.find("TOP-SECRET"), std::string::npos) << out;

  // document() in a stylesheet.
  std::string reader = R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
    <xsl:template match="/"><r><xsl:copy-of select="document(')X" + url + R"X(')"/></r></xsl:template></xsl:stylesheet>)X";
  // make_engine expects the sheet to compile, so the refusal has to come at run time. The run must
  // also fail as a whole instead of giving an empty r element.
  auto engine2 = make_engine(reader);
  auto p2 = html_processor(engine2);
  std::string out2;
  auto st = transform_with_xslt(p2, "<a/>", out2);
  EXPECT_EQ(out2.find("TOP-SECRET"), std::string::npos);
  EXPECT_FALSE(st.ok());

  // xsl:document may not write anywhere.
  std::filesystem::path written = path_.string() + ".out";
  // xsl:document comes from XSLT 1.1, hence the version of this sheet.
  std::string writer = R"X(<xsl:stylesheet version="1.1" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
    <xsl:template match="/"><xsl:document href=")X" + written.string() + R"X("><x/></xsl:document></xsl:template></xsl:stylesheet>)X";
  auto engine3 = make_engine(writer);
  auto p3 = html_processor(engine3);
  std::string out3;
  EXPECT_FALSE(transform_with_xslt(p3, "<a/>", out3).ok());
  // A reported failure is not enough: the file could have been made before the error, so the disk
  // is checked too.
  EXPECT_FALSE(std::filesystem::exists(written));
}

TEST(Engine, OpeningTheXsltLibraryNamesWhatFailed) {
  // The second file cannot be opened at all, while the third opens but lacks a needed function, so
  // both kinds of reason are covered.
  const std::pair<const char*, std::string> cases[] = {
      {"libxslt.so.1", ""},
      {"liblumenar-no-such-xslt.so.1", "cannot load the XSLT library: liblumenar-no-such-xslt.so.1: cannot open"},
      // The XML library it builds on has none of its functions.
      {"libxml2.so.2", "cannot load the XSLT library: missing xsltInit in libxml2.so.2"},
  };
  for (const auto& [file, error] : cases) {
    const std::string got = xslt_library_error(file);
    // An empty expectation is compared with the whole text, so success must give exactly nothing.
    // The others compare only their own length, which leaves the rest of the loader's wording
    // free.
    EXPECT_EQ(error.empty() ? got : got.substr(0, error.size()), error) << file;
  }
}

TEST(Engine, StylesheetFailuresAreReported) {
  // This text is not even well-formed XML, so the parse message is expected. The next one parses
  // but holds an unknown xsl element, so it has to fail in the compile step.
  auto bad_xml = TransformEngine::from_stylesheets("/t", "<xsl:stylesheet", kIdentityXml);
  ASSERT_FALSE(bad_xml.ok());
  EXPECT_EQ(bad_xml.error().message().rfind("Error 0x", 0), 0u);

  auto bad_xslt = TransformEngine::from_stylesheets(
      "/t", R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"><xsl:bogus/></xsl:stylesheet>)X",
      kIdentityXml);
  EXPECT_FALSE(bad_xslt.ok());

  // The byte 0xFF cannot occur in UTF-8. It sits in the second stylesheet, which shows that both
  // are checked when the engine is made.
  auto not_utf8 = TransformEngine::from_stylesheets("/t", kIdentityXml, "<a>\xff</a>");
  EXPECT_FALSE(not_utf8.ok());
}

TEST(Engine, TypeLibraryMustBeAReadableFile) {
  auto missing = TransformEngine::create("/t", "/nonexistent/dir/lumenar");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "Failed to load type library from '/nonexistent/dir/lumenar'");
  // The temporary folder exists, so this shows that being there is not enough: the path must name
  // a file.
  auto dir = TransformEngine::create("/t", std::filesystem::temp_directory_path());
  EXPECT_FALSE(dir.ok());

  // A program deep in the folder tree: its path is used whole.
  auto root = std::filesystem::temp_directory_path() /
              ("lumenar-deep-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  auto deep = root;
  // Each round adds a slash and 30 letters, so the twelve folders alone add 12 * 31 = 372
  // characters.
  for (int i = 0; i < 12; ++i) deep /= std::string(30, static_cast<char>('a' + i));
  std::filesystem::create_directories(deep);
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before the engine opens it. Its content is no type library, yet creation is expected to
  // succeed.
  std::ofstream(deep / "lumenar") << "program";
  ASSERT_GT((deep / "lumenar").string().size(), 260u);
  auto long_path = TransformEngine::create("/t", deep / "lumenar");
  EXPECT_TRUE(long_path.ok()) << long_path.error().report();
  std::filesystem::remove_all(root);
}

TEST(Engine, ProgramStylesheetsCompileAndModulePathIsWhole) {
  ASSERT_TRUE(com_initialize().ok());
  // Called a second time because callers may repeat the set-up.
  ASSERT_TRUE(com_initialize().ok());
  auto self = current_module_path();
  ASSERT_TRUE(self.ok());
  EXPECT_TRUE(std::filesystem::is_regular_file(*self));
  // Ties the test to the name of its own program; building it under another name makes this fail.
  EXPECT_EQ(self->filename(), "platform_xslt_tests");
  // The test program's own file serves as the type library, as it is sure to exist and be
  // readable.
  auto engine = TransformEngine::create("/opt/lumenar", *self);
  ASSERT_TRUE(engine.ok()) << engine.error().report();
  EXPECT_TRUE(engine->create_processor().ok());
  EXPECT_TRUE(engine->create_second_processor().ok());
}

TEST(Engine, ProcessorsOutliveTheEngineAndRunOnManyThreads) {
  // Declared outside the block so that the processor outlives the engine made inside it; optional
  // because a processor cannot be default-constructed here.
  std::optional<TransformProcessor> kept;
  {
    auto engine = make_engine(kLinkXsl);
    kept.emplace(html_processor(engine));
  }
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  auto engine = make_engine(kLinkXsl);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // Each thread takes its own processor from the shared engine, since one processor may be
      // used by only one thread at a time.
      auto p = engine.create_processor();
      TransformSettings s;
      s.hyperlink_generator = std::make_shared<FakeGenerator>();
      // A failed set-up just ends the thread; the missing runs then show in the final count.
      if (!apply_settings(*p, s).ok()) return;
      for (int i = 0; i < 20; ++i) {
        std::string out;
        if (transform_with_xslt(*p, "<call kind='four' cref='T:X'/>", out).ok() && out.find("T:X") != std::string::npos)
          ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  // 4 threads with 20 runs each make 80, so a single failed or wrong run is noticed.
  EXPECT_EQ(good.load(), 80);
  TransformSettings s;
  s.hyperlink_generator = std::make_shared<FakeGenerator>();
  // The engine that made this processor is gone by now, so its stylesheet must have been kept
  // alive by the processor itself.
  ASSERT_TRUE(apply_settings(*kept, s).ok());
  EXPECT_NE(run(*kept, "<call kind='four' cref='T:Y'/>").find("T:Y"), std::string::npos);
}


// One input written as text and made node by node must give the same
// tree: the identity sheet copies every node, blanks and joined texts
// included. Shapes that the tree cannot stand for leave it not ok.
TEST(InputDocument, MakesTheTreeTheParserReadsFromTheWritersText) {
  using Calls = void (*)(support::xml::XmlWriter*, InputDocument*);
  // Each case calls the same writer methods on whichever side it is given.
#define BOTH(body)                                                         \
  [](support::xml::XmlWriter* xw, InputDocument* in) {                     \
    if (xw) { auto& w = *xw; body; }                                       \
    if (in) { auto& w = *in; body; }                                       \
  }
  // BOTH puts the same calls into two branches, where `w` is the text writer or the tree, so the
  // two sides cannot drift apart. The last three cases must leave the tree not ok: a control
  // character, a b element left open, and a carriage return that ends raw markup just before a
  // line feed, which a parser reading the joined text would take as one line end.
  const struct {
    const char* name;
    Calls calls;
    bool tree_ok;
  } cases[] = {
      {"nested elements, attributes and indentation",
       BOTH(w.start_element("topic"); w.attribute("id", "T:A"); w.start_element("title"); w.text("A"); w.end_element();
            w.start_element("members"); w.text_element("member", "x"); w.close_element(true); w.end_element()),
       true},
      {"escaped characters and line ends in texts and attributes",
       BOTH(w.start_element("t"); w.attribute("a", "<&>\"' x"); w.text("a < b && c > 'd' \"e\"\r\nnext\rlast\n");
            w.end_element()),
       true},
      {"raw markup of the simple shapes joins the texts beside it",
       BOTH(w.start_element("t"); w.text("before "); w.raw("x <b>bold &amp; <i>it</i></b> &#x41;&#66;&lt;<br/>");
            w.text(" after"); w.raw(" plain"); w.end_element()),
       true},
      {"raw markup the parser reads: attributes, comments, CDATA",
       BOTH(w.start_element("t"); w.raw("<a href=\"u?x=1&amp;y\">link</a><!-- c --><![CDATA[<raw>]]>"); w.text("z");
            w.end_element()),
       true},
      {"an element closed empty and one closed with an end tag",
       BOTH(w.start_element("t"); w.start_element("e"); w.close_element(true); w.start_element("f"); w.end_element();
            w.end_element()),
       true},
      {"a character XML refuses", BOTH(w.start_element("t"); w.text("bad \x01"); w.end_element()), false},
      {"raw markup that is not well formed", BOTH(w.start_element("t"); w.raw("<b>open"); w.end_element()), false},
      {"raw markup ending in a carriage return", BOTH(w.start_element("t"); w.raw("<b/>\r"); w.text("\nx"); w.end_element()),
       false},
  };
#undef BOTH
  auto engine = make_engine(kIdentityXml);
  auto p = html_processor(engine);
  ASSERT_TRUE(apply_settings(p, {}).ok());
  // One document serves all cases, so reset() is also tested after a transform used it up and
  // after a case left it not ok.
  InputDocument input;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::xml::XmlWriter writer;
    writer.reset();
    // The text is written for the refused cases too, so that a failing check can print it.
    c.calls(&writer, nullptr);
    const std::string text = writer.finish();
    input.reset();
    c.calls(nullptr, &input);
    ASSERT_EQ(input.ok(), c.tree_ok) << text;
    // A refused tree has nothing to compare; a caller would transform the text instead.
    if (!c.tree_ok) continue;
    std::string from_tree;
    ASSERT_TRUE(transform_document(p, input, from_tree).ok());
    EXPECT_EQ(from_tree, run(p, text)) << text;
  }
  // Used up by the transform, it refuses to run again until it is made anew.
  std::string out;
  EXPECT_FALSE(transform_document(p, input, out).ok());
}

}  // namespace
}  // namespace platform::xslt

namespace platform::xslt {
namespace {

// Our HTML writer against the library's on the same result: the bytes must
// be the same, and the shapes it does not know are left to the library.
TEST(HtmlWriter, WritesTheLibrarysBytesOrLeavesTheResultToIt) {
  // These are the settings html_output_settings accepts. The last two cases each change one of
  // them, by leaving out the doctype or by turning indentation on, and must then go to the
  // library.
  constexpr std::string_view kPageOutput =
      R"(method="html" encoding="utf-8" indent="no" doctype-system="about:legacy-compat")";
  // Texts with every character the writers treat apart.
  constexpr std::string_view kInput =
      "<r><v>a&amp;b&lt;c&gt;d\"e'f g&#9;h&#10;i&#13;&#127;&#160; \xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80 {j}&amp;{k}&amp;#1;"
      "</v><dq>q\"q</dq><sq>q'q</sq><lead>  &#9;&#10;&#13;x y</lead>"
      "<all> !\"#$%&amp;'()*+,-./0123456789:;&lt;=&gt;?@ABCXYZ[\\]^_`abcxyz{|}~&#127;</all></r>";
  // The input's parts pick the branches of the writer: v holds both kinds of quote, dq and sq one
  // kind each, and lead starts with blanks that an address drops. In an attribute the end of v,
  // "&{k}&#1;", is written as "&{k}&amp;#1;". The cases marked false each hold one thing that
  // makes the writer give up.
  const struct {
    const char* name;
    std::string_view output;
    const char* body;  // the result of the template for "/"
    bool own;          // written by our writer
  } cases[] = {
      {"the page's frame: doctype, the head's content type, empty elements", kPageOutput,
       R"(<html><head><meta charset="utf-8"/><title>T <xsl:value-of select="/r/v"/></title><base href="x"/></head>
          <body><br/><img src="a b" alt="x"/><p/></body></html>)",
       true},
      {"an empty head still gets its content type", kPageOutput, "<html><head/><body/></html>", true},
      {"texts: markup characters escaped, the rest as it is", kPageOutput,
       R"(<html><head/><body><xsl:value-of select="/r/v"/><pre><xsl:value-of select="/r/lead"/></pre></body></html>)",
       true},
      {"attributes: the quote the value leaves free, '&' before '{' kept", kPageOutput,
       R"(<html><head/><body><span title="{/r/v}" class=""/><span title="{/r/dq}"/><span title="{/r/sq}"/>
          <div title="{/r/all}" data-a-href="{/r/all}"/><b><xsl:attribute name="title">a<xsl:value-of select="/r/sq"/>b</xsl:attribute></b></body></html>)",
       true},
      {"addresses: leading blanks dropped, bytes outside the kept ones as %XX", kPageOutput,
       R"(<html><head/><body><a href="{/r/all}" name="{/r/v}">x</a><img src="{/r/lead}"/><div action="{/r/v}"/>
          <span name="{/r/v}" HREF="{/r/dq}"/><a Name="{/r/lead}"/></body></html>)",
       true},
      {"script and style texts and unescaped output as they are", kPageOutput,
       R"(<html><head><style>a &gt; b &amp; "c"</style><script><xsl:value-of select="/r/v"/></script></head>
          <body><xsl:value-of select="/r/v" disable-output-escaping="yes"/><xsl:text disable-output-escaping="yes">&lt;wbr&gt;</xsl:text></body></html>)",
       true},
      {"nested elements, end tags for elements without content", kPageOutput,
       R"(<html><head/><body><div class="a"><table><tr><th>N</th><td/></tr></table><ul><li><code>c</code></li></ul>
          <ol><li><i>i</i><u>u</u></li></ol><h1><span/></h1></div></body></html>)",
       true},
      {"an element the writer does not know", kPageOutput, "<html><head/><body><hr/><embed/><wbr/></body></html>",
       false},
      {"an attribute written by its name alone", kPageOutput,
       R"(<html><head/><body><span nowrap="nowrap"/></body></html>)", false},
      {"a comment", kPageOutput, "<html><head/><body><xsl:comment>c</xsl:comment></body></html>", false},
      {"an element in a namespace", kPageOutput, R"(<html><head/><body><x:e xmlns:x="urn:x"/></body></html>)", false},
      {"a head that declares its content type", kPageOutput,
       R"(<html><head><meta http-equiv="Content-Type" content="text/html"/></head><body/></html>)", false},
      {"text beside the root element", kPageOutput, "<html><head/><body/></html>tail", false},
      {"a root element other than html", kPageOutput, "<div>x</div>", false},
      {"other output settings", R"(method="html" encoding="utf-8" indent="no")", "<html><head/><body/></html>",
       false},
      {"indented output", R"(method="html" encoding="utf-8" indent="yes" doctype-system="about:legacy-compat")",
       "<html><head/><body><div><p>x</p></div></body></html>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The body is pasted into the template as it is, so it must be well-formed XSLT in itself.
    const std::string sheet = std::string(R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)") +
                              "<xsl:output " + std::string(c.output) + "/><xsl:template match=\"/\">" + c.body +
                              "</xsl:template></xsl:stylesheet>";
    auto engine = make_engine(sheet);
    auto p = html_processor(engine);
    ASSERT_TRUE(apply_settings(p, {}).ok());
    // A new processor starts with its own writer, so nothing has to be set for the first run.
    const std::string own = run(p, kInput);
    EXPECT_EQ(last_html_writer(p) == HtmlWriter::Own, c.own);
    // The choice stays with the processor, so the same result is now made by the library's writer.
    set_html_writer(p, HtmlWriter::Library);
    const std::string library = run(p, kInput);
    EXPECT_EQ(last_html_writer(p), HtmlWriter::Library);
    // For a refused shape both texts come from the library, so equality also shows that the
    // attempt left no stray bytes, such as a doctype already written, in front of the library's
    // output.
    EXPECT_EQ(own, library);
  }
}

}  // namespace
}  // namespace platform::xslt
