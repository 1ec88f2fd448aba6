/*
 * Turns a database snapshot into contents nodes, page names and the url table. With more than one
 * pool thread, each unit is laid out in a context of its own that logs its name claims, urls and
 * expanded types; the run then replays these pieces in unit order into its own context, or builds
 * a unit again where the replay would differ. Names go to whoever claims first, so that order
 * decides the result. Urls pass through a filing thread, which must finish before the links of
 * enumeration value copies are added.
 */
#include "lumenar/docgen/toc_common.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "korvex/analysis/doc_kind.h"
#include "korvex/analysis/sym_doc_kind.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/symbol_info.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/views.h"
#include "korvex/display/doc_id.h"
#include "korvex/display/sym_display.h"
#include "korvex/display/sym_names.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "lumenar/workspace/workspace.h"
#include "support/utf8/utf8.h"

namespace lumenar::docgen::toc_detail {

namespace db = korvex::db;
namespace types = korvex::types;
using korvex::analysis::DocKind;
using korvex::analysis::MemberGroupKind;
using types::Sym;
using types::Visibility;

TocContext::TocContext(db::RootDatabase& database, const workspace::Workspace& ws,
                       const korvex::analysis::DocCheckOptions& check)
    : db(database),
      types(database),
      options(check),
      show_implementation_section(ws.project.show_implementation_section),
      show_private_members(ws.project.show_private_members),
      show_protected_members(ws.project.show_protected_members) {}

// Visibility is tested first, with the strict and plain forms sharing one setting; a symbol the
// check options contain is hidden whatever its visibility.
bool TocContext::shown(Sym sym) {
  switch (types::sym::visibility(types, sym)) {
    case Visibility::StrictPrivate:
    case Visibility::Private:
      if (!show_private_members) return false;
      break;
    case Visibility::StrictProtected:
    case Visibility::Protected:
      if (!show_protected_members) return false;
      break;
    default:
      break;
  }
  return !options.contains_symbol(sym);
}

uint8_t TocContext::doc_kind(Sym sym) { return static_cast<uint8_t>(korvex::analysis::sym_doc_kind(types, sym)); }

std::string TocContext::file_stem(Sym sym) { return korvex::analysis::sym_file_stem(types, sym); }

// The options here are display flags; the parameter hides the context's member of the same name,
// which holds the check options.
std::string TocContext::display(Sym sym, uint8_t options) {
  return db::sym_display_with_options(types, sym, options).str();
}

std::string_view TocContext::container(Sym sym, bool with_units) {
  const types::SymData& d = types::sym::data(types, sym);
  // What write_qualified_generic_name writes depends on the parent alone,
  // but for these, which it leaves unqualified.
  if (!d.parent || std::holds_alternative<types::sym_kind::Param>(d.kind) ||
      std::holds_alternative<types::sym_kind::TypeParam>(d.kind))
    return {};
  // The low bit keeps the two spellings of one parent apart: parent 5 is key 11 with units and 10
  // without. Widening before the shift keeps the id's top bit.
  const uint64_t key = (uint64_t{d.parent.value} << 1) | (with_units ? 1 : 0);
  auto [it, fresh] = containers.try_emplace(key);
  if (fresh) korvex::display::write_qualified_generic_name(types, sym, it->second, with_units);
  return it->second;
}

void TocContext::append_detail(Sym sym, std::string& out) {
  db::sym_display_with_options(types, sym, opt::kDetail).write(out);
}

// Prefix, cached parents' part and leaf, in that order. documentation_id_path gives the same text
// without the prefix, so a change to one must be made to the other.
std::string TocContext::documentation_id(Sym sym) {
  std::string out(korvex::display::documentation_id_prefix(types, sym));
  out += documentation_id_parents(sym);
  korvex::display::write_documentation_id_leaf(types, sym, out);
  return out;
}

std::string TocContext::documentation_id_path(Sym sym) {
  std::string out = documentation_id_parents(sym);
  korvex::display::write_documentation_id_leaf(types, sym, out);
  return out;
}

std::string TocContext::documentation_id_parents(Sym sym) {
  // The parents' part depends on the parent alone.
  const Sym parent = types::sym::parent(types, sym);
  if (!parent) return {};
  auto [it, fresh] = id_parents.try_emplace(parent.value);
  if (fresh) korvex::display::write_documentation_id_parents(types, sym, it->second);
  return it->second;
}

// Three destinations, tried in this order: the log of a unit laid out apart, the filing thread,
// the table itself. A log keeps repeated ids in order; the table lets the last url win, so entries
// must reach it in the order they were added.
void TocContext::add_url(std::string uid, std::string url) {
  if (apart != nullptr) apart->urls.emplace_back(std::move(uid), std::move(url));
  else if (filer != nullptr) filer->add_url(std::move(uid), std::move(url));
  else out.sym_urls.urls.insert_or_assign(std::move(uid), std::move(url));
}

void TocContext::add_slug(std::string uid, std::string anchor) {
  if (apart != nullptr) apart->slugs.emplace_back(std::move(uid), std::move(anchor));
  else if (filer != nullptr) filer->add_slug(std::move(uid), std::move(anchor));
  else out.sym_urls.slugs.insert_or_assign(std::move(uid), std::move(anchor));
}

// While the thread runs it writes into the given table without a lock, so nobody else may read or
// write the table before finish() returns. The sender is set only once the thread has started;
// without it, send_or_file files each batch on the calling thread.
SymUrlFiler::SymUrlFiler(model::SymUrls& into) : into_(into) {
  auto [tx, rx] = support::channel::unbounded<UrlBatch>();
  try {
    thread_ = std::thread([this, rx = std::move(rx)] {
      std::deque<UrlBatch> batches;
      while (rx.recv_all(batches)) {
        for (UrlBatch& batch : batches) file(into_, batch);
        batches.clear();
      }
    });
    sender_.emplace(std::move(tx));
  } catch (const std::system_error&) {
    // No thread: everything is filed by finish().
  }
}

SymUrlFiler::~SymUrlFiler() { finish(); }

void SymUrlFiler::file(model::SymUrls& into, UrlBatch& batch) {
  for (auto& [uid, url] : batch.urls) into.urls.insert_or_assign(std::move(uid), std::move(url));
  for (auto& [uid, anchor] : batch.slugs) into.slugs.insert_or_assign(std::move(uid), std::move(anchor));
}

// The pending batch is exchanged for a fresh one before sending, so entries added later start from
// an empty batch.
void SymUrlFiler::flush() {
  if (pending_.urls.empty() && pending_.slugs.empty()) return;
  UrlBatch batch = std::exchange(pending_, UrlBatch());
  send_or_file(std::move(batch));
}

// Pending entries go out ahead of the batch: they were added earlier, and for an id in both the
// later url has to win.
void SymUrlFiler::add(UrlBatch batch) {
  flush();
  send_or_file(std::move(batch));
}

void SymUrlFiler::send_or_file(UrlBatch batch) {
  // The thread holds its receiver until the sender is gone, so a send is
  // not refused; were it, the batch it took would be gone with it.
  if (sender_)
    (void)sender_->send(std::move(batch));
  else
    file(into_, batch);
}

// The order matters: what is pending is sent first, then dropping the sender ends the thread's
// receive loop, and only then can the join return. A second call finds nothing to do, so the
// destructor may follow an explicit finish().
void SymUrlFiler::finish() {
  flush();
  sender_.reset();
  if (thread_.joinable()) thread_.join();
}

void PageNames::reserve(std::string name) { take(name); }

namespace {

// A page name no longer than this: a file system holds 255 bytes in a
// name, and a Windows path is 260 characters in all.
constexpr std::size_t kMaxPageNameBytes = 120;

// A name too long for a page keeps a readable start and gets the hash of
// the whole name (ignoring case, as names compare) before its extension.
std::string fitted_page_name(std::string_view wanted) {
  if (wanted.size() <= kMaxPageNameBytes) return std::string(wanted);
  // An ending counts as an extension only when it has at most 8 bytes, dot included; a longer one
  // is cut like the rest of the name.
  const std::size_t dot = wanted.rfind('.');
  const std::string_view ext =
      dot != std::string_view::npos && wanted.size() - dot <= 8 ? wanted.substr(dot) : std::string_view();
  const std::string suffix = fmt::format("-{:016x}", support::name_hash(wanted));
  // The suffix is 17 bytes, a dash and 16 hex digits. With ".html" that leaves 120 - 17 - 5 = 98
  // bytes for the readable start. Names that differ only past the cut still get different hashes,
  // barring a collision.
  const std::size_t keep = support::utf8::whole_prefix(wanted, kMaxPageNameBytes - suffix.size() - ext.size());
  return std::string(wanted.substr(0, keep)) + suffix + std::string(ext);
}

}  // namespace

// While prepared answers remain they are handed out in order, whatever name is wanted, and nothing
// is taken or logged: the run claimed those names already. Otherwise the log gets the name as
// wanted, before any shortening, so that the claim can be repeated elsewhere.
std::string PageNames::claim(std::string_view wanted) {
  if (answered_ < answers_.size()) return std::move(answers_[answered_++]);
  std::string got = claim_free(fitted_page_name(wanted));
  if (log_ != nullptr) log_->emplace_back(std::string(wanted), got);
  return got;
}

// Takes the name only if it needs neither shortening nor a number, and otherwise leaves everything
// unchanged so that claim() can follow. take() has to stay the last test, as it is the one that
// changes state.
bool PageNames::claim_as_is(std::string_view wanted) {
  if (answered_ < answers_.size() || wanted.size() > kMaxPageNameBytes || !take(wanted)) return false;
  if (log_ != nullptr) log_->emplace_back(std::string(wanted), std::string(wanted));
  return true;
}

std::string PageNames::claim_free(std::string_view wanted) {
  if (take(wanted)) return std::string(wanted);
  const std::size_t dot = wanted.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? wanted : wanted.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : wanted.substr(dot);
  // The next number is kept per wanted name, so many claims of one name don't retry the numbers
  // already used. With "a.html" taken, the next claims give "a-2.html" and "a-3.html"; a number
  // whose name was claimed directly is skipped.
  uint32_t& next = next_.try_emplace(std::string(wanted), 2).first->second;
  while (true) {
    std::string name = std::string(stem) + "-" + std::to_string(next++) + std::string(ext);
    if (take(name)) return name;
  }
}

// A hash table with linear probing. A slot holds an index into taken_ plus one, so 0 means free
// and the first name is stored as 1. Growing beforehand keeps at least half of the slots free,
// which is what ends the probing loop.
bool PageNames::take(std::string_view name) {
  if ((taken_.size() + 1) * 2 > slots_.size()) grow();
  const uint64_t hash = support::name_hash(name);
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  for (; slots_[i] != 0; i = (i + 1) & mask) {
    const Taken& t = taken_[slots_[i] - 1];
    if (t.hash == hash && support::names_equal(std::string_view(text_).substr(t.at, t.size), name)) return false;
  }
  slots_[i] = static_cast<uint32_t>(taken_.size() + 1);
  // The name is recorded as an offset into the shared text, not as a view, because appending can
  // move the text. The offset is the text's size before the append, so this line must come first.
  taken_.push_back(Taken{hash, text_.size(), name.size()});
  text_.append(name);
  return true;
}

// Sizes start at 64 and double, staying powers of two, as the masks require. The 33rd name makes
// 66 > 64 and brings 128 slots. The stored hashes place the names again without reading their
// text; they are known to differ, so no comparison is needed.
void PageNames::grow() {
  std::vector<uint32_t> slots(std::max<size_t>(64, slots_.size() * 2), 0);
  const size_t mask = slots.size() - 1;
  for (size_t k = 0; k < taken_.size(); ++k) {
    size_t i = taken_[k].hash & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = static_cast<uint32_t>(k + 1);
  }
  slots_ = std::move(slots);
}

// Titles compare byte by byte, so "Z" comes before "a". Nodes of equal title keep their arrival
// order.
void sort_by_title(std::vector<TocNode>& nodes) {
  // Sorted by index, then each node moved once: a node is large to move.
  if (nodes.size() < 2) return;
  std::vector<uint32_t> order(nodes.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&nodes](uint32_t a, uint32_t b) { return nodes[a].title < nodes[b].title; });
  // The sort being stable, an order that is still 0, 1, 2, ... means the nodes were sorted
  // already, and none is moved.
  uint32_t first = 0;
  while (first < order.size() && order[first] == first) ++first;
  if (first == order.size()) return;
  std::vector<TocNode> sorted;
  sorted.reserve(nodes.size());
  for (uint32_t i : order) sorted.push_back(std::move(nodes[i]));
  nodes = std::move(sorted);
}

