/*
 * Checks the legacy HTML output from its smallest parts up to a whole site, with fakes in place of
 * the disk, the symbol database and the reporter. Links, title substitution and the contents
 * script are called directly and compared as exact strings. The LegacySite fixture feeds a sample
 * contents tree through LegacyRenderer into an in-memory file system, where the tests then read
 * the pages back. The worker tests queue jobs on a channel, close it and run one LegacyWorker on
 * the test's own thread, so its results can be read as soon as run() returns.
 */
#include "lumenar/render/legacy_site.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "lumenar/render/legacy_assets.h"
#include "lumenar/render/legacy_topics.h"
#include "platform/fs/temp_dir.h"
#include "site_fakes.h"

namespace lumenar::render {
namespace {

using fakes::MemoryFs;
using fakes::node;
using fakes::RecordingReporter;
using ::testing::HasSubstr;
using K = TocNodeKind;
namespace ev = docgen::event;

TEST(HtmlHyperlinkGenerator, LinksAndSpans) {
  auto urls = std::make_shared<model::SymUrls>();
  urls->urls.emplace("T:Unit.TList{T}", "Unit.TList(T).html");
  urls->urls.emplace("T:Unit.TA&B", "a&b.html");
  HtmlHyperlinkGenerator gen(urls);
  struct Case {
    const char* cref;
    const char* display;
    const char* title;
    const char* html;
  };
  // With no display name or title, the cref itself becomes the text: "T:Unit.TList{T}" loses its
  // "T:", its braces turn into angle brackets, and these are then escaped. A "|" in a display name
  // is shown as a dot. The title attribute and the link text escape differently: an entity already
  // in the title is escaped again in the attribute, but not in the text.
  const Case cases[] = {
      {"T:Unit.TList{T}", "", "", "<a href=\"Unit.TList(T).html\" title=\"\">Unit.TList&lt;T&gt;</a>"},
      {"T:Unit.TList{T}", "Foo|Bar", "t", "<a href=\"Unit.TList(T).html\" title=\"t\">Foo.Bar</a>"},
      // Blank display name: the title, then the cref.
      {"T:Unit.TList{T}", "  ", "The &lt;list&gt;", "<a href=\"Unit.TList(T).html\" title=\"The &amp;lt;list&amp;gt;\">The &lt;list&gt;</a>"},
      {"T:Unit.TA&B", "", "'q\"", "<a href=\"a&amp;b.html\" title=\"&apos;q&quot;\">&apos;q&quot;</a>"},
      // No page: a span with the escaped title.
      {"T:Unit.Missing", "", "A <b>", "<span title=\"A &lt;b&gt;\">A &lt;b&gt;</span>"},
      {"T:Unit.Missing", "", "", "<span title=\"\">Unit.Missing</span>"},
      // The cref is looked up exactly.
      {"t:Unit.TList{T}", "", "", "<span title=\"\">Unit.TList&lt;T&gt;</span>"},
  };
  for (const Case& c : cases) {
    auto html = gen.generate_hyperlink("mode", c.cref, c.display, c.title);
    ASSERT_TRUE(html.ok());
    EXPECT_EQ(*html, c.html) << c.cref << " / " << c.display << " / " << c.title;
  }
  // The debug text gives the size of each map, not its entries.
  EXPECT_EQ(gen.debug_text(), "HtmlHyperlinkGenerator { urls: SymUrls { urls: 2 entries, slugs: 0 entries } }");
}

TEST(LegacyTopics, TopicTitleInTheHeader) {
  // A header without the placeholder comes back unchanged; the next case shows that a repeated
  // placeholder is replaced at both places.
  EXPECT_EQ(substitute_topic_title("<h1>Docs</h1>", "T"), "<h1>Docs</h1>");
  EXPECT_EQ(substitute_topic_title("<%TopicTitle%>|<%TopicTitle%>", "A"), "A|A");
  // The inserted text is not scanned again.
  EXPECT_EQ(substitute_topic_title("<%TopicTitle%>", "<%TopicTitle%>!"), "<%TopicTitle%>!");
}

// "Classes" has no page, so the walk passes through it and reaches TA. "Hidden" and "Over" have
// pages of their own, and neither they nor their children become jobs.
TEST(LegacyTopics, GroupsWithAPageHideTheirSubtree) {
  std::vector<TocNode> nodes = {
      node("Index", "index", "index.html", K::Index),
      node("Pkg", "Pkg", "Pkg.html", K::Package, 1,
           {node("Unit", "U", "U.html", K::Unit, 2,
                 {node("Classes", "U-Classes", std::nullopt, K::Group, 0,
                       {node("TA", "U.TA", "U.TA.html", K::Symbol, 10)}),
                  node("Hidden", "U-Hidden", "U-Hidden.html", K::Group, 0,
                       {node("TB", "U.TB", "U.TB.html", K::Symbol, 11)}),
                  node("Over", "U.F", "U.F.html", K::OverloadGroup, 12,
                       {node("F(x)", "U.F(x)", "U.F(x).html", K::Symbol, 13)})})})};
  auto [tx, rx] = support::channel::unbounded<TopicJob>();
  fakes::FakeDb db;
  // The channel is unbounded, so the producer can queue its jobs on this thread before anything
  // receives them. The sender is still open afterwards, which is why the loop below polls with
  // try_recv instead of waiting for a close.
  produce_legacy_topics(tx, db, nodes, "/out");
  std::vector<std::string> seen;
  TopicJob job;
  while (rx.try_recv(job) == support::channel::RecvStatus::Ok) seen.push_back(job.title + " @ " + job.path);
  // Jobs come out depth first, parents before children. The index keeps the title of its node,
  // while the others take theirs from the database: the node "Pkg" becomes "Sym1001 Package".
  EXPECT_EQ(seen, (std::vector<std::string>{"Index @ /out/index.html", "Sym1001 Package @ /out/Pkg.html",
                                            "Sym2002 Unit @ /out/U.html", "Sym10 Class @ /out/U.TA.html"}));
}

// Holds what a render needs, with defaults a test can change before it calls render(). The context
// borrows several of these members, so the fixture has to outlive the call.
struct LegacySite {
  manifest::DocProject project;
  std::vector<TocNode> nodes = fakes::sample_toc();
  std::vector<ResourceFile> resources;
  fakes::FakeSource source;
  MemoryFs fs;
  RecordingReporter reporter;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<LockedEngine> engine = std::make_shared<LockedEngine>();
  unsigned jobs = 2;

