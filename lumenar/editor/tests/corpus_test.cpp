// Debian's Free Pascal run-time library (rtl/objpas), read in place: every
// element id of every unit's structure resolves, and the enclosing element
// at each declared name of the unit's own file is found.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "korvex/analysis/analysis_host.h"
#include "korvex/db/corpus.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/views.h"
#include "korvex/front/database_front_end.h"
#include "lumenar/editor/elements.h"
#include "lumenar/editor/structure.h"
#include "support/log/log.h"

namespace lumenar::editor {
namespace {

namespace db = korvex::db;

// An entry counts as a version directory only if it holds rtl/objpas. The error_code form of the
// iterator gives an empty range when /usr/share/fpcsrc is missing, so the result is then empty and
// the test skips instead of failing.
std::vector<std::string> objpas_folders() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& version : std::filesystem::directory_iterator("/usr/share/fpcsrc", ec)) {
    const std::filesystem::path objpas = version.path() / "rtl" / "objpas";
    if (std::filesystem::is_directory(objpas, ec)) out.push_back(objpas.string());
  }
  return out;
}

TEST(EditorCorpus, FreePascalObjpasElementsResolveAndEnclose) {
  const std::vector<std::string> folders = objpas_folders();
  if (folders.empty()) GTEST_SKIP() << "no /usr/share/fpcsrc/*/rtl/objpas";
  for (std::string_view target : {"korvex_db", "korvex_sema", "korvex_utils", "korvex_analysis"})
    support::log::set_target_level(target, support::log::Level::Off);
  for (const std::string& folder : folders) {
    // Each library version gets its own database, so nothing parsed for one folder can answer a
    // query about the next.
    db::RootDatabase database = db::RootDatabase::create();
    korvex::front::install_front_end(database);
    db::env_options::set(database, db::EnvOptions{});
    // The corpus project: every sub-folder on the search path.
    (void)db::parse_corpus(database, folder, 3);
    const db::Project project = db::project_group::projects(database).at(0);
    std::vector<db::SourceFile> units;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
      const std::string ext = entry.path().extension().string();
      // The comparison is case-sensitive and leaves out include files, which are not units of
      // their own.
      if (entry.is_regular_file() && (ext == ".pp" || ext == ".pas"))
        units.push_back(*database.intern_existing_file(entry.path().string()));
    }
    // Listing errors end up in ec and are not checked, so this floor catches a folder that could
    // not be read; without units the loops below would pass with nothing tested.
    ASSERT_GT(units.size(), 10u) << folder;
    // The database is moved into the host here; from now on it is reached only through the
    // snapshot's a.db().
    korvex::analysis::AnalysisHost host(std::move(database));
    auto a = host.snapshot();

    std::size_t ids = 0, names = 0;
    std::vector<std::string> failures;
    for (const db::SourceFile file : units) {
      const std::string& path = db::source_file::path(a.db(), file);
      auto entries = a.document_structure(project, file);
      ASSERT_FALSE(entries.is_cancelled());
      auto nodes = to_structure_nodes(a, std::move(entries).value());
      ASSERT_TRUE(nodes) << path << ": " << nodes.error().message();
      const std::string file_url = "file://" + path;
      // A depth-first walk with pointers into *nodes, which must stay unmodified until the stack
      // is empty.
      std::vector<const StructureNode*> stack;
      for (const StructureNode& n : *nodes) stack.push_back(&n);
      while (!stack.empty()) {
        const StructureNode& node = *stack.back();
        stack.pop_back();
        for (const StructureNode& c : node.children) stack.push_back(&c);
        // Children were pushed before this test, so a node without an id is passed over but its
        // descendants are still visited.
        if (!node.element_id) continue;
        ++ids;
        auto located = resolve_element(a, project, file, *node.element_id);
        // Two layers: an error from the query ends the test, while a successful but empty answer
        // is collected as a failure and the walk goes on.
        ASSERT_TRUE(located) << located.error().message();
        if (!*located) failures.push_back(path + ": " + *node.element_id + " does not resolve");
        // The query below takes a position in `file`, so a line and column from another file would
        // point at unrelated text.
        if (node.location.uri.str() != file_url) continue;  // declared in an include file
        ++names;
        const support::lsp::Position at = node.location.selection_range.start;
        auto enclosing = find_enclosing_element(a, project, file, at.line, at.character);
        ASSERT_TRUE(enclosing) << enclosing.error().message();
        if (!enclosing->element)
          failures.push_back(path + ":" + std::to_string(at.line + 1) + ": no element at " + *node.element_id);
      }
    }
    EXPECT_GT(ids, 2000u) << folder;
    EXPECT_GT(names, 1000u) << folder;
    // The streamed message is evaluated only when the expectation fails, so front() is never
    // called on an empty list.
    EXPECT_TRUE(failures.empty()) << failures.size() << " failures, the first: " << failures.front();
  }
  for (std::string_view target : {"korvex_db", "korvex_sema", "korvex_utils", "korvex_analysis"})
    support::log::set_target_level(target, support::log::Level::Info);
}

}  // namespace
}  // namespace lumenar::editor
