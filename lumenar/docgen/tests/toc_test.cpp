#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "korvex/analysis/doc_kind.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/project_model.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/views.h"
#include "korvex/types/sym.h"
#include "lumenar/docgen/check.h"
#include "lumenar/docgen/tests/group_fixture.h"
#include "lumenar/docgen/toc_builder.h"
#include "lumenar/docgen/toc_common.h"
#include "lumenar/errors/generator_errors.h"
#include "platform/fs/temp_dir.h"
#include "platform/registry/memory_registry.h"
#include "support/error/panic.h"
#include "support/utf8/utf8.h"

namespace lumenar::docgen {
namespace {

using korvex::analysis::DocKind;
using korvex::analysis::MemberGroupKind;
using toc_detail::TocContext;

struct NullReporter : Reporter {
  void report(const BuildEvent&) override {}
};

struct Built {
  std::unique_ptr<workspace::Workspace> ws;
  support::Result<DocCheckResult> check = support::Error("not checked");
  support::Result<TocBuild> toc = support::Error("not built");
};

// The fixture loaded, checked (TStore.Internal's comment excludes it) and
// laid out by the theme's builder.
void build(Built& b, const std::string& lmproj, bool learn, void (*adjust)(manifest::DocProject&) = nullptr,
           unsigned jobs = 1) {
  b.ws = testing::load_group(lmproj, adjust);
  ASSERT_TRUE(b.ws);
  auto snapshot = b.ws->host.snapshot();
  NullReporter reporter;
  b.check = check_project_docs(snapshot, *b.ws, false, reporter, nullptr, jobs);
  ASSERT_TRUE(b.check) << b.check.error().report();
  b.check->options.set_learn_theme(learn);
  b.toc = learn ? build_learn_toc(snapshot, *b.ws, b.check->options, jobs)
                : build_legacy_toc(snapshot, *b.ws, b.check->options, jobs);
  ASSERT_TRUE(b.toc) << b.toc.error().report();
}

TEST(TocGoldenTest, BothThemesAndShowFlags) {
  struct Case {
    std::string golden;
    std::string lmproj;
    bool learn;
    void (*adjust)(manifest::DocProject&);
  };
  const Case cases[] = {
      {"learn.txt", "Learn.lmproj", true, nullptr},
      {"learn_private_impl.txt", "Learn.lmproj", true,
       [](manifest::DocProject& p) {
         p.show_private_members = true;
         p.show_implementation_section = true;
       }},
      {"learn_public_only.txt", "Learn.lmproj", true, [](manifest::DocProject& p) { p.show_protected_members = false; }},
      {"legacy.txt", "Legacy.lmproj", false, nullptr},
      {"legacy_private_impl.txt", "Legacy.lmproj", false,
       [](manifest::DocProject& p) {
         p.show_private_members = true;
         p.show_implementation_section = true;
       }},
  };
  // Laid out on several threads, the contents are those of one unit after
  // the other.
  for (unsigned jobs : {1u, 2u, 5u})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.golden + " at " + std::to_string(jobs) + " jobs");
      Built b;
      build(b, c.lmproj, c.learn, c.adjust, jobs);
      if (!b.toc) continue;
      testing::expect_golden("toc/" + c.golden, testing::dump_toc(*b.toc));
      EXPECT_EQ(testing::links_to_missing_pages(*b.toc), "");
    }
}