// A group exists only if some member produced a node, so there are no empty headings. The nodes
// are made in the order of the symbols and sorted afterwards: the page names they claim follow the
// symbols' order, not the titles'.
std::vector<TocNode> grouped_members(TocContext& ctx, std::span<const Sym> syms, const std::string& parent_id,
                                     const SymbolNodeFn& node) {
  // One bucket per group, filled in arrival order.
  std::unordered_map<uint8_t, std::vector<TocNode>> groups;
  for (Sym sym : syms) {
    std::optional<TocNode> n = node(sym);
    if (!n) continue;
    const MemberGroupKind group = korvex::analysis::doc_kind_group(static_cast<DocKind>(n->doc_kind));
    groups[static_cast<uint8_t>(group)].push_back(std::move(*n));
  }
  (void)ctx;
  std::vector<uint8_t> order;
  order.reserve(groups.size());
  for (const auto& [group, _] : groups) order.push_back(group);
  // The map's own order is unspecified. Sorting the group numbers makes the output repeatable and
  // shows groups in the order of their MemberGroupKind values.
  std::sort(order.begin(), order.end());
  std::vector<TocNode> out;
  out.reserve(order.size());
  for (uint8_t group : order) {
    TocNode g;
    g.title = std::string(korvex::analysis::member_group_title(static_cast<MemberGroupKind>(group)));
    // Parent "Foo" with a group titled "Bar" gives the id "Foo-Bar". A heading gets no url and so
    // no page.
    g.id = parent_id + "-" + g.title;
    g.children = std::move(groups[group]);
    sort_by_title(g.children);
    g.kind = TocNodeKind::Group;
    g.doc_kind = group;
    out.push_back(std::move(g));
  }
  return out;
}

