// A folder of units through the database as the corpus run reads it.

#include "korvex/db/corpus.h"

#include <gtest/gtest.h>

#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/tests/fake_front_end.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/views.h"

namespace korvex::db {
namespace {

// src/Widgets.pas includes widgets.inc, which sits in inc/, a folder
// without units; Widgets uses Basics.
TEST(Corpus, FindsUnitsAndIncludeFilesAsAProjectDoes) {
  RootDatabase db = RootDatabase::create();
  auto fe = testing::install_fake_front_end(db);
  env_options::set(db, EnvOptions{});
  const CorpusReport report = parse_corpus(db, std::string(LUMENAR_TESTDATA_DIR) + "/corpus", 2);
  EXPECT_EQ(report.units, 2u);
  EXPECT_EQ(report.lines, 20u);
  for (const std::string& e : report.internal_errors) ADD_FAILURE() << e;

  ASSERT_EQ(project_group::projects(db).size(), 1u);
  const Package pkg = project_package(db, project_group::projects(db)[0]);
  const UnitInfo widgets = resolve_unit_name(db, pkg, "Widgets");
  EXPECT_EQ(unit_info::package(db, widgets), pkg);
  const std::optional<source::SourceMap>& map = unit::source_map(db, unit_of(db, widgets));
  ASSERT_TRUE(map.has_value());
  ASSERT_EQ(map->includes().size(), 1u);
  EXPECT_TRUE(source_file::path(db, map->includes()[0].file).ends_with("/corpus/inc/widgets.inc"));
  EXPECT_EQ(unit_info::package(db, resolve_unit_name(db, pkg, "Basics")), pkg);
}

}  // namespace
}  // namespace korvex::db