// Units laid out apart and taken in order against the same units laid out
// one after the other in one context, with a unit builder whose page names
// collide across units (each member's page is its bare name) and, in the
// second case, whose every unit lists one type's members (listed only by
// the first unit in order): the pieces that depend on the units before
// them are built again, and the run is the same.
TEST(UnitPieceTest, TakenInOrderAsOneUnitAfterTheOther) {
  namespace td = toc_detail;
  Built b;
  build(b, "Learn.lmproj", true);
  ASSERT_TRUE(b.toc);
  for (const bool shared_type : {false, true}) {
    SCOPED_TRACE(shared_type ? "a type every unit lists" : "colliding page names");
    auto snapshot = b.ws->host.snapshot();
    auto outcome = snapshot.run([&](korvex::db::RootDatabase& rdb) {
      std::optional<korvex::types::Sym> shared;
      std::function<std::optional<TocNode>(TocContext&, korvex::types::Sym)> member;
      member = [&](TocContext& ctx, korvex::types::Sym sym) -> std::optional<TocNode> {
        TocNode n;
        n.title = std::string(korvex::types::sym::name_text(ctx.types, sym).view());
        n.id = ctx.documentation_id(sym);
        n.url = ctx.pages.claim(n.title + ".html");
        n.symbol = sym.value;
        ctx.add_url(n.id, *n.url);
        ctx.out.search_items.push_back(SearchItem{n.title, *n.url});
        n.children = td::symbol_children(ctx, sym, n.id, ctx.doc_kind(sym),
                                         [&](korvex::types::Sym s) { return member(ctx, s); });
        return n;
      };
      const td::UnitNodeFn unit = [&](TocContext& ctx, korvex::db::UnitInfo info) -> std::optional<TocNode> {
        const korvex::db::Unit u = td::chosen_unit(ctx.db, info, false);
        TocNode n;
        n.title = std::string(korvex::db::unit::name(ctx.db, u).view());
        n.url = ctx.pages.claim(n.title + ".html");
        for (korvex::types::Sym sym : td::unit_members(ctx, u))
          if (auto m = member(ctx, sym)) n.children.push_back(std::move(*m));
        if (shared)
          for (TocNode& c : td::symbol_children(ctx, *shared, "shared", ctx.doc_kind(*shared),
                                                [&](korvex::types::Sym s) { return member(ctx, s); }))
            n.children.push_back(std::move(c));
        return n;
      };
      const korvex::db::ProjectList& projects = korvex::db::project_group::projects(rdb);
      TocContext serial(rdb, *b.ws, b.check->options);
      if (shared_type) {
        // TShape, a class of Core.Shapes with members.
        for (auto info : td::package_own_units(rdb, korvex::db::project_package(rdb, projects[0])))
          for (korvex::types::Sym sym : td::unit_members(serial, td::chosen_unit(rdb, info, false)))
            if (korvex::types::sym::name_text(serial.types, sym).view() == "TShape") shared = sym;
        EXPECT_TRUE(shared);
        serial.enum_value_copies.clear();
      }
      TocContext parallel(rdb, *b.ws, b.check->options);
      td::UnitPool pool(snapshot, *b.ws, 3);
      auto run = td::run_units(pool, parallel, *b.ws, projects, unit);
      TocBuild one, apart;
      // With colliding names (a unit built again in the run) the urls go
      // through the filing thread, as the builders file them.
      std::optional<td::SymUrlFiler> filer;
      if (!shared_type) parallel.filer = &filer.emplace(parallel.out.sym_urls);
      for (size_t k = 0; k < projects.size(); ++k) {
        for (auto info : td::package_own_units(rdb, korvex::db::project_package(rdb, projects[k])))
          if (auto n = unit(serial, info)) one.nodes.push_back(std::move(*n));
        for (size_t i = 0; i < run->units_of(k).size(); ++i)
          if (auto n = run->take(parallel, k, i, unit)) apart.nodes.push_back(std::move(*n));
      }
      EXPECT_TRUE(run->finish());
      if (filer) filer->finish();
      parallel.filer = nullptr;
      EXPECT_EQ(serial.enum_value_copies, parallel.enum_value_copies);
      EXPECT_EQ(serial.expanded, parallel.expanded);
      one.sym_urls = std::move(serial.out.sym_urls);
      one.search_items = std::move(serial.out.search_items);
      apart.sym_urls = std::move(parallel.out.sym_urls);
      apart.search_items = std::move(parallel.out.search_items);
      const std::string want = testing::dump_toc(one);
      EXPECT_EQ(testing::dump_toc(apart), want);
      // The fixture does collide: some page got a number.
      EXPECT_NE(want.find("-2.html"), std::string::npos);
      return true;
    });
    EXPECT_FALSE(outcome.is_cancelled());
  }
}

