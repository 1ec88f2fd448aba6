#pragma once
// A project on disk analysed with the real parser and analyser, and the
// requests at the code-insight cursor as the language server makes them:
// set the cursor, take a snapshot, run, drop it, clear the cursor.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvex/analysis/analysis_host.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/views.h"

namespace korvex::analysis::testing {

inline const std::string kCompletionInsightDir = std::string(LUMENAR_SOURCE_DIR) + "/korvex/completion/testdata/insight/";

struct Insight {
  AnalysisHost host;
  std::string dir;
  db::Project main;
  db::SourceFile shapes;

  Insight() : Insight(kCompletionInsightDir, "Main", {}) { shapes = file("Shapes.pas"); }
  // The project `name`.dpr in `folder`, with `library` on the library path.
  Insight(std::string folder, const std::string& name, std::vector<std::string> library) : dir(std::move(folder)) {
    db::RootDatabase& db = host.db();
    db::EnvOptions env;
    env.library_paths.search_path = std::move(library);
    db::env_options::set(db, env);
    const db::SourceFile dpr = file(name + ".dpr");
    main = db::project::create(db, db::ProjectData{name, {}, dpr, dpr});
    db::project_group::set_projects(db, {main});
  }
  db::SourceFile file(const std::string& rel) { return *host.db().intern_existing_file(dir + rel); }

  std::string text(db::SourceFile f) {
    Analysis a = host.snapshot();
    return db::source_file::text(a.db(), f);
  }
  // The offset of `needle` in the file plus `delta`. The parse reads the
  // text up to the cursor, so a cursor naming an identifier stands at its end.
  uint32_t offset(db::SourceFile f, std::string_view needle, uint32_t delta) {
    const std::string t = text(f);
    const size_t at = t.find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    return static_cast<uint32_t>(at) + delta;
  }
  uint32_t line_of(db::SourceFile f, std::string_view needle) {
    const std::string t = text(f);
    const size_t at = t.find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    return static_cast<uint32_t>(std::count(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
  }

  // Sets the cursor, runs `request` on a snapshot, drops it and clears the
  // cursor, as the language server does.
  template <class F>
  auto at(db::KibitzMode mode, db::SourceFile f, uint32_t pos, F&& request) {
    db::UnitInfo info;
    {
      Analysis a = host.snapshot();
      info = db::resolve_project_file(a.db(), main, f);
    }
    host.db().set_kibitz(db::Kibitz{mode, info, {f, pos}});
    auto result = [&] {
      Analysis a = host.snapshot();
      return request(a);
    }();
    host.db().set_kibitz(std::nullopt);
    return result;
  }
  std::optional<std::string> hover(db::SourceFile f, uint32_t pos) {
    return *at(db::KibitzMode::Hover, f, pos, [&](Analysis& a) { return a.hover(main, f); });
  }
  std::vector<NavTarget> definition(db::SourceFile f, uint32_t pos, db::KibitzMode mode = db::KibitzMode::Definition) {
    return *at(mode, f, pos, [&](Analysis& a) { return a.goto_definition(main, f); });
  }
};

}  // namespace korvex::analysis::testing
