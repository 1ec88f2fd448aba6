// The comment XML pass, cref resolution through the analyser, the stored
// documentation of a run, and the unit check's problem positions, over the
// documentation fixture.

#include "korvex/analysis/doc_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "korvex/analysis/checked_docs.h"
#include "korvex/analysis/member_walk.h"
#include "korvex/analysis/tests/doc_fixture.h"
#include "korvex/analysis/tests/fixture.h"
#include "korvex/db/relations.h"
#include "korvex/db/views.h"
#include "korvex/display/doc_id.h"
#include "platform/fs/temp_dir.h"
#include "support/log/log.h"

namespace korvex::analysis {

// gtest finds this by argument-dependent lookup, so it stands in the namespace of UnitDocProblem
// and not in the unnamed one below. Without it a failed comparison would print the raw bytes of
// the problems.
void PrintTo(const UnitDocProblem& p, std::ostream* os) {
  *os << "{" << p.message << ", file " << p.file.value << ", " << p.line << ":" << p.column << "}";
}

namespace {

using testing::DocsGroup;
using testing::find_sym;

// Looks in DocUnit of the docs project only; a symbol of another unit, such as TOther, goes
// through find_sym directly.
types::Sym docs_sym(DocsGroup& g, db::RootDatabase& db, std::string_view path) {
  return find_sym(db, db::project_package(db, g.docs), "DocUnit", path);
}

// The tests take expected ids from here instead of spelling them out, so they check which symbol a
// cref reaches and not how an id is written.
std::string doc_id(db::RootDatabase& db, types::Sym sym) {
  db::TypesDb t(db);
  return display::documentation_id(t, sym);
}

// Runs the pass on one comment at a time, always as if it stood on TLinks, and compares the
// rewritten text, the problems with their offsets and the two flags.
TEST(CommentXml, PassRewritesCrefsImagesAndReportsProblemsAtTheirOffsets) {
  support::log::set_target_level("korvex_utils", support::log::Level::Off);
  DocsGroup g;
  Analysis a = g.host.snapshot();
  db::RootDatabase& db = a.db();
  const types::Sym links = docs_sym(g, db, "TLinks");
  ASSERT_TRUE(links);
  const std::string draw = doc_id(db, docs_sym(g, db, "TBase.Draw"));
  const std::string base = doc_id(db, docs_sym(g, db, "TBase"));
  // Keeps the cases below from passing on an empty or wrong id; a method's documentation id begins
  // with "M:".
  ASSERT_TRUE(draw.starts_with("M:")) << draw;

  struct Problem {
    // Compared as a prefix, so a case can leave out the detail that ends a message; an empty one
    // matches any message and checks only the offset.
    std::string message;
    // Counted from 0 in the comment as written, before crefs are replaced: in "ab <seealso
    // cref=..." the element stands at 3.
    uint64_t offset;
  };
  struct Case {
    const char* name;
    std::string text;
    // When false, crefs are neither resolved nor rewritten, and an unknown one is no problem.
    bool check = true;
    // Drops only the problem: an unresolved cref is still rewritten with the "!:" prefix.
    bool allow = false;
    std::string xml;  // empty: the text unchanged
    std::vector<Problem> problems = {};
    // Broken tags clear this; a cref that cannot be resolved or parsed does not.
    bool well_formed = true;
    // Set by the self-closing form only, and even when other tags of the comment are broken.
    bool exclude = false;
  };
  // Problems come in the order they are found, not by offset. In "<b>x</i> <see cref=...", the
  // wrong end tag at 4 and the cref at 9 precede the b at 0, whose missing end shows only when the
  // text runs out. A wrong or stray end tag lets the pass go on, so a later cref or exclude still
  // counts. A bad start tag ends it: after "<1>" or the unfinished "<para" the cref to Nope is
  // neither rewritten nor reported.
  const std::vector<Case> cases = {
      {"summary", "x <summary>Hi</summary> y", true, false, "", {}},
      {"exclude", "<exclude/>", true, false, "", {}, true, true},
      {"exclude written open and closed", "<exclude></exclude>", true, false, "", {}, true, false},
      {"href wins over cref", "<see href=\"http://e.org\" cref=\"Nope\">e</see>", true, false, "", {}},
      {"langword only", "a <see langword=\"null\"/>", true, false, "",
       {{"Xml doc syntax error: cref attribute is required", 2}}},
      {"method cref", "<see cref=\"TBase.Draw\" x=\"1\">d</see>", true, false,
       "<see cref=\"" + draw + "\" data-cref=\"TBase.Draw\">d</see>", {}},
      {"exception cref", "<exception cref=\"TBase\">e</exception>", true, false,
       "<exception cref=\"" + base + "\" data-cref=\"TBase\">e</exception>", {}},
      {"unresolved", "ab <seealso cref=\"Nope\"/>", true, false, "ab <seealso cref=\"!:Nope\" data-cref=\"Nope\"/>",
       {{"Cref unresolved 'Nope'", 3}}},
      {"unresolved allowed", "<see cref=\"Nope\"/>", true, true, "<see cref=\"!:Nope\" data-cref=\"Nope\"/>", {}},
      {"crefs not checked", "<see cref=\"Nope\"/>", false, false, "", {}},
      {"cref syntax", "<see cref=\"A(\"/>", true, false, "", {{"Cref syntax error 'A(': ", 0}}},
      {"cref that cannot be unescaped", "<see cref=\"A&foo;\"/>", true, false, "",
       {{"Xml doc syntax error: ", 0}}},
      {"entities", "a &lt; &foo; &#65; &amp;", true, false, "",
       {{"Unresolved entity reference 'foo'", 7}, {"Unresolved entity reference '#65'", 13}}},
      {"unclosed start tag", "<para <b>x</b></para> <see cref=\"Nope\"/>", true, false, "",
       {{"Invalid start tag.", 0}}, false},
      {"mismatched end tag goes on", "<b>x</i> <see cref=\"Nope\"/><exclude/>", true, false,
       "<b>x</i> <see cref=\"!:Nope\" data-cref=\"Nope\"/><exclude/>",
       {{"Mismatched end tag", 4}, {"Cref unresolved 'Nope'", 9}, {"The element 'b' is not closed", 0}}, false, true},
      // An element still open at the end loses the page what follows it.
      {"element left open", "<summary>Unclosed summary", true, false, "",
       {{"The element 'summary' is not closed before the end of the comment", 0}}, false},
      {"elements left open, outermost first", "<remarks>a <b>b <i>c</i>", true, false, "",
       {{"The element 'remarks' is not closed", 0}, {"The element 'b' is not closed", 11}}, false},
      {"closed in the end", "<remarks><b>b</b></remarks>", true, false, "", {}},
      {"stray end tag goes on", "</p><exclude/>", true, false, "", {{"End tag `</p>` without", 0}}, false, true},
      {"bad markup ends the pass", "<b>x</b> <1> <see cref=\"Nope\"/>", true, false, "", {{"", 10}}, false},
      {"as written", "<para  a='1' >x &amp; y<!-- c --><?pi d?><![CDATA[<z>]]></para >", true, false, "", {}},
      {"display text", "<see cref=\"DocUnit|TList{T}\"/>", true, false, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string scratch;
    // A new context for each case, so nothing resolved in one case can reach the next.
    DocXmlContext cx(db);
    // In order: the folder that image paths start from, the resources folder (none here), whether
    // crefs are checked, whether unresolved ones are allowed, and the list that collects images.
    DocXmlOptions options{"/src/unit", std::nullopt, c.check, c.allow, nullptr};
    DocParse r = parse_comment_xml(cx, links, c.text, options, scratch);
    // Wrapped in a string_view because comparing two char pointers would compare addresses. This
    // case looks only at the resolved entry and then leaves the loop: its empty xml would
    // otherwise demand unchanged text, although the cref is rewritten.
    if (std::string_view(c.name) == "display text") {
      ASSERT_EQ(r.resolved.size(), 1u);
      EXPECT_EQ(r.resolved.begin()->second.cref, "DocUnit.TList<T>");
      EXPECT_TRUE(r.problems.empty());
      continue;
    }
    EXPECT_EQ(r.doc.xml, c.xml.empty() ? c.text : c.xml);
    // Stops the case when the counts differ, so that the loop below cannot index past the problems
    // found.
    ASSERT_EQ(r.problems.size(), c.problems.size());
    for (size_t i = 0; i < c.problems.size(); ++i) {
      EXPECT_TRUE(r.problems[i].message.starts_with(c.problems[i].message)) << r.problems[i].message;
      EXPECT_EQ(r.problems[i].offset, c.problems[i].offset) << r.problems[i].message;
    }
    EXPECT_EQ(r.well_formed, c.well_formed);
    EXPECT_EQ(r.exclude, c.exclude);
  }
}

// The range is stored as two offsets into the rewritten text, the end being exclusive, and it
// exists only once the closing tag has been met.
TEST(CommentXml, SummaryRangeCoversTheWholeElementOnlyWhenBothTagsAreSeen) {
  DocsGroup g;
  Analysis a = g.host.snapshot();
  DocXmlContext cx(a.db());
  std::string scratch;
  const DocXmlOptions options{"/src", std::nullopt, false, false, nullptr};
  // A null symbol will do here, as crefs are not checked and nothing has to be resolved from a
  // scope.
  DocParse r = parse_comment_xml(cx, types::Sym(), "x <summary>Hi &amp; more</summary> y", options, scratch);
  ASSERT_TRUE(r.doc.has_summary);
  // The element starts after "x " at 2 and is 32 characters long, so the range is 2 to 34. It
  // includes both tags, and the entity stays escaped.
  EXPECT_EQ(r.doc.xml.substr(r.doc.summary_start, r.doc.summary_end - r.doc.summary_start),
            "<summary>Hi &amp; more</summary>");
  EXPECT_FALSE(parse_comment_xml(cx, types::Sym(), "<summary/>", options, scratch).doc.has_summary);
  EXPECT_FALSE(parse_comment_xml(cx, types::Sym(), "<summary>open", options, scratch).doc.has_summary);
}

// The files are real ones in a temporary folder, because the pass looks at the disk to decide
// whether an image can be published.
TEST(CommentXml, ImagesMoveToTheResourcesFolderAndUrlsStay) {
  DocsGroup g;
  Analysis a = g.host.snapshot();
  DocXmlContext cx(a.db());
  std::string scratch;
  platform::fs::TempDir dir;
  // Comes before the streams below: an ofstream does not create folders and would fail without a
  // word.
  std::filesystem::create_directories(dir / "unit/img");
  // The content is no real picture, so accepting this file cannot depend on decoding it. The
  // temporary stream closes at the end of the statement, which puts the bytes on disk before the
  // pass runs.
  std::ofstream(dir / "unit/img/pic.png") << "png";
  std::ofstream(dir / "unit/notes.txt") << "text";
  // Collects the images of every call that gets these options, whereas the images of a result are
  // those of its own comment.
  std::vector<ImageRef> run;
  const std::string unit = dir / "unit";
  const DocXmlOptions options{unit, "resources", false, false, &run};
  DocParse r = parse_comment_xml(cx, types::Sym(), "<img alt='a \"q\"' src=\"img\\pic.png\"/>", options, scratch);
  // Attributes are written back in double quotes, so the quotes inside alt become &quot;. The
  // published path keeps only the file name: img\pic.png turns into resources/pic.png.
  EXPECT_EQ(r.doc.xml, "<img alt=\"a &quot;q&quot;\" src=\"resources/pic.png\"/>");
  ASSERT_EQ(r.images.size(), 1u);
  // The file on disk comes first, with the backslash of the comment turned into a slash, then the
  // path the page uses.
  EXPECT_EQ(r.images[0], (ImageRef{unit + "/img/pic.png", "resources/pic.png"}));
  EXPECT_EQ(run, r.images);
  EXPECT_TRUE(r.problems.empty());

  DocParse url = parse_comment_xml(cx, types::Sym(), "<img src=\"https://e.org/pic.png\"/>", options, scratch);
  EXPECT_EQ(url.doc.xml, "<img src=\"https://e.org/pic.png\"/>");
  EXPECT_TRUE(url.images.empty());
  // Still the one entry from the first call; a URL is not collected.
  EXPECT_EQ(run.size(), 1u);

  // A missing image or a file that is no image: not published, the source
  // kept as written (an empty one hid the fault), and a problem at the
  // element, as the check reports any comment problem.
  DocParse bad = parse_comment_xml(cx, types::Sym(), "<para>See <img src=\"gone.png\"/> and <img src='notes.txt'/></para>",
                                   options, scratch);
  // Both sources keep their values, and only the quotes around notes.txt change to double ones.
  EXPECT_EQ(bad.doc.xml, "<para>See <img src=\"gone.png\"/> and <img src=\"notes.txt\"/></para>");
  EXPECT_TRUE(bad.images.empty());
  EXPECT_EQ(run.size(), 1u);
  ASSERT_EQ(bad.problems.size(), 2u);
  EXPECT_EQ(bad.problems[0].message, "Image 'gone.png' not found: " + unit + "/gone.png");
  // "<para>" takes 6 characters and "See " 4, so the first element stands at 10. It is 21 long and
  // " and " adds 5, which puts the second one at 36.
  EXPECT_EQ(bad.problems[0].offset, 10u);
  EXPECT_EQ(bad.problems[1].message, "Image 'notes.txt' is not published: " + unit + "/notes.txt is not an image file");
  EXPECT_EQ(bad.problems[1].offset, 36u);
  // An image problem says nothing about the markup, so the comment still counts as well formed.
  EXPECT_TRUE(bad.well_formed);
}

TEST(CommentXml, CrefsResolveThroughTheAnalyserWithTheirLocations) {
  DocsGroup g;
  Analysis a = g.host.snapshot();
  db::RootDatabase& db = a.db();
  const types::Sym links = docs_sym(g, db, "TLinks");
  // Declared in another project's unit, which shows that a cref written in DocUnit can reach
  // beyond its own project.
  const types::Sym other = find_sym(db, db::project_package(db, g.other), "OtherUnit", "TOther");
  ASSERT_TRUE(other);
  struct Case {
    const char* cref;
    types::Sym target;
    const char* display;
    const char* file;
  };
  // A bar parts the unit from the name and braces stand for angle brackets, as "<" is not allowed
  // inside an XML attribute: "DocUnit|TList{T}" is displayed as "DocUnit.TList<T>". The location
  // of TIncluded is the include file that holds its declaration, not the unit that includes it.
  const Case cases[] = {
      {"TBase", docs_sym(g, db, "TBase"), "TBase", "DocUnit.pas"},
      {"TBase.Draw", docs_sym(g, db, "TBase.Draw"), "TBase.Draw", "DocUnit.pas"},
      {"DocUnit|TList{T}", docs_sym(g, db, "TList"), "DocUnit.TList<T>", "DocUnit.pas"},
      {"TIncluded", docs_sym(g, db, "TIncluded"), "TIncluded", "DocInc.inc"},
      {"OtherUnit.TOther", other, "OtherUnit.TOther", "OtherUnit.pas"},
  };
  DocXmlContext cx(db);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cref);
    // Checked first, because the expected id below is worked out from this symbol.
    ASSERT_TRUE(c.target);
    CrefOutcome r = resolve_cref_value(cx, links, c.cref);
    ASSERT_TRUE(r.resolved) << (r.error ? r.error->display() : "");
    EXPECT_EQ(r.resolved->documentation_id, doc_id(db, c.target));
    EXPECT_EQ(*r.new_cref, r.resolved->documentation_id);
    EXPECT_EQ(r.resolved->cref, c.display);
    // The text of the comment is kept next to the new id; the pass writes it out as data-cref.
    EXPECT_EQ(r.written, c.cref);
    ASSERT_TRUE(r.resolved->location);
    EXPECT_TRUE(r.resolved->location->uri.starts_with("file:///")) << r.resolved->location->uri;
    EXPECT_TRUE(r.resolved->location->uri.ends_with(c.file)) << r.resolved->location->uri;
  }
  // nullopt stands for an element without a cref attribute. It yields an error and no new value,
  // so the pass leaves such an element as it was written.
  CrefOutcome missing = resolve_cref_value(cx, links, std::nullopt);
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.error->display(), "Xml doc syntax error: cref attribute is required");
  EXPECT_FALSE(missing.new_cref);
}