// Indexes built on the pool's threads while the caller awaits them in
// order: each runs once, each awaited one is done, and the caller builds
// untaken ones itself (with a pool of one it builds them all). A body that
// throws stops the run and finish() throws it; a cancel makes finish()
// false; a stopped run answers await() without hanging.
TEST(UnitPoolInOrder, AwaitedInOrderWhileBuiltOnThePool) {
  namespace td = toc_detail;
  auto ws = testing::load_group("Learn.lmproj", nullptr);
  ASSERT_TRUE(ws);
  struct Case {
    const char* name;
    unsigned jobs;
    size_t throw_at;  // kCount: none
    bool cancel;
  };
  constexpr size_t kCount = 40;
  const Case cases[] = {{"one thread", 1, kCount, false},
                        {"two", 2, kCount, false},
                        {"five", 5, kCount, false},
                        {"a body throws", 4, 7, false},
                        {"cancelled", 4, kCount, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto snapshot = ws->host.snapshot();
    td::UnitPool pool(snapshot, *ws, c.jobs);
    std::atomic<bool> cancel{c.cancel};
    std::vector<std::atomic<int>> runs(kCount);
    std::atomic<size_t> on_caller{0};
    const std::thread::id caller = std::this_thread::get_id();
    td::UnitPool::InOrder building(pool, kCount, &cancel, [&](korvex::db::RootDatabase&, size_t i) {
      if (i == c.throw_at) throw std::runtime_error("unit " + std::to_string(i));
      if (std::this_thread::get_id() == caller) ++on_caller;
      ++runs[i];
    });
    bool stopped = false;
    for (size_t i = 0; i < kCount; ++i) {
      if (!building.await(i)) {
        stopped = true;
        break;
      }
      EXPECT_EQ(runs[i].load(), 1) << i;
    }
    if (c.throw_at < kCount) {
      EXPECT_TRUE(stopped);
      EXPECT_THROW(building.finish(), std::runtime_error);
      continue;
    }
    EXPECT_EQ(building.finish(), !c.cancel);
    EXPECT_EQ(stopped, c.cancel);
    for (size_t i = 0; i < kCount; ++i) EXPECT_LE(runs[i].load(), 1) << i;
    if (c.jobs == 1 && !c.cancel) {
      EXPECT_EQ(on_caller.load(), kCount);
    }
  }
}

const TocNode* find_node(const std::vector<TocNode>& nodes, std::string_view id) {
  std::vector<const TocNode*> stack;
  for (const TocNode& n : nodes) stack.push_back(&n);
  while (!stack.empty()) {
    const TocNode* n = stack.back();
    stack.pop_back();
    if (n->id == id) return n;
    for (const TocNode& c : n->children) stack.push_back(&c);
  }
  return nullptr;
}

// Nodes of a subtree that have a page of their own.
uint32_t pages(const TocNode& n) {
  uint32_t count = n.url && n.kind != TocNodeKind::Group && n.kind != TocNodeKind::OverloadGroup ? 1 : 0;
  for (const TocNode& c : n.children) count += pages(c);
  return count;
}

std::vector<std::string> titles(const TocNode& n) {
  std::vector<std::string> out;
  for (const TocNode& c : n.children) out.push_back(c.title);
  return out;
}

TEST(LearnTocTest, EdgeCases) {
  Built b;
  build(b, "Learn.lmproj", true);
  ASSERT_TRUE(b.toc);
  const TocBuild& t = *b.toc;

  // The start page, then one package per project in Source order.
  ASSERT_EQ(t.nodes.size(), 3u);
  EXPECT_EQ(t.nodes[0].kind, TocNodeKind::Index);
  EXPECT_EQ(t.nodes[0].title, "Core & Demo");
  EXPECT_EQ(t.nodes[1].id, "CoreLib");
  EXPECT_EQ(t.nodes[2].id, "DemoApp");

  // The generic's page name keeps its type parameter in parentheses.
  const TocNode* list = find_node(t.nodes, "Core.Types.TList`1");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->title, "TList<T>");
  EXPECT_EQ(*list->url, "Core.Types.TList(T).html");

  // Overloads: one node with the page, each overload an anchor on it.
  const TocNode* add = find_node(t.nodes, "M:Core.Shapes.TDrawing.Add");
  ASSERT_TRUE(add);
  EXPECT_EQ(add->kind, TocNodeKind::OverloadGroup);
  EXPECT_TRUE(add->children.empty());
  EXPECT_EQ(t.sym_urls.urls.at("M:Core.Shapes.TDrawing.Add"), *add->url);
  size_t anchors = 0;
  for (const auto& [uid, url] : t.sym_urls.urls)
    if (uid.starts_with("M:Core.Shapes.TDrawing.Add(")) {
      ++anchors;
      EXPECT_EQ(url, *add->url + "#" + t.sym_urls.slugs.at(uid));
    }
  EXPECT_EQ(anchors, 2u);

  // Enumeration values in declaration order, not grouped.
  const TocNode* colors = find_node(t.nodes, "Core.Types.TColorKind");
  ASSERT_TRUE(colors);
  EXPECT_EQ(titles(*colors), (std::vector<std::string>{"ckRed", "ckGreen", "ckBlue", "ckAlpha"}));

  // Groups in group order, each sorted by title.
  const TocNode* list_groups = find_node(t.nodes, "Core.Types.TList`1");
  std::vector<std::string> group_titles = titles(*list_groups);
  EXPECT_EQ(group_titles, (std::vector<std::string>{"Constructors", "Properties", "Methods"}));

  // An alias lists nothing of its own.
  const TocNode* alias = find_node(t.nodes, "Core.Types.TVector2D");
  ASSERT_TRUE(alias);
  EXPECT_TRUE(alias->children.empty());

  // Private members are hidden, the excluded one too.
  EXPECT_FALSE(find_node(t.nodes, "Core.Types.TStore.Compact"));
  EXPECT_FALSE(find_node(t.nodes, "Core.Types.TStore.Internal"));
  EXPECT_EQ(t.sym_urls.urls.count("M:Core.Types.TStore.Internal"), 0u);
  EXPECT_TRUE(find_node(t.nodes, "Core.Types.TStore.Changed"));
}

