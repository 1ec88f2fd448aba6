/*
 * Checks the site output from its parts up to a whole render: asset lookup, contents and search
 * scripts, the renderer, a single worker job and the output path. Generated scripts are mostly run
 * in node, so their values are compared and not just their spelling. Site holds the fakes; a test
 * changes its fields, calls render(), then reads the written files, the reported events and the
 * snapshot count. Failures of single pages or files are expected as reported errors beside a
 * successful result, whereas cancellation makes the result itself fail.
 */
#include "lumenar/render/learn_site.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "lumenar/errors/generator_errors.h"
#include "lumenar/render/learn_assets.h"
#include "lumenar/render/learn_env.h"
#include "lumenar/render/learn_worker.h"
#include "platform/fs/temp_dir.h"
#include "site_fakes.h"

namespace lumenar::render {
namespace {

using fakes::MemoryFs;
using fakes::RecordingReporter;
namespace ev = docgen::event;

constexpr std::size_t kError = 16;
// Compared with BuildEvent::kind(), so it has to change if the event kinds are renumbered.
constexpr std::size_t kTopicCreated = 7;

// Runs a script in the JavaScript runtime with a `window` object and prints
// what `expr` evaluates to as JSON.
std::string run_js(const std::string& script, const std::string& expr) {
  platform::fs::TempDir dir("lumenar-js");
  const std::string path = dir.path() + "/t.js";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before node reads it. process.stdout.write adds no newline, so callers can compare the
  // output exactly.
  std::ofstream(path) << "var window = {};\n" << script << "\nprocess.stdout.write(JSON.stringify(" << expr << "));\n";
  std::string out;
  // Needs node on the path. Stderr is merged in, so a script that throws shows its message in the
  // failed comparison.
  FILE* p = ::popen(("node " + path + " 2>&1").c_str(), "r");
  if (!p) return "!popen";
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

// A backslash counts as a slash in the lookup, but letter case and the extension must match.
TEST(LearnAssets, FoundByExactName) {
  struct Case {
    const char* name;
    bool found;
  } cases[] = {{"css/learn.css", true}, {"js/index-learn.js", true}, {"js\\index-learn.js", true},
               {"CSS/learn.css", false}, {"css/learn", false}, {"", false}, {"zz", false}};
  for (const Case& c : cases) EXPECT_EQ(learn_asset(c.name).has_value(), c.found) << c.name;
  // The script carries the code highlighter; the notice names it.
  EXPECT_NE(learn_asset("js/index-learn.js")->find("hljs"), std::string_view::npos);
  EXPECT_NE(learn_asset("js/index-learn.js")->find("lumenar-toc-state"), std::string_view::npos);
  EXPECT_NE(third_party_licenses().find("highlight.js"), std::string_view::npos);
  EXPECT_GT(learn_asset("css/learn.css")->size(), 1000u);
}

TEST(TocScripts, MapOfScripts) {
  using K = TocNodeKind;
  using fakes::node;
  // Two units titled alike (the later wins), and a unit nested below a unit
  // that gets no script of its own.
  std::vector<TocNode> nodes = {
      node("Index", "index", "index.html", K::Index),
      node("P", "P", "P.html", K::Package, 1,
           {node("U", "U", "U.html", K::Unit, 2, {node("Inner", "Inner", "Inner.html", K::Unit, 3)}),
            node("U", "U2", "U2.html", K::Unit, 4)})};
  // Four units yield one entry: Inner lies below another unit, and the first U loses to the later
  // one. The other entry is the null pointer, which stands for the packages' script.
  const std::vector<const TocNode*> units = toc_script_units(nodes);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0], nullptr);
  EXPECT_EQ(toc_script_path(units[0]), "toc/toc-packages.js");
  ASSERT_NE(units[1], nullptr);
  EXPECT_EQ(units[1]->id, "U2");
  // The file is named after the title, not the id: this unit has id U2 and title U.
  EXPECT_EQ(toc_script_path(units[1]), "toc/U.js");
  // The packages' script lists the top nodes without their children.
  EXPECT_EQ(run_js(toc_script_text(nodes, nullptr), "window.Lumenar.toc[\"toc-packages\"]"),
            R"([{"id":"index","title":"Index","href":"index.html"},{"id":"P","title":"P","href":"P.html"}])");
  EXPECT_EQ(run_js(toc_script_text(nodes, units[1]), "window.Lumenar.toc.U"),
            R"([{"id":"U2","title":"U","href":"U2.html"}])");

