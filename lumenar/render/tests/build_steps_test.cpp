/*
 * Tests the order and outcome of a documentation build without a real project behind it: which
 * outputs are chosen, which steps run and what is reported. A fake set of steps hands back fixed
 * results, or the failure a test has set, and records the folders and files it is given. A fixture
 * puts a project, an in-memory file system and a recording reporter around those steps: set the
 * fields, run once, then look at the statistics, the events and the recorded calls. The test of
 * outputs placed over inputs also needs real folders on disk.
 */
#include "lumenar/render/build_steps.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "lumenar/errors/generator_errors.h"
#include "platform/fs/temp_dir.h"
#include "site_fakes.h"

namespace lumenar::render {
namespace {

using manifest::ChmOutput;
using manifest::HtmlOutput;
using manifest::OutputFormat;
namespace ev = docgen::event;

manifest::Outputs outs(std::vector<manifest::Output> o) { return manifest::Outputs{std::move(o)}; }

// The HTML pages are the base of a CHM file: choosing CHM turns HTML on even where its entry is
// inactive, and fails where there is no HTML entry at all. A requested format overrides the active
// flags. With no format the flags decide, and having nothing active is a valid result, not an
// error.
TEST(SelectOutputs, EveryRowAndEdge) {
  const HtmlOutput html_on{true, "html"};
  const HtmlOutput html_off{false, "html"};
  const ChmOutput chm_on{true, "a.chm"};
  const ChmOutput chm_off{false, "a.chm"};
  const manifest::MsHelp2Output help2{true, "x", "", ""};
  struct Case {
    const char* label;
    std::optional<OutputFormat> format;
    manifest::Outputs outputs;
    bool html, chm, chm_missing;
    // Null for a row that must succeed; otherwise the exact message, and the three flags are not
    // looked at.
    const char* error;
  } cases[] = {
      {"html asked", OutputFormat::Html, outs({html_off, chm_on}), true, false, false, nullptr},
      {"chm asked with an inactive chm entry", OutputFormat::Chm, outs({html_off, chm_off}), true, true, false, nullptr},
      {"chm asked without chm entry builds html", OutputFormat::Chm, outs({html_on}), true, false, true, nullptr},
      {"active chm entry", std::nullopt, outs({html_off, chm_on}), true, true, false, nullptr},
      {"active html entry only", std::nullopt, outs({html_on, chm_off}), true, false, false, nullptr},
      {"nothing active", std::nullopt, outs({html_off, chm_off, help2}), false, false, false, nullptr},
      {"html asked without html entry", OutputFormat::Html, outs({chm_on}), false, false, false,
       "Missing HTML output in the manifest /p/D.lmproj"},
      {"chm asked without html entry", OutputFormat::Chm, outs({chm_off}), false, false, false,
       "Missing HTML output in the manifest /p/D.lmproj"},
      {"active chm without html entry", std::nullopt, outs({chm_on}), false, false, false,
       "Missing HTML output in the manifest /p/D.lmproj"},
      {"inactive chm only", std::nullopt, outs({chm_off}), false, false, false, nullptr},
  };
  for (const Case& c : cases) {
    auto r = select_outputs(c.format, c.outputs, "/p/D.lmproj");
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.label;
      EXPECT_EQ(r.error().message(), c.error) << c.label;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.label << ": " << r.error().message();
    EXPECT_EQ(r->html, c.html) << c.label;
    EXPECT_EQ(r->chm, c.chm) << c.label;
    EXPECT_EQ(r->chm_entry_missing, c.chm_missing) << c.label;
  }
}

// Writes one page into the build's file system and returns a fixed file list. It can fail in two
// ways: fail_ ends with an error before the page is written, while page_error_ reports an error
// event and still returns a result.
class FakeRenderer : public SiteRenderer {
 public:
  FakeRenderer(std::string dir, bool fail, bool page_error = false)
      : dir_(std::move(dir)), fail_(fail), page_error_(page_error) {}
  support::Result<docgen::HtmlStat> render(const BuildContext& ctx) override {
    ctx.reporter.report(docgen::BuildEvent{ev::CompilingHtml{}});
    if (fail_) return support::Error("render failed");
    (void)ctx.fs.write(dir_ + "/index.html", "start");
    if (page_error_) ctx.reporter.report(docgen::BuildEvent{ev::Error{"Failed to write to file x."}});
    // The last list comes back in the CHM step, where a test compares it with what build_chm was
    // given.
    return docgen::HtmlStat{dir_ + "/index.html", {}, {"static/css/learn.css"}};
  }
  const std::string& output_dir() const override { return dir_; }