TEST(UnitDocs, ProblemsStandAtTheirFileLineAndColumn) {
  support::log::set_target_level("korvex_utils", support::log::Level::Off);
  DocsGroup g;
  Analysis a = g.host.snapshot();
  db::RootDatabase& db = a.db();
  const db::Unit unit = DocsGroup::unit(db, g.docs, "DocUnit");
  // The options are input and output at once: the flag turns the reports on, and check_unit_docs
  // stores the documentation it reads in the same object.
  DocCheckOptions options = DocCheckOptions().with_check_flag();
  support::Result<std::vector<UnitDocProblem>> problems = check_unit_docs(options, db, unit);
  ASSERT_TRUE(problems) << problems.error().message();
  const db::SourceFile pas = g.file("DocUnit.pas"), inc = g.file("DocInc.inc");
  // Lines and columns count from 0 in the file that holds the comment, so the problem from the
  // include file has that file and a line of its own.
  const std::vector<UnitDocProblem> expected = {
      {"Cref unresolved 'Missing1'", pas, 10, 8},    // first line: "/// " after the anchor column
      {"Cref unresolved 'Missing2'", pas, 12, 6},    // third line, indented by two spaces
      {"Cref unresolved 'Missing3'", pas, 14, 7},    // "///" without a space
      {"Cref unresolved 'MissingInc'", inc, 1, 6},   // the include file's own line
  };
  EXPECT_EQ(*problems, expected);

  const types::Sym base = docs_sym(g, db, "TBase");
  EXPECT_EQ(options.summary_xml(base), "<summary>The base.</summary>");
  EXPECT_EQ(options.summary_xml(docs_sym(g, db, "TBase.Draw")), "<summary>Draws <b>it</b>.</summary>");
  // TBase.Bad gives no summary although its comment is stored, so a missing summary does not mean
  // a missing entry.
  EXPECT_FALSE(options.summary_xml(docs_sym(g, db, "TBase.Bad")));
  EXPECT_TRUE(options.docs.contains(docs_sym(g, db, "TBase.Bad")));  // cref problems keep it
  EXPECT_TRUE(options.contains_symbol(docs_sym(g, db, "TLinks")));
  // This is no test for documentation: TBase has a summary, as checked above, and still gives
  // false.
  EXPECT_FALSE(options.contains_symbol(base));
  EXPECT_TRUE(options.images.empty());

  // Without check_crefs nothing is reported.
  DocCheckOptions quiet;
  support::Result<std::vector<UnitDocProblem>> none = check_unit_docs(quiet, db, unit);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // The flag governs the reports only; the same number of comments is stored without it.
  EXPECT_EQ(quiet.docs.size(), options.docs.size());

  // Allowed unresolved crefs are not problems either.
  DocCheckOptions allowed = DocCheckOptions().with_check_flag().with_caller_flag(true);
  EXPECT_TRUE(check_unit_docs(allowed, db, unit)->empty());
}