  // Without nodes the packages' script is still due, and it must define an empty list rather than
  // leave the key unset.
  const std::vector<const TocNode*> empty = toc_script_units({});
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0], nullptr);
  EXPECT_EQ(run_js(toc_script_text({}, nullptr), "window.Lumenar.toc[\"toc-packages\"]"), "[]");

  // A unit titled as the packages' script takes that script's place.
  const std::vector<TocNode> clash = {
      node("P", "P", "P.html", K::Package, 1, {node("toc-packages", "T", "T.html", K::Unit, 2)})};
  const std::vector<const TocNode*> replaced = toc_script_units(clash);
  ASSERT_EQ(replaced.size(), 1u);
  ASSERT_NE(replaced[0], nullptr);
  EXPECT_EQ(replaced[0]->id, "T");
  EXPECT_EQ(toc_script_path(replaced[0]), "toc/toc-packages.js");
}

TEST(TocScripts, ValuesAreJavaScriptStringLiterals) {
  using fakes::node;
  const std::vector<TocNode> nodes = {
      node("Say \"hi\" \\ </script>\n", "index", "index.html", TocNodeKind::Index),
      node("U", "U", "U.html", TocNodeKind::Unit, 2,
           {node("Group", "U-Group", std::nullopt, TocNodeKind::Group, 0,
                 {node("T'x", "U.T'x", "U.T'x.html", TocNodeKind::Symbol, 3)})})};
  const std::vector<const TocNode*> units = toc_script_units(nodes);
  ASSERT_EQ(units.size(), 2u);
  const std::string packages = toc_script_text(nodes, units[0]);
  EXPECT_NE(packages.find("\r\n"), std::string::npos);
  EXPECT_EQ(run_js(packages, "window.Lumenar.toc[\"toc-packages\"]"),
            R"([{"id":"index","title":"Say \"hi\" \\ </script>\n","href":"index.html"},{"id":"U","title":"U","href":"U.html"}])");
  // A unit's script starts with the unit itself, without children; its group follows as a sibling
  // and keeps its nested symbol. A node without an href or without children leaves that key out.
  EXPECT_EQ(run_js(toc_script_text(nodes, units[1]), "window.Lumenar.toc.U"),
            R"([{"id":"U","title":"U","href":"U.html"},{"id":"U-Group","title":"Group","children":[{"id":"U.T'x","title":"T'x","href":"U.T'x.html"}]}])");
}

TEST(SearchIndex, PrefixCompactJsonAndClosingLine) {
  // Each || keeps an object that an earlier script has already set on window.
  EXPECT_EQ(search_index_script({}),
            "\nwindow.Lumenar = window.Lumenar || {};\nwindow.Lumenar.searchIndex = window.Lumenar.searchIndex || "
            "{\n  items:\n[]\n};");
  const std::string text = search_index_script({{"A\"\\\x01\x7f\t", "a.html"}, {"B", "b.html#x"}});
  EXPECT_NE(text.find(R"([{"title":"A\"\\\u0001)" "\x7f" R"(\t","url":"a.html"},{"title":"B","url":"b.html#x"}])"),
            std::string::npos)
      << text;
  EXPECT_EQ(run_js(text, "window.Lumenar.searchIndex.items[1].url"), "\"b.html#x\"");
}