  LegacySite() {
    auto e = ::platform::xslt::TransformEngine::from_stylesheets("/", ::platform::xslt::html_stylesheet_text(),
                                                           ::platform::xslt::xml_stylesheet_text());
    // A fatal ASSERT cannot be used in a constructor, so this check is an EXPECT.
    EXPECT_TRUE(e.ok());
    engine->engine = std::move(*e);
  }

  // A test passes other_fs to watch or disturb the writes; the fixture's own fs then receives
  // nothing.
  support::Result<docgen::HtmlStat> render(const docgen::FileSystem* other_fs = nullptr) {
    // The source is a member of the fixture, so the shared pointer gets a deleter that does
    // nothing; the default one would delete an object that was never allocated by itself.
    std::shared_ptr<const TopicSource> src(&source, [](const TopicSource*) {});
    BuildContext ctx{Toc{"Table of Contents", nodes}, {}, project, src, resources,
                     std::make_shared<model::SymUrls>(fakes::fx::site_urls()), engine,
                     other_fs ? *other_fs : fs, reporter, jobs, cancel, false};
    LegacyRenderer renderer("/site");
    return renderer.render(ctx);
  }
};

TEST(LegacyRenderer, WritesTheSite) {
  LegacySite s;
  s.project.title = "A & B";
  s.project.header_html = "<b><%TopicTitle%></b>";
  s.resources = {{"/src/a.png", "img/a.png"}};
  // The Legacy contents name the start page after the project, never
  // index.html, which is the frameset's.
  s.nodes[0].url = "start.html?a=1&b=2";
  auto stat = s.render();
  ASSERT_TRUE(stat.ok()) << stat.error().report();
  EXPECT_EQ(stat->index_path, "/site/index.html");
  // The list holds the theme files and the one resource, not the generated pages. The check is
  // fatal because the next lines read the first and last elements.
  ASSERT_EQ(stat->files.size(), kLegacyAssetCount + 1);
  EXPECT_EQ(stat->files[0], "themes/legacy/css/compact.css");
  EXPECT_EQ(stat->files.back(), "img/a.png");
  for (const LegacyAssetEntry& e : kLegacyAssets) {
    EXPECT_EQ(s.fs.files.at("/site/themes/legacy/" + std::string(e.name)), std::string_view(e.begin, e.end - e.begin));
  }
  EXPECT_EQ(s.fs.files.at("/site/toc.html"), legacy_toc_page());
  const std::string& index = s.fs.files.at("/site/index.html");
  // rfind with position 0 can match only at the start, so this is a prefix test: a UTF-8 byte
  // order mark, then the doctype with a CRLF line end.
  EXPECT_EQ(index.rfind("\xef\xbb\xbf<!DOCTYPE html>\r\n", 0), 0u);
  EXPECT_THAT(index, HasSubstr("<title>A &amp; B</title>"));
  // The start page's address is HTML-escaped inside the script: "=" becomes "&#x3D;" and "&"
  // becomes "&amp;", while "?" stays.
  EXPECT_THAT(index, HasSubstr("var page = \"start.html?a&#x3D;1&amp;b&#x3D;2\";"));
  // A resource is copied from its source path, not read and written, so it shows up among the
  // copies.
  EXPECT_EQ(s.fs.copies.at("/site/img/a.png"), "/src/a.png");
  // Pages: the start page, package, unit and two classes.
  EXPECT_EQ(s.reporter.count(docgen::BuildEvent{ev::TopicCreated{}}.kind()), 5u);
  const std::string& page = s.fs.files.at("/site/Shapes.TShape.html");
  // The header's placeholder has been filled with the title made from symbol 10, and the header's
  // own tags are still markup.
  EXPECT_THAT(page, HasSubstr("<b>Sym10 Class</b>"));
  EXPECT_THAT(page, HasSubstr("itemKey: \"Shapes.TShape\""));
  EXPECT_THAT(page, HasSubstr("top.location.replace(\"index.html?\" + page)"));
  // The streamed message is evaluated only if the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(s.reporter.errors().empty()) << s.reporter.errors().front();
}

TEST(LegacyRenderer, TocScript) {
  LegacyRenderer renderer("/site");
  // Titles are HTML-escaped, and a backslash or line break stays inside its
  // literal; an id is written unescaped but for what would end the literal.
  std::vector<TocNode> nodes = {node("A \"q\" <b>\\\n", "id\"1", "a&b.html", K::Index),
                                node("Group", "g", std::nullopt, K::Group, 0,
                                     {node("First", "f", "f.html", K::Symbol, 1), node("Second", "s", "s.html", K::Symbol, 2)})};
  auto js = legacy_toc_script(renderer.registry(), nodes);
  ASSERT_TRUE(js.ok()) << js.error().report();
  // In the first title the quotes and angle brackets become entities, then the backslash is
  // doubled and the line break is written as \n. The id only gets a backslash before its quote. A
  // group without a page has no "href" key, and a leaf has no "children".
  EXPECT_EQ(*js,
            "var tocData = [{\"title\":\"A &quot;q&quot; &lt;b&gt;\\\\\\n\",\"key\":\"id\\\"1\",\"href\":\"a&amp;b.html\"},"
            "{\"title\":\"Group\",\"key\":\"g\",\"children\":[{\"title\":\"First\",\"key\":\"f\",\"href\":\"f.html\"},"
            "{\"title\":\"Second\",\"key\":\"s\",\"href\":\"s.html\"}]\r\n}]\r\n");
  auto empty = legacy_toc_script(renderer.registry(), {});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, "var tocData = []\r\n");
  // The first node with a page, depth first.
  EXPECT_EQ(first_topic_url(nodes), "a&b.html");
  // The group has no page, so the search goes down to its first child. The address is returned
  // raw, unlike the escaped one in the script.
  EXPECT_EQ(first_topic_url({nodes[1]}), "f.html");
  EXPECT_EQ(first_topic_url({}), "");
}

TEST(LegacyRenderer, FailuresStopTheRender) {
  {
    // Cancelled before anything but the folder.
    LegacySite s;
    s.cancel->store(true);
    auto stat = s.render();
    ASSERT_FALSE(stat.ok());
    EXPECT_EQ(stat.error().message(), "The operation was canceled");
    EXPECT_TRUE(s.fs.files.empty());
    // The output folder is made before the flag is first looked at, so it exists even though no
    // file does.
    EXPECT_EQ(s.fs.dirs.count("/site"), 1u);
  }
  {
    // toc.js not written: nothing after it is.
    LegacySite s;
    s.fs.fail.insert("/site/toc.js");
    auto stat = s.render();
    ASSERT_FALSE(stat.ok());
    EXPECT_THAT(stat.error().report(), HasSubstr("Failed to write to file /site/toc.js."));
    // An empty file system also shows that toc.js comes first: had another file been written
    // before it, that file would be here.
    EXPECT_TRUE(s.fs.files.empty());
  }
  {
    // Cancelled during the theme files: the next one is not written.
    LegacySite s;
    s.reporter.on_event = nullptr;
    // Raises the render's own cancel flag from inside a write, which fixes the moment of the
    // cancel without any timing between threads.
    class CancelAfter final : public MemoryFs {
     public:
      explicit CancelAfter(std::atomic<bool>& flag) : flag_(flag) {}
      support::Status write(std::string_view path, std::string_view bytes) const override {
        // The flag is set before the write is passed on, so compact.css itself is still stored and
        // the cancel takes effect at the file after it.
        if (path == "/site/themes/legacy/css/compact.css") flag_.store(true);
        return MemoryFs::write(path, bytes);
      }

     private:
      std::atomic<bool>& flag_;
    } fs(*s.cancel);
    auto stat = s.render(&fs);
    ASSERT_FALSE(stat.ok());
    EXPECT_EQ(stat.error().message(), "The operation was canceled");
    EXPECT_EQ(fs.files.count("/site/themes/legacy/css/compact.css"), 1u);
    EXPECT_EQ(fs.files.count("/site/themes/legacy/css/csshover3.htc"), 0u);
  }
}

// A stylesheet that fails for the topic titled "fail" (the header carries
// the title) and writes the header otherwise.
std::shared_ptr<LockedEngine> failing_engine() {
  auto engine = std::make_shared<LockedEngine>();
  // The message with terminate="yes" aborts the transform, which is how one chosen topic can fail
  // while the same engine goes on to serve the others.
  auto e = ::platform::xslt::TransformEngine::from_stylesheets(
      "/",
      "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
      "<xsl:param name=\"header\"/>"
      "<xsl:template match=\"/\"><xsl:if test=\"$header = 'fail'\"><xsl:message terminate=\"yes\">no</xsl:message></xsl:if>"
      "<html><xsl:value-of select=\"$header\"/></html></xsl:template></xsl:stylesheet>",
      ::platform::xslt::xml_stylesheet_text());
  EXPECT_TRUE(e.ok()) << e.error().report();
  engine->engine = std::move(*e);
  return engine;
}

TEST(LegacyWorker, FailedTopicsAreErrorsAndTheOthersAreWritten) {
  auto [tx, rx] = support::channel::unbounded<TopicJob>();
  // This job fails while its metadata is read, before any transform; the next one gets as far as
  // the stylesheet and fails there. Two good jobs follow, to show that the worker carries on.
  tx.send(TopicJob{"Broken Class", "Broken", "/site/broken.html", target::Symbol{fakes::kPanicSymbol}});
  tx.send(TopicJob{"fail", "fail-uid", "/site/fail.html", target::Index{}});
  tx.send(TopicJob{"Start", "index", "/site/index.html", target::Index{}});
  tx.send(TopicJob{"TList<T> Class", "TList", "/site/TList.html", target::Index{}});
  { auto drop = std::move(tx); }
  MemoryFs fs;
  RecordingReporter reporter;
  std::atomic<std::size_t> topics{0};
  LegacyRenderer renderer("/site");
  // The header is nothing but the placeholder, so the stylesheet's comparison with 'fail' sees
  // exactly the topic's title.
  const std::string header = "<%TopicTitle%>", footer = "F";
  LegacyWorker worker{rx, std::make_unique<fakes::FakeDb>(), std::make_shared<model::SymUrls>(), failing_engine(),
                      0x3ff, header, footer, renderer.registry(), fs, reporter, nullptr, topics};
  // The sender was destroyed above, so the channel is closed and run() can end once the queue is
  // empty. The result is ok despite two failed topics, because those are reported as events.
  ASSERT_TRUE(worker.run().ok());
  const auto errors = reporter.errors();
  ASSERT_EQ(errors.size(), 2u);
  // Each names the page and the cause, not the topic's whole XML.
  EXPECT_EQ(errors[0], "Panic occurred when rendering topic 'Broken Class': metadata of a broken symbol");
  EXPECT_EQ(errors[1].rfind("Failed to transform topic 'fail-uid' to html.\n\nCaused by:\n", 0), 0u) << errors[1];
  EXPECT_EQ(errors[1].find("<topic"), std::string::npos) << errors[1];
  // Counts the pages written: four jobs less the two that failed.
  EXPECT_EQ(topics.load(), 2u);
  EXPECT_EQ(fs.files.count("/site/fail.html"), 0u);
  EXPECT_THAT(fs.files.at("/site/index.html"), HasSubstr("Start"));
  // The header is HTML: the title goes in escaped, so "<T>" is no tag (the
  // stylesheet here writes the header as text, escaping it once more).
  EXPECT_THAT(fs.files.at("/site/TList.html"), HasSubstr("TList&amp;lt;T&amp;gt; Class"));
}

TEST(LegacyWorker, CancellationStopsAtTheNextTopic) {
  auto [tx, rx] = support::channel::unbounded<TopicJob>();
  // This is a job that the test above writes without trouble, so an empty file system here can
  // only come from the cancel.
  tx.send(TopicJob{"Start", "index", "/site/index.html", target::Index{}});
  { auto drop = std::move(tx); }
  MemoryFs fs;
  RecordingReporter reporter;
  std::atomic<std::size_t> topics{0};
  LegacyRenderer renderer("/site");
  const std::string header, footer;
  auto cancel = std::make_shared<std::atomic<bool>>(true);
  LegacyWorker worker{rx, std::make_unique<fakes::FakeDb>(), std::make_shared<model::SymUrls>(), failing_engine(),
                      0x3ff, header, footer, renderer.registry(), fs, reporter, cancel, topics};
  auto done = worker.run();
  // Unlike a failed topic, a cancel is the result of run() itself, so the caller can tell a
  // stopped worker from a finished one.
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().message(), "The operation was canceled");
  EXPECT_TRUE(fs.files.empty());
}

}  // namespace
}  // namespace lumenar::render