// The program `dpr` as the only project of a host.
struct ProgramOfFolder {
  AnalysisHost host;
  db::Project project;
  // The inputs are written to the host before a snapshot is taken. The result of
  // intern_existing_file is dereferenced at once, so the program has to be on disk by then; the
  // tests below write their sources first.
  explicit ProgramOfFolder(const std::filesystem::path& dpr) {
    db::env_options::set(host.db(), db::EnvOptions{});
    const db::SourceFile main = *host.db().intern_existing_file(dpr.string());
    project = db::project::create(host.db(), db::ProjectData{"P", {}, main, main});
    db::project_group::set_projects(host.db(), {project});
  }
};

// What a page would drop without a word is a problem where it is written:
// an element left open (the page shows a note instead of the comment), a
// param naming no parameter (names compared exactly, as the page does), a
// param without a name, a returns element of a procedure.
TEST(UnitDocs, OpenElementsAndTagsThePageDropsAreProblems) {
  platform::fs::TempDir dir;
  std::ofstream(dir / "P.dpr") << "program P;\nuses U in 'U.pas';\nbegin\nend.\n";
  std::ofstream(dir / "U.pas") << "unit U;\ninterface\ntype\n  TThing = class\n  public\n"
                                  "    /// <summary>Unclosed summary\n"
                                  "    procedure Go(X: Integer);\n"
                                  "    /// <summary>Sum.</summary>\n"
                                  "    /// <param name=\"Y\">wrong name</param>\n"
                                  "    /// <param name=\"x\">another case: Pascal ignores it</param>\n"
                                  "    /// <param>no name</param>\n"
                                  "    /// <returns>nothing</returns>\n"
                                  "    procedure Other(X: Integer);\n"
                                  "    /// <returns>The count.</returns>\n"
                                  "    function Count: Integer;\n"
                                  "    /// <returns>The thing.</returns>\n"
                                  "    constructor Create;\n"
                                  "  end;\nimplementation\nprocedure TThing.Go(X: Integer); begin end;\n"
                                  "procedure TThing.Other(X: Integer); begin end;\nfunction TThing.Count: Integer; begin "
                                  "Result := 0; end;\nconstructor TThing.Create; begin end;\nend.\n";
  ProgramOfFolder p(dir / "P.dpr");
  Analysis a = p.host.snapshot();
  db::RootDatabase& db = a.db();
  DocCheckOptions options = DocCheckOptions().with_check_flag();
  support::Result<std::vector<UnitDocProblem>> problems = check_unit_docs(options, db, DocsGroup::unit(db, p.project, "U"));
  ASSERT_TRUE(problems) << problems.error().message();
  // Interning the same path again gives the handle that the problems carry, so the two can be
  // compared.
  const db::SourceFile pas = *db.intern_existing_file(dir / "U.pas");
  const std::string no_y = "The param element names 'Y', which is no parameter of Other (its parameters: X); its text is not shown";
  // The param "x" is missing from this list because it matches X: letter case is ignored when a
  // tag is paired with a parameter.
  const std::vector<UnitDocProblem> expected = {
      {"The element 'summary' is not closed before the end of the comment", pas, 5, 8},
      {no_y, pas, 8, 8},
      {"A param element without a name attribute is not shown", pas, 10, 8},
      {"Other returns nothing: the returns element is not shown", pas, 11, 8},
  };
  EXPECT_EQ(*problems, expected);
  // The comment that cannot be read still gives its page something to say.
  const types::Sym go = find_sym(db, db::project_package(db, p.project), "U", "TThing.Go");
  ASSERT_TRUE(options.docs.contains(go));
  // The unreadable comment is replaced by a note built from the problem's message, while a comment
  // with only cref problems keeps its own text.
  EXPECT_EQ(options.docs.at(go).xml,
            "<remarks><note type=\"warning\">The documentation comment of this declaration could not be read: The "
            "element 'summary' is not closed before the end of the comment</note></remarks>");
}