std::vector<TocNode> symbol_children(TocContext& ctx, Sym sym, const std::string& id, uint8_t doc_kind,
                                     const SymbolNodeFn& node) {
  const types::Ty ty = types::sym::declared_type(ctx.types, sym);
  // An alias names a type another symbol declares: its members are not its own.
  if (!ty || types::ty::declaring_sym(ctx.types, ty) != sym) return {};
  // A type is expanded once per context; a later visit gets no children. This also stops a
  // recursion that comes back to the same type. take_unit_piece reads this set to tell whether a
  // unit laid out apart would come out differently in the run.
  if (!ctx.expanded.insert(sym.value).second) return {};
  std::vector<Sym> members;
  for (const types::SymTable::Entry& e : types::ty::members(ctx.types, ty)) members.push_back(e.value);
  // The values of an enumeration stay in the order of its member list, neither grouped nor sorted
  // by title.
  if (doc_kind == static_cast<uint8_t>(DocKind::Enumeration)) {
    std::vector<TocNode> out;
    for (Sym m : members)
      if (std::optional<TocNode> n = node(m)) out.push_back(std::move(*n));
    return out;
  }
  return grouped_members(ctx, members, id, node);
}

namespace {

// A value of an unscoped enumeration sits in its unit's table too; it is
// listed (and given its page) under the enumeration that declares it.
bool listed_under_its_enumeration(TocContext& ctx, Sym sym) {
  // Each test narrows the next: a constant, documented as an enumeration value, whose type is
  // declared by another symbol that is itself a type.
  if (!std::holds_alternative<types::sym_kind::Constant>(types::sym::kind(ctx.types, sym))) return false;
  if (korvex::analysis::sym_doc_kind(ctx.types, sym) != DocKind::EnumMember) return false;
  const types::Ty ty = types::sym::ty(ctx.types, sym);
  const Sym declarer = ty ? types::ty::declaring_sym(ctx.types, ty) : Sym();
  return declarer && declarer != sym && types::kind_is_type(types::sym::kind(ctx.types, declarer));
}

// The copy's link to the value of its name its type lists; none when the
// type lists no such value. Each type's values by name are made once per
// context: an enumeration's copies are as many as its values, so a scan per
// copy would be quadratic.
std::optional<EnumValueCopy> enum_value_copy(TocContext& ctx, Sym copy) {
  const types::Ty ty = types::sym::ty(ctx.types, copy);
  auto [values, fresh] = ctx.enum_values.try_emplace(ty.value);
  if (fresh) {
    for (const types::SymTable::Entry& e : types::ty::members(ctx.types, ty))
      values->second.try_emplace(types::sym::name_text(ctx.types, e.value).view(), e.value);
  }
  const auto value = values->second.find(types::sym::name_text(ctx.types, copy).view());
  if (value == values->second.end()) return std::nullopt;
  return EnumValueCopy{ctx.documentation_id(copy), ctx.documentation_id(value->second)};
}

}  // namespace

