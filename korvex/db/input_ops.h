#pragma once
// Reading and writing the inputs. Every setter takes exclusive write access
// first: queries running on snapshots unwind with engine::Cancelled and the
// write waits until every snapshot is dropped.

#include <string>
#include <vector>

#include "korvex/db/inputs.h"
#include "korvex/db/root_database.h"

namespace korvex::db {

namespace project {
Project create(RootDatabase& db, ProjectData data);
void set_configurations(RootDatabase& db, Project project, std::vector<BuildConfiguration> configurations);
const ProjectData& data(RootDatabase& db, Project project);
const std::string& name(RootDatabase& db, Project project);
SourceFile main_source(RootDatabase& db, Project project);
SourceFile project_file(RootDatabase& db, Project project);
const std::string& main_source_path(RootDatabase& db, Project project);
}  // namespace project

namespace project_group {
void set_projects(RootDatabase& db, ProjectList projects);
// Empty until set.
const ProjectList& projects(RootDatabase& db);
}  // namespace project_group

namespace open_files {
void set(RootDatabase& db, OpenFileSet files);
// Empty until set.
const OpenFileSet& get(RootDatabase& db);
bool contains(RootDatabase& db, SourceFile file);
// Adds the file when missing (a whole-value write; none when present).
void add(RootDatabase& db, SourceFile file);
// A document closed in the editor: it leaves the open set, and text the
// editor set goes back to the text on disk. Writes nothing when neither
// applies.
void close_document(RootDatabase& db, SourceFile file);
}  // namespace open_files

namespace env_options {
// Stores a whole value.
void set(RootDatabase& db, EnvOptions options);
const EnvOptions& get(RootDatabase& db);
// Null until set.
const EnvOptions* try_get(RootDatabase& db);
env::Platform platform(RootDatabase& db);
env::CompilerVersion version(RootDatabase& db);
const env::EnvironmentMap& env_vars(RootDatabase& db);
const std::optional<std::string>& toolchain_dir(RootDatabase& db);
}  // namespace env_options

}  // namespace korvex::db
