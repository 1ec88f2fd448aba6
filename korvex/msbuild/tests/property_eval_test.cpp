/*
 * Runs small project texts through property evaluation and checks the resulting map, the warnings
 * and the files read. An Eval holds what an evaluation starts from: the project path, an in-memory
 * file system, global properties and an environment. Its run method parses the project text and
 * evaluates it in document order, following imports through the fake file system, while a log
 * Capture set up beforehand collects the warnings. The later tests cover the limits on import
 * depth, number of imports and value size, each of which skips or keeps something and lets
 * evaluation go on.
 */
#include "korvex/msbuild/property_eval.h"

#include <gtest/gtest.h>

#include "fake_file_system.h"
#include "korvex/msbuild/evaluation_context.h"
#include "korvex/msbuild/xml_document.h"
#include "support/log/log.h"

namespace korvex::msbuild {
namespace {

using support::log::Capture;
using support::log::Level;
using testing::FakeFileSystem;

// Relative imports start from this file's folder, so tests add files under C:\Projects\App. The
// project itself is never added to the fake: its text goes to run directly.
constexpr std::string_view kEvalProject = "C:\\Projects\\App\\App.dproj";

// A text that doesn't parse is recorded as a failure and gives an empty element, so evaluation
// still runs but has nothing to assign.
XmlElement xml(std::string_view text) {
  auto doc = parse_xml_document(text);
  EXPECT_TRUE(doc.ok()) << doc.error().message();
  return doc.ok() ? std::move(*doc) : XmlElement{};
}

// The globals are the same for every run: Config is Release and Platform is Win32. Conditions in
// the tests rely on these two values. One Eval can run several times; its files and the paths
// noted in fs.reads carry over, but properties set by a project do not.
struct Eval {
  FakeFileSystem fs;
  env::EnvironmentMap env;
  TextMap globals{{"Config", "Release"}, {"Platform", "Win32"}};
  std::string path{kEvalProject};