TEST(LearnTocTest, BlankTitleAndTheThemeMark) {
  Built b;
  build(b, "Learn.lmproj", true, [](manifest::DocProject& p) { p.title = " \t "; });
  ASSERT_TRUE(b.toc);
  EXPECT_EQ(b.toc->nodes[0].title, "Documentation");
  EXPECT_EQ(b.toc->nodes[0].url, "index.html");

  // The driver always marks the facts; a builder run without the mark is
  // a broken invariant.
  b.check->options.set_learn_theme(false);
  auto snapshot = b.ws->host.snapshot();
  try {
    (void)build_learn_toc(snapshot, *b.ws, b.check->options);
    ADD_FAILURE() << "no panic";
  } catch (const support::Panic& p) {
    EXPECT_EQ(p.message, "assertion failed: is_learn_theme");
  }
}

TEST(LegacyTocTest, StartPageOverloadsAndHiddenUnits) {
  Built two;
  build(two, "Legacy.lmproj", false);
  ASSERT_TRUE(two.toc);
  ASSERT_EQ(two.toc->nodes.size(), 3u);
  EXPECT_EQ(two.toc->nodes[0].kind, TocNodeKind::Index);
  EXPECT_EQ(two.toc->nodes[0].id, "My-Docs");
  EXPECT_EQ(two.toc->nodes[0].url, "My-Docs.html");
  EXPECT_TRUE(two.toc->search_items.empty());
  EXPECT_TRUE(two.toc->sym_urls.slugs.empty());

  const TocNode* add = find_node(two.toc->nodes, "Core.Shapes.TDrawing.Add");
  ASSERT_TRUE(add);
  EXPECT_EQ(add->kind, TocNodeKind::OverloadGroup);
  EXPECT_FALSE(add->url);
  // Overload chain order: the last declared first.
  EXPECT_EQ(titles(*add), (std::vector<std::string>{"Add(string)", "Add(Integer)"}));
  EXPECT_NE(add->children[0].url, add->children[1].url);
  const TocNode* load = find_node(two.toc->nodes, "Core.Shapes.TShape.Load");
  ASSERT_TRUE(load);
  // An untyped parameter is Void.
  EXPECT_EQ(titles(*load), (std::vector<std::string>{"Load(TShape)", "Load(Void,Integer)"}));

  // Overloaded class operators: every one of the chain has its page.
  const TocNode* implicit = find_node(two.toc->nodes, "Core.Types.TPoint2D.&op_Implicit");
  ASSERT_TRUE(implicit);
  EXPECT_EQ(titles(*implicit), (std::vector<std::string>{"Implicit(string)", "Implicit(Integer)"}));
  EXPECT_EQ(two.toc->sym_urls.urls.at("M:Core.Types.TPoint2D.&op_Implicit(Integer)~TPoint2D"),
            "Core.Types.TPoint2D.Implicit(Integer).html");

  // A class constructor's page keeps its "@" as "_", apart from the
  // constructor of the same name.
  const TocNode* cctor = find_node(two.toc->nodes, "Core.Shapes.TShape.Create@");
  const TocNode* ctor = find_node(two.toc->nodes, "Core.Shapes.TShape.Create");
  ASSERT_TRUE(cctor && ctor);
  EXPECT_EQ(*cctor->url, "Core.Shapes.TShape.Create_.html");
  EXPECT_EQ(*ctor->url, "Core.Shapes.TShape.Create.html");

  // One project: the package is the top of the tree.
  Built one;
  build(one, "Legacy.lmproj", false, [](manifest::DocProject& p) { p.sources.source.resize(1); });
  ASSERT_TRUE(one.toc);
  ASSERT_EQ(one.toc->nodes.size(), 1u);
  EXPECT_EQ(one.toc->nodes[0].kind, TocNodeKind::Package);
  // The same package counts the same; no start page is counted.
  EXPECT_EQ(one.toc->topics, pages(one.toc->nodes[0]));
  EXPECT_EQ(two.toc->topics, 1 + pages(two.toc->nodes[1]) + pages(two.toc->nodes[2]));
  EXPECT_EQ(pages(one.toc->nodes[0]), pages(two.toc->nodes[1]));
}

