// The Legacy theme's table of contents.

#include <optional>
#include <span>
#include <string>

#include "korvex/analysis/doc_kind.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/project_model.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/views.h"
#include "korvex/display/ty_display.h"
#include "korvex/types/enums.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "lumenar/docgen/toc_builder.h"
#include "lumenar/docgen/toc_common.h"
#include "lumenar/errors/generator_errors.h"
#include "lumenar/workspace/workspace.h"

namespace lumenar::docgen {

namespace db = korvex::db;
namespace types = korvex::types;
using types::Sym;
using toc_detail::TocContext;

namespace {

namespace opt = toc_detail::opt;

class LegacyBuilder {
 public:
  explicit LegacyBuilder(TocContext& ctx) : ctx_(ctx) {}

  static std::optional<TocNode> build_unit(TocContext& ctx, db::UnitInfo info) { return LegacyBuilder(ctx).unit_node(info); }

  std::optional<TocNode> symbol_node(Sym sym) {
    // Overloaded class operators carry no overload flag; listed alone, every
    // operator after the first of the chain would have no page.
    const bool operators = types::sym::is_class_operator(ctx_.types, sym) && types::sym::next_overload(ctx_.types, sym);
    if (!types::sym::has_overload_flag(ctx_.types, sym) && !operators) return member_node(sym, false);
    TocNode group;
    toc_detail::for_each_overload(ctx_, sym, [&](Sym s) {
      if (std::optional<TocNode> n = member_node(s, true)) group.children.push_back(std::move(*n));
    });
    // A heading over nothing would be an empty branch of the tree.
    if (group.children.empty()) return std::nullopt;
    group.title = ctx_.display(sym, opt::kName);
    group.id = ctx_.documentation_id_parents(sym) + std::string(types::sym::name_text(ctx_.types, sym).view());
    group.kind = TocNodeKind::OverloadGroup;
    group.doc_kind = ctx_.doc_kind(sym);
    group.symbol = sym.value;
    return group;
  }

  std::optional<TocNode> unit_node(db::UnitInfo info) {
    const std::string name(db::unit_info::name(ctx_.db, info).view());
    const db::Unit unit = toc_detail::chosen_unit(ctx_.db, info, ctx_.show_implementation_section);
    const Sym decl = db::unit::decl_id(ctx_.db, unit);
    // A hidden or excluded unit gets no page, so nothing may link to one.
    if (!decl || !ctx_.shown(decl)) return std::nullopt;
    TocNode node;
    node.title = name;
    node.id = name;
    node.url = ctx_.pages.claim(name + ".html");
    ctx_.add_url(ctx_.documentation_id(decl), *node.url);
    node.children = toc_detail::grouped_members(ctx_, toc_detail::unit_members(ctx_, unit), name, member_fn());
    node.kind = TocNodeKind::Unit;
    node.symbol = decl.value;
    return node;
  }

 private:
  toc_detail::SymbolNodeFn member_fn() {
    return [this](Sym s) { return symbol_node(s); };
  }

  // The qualified display text. A class constructor or destructor keeps its
  // stored name's "@" (the slug makes it "_"): displayed without it, it
  // would share its page with a constructor of the same name.
  std::string page_name_text(Sym sym) {
    const types::SymKind& kind = types::sym::kind(ctx_.types, sym);
    const auto* method = std::get_if<types::sym_kind::Method>(&kind);
    const uint8_t special = method ? types::special_method_kind(method->kind) : types::kSpecialNone;
    if (special == types::kSpecialClassConstructor || special == types::kSpecialClassDestructor)
      return ctx_.display(sym, opt::kContainer | opt::kContainerArgs) +
             std::string(types::sym::name_text(ctx_.types, sym).view());
    return ctx_.display(sym, opt::kName | opt::kTypeParams | opt::kContainer | opt::kContainerArgs);
  }

  // "Integer,Void,string": the routine's parameter types.
  std::string param_list(Sym sym) {
    const types::Ty ty = types::sym::ty(ctx_.types, sym);
    const types::ProcDef def = ty ? types::ty::proc_def(ctx_.types, ty) : types::ProcDef();
    if (!def) return {};
    std::string out;
    bool first = true;
    for (Sym param : types::proc_def::data(ctx_.types, def).params) {
      if (!first) out += ',';
      first = false;
      const types::Ty pty = types::sym::ty(ctx_.types, param);
      if (!pty || types::ty::is_untyped(ctx_.types, pty))
        out += "Void";
      else
        korvex::display::display_ty(ctx_.types, pty, out);
    }
    return out;
  }