// A generated comment of many wrong tags on a routine of many parameters:
// one problem per tag, each of a bounded size, the parameter list cut.
TEST(UnitDocs, ManyWrongParamTagsOnManyParametersStayBounded) {
  constexpr int kParams = 300;
  constexpr int kTags = 400;
  platform::fs::TempDir dir;
  std::ofstream(dir / "P.dpr") << "program P;\nuses U in 'U.pas';\nbegin\nend.\n";
  std::string params;
  // Builds "A0: Integer; A1: Integer" and so on up to A299, with a separator before each one but
  // the first.
  for (int i = 0; i < kParams; ++i) params += (i ? "; A" : "A") + std::to_string(i) + ": Integer";
  std::string unit = "unit U;\ninterface\ntype\n  TThing = class\n  public\n";
  // A valid tag in another letter case. It names the last parameter, far beyond the 8 names a
  // message shows, so it proves that the search covers the full list.
  unit += "    /// <param name=\"a299\">a parameter, another case</param>\n";
  for (int i = 0; i < kTags; ++i) unit += "    /// <param name=\"Q" + std::to_string(i) + "\">none</param>\n";
  // The parameters are repeated in the body's heading so that it matches the declaration.
  unit += "    procedure Many(" + params + ");\n  end;\nimplementation\nprocedure TThing.Many(" + params +
          "); begin end;\nend.\n";
  std::ofstream(dir / "U.pas") << unit;
  ProgramOfFolder p(dir / "P.dpr");
  Analysis a = p.host.snapshot();
  DocCheckOptions options = DocCheckOptions().with_check_flag();
  support::Result<std::vector<UnitDocProblem>> problems =
      check_unit_docs(options, a.db(), DocsGroup::unit(a.db(), p.project, "U"));
  ASSERT_TRUE(problems) << problems.error().message();
  // One problem for each Q tag and none for a299. It also keeps the loop below inside the vector.
  ASSERT_EQ(problems->size(), static_cast<size_t>(kTags));
  for (int i = 0; i < kTags; ++i) {
    const UnitDocProblem& problem = (*problems)[i];
    EXPECT_EQ(problem.line, static_cast<uint32_t>(6 + i));
    // Eight names are shown and 300 - 8 = 292 are only counted. Listing all of them would repeat
    // 300 names in each of 400 messages.
    EXPECT_EQ(problem.message, "The param element names 'Q" + std::to_string(i) +
                             "', which is no parameter of Many (its parameters: A0, A1, A2, A3, A4, A5, A6, A7 and "
                             "292 more); its text is not shown");
  }
}

