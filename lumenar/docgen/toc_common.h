#pragma once
// What the two table-of-contents builders share: the visibility rule,
// member grouping, the package walk and the topic count. Internal to
// lumenar/docgen.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "korvex/db/root_database.h"
#include "korvex/db/types_db.h"
#include "korvex/types/ids.h"
#include "korvex/analysis/doc_check.h"
#include "lumenar/docgen/toc.h"
#include "lumenar/docgen/unit_pool.h"
#include "support/channel/channel.h"
#include "support/core/name_hash.h"

namespace lumenar::workspace {
struct Workspace;
}

namespace lumenar::docgen::toc_detail {

// Bits of the display options a table-of-contents title is written with.
namespace opt {
constexpr uint8_t kName = 1u << 1;
constexpr uint8_t kTypeParams = 1u << 2;
constexpr uint8_t kDetail = 1u << 3;
constexpr uint8_t kContainer = 1u << 4;
constexpr uint8_t kContainerArgs = 1u << 5;
}  // namespace opt

// The page file names of one table of contents, compared ignoring ASCII
// case, as a Windows folder and a help file compare them. A name already
// taken comes back with "-2", "-3", ... before its extension, so no page
// is written over another. A name longer than a page name may be (120
// bytes) is cut to its start and the hash of the whole name, the same in
// every run.
class PageNames {
 public:
  // A name the site writes itself (the Legacy frameset, its navigation).
  void reserve(std::string name);
  // `wanted`, or the first free numbered form of it.
  std::string claim(std::string_view wanted);

  // Each later claim logged as (wanted, got) into `log` (a unit built
  // apart, whose names the run then claims in the same order).
  void log_claims(std::vector<std::pair<std::string, std::string>>* log) { log_ = log; }
  // The next claims return these names in order and take nothing: the run
  // took them already.
  void answer_from(std::vector<std::string> names) {
    answers_ = std::move(names);
    answered_ = 0;
  }
  // Takes `wanted` as it is when it is free (what claim would give then);
  // false, taking nothing, when it is not, is too long or answers are
  // pending.
  bool claim_as_is(std::string_view wanted);

 private:
  std::string claim_free(std::string_view wanted);
  // Takes the name unless taken (ignoring case); whether it took it.
  bool take(std::string_view name);
  void grow();

  // A taken name: its hash and its place in text_.
  struct Taken {
    uint64_t hash;
    size_t at;
    size_t size;
  };

  std::vector<std::pair<std::string, std::string>>* log_ = nullptr;
  std::vector<std::string> answers_;
  size_t answered_ = 0;
  // The taken names one after the other in text_, found through slots_
  // (open addressing, index + 1, 0 free, at most half full): a claim costs
  // no allocation and a probe compares hashes before texts.
  std::string text_;
  std::vector<Taken> taken_;
  std::vector<uint32_t> slots_;
  // The next number to try per wanted name, so repeats cost no rescans.
  std::unordered_map<std::string, uint32_t, support::NameHash, support::NameEq> next_;
};

// An unscoped enumeration value's copy in its unit's table: its id links to
// the page of the value of the same name its type lists.
struct EnumValueCopy {
  std::string id;
  std::string value_id;
  bool operator==(const EnumValueCopy&) const = default;
};

// A unit's urls and anchors as it filed them.
struct UrlBatch {
  std::vector<std::pair<std::string, std::string>> urls;   // documentation id, url
  std::vector<std::pair<std::string, std::string>> slugs;  // documentation id, anchor
};

// Files urls and anchors into a url table on a thread of its own, in the
// order given, while the run goes on taking unit pieces: filing is about
// half of that serial work. Nothing may read the table before finish().
// When the thread cannot start, everything is filed at once by the caller.
class SymUrlFiler {
 public:
  explicit SymUrlFiler(model::SymUrls& into);
  ~SymUrlFiler();
  SymUrlFiler(const SymUrlFiler&) = delete;
  SymUrlFiler& operator=(const SymUrlFiler&) = delete;