TEST(TocTest, ExcludedUnitHasNoPageInEitherTheme) {
  for (bool learn : {true, false}) {
    SCOPED_TRACE(learn ? "learn" : "legacy");
    Built b;
    build(b, learn ? "Learn.lmproj" : "Legacy.lmproj", learn);
    ASSERT_TRUE(b.toc);
    EXPECT_FALSE(find_node(b.toc->nodes, "Core.Internal"));
    EXPECT_EQ(b.toc->sym_urls.urls.count("N:Core.Internal"), 0u);
    for (const auto& [uid, url] : b.toc->sym_urls.urls) EXPECT_FALSE(url.starts_with("Core.Internal")) << uid;
  }
}

TEST(LegacyTocTest, StartPageNames) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"My-Docs", "My-Docs"},
      {"..-..-x", "..-..-x"},
      {"../../x", "..-..-x"},
      {"a/b", "a-b"},
      {"C:\\docs|x?*\"y", "C--docs-x---y"},
      {"tab\there", "tab-here"},
      {"", "index"},
  };
  for (auto [slug, name] : cases) EXPECT_EQ(legacy_start_page_name(slug), name) << slug;
}

// Page names a Windows folder (and a help file) would see as one are told
// apart; a repeated name costs no rescan of the numbers given out.
TEST(PageNamesTest, DistinctIgnoringCase) {
  toc_detail::PageNames names;
  names.reserve("index.html");
  const std::pair<std::string_view, std::string_view> claims[] = {
      {"index.html", "index-2.html"},
      {"INDEX.html", "INDEX-3.html"},
      {"A.Implicit(TMoney).html", "A.Implicit(TMoney).html"},
      {"A.Implicit(TMoney).html", "A.Implicit(TMoney)-2.html"},
      {"a.implicit(tmoney)-2.html", "a.implicit(tmoney)-2-2.html"},
      {"A.Implicit(TMoney).html", "A.Implicit(TMoney)-3.html"},
      {"noext", "noext"},
      {"noext", "noext-2"},
  };
  for (auto [wanted, got] : claims) EXPECT_EQ(names.claim(wanted), got) << wanted;
  for (int i = 0; i < 2000; ++i) names.claim("Many.html");
  EXPECT_EQ(names.claim("Many.html"), "Many-2001.html");
  // As it is only when free, ignoring case, and then taken.
  EXPECT_FALSE(names.claim_as_is("INDEX.HTML"));
  EXPECT_FALSE(names.claim_as_is("many-7.html"));
  EXPECT_TRUE(names.claim_as_is("Fresh.html"));
  EXPECT_EQ(names.claim("fresh.html"), "fresh-2.html");
  // Many distinct names, the table growing under them: each is free once.
  for (int i = 0; i < 5000; ++i) EXPECT_TRUE(names.claim_as_is(fmt::format("Unit{}.Name.html", i))) << i;
  for (int i = 0; i < 5000; i += 7) EXPECT_EQ(names.claim(fmt::format("UNIT{}.NAME.html", i)), fmt::format("UNIT{}.NAME-2.html", i));
  // Answers pending: nothing is taken as it is.
  names.answer_from({"Answered.html"});
  EXPECT_FALSE(names.claim_as_is("Other.html"));
  EXPECT_EQ(names.claim("Other.html"), "Answered.html");
  EXPECT_EQ(names.claim("Other.html"), "Other.html");
}

