/*
 * Loads the fixture projects for tests and turns their results into text for comparison. A test
 * usually gets a workspace from load_group, builds a table of contents from it, passes that
 * through dump_toc and hands the text to expect_golden. links_to_missing_pages looks at the same
 * build for links that lead nowhere. Problems are reported through gtest, so the loading and
 * golden helpers belong inside a running test.
 */
#pragma once
// The fixture project group of testdata/group loaded as the build loads
// it, with no IDE installation, and the golden-file helpers.

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <vector>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "korvex/analysis/doc_kind.h"
#include "lumenar/docgen/toc.h"
#include "lumenar/manifest/load.h"
#include "lumenar/workspace/workspace.h"
#include "platform/registry/memory_registry.h"

namespace lumenar::docgen::testing {

inline const std::string kGroup = std::string(LUMENAR_TESTDATA_DIR) + "/group";

// Returns null, with a test failure already recorded, when the manifest or the workspace does not
// load, so callers must check the pointer. `adjust` runs between the two steps and can change the
// parsed manifest for one test.
inline std::unique_ptr<workspace::Workspace> load_group(const std::string& lmproj,
                                                       void (*adjust)(manifest::DocProject&) = nullptr) {
  // Static because the load options hold its address and the returned workspace lives on after
  // this call.
  static const platform::registry::MemoryRegistry no_ide;
  const std::string path = kGroup + "/docs/" + lmproj;
  auto project = manifest::load_manifest(path);
  // ASSERT macros work only in functions that return void, hence ADD_FAILURE with a separate
  // return.
  if (!project) ADD_FAILURE() << project.error().report();
  if (!project) return nullptr;
  if (adjust) adjust(*project);
  workspace::LoadOptions options;
  options.registry = &no_ide;
  auto ws = workspace::load_workspace(std::move(*project), path, options);
  if (!ws) ADD_FAILURE() << ws.error().report();
  return ws ? std::move(*ws) : nullptr;
}

// Compares with testdata/golden/<name>; LUMENAR_UPDATE_GOLDEN=1 rewrites it.
inline void expect_golden(const std::string& name, const std::string& actual) {
  const std::filesystem::path path = std::filesystem::path(LUMENAR_TESTDATA_DIR) / "golden" / name;
  // Only the exact value 1 rewrites the file. The function then returns without comparing, so such
  // a run proves nothing about the output.
  if (const char* u = std::getenv("LUMENAR_UPDATE_GOLDEN"); u != nullptr && std::string(u) == "1") {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  // Ends this function only; the calling test goes on.
  ASSERT_TRUE(in) << "missing golden " << path << " (LUMENAR_UPDATE_GOLDEN=1 writes it)";
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(actual, ss.str()) << "golden " << name;
}

// Every url of the url table and the search items whose page no node of
// the tree has (the page would never be written), one per line.
inline std::string links_to_missing_pages(const TocBuild& b) {
  // Pages are gathered from the whole tree before any link is checked, because a link may point to
  // a node that comes later.
  std::set<std::string> pages;
  std::vector<const TocNode*> stack;
  for (const TocNode& n : b.nodes) stack.push_back(&n);
  while (!stack.empty()) {
    const TocNode* n = stack.back();
    stack.pop_back();
    if (n->url) pages.insert(*n->url);
    for (const TocNode& c : n->children) stack.push_back(&c);
  }
  std::string out;
  auto check = [&](const std::string& what, const std::string& url) {
    // The anchor is cut off before the lookup, so unit.html#Run is looked up as unit.html. Without
    // a # the whole url is used.
    if (!pages.count(url.substr(0, url.find('#')))) out += what + " -> " + url + "\n";
  };
  for (const auto& [uid, url] : b.sym_urls.urls) check(uid, url);
  for (const SearchItem& s : b.search_items) check(s.title, s.url);
  return out;
}

// One line per node: kind, title, id, url, kind or group name; children
// indented below.
inline void dump_toc_nodes(const std::vector<TocNode>& nodes, int depth, std::string& out) {
  using korvex::analysis::DocKind;
  using korvex::analysis::MemberGroupKind;
  for (const TocNode& n : nodes) {
    // doc_kind has two readings: a member group number on Group nodes and a DocKind on Symbol and
    // OverloadGroup nodes. Other nodes print a dash.
    const std::string kind_text =
        n.kind == TocNodeKind::Group
            ? std::string(korvex::analysis::member_group_title(static_cast<MemberGroupKind>(n.doc_kind)))
        : n.kind == TocNodeKind::Symbol || n.kind == TocNodeKind::OverloadGroup
            ? std::string(korvex::analysis::doc_kind_name(static_cast<DocKind>(n.doc_kind)))
            : "-";
    // Index and Group nodes must have symbol 0 and all others a nonzero one; a node that breaks
    // this gets BAD-SYMBOL at the end of its line, which makes a golden comparison fail. The empty
    // first argument is padded to depth * 2, so depth 2 indents by four spaces.
    out += fmt::format("{:{}}{} \"{}\" id={} url={} [{}]{}\n", "", depth * 2, toc_node_kind_name(n.kind), n.title,
                       n.id, n.url ? *n.url : "-", kind_text,
                       (n.kind == TocNodeKind::Index || n.kind == TocNodeKind::Group) == (n.symbol == 0) ? ""
                                                                                                         : " BAD-SYMBOL");
    dump_toc_nodes(n.children, depth + 1, out);
  }
}

// The tree, the url and anchor tables (sorted) and the search items in order.
inline std::string dump_toc(const TocBuild& b) {
  std::string out = fmt::format("topics {}\n\n", b.topics);
  dump_toc_nodes(b.nodes, 0, out);
  out += "\nurls\n";
  // Copying into a map sorts by key, so the text does not depend on the iteration order of the
  // source table.
  std::map<std::string, std::string> urls(b.sym_urls.urls.begin(), b.sym_urls.urls.end());
  for (const auto& [k, v] : urls) out += fmt::format("  {} -> {}\n", k, v);
  out += "\nslugs\n";
  std::map<std::string, std::string> slugs(b.sym_urls.slugs.begin(), b.sym_urls.slugs.end());
  for (const auto& [k, v] : slugs) out += fmt::format("  {} -> {}\n", k, v);
  out += "\nsearch\n";
  for (const SearchItem& s : b.search_items) out += fmt::format("  {} -> {}\n", s.title, s.url);
  return out;
}

}  // namespace lumenar::docgen::testing