 private:
  std::string dir_;
  bool fail_;
  bool page_error_;
};

// Stands in for the real steps. Fields set before the run choose the failures; the vectors filled
// during it show which steps were reached and with what arguments.
struct Steps : BuildSteps {
  std::optional<support::Error> check_error;
  bool render_fails = false;
  bool page_error = false;
  std::vector<std::string> read;  // what the build read
  std::vector<std::string> renderer_dirs;
  std::vector<std::pair<std::string, std::vector<std::string>>> chm_calls;
  bool toc_learn = false;

  // The cancel flag is looked at before check_error, and the pointer may be null, as it is in a
  // run without cancelling.
  support::Status check(bool, docgen::Reporter& r, const std::shared_ptr<const std::atomic<bool>>& cancel) override {
    r.report(docgen::BuildEvent{ev::AnalyzingProjects{1}});
    if (cancel && cancel->load()) return errors::CanceledError{}.to_error();
    if (check_error) return *check_error;
    return {};
  }
  support::Result<TocOutcome> build_toc(bool learn) override {
    toc_learn = learn;
    TocOutcome t;
    t.nodes = fakes::sample_toc();
    t.sym_urls = std::make_shared<model::SymUrls>();
    // AllOutputsInactive expects to see this number in the PreparingGenerator event.
    t.topics = 5;
    return t;
  }
  std::vector<ResourceFile> resources() const override { return {}; }
  std::shared_ptr<const TopicSource> topic_source() const override { return nullptr; }
  support::Result<std::unique_ptr<SiteRenderer>> make_renderer(bool, std::string dir) override {
    // Noted before the renderer is made, so an empty list proves that the build stopped before
    // this step.
    renderer_dirs.push_back(dir);
    return std::unique_ptr<SiteRenderer>(new FakeRenderer(dir, render_fails, page_error));
  }
  std::optional<support::Error> read_error;
  support::Result<std::vector<std::string>> read_files() const override {
    if (read_error) return *read_error;
    return read;
  }
  support::Result<docgen::ChmStat> build_chm(const std::string& file, const std::string&,
                                             const std::vector<std::string>& files, const BuildContext&) override {
    chm_calls.emplace_back(file, files);
    return docgen::ChmStat{file, 10, {}};
  }
};

struct BuildRun {
  manifest::DocProject project;
  fakes::MemoryFs fs;
  fakes::RecordingReporter reporter;
  Steps steps;
  std::shared_ptr<std::atomic<bool>> cancel;