  void add_url(std::string uid, std::string url) { pending_.urls.emplace_back(std::move(uid), std::move(url)); }
  void add_slug(std::string uid, std::string anchor) {
    pending_.slugs.emplace_back(std::move(uid), std::move(anchor));
  }
  // After what was added before it.
  void add(UrlBatch batch);
  // Everything filed; the table may be read.
  void finish();

 private:
  static void file(model::SymUrls& into, UrlBatch& batch);
  void flush();
  void send_or_file(UrlBatch batch);

  model::SymUrls& into_;
  UrlBatch pending_;
  std::optional<support::channel::Sender<UrlBatch>> sender_;
  std::thread thread_;
};

struct TocContext {
  korvex::db::RootDatabase& db;
  korvex::db::TypesDb types;
  const korvex::analysis::DocCheckOptions& options;
  bool show_implementation_section = false;
  bool show_private_members = false;
  bool show_protected_members = false;
  TocBuild out;
  PageNames pages;
  // Unit-level copies of unscoped enumeration values, left out of the tree;
  // their ids link to the value's page under its type (link_enum_value_copies).
  // Their ids are made where the unit is built, on its thread.
  std::vector<EnumValueCopy> enum_value_copies;
  // Each enumeration type's values by name, the first of a name kept.
  std::unordered_map<uint32_t, std::unordered_map<std::string_view, korvex::types::Sym, support::NameHash, support::NameEq>>
      enum_values;
  // Set while the run takes the pieces: urls and anchors go through it.
  SymUrlFiler* filer = nullptr;
  // Type symbols whose members were listed: each is listed once, so
  // erroneous code that makes a type its own member cannot loop.
  std::unordered_set<uint32_t> expanded;
  // Set while a unit is built apart: its urls and anchors are logged here
  // in order instead of filed, and so are its page names.
  struct Apart : UrlBatch {
    std::vector<std::pair<std::string, std::string>> claims;  // wanted, got
  };
  Apart* apart = nullptr;
  // container() and documentation_id_parents() by parent (and, for the
  // first, whether unit names are written: the low bit).
  std::unordered_map<uint64_t, std::string> containers;
  std::unordered_map<uint32_t, std::string> id_parents;

  TocContext(korvex::db::RootDatabase& database, const workspace::Workspace& ws,
             const korvex::analysis::DocCheckOptions& check);

