#pragma once
// Free Pascal's fcl-passrc read in place: a program in a temporary folder
// names every unit of the folder with an `in` path.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "korvex/analysis/analysis_host.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/views.h"

namespace korvex::analysis::testing {

inline const std::filesystem::path kPassrc = "/usr/share/fpcsrc/3.2.2/packages/fcl-passrc/src";

inline std::vector<std::filesystem::path> passrc_unit_files() {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(kPassrc))
    if (e.path().extension() == ".pp" || e.path().extension() == ".pas") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// A program in a temporary folder that names `units` with `in` paths, the
// `library` folders on the environment's library path. The folder is
// removed at the end.
struct InPlaceProgram {
  std::filesystem::path dir;
  AnalysisHost host;
  db::Project project;

  InPlaceProgram(const std::string& name, const std::vector<std::filesystem::path>& units,
                 std::vector<std::string> library = {})
      : dir(std::filesystem::temp_directory_path() / ("lumenar-" + name + "-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir);
    std::string text = "program " + name + ";\n\nuses\n";
    for (size_t i = 0; i < units.size(); ++i)
      text += "  " + units[i].stem().string() + " in '" + units[i].string() + "'" +
              (i + 1 < units.size() ? ",\n" : ";\n");
    text += "\nbegin\nend.\n";
    std::ofstream(dir / (name + ".dpr")) << text;
    db::RootDatabase& db = host.db();
    db::EnvOptions env;
    env.library_paths.search_path = std::move(library);
    db::env_options::set(db, env);
    const db::SourceFile main = *db.intern_existing_file((dir / (name + ".dpr")).string());
    project = db::project::create(db, db::ProjectData{name, {}, main, main});
    db::project_group::set_projects(db, {project});
  }
  ~InPlaceProgram() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// Every unit of fcl-passrc.
struct PassrcProgram : InPlaceProgram {
  PassrcProgram() : InPlaceProgram("Passrc", passrc_unit_files()) {}
};

}  // namespace korvex::analysis::testing