// The interface's entries come before the unit's own. Enumeration values listed elsewhere are left
// out here and remembered as links, which link_enum_value_copies resolves once all the urls are in
// the table.
std::vector<Sym> unit_members(TocContext& ctx, db::Unit unit) {
  std::vector<Sym> out;
  auto add_table = [&](db::Unit u) {
    for (const types::SymTable::Entry& e : db::unit::symtable(ctx.db, u).entries()) {
      if (!listed_under_its_enumeration(ctx, e.value)) {
        out.push_back(e.value);
      } else if (std::optional<EnumValueCopy> copy = enum_value_copy(ctx, e.value)) {
        ctx.enum_value_copies.push_back(std::move(*copy));
      }
    }
  };
  if (const db::Unit intf = db::unit::intf(ctx.db, unit)) add_table(intf);
  add_table(unit);
  return out;
}

TocNode package_node(TocContext& ctx, db::Project project, RunUnits& run, size_t k, const UnitNodeFn& build,
                     PackageSearch search) {
  const db::Package package = db::project_package(ctx.db, project);
  const std::string name(db::package::name(ctx.db, package).view());
  TocNode node;
  node.title = name;
  node.id = name;
  // The package claims its page before its units claim theirs, so on a clash it is the unit's page
  // that gets the number.
  node.url = ctx.pages.claim(name + ".html");
  for (size_t i = 0; i < run.units_of(k).size(); ++i)
    if (std::optional<TocNode> u = run.take(ctx, k, i, build)) node.children.push_back(std::move(*u));
  sort_by_title(node.children);
  ctx.add_url("N:" + name, *node.url);
  if (search == PackageSearch::Listed) ctx.out.search_items.push_back(SearchItem{name, *node.url});
  node.kind = TocNodeKind::Package;
  node.symbol = package.value;
  return node;
}

