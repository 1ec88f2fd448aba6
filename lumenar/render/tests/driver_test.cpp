#include "lumenar/render/driver.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "korvex/db/views.h"
#include "lumenar/manifest/load.h"
#include "lumenar/workspace/workspace.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/file_size_limit.h"
#include "platform/fs/temp_dir.h"
#include "platform/process/open_path.h"
#include "platform/process/spawn.h"
#include "platform/registry/memory_registry.h"
#include "site_fakes.h"

namespace lumenar::render {
namespace {

const std::string kGroup = std::string(LUMENAR_SOURCE_DIR) + "/lumenar/docgen/testdata/group";

std::unique_ptr<workspace::Workspace> load_group(const std::string& out_dir,
                                                 const std::string& project_file = "Learn.lmproj",
                                                 const std::string& chm_file = "") {
  static const platform::registry::MemoryRegistry no_ide;
  const std::string path = kGroup + "/docs/" + project_file;
  auto project = manifest::load_manifest(path);
  if (!project) ADD_FAILURE() << project.error().report();
  if (!project) return nullptr;
  for (auto& o : project->outputs.output)
  {
    if (auto* html = std::get_if<manifest::HtmlOutput>(&o)) html->output_directory = out_dir;
    if (auto* chm = std::get_if<manifest::ChmOutput>(&o); chm && !chm_file.empty()) {
      chm->output_file_name = chm_file;
      chm->active = true;
    }
  }
  workspace::LoadOptions options;
  options.registry = &no_ide;
  auto ws = workspace::load_workspace(std::move(*project), path, options);
  if (!ws) ADD_FAILURE() << ws.error().report();
  return ws ? std::move(*ws) : nullptr;
}

std::string driver_read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void driver_expect_golden(const std::string& name, const std::string& actual) {
  const std::filesystem::path path = std::filesystem::path(LUMENAR_TESTDATA_DIR) / "golden" / name;
  if (const char* u = std::getenv("LUMENAR_UPDATE_GOLDEN"); u != nullptr && std::string(u) == "1") {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(path)) << "missing golden " << path << " (LUMENAR_UPDATE_GOLDEN=1 writes it)";
  EXPECT_EQ(actual, driver_read(path.string())) << "golden " << name;
}

// One file of a compiled help file, looked up by its name and unpacked by
// `extract` (libchm's test_chmLib) below `folder`; none when the help file
// does not hold it. (The library's listing of a large file skips its first
// directory chunk, so extract_chmLib, which unpacks what the listing
// names, would miss files that are there.)
std::optional<std::string> chm_unpack(const std::string& extract, const std::string& chm, const std::string& folder,
                                      const std::string& name) {
  const std::string target = folder + "/" + name;
  std::filesystem::create_directories(std::filesystem::path(target).parent_path());
  std::filesystem::remove(target);
  auto child = platform::process::spawn(platform::process::Command{
      extract, {extract, chm, "/" + name, target}, std::nullopt, {platform::process::Redirect{1, folder + ".log"}}});
  if (!child.ok() || !child->wait().ok() || !std::filesystem::is_regular_file(target)) return std::nullopt;
  return driver_read(target);
}

// " in 12 ms", " in 2 seconds": the time taken, which changes from run to run.
std::string mask_elapsed(std::string line) {
  const std::size_t at = line.rfind(" in ");
  if (at == std::string::npos) return line;
  std::size_t i = at + 4;
  const std::size_t digits = i;
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
  if (i == digits || i >= line.size() || line[i] != ' ') return line;
  std::size_t end = i + 1;
  while (end < line.size() && std::isalpha(static_cast<unsigned char>(line[end]))) ++end;
  return line.substr(0, at) + " in <t>" + line.substr(end);
}

TEST(GenerateDocumentation, FixtureGroupBuildsALearnSite) {
  platform::fs::TempDir dir("lumenar-build");
  auto ws = load_group(dir.path() + "/site");
  ASSERT_TRUE(ws);
  auto engine = ::platform::xslt::TransformEngine::from_stylesheets("/", "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"/>",
                                                             "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"/>");
  ASSERT_TRUE(engine.ok()) << engine.error().message();
  docgen::DiskFileSystem fs;
  fakes::RecordingReporter reporter;
  // One topic thread, so the event order is fixed.
  auto stats = generate_documentation(*ws, std::move(*engine), std::nullopt, true, 1, fs, reporter, false, false,
                                      nullptr);
  ASSERT_TRUE(stats.ok()) << stats.error().report();
  ASSERT_TRUE(stats->html.has_value());
  ASSERT_TRUE(stats->html->ok()) << stats->html->error().report();
  EXPECT_FALSE(stats->chm.has_value());
  const std::string site = dir.path() + "/site";
  EXPECT_EQ(stats->html->value().index_path, site + "/index.html");
  EXPECT_EQ(stats->html->value().files,
            (std::vector<std::string>{"static/css/learn.css", "static/js/index-learn.js", "resources/diagram.png",
                                      "toc/toc-packages.js", "toc/Core.Shapes.js", "toc/Core.Types.js",
                                      "toc/App.Main.js", "toc/search-index.js"}));
  // The image a comment names is copied byte for byte.
  EXPECT_EQ(driver_read(site + "/resources/diagram.png"), driver_read(kGroup + "/src/pkg/images/diagram.png"));
  EXPECT_TRUE(reporter.errors().empty()) << reporter.errors().front();

  // Every topic counted by the table of contents has its page.
  std::size_t topics = 0, created = 0;
  std::string events;
  for (const auto& e : reporter.events()) {
    if (auto* p = std::get_if<docgen::event::PreparingGenerator>(&e.data)) topics = p->topics;
    if (auto* t = std::get_if<docgen::event::TopicCreated>(&e.data)) {
      ++created;
      EXPECT_TRUE(std::filesystem::is_regular_file(t->path)) << t->path;
    }
    std::string line = e.fmt(false).message();
    line = mask_elapsed(line);
    for (std::size_t at; (at = line.find(dir.path())) != std::string::npos;) line.replace(at, dir.path().size(), "<out>");
    for (std::size_t at; (at = line.find(kGroup)) != std::string::npos;) line.replace(at, kGroup.size(), "<group>");
    events += std::to_string(e.kind()) + " " + line + "\n";
  }
  EXPECT_GT(topics, 10u);
  EXPECT_EQ(created, topics);
  driver_expect_golden("build/events.txt", events);

  // Pages name the script that lists them: packages and the start page the
  // packages script, a unit and its members the unit's.
  struct Page {
    const char* file;
    const char* key;
  } pages[] = {{"index.html", "toc-packages"},
               {"CoreLib.html", "toc-packages"},
               {"DemoApp.html", "toc-packages"},
               {"Core.Shapes.html", "Core.Shapes"},
               {"Core.Shapes.TCircle.html", "Core.Shapes"},
               {"Core.Types.TList(T).Create.html", "Core.Types"}};
  for (const Page& p : pages) {
    const std::string html = driver_read(site + "/" + p.file);
    EXPECT_NE(html.find(std::string("<meta name=\"toc-key\" content=\"") + p.key + "\">"), std::string::npos)
        << p.file;
  }

  // The check's comments, relation maps and images reach the pages.
  struct Content {
    const char* file;
    const char* fragment;
  } contents[] = {
      {"Core.Shapes.TCircle.html", "<p>A circle.</p>"},
      // No comment of its own: the overridden member's.
      {"Core.Shapes.TCircle.DrawOutline.html", "<p>Draws the outline; overridden by each shape.</p>"},
      {"Core.Shapes.TShape.html",
       "<h3 id=\"derived\">Derived</h3>\n<ul class=\"type-list\">\n<li><a href=\"Core.Shapes.TCircle.html\""},
      {"Core.Types.ICountable.Count.html",
       "<h3 id=\"implemented-by\">Implemented by</h3>\n<ul class=\"type-list\">\n<li><a "
       "href=\"Core.Types.TList(T).Count.html\""},
      {"Core.Types.TList(T).Count.html", "<h3 id=\"implements\">Implements</h3>"},
      {"Core.Types.TStore.html", "<img src=\"resources&#x2f;diagram.png\">"},
  };
  for (const Content& c : contents) {
    const std::string html = driver_read(site + "/" + c.file);
    EXPECT_NE(html.find(c.fragment), std::string::npos) << c.file << " lacks " << c.fragment;
  }
  // Comments that exclude a member or a unit leave no page behind.
  EXPECT_FALSE(std::filesystem::exists(site + "/Core.Types.TStore.Internal.html"));
  EXPECT_FALSE(std::filesystem::exists(site + "/Core.Internal.html"));

  for (const auto& entry : std::filesystem::directory_iterator(site + "/toc")) {
    driver_expect_golden("build/toc/" + entry.path().filename().string(), driver_read(entry.path().string()));
  }
}

// The build's events as text, paths and times masked.
std::string event_lines(const fakes::RecordingReporter& reporter, const std::string& out) {
  std::string events;
  for (const auto& e : reporter.events()) {
    std::string line = mask_elapsed(e.fmt(false).message());
    for (std::size_t at; (at = line.find(out)) != std::string::npos;) line.replace(at, out.size(), "<out>");
    for (std::size_t at; (at = line.find(kGroup)) != std::string::npos;) line.replace(at, kGroup.size(), "<group>");
    events += std::to_string(e.kind()) + " " + line + "\n";
  }
  return events;
}

::platform::xslt::TransformEngine real_engine() {
  auto engine = ::platform::xslt::TransformEngine::from_stylesheets("/", ::platform::xslt::html_stylesheet_text(),
                                                             ::platform::xslt::xml_stylesheet_text());
  EXPECT_TRUE(engine.ok()) << engine.error().message();
  return std::move(*engine);
}

TEST(GenerateDocumentation, FixtureGroupBuildsALegacySite) {
  platform::fs::TempDir dir("lumenar-build");
  const std::string site = dir.path() + "/site";
  auto ws = load_group(site, "Legacy.lmproj");
  ASSERT_TRUE(ws);
  docgen::DiskFileSystem fs;
  fakes::RecordingReporter reporter;
  // The pages are written from a database frozen for reading, which the
  // build leaves writable again.
  std::atomic<int> pages{0}, unfrozen{0};
  reporter.on_event = [&](const docgen::BuildEvent& e) {
    if (!std::holds_alternative<docgen::event::TopicCreated>(e.data)) return;
    ++pages;
    if (!ws->host.db().engine().is_frozen()) ++unfrozen;
  };
  auto stats = generate_documentation(*ws, real_engine(), std::nullopt, false, 2, fs, reporter, false, false, nullptr);
  ASSERT_TRUE(stats.ok()) << stats.error().report();
  ASSERT_TRUE(stats->html.has_value());
  ASSERT_TRUE(stats->html->ok()) << stats->html->error().report();
  EXPECT_TRUE(reporter.errors().empty()) << reporter.errors().front();
  EXPECT_GT(pages, 0);
  EXPECT_EQ(unfrozen, 0);
  EXPECT_FALSE(ws->host.db().engine().is_frozen());
  ws->host.db().set_open_files({});
  const docgen::HtmlStat& html = stats->html->value();
  EXPECT_EQ(html.index_path, site + "/index.html");
  ASSERT_EQ(html.files.size(), 174u);
  EXPECT_EQ(html.files.front(), "themes/legacy/css/compact.css");
  EXPECT_EQ(html.files[172], "themes/legacy/js/splitter.js");
  EXPECT_EQ(html.files.back(), "resources/diagram.png");
  for (const std::string& f : html.files) EXPECT_TRUE(std::filesystem::is_regular_file(site + "/" + f)) << f;

  std::size_t topics = 0, created = 0;
  for (const auto& e : reporter.events()) {
    if (auto* p = std::get_if<docgen::event::PreparingGenerator>(&e.data)) topics = p->topics;
    if (auto* t = std::get_if<docgen::event::TopicCreated>(&e.data)) {
      ++created;
      EXPECT_TRUE(std::filesystem::is_regular_file(t->path)) << t->path;
    }
  }
  EXPECT_GT(topics, 10u);
  EXPECT_EQ(created, topics);
  // Two topic threads: the order of the topic events is fixed all the same,
  // as one thread holds the transform engine for all pages.
  driver_expect_golden("build/legacy/events.txt", event_lines(reporter, dir.path()));
  driver_expect_golden("build/legacy/toc.js", driver_read(site + "/toc.js"));
  driver_expect_golden("build/legacy/index.html", driver_read(site + "/index.html"));
  driver_expect_golden("build/legacy/Core.Shapes.TCircle.html", driver_read(site + "/Core.Shapes.TCircle.html"));

  // Cross-references become links to the pages of the table of contents,
  // and every page carries the script that puts it into the frameset.
  const std::string circle = driver_read(site + "/Core.Shapes.TCircle.html");
  EXPECT_NE(circle.find("<a href=\"Core.Shapes.TShape.html\""), std::string::npos);
  EXPECT_NE(circle.find("itemKey: \""), std::string::npos);
}

// Every file of a folder by path relative to it, with its bytes.
std::map<std::string, std::string> folder_files(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[std::filesystem::relative(e.path(), root).string()] = driver_read(e.path().string());
  return out;
}

// The check and the contents spread their units over the build's threads:
// at any job count the site and the events are those of a build on one
// thread, in both themes. Events up to the generator's start come in a
// fixed order, the pages' after it in any. A cancel during the check ends
// the build with no page written.
TEST(GenerateDocumentation, SameSiteAndEventsAtAnyJobCount) {
  for (const bool learn : {true, false}) {
    SCOPED_TRACE(learn ? "Learn" : "Legacy");
    std::map<std::string, std::string> want_files;
    std::string want_head;
    std::multiset<std::string> want_tail;
    // The fixture group built into `dir`'s "site" folder.
    const auto build = [learn](const platform::fs::TempDir& dir, unsigned jobs, fakes::RecordingReporter& reporter,
                               std::shared_ptr<const std::atomic<bool>> cancel) -> support::Result<docgen::BuildStats> {
      auto ws = load_group(dir.path() + "/site", learn ? "Learn.lmproj" : "Legacy.lmproj");
      if (!ws) return support::Error("the fixture group did not load");
      const docgen::DiskFileSystem fs;
      return generate_documentation(*ws, real_engine(), std::nullopt, learn, jobs, fs, reporter, false, false,
                                    std::move(cancel));
    };
    for (const unsigned jobs : {1u, 2u, 3u, 6u}) {
      SCOPED_TRACE(std::to_string(jobs) + " jobs");
      platform::fs::TempDir dir("lumenar-jobs");
      const std::string site = dir.path() + "/site";
      fakes::RecordingReporter reporter;
      auto stats = build(dir, jobs, reporter, nullptr);
      ASSERT_TRUE(stats.ok()) << stats.error().report();
      EXPECT_TRUE(reporter.errors().empty()) << reporter.errors().front();
      std::string head;
      std::multiset<std::string> tail;
      bool pages = false;
      std::istringstream lines(event_lines(reporter, dir.path()));
      for (std::string line; std::getline(lines, line);) {
        if (pages) tail.insert(line);
        else head += line + "\n";
        pages = pages || line.starts_with(std::to_string(docgen::BuildEvent{docgen::event::PreparingGenerator{}}.kind()) + " ");
      }
      std::map<std::string, std::string> files = folder_files(site);
      if (jobs == 1) {
        want_files = std::move(files);
        want_head = std::move(head);
        want_tail = std::move(tail);
        EXPECT_GT(want_files.size(), 10u);
        continue;
      }
      EXPECT_EQ(head, want_head);
      EXPECT_EQ(tail, want_tail);
      EXPECT_EQ(files.size(), want_files.size());
      for (const auto& [name, bytes] : want_files) {
        auto it = files.find(name);
        if (it == files.end()) ADD_FAILURE() << "missing " << name;
        else EXPECT_EQ(it->second, bytes) << name;
      }
    }
    for (const unsigned jobs : {1u, 4u}) {
      SCOPED_TRACE("cancelled during the check at " + std::to_string(jobs) + " jobs");
      platform::fs::TempDir dir("lumenar-jobs");
      fakes::RecordingReporter reporter;
      auto cancel = std::make_shared<std::atomic<bool>>(false);
      reporter.on_event = [&](const docgen::BuildEvent& e) {
        if (std::holds_alternative<docgen::event::Warning>(e.data)) *cancel = true;
      };
      auto stats = build(dir, jobs, reporter, cancel);
      ASSERT_FALSE(stats.ok());
      EXPECT_EQ(stats.error().message(), "The operation was canceled");
      EXPECT_FALSE(std::filesystem::exists(dir.path() + "/site"));
      for (const auto& e : reporter.events())
        EXPECT_FALSE(std::holds_alternative<docgen::event::PreparingGenerator>(e.data));
    }
  }
}

// A chain of classes each deriving from the one before: each page listed
// the whole chain above it and every member inherited through it, so the
// site grew with the square of the chain's length. Past the nearest
// ancestors a page stops growing and says how many members it leaves out.
TEST(GenerateDocumentation, DeepClassChainsKeepPagesBounded) {
  constexpr int kClasses = 100;
  platform::fs::TempDir dir("lumenar-chain");
  std::string unit = "unit Chain;\ninterface\ntype\n  /// <summary>Root.</summary>\n  TC0 = class\n  public\n"
                     "    /// <summary>Member 0.</summary>\n    procedure P0;\n  end;\n";
  for (int i = 1; i < kClasses; ++i)
    unit += fmt::format("  /// <summary>Class {0}.</summary>\n  TC{0} = class(TC{1})\n  public\n"
                        "    /// <summary>Member {0}.</summary>\n    procedure P{0};\n  end;\n",
                        i, i - 1);
  unit += "implementation\n";
  for (int i = 0; i < kClasses; ++i) unit += fmt::format("procedure TC{0}.P{0}; begin end;\n", i);
  unit += "end.\n";
  std::ofstream(dir.path() + "/Chain.pas") << unit;
  std::ofstream(dir.path() + "/App.dpr") << "program App;\nuses Chain in 'Chain.pas';\nbegin\nend.\n";

  for (const bool learn : {true, false}) {
    SCOPED_TRACE(learn ? "Learn" : "Legacy");
    const std::string site = dir.path() + (learn ? "/learn" : "/legacy");
    manifest::DocProject project;
    project.title = "Chain";
    project.theme = learn ? manifest::Theme::Learn : manifest::Theme::Legacy;
    project.show_inherited_members = true;
    project.sources.source = {"App.dpr"};
    project.outputs.output = {manifest::HtmlOutput{true, site}};
    static const platform::registry::MemoryRegistry no_ide;
    workspace::LoadOptions options;
    options.registry = &no_ide;
    auto ws = workspace::load_workspace(std::move(project), dir.path() + "/Chain.lmproj", options);
    ASSERT_TRUE(ws) << ws.error().report();
    docgen::DiskFileSystem fs;
    fakes::RecordingReporter reporter;
    auto stats = generate_documentation(**ws, real_engine(), std::nullopt, learn, 2, fs, reporter, false, false,
                                        nullptr);
    ASSERT_TRUE(stats.ok()) << stats.error().report();
    ASSERT_TRUE(stats->html && stats->html->ok());
    EXPECT_TRUE(reporter.errors().empty()) << reporter.errors().front();

    std::map<int, std::string> pages;  // class number -> page
    for (const auto& e : reporter.events())
      if (auto* t = std::get_if<docgen::event::TopicCreated>(&e.data)) {
        const std::string name = std::filesystem::path(t->path).filename().string();
        for (int i : {10, 40, kClasses - 1})
          if (name == fmt::format("Chain.TC{}.html", i)) pages[i] = platform::fs::read_file(t->path).value();
      }
    ASSERT_EQ(pages.size(), 3u);
    auto count = [](const std::string& text, std::string_view what) {
      size_t n = 0;
      for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
      return n;
    };
    // Near the root everything is listed; deep down, the nearest 32
    // ancestors and their members, and a note for the rest.
    EXPECT_EQ(count(pages[10], "more inherited members are not listed"), 0u);
    EXPECT_EQ(count(pages[40], "8 more inherited members are not listed"), 1u);
    EXPECT_EQ(count(pages[kClasses - 1], "67 more inherited members are not listed"), 1u);
    EXPECT_EQ(count(pages[kClasses - 1], "Member 60."), 0u);
    EXPECT_EQ(count(pages[kClasses - 1], "Member 67."), 1u);
    EXPECT_EQ(count(pages[kClasses - 1], "\u2026"), 1u);
    EXPECT_LT(pages[kClasses - 1].size(), pages[40].size() + pages[40].size() / 10);
  }
}

// The fixture group built with its CHM output compiled by the free help
// compiler, and the help file's files unpacked one by one.
class FreeCompilerChm : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path_var = std::getenv("PATH");
    auto extract = platform::process::find_on_path("test_chmLib", path_var ? path_var : "");
    if (!platform::process::find_on_path("chmcmd", path_var ? path_var : "") || !extract)
      GTEST_SKIP() << "chmcmd (fp-utils) or test_chmLib (libchm-bin) missing";
    extract_ = *extract;
  }

