#pragma once
// The metadata fixture (testdata/meta): the program Site naming Kinds
// (one declaration of every documentation kind), Walks (the relation walks'
// cases) and Meta (the metadata builder's cases) with `in` paths, and the
// package Pkg. Analysed with the real parser and analyser, no System source.

#include <string>

#include "korvex/analysis/analysis_host.h"
#include "korvex/analysis/tests/fixture.h"
#include "korvex/db/input_ops.h"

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

}  // namespace korvex::analysis::testing
