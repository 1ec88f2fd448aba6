#pragma once
// The documentation fixture on disk (testdata/docs), analysed with the real
// parser and analyser: Docs.dpr uses DocUnit, whose comments sit in its
// interface, its implementation and the include file DocInc.inc; the
// package project Other (other/Other.dpk) brings OtherUnit into the group.

#include <string>

#include "korvex/analysis/analysis_host.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/unit_resolution.h"

namespace korvex::analysis::testing {

inline const std::string kDocs = std::string(LUMENAR_TESTDATA_DIR) + "/docs";

struct DocsGroup {
  AnalysisHost host;
  db::Project docs, other;

  DocsGroup() {
    db::RootDatabase& db = host.db();
    db::env_options::set(db, db::EnvOptions{});
    docs = add("Docs", "Docs.dpr");
    other = add("Other", "other/Other.dpk");
    db::project_group::set_projects(db, {docs, other});
  }
  db::Project add(std::string name, const std::string& rel) {
    const db::SourceFile main = file(rel);
    return db::project::create(host.db(), db::ProjectData{std::move(name), {}, main, main});
  }
  db::SourceFile file(const std::string& rel) { return *host.db().intern_existing_file(kDocs + "/" + rel); }

  // The interface record of a unit of a project.
  static db::Unit unit(db::RootDatabase& db, db::Project project, std::string_view name) {
    return db::unit_of(db, db::resolve_unit_name(db, db::project_package(db, project), name));
  }
};

}  // namespace korvex::analysis::testing
