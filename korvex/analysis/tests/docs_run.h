#pragma once
// A documentation run over every unit of a project's package, as the build
// makes it: each unit's comments checked and collected, then the relation
// walks over the shown members (private and protected ones shown too), and
// metadata builders over both.

#include <gtest/gtest.h>

#include "korvex/analysis/analysis_host.h"
#include "korvex/analysis/checked_docs.h"
#include "korvex/analysis/doc_check.h"
#include "korvex/analysis/member_walk.h"
#include "korvex/analysis/metadata_builder.h"
#include "korvex/db/project_model.h"
#include "korvex/db/relations.h"
#include "korvex/db/unit_record.h"

namespace korvex::analysis::testing {

struct PackageDocsRun {
  Analysis a;
  db::RootDatabase& db = a.db();
  db::TypesDb t{db};
  db::Package docs;
  DocCheckOptions collected = DocCheckOptions().with_check_flag();
  CheckedDocs comments{collected};
  MemberWalkState types, members;

  PackageDocsRun(AnalysisHost& host, db::Project project) : a(host.snapshot()), docs(db::project_package(db, project)) {
    for (db::UnitModule m : db::package_unit_modules(db, docs)) {
      const types::Unit u = db::unit_module::unit(db, m);
      if (!db::unit::source_map(db, u)) continue;
      const auto problems = check_unit_docs(collected, db, u);
      EXPECT_TRUE(problems && problems->empty()) << db::unit::name(db, u).view();
    }
    ShownFilter filter;
    filter.show_private_members = filter.show_protected_members = true;
    filter.excluded = [this](types::Sym s) { return collected.contains_symbol(s); };
    for (db::UnitModule m : db::package_unit_modules(db, docs)) {
      const types::Unit u = db::unit_module::unit(db, m);
      collect_sym_members_c(t, u, types, filter);
      collect_sym_members_doc(t, u, members, filter);
    }
  }

  MetadataBuilder builder(bool details, MetadataMemo* memo = nullptr) const {
    return MetadataBuilder(comments, MetadataRelations{types.subtypes, members.subtypes, members.supertypes}, details,
                           memo);
  }
};

}  // namespace korvex::analysis::testing