// On return the url table is complete and may be read again. The context's pointer to the filer is
// cleared on both ways out, as the filer is local and would leave it dangling.
void take_packages(TocContext& ctx, size_t count, const std::function<TocNode(size_t)>& package_node) {
  SymUrlFiler filer(ctx.out.sym_urls);
  ctx.filer = &filer;
  try {
    for (size_t k = 0; k < count; ++k) ctx.out.nodes.push_back(package_node(k));
  } catch (...) {
    ctx.filer = nullptr;
    throw;
  }
  ctx.filer = nullptr;
  filer.finish();
}

// Call this only after take_packages has returned, since it reads the table directly. A value
// without a page gives its copy no url, and a url the copy's id has already is kept.
void link_enum_value_copies(TocContext& ctx) {
  for (const EnumValueCopy& copy : ctx.enum_value_copies) {
    auto url = ctx.out.sym_urls.urls.find(copy.value_id);
    if (url != ctx.out.sym_urls.urls.end()) ctx.out.sym_urls.urls.try_emplace(copy.id, url->second);
  }
}

// The order of this list is the order in which units claim names in the run.
std::vector<db::UnitInfo> package_own_units(db::RootDatabase& rdb, db::Package package) {
  std::vector<db::UnitInfo> out;
  for (const auto& e : db::package_units(rdb, package).map.entries()) {
    const db::UnitInfo info = e.value;
    // Only units the package names and whose file was found.
    if (db::unit_info::package(rdb, info) != package) continue;
    if (db::unit_info::origin(rdb, info).tag != db::UnitOrigin::Source) continue;
    out.push_back(info);
  }
  return out;
}