// The context refers to this object's fakes and flag, so set the fields before render() and
// inspect them on the same object afterwards.
struct Site {
  fakes::FakeSource source;
  manifest::DocProject project;
  MemoryFs fs;
  RecordingReporter reporter;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::vector<ResourceFile> resources;
  std::vector<TocNode> nodes = fakes::sample_toc();
  unsigned jobs = 3;

  support::Result<docgen::HtmlStat> render(const std::string& out = "/site") {
    auto urls = std::make_shared<model::SymUrls>(fakes::fx::site_urls());
    // The deleter does nothing because source is a member; a normal shared_ptr would delete memory
    // it does not own.
    std::shared_ptr<const TopicSource> src(&source, [](const TopicSource*) {});
    BuildContext ctx{Toc{"Table of Contents", nodes}, {{"TShape", "Shapes.TShape.html"}}, project, src, resources, urls,
                     std::make_shared<LockedEngine>(), fs, reporter, jobs, cancel, false};
    LearnRenderer renderer(out);
    return renderer.render(ctx);
  }
};

TEST(LearnRenderer, WritesEverySharedFileAndEveryPage) {
  Site s;
  s.project.title = "Docs";
  s.project.footer_html = "<p>{title}</p>";
  s.resources = {{"/src/img/a.png", "img/a.png"}, {"/src/b.png", "b.png"}};
  auto stat = s.render();
  ASSERT_TRUE(stat.ok()) << stat.error().message();
  EXPECT_EQ(stat->index_path, "/site/index.html");
  // Every file a page reads, the contents and search scripts included (a
  // CHM project lists them).
  EXPECT_EQ(stat->files, (std::vector<std::string>{"static/css/learn.css", "static/js/index-learn.js", "img/a.png",
                                                   "b.png", "toc/toc-packages.js", "toc/Shapes.js",
                                                   "toc/search-index.js"}));
  // The license text and the pages are written too, although stat->files does not list them.
  for (const char* f : {"/site/toc/toc-packages.js", "/site/toc/Shapes.js", "/site/toc/search-index.js",
                        "/site/static/css/learn.css", "/site/static/js/index-learn.js", "/site/THIRD-PARTY-LICENSES.txt",
                        "/site/index.html", "/site/Pkg.html", "/site/Shapes.html", "/site/Shapes.TShape.html",
                        "/site/Shapes.TCircle.html"})
    EXPECT_EQ(s.fs.files.count(f), 1u) << f;
  EXPECT_EQ(s.fs.copies.at("/site/img/a.png"), "/src/img/a.png");
  // The last resource has no folder of its own: the output folder is its parent.
  EXPECT_EQ(s.fs.copies.count("/site/b.png"), 1u);
  // One snapshot for the producer, one per thread.
  EXPECT_EQ(s.source.snapshots.load(), 4);

  const std::string& index = s.fs.files.at("/site/index.html");
  EXPECT_NE(index.find("<meta name=\"toc-key\" content=\"toc-packages\">"), std::string::npos);
  EXPECT_NE(index.find("<script src=\"toc/toc-packages.js\"></script>"), std::string::npos);
  const std::string& cls = s.fs.files.at("/site/Shapes.TShape.html");
  EXPECT_NE(cls.find("<script src=\"toc/Shapes.js\"></script>"), std::string::npos);
  // The slash is escaped inside this attribute, unlike in the script tag above; a browser decodes
  // both to the same kind of path.
  EXPECT_NE(cls.find("<meta name=\"search-index\" content=\"toc&#x2f;search-index.js\">"), std::string::npos);

  // Only the first and last events have a fixed place. Three threads may finish pages in any
  // order, so the pages are just counted.
  const auto kinds = s.reporter.kinds();
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds.front(), 6u);  // CompilingHtml
  EXPECT_EQ(kinds.back(), 8u);   // HtmlCreated
  EXPECT_EQ(s.reporter.count(kTopicCreated), 5u);
  const auto done = std::get<ev::HtmlCreated>(s.reporter.events().back().data);
  EXPECT_EQ(done.topics, 5u);
  EXPECT_EQ(done.path, "/site/index.html");
  EXPECT_TRUE(s.reporter.errors().empty());
}