// A name no file system holds is cut to a readable start and a hash of the
// whole: the same every time, distinct for names that differ past the cut,
// numbered like any other name when taken.
TEST(PageNamesTest, LongNamesAreShortenedDeterministically) {
  const std::string long_a = "U." + std::string(250, 'a') + ".html";
  const std::string long_b = "U." + std::string(249, 'a') + "b.html";
  std::string wide = "U." + std::string(95, 'x');  // the cut falls inside the first "\xC3\xA9"
  for (int i = 0; i < 40; ++i) wide += "\xC3\xA9";
  wide += ".html";
  auto fits = [](const std::string& name) {
    return name.size() <= 120 && name.ends_with(".html") && support::utf8::is_valid(name);
  };
  toc_detail::PageNames names;
  const std::string a = names.claim(long_a);
  const std::string b = names.claim(long_b);
  const std::string again = names.claim(long_a);
  EXPECT_TRUE(fits(a)) << a;
  EXPECT_TRUE(fits(b)) << b;
  EXPECT_TRUE(a.starts_with("U.aaaa")) << a;
  EXPECT_NE(a, b);
  EXPECT_EQ(again, a.substr(0, a.size() - 5) + "-2.html");
  EXPECT_FALSE(names.claim_as_is(long_b + "x"));
  toc_detail::PageNames other;
  EXPECT_EQ(other.claim(long_a), a);
  EXPECT_EQ(other.claim(std::string(1 << 20, 'z') + ".html").size(), 120u);
  const std::string cut = other.claim(wide);
  EXPECT_TRUE(fits(cut)) << cut;
  // A name of the limit's length is kept.
  const std::string edge = std::string(115, 'e') + ".html";
  EXPECT_EQ(other.claim(edge), edge);
}

TEST(TocSlugTest, BothThemes) {
  struct Case {
    std::string_view text, learn, legacy;
  };
  const Case cases[] = {
      {"TList<T>", "TList(T)", "TList(T)"},
      {"A & B", "A--B", "A--B"},
      {"Core.Types.TStore.cctor-Create", "Core.Types.TStore.cctor-Create", "Core.Types.TStore.cctor-Create"},
      {"Create@", "Create@", "Create_"},
      {"T~1", "T-1", "T~1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(learn_slug(c.text), c.learn) << c.text;
    EXPECT_EQ(legacy_slug(c.text), c.legacy) << c.text;
  }
}

// Overloads that differ only in their result share an anchor stem: the
// second and later are numbered in the overload chain's order (the last
// declared first), and an overload with a stem of its own between them
// keeps it.
TEST(LearnTocTest, OverloadsSharingAStemAreNumberedInOrder) {
  platform::fs::TempDir dir;
  std::ofstream(dir / "Over.pas") << "unit Over;\n\ninterface\n\ntype\n  TOver = class\n  public\n"
                                     "    function F(A: Integer): Integer; overload;\n"
                                     "    function F(A: Integer): string; overload;\n"
                                     "    function F(A: string): Integer; overload;\n"
                                     "    function F(A: Integer): Boolean; overload;\n"
                                     "    function F(A: string): string; overload;\n"
                                     "  end;\n\nimplementation\n\nend.\n";
  std::ofstream(dir / "OverApp.dpr") << "program OverApp;\n\nuses\n  Over in 'Over.pas';\n\nbegin\nend.\n";
  manifest::DocProject project;
  project.title = "Overloads";
  project.sources.source = {"OverApp.dpr"};
  const platform::registry::MemoryRegistry no_ide;
  workspace::LoadOptions options;
  options.registry = &no_ide;
  auto ws = workspace::load_workspace(std::move(project), dir / "Over.lmproj", options);
  ASSERT_TRUE(ws) << ws.error().report();
  auto snapshot = (*ws)->host.snapshot();
  NullReporter reporter;
  auto checked = check_project_docs(snapshot, **ws, false, reporter, nullptr);
  ASSERT_TRUE(checked) << checked.error().report();
  checked->options.set_learn_theme(true);
  auto toc = build_learn_toc(snapshot, **ws, checked->options);
  ASSERT_TRUE(toc) << toc.error().report();
  std::vector<std::string> anchors;
  for (const SearchItem& item : toc->search_items)
    if (const size_t hash = item.url.find('#'); hash != std::string::npos && item.url.starts_with("Over.TOver.F"))
      anchors.push_back(item.url.substr(hash + 1));
  EXPECT_EQ(anchors, (std::vector<std::string>{"F(string)", "F(Integer)", "F(string)-2", "F(Integer)-2",
                                               "F(Integer)-3"}));
}

}  // namespace
}  // namespace lumenar::docgen
