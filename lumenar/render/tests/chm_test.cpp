/*
 * Checks how a CHM file is made from a rendered site: the text of the project and contents files,
 * the run of the compiler, and what is left on disk when it fails or is cancelled. A fixture
 * supplies a small table of contents, a recording reporter and a cancel flag, and turns them into
 * the context the builder takes. The compiler is a shell script in a temporary folder, announced
 * through LUMENAR_HHC_TOOL, which is put back at the end of its scope. The last test uses a real
 * compiler, unpacks its result, and is skipped where those tools are not installed.
 */
#include "lumenar/render/chm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "lumenar/docgen/fs.h"
#include "platform/fs/temp_dir.h"
#include "platform/process/open_path.h"
#include "platform/process/spawn.h"
#include "site_fakes.h"

namespace lumenar::render {
namespace {

using ::testing::HasSubstr;
using K = TocNodeKind;
using fakes::node;

// A file that cannot be opened reads as an empty string, so a comparison with text that is not
// empty still fails.
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// With LUMENAR_UPDATE_GOLDEN=1 the file is written and nothing is compared, so such a run passes
// whatever the text is. Binary mode on both sides keeps the \r\n line ends of the project file in
// the comparison.
void expect_golden(const std::string& name, const std::string& actual) {
  const std::filesystem::path path = std::filesystem::path(LUMENAR_TESTDATA_DIR) / "golden" / name;
  if (const char* u = std::getenv("LUMENAR_UPDATE_GOLDEN"); u != nullptr && std::string(u) == "1") {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  // Leaves only this helper when the file is missing; the calling test goes on.
  ASSERT_TRUE(std::filesystem::exists(path)) << "missing golden " << path << " (LUMENAR_UPDATE_GOLDEN=1 writes it)";
  EXPECT_EQ(actual, read(path.string())) << "golden " << name;
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // No value means the variable is unset for the scope, which is not the same as an empty one. The
  // old value is copied because setenv may invalidate the pointer getenv returned.
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Owns what a build context points back to, so a context must not be used after this object is
// gone. nodes and dry_run are read when context() is called, so changes to them have to come
// first.
struct Chm {
  manifest::DocProject project;
  std::vector<TocNode> nodes;
  fakes::FakeSource source;
  fakes::RecordingReporter reporter;
  docgen::DiskFileSystem disk;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  bool dry_run = false;

  Chm() {
    project.title = "A & B \"quoted\"\nsecond line";
    // The group has no page, and the last page's name holds an equals sign and an apostrophe.
    nodes = {node("Start <here>", "index", "index.html", K::Index),
             node("Pkg & Co", "Pkg", "Pkg.html", K::Package, 1,
                  {node("Group", "g", std::nullopt, K::Group, 0,
                        {node("TList<T>", "TList", "x=y's.html", K::Symbol, 10)})})};
  }

  BuildContext context() {
    // The empty deleter lets a member be passed as a shared_ptr; without it the pointer would
    // delete a source it does not own.
    std::shared_ptr<const TopicSource> src(&source, [](const TopicSource*) {});
    return BuildContext{Toc{"Table of Contents", nodes},
                        {},
                        project,
                        src,
                        {},
                        std::make_shared<model::SymUrls>(),
                        std::make_shared<LockedEngine>(),
                        dry_run ? static_cast<const docgen::FileSystem&>(dry) : disk,
                        reporter,
                        1,
                        cancel,
                        dry_run};
  }
  docgen::DryRunFileSystem dry;

  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& e : reporter.events())
      if (const auto* m = std::get_if<docgen::event::Message>(&e.data)) out.push_back(m->text);
    return out;
  }
};

const std::vector<std::string> kFiles = {"themes/legacy/css/toc.css", "resources/x=y's.png"};

// The golden files fix the whole text, and the checks after them name the rules that matter. A
// line break in the title becomes a space; double quotes stay in the Title line but turn into
// single ones inside the quoted window title, where a double quote would end the value.
TEST(ChmBuilder, ProjectAndContentsFiles) {
  Chm c;
  ChmBuilder builder("/out/Help.chm", "/site");
  EXPECT_EQ(builder.project_file(), "/site/Help.hhp");
  EXPECT_EQ(builder.contents_file(), "/site/Help.hhc");
  const BuildContext ctx = c.context();
  auto hhp = builder.project_text(kFiles, ctx);
  ASSERT_TRUE(hhp.ok()) << hhp.error().report();
  auto hhc = builder.contents_text(ctx);
  ASSERT_TRUE(hhc.ok()) << hhc.error().report();
  expect_golden("chm/Help.hhp", *hhp);
  expect_golden("chm/Help.hhc", *hhc);
  // Plain text in the project file, the four escapes in the contents file.
  EXPECT_THAT(*hhp, HasSubstr("Title=A & B \"quoted\" second line\r\n"));
  EXPECT_THAT(*hhp, HasSubstr("Main=\"A & B 'quoted' second line\","));
  EXPECT_THAT(*hhp, HasSubstr("\r\nresources/x=y's.png\r\n"));
  EXPECT_THAT(*hhc, HasSubstr("value=\"TList&lt;T&gt;\""));
  EXPECT_THAT(*hhc, HasSubstr("value=\"x=y's.html\""));

  EXPECT_EQ(ChmBuilder("/out/Help", "/site").project_file(), "/site/Help.hhp");
}

TEST(ChmBuilder, NoPageToOpenFirstIsAnError) {
  Chm c;
  c.nodes = {node("Group", "g", std::nullopt, K::Group)};
  auto hhp = ChmBuilder("/out/Help.chm", "/site").project_text({}, c.context());
  ASSERT_FALSE(hhp.ok());
  EXPECT_THAT(hhp.error().message(), HasSubstr("no page to open first"));
  // A path that is not UTF-8 is named, never written.
  Chm d;
  auto bad = ChmBuilder("/out/Help.chm", "/site").project_text({"a\xff.png"}, d.context());
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(bad.error().message(), HasSubstr("is not valid UTF-8"));
}

// A stand-in compiler: a shell script that prints `output` and exits with
// `code`, writing the CHM file named in the project when `write` is set.
std::string fake_compiler(const std::string& dir, const std::string& body) {
  // The generated script gets the project file as its first argument and reads the output path
  // from its "Compiled File=" line, dropping the \r at the end. The body then finds that path in
  // $out.
  const std::string path = dir + "/fake-hhc";
  std::ofstream(path) << "#!/bin/sh\nout=$(sed -n 's/^Compiled File=//p' \"$1\" | tr -d '\\r')\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

// The help compiler's exit codes run against the usual sense: 1 is success and 0 is failure. Code
// 1 alone is not enough, since the output file has to exist as well.
TEST(ChmBuilder, CompilerRuns) {
  struct Case {
    const char* name;
    const char* script;
    std::vector<std::string> messages;
    const char* error;  // empty: success
  };
  std::vector<std::string> twelve_lines;
  for (int i = 0; i < 12; ++i) twelve_lines.push_back("line " + std::to_string(i));
  const Case cases[] = {
      {"success", "printf 'Compiling %s\\r\\n' \"${1##*/}\"; printf 'two\\n\\nlast'; printf 'CHM' > \"$out\"; exit 1",
       {"Compiling Help.hhp", "two", "", "last"}, ""},
      {"silent success", "printf 'CHM!' > \"$out\"; exit 1", {}, ""},
      // Standard error is no progress line, and a success does not show it.
      {"success with a banner", "echo 'compiler 1.0' >&2; printf 'CHM' > \"$out\"; exit 1", {}, ""},
      // A failure names the program that ran and shows its last lines.
      {"failure", "echo 'error: bad'; exit 0", {"error: bad"}, "@ exited with code 0\n\nCaused by:\n    error: bad"},
      {"other code", "exit 3", {}, "@ exited with code 3"},
      {"reason printed before the code", "i=0; while [ $i -lt 12 ]; do echo \"line $i\"; i=$((i+1)); done; exit 3",
       twelve_lines, "@ exited with code 3\n\nCaused by:\n    line 2\n    line 3\n"},
      {"exit code of success but no file", "exit 1", {}, "@ wrote no file"},
      {"interrupted", "echo started; kill -INT $$", {"started"}, "The operation was canceled"},
      {"output not UTF-8", "printf 'ok\\n\\377bad\\nlater\\n'; printf C > \"$out\"; exit 1", {"ok"}, ""},
  };
  // The last row stops reporting at the first line that is not UTF-8, so "later" is not expected,
  // yet the file counts as built.
  for (const Case& k : cases) {
    platform::fs::TempDir dir("lumenar-chm");
    const ScopedEnv tool("LUMENAR_HHC_TOOL", fake_compiler(dir.path(), k.script));
    Chm c;
    // The out folder does not exist yet, so build_chm has to see to it before the compiler writes
    // there.
    ChmBuilder builder(dir.path() + "/out/Help.chm", dir.path());
    auto stat = builder.build_chm(kFiles, c.context());
    EXPECT_EQ(c.messages(), k.messages) << k.name;
    if (std::string(k.error).empty()) {
      ASSERT_TRUE(stat.ok()) << k.name << ": " << stat.error().report();
      EXPECT_EQ(stat->output_file_path, dir.path() + "/out/Help.chm");
      EXPECT_EQ(stat->output_file_size, std::filesystem::file_size(dir.path() + "/out/Help.chm")) << k.name;
      EXPECT_EQ(c.reporter.count(docgen::BuildEvent{docgen::event::ChmCreated{}}.kind()), 1u);
    } else {
      ASSERT_FALSE(stat.ok()) << k.name;
      // "@" stands for "The CHM compiler " and the compiler's path.
      std::string expected = k.error;
      if (expected.starts_with("@")) expected = "The CHM compiler " + dir.path() + "/fake-hhc" + expected.substr(1);
      EXPECT_EQ(stat.error().report().rfind(expected, 0), 0u) << k.name << ": " << stat.error().report();
    }
    // Only the output file is left: the compiler's own file was renamed to
    // it or removed.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/out/Help.tmp.chm")) << k.name;
    // The project and contents files stay either way.
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() + "/Help.hhp")) << k.name;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() + "/Help.hhc")) << k.name;
  }
}