TEST(LearnRenderer, PerTopicAndPerFileFailuresAreSingleErrors) {
  Site s;
  s.jobs = 2;
  // A page whose metadata step panics, a page and a script that cannot be
  // written, a page whose write unwinds (a library's exception), and a
  // resource with an empty target. One thread, so the unwinding page would
  // take every later page with it.
  s.jobs = 1;
  s.nodes.push_back(fakes::node("Broken", "Broken", "Broken.html", TocNodeKind::Symbol, fakes::kPanicSymbol));
  // Writes to paths in fail return an error, those in throw_on throw; both must end as one
  // reported error.
  s.fs.fail = {"/site/Shapes.TCircle.html", "/site/toc/Shapes.js"};
  s.fs.throw_on = {"/site/Pkg.html"};
  s.resources = {{"/src/x.png", ""}};
  auto stat = s.render();
  ASSERT_TRUE(stat.ok()) << stat.error().message();
  const auto errors = s.reporter.errors();
  ASSERT_EQ(errors.size(), 5u);
  auto has = [&](std::string_view text) { return std::count(errors.begin(), errors.end(), text); };
  // Each names its page and its cause, briefly.
  EXPECT_EQ(has("Panic occurred when rendering topic 'Sym99 Class': metadata of a broken symbol"), 1);
  EXPECT_EQ(has("Panic occurred when rendering topic 'Sym1001 Package': basic_string::_M_replace_aux"), 1);
  EXPECT_EQ(has("Failed to write to file /site/Shapes.TCircle.html.\n\nCaused by:\n    Permission denied (os error 13)"), 1);
  EXPECT_EQ(has("Failed to write to file /site/toc/Shapes.js.\n\nCaused by:\n    Permission denied (os error 13)"), 1);
  // An empty target joined to the output folder gives '/site/', which names no file below it.
  EXPECT_EQ(has("Expect parent dir for the resource path '/site/'."), 1);
  // Five sample pages plus Broken make six; Broken, Pkg and TCircle fail, which leaves three. The
  // script and resource errors do not lower this count.
  EXPECT_EQ(std::get<ev::HtmlCreated>(s.reporter.events().back().data).topics, 3u);
  EXPECT_EQ(s.fs.files.count("/site/Shapes.TShape.html"), 1u);
  EXPECT_EQ(s.fs.files.count("/site/toc/search-index.js"), 1u);
}

TEST(LearnRenderer, CancellationBeforeScriptsAndDuringPages) {
  {
    Site s;
    // With the flag set beforehand, the output folder is still created but no file is written.
    s.cancel->store(true);
    auto stat = s.render();
    ASSERT_FALSE(stat.ok());
    EXPECT_TRUE(errors::is_canceled(stat.error()));
    EXPECT_EQ(s.fs.dirs.count("/site"), 1u);
    EXPECT_TRUE(s.fs.files.empty());
  }
  {
    // Set once the first page is written: no further page, written ones stay.
    Site s;
    // One thread keeps the count exact: with more, another page could already be under way when
    // the first event sets the flag.
    s.jobs = 1;
    s.reporter.on_event = [&](const docgen::BuildEvent& e) {
      if (e.kind() == kTopicCreated) s.cancel->store(true);
    };
    auto stat = s.render();
    ASSERT_FALSE(stat.ok());
    EXPECT_EQ(stat.error().message(), "The operation was canceled");
    EXPECT_EQ(s.reporter.count(kTopicCreated), 1u);
    EXPECT_EQ(s.fs.files.count("/site/index.html"), 1u);
    EXPECT_EQ(s.fs.files.count("/site/Pkg.html"), 0u);
  }
}

