#include "korvex/db/input_ops.h"

#include "korvex/db/views.h"

namespace korvex::db {

namespace project {
Project create(RootDatabase& db, ProjectData data) {
  return db.new_project(std::move(data));
}

void set_configurations(RootDatabase& db, Project project, std::vector<BuildConfiguration> configurations) {
  db.project_setter(project).set<ProjectData>(
      [&](ProjectData& fields) { fields.configurations = std::move(configurations); });
}

const ProjectData& data(RootDatabase& db, Project p) {
  return db.project_fields(p);
}
const std::string& name(RootDatabase& db, Project p) { return data(db, p).name; }
SourceFile main_source(RootDatabase& db, Project p) { return data(db, p).main_source; }
SourceFile project_file(RootDatabase& db, Project p) { return data(db, p).project_file; }
const std::string& main_source_path(RootDatabase& db, Project p) {
  return source_file::path(db, main_source(db, p));
}
}  // namespace project

namespace project_group {
void set_projects(RootDatabase& db, ProjectList projects) {
  db.set_project_group(std::move(projects));
}
const ProjectList& projects(RootDatabase& db) {
  return db.project_group();
}
}  // namespace project_group

namespace open_files {
void set(RootDatabase& db, OpenFileSet files) {
  db.set_open_files(std::move(files));
}
const OpenFileSet& get(RootDatabase& db) {
  return db.open_files();
}
bool contains(RootDatabase& db, SourceFile file) { return get(db).contains(file); }
void add(RootDatabase& db, SourceFile file) {
  if (contains(db, file)) return;
  OpenFileSet next = get(db);
  next.insert(file);
  set(db, std::move(next));
}
void close_document(RootDatabase& db, SourceFile file) {
  if (contains(db, file)) {
    OpenFileSet next = get(db);
    next.erase(file);
    set(db, std::move(next));
  }
  // Text nobody saved must not outlive its editor.
  source_file::reset_text(db, file);
}
}  // namespace open_files

namespace env_options {
void set(RootDatabase& db, EnvOptions options) {
  db.set_env_options(std::move(options));
}
const EnvOptions& get(RootDatabase& db) { return db.env_options(); }
env::Platform platform(RootDatabase& db) { return get(db).platform; }
env::CompilerVersion version(RootDatabase& db) { return get(db).version; }
const env::EnvironmentMap& env_vars(RootDatabase& db) { return get(db).env_vars; }
const std::optional<std::string>& toolchain_dir(RootDatabase& db) { return get(db).toolchain_dir; }
}  // namespace env_options

}  // namespace korvex::db