// A compile that fails or is cancelled keeps the last good help file, and
// what the compiler wrote to standard error explains the failure.
TEST(ChmBuilder, FailedOrCancelledCompileKeepsTheLastGoodFile) {
  // The compiler writes to Help.tmp.chm, and only a good run replaces Help.chm. Three runs share
  // one folder: a failure and a cancel must leave GOOD, then a success must put NEW in its place.
  platform::fs::TempDir dir("lumenar-chm");
  const std::string output = dir.path() + "/out/Help.chm";
  std::filesystem::create_directories(dir.path() + "/out");
  std::ofstream(output, std::ios::binary) << "GOOD";
  {
    const ScopedEnv tool("LUMENAR_HHC_TOOL", fake_compiler(dir.path(), "printf PART > \"$out\"; echo 'compiler 1.0' >&2; "
                                                                       "echo 'cannot open x.html' >&2; exit 3"));
    Chm c;
    auto stat = ChmBuilder(output, dir.path()).build_chm(kFiles, c.context());
    ASSERT_FALSE(stat.ok());
    EXPECT_EQ(stat.error().report(), "The CHM compiler " + dir.path() +
                                         "/fake-hhc exited with code 3\n\nCaused by:\n    compiler 1.0\n    cannot open x.html");
    EXPECT_EQ(read(output), "GOOD");
  }
  {
    const ScopedEnv tool("LUMENAR_HHC_TOOL", fake_compiler(dir.path(), "printf PART > \"$out\"; echo working; sleep 60"));
    Chm c;
    // Cancels at the first line of output, so the script has already written PART by then.
    c.reporter.on_event = [&](const docgen::BuildEvent& e) {
      if (std::holds_alternative<docgen::event::Message>(e.data)) c.cancel->store(true);
    };
    auto stat = ChmBuilder(output, dir.path()).build_chm(kFiles, c.context());
    ASSERT_FALSE(stat.ok());
    EXPECT_EQ(stat.error().message(), "The operation was canceled");
    EXPECT_EQ(read(output), "GOOD");
  }
  {
    const ScopedEnv tool("LUMENAR_HHC_TOOL", fake_compiler(dir.path(), "printf NEW > \"$out\"; exit 1"));
    Chm c;
    auto stat = ChmBuilder(output, dir.path()).build_chm(kFiles, c.context());
    ASSERT_TRUE(stat.ok()) << stat.error().report();
    EXPECT_EQ(read(output), "NEW");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/out/Help.tmp.chm"));
}

TEST(ChmBuilder, CompilerMissingOrNotRun) {
  platform::fs::TempDir dir("lumenar-chm");
  {
    const ScopedEnv tool("LUMENAR_HHC_TOOL", dir.path() + "/no-such-hhc");
    Chm c;
    auto stat = ChmBuilder(dir.path() + "/Help.chm", dir.path()).build_chm(kFiles, c.context());
    ASSERT_FALSE(stat.ok());
    EXPECT_EQ(stat.error().message(), "Failed to locate the CHM compiler: '" + dir.path() + "/no-such-hhc'");
  }
  {
    // A variable that is set but empty is taken at its word: the error names the empty path
    // instead of falling back to a search.
    const ScopedEnv tool("LUMENAR_HHC_TOOL", std::string());
    Chm c;
    auto stat = ChmBuilder(dir.path() + "/Help.chm", dir.path()).build_chm(kFiles, c.context());
    ASSERT_FALSE(stat.ok());
    EXPECT_EQ(stat.error().message(), "Failed to locate the CHM compiler: ''");
  }
  {
    // Nothing to find anywhere: the error says where to get the compiler.
    const ScopedEnv tool("LUMENAR_HHC_TOOL", std::nullopt);
    // The search is pointed at a folder without a compiler and given no registry file, so it must
    // fail even on a machine that has one on its usual PATH.
    const ScopedEnv path("PATH", dir.path());
    const ScopedEnv registry("LUMENAR_REGISTRY_FILE", std::nullopt);
    auto located = locate_chm_compiler();
    ASSERT_FALSE(located.ok());
    EXPECT_THAT(located.error().report(), HasSubstr("CHM Compiler (hhc.exe) not found.\n\nHTML Help Workshop is required"));
  }
  {
    // A dry run locates the compiler but never starts it.
    const ScopedEnv tool("LUMENAR_HHC_TOOL", fake_compiler(dir.path(), "touch \"$out.ran\"; exit 1"));
    Chm c;
    c.dry_run = true;
    const std::string dry = dir.path() + "/dry";
    auto stat = ChmBuilder(dry + "/Help.chm", dry).build_chm(kFiles, c.context());
    ASSERT_TRUE(stat.ok()) << stat.error().report();
    // Nothing was compiled, so the size is 0, and the dry folder was not even created; the event
    // for the project file is reported all the same.
    EXPECT_EQ(stat->output_file_size, 0u);
    EXPECT_FALSE(std::filesystem::exists(dry));
    EXPECT_EQ(c.reporter.count(docgen::BuildEvent{docgen::event::ChmProjectFileCreated{}}.kind()), 1u);
  }
  {
    // Cancelled before it starts.
    Chm c;
    // No compiler is set up for this block: the flag has to be seen before a failed lookup or an
    // event can occur.
    c.cancel->store(true);
    auto stat = ChmBuilder(dir.path() + "/Help.chm", dir.path()).build_chm(kFiles, c.context());
    ASSERT_FALSE(stat.ok());
    EXPECT_EQ(stat.error().message(), "The operation was canceled");
    EXPECT_TRUE(c.reporter.events().empty());
  }
}

// The flag is set from the reporter at the first line, while the script still has a sleep of 60
// seconds and one more line ahead of it.
TEST(ChmBuilder, CancellingInterruptsARunningCompiler) {
  platform::fs::TempDir dir("lumenar-chm");
  const ScopedEnv tool("LUMENAR_HHC_TOOL", fake_compiler(dir.path(), "echo working; sleep 60; echo finished; exit 1"));
  Chm c;
  c.reporter.on_event = [&](const docgen::BuildEvent& e) {
    if (std::holds_alternative<docgen::event::Message>(e.data)) c.cancel->store(true);
  };
  auto stat = ChmBuilder(dir.path() + "/Help.chm", dir.path()).build_chm(kFiles, c.context());
  ASSERT_FALSE(stat.ok());
  EXPECT_EQ(stat.error().message(), "The operation was canceled");
  // Interrupted, not waited for: it never got to its last line.
  EXPECT_EQ(c.messages(), std::vector<std::string>{"working"});
}

// The free help compiler on PATH, and the CHM file unpacked again: every
// listed file and every page of the contents is inside.
TEST(ChmBuilder, RealCompilerWritesEveryFileAndPage) {
  const char* path_var = std::getenv("PATH");
  auto chmcmd = platform::process::find_on_path("chmcmd", path_var ? path_var : "");
  auto extract = platform::process::find_on_path("extract_chmLib", path_var ? path_var : "");
  if (!chmcmd || !extract) GTEST_SKIP() << "chmcmd (fp-utils) or extract_chmLib (libchm-bin) missing";
  platform::fs::TempDir dir("lumenar-chm");
  const std::string site = dir.path() + "/site";
  // Each file holds its own name, so a file unpacked under the wrong name would not compare equal.
  // The list is the three pages of the contents and the two entries of kFiles.
  for (const char* f : {"index.html", "Pkg.html", "x=y's.html", "themes/legacy/css/toc.css", "resources/x=y's.png"}) {
    const std::filesystem::path p = std::filesystem::path(site) / f;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << "<html><head><title>" << f << "</title></head><body>" << f
                                       << "</body></html>\n";
  }
  // With no tool named and no registry file, the builder has to find chmcmd on PATH by itself.
  const ScopedEnv tool("LUMENAR_HHC_TOOL", std::nullopt);
  const ScopedEnv registry("LUMENAR_REGISTRY_FILE", std::nullopt);
  Chm c;
  auto stat = ChmBuilder(dir.path() + "/out/Help.chm", site).build_chm(kFiles, c.context());
  ASSERT_TRUE(stat.ok()) << stat.error().report();
  EXPECT_GT(stat->output_file_size, 0u);
  // The progress bar's steps: a line for each page it reads, and its last
  // line; neither its banner on standard error nor its other notes.
  std::vector<std::string> messages = c.messages();
  // Sorted to match the expected list, because the order in which the compiler reads the pages is
  // not part of the check.
  std::sort(messages.begin(), messages.end());
  EXPECT_EQ(messages, (std::vector<std::string>{"Note: Scanning file Pkg.html.", "Note: Scanning file index.html.",
                                                "Note: Scanning file x=y's.html.",
                                                "Writing CHM " + dir.path() + "/out/Help.tmp.chm"}));

  const std::string unpacked = dir.path() + "/unpacked";
  auto child = platform::process::spawn(platform::process::Command{
      *extract, {*extract, dir.path() + "/out/Help.chm", unpacked}, std::nullopt,
      {platform::process::Redirect{1, dir.path() + "/extract.log"}}});
  ASSERT_TRUE(child.ok()) << child.error().message();
  ASSERT_TRUE(child->wait().ok());
  for (const char* f : {"index.html", "Pkg.html", "x=y's.html", "themes/legacy/css/toc.css", "resources/x=y's.png"}) {
    EXPECT_EQ(read(unpacked + "/" + f), read(site + "/" + f)) << f;
  }
}

}  // namespace
}  // namespace lumenar::render