db::Unit chosen_unit(db::RootDatabase& rdb, db::UnitInfo info, bool implementation) {
  if (implementation) return db::unit_module::unit(rdb, db::unit_module_of(rdb, info));
  return db::unit_of(rdb, info);
}

// A node that isn't counted is still searched for children, so pages below a group heading are
// found though the heading has no url.
uint32_t count_topics(const std::vector<TocNode>& nodes, bool (*counts)(TocNodeKind)) {
  uint32_t n = 0;
  std::vector<const TocNode*> stack;
  for (const TocNode& node : nodes) stack.push_back(&node);
  while (!stack.empty()) {
    const TocNode* node = stack.back();
    stack.pop_back();
    if (node->url && counts(node->kind)) ++n;
    for (const TocNode& c : node->children) stack.push_back(&c);
  }
  return n;
}

// Calls fn for the head and then along the chain. A null head calls nothing, and the set of seen
// symbols ends the walk if the chain leads back to one already visited.
void for_each_overload(TocContext& ctx, Sym head, const std::function<void(Sym)>& fn) {
  std::unordered_set<uint32_t> seen;
  for (Sym s = head; s && seen.insert(s.value).second; s = types::sym::next_overload(ctx.types, s)) fn(s);
}

std::unique_ptr<RunUnits> run_units(UnitPool& pool, TocContext& ctx, const workspace::Workspace& ws,
                                    const db::ProjectList& projects, const UnitNodeFn& build) {
  auto run = std::make_unique<RunUnits>();
  for (db::Project project : projects) {
    run->starts.push_back(run->units.size());
    std::vector<db::UnitInfo> own = package_own_units(ctx.db, db::project_package(ctx.db, project));
    run->units.insert(run->units.end(), own.begin(), own.end());
  }
  // The closing entry bounds the last project: projects of 3 and 2 units give starts 0, 3, 5, and
  // unit 1 of project 1 is at 3 + 1 = 4.
  run->starts.push_back(run->units.size());
  // All pieces exist before any thread starts, so the vector never moves under the threads and
  // each job writes only its own element.
  run->pieces.resize(run->units.size());
  if (pool.threads() <= 1) return run;
  const korvex::analysis::DocCheckOptions& options = ctx.options;
  // The job keeps references to the workspace, the options and the build function, so these must
  // outlive the building. The run is on the heap so that the raw pointer stays valid when its
  // owner is returned.
  run->building = std::make_unique<UnitPool::InOrder>(
      pool, run->units.size(), nullptr, [&ws, &options, &build, r = run.get()](db::RootDatabase& rdb, size_t i) {
        UnitPiece& piece = r->pieces[i];
        // A fresh context numbers names as if this unit were the only one; the logged claims let
        // the run redo them against names already taken.
        TocContext own(rdb, ws, options);
        own.apart = &piece.log;
        own.pages.log_claims(&piece.log.claims);
        piece.node = build(own, r->units[i]);
        piece.search_items = std::move(own.out.search_items);
        piece.enum_value_copies = std::move(own.enum_value_copies);
        piece.expanded = std::move(own.expanded);
        // Set last, so a build that throws leaves the piece marked as not built.
        piece.built = true;
      });
  return run;
}