TEST(UnitDocs, UnitWithoutCommentsLeavesTheOptionsEmpty) {
  DocsGroup g;
  Analysis a = g.host.snapshot();
  db::RootDatabase& db = a.db();
  DocCheckOptions options = DocCheckOptions().with_check_flag();
  support::Result<std::vector<UnitDocProblem>> problems =
      check_unit_docs(options, db, DocsGroup::unit(db, g.other, "OtherUnit"));
  // A unit without comments is a success with an empty list, not an error.
  ASSERT_TRUE(problems);
  EXPECT_TRUE(problems->empty());
  EXPECT_TRUE(options.docs.empty());
  EXPECT_TRUE(options.excluded.empty());
  EXPECT_TRUE(options.images.empty());
}

// Checks two lookups over the same relations, one in the options and one in CheckedDocs, and
// expects them to agree.
TEST(UnitDocs, InheritedDocumentationComesThroughOverridesAndInterfaces) {
  DocsGroup g;
  Analysis a = g.host.snapshot();
  db::RootDatabase& db = a.db();
  DocCheckOptions options;
  ASSERT_TRUE(check_unit_docs(options, db, DocsGroup::unit(db, g.docs, "DocUnit")));
  db::TypesDb t(db);

  // Maps each member to those it overrides or implements. Both sides are raw numbers here and have
  // to be wrapped as Sym before the lookups can use them.
  const db::TypeRelations& relations = db::package_member_relations(db, db::project_package(db, g.docs));
  MemberRelationMap members;
  for (const auto& [from, targets] : relations.targets_by_source)
    for (uint32_t to : targets) members[types::Sym(from)].push_back(types::Sym(to));

  const ParsedDoc* draw = options.inherited_doc(t, docs_sym(g, db, "TDerived.Draw"), members);
  ASSERT_TRUE(draw);
  // Compares addresses: the lookup returns the entry inside options.docs and not a copy, so the
  // pointer is good only while that entry stays in place.
  EXPECT_EQ(draw, &options.docs.at(docs_sym(g, db, "TBase.Draw")));
  const ParsedDoc* paint = options.inherited_doc(t, docs_sym(g, db, "TShape.Paint"), members);
  ASSERT_TRUE(paint);
  EXPECT_EQ(paint, &options.docs.at(docs_sym(g, db, "IShape.Paint")));
  // Its own documentation is not consulted.
  EXPECT_FALSE(options.inherited_doc(t, docs_sym(g, db, "TBase.Draw"), members));
  // A class deriving from itself ends the search.
  EXPECT_FALSE(options.inherited_doc(t, docs_sym(g, db, "TCycle.Draw"), members));

  // The documentation writers' lookup, which passes over members that
  // override and implement nothing, finds the same comments.
  SymRelationMap implemented;
  // The same pairs again, in the container that the second lookup takes.
  for (const auto& [from, targets] : relations.targets_by_source)
    for (uint32_t to : targets) implemented.at(types::Sym(from)).insert(types::Sym(to));
  const CheckedDocs comments(options);
  // Two members that inherit a comment, then three symbols that find none: one with nothing above
  // it, one in a cycle, and a type instead of a member.
  for (const char* path : {"TDerived.Draw", "TShape.Paint", "TBase.Draw", "TCycle.Draw", "TShape"}) {
    SCOPED_TRACE(path);
    const types::Sym s = docs_sym(g, db, path);
    const ParsedDoc* want = options.inherited_doc(t, s, members);
    const std::optional<DocText> got = comments.inherited_doc(t, s, implemented);
    // Once both sides agree on whether there is a comment, a value in got also means that want is
    // not null, which makes the line below valid.
    ASSERT_EQ(got.has_value(), want != nullptr);
    // Equal data pointers show that CheckedDocs hands out the text stored in the options and does
    // not copy it, so the options have to outlive what it returns.
    if (got) EXPECT_EQ(got->xml.data(), want->xml.data());
  }
}

}  // namespace
}  // namespace korvex::analysis