  PropertyMap run(std::string_view project_xml) {
    EvaluationRequest req{path, fs, globals, env};
    return evaluate_project_properties(req, xml(project_xml));
  }
};

// The marker tells a property that was never set from one set to an empty string, a difference
// several tests depend on.
std::string get(const PropertyMap& m, std::string_view name) {
  const std::string* v = m.get(name);
  return v ? *v : "<absent>";
}

TEST(PropertyEval, AssignmentOrderAndPrecedence) {
  Eval e;
  // Loses to the global Release, which in turn makes the first condition below false, since Config
  // is not empty by then.
  e.env.insert("Config", "Debug");
  e.env.insert("Path", "C:\\Windows");
  PropertyMap m = e.run(R"XML(<Project>
    <PropertyGroup>
      <Config Condition="'$(Config)'==''">Ignored</Config>
      <Seen>$(Config)</Seen>
      <DCC_Define>$(DCC_Define);DEBUG</DCC_Define>
      <DCC_Define>$(DCC_Define);TRACE</DCC_Define>
      <Later>$(Defined)</Later>
      <Defined>yes</Defined>
      <Empty/>
      <Blank>   </Blank>
      <OutputDir>first</OutputDir>
      <outputdir>second</outputdir>
      <Spaced>$( Config )</Spaced>
      <Undefined>[$(Nope)]</Undefined>
      <NotRescanned>$(Holder)</NotRescanned>
      <Function>$(Name.Replace('a','b'))</Function>
      <Literal>$() @(Items) %(Meta) $</Literal>
      <Skipped Condition="'a'=='b'">x</Skipped>
    </PropertyGroup>
    <PropertyGroup Condition="'$(Config)'=='Debug'"><Never>1</Never></PropertyGroup>
  </Project>)XML");
  // Evaluation is a single pass from top to bottom. DCC_Define starts undefined, becomes ;DEBUG
  // and then ;DEBUG;TRACE, while Later is empty because Defined is assigned after it. An element
  // without content sets nothing, but one holding only spaces sets an empty value. A reference
  // ends at the first closing parenthesis, so the Function row looks up an unknown name and leaves
  // one parenthesis over.
  const std::pair<std::string_view, std::string_view> expected[] = {
      {"Config", "Release"},  // the global replaces the environment
      {"Path", "C:\\Windows"},
      {"Seen", "Release"},
      {"DCC_Define", ";DEBUG;TRACE"},
      {"Later", ""},
      {"Empty", "<absent>"},
      {"Blank", ""},
      {"Spaced", "Release"},
      {"Undefined", "[]"},
      {"NotRescanned", ""},
      {"Function", ")"},
      {"Literal", "$() @(Items) %(Meta) $"},
      {"Skipped", "<absent>"},
      {"Never", "<absent>"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(get(m, name), value) << name;
  // One entry, first spelling, later value.
  size_t count = 0;
  std::string spelled;
  // Walks the whole map because a look-up by name couldn't show a second entry whose spelling
  // differs only in case.
  for (const auto& entry : m)
    if (support::names_equal(entry.key, "OutputDir")) ++count, spelled = entry.key;
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(spelled, "OutputDir");
  EXPECT_EQ(get(m, "OUTPUTDIR"), "second");
}

TEST(PropertyEval, ExpandedValuesAreNotScannedAgain) {
  FakeFileSystem fs;
  EvaluationContext ctx{std::string(kEvalProject), {}, fs};
  ctx.properties.insert("Holder", "$(Inner)");
  ctx.properties.insert("Inner", "x");
  // Holder's value looks like a reference, but text that came from a value is copied out as it is.
  EXPECT_EQ(expand_properties("a$(Holder)b", ctx), "a$(Inner)b");
  EXPECT_EQ(expand_properties("$()$(Inner)", ctx), "$()x");
  // The reference runs from the first opening to the first closing parenthesis, so its name is
  // $(Inner, which is unknown and expands to nothing; the last parenthesis stays.
  EXPECT_EQ(expand_properties("$($(Inner))", ctx), ")");
  // A reference that is never closed is kept as plain text, as is one with an empty name.
  EXPECT_EQ(expand_properties("no reference $(", ctx), "no reference $(");
}

TEST(PropertyEval, ProjectAssignmentReplacesGlobal) {
  Eval e;
  e.env.insert("Config", "Debug");
  PropertyMap m = e.run("<Project><PropertyGroup><Config>Debug</Config></PropertyGroup></Project>");
  // A plain assignment in the project overrides the global. Together with the test above, the
  // order is environment, then globals, then project, with the later source winning.
  EXPECT_EQ(get(m, "Config"), "Debug");
}

TEST(PropertyEval, BuiltInProperties) {
  struct Case {
    std::string path;
    std::vector<std::pair<std::string, std::string>> expected;
  };
  // NoRoot drops the drive but keeps the backslash after it, drops the single leading slash of a
  // POSIX path, and drops server and share of a network path. A relative path gives an empty
  // NoRoot. Only the last dot starts the extension, so App.v2.dproj has the name App.v2, and a
  // file without an extension leaves that property unset.
  const Case cases[] = {
      {"C:\\Projects\\App\\App.dproj",
       {{"MSBuildProjectDirectory", "C:\\Projects\\App"},
        {"MSBuildProjectDirectoryNoRoot", "\\Projects\\App"},
        {"MSBuildProjectExtension", ".dproj"},
        {"MSBuildProjectFullPath", "C:\\Projects\\App\\App.dproj"},
        {"MSBuildProjectFile", "App.dproj"},
        {"MSBuildProjectName", "App"}}},
      {"/home/dev/App/App.dproj",
       {{"MSBuildProjectDirectory", "/home/dev/App"},
        {"MSBuildProjectDirectoryNoRoot", "home/dev/App"},
        {"MSBuildProjectExtension", ".dproj"},
        {"MSBuildProjectName", "App"}}},
      {"\\\\server\\share\\App\\App.v2.dproj",
       {{"MSBuildProjectDirectory", "\\\\server\\share\\App"},
        {"MSBuildProjectDirectoryNoRoot", "\\App"},
        {"MSBuildProjectExtension", ".dproj"},
        {"MSBuildProjectName", "App.v2"}}},
      {"Work\\Makefile",
       {{"MSBuildProjectDirectory", "Work"},
        {"MSBuildProjectDirectoryNoRoot", ""},
        {"MSBuildProjectExtension", "<absent>"},
        {"MSBuildProjectFile", "Makefile"},
        {"MSBuildProjectName", "Makefile"}}},
  };
  for (const Case& c : cases) {
    Eval e;
    e.path = c.path;
    PropertyMap m = e.run("<Project/>");
    for (const auto& [name, value] : c.expected) EXPECT_EQ(get(m, name), value) << c.path << " " << name;
  }
  // Seeding order: environment, globals, then the built-ins in table order.
  Eval e;
  e.env.insert("E", "1");
  PropertyMap m = e.run("<Project/>");
  std::vector<std::string> names;
  for (const auto& entry : m) names.push_back(entry.key);
  // Seeding happens before the project is walked, so even an empty project yields all of these
  // entries.
  EXPECT_EQ(names.front(), "E");
  // Exactly six, because the default path has an extension; a path such as Work\Makefile would
  // seed only five.
  EXPECT_EQ(std::vector<std::string>(names.end() - 6, names.end()),
            (std::vector<std::string>{"MSBuildProjectDirectory", "MSBuildProjectDirectoryNoRoot",
                                      "MSBuildProjectExtension", "MSBuildProjectFullPath", "MSBuildProjectFile",
                                      "MSBuildProjectName"}));
}

TEST(PropertyEval, RootNotNamedProjectYieldsOnlySeededProperties) {
  Eval e;
  PropertyMap m = e.run("<Other><PropertyGroup><X>1</X></PropertyGroup></Other>");
  // The group isn't walked when the root has another name, but the seeded properties are still
  // returned.
  EXPECT_EQ(get(m, "X"), "<absent>");
  EXPECT_EQ(get(m, "Config"), "Release");
  // The namespace of the root makes no difference.
  m = e.run("<p:Project xmlns:p='urn:x'><p:PropertyGroup><p:X>1</p:X></p:PropertyGroup></p:Project>");
  EXPECT_EQ(get(m, "X"), "1");
}

TEST(PropertyEval, ChooseBranches) {
  struct Case {
    std::string_view body;
    std::string_view expected;
  };
  // Branches are tried in document order and the first match ends the search, so an Otherwise
  // placed first beats a When that is true. A When without a condition never matches.
  const Case cases[] = {
      {"<Otherwise><PropertyGroup><B>other</B></PropertyGroup></Otherwise>"
       "<When Condition=\"'$(Config)'=='Release'\"><PropertyGroup><B>when</B></PropertyGroup></When>",
       "other"},
      {"<When Condition=\"'$(Config)'=='Release'\"><PropertyGroup><B>when</B></PropertyGroup></When>"
       "<Otherwise><PropertyGroup><B>other</B></PropertyGroup></Otherwise>",
       "when"},
      {"<When><PropertyGroup><B>bare</B></PropertyGroup></When>"
       "<When Condition=\"'a'=='b'\"><PropertyGroup><B>false</B></PropertyGroup></When>"
       "<Otherwise><PropertyGroup><B>other</B></PropertyGroup></Otherwise>",
       "other"},
      {"<When><PropertyGroup><B>bare</B></PropertyGroup></When>", "<absent>"},
      {"<When Condition=\"'1'=='1'\"><Import Project='x.props'/><ItemGroup><B Include='i'/></ItemGroup>"
       "<Choose><When Condition=\"'$(Platform)'=='Win32'\"><PropertyGroup><B>nested</B></PropertyGroup></When>"
       "</Choose></When>",
       "nested"},
  };
  for (const Case& c : cases) {
    Eval e;
    // Added for every row but imported only by the last one. There the import sets B to imported,
    // the ItemGroup changes nothing, and the nested Choose then overwrites B with nested.
    e.fs.add("C:\\Projects\\App\\x.props", "<Project><PropertyGroup><B>imported</B></PropertyGroup></Project>");
    PropertyMap m = e.run("<Project><Choose>" + std::string(c.body) + "</Choose></Project>");
    EXPECT_EQ(get(m, "B"), c.expected) << c.body;
  }
}

TEST(PropertyEval, ImportsResolveAgainstTheImportingFile) {
  Eval e;
  // Inner\Deep.targets is looked up beside Base.optset in Shared, not beside the project, and so
  // is the path in the Exists condition. Both would fail from C:\Projects\App.
  e.fs.add("C:\\Projects\\Shared\\Base.optset", R"XML(<Project>
      <PropertyGroup><Seen>$(MSBuildProjectName)</Seen><Define>$(Define);BASE</Define></PropertyGroup>
      <Import Project="Inner\Deep.targets"/>
      <ImportGroup Condition="Exists('Inner\Deep.targets')"><Import Project="Inner\Group.targets"/></ImportGroup>
    </Project>)XML");
  e.fs.add("C:\\Projects\\Shared\\Inner\\Deep.targets",
           "<Project><PropertyGroup><Deep>$(Define)</Deep></PropertyGroup></Project>");
  e.fs.add("C:\\Projects\\Shared\\Inner\\Group.targets",
           "<Project><PropertyGroup><Group>yes</Group></PropertyGroup></Project>");
  e.fs.add("C:\\Projects\\App\\NotProject.targets", "<Targets><PropertyGroup><NP>1</NP></PropertyGroup></Targets>");
  Capture cap;
  PropertyMap m = e.run(R"XML(<Project>
    <PropertyGroup><Define>APP</Define><SharedDir>..\Shared</SharedDir></PropertyGroup>
    <Import Project="$(SharedDir)\Base.optset"/>
    <Import Project="Missing.targets"/>
    <Import Project="NotProject.targets"/>
    <Import Project="..\Shared\Base.optset" Condition="'a'=='b'"/>
    <Import/>
    <PropertyGroup><After>$(Deep)</After></PropertyGroup>
  </Project>)XML");
  // The built-in properties keep describing the main project while an imported file is walked, so
  // this is App and not Base.
  EXPECT_EQ(get(m, "Seen"), "App");
  // Imports share one set of properties with the project: Define is APP, Base.optset appends
  // ;BASE, and Deep.targets reads the result.
  EXPECT_EQ(get(m, "Deep"), "APP;BASE");
  EXPECT_EQ(get(m, "Group"), "yes");
  EXPECT_EQ(get(m, "After"), "APP;BASE");
  // The file is read, but its root is not Project, so nothing in it is applied, and that isn't
  // worth a warning.
  EXPECT_EQ(get(m, "NP"), "<absent>");
  // An import that isn't there is passed over silently too.
  EXPECT_TRUE(cap.messages(Level::Warn).empty());
  // Five reads in walk order. Missing.targets is asked for, while the import with a false
  // condition and the one without a path never reach the file system. The dots stay in these paths
  // because they are passed on as joined.
  EXPECT_EQ(e.fs.reads, (std::vector<std::string>{"C:/Projects/App/../Shared/Base.optset",
                                                  "C:/Projects/App/../Shared/Inner/Deep.targets",
                                                  "C:/Projects/App/../Shared/Inner/Group.targets",
                                                  "C:/Projects/App/Missing.targets",
                                                  "C:/Projects/App/NotProject.targets"}));
}

TEST(PropertyEval, UnreadableImportsAndCyclesAreSkippedWithAWarning) {
  Eval e;
  e.fs.add("C:\\Projects\\App\\Broken.targets", "<Project><PropertyGroup></Project>");
  e.fs.add("C:\\Projects\\App\\Doctype.targets", "<!DOCTYPE Project><Project/>");
  e.fs.add("C:\\Projects\\App\\Self.targets",
           "<Project><PropertyGroup><N>$(N)x</N></PropertyGroup><Import Project='Self.targets'/></Project>");
  e.fs.add("C:\\Projects\\App\\A.targets", "<Project><Import Project='B.targets'/></Project>");
  e.fs.add("C:\\Projects\\App\\B.targets",
           "<Project><PropertyGroup><M>$(M)y</M></PropertyGroup><Import Project='A.targets'/></Project>");
  Capture cap;
  // Each import here fails in its own way, and the last group shows that evaluation continues
  // after all of them.
  PropertyMap m = e.run(R"XML(<Project>
    <Import Project="Broken.targets"/>
    <Import Project="Doctype.targets"/>
    <Import Project="Self.targets"/>
    <Import Project="A.targets"/>
    <Import Project="App.dproj"/>
    <PropertyGroup><Done>1</Done></PropertyGroup>
  </Project>)XML");
  // The body of Self.targets is applied once, and only its import of itself is refused. The same
  // goes for A and B: B is walked once, then its import of A is the cycle.
  EXPECT_EQ(get(m, "N"), "x");
  EXPECT_EQ(get(m, "M"), "y");
  EXPECT_EQ(get(m, "Done"), "1");
  // Warnings come in the order of the walk. The fifth shows that the main project counts as a file
  // being walked, since importing App.dproj is reported as a cycle although the fake holds no such
  // file.
  const auto warnings = cap.messages(Level::Warn);
  ASSERT_EQ(warnings.size(), 5u);
  EXPECT_NE(warnings[0].find("Skipped import C:\\Projects\\App\\Broken.targets: "), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("line 1, column"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[1].find("Doctype.targets"), std::string::npos) << warnings[1];
  EXPECT_NE(warnings[2].find("Import cycle: C:\\Projects\\App\\Self.targets"), std::string::npos) << warnings[2];
  EXPECT_NE(warnings[3].find("Import cycle: C:\\Projects\\App\\A.targets"), std::string::npos) << warnings[3];
  EXPECT_NE(warnings[4].find("Import cycle: C:\\Projects\\App\\App.dproj"), std::string::npos) << warnings[4];
  // Other spellings of a file being walked are the same file.
  e.fs.add("C:\\Projects\\App\\Loop.targets",
           "<Project><PropertyGroup><L>$(L)+</L></PropertyGroup><Import Project='.\\sub\\..\\LOOP.targets'/></Project>");
  // Drops the five warnings from the first run, so the count below covers the second run alone.
  cap.clear();
  m = e.run("<Project><Import Project='Loop.targets'/></Project>");
  // The path .\sub\..\LOOP.targets is recognised as Loop.targets, ignoring case and with its dots
  // resolved, although no file was added under sub.
  EXPECT_EQ(get(m, "L"), "+");
  ASSERT_EQ(cap.messages(Level::Warn).size(), 1u);
  EXPECT_NE(cap.messages(Level::Warn)[0].find("Import cycle"), std::string::npos);
}

TEST(PropertyEval, ImportDepthIsLimited) {
  Eval e;
  // Forty files, more than the limit, each adding one plus sign before importing the next.
  for (int i = 0; i < 40; ++i)
    e.fs.add("C:\\Projects\\App\\Chain" + std::to_string(i) + ".targets",
             "<Project><PropertyGroup><Depth>$(Depth)+</Depth></PropertyGroup>"
             "<Import Project='Chain" + std::to_string(i + 1) + ".targets'/></Project>");
  Capture cap;
  PropertyMap m = e.run("<Project><Import Project='Chain0.targets'/></Project>");
  // Chain0 to Chain31 are walked. The import of Chain32 is refused, which ends the chain with a
  // single warning. The main project doesn't count towards the 32.
  EXPECT_EQ(get(m, "Depth").size(), 32u);  // one "+" per nested import
  ASSERT_EQ(cap.messages(Level::Warn).size(), 1u);
  EXPECT_NE(cap.messages(Level::Warn)[0].find("Imports nested deeper than 32"), std::string::npos);
}

// Files that import the next one twice: each file is walked once in an
// evaluation, and a second import of it is skipped with a warning naming
// it (walking it again doubled the work per level, 2^29 walks for 30 files).
TEST(PropertyEval, AFileIsImportedOncePerEvaluation) {
  Eval e;
  // Has to stay within the nesting limit of 32, or the chain would be cut by depth before the
  // repeats are tested.
  constexpr int kFiles = 30;
  for (int i = 0; i < kFiles; ++i) {
    const std::string next = "Chain" + std::to_string(i + 1) + ".targets";
    e.fs.add("C:\\Projects\\App\\Chain" + std::to_string(i) + ".targets",
             "<Project><PropertyGroup><Walks>$(Walks)+</Walks></PropertyGroup>" +
                 (i + 1 < kFiles ? "<Import Project='" + next + "'/><Import Project='" + next + "'/>" : std::string()) +
                 "</Project>");
  }
  Capture cap;
  PropertyMap m = e.run("<Project><Import Project='Chain0.targets'/><Import Project='chain0.TARGETS'/></Project>");
  // One plus sign per file, though every file but the last asks for its successor twice.
  EXPECT_EQ(get(m, "Walks"), std::string(kFiles, '+'));
  const auto warnings = cap.messages(Level::Warn);
  // Chain0 to Chain28 each give one warning for their second import, which makes 29, and the
  // project's second import of Chain0, spelled differently, gives the thirtieth.
  ASSERT_EQ(warnings.size(), size_t{kFiles});
  // The innermost repeat is reported first, because Chain28 reaches its second import before the
  // files above it reach theirs.
  EXPECT_EQ(warnings.front(),
            "C:\\Projects\\App\\Chain29.targets cannot be imported again in C:\\Projects\\App\\Chain28.targets: it "
            "was already imported in C:\\Projects\\App\\Chain28.targets; skipped");
  EXPECT_EQ(warnings.back(),
            "C:\\Projects\\App\\chain0.TARGETS cannot be imported again in C:\\Projects\\App\\App.dproj: it was "
            "already imported in C:\\Projects\\App\\App.dproj; skipped");
  // A second evaluation starts afresh.
  cap.clear();
  // The list of imported files doesn't outlive an evaluation. Here Chain28 and Chain29 are walked
  // once each, and the one warning is for the second import of Chain29.
  EXPECT_EQ(get(e.run("<Project><Import Project='Chain28.targets'/></Project>"), "Walks"), "++");
  EXPECT_EQ(cap.messages(Level::Warn).size(), 1u);
}

// However the files are arranged, one evaluation reads at most 1024 imports.
TEST(PropertyEval, ImportsOfOneEvaluationAreBounded) {
  Eval e;
  std::string project = "<Project>";
  // More files than the limit allows, all imported directly by the project, so neither depth nor
  // repetition plays a part.
  for (int i = 0; i < 1100; ++i) {
    const std::string name = "F" + std::to_string(i) + ".targets";
    e.fs.add("C:\\Projects\\App\\" + name, "<Project><PropertyGroup><N>$(N)+</N></PropertyGroup></Project>");
    project += "<Import Project='" + name + "'/>";
  }
  Capture cap;
  PropertyMap m = e.run(project + "<PropertyGroup><After>1</After></PropertyGroup></Project>");
  // F0 to F1023 are walked, which makes F1024 the first one refused.
  EXPECT_EQ(get(m, "N").size(), 1024u);
  EXPECT_EQ(get(m, "After"), "1");
  // Refused imports aren't even read, so the limit bounds file access as well as evaluation.
  EXPECT_EQ(e.fs.reads.size(), 1024u);
  // The remaining 76 imports share one warning, which names the first of them.
  ASSERT_EQ(cap.messages(Level::Warn).size(), 1u);
  EXPECT_EQ(cap.messages(Level::Warn)[0],
            "More than 1024 imports in one evaluation; C:\\Projects\\App\\F1024.targets and later imports skipped");
}

// A value that doubles line after line stops growing at 1 MiB: the
// assignment that would pass it keeps its text unexpanded, with a warning.
TEST(PropertyEval, ExpansionIsBounded) {
  Eval e;
  // Starts at 16 bytes, 2^4, so the size after n doublings is 2^(4+n) bytes and lands exactly on
  // the limit of 2^20 at n = 16.
  std::string project = "<Project><PropertyGroup><P>0123456789abcdef</P>";
  for (int i = 0; i < 40; ++i) project += "\n<P>$(P)$(P)</P>";
  Capture cap;
  PropertyMap m = e.run(project + "</PropertyGroup></Project>");
  // 16 doublings reach exactly 1 MiB; the 17th is kept as "$(P)$(P)", which
  // then doubles as text (not scanned again) until the 35th is kept again.
  std::string expected;
  // The 35th assignment leaves two copies of the reference as text, and assignments 36 to 40
  // double them five times: 2 x 32 = 64 copies, 256 bytes.
  for (int i = 0; i < 64; ++i) expected += "$(P)";
  EXPECT_EQ(get(m, "P"), expected);
  const auto warnings = cap.messages(Level::Warn);
  // One for the 17th assignment and one for the 35th; the doublings in between stay within the
  // limit.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "Property P in C:\\Projects\\App\\App.dproj would grow past 1048576 bytes when expanded; kept "
                         "unexpanded");

  // Many values of 1 MiB each: all properties together stop at 32 MiB.
  project = "<Project><PropertyGroup><P>0123456789abcdef</P>";
  // Only 16 doublings this time, so P holds exactly 1 MiB and is never refused itself.
  for (int i = 0; i < 16; ++i) project += "<P>$(P)$(P)</P>";
  for (int i = 0; i < 40; ++i) project += "<Q" + std::to_string(i) + ">$(P)</Q" + std::to_string(i) + ">";
  cap.clear();
  m = e.run(project + "</PropertyGroup></Project>");
  // A value of exactly the limit is allowed; only growing past it is refused.
  EXPECT_EQ(get(m, "P").size(), size_t{1} << 20);
  size_t total = 0;
  for (const auto& entry : m) total += entry.value.size();
  EXPECT_LE(total, size_t{32} << 20);
  // P and Q0 to Q29 hold 31 MiB together. Q30 would bring them to 32 MiB, and the small seeded
  // properties push the total past the limit, so it keeps its four-byte text.
  EXPECT_EQ(get(m, "Q29").size(), size_t{1} << 20);
  EXPECT_EQ(get(m, "Q30"), "$(P)");
  EXPECT_EQ(get(m, "Q39"), "$(P)");
  // One for each of Q30 to Q39.
  EXPECT_EQ(cap.messages(Level::Warn).size(), 10u);

  // An operand or an import path that would grow past the limit is refused too.
  cap.clear();
  // Cuts the text before the first Q element, which keeps the 16 doublings of P and leaves the
  // PropertyGroup open for the Big element.
  m = e.run(project.substr(0, project.find("<Q0>")) +
            "<Big Condition=\"'$(P)$(P)'!=''\">set</Big></PropertyGroup>"
            "<Import Project='$(P)$(P).targets'/></Project>");
  // Expanded, the operand would not be empty and the comparison would hold, so the absent value
  // shows that a refused condition skips its element.
  EXPECT_EQ(get(m, "Big"), "<absent>");
  const auto refused = cap.messages(Level::Warn);
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_NE(refused[0].find("TypeError(\"operand too long after property expansion\")"), std::string::npos) << refused[0];
  EXPECT_EQ(refused[1], "Skipped an import in C:\\Projects\\App\\App.dproj: its path would grow past 1048576 bytes "
                        "when expanded");
}

// A generated project can keep millions of values unexpanded: past the
// first ten, one line counts the rest (their lines cost more than the
// evaluation itself).
TEST(PropertyEval, UnexpandedValuesAreCountedPastTheFirstTen) {
  Eval e;
  std::string project = "<Project><PropertyGroup><P>0123456789abcdef</P>";
  for (int i = 0; i < 16; ++i) project += "<P>$(P)$(P)</P>";
  // P is 1 MiB, so every one of these assignments would give 2 MiB and is refused. They all set
  // the same name, which shows that assignments are counted and not distinct properties.
  for (int i = 0; i < 1000; ++i) project += "<Q>$(P)$(P)</Q>";
  Capture cap;
  PropertyMap m = e.run(project + "</PropertyGroup></Project>");
  EXPECT_EQ(get(m, "Q"), "$(P)$(P)");
  const auto warnings = cap.messages(Level::Warn);
  // Ten individual warnings and the closing line, which accounts for the other 1000 - 10 = 990.
  ASSERT_EQ(warnings.size(), 11u);
  EXPECT_EQ(warnings[9], "Property Q in C:\\Projects\\App\\App.dproj would grow past 1048576 bytes when expanded; kept "
                         "unexpanded");
  EXPECT_EQ(warnings[10], "990 more properties in the evaluation of C:\\Projects\\App\\App.dproj were kept unexpanded");
}

}  // namespace
}  // namespace korvex::msbuild