std::optional<TocNode> RunUnits::take(TocContext& ctx, size_t k, size_t i, const UnitNodeFn& build) {
  const size_t at = starts[k] + i;
  // A stopped building may still be inside this unit's piece on another
  // thread: the piece is left alone until finish().
  if (building && !building->await(at)) return build(ctx, units[at]);
  return take_unit_piece(ctx, pieces[at], units[at], build);
}

bool RunUnits::finish() { return building ? building->finish() : true; }

std::optional<TocNode> take_unit_piece(TocContext& ctx, UnitPiece& piece, db::UnitInfo info, const UnitNodeFn& build) {
  // Without pool threads no piece is built, and every unit takes this path straight into the run's
  // context.
  if (!piece.built) return build(ctx, info);
  // A type the run listed already would not be listed again: the unit's
  // tree differs.
  for (uint32_t sym : piece.expanded)
    if (ctx.expanded.contains(sym)) return build(ctx, info);
  // The run claims the unit's names in the unit's order; a name the units
  // before it took comes out numbered, and the unit is built again with the
  // names the run gave (its walk, and so its order of claims, is the same).
  // The names are kept only from the first that differs on (those before it
  // are the piece's own).
  std::vector<std::string> names;
  // From here on names are taken in the run for good. The tests that build the unit afresh come
  // before this point, as otherwise its claims would be made twice and come out numbered.
  bool same = true;
  const auto& claims = piece.log.claims;
  for (size_t i = 0; i < claims.size(); ++i) {
    // Most names are the unit's own and free in the run too.
    if (same && claims[i].first == claims[i].second && ctx.pages.claim_as_is(claims[i].first)) continue;
    std::string got = ctx.pages.claim(claims[i].first);
    // Say the unit got "a.html" and "b.html" alone, and the run has "b.html" taken: the second
    // claim gives "b-2.html", the first name is copied from the piece, and the rebuild is answered
    // with "a.html", "b-2.html".
    if (same && got != claims[i].second) {
      same = false;
      names.reserve(claims.size());
      for (size_t j = 0; j < i; ++j) names.push_back(claims[j].second);
    }
    if (!same) names.push_back(std::move(got));
  }
  if (!same) {
    ctx.pages.answer_from(std::move(names));
    std::optional<TocNode> node = build(ctx, info);
    // Dropping the answers lets the next unit claim names normally again.
    ctx.pages.answer_from({});
    return node;
  }
  if (ctx.filer != nullptr) {
    // Only the url and slug lists are moved out, as one batch; the single entries are not copied
    // through the context.
    ctx.filer->add(std::move(static_cast<UrlBatch&>(piece.log)));
  } else {
    for (auto& [uid, url] : piece.log.urls) ctx.add_url(std::move(uid), std::move(url));
    for (auto& [uid, anchor] : piece.log.slugs) ctx.add_slug(std::move(uid), std::move(anchor));
  }
  for (SearchItem& item : piece.search_items) ctx.out.search_items.push_back(std::move(item));
  ctx.enum_value_copies.insert(ctx.enum_value_copies.end(), std::make_move_iterator(piece.enum_value_copies.begin()),
                               std::make_move_iterator(piece.enum_value_copies.end()));
  ctx.expanded.insert(piece.expanded.begin(), piece.expanded.end());
  std::optional<TocNode> node = std::move(piece.node);
  // Frees the piece's memory early and marks it as not built, so a unit must be taken only once:
  // taking it again would build it anew and claim further names.
  piece = UnitPiece();
  return node;
}

}  // namespace lumenar::docgen::toc_detail
