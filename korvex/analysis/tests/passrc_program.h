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

// The folder is removed at the end.
struct PassrcProgram {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("lumenar-passrc-" + std::to_string(::getpid()));
  AnalysisHost host;
  db::Project project;

  PassrcProgram() {
    std::filesystem::create_directories(dir);
    std::string text = "program Passrc;\n\nuses\n";
    const auto files = passrc_unit_files();
    for (size_t i = 0; i < files.size(); ++i)
      text += "  " + files[i].stem().string() + " in '" + files[i].string() + "'" +
              (i + 1 < files.size() ? ",\n" : ";\n");
    text += "\nbegin\nend.\n";
    std::ofstream(dir / "Passrc.dpr") << text;
    db::RootDatabase& db = host.db();
    db::env_options::set(db, db::EnvOptions{});
    const db::SourceFile main = *db.intern_existing_file((dir / "Passrc.dpr").string());
    project = db::project::create(db, db::ProjectData{"Passrc", {}, main, main});
    db::project_group::set_projects(db, {project});
  }
  ~PassrcProgram() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace korvex::analysis::testing
