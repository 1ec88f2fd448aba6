// The Learn theme's table of contents.

#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "korvex/analysis/doc_kind.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/project_model.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/views.h"
#include "korvex/display/doc_id.h"
#include "korvex/types/enums.h"
#include "korvex/types/sym.h"
#include "lumenar/docgen/toc_builder.h"
#include "lumenar/docgen/toc_common.h"
#include "lumenar/errors/generator_errors.h"
#include "lumenar/workspace/workspace.h"
#include "support/error/panic.h"

namespace lumenar::docgen {

namespace db = korvex::db;
namespace types = korvex::types;
using types::Sym;
using toc_detail::TocContext;

namespace {

namespace opt = toc_detail::opt;

// Turns one unit, and through it the members below, into a TocNode tree. Each node that gets a
// page also records its link targets and search entries in the shared context, so building a node
// has side effects beyond the value returned.
class LearnBuilder {
 public:
  explicit LearnBuilder(TocContext& ctx) : ctx_(ctx) {}

  static std::optional<TocNode> build_unit(TocContext& ctx, db::UnitInfo info) { return LearnBuilder(ctx).unit_node(info); }

  // Recurses: symbol_children receives member_fn(), which calls back here for nested symbols. A
  // result of nullopt means that nothing was claimed, linked or listed for the symbol.
  std::optional<TocNode> symbol_node(Sym sym) {
    const bool method = types::kind_is_method(types::sym::kind(ctx_.types, sym));
    // Tested before shown(sym), because a hidden head can still lead shown overloads;
    // overload_group checks each one itself.
    if ((types::sym::has_overload_flag(ctx_.types, sym) || types::sym::is_class_operator(ctx_.types, sym)) &&
        ctx_.options.learn_theme())
      return overload_group(sym, method);

    if (!ctx_.shown(sym)) return std::nullopt;
    TocNode node;
    // The title, the page name and the search title share the name and
    // its type parameters; the containers are kept per parent.
    node.title = ctx_.display(sym, opt::kName | opt::kTypeParams);
    node.id = ctx_.documentation_id_path(sym);
    // The link is whatever claim() returns, not the name asked for, since two symbols can slug to
    // the same text. Everything below therefore reads *node.url.
    node.url = ctx_.pages.claim(url_of(sym, node.title));
    std::string uid(korvex::display::documentation_id_prefix(ctx_.types, sym));
    uid += node.id;
    ctx_.add_url(std::move(uid), *node.url);
    std::string search(ctx_.container(sym, false));
    search += node.title;
    if (method) ctx_.append_detail(sym, search);
    ctx_.out.search_items.push_back(SearchItem{std::move(search), *node.url});
    node.kind = TocNodeKind::Symbol;
    node.doc_kind = ctx_.doc_kind(sym);
    node.symbol = sym.value;
    node.children = toc_detail::symbol_children(ctx_, sym, node.id, node.doc_kind, member_fn());
    return node;
  }

  std::optional<TocNode> unit_node(db::UnitInfo info) {
    const db::Unit unit = toc_detail::chosen_unit(ctx_.db, info, ctx_.show_implementation_section);
    const std::string name(db::unit::name(ctx_.db, unit).view());
    const Sym decl = db::unit::decl_id(ctx_.db, unit);
    // Leaves before claim(), so a hidden unit takes no page name.
    if (!decl || !ctx_.shown(decl)) return std::nullopt;
    TocNode node;
    node.title = name;
    node.id = name;
    node.url = ctx_.pages.claim(learn_slug(name) + ".html");
    ctx_.add_url(ctx_.documentation_id(decl), *node.url);
    ctx_.out.search_items.push_back(SearchItem{name, *node.url});
    node.children = toc_detail::grouped_members(ctx_, toc_detail::unit_members(ctx_, unit), name, member_fn());
    node.kind = TocNodeKind::Unit;
    node.symbol = decl.value;
    return node;
  }

 private:
  toc_detail::SymbolNodeFn member_fn() {
    return [this](Sym s) { return symbol_node(s); };
  }

  // `name`: the symbol displayed with kName | kTypeParams.
  std::string url_of(Sym sym, std::string_view name) {
    std::string text(ctx_.container(sym, true));
    const types::SymKind& kind = types::sym::kind(ctx_.types, sym);
    const auto* method = std::get_if<types::sym_kind::Method>(&kind);
    const uint8_t special = method ? types::special_method_kind(method->kind) : types::kSpecialNone;
    if (special != types::kSpecialNone) {
      // Indexed directly by special_method_kind, so the values other than kSpecialNone must stay 0
      // to 2 in this order; a further kind needs its own entry here.
      static constexpr std::string_view kPrefix[] = {"cctor-", "cdtor-", "op-"};
      text += kPrefix[special];
      text += types::sym::display_name(ctx_.types, sym);
    } else {
      text += name;
    }
    std::string url = learn_slug(text);
    url += ".html";
    return url;
  }

