/*
 * Free functions, grouped in one namespace per input, that reach the same engine inputs as the
 * members of RootDatabase. Writes of the Project input and of the singletons carry
 * kSettingDurability. Changes to the open files are made by copying the stored set, editing the
 * copy and storing it whole.
 */
#include "korvex/db/input_ops.h"

#include "korvex/engine/input_ops.h"
#include "korvex/db/views.h"

namespace korvex::db {

using engine::Input;
using engine::Singleton;

namespace project {
Project create(RootDatabase& db, ProjectData data) {
  return engine::from_id<Project>(engine::new_input(db.engine(), Input::Project, std::move(data), kSettingDurability));
}

void set_configurations(RootDatabase& db, Project project, std::vector<BuildConfiguration> configurations) {
  engine::InputSetter setter = engine::input_setter(db.engine(), Input::Project, engine::as_id(project));
  setter.with_durability(kSettingDurability);
  // Edits the one field and leaves the name and source files as they were. The lambda moves out of
  // the parameter, so it is good for a single run.
  setter.set<ProjectData>([&](ProjectData& d) { d.configurations = std::move(configurations); });
}

const ProjectData& data(RootDatabase& db, Project p) {
  return engine::input_fields<ProjectData>(db.engine(), Input::Project, engine::as_id(p)).fields;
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
  engine::set_singleton(db.engine(), Singleton::ProjectGroup, std::move(projects), kSettingDurability);
}
const ProjectList& projects(RootDatabase& db) {
  static const ProjectList kEmpty;
  const ProjectList* v = engine::try_singleton_value<ProjectList>(db.engine(), Singleton::ProjectGroup);
  // An unset group reads as an empty list, so callers need no null check.
  return v ? *v : kEmpty;
}
}  // namespace project_group

namespace open_files {
void set(RootDatabase& db, OpenFileSet files) {
  engine::set_singleton(db.engine(), Singleton::OpenFiles, std::move(files), kSettingDurability);
}
const OpenFileSet& get(RootDatabase& db) {
  static const OpenFileSet kEmpty;
  const OpenFileSet* v = engine::try_singleton_value<OpenFileSet>(db.engine(), Singleton::OpenFiles);
  return v ? *v : kEmpty;
}
bool contains(RootDatabase& db, SourceFile file) { return get(db).contains(file); }
void add(RootDatabase& db, SourceFile file) {
  // Leaves before the write, so adding a file that is already open does not set the input again.
  if (contains(db, file)) return;
  // get returns a const reference, so the change is made on a copy. Before any set was stored the
  // copy starts empty, and the first add stores a set of one file.
  OpenFileSet next = get(db);
  next.insert(file);
  set(db, std::move(next));
}
void close_document(RootDatabase& db, SourceFile file) {
  // The test guards only the write of the set; the text is reset even for a file that was not
  // listed as open.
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
  engine::set_singleton(db.engine(), Singleton::EnvOptions, std::move(options), kSettingDurability);
}
const EnvOptions& get(RootDatabase& db) { return engine::singleton_value<EnvOptions>(db.engine(), Singleton::EnvOptions); }
// Gives a null pointer instead of a reference when no options are there, for callers that may run
// before set. The accessors below go through get and have no such case.
const EnvOptions* try_get(RootDatabase& db) {
  return engine::try_singleton_value<EnvOptions>(db.engine(), Singleton::EnvOptions);
}
env::Platform platform(RootDatabase& db) { return get(db).platform; }
env::CompilerVersion version(RootDatabase& db) { return get(db).version; }
const env::EnvironmentMap& env_vars(RootDatabase& db) { return get(db).env_vars; }
const std::optional<std::string>& toolchain_dir(RootDatabase& db) { return get(db).toolchain_dir; }
}  // namespace env_options

}  // namespace korvex::db
