#pragma once
// The fixture program of testdata/symbols, analysed with the real parser
// and analyser: Symbols.dpr names Decls, Many and Lists with `in` paths;
// Decls' interface uses Lists and its implementation Many, whose interface
// uses Lists and Decls, so Lists is reached from three places.

#include <string>

#include "korvex/analysis/analysis_host.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/views.h"

namespace korvex::analysis::testing {

inline const std::string kSymbols = std::string(LUMENAR_TESTDATA_DIR) + "/symbols";

struct SymbolsProgram {
  AnalysisHost host;
  db::Project project;

  SymbolsProgram() {
    db::RootDatabase& db = host.db();
    db::env_options::set(db, db::EnvOptions{});
    const db::SourceFile main = file("Symbols.dpr");
    project = db::project::create(db, db::ProjectData{"Symbols", {}, main, main});
    db::project_group::set_projects(db, {project});
  }
  db::SourceFile file(const std::string& name) { return *host.db().intern_existing_file(kSymbols + "/" + name); }
};

}  // namespace korvex::analysis::testing
