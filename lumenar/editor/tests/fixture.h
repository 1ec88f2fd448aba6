/*
 * Builds a database around Shapes.dpr, registers it as the group's one project and keeps both
 * behind a host, from which tests reach source files by name.
 */
#pragma once
// A program and one unit on disk, parsed by the real front end, behind an
// analysis host.

#include <string>

#include "korvex/analysis/analysis_host.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/root_database.h"
#include "korvex/front/database_front_end.h"

namespace lumenar::editor::testing {

inline const std::string kStructureDir = std::string(LUMENAR_TESTDATA_DIR) + "/structure";

inline korvex::db::RootDatabase make_database(korvex::db::Project& project) {
  namespace db = korvex::db;
  db::RootDatabase database = db::RootDatabase::create();
  korvex::front::install_front_end(database);
  db::env_options::set(database, db::EnvOptions{});
  const db::SourceFile main = *database.intern_existing_file(kStructureDir + "/Shapes.dpr");
  project = db::project::create(database, db::ProjectData{"Shapes", {}, main, main});
  db::project_group::set_projects(database, {project});
  return database;
}

struct ShapesGroup {
  korvex::db::Project project;
  // Must stay declared below project: make_database assigns the project while this member is being
  // initialised. In the other order, project's own initialisation would run after that assignment.
  korvex::analysis::AnalysisHost host{make_database(project)};
  korvex::db::SourceFile file(const std::string& name) {
    return *host.db().intern_existing_file(kStructureDir + "/" + name);
  }
};

}  // namespace lumenar::editor::testing