  // Builds one childless node for the whole chain: overloads are reached through links and search
  // entries, not through nodes of their own. The group exists as soon as one overload is shown,
  // even if `head` is not.
  std::optional<TocNode> overload_group(Sym head, bool method) {
    std::vector<Sym> chain;
    bool any_shown = false;
    toc_detail::for_each_overload(ctx_, head, [&](Sym s) {
      chain.push_back(s);
      any_shown = any_shown || ctx_.shown(s);
    });
    if (!any_shown) return std::nullopt;
    const std::string page = ctx_.pages.claim(url_of(head, ctx_.display(head, opt::kName | opt::kTypeParams)));
    // The page lists the overloads of the chain, each under its anchor, only
    // when the chain holds two or more (one that overloads only an inherited
    // method is a page of its own): only then do links carry an anchor. It
    // lists them all, so each gets an anchor; links go to the shown ones.
    const bool anchored = chain.size() >= 2;
    std::unordered_set<std::string> anchors;
    // Per stem, the suffix its next overload tries first: the taken anchors
    // only grow, so the ones tried before are still taken.
    std::unordered_map<std::string, int> next_suffix;
    for (Sym s : chain) {
      const std::string uid = ctx_.documentation_id(s);
      std::string url = page;
      if (anchored) {
        const std::string stem = ctx_.file_stem(s);
        std::string anchor = stem;
        // Overloads that differ only in their result share a stem.
        if (!anchors.insert(anchor).second) {
          // With three overloads of stem "Add", the first takes "Add"; the second starts at 2 and
          // takes "Add-2", leaving 3 for the third, "Add-3". The loop also steps past a suffixed
          // name that another stem already took.
          int& n = next_suffix.try_emplace(stem, 2).first->second;
          do {
            anchor = stem + "-" + std::to_string(n++);
          } while (!anchors.insert(anchor).second);
        }
        // Must precede add_slug, which is handed the anchor by move.
        url += "#" + anchor;
        ctx_.add_slug(uid, std::move(anchor));
      }
      // Skipped only after the anchor is taken: if the first "Add" is hidden, the second is still
      // "Add-2", matching the page.
      if (!ctx_.shown(s)) continue;
      ctx_.add_url(uid, url);
      ctx_.out.search_items.push_back(
          SearchItem{ctx_.display(s, opt::kName | opt::kTypeParams | opt::kContainer | opt::kDetail), url});
    }
    TocNode node;
    node.title = types::sym::display_name(ctx_.types, head);
    node.id = std::string(method ? "M:" : "P:") + ctx_.documentation_id_parents(head) +
              std::string(types::sym::name_text(ctx_.types, head).view());
    node.url = page;
    node.kind = TocNodeKind::OverloadGroup;
    node.doc_kind = ctx_.doc_kind(head);
    node.symbol = head.value;
    // The group's own id links to the page without an anchor, beside the entries of the single
    // overloads.
    ctx_.add_url(node.id, page);
    return node;
  }

  TocContext& ctx_;
};

// An overload group counts as one topic however many overloads it holds, as they share one page.
bool learn_counts(TocNodeKind kind) { return kind != TocNodeKind::Group; }

}  // namespace

// "Map<K, V>" becomes "Map(K,-V)". Different texts can give one slug ("a b" and "a~b" are both
// "a-b"), so callers pass the result through claim().
std::string learn_slug(std::string_view text) {
  // Written in place: no character grows, '&' only drops.
  std::string out(text.size(), '\0');
  char* to = out.data();
  for (char c : text) {
    switch (c) {
      case '<': *to++ = '('; break;
      case '>': *to++ = ')'; break;
      case '~':
      case ' ': *to++ = '-'; break;
      case '&': break;
      default: *to++ = c;
    }
  }
  // Cuts the unused tail: "a & b" fills 4 of its 5 characters, as "a--b", and would otherwise end
  // in a NUL.
  out.resize(static_cast<std::size_t>(to - out.data()));
  return out;
}

// An empty or all-whitespace title gives "Documentation"; any other comes back unchanged,
// surrounding spaces included.
std::string toc_root_title(std::string_view title) {
  for (char c : title)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') return std::string(title);
  return "Documentation";
}

support::Result<TocBuild> build_learn_toc(korvex::analysis::Analysis& snapshot, const workspace::Workspace& workspace,
                                          const korvex::analysis::DocCheckOptions& options, unsigned jobs) {
  // symbol_node groups overloads only under this theme, so other options would silently give a
  // differently shaped tree.
  if (!options.learn_theme()) support::panic("assertion failed: is_learn_theme");
  // Declared outside the lambda so that it outlives `run`, which works on it.
  toc_detail::UnitPool pool(snapshot, workspace, jobs);
  auto built = snapshot.run([&](db::RootDatabase& rdb) -> std::optional<TocBuild> {
    TocContext ctx(rdb, workspace, options);
    TocNode start;
    start.title = toc_root_title(workspace.project.title);
    start.id = "index";
    // Claimed ahead of all units, so the start page is first to ask for this name.
    start.url = ctx.pages.claim("index.html");
    start.kind = TocNodeKind::Index;
    ctx.out.nodes.push_back(std::move(start));
    const db::ProjectList& projects = db::project_group::projects(rdb);
    const toc_detail::UnitNodeFn build = LearnBuilder::build_unit;
    std::unique_ptr<toc_detail::RunUnits> run = toc_detail::run_units(pool, ctx, workspace, projects, build);
    toc_detail::take_packages(ctx, projects.size(), [&](size_t k) {
      return toc_detail::package_node(ctx, projects[k], *run, k, build, toc_detail::PackageSearch::Listed);
    });
    // A false result drops the partly filled context. The steps below need the complete tree, so
    // they come after this check.
    if (!run->finish()) return std::nullopt;
    toc_detail::link_enum_value_copies(ctx);
    ctx.out.topics = toc_detail::count_topics(ctx.out.nodes, learn_counts);
    // The explicit move is needed because a member of a local is not moved implicitly on return.
    return std::move(ctx.out);
  });
  // Cancellation arrives in two ways, from the snapshot or as the lambda's nullopt, and both give
  // the same error. is_cancelled() is tested first so that value() is read only from a run that
  // completed.
  if (built.is_cancelled() || !built.value()) return errors::CanceledError{}.to_error();
  return std::move(*std::move(built).value());
}

}  // namespace lumenar::docgen