  // The project folder is /p, so relative outputs resolve against it: "h" becomes /p/h. A format
  // given here takes precedence over the active flags of the project's entries.
  support::Result<docgen::BuildStats> go(std::optional<OutputFormat> format) {
    return run_build(BuildRequest{project, "/p/D.lmproj", "/p", std::nullopt, format, true, 2, fs, reporter, false,
                                  false, cancel},
                     steps);
  }
  // Empty when the build ended before it got to this event, which is how the tests tell an early
  // failure from a late one.
  std::optional<ev::PreparingGenerator> preparing() const {
    for (const auto& e : reporter.events())
      if (auto* p = std::get_if<ev::PreparingGenerator>(&e.data)) return *p;
    return std::nullopt;
  }
  // Wants exactly one such event: none, or a second one, gives false.
  bool finished() const { return reporter.count(1) == 1; }
};

// The table of contents is still built with no output selected, and the build counts as finished.
TEST(RunBuild, AllOutputsInactive) {
  BuildRun r;
  r.project.outputs = outs({HtmlOutput{false, "h"}, ChmOutput{false, "c.chm"}});
  auto stats = r.go(std::nullopt);
  ASSERT_TRUE(stats.ok());
  EXPECT_FALSE(stats->html.has_value());
  EXPECT_FALSE(stats->chm.has_value());
  ASSERT_TRUE(r.preparing());
  EXPECT_EQ(r.preparing()->topics, 5u);
  EXPECT_FALSE(r.preparing()->html);
  EXPECT_FALSE(r.preparing()->chm);
  EXPECT_TRUE(r.finished());
  EXPECT_TRUE(r.steps.toc_learn);
}

// Activity and order are separate rules here. The active CHM entry makes HTML necessary, and the
// folder comes from the first HTML entry, out/html, though it is inactive and a later one is
// active. "../help/a.chm" from /p is normalized to /help/a.chm.
TEST(RunBuild, InactiveHtmlWithActiveChmBuildsBothFromTheFirstEntries) {
  BuildRun r;
  r.project.title = "";
  r.project.outputs = outs({ChmOutput{true, "../help/a.chm"}, HtmlOutput{false, "out/html"}, HtmlOutput{true, "other"},
                            ChmOutput{true, "b.chm"}});
  auto stats = r.go(std::nullopt);
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ(r.steps.renderer_dirs, std::vector<std::string>{"/p/out/html"});
  ASSERT_EQ(r.steps.chm_calls.size(), 1u);
  EXPECT_EQ(r.steps.chm_calls[0].first, "/help/a.chm");
  EXPECT_EQ(r.steps.chm_calls[0].second, std::vector<std::string>{"static/css/learn.css"});
  EXPECT_TRUE(r.preparing()->html && r.preparing()->chm);
  ASSERT_TRUE(r.finished());
  for (const auto& e : r.reporter.events())
    if (auto* f = std::get_if<ev::Finished>(&e.data)) {
      EXPECT_EQ(f->label, "Building");
      EXPECT_EQ(f->name, "");  // an empty title
    }
}

// The failure sits inside stats->html while the run as a whole returns a value, so callers have to
// check both. The CHM step is still called once, with an empty file list because the failed render
// returned none; the finished event is withheld.
TEST(RunBuild, FailedRenderStillAttemptsChmWithNoFiles) {
  BuildRun r;
  r.steps.render_fails = true;
  r.project.outputs = outs({HtmlOutput{true, "h"}, ChmOutput{true, "c.chm"}});
  auto stats = r.go(std::nullopt);
  ASSERT_TRUE(stats.ok());
  ASSERT_TRUE(stats->html.has_value());
  EXPECT_FALSE(stats->html->ok());
  ASSERT_EQ(r.steps.chm_calls.size(), 1u);
  EXPECT_TRUE(r.steps.chm_calls[0].second.empty());
  EXPECT_FALSE(r.finished());
}

// Asking for CHM without an entry for it is only a warning, and HTML is built from the inactive
// entry.
TEST(RunBuild, ChmAskedWithoutChmEntryWarnsAndBuildsHtml) {
  BuildRun r;
  r.project.outputs = outs({HtmlOutput{false, "h"}});
  auto stats = r.go(OutputFormat::Chm);
  ASSERT_TRUE(stats.ok());
  EXPECT_TRUE(stats->html.has_value());
  EXPECT_FALSE(stats->chm.has_value());
  const auto events = r.reporter.events();
  const auto warning = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.kind() == 15; });
  ASSERT_NE(warning, events.end());
  EXPECT_EQ(std::get<ev::Warning>(warning->data).text, "Missing CHM output in the manifest /p/D.lmproj");
  EXPECT_TRUE(r.finished());
}

// A page or file that failed while the rest was written: the build did not
// finish, so it does not say so.
TEST(RunBuild, AnErrorEventMeansTheBuildDidNotFinish) {
  BuildRun r;
  r.steps.page_error = true;
  r.project.outputs = outs({HtmlOutput{true, "h"}});
  auto stats = r.go(std::nullopt);
  ASSERT_TRUE(stats.ok());
  ASSERT_TRUE(stats->html && stats->html->ok());
  EXPECT_FALSE(r.finished());
  // Not complete: nothing removed, the record written all the same.
  EXPECT_EQ(r.fs.files.count("/p/h/.lumenar-files"), 1u);
}

