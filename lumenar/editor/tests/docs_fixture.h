/*
 * Puts a small program behind an analysis host so that tests can query it by file name.
 * make_docs_database installs the front end and the environment options, interns Docs.dpr and
 * registers it as the group's one project, which it hands back through its reference argument.
 * DocsGroup keeps that project beside the host, so the handle it passes to later queries belongs
 * to the same database.
 */
#pragma once
// The documented program of testdata/docs on disk, parsed by the real front
// end behind an analysis host, with helpers to reach its units and
// declarations.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "korvex/analysis/analysis_host.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/queries.h"
#include "korvex/db/root_database.h"
#include "korvex/db/views.h"
#include "korvex/front/database_front_end.h"
#include "lumenar/editor/element.h"

namespace lumenar::editor::testing {

inline const std::string kDocsDir = std::string(LUMENAR_TESTDATA_DIR) + "/docs";

// Binary mode keeps line endings as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The fixture's files copied into `dir`.
inline void copy_fixture(const std::string& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(kDocsDir))
    std::filesystem::copy_file(entry.path(), dir + "/" + entry.path().filename().string());
}

inline korvex::db::RootDatabase make_docs_database(korvex::db::Project& project, const std::string& dir) {
  namespace db = korvex::db;
  db::RootDatabase database = db::RootDatabase::create();
  korvex::front::install_front_end(database);
  db::env_options::set(database, db::EnvOptions{});
  const db::SourceFile main = *database.intern_existing_file(dir + "/Docs.dpr");
  project = db::project::create(database, db::ProjectData{"Docs", {}, main, main});
  db::project_group::set_projects(database, {project});
  return database;
}

struct DocsGroup {
  // Members are initialised in the order they are declared: dir, project, host. make_docs_database
  // reads dir and assigns project while host is being built, so both must stay declared above
  // host.
  explicit DocsGroup(std::string d = kDocsDir) : dir(std::move(d)), host(make_docs_database(project, dir)) {}
  std::string dir;
  korvex::db::Project project;
  korvex::analysis::AnalysisHost host;

  korvex::db::SourceFile file(const std::string& name) { return *host.db().intern_existing_file(dir + "/" + name); }
  korvex::db::Unit unit(korvex::db::RootDatabase& db, const std::string& name) {
    return korvex::db::unit_module::unit(db, korvex::db::resolve_project_unit(db, project, file(name)));
  }
};

}  // namespace lumenar::editor::testing
