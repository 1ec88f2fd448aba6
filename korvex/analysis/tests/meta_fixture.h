#pragma once
// The metadata fixture (testdata/meta): the program Site naming Kinds
// (one declaration of every documentation kind), Walks (the relation walks'
// cases) and Meta (the metadata builder's cases) with `in` paths, and the
// package Pkg. Analysed with the real parser and analyser, no System source.
// `FakeDocs` stands in for the run's comment collector.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "korvex/analysis/analysis_host.h"
#include "korvex/analysis/doc_lookup.h"
#include "korvex/analysis/tests/fixture.h"
#include "korvex/db/input_ops.h"
#include "korvex/types/sym.h"
#include "korvex/types/visited.h"

namespace korvex::analysis::testing {

inline const std::string kSite = std::string(LUMENAR_TESTDATA_DIR) + "/meta";

struct SiteGroup {
  AnalysisHost host;
  db::Project site, pkg;

  SiteGroup() {
    db::RootDatabase& db = host.db();
    db::env_options::set(db, db::EnvOptions{});
    site = add("Site", "Site.dpr");
    pkg = add("Pkg", "pkg/Pkg.dpk");
    db::project_group::set_projects(db, {site, pkg});
  }
  db::Project add(std::string name, const std::string& rel) {
    const db::SourceFile main = *host.db().intern_existing_file(kSite + "/" + rel);
    return db::project::create(host.db(), db::ProjectData{std::move(name), {}, main, main});
  }
};

// Comments by symbol; a summary is the text's "<summary>...</summary>" part.
class FakeDocs final : public DocLookup {
 public:
  void add(types::Sym sym, std::string xml) { docs_[sym.value] = std::move(xml); }
  void exclude(types::Sym sym) { excluded_.insert(sym.value); }

  std::optional<DocText> doc(types::Sym sym) const override {
    auto it = docs_.find(sym.value);
    if (it == docs_.end()) return std::nullopt;
    DocText out{it->second, std::nullopt};
    const size_t open = it->second.find("<summary>");
    const size_t close = it->second.find("</summary>");
    if (open != std::string::npos && close != std::string::npos && open < close)
      out.summary = std::string_view(it->second).substr(open, close + 10 - open);
    return out;
  }
  bool contains_symbol(types::Sym sym) const override { return excluded_.contains(sym.value); }
  std::optional<DocText> inherited_doc(types::Db& db, types::Sym sym,
                                       const SymRelationMap& implemented) const override {
    types::Visited seen;
    for (types::Sym m = types::sym::overridden_member(db, sym); m && seen.insert(m.value);
         m = types::sym::overridden_member(db, m))
      if (auto d = doc(m)) return d;
    std::optional<DocText> out;
    if (const SymSet* set = implemented.find(sym))
      set->for_each([&](types::Sym m) {
        if (!out) out = doc(m);
      });
    return out;
  }

 private:
  absl::flat_hash_map<uint32_t, std::string> docs_;
  absl::flat_hash_set<uint32_t> excluded_;
};

}  // namespace korvex::analysis::testing