  // `overloaded`: one of several of its name, whose title and page name
  // carry its parameter types.
  std::optional<TocNode> member_node(Sym sym, bool overloaded) {
    if (!ctx_.shown(sym)) return std::nullopt;
    TocNode node;
    node.title = ctx_.display(sym, opt::kName | opt::kTypeParams);
    // An overload's documentation id already ends in its parameter list.
    node.id = ctx_.documentation_id_path(sym);
    std::string full = page_name_text(sym);
    if (overloaded) {
      const std::string params = param_list(sym);
      if (!params.empty()) {
        const std::string suffix = "(" + params + ")";
        node.title += suffix;
        full += suffix;
      }
    }
    // Conversion operators that differ only in their result share a
    // parameter list: the allocator tells their pages apart.
    node.url = ctx_.pages.claim(legacy_slug(full) + ".html");
    ctx_.add_url(ctx_.documentation_id(sym), *node.url);
    node.kind = TocNodeKind::Symbol;
    node.doc_kind = ctx_.doc_kind(sym);
    node.symbol = sym.value;
    node.children = toc_detail::symbol_children(ctx_, sym, node.id, node.doc_kind, member_fn());
    return node;
  }

  TocContext& ctx_;
};

bool legacy_counts(TocNodeKind kind) { return kind != TocNodeKind::Group && kind != TocNodeKind::OverloadGroup; }

}  // namespace

std::string legacy_slug(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': out += '('; break;
      case '>': out += ')'; break;
      case '@': out += '_'; break;
      case ' ': out += '-'; break;
      case '&': break;
      default: out += c;
    }
  }
  return out;
}

std::string legacy_start_page_name(std::string_view slug) {
  std::string out;
  out.reserve(slug.size());
  for (char c : slug) {
    const auto u = static_cast<unsigned char>(c);
    const bool refused = u < 32 || c == '<' || c == '>' || c == ':' || c == '"' || c == '/' || c == '\\' ||
                         c == '|' || c == '?' || c == '*';
    out += refused ? '-' : c;
  }
  return out.empty() ? "index" : out;
}

support::Result<TocBuild> build_legacy_toc(korvex::analysis::Analysis& snapshot,
                                           const workspace::Workspace& workspace, const korvex::analysis::DocCheckOptions& options,
                                           unsigned jobs) {
  toc_detail::UnitPool pool(snapshot, workspace, jobs);
  auto built = snapshot.run([&](db::RootDatabase& rdb) -> std::optional<TocBuild> {
    TocContext ctx(rdb, workspace, options);
    // The frameset and its navigation page: a project or a start page
    // named "index" or "toc" would overwrite them.
    ctx.pages.reserve("index.html");
    ctx.pages.reserve("toc.html");
    const db::ProjectList& projects = db::project_group::projects(rdb);
    if (projects.size() >= 2) {
      TocNode start;
      start.title = toc_root_title(workspace.project.title);
      start.id = legacy_slug(start.title);
      start.url = ctx.pages.claim(legacy_start_page_name(start.id) + ".html");
      start.kind = TocNodeKind::Index;
      ctx.out.nodes.push_back(std::move(start));
    }
    const toc_detail::UnitNodeFn build = LegacyBuilder::build_unit;
    std::unique_ptr<toc_detail::RunUnits> run = toc_detail::run_units(pool, ctx, workspace, projects, build);
    toc_detail::take_packages(ctx, projects.size(), [&](size_t k) {
      return toc_detail::package_node(ctx, projects[k], *run, k, build, toc_detail::PackageSearch::Unlisted);
    });
    if (!run->finish()) return std::nullopt;
    toc_detail::link_enum_value_copies(ctx);
    ctx.out.topics = toc_detail::count_topics(ctx.out.nodes, legacy_counts);
    return std::move(ctx.out);
  });
  if (built.is_cancelled() || !built.value()) return errors::CanceledError{}.to_error();
  return std::move(*std::move(built).value());
}

}  // namespace lumenar::docgen
