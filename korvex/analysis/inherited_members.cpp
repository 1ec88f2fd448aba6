/*
 * Finds a project's main unit symbol by going from project to package, main source, parsed unit
 * and declaring symbol.
 */
#include "korvex/analysis/inherited_members.h"

#include "korvex/db/project_model.h"
#include "korvex/db/unit_record.h"

namespace korvex::analysis {

types::Sym project_main_unit_symbol(db::RootDatabase& db, db::Project project) {
  const db::Package package = db::project_package(db, project);
  return db::unit::decl_id(db, db::unit_of(db, db::package_main_source(db, package)));
}

}  // namespace korvex::analysis