  // The site in dir/site, the help file dir/`chm_name`.
  void build(const std::string& project_file, const std::string& chm_name, bool learn, unsigned jobs) {
    chm_ = dir_.path() + "/" + chm_name;
    auto ws = load_group(site_, project_file, chm_);
    ASSERT_TRUE(ws);
    ::unsetenv("LUMENAR_HHC_TOOL");
    docgen::DiskFileSystem fs;
    auto stats = generate_documentation(*ws, real_engine(), manifest::OutputFormat::Chm, learn, jobs, fs, reporter_,
                                        false, false, nullptr);
    ASSERT_TRUE(stats.ok()) << stats.error().report();
    ASSERT_TRUE(stats->chm.has_value() && stats->chm->ok()) << (stats->chm ? stats->chm->error().report() : "no CHM");
    ASSERT_TRUE(stats->html.has_value() && stats->html->ok());
    stats_ = std::move(*stats);
  }
  std::optional<std::string> unpack(const std::string& name) const {
    return chm_unpack(extract_, chm_, dir_.path() + "/unpacked", name);
  }
  const std::vector<std::string>& files() const { return stats_.html->value().files; }

  platform::fs::TempDir dir_{"lumenar-build"};
  const std::string site_ = dir_.path() + "/site";
  std::string extract_, chm_;
  fakes::RecordingReporter reporter_;
  docgen::BuildStats stats_;
};

// The Legacy theme: every listed file and every page is inside, byte for byte.
TEST_F(FreeCompilerChm, LegacySiteIsWhollyInside) {
  build("Legacy.lmproj", "Docs.chm", false, 1);
  if (HasFatalFailure()) return;
  EXPECT_GT(stats_.chm->value().output_file_size, 0u);
  EXPECT_TRUE(std::filesystem::is_regular_file(site_ + "/Docs.hhp"));
  driver_expect_golden("build/legacy/Docs.hhc", driver_read(site_ + "/Docs.hhc"));
  for (const std::string& f : files()) EXPECT_EQ(unpack(f), driver_read(site_ + "/" + f)) << f;
  std::size_t pages = 0;
  for (const auto& e : reporter_.events()) {
    if (auto* t = std::get_if<docgen::event::TopicCreated>(&e.data)) {
      ++pages;
      const std::string name = std::filesystem::path(t->path).filename().string();
      EXPECT_EQ(unpack(name), driver_read(t->path)) << name;
    }
  }
  EXPECT_GT(pages, 10u);
}

// The Learn theme: the file holds every page and every file a page reads
// (its contents and search scripts among them), and every script and link
// of an unpacked page resolves inside it.
TEST_F(FreeCompilerChm, LearnSiteHoldsWhatItsPagesRead) {
  build("Learn.lmproj", "Learn.chm", true, 2);
  if (HasFatalFailure()) return;
  for (const char* script : {"toc/toc-packages.js", "toc/Core.Shapes.js", "toc/search-index.js"})
    EXPECT_NE(std::find(files().begin(), files().end(), script), files().end()) << script;
  for (const std::string& f : files()) EXPECT_EQ(unpack(f), driver_read(site_ + "/" + f)) << f;

  // As the viewer reads an attribute: the template engine's escapes undone,
  // then the fragment or query left out.
  const std::regex reference(R"re((src|href)="([^"]*)")re");
  auto decoded = [](std::string v) {
    for (const auto& [entity, c] : std::vector<std::pair<std::string, std::string>>{
             {"&#x2f;", "/"}, {"&#x27;", "'"}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
      for (std::size_t at; (at = v.find(entity)) != std::string::npos;) v.replace(at, entity.size(), c);
    return v.substr(0, v.find_first_of("#?"));
  };
  std::size_t pages = 0, references = 0;
  std::set<std::string> checked;
  for (const auto& e : reporter_.events()) {
    const auto* t = std::get_if<docgen::event::TopicCreated>(&e.data);
    if (t == nullptr) continue;
    ++pages;
    const std::string name = std::filesystem::path(t->path).filename().string();
    const std::optional<std::string> page = unpack(name);
    ASSERT_TRUE(page) << name;
    EXPECT_EQ(*page, driver_read(t->path)) << name;
    for (std::sregex_iterator it(page->begin(), page->end(), reference), end; it != end; ++it) {
      // A script path as written: a help compiler's link scanner reads no entities.
      if ((*it)[1] == "src" && (*it)[2].str().ends_with(".js"))
        EXPECT_EQ((*it)[2].str().find('&'), std::string::npos) << name << ": " << (*it)[2];
      const std::string target = decoded((*it)[2].str());
      if (target.empty() || target.find(':') != std::string::npos) continue;  // in-page, or another site
      ++references;
      if (checked.insert(target).second) EXPECT_TRUE(unpack(target)) << name << " reads " << target;
    }
  }
  EXPECT_GT(pages, 10u);
  EXPECT_GT(checked.size(), 10u);
  EXPECT_GT(references, pages * 3);
}

// The Learn theme's site compiled by a stand-in that prints lines.
TEST(GenerateDocumentation, FixtureGroupLearnSiteThroughAStandInCompiler) {
  platform::fs::TempDir dir("lumenar-build");
  const std::string site = dir.path() + "/site";
  const std::string tool = dir.path() + "/hhc";
  std::ofstream(tool) << "#!/bin/sh\necho \"Compiling $1\"\nout=$(sed -n 's/^Compiled File=//p' \"$1\" | tr -d '\\r')\n"
                         "printf 'ITSF' > \"$out\"\nexit 1\n";
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  ::setenv("LUMENAR_HHC_TOOL", tool.c_str(), 1);
  auto ws = load_group(site, "Learn.lmproj", dir.path() + "/Learn.chm");
  ASSERT_TRUE(ws);
  docgen::DiskFileSystem fs;
  fakes::RecordingReporter reporter;
  auto stats = generate_documentation(*ws, real_engine(), std::nullopt, true, 2, fs, reporter, false, false, nullptr);
  ::unsetenv("LUMENAR_HHC_TOOL");
  ASSERT_TRUE(stats.ok()) << stats.error().report();
  ASSERT_TRUE(stats->chm.has_value());
  ASSERT_TRUE(stats->chm->ok()) << stats->chm->error().report();
  EXPECT_EQ(stats->chm->value().output_file_size, 4u);
  std::vector<std::string> messages;
  for (const auto& e : reporter.events())
    if (auto* m = std::get_if<docgen::event::Message>(&e.data)) messages.push_back(m->text);
  EXPECT_EQ(messages, std::vector<std::string>{"Compiling " + site + "/Learn.hhp"});
  driver_expect_golden("build/learn/Learn.hhc", driver_read(site + "/Learn.hhc"));
}

// A rebuild whose writes fail partway (the larger files cut short, as a
// full disk cuts them) leaves every file of the site either as the build
// before wrote it or as this one meant to, never empty or cut; the build
// reports its errors and does not say it finished.
TEST(GenerateDocumentation, ARebuildThatCannotWriteLeavesEachFileOldOrNew) {
  for (const bool learn : {true, false}) {
    SCOPED_TRACE(learn ? "Learn" : "Legacy");
    platform::fs::TempDir dir("lumenar-full");
    const std::string project_file = learn ? "Learn.lmproj" : "Legacy.lmproj";
    auto build = [&](const std::string& out, const std::string& title, fakes::RecordingReporter& reporter) {
      auto ws = load_group(out, project_file);
      if (!ws) return false;
      ws->project.title = title;
      ws->project.footer_html = "<p>" + title + "</p>";
      ws->project.header_html = "<p>" + title + "</p>";
      const docgen::DiskFileSystem fs;
      auto stats = generate_documentation(*ws, real_engine(), std::nullopt, learn, 3, fs, reporter, false, false, nullptr);
      return stats.ok() && stats->html && stats->html->ok();
    };
    const std::string site = dir.path() + "/site";
    fakes::RecordingReporter first, reference;
    ASSERT_TRUE(build(site, "Old Title", first));
    ASSERT_TRUE(build(dir.path() + "/reference", "New Title", reference));
    const std::map<std::string, std::string> old_files = folder_files(site);
    const std::map<std::string, std::string> new_files = folder_files(dir.path() + "/reference");
    // A limit between the sizes of the files that change: some can be
    // written, some cannot.
    std::vector<size_t> sizes;
    for (const auto& [name, bytes] : new_files)
      if (auto was = old_files.find(name); was != old_files.end() && was->second != bytes) sizes.push_back(bytes.size());
    ASSERT_GT(sizes.size(), 4u);
    std::sort(sizes.begin(), sizes.end());

    fakes::RecordingReporter limited;
    bool built = true;
    {
      const platform::fs::FileSizeLimit limit(sizes[sizes.size() / 2]);
      built = build(site, "New Title", limited);
    }
    // Learn reports each file that failed and goes on; Legacy stops at the
    // first (its HTML output fails).
    EXPECT_TRUE(!limited.errors().empty() || !built);
    EXPECT_EQ(limited.count(docgen::BuildEvent{docgen::event::Finished{}}.kind()), 0u);
    size_t kept = 0, replaced = 0;
    for (const auto& [name, bytes] : folder_files(site)) {
      EXPECT_FALSE(name.find(".lumenar-tmp-") != std::string::npos) << name;
      if (name == ".lumenar-files") continue;
      const auto was = old_files.find(name);
      const auto wants = new_files.find(name);
      const bool is_old = was != old_files.end() && was->second == bytes;
      const bool is_new = wants != new_files.end() && wants->second == bytes;
      EXPECT_TRUE(is_old || is_new) << name << " is neither the old file nor the new one (" << bytes.size() << " bytes)";
      if (is_old && !is_new) ++kept;
      if (is_new && !is_old) ++replaced;
    }
    // Some files could not be written; with Learn, which goes on past a
    // failed file, others could (Legacy stops at its first failure).
    EXPECT_GT(kept, 0u);
    if (learn) EXPECT_GT(replaced, 0u);
  }
}

// An output over a file the build read is refused before anything is
// written: a CHM file named like a unit, an HTML folder that holds the
// sources (or the project file).
TEST(GenerateDocumentation, NoOutputOverwritesAFileTheBuildRead) {
  platform::fs::TempDir dir("lumenar-over");
  const std::string root = dir.path();
  std::filesystem::create_directories(root + "/src");
  const std::string unit = "unit U;\n\ninterface\n\n/// <summary>P.</summary>\nprocedure P;\n\nimplementation\n\n"
                           "procedure P; begin end;\n\nend.\n";
  std::ofstream(root + "/src/U.pas") << unit;
  std::ofstream(root + "/src/P.dpr") << "program P;\n\nuses\n  U in 'U.pas';\n\nbegin\nend.\n";
  struct Case {
    std::string html, chm;
    std::string error;
  };
  const Case cases[] = {
      {"out", "src\\U.pas", "The output file " + root + "/src/U.pas is a file the build reads; choose another file name"},
      {"src", "", "The output folder " + root + "/src holds " + root + "/src/"},
      {".", "", "The output folder " + root + " holds " + root + "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html + " " + c.chm);
    manifest::DocProject project;
    project.title = "Over";
    project.sources.source = {"src\\P.dpr"};
    project.outputs.output.push_back(manifest::HtmlOutput{true, c.html});
    if (!c.chm.empty()) project.outputs.output.push_back(manifest::ChmOutput{true, c.chm});
    static const platform::registry::MemoryRegistry no_ide;
    workspace::LoadOptions options;
    options.registry = &no_ide;
    auto ws = workspace::load_workspace(std::move(project), root + "/Over.lmproj", options);
    ASSERT_TRUE(ws) << ws.error().report();
    const docgen::DiskFileSystem fs;
    fakes::RecordingReporter reporter;
    auto stats = generate_documentation(**ws, real_engine(), std::nullopt, true, 1, fs, reporter, false, false, nullptr);
    ASSERT_FALSE(stats.ok());
    EXPECT_EQ(stats.error().report().rfind(c.error, 0), 0u) << stats.error().report();
    EXPECT_EQ(driver_read(root + "/src/U.pas"), unit);
    EXPECT_FALSE(std::filesystem::exists(root + "/out/index.html"));
    EXPECT_FALSE(std::filesystem::exists(root + "/src/index.html"));
    EXPECT_FALSE(std::filesystem::exists(root + "/index.html"));
  }
}

// The pages of declarations that are gone stay no longer than the next
// build: a rebuild after a unit is no longer listed removes its pages, and
// leaves alone a file no build wrote.
TEST(GenerateDocumentation, PagesOfRemovedDeclarationsGoWithTheNextBuild) {
  platform::fs::TempDir dir("lumenar-stale");
  const std::string site = dir.path() + "/site";
  auto build = [&](bool without_shapes) {
    static const platform::registry::MemoryRegistry no_ide;
    const std::string path = kGroup + "/docs/Learn.lmproj";
    auto project = manifest::load_manifest(path);
    if (!project) return false;
    for (auto& o : project->outputs.output)
      if (auto* html = std::get_if<manifest::HtmlOutput>(&o)) html->output_directory = site;
    workspace::LoadOptions options;
    options.registry = &no_ide;
    auto ws = workspace::load_workspace(std::move(*project), path, options);
    if (!ws) return false;
    if (without_shapes) {
      // The package no longer contains Core.Shapes: its source says so.
      const std::string dpk = kGroup + "/src/pkg/CoreLib.dpk";
      std::string text = driver_read(dpk);
      const size_t at = text.find("  Core.Shapes in 'Core.Shapes.pas',\n");
      if (at == std::string::npos) return false;
      text.erase(at, std::string("  Core.Shapes in 'Core.Shapes.pas',\n").size());
      auto& rdb = (*ws)->host.db();
      korvex::db::source_file::set_text(rdb, *rdb.intern_existing_file(dpk), text);
    }
    const docgen::DiskFileSystem fs;
    fakes::RecordingReporter reporter;
    auto stats = generate_documentation(**ws, real_engine(), std::nullopt, true, 2, fs, reporter, false, false, nullptr);
    return stats.ok() && stats->html && stats->html->ok() && reporter.errors().empty();
  };
  ASSERT_TRUE(build(false));
  ASSERT_TRUE(std::filesystem::exists(site + "/Core.Shapes.TCircle.html"));
  std::ofstream(site + "/notes.html") << "mine";
  ASSERT_TRUE(build(true));
  EXPECT_FALSE(std::filesystem::exists(site + "/Core.Shapes.TCircle.html"));
  EXPECT_FALSE(std::filesystem::exists(site + "/toc/Core.Shapes.js"));
  EXPECT_TRUE(std::filesystem::exists(site + "/Core.Types.html"));
  EXPECT_EQ(driver_read(site + "/notes.html"), "mine");
}

}  // namespace
}  // namespace lumenar::render
