#include "korvex/db/input_ops.h"

#include "korvex/db/query_seam.h"
#include "korvex/db/views.h"

namespace korvex::db {

using engine::Input;
using engine::Singleton;

namespace project {
Project create(RootDatabase& db, ProjectData data) {
  engine::WriteAccess w = db.write();
  return engine::from_id<Project>(seam::new_input(w, Input::Project, std::move(data)));
}

void set_configurations(RootDatabase& db, Project project, std::vector<BuildConfiguration> configurations) {
  engine::WriteAccess w = db.write();
  ProjectData next = seam::input_record<ProjectData>(w.storage, Input::Project, engine::as_id(project)).value;
  next.configurations = std::move(configurations);
  seam::replace_input(w, Input::Project, engine::as_id(project), std::move(next));
}

const ProjectData& data(RootDatabase& db, Project p) {
  return seam::get_input<ProjectData>(db, Input::Project, engine::as_id(p));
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
  engine::WriteAccess w = db.write();
  seam::set_singleton(w, Singleton::ProjectGroup, std::move(projects));
}
const ProjectList& projects(RootDatabase& db) {
  static const ProjectList kEmpty;
  const ProjectList* v = seam::try_get_singleton<ProjectList>(db, Singleton::ProjectGroup);
  return v ? *v : kEmpty;
}
}  // namespace project_group

namespace open_files {
void set(RootDatabase& db, OpenFileSet files) {
  engine::WriteAccess w = db.write();
  seam::set_singleton(w, Singleton::OpenFiles, std::move(files));
}
const OpenFileSet& get(RootDatabase& db) {
  static const OpenFileSet kEmpty;
  const OpenFileSet* v = seam::try_get_singleton<OpenFileSet>(db, Singleton::OpenFiles);
  return v ? *v : kEmpty;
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
  engine::WriteAccess w = db.write();
  seam::set_singleton(w, Singleton::EnvOptions, std::move(options));
}
const EnvOptions& get(RootDatabase& db) { return seam::get_singleton<EnvOptions>(db, Singleton::EnvOptions); }
env::Platform platform(RootDatabase& db) { return get(db).platform; }
env::CompilerVersion version(RootDatabase& db) { return get(db).version; }
const env::EnvironmentMap& env_vars(RootDatabase& db) { return get(db).env_vars; }
const std::optional<std::string>& toolchain_dir(RootDatabase& db) { return get(db).toolchain_dir; }
}  // namespace env_options

}  // namespace korvex::db