// Zero must not mean that no thread takes the jobs, or the pages would never be written.
TEST(LearnRenderer, ZeroJobsStillWritesEveryPage) {
  Site s;
  s.jobs = 0;
  auto stat = s.render();
  ASSERT_TRUE(stat.ok());
  EXPECT_EQ(s.reporter.count(kTopicCreated), 5u);
}

TEST(LearnRenderer, WriteBelowARegularFileOnDisk) {
  platform::fs::TempDir dir("lumenar-site");
  // A regular file stands where the page plain/below.html needs a folder, so that write must fail
  // on a real disk.
  std::ofstream(dir.path() + "/plain") << "x";
  Site s;
  s.nodes.push_back(fakes::node("Below", "Below", "plain/below.html", TocNodeKind::Symbol, 12));
  docgen::DiskFileSystem disk;
  auto urls = std::make_shared<model::SymUrls>(fakes::fx::site_urls());
  std::shared_ptr<const TopicSource> src(&s.source, [](const TopicSource*) {});
  // Built by hand because Site::render() uses the in-memory file system. The engine and the cancel
  // flag are null here, so this path must not follow either pointer without a test.
  BuildContext ctx{Toc{"Table of Contents", s.nodes}, {}, s.project, src, {}, urls, nullptr, disk, s.reporter, 2,
                   nullptr, false};
  LearnRenderer renderer(dir.path());
  auto stat = renderer.render(ctx);
  ASSERT_TRUE(stat.ok()) << stat.error().message();
  const auto errors = s.reporter.errors();
  ASSERT_EQ(errors.size(), 1u);
  // rfind with position 0 tests for a prefix; the system's own error text after it is left open.
  EXPECT_EQ(errors[0].rfind("Failed to write to file " + dir.path() + "/plain/below.html.\n\nCaused by:\n    ", 0), 0u)
      << errors[0];
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() + "/Shapes.TShape.html"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() + "/static/js/index-learn.js"));
}

TEST(LearnWorker, TemplateErrorNamesTheJobUid) {
  support::jinja::Environment env(learn_settings());
  ASSERT_TRUE(env.add_template("layout.html", "{{ title }}{{ nope() }}").ok());
  // render_job is called directly below, so no job passes through this channel; it only supplies
  // the worker's receiver.
  auto [tx, rx] = support::channel::unbounded<TopicJob>();
  MemoryFs fs;
  RecordingReporter reporter;
  std::atomic<std::size_t> topics{0};
  model::Site site;
  LearnWorker worker{rx, std::make_unique<fakes::FakeDb>(), std::make_shared<model::SymUrls>(), 0x3ff, site, env, fs,
                     reporter, nullptr, topics, nullptr};
  auto st = worker.render_job(TopicJob{"TShape Class", "Shapes.TShape", "/o/x.html", target::Symbol{10}});
  ASSERT_FALSE(st.ok());
  // The page and the template's error; the page context only in the log.
  EXPECT_EQ(st.error().message(), "Failed to render page 'Shapes.TShape' to html.");
  ASSERT_EQ(st.error().causes().size(), 1u);
  // "{{ title }}" fills columns 1 to 11 and nope starts at 15, so its parenthesis is at 19.
  EXPECT_NE(st.error().causes()[0].find("(in layout.html at line 1, column 19)"), std::string::npos)
      << st.error().causes()[0];
  // Rendering has to finish before anything is written, so a template error leaves no partial
  // page.
  EXPECT_TRUE(fs.files.empty());
}

// The path is worked out from the text alone, so no folder need exist: ".." removes "docs" and "."
// vanishes. An absolute path replaces the base, and an empty one leaves it as it is.
TEST(ResolveOutputDir, JoinedAndNormalisedLexically) {
  EXPECT_EQ(*resolve_output_dir("/p/docs", "../out/./html"), "/p/out/html");
  EXPECT_EQ(*resolve_output_dir("/p/docs", "/abs/x"), "/abs/x");
  EXPECT_EQ(*resolve_output_dir("/p/docs", ""), "/p/docs");
}

}  // namespace
}  // namespace lumenar::render