  // Private and strict private only with private members shown, protected
  // likewise, the rest always; never an excluded symbol.
  bool shown(korvex::types::Sym sym);
  // The symbol displayed with these SymDisplay option bits.
  std::string display(korvex::types::Sym sym, uint8_t options);
  // What a display with kContainer (and kContainerArgs when `with_units`)
  // writes before the name. Kept per parent: a type's members share it.
  std::string_view container(korvex::types::Sym sym, bool with_units);
  // The symbol's declaration, as a display with kDetail writes it, after `out`.
  void append_detail(korvex::types::Sym sym, std::string& out);
  std::string documentation_id(korvex::types::Sym sym);
  uint8_t doc_kind(korvex::types::Sym sym);
  std::string file_stem(korvex::types::Sym sym);
  std::string documentation_id_path(korvex::types::Sym sym);
  std::string documentation_id_parents(korvex::types::Sym sym);
  void add_url(std::string uid, std::string url);
  void add_slug(std::string uid, std::string anchor);
};

using SymbolNodeFn = std::function<std::optional<TocNode>(korvex::types::Sym)>;

// Nodes of the symbols in order, grouped by member group (ascending), each
// group sorted by title (bytes, stable); a group's id is parent id + "-" +
// its title.
std::vector<TocNode> grouped_members(TocContext& ctx, std::span<const korvex::types::Sym> syms,
                                     const std::string& parent_id, const SymbolNodeFn& node);

// The children of a type symbol that declares its own type: enumeration
// values in table order, other members grouped; none for anything else.
std::vector<TocNode> symbol_children(TocContext& ctx, korvex::types::Sym sym, const std::string& id,
                                     uint8_t doc_kind, const SymbolNodeFn& node);

// The members a unit node lists: its interface part's table, then its own,
// less the values of unscoped enumerations, which their type lists.
std::vector<korvex::types::Sym> unit_members(TocContext& ctx, korvex::db::Unit unit);

// After the tree is built: each left-out copy of an enumeration value gets
// the url of the value its type lists, so a reference to it still links.
void link_enum_value_copies(TocContext& ctx);

// The units of a project's package that the package itself names, in the
// database's order, with the unit chosen by show_implementation_section.
std::vector<korvex::db::UnitInfo> package_own_units(korvex::db::RootDatabase& db, korvex::db::Package package);
korvex::db::Unit chosen_unit(korvex::db::RootDatabase& db, korvex::db::UnitInfo info, bool implementation);

// Nodes at any depth with a url whose kind `counts` accepts.
uint32_t count_topics(const std::vector<TocNode>& nodes, bool (*counts)(TocNodeKind));

// A unit's node built apart from the run, with what it would have filed.
struct UnitPiece {
  bool built = false;  // false: build it in the run
  std::optional<TocNode> node;
  TocContext::Apart log;
  std::vector<SearchItem> search_items;
  std::vector<EnumValueCopy> enum_value_copies;
  std::unordered_set<uint32_t> expanded;
};

// A unit's node, built into the context given.
using UnitNodeFn = std::function<std::optional<TocNode>(TocContext&, korvex::db::UnitInfo)>;

// The unit's node as `build` in `ctx` would make it after the units before
// it, with its urls, anchors, search items and page names filed there:
// taken from the piece, or built again in `ctx` when the piece's page names
// or listed types depend on the units before it.
std::optional<TocNode> take_unit_piece(TocContext& ctx, UnitPiece& piece, korvex::db::UnitInfo info,
                                       const UnitNodeFn& build);

// The own units of every project of the run, in order, and their pieces,
// built apart on the pool's threads while the run takes them in order (none
// when the pool has only the calling thread: each unit is then built in
// the run).
struct RunUnits {
  std::vector<korvex::db::UnitInfo> units;
  std::vector<UnitPiece> pieces;
  std::vector<size_t> starts;  // project k's units: [starts[k], starts[k + 1])
  std::unique_ptr<UnitPool::InOrder> building;

  std::span<const korvex::db::UnitInfo> units_of(size_t k) const {
    return std::span(units).subspan(starts[k], starts[k + 1] - starts[k]);
  }
  // Unit i of project k taken into `ctx` (take_unit_piece) once its piece
  // is built, or built in the run when the building stopped first.
  std::optional<TocNode> take(TocContext& ctx, size_t k, size_t i, const UnitNodeFn& build);
  // Every piece's building ended: false when it was cancelled; throws what
  // a build threw.
  bool finish();
};

// Lists the projects' own units and starts building them apart.
std::unique_ptr<RunUnits> run_units(UnitPool& pool, TocContext& ctx, const workspace::Workspace& ws,
                                    const korvex::db::ProjectList& projects, const UnitNodeFn& build);

// The run's package nodes, package_node(k) for each of `count` projects in
// order, into ctx.out.nodes, with the urls and anchors filed by a
// SymUrlFiler meanwhile; all filed when it returns.
void take_packages(TocContext& ctx, size_t count, const std::function<TocNode(size_t)>& package_node);

// Whether a package's page is a search item (the Legacy theme has no search).
enum class PackageSearch { Listed, Unlisted };

// Project k of the run: its page "<name>.html" (claimed before its units'),
// its own units taken from `run` and sorted by title, filed as "N:<name>".
TocNode package_node(TocContext& ctx, korvex::db::Project project, RunUnits& run, size_t k, const UnitNodeFn& build,
                     PackageSearch search);

// Sorts nodes by title, bytes compared, keeping the order of equal titles.
void sort_by_title(std::vector<TocNode>& nodes);

// Walks an overload chain from `head`, each symbol once (erroneous code can
// close the chain on itself).
void for_each_overload(TocContext& ctx, korvex::types::Sym head, const std::function<void(korvex::types::Sym)>& fn);

}  // namespace lumenar::docgen::toc_detail