// An output over a file the build read is refused before anything is
// written: the HTML folder (or one above) holding a source, the CHM file
// being one.
TEST(RunBuild, OutputsOverFilesTheBuildReadAreRefused) {
  // Real folders are needed because the check compares identities on disk; pages would go to the
  // in-memory file system.
  platform::fs::TempDir tmp("lumenar-over");
  const std::string dir = tmp.path();
  struct Case {
    manifest::Outputs outputs;
    std::vector<std::string> read;
    std::string error;  // empty: built
  };
  const Case cases[] = {
      {outs({HtmlOutput{true, "src"}}), {dir + "/src/U.pas"},
       "The output folder " + dir + "/src holds " + dir + "/src/U.pas, which the build reads; choose a folder that holds "
       "no file of the project"},
      {outs({HtmlOutput{true, "."}}), {dir + "/D.lmproj"},
       "The output folder " + dir + " holds " + dir + "/D.lmproj, which the build reads; choose a folder that holds no "
       "file of the project"},
      {outs({HtmlOutput{true, "out"}, ChmOutput{true, "src/U.pas"}}), {dir + "/src/U.pas"},
       "The output file " + dir + "/src/U.pas is a file the build reads; choose another file name"},
      {outs({HtmlOutput{true, "out"}, ChmOutput{true, "Help.chm"}}), {dir + "/src/U.pas", dir + "/D.lmproj"}, ""},
      // A folder whose name merely begins like the source's is another folder.
      {outs({HtmlOutput{true, "sr"}}), {dir + "/src/U.pas"}, ""},
      // Inputs sharing folders outside an existing output folder are looked
      // at folder by folder once; one inside it after them is still found.
      {outs({HtmlOutput{true, "out"}}), {dir + "/src/A.pas", dir + "/src/B.pas", dir + "/D.lmproj", dir + "/src/C.pas"}, ""},
      {outs({HtmlOutput{true, "out"}}), {dir + "/src/A.pas", dir + "/D.lmproj", dir + "/out/sub/C.pas"},
       "The output folder " + dir + "/out holds " + dir + "/out/sub/C.pas, which the build reads; choose a folder that "
       "holds no file of the project"},
  };
  // The output folders exist: each input's folders are then compared with
  // the output folder's identity too.
  std::filesystem::create_directories(dir + "/out/sub");
  // The folder sr is not created, so that row covers an output folder that does not exist yet.
  std::filesystem::create_directories(dir + "/src");
  for (const Case& c : cases) {
    manifest::DocProject project;
    project.outputs = c.outputs;
    fakes::MemoryFs fs;
    fakes::RecordingReporter reporter;
    Steps steps;
    steps.read = c.read;
    auto stats = run_build(BuildRequest{project, dir + "/D.lmproj", dir, std::nullopt, std::nullopt, true, 1, fs,
                                        reporter, false, false, nullptr},
                           steps);
    if (c.error.empty()) {
      ASSERT_TRUE(stats.ok()) << stats.error().report();
      continue;
    }
    ASSERT_FALSE(stats.ok()) << c.error;
    EXPECT_EQ(stats.error().report(), c.error);
    // The refusal has to come before the first write: no renderer made, no file in the file
    // system, no CHM call.
    EXPECT_TRUE(steps.renderer_dirs.empty());
    EXPECT_TRUE(fs.files.empty());
    EXPECT_TRUE(steps.chm_calls.empty());
  }
}

// Three ways to end early, each at a different point: listing the input files, a cancel, and the
// choice of outputs. In none of them is the finished event sent.
TEST(RunBuild, FailuresBeforeOutputsEndTheBuild) {
  // The files the build read could not all be listed: no output is known
  // not to overwrite one.
  {
    BuildRun r;
    r.steps.read_error = errors::CanceledError{}.to_error();
    r.project.outputs = outs({HtmlOutput{true, "h"}});
    auto stats = r.go(std::nullopt);
    ASSERT_FALSE(stats.ok());
    EXPECT_TRUE(errors::is_canceled(stats.error()));
    EXPECT_TRUE(r.steps.renderer_dirs.empty());
    EXPECT_FALSE(r.finished());
  }
  {
    BuildRun r;
    // The flag is already set when the build starts, so the build has to end before the
    // PreparingGenerator event.
    r.cancel = std::make_shared<std::atomic<bool>>(true);
    r.project.outputs = outs({HtmlOutput{true, "h"}});
    auto stats = r.go(std::nullopt);
    ASSERT_FALSE(stats.ok());
    EXPECT_TRUE(errors::is_canceled(stats.error()));
    EXPECT_FALSE(r.preparing());
    EXPECT_FALSE(r.finished());
    EXPECT_TRUE(r.steps.renderer_dirs.empty());
  }
  {
    BuildRun r;
    r.project.outputs = outs({ChmOutput{true, "c.chm"}});
    auto stats = r.go(OutputFormat::Html);
    ASSERT_FALSE(stats.ok());
    EXPECT_EQ(stats.error().message(), "Missing HTML output in the manifest /p/D.lmproj");
    EXPECT_FALSE(r.preparing());
    EXPECT_FALSE(r.finished());
  }
}

}  // namespace
}  // namespace lumenar::render
