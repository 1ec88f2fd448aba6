/*
 * Keeps the project group, the active project and the editor texts in step with what the client
 * sends. A load request reads and evaluates project files, while a notification can deliver a
 * group with its properties ready; both end in settle_projects, which reuses projects or starts
 * the database over. File ids and database references obtained before that call must therefore not
 * be used after it, and the active project is chosen last, from the settled ids. Document
 * notifications find their file by uri and store whole texts in the server.
 */
#include "korvex/server/workspace.h"

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "korvex/db/db_project_file_system.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/project_configuration.h"
#include "korvex/db/views.h"
#include "korvex/env/errors.h"
#include "korvex/env/file_uri.h"
#include "korvex/msbuild/configuration.h"
#include "korvex/msbuild/normalize_path.h"
#include "korvex/msbuild/project_file.h"
#include "korvex/options/versions.h"
#include "korvex/server/positions.h"
#include "korvex/server/server.h"
#include "platform/fs/file_ops.h"
#include "support/log/log.h"
#include "support/utf8/utf8.h"
#include "support/winpath/winpath.h"

namespace korvex::server {

namespace log = support::log;
namespace wp = support::winpath;
using db::SourceFile;
using support::Error;
using support::Result;

namespace {

// The bytes the ranged changes of one didChange may walk and move together
// inside lines longer than a chunk.
constexpr uint64_t kMaxChangeWork = uint64_t{1} << 30;

// All of an error's texts on one line, for a failure record.
std::string error_text(const Error& e) { return fmt::format("{}", fmt::join(e.chain(), ": ")); }

// The text of a project or group file: the read error when it could not be
// read, and a decoding error when it is not UTF-8.
Result<std::string> project_text(db::RootDatabase& db, SourceFile file, const std::string& path) {
  std::string text = db::source_file::text(db, file);
  if (std::optional<std::string> why = db.read_failure(file)) return Error(std::move(*why));
  if (std::optional<size_t> bad = support::utf8::find_invalid(text)) {
    std::string message = fmt::format("invalid utf-8 sequence at byte {}", *bad);
    log::warn(kWorkspaceTarget, {{"path", path}}, "Failed to convert text to utf8: {}", message);
    return Error(std::move(message));
  }
  return text;
}

// The project's record; a main source that cannot be found is named with
// its project (the file system's text alone names neither).
Result<ProjectInfo> resolve_project(support::url::Url uri, const std::string& path, msbuild::ProjectFile file) {
  // Copied first because file is moved into the build call, while the error text below still needs
  // the name.
  const std::string main = file.main_source;
  Result<ProjectInfo> info = msbuild::build_project_info(std::move(uri), path, std::move(file));
  // Errors that already begin with this prefix are passed on unchanged; others are wrapped so that
  // the main source and its project are named.
  if (info || info.error().message().starts_with("Error file path: ")) return info;
  return Error(fmt::format("Failed to find the main source `{}` of `{}` ({})", main, path, info.error().message()));
}

// One .dproj entry of a group, by its joined path.
Result<ProjectInfo> load_group_entry(Server& server, std::string_view joined) {
  Result<std::string> path = msbuild::normalize_path(joined);
  if (!path) return std::move(path).error();
  db::RootDatabase& db = server.db();
  Result<SourceFile> file = db.intern_existing_file(*path);
  if (!file) return std::move(file).error();
  Result<std::string> text = project_text(db, *file, *path);
  if (!text) return std::move(text).error();
  Result<msbuild::ProjectFile> project = msbuild::read_project_file(*text, *path);
  if (!project) return std::move(project).error();
  std::optional<support::url::Url> url = env::file_url_from_path(*path);
  if (!url) return env::file_path_error(*path);
  return resolve_project(std::move(*url), *path, std::move(*project));
}

// An absent and an unrecognised framework both give None, so a bad value does not stop a project
// from loading.
options::FrameworkType framework_of(const std::optional<std::string>& text) {
  if (!text) return options::FrameworkType::None;
  return options::parse_framework_type(*text).value_or(options::FrameworkType::None);
}

// An unknown platform name falls back to Win32 instead of failing the project.
env::Platform platform_of(std::string_view name) {
  return options::platform_from_name(name).value_or(env::Platform::Win32);
}

std::string ids_text(const db::ProjectList& ids) {
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) out += fmt::format("{}{}", i ? ", " : "", ids[i].value);
  return out + "]";
}

// Both loaders call this before they look up any uri, so that paths are resolved anew instead of
// from results remembered before the load.
void clear_file_lookups(Server& server) {
  server.clear_uri_files();
  server.db().clear_file_paths();
}

// The projects of a group as inputs. A project whose data equal those of a
// project of the group in force is that project again, so its analysis is
// kept. When a project of the group in force is left out or changed, what
// it reached would stay behind unreachable: the database starts over then,
// and every project is created anew in it.
db::ProjectList settle_projects(Server& server, std::vector<db::ProjectData> wanted) {
  db::RootDatabase& db = server.db();
  const db::ProjectList current = db::project_group::projects(db);
  db::ProjectList ids(wanted.size());
  // One flag per current project, so that each is claimed by one wanted entry at most: two equal
  // entries against a single match reuse it once and create a second project.
  std::vector<bool> kept(current.size(), false);
  for (size_t i = 0; i < wanted.size(); ++i)
    for (size_t j = 0; j < current.size(); ++j)
      if (!kept[j] && db::project::data(db, current[j]) == wanted[i]) {
        ids[i] = current[j];
        kept[j] = true;
        break;
      }
  // With [A, B] in force, wanting [B, A, C] claims both and creates only C; wanting [A] leaves B
  // unclaimed, so the database is renewed and A is created again too. An empty current list causes
  // no renewal.
  const bool renew = std::find(kept.begin(), kept.end(), false) != kept.end();
  if (renew) {
    std::vector<std::pair<std::string, std::string>> paths;
    // File ids mean something only in the database that interned them, so the paths are read out
    // before the renewal and interned again after it.
    for (const db::ProjectData& d : wanted)
      paths.emplace_back(db::source_file::path(db, d.project_file), db::source_file::path(db, d.main_source));
    server.renew_database();
    db::RootDatabase& fresh = server.db();
    for (size_t i = 0; i < wanted.size(); ++i) {
      wanted[i].project_file = fresh.intern_source_file(paths[i].first);
      wanted[i].main_source = fresh.intern_source_file(paths[i].second);
      // Matches found above name projects of the old database; clearing them makes the loop below
      // create every project.
      ids[i] = db::Project();
    }
  }
  // Asked for again because db was obtained before a possible renewal.
  db::RootDatabase& target = server.db();
  for (size_t i = 0; i < wanted.size(); ++i)
    if (!ids[i]) ids[i] = db::project::create(target, std::move(wanted[i]));
  log::debug(kWorkspaceTarget, "{}", ids_text(ids));
  // After a renewal the new ids can repeat the old numbers, so equal lists would not prove that
  // the group is set. Without one, an unchanged list is not written again, while a new order or an
  // added project is.
  if (renew || ids != current) db::project_group::set_projects(target, ids);
  return ids;
}

}  // namespace

// ---- Workspace -----------------------------------------------------------------

Result<LoadWorkspaceResponse> load_workspace(Server& server, LoadWorkspaceParams params) {
  clear_file_lookups(server);
  server.reread_changed_files();
  if (!params.uris || params.uris->size() != 1) return Error("Single project file is required.");
  const support::url::Url& uri = params.uris->front();
  Result<std::uint32_t> id = server.intern_uri(uri.str());
  if (!id) return std::move(id).error();
  db::RootDatabase& db = server.db();
  const SourceFile file(*id);
  const std::string path = db::source_file::path(db, file);
  const msbuild::ProjectFileKind kind = msbuild::project_file_kind(path);
  if (kind == msbuild::ProjectFileKind::Other) return Error(fmt::format("Unsupported project file type. '{}'", path));
  // Errors returned before apply_project_group is reached leave the project group in force and the
  // active project as they were.
  Result<std::string> text = project_text(db, file, path);
  if (!text) return std::move(text).error();

  LoadWorkspaceResponse response;
  std::vector<ProjectLoadFailure> failures;
  WorkspaceInfo& workspace = response.workspace;
  if (kind == msbuild::ProjectFileKind::DProj) {
    Result<msbuild::ProjectFile> project = msbuild::read_project_file(*text, path);
    if (!project) return std::move(project).error();
    // A lone project that cannot be resolved fails the whole request, unlike a group entry, which
    // only adds a failure record.
    Result<ProjectInfo> info = resolve_project(uri, path, std::move(*project));
    if (!info) return std::move(info).error();
    workspace.active_project = ProjectIdentifier{info->uri};
    workspace.projects.emplace_back(std::move(*info));
  } else {
    ProjectGroupInfo group;
    group.uri = uri;
    group.name = std::string(wp::file_stem(path));
    const std::string_view dir = wp::parent(path).value_or(path);
    Result<std::vector<msbuild::ProjectGroupEntry>> entries = msbuild::read_project_group_file(*text, path);
    if (!entries) return std::move(entries).error();
    for (const msbuild::ProjectGroupEntry& entry : *entries) {
      // Entry paths are taken relative to the group file's folder: with the group in C:\src,
      // lib\a.dproj becomes C:\src\lib\a.dproj.
      const std::string joined = platform::fs::absolute_path(dir, entry.path);
      if (msbuild::project_file_kind(joined) != msbuild::ProjectFileKind::DProj) {
        log::debug(kWorkspaceTarget, "Skipping project group entry '{}': not a .dproj file", entry.path);
        continue;
      }
      Result<ProjectInfo> info = load_group_entry(server, joined);
      if (info) {
        group.projects.push_back(std::move(*info));
        continue;
      }
      const std::string message = error_text(info.error());
      log::warn(kWorkspaceTarget, {{"path", joined}}, "Failed to load project: {}", message);
      // A failure record needs a uri; an entry whose path has none appears in the log alone.
      if (std::optional<support::url::Url> entry_url = env::file_url_from_path(joined))
        failures.push_back(ProjectLoadFailure{std::move(*entry_url), message});
    }
    // The first entry that loaded is proposed as active; skipped and failed entries do not count,
    // and with none loaded the field stays unset.
    if (!group.projects.empty()) workspace.active_project = ProjectIdentifier{group.projects.front().uri};
    workspace.projects.emplace_back(std::move(group));
  }
  // Must run before the response is returned, because it also rewrites project names inside
  // workspace. Its failures follow those of the entries collected above.
  std::vector<ProjectLoadFailure> unresolved = apply_project_group(server, workspace);
  failures.insert(failures.end(), std::make_move_iterator(unresolved.begin()),
                  std::make_move_iterator(unresolved.end()));
  if (!failures.empty()) response.failures = std::move(failures);
  return response;
}

// Evaluates the projects of the workspace's first item and makes them the group in force. A
// project whose uris cannot be resolved is left out and returned as a failure, and the rest still
// load. With no project left, the group becomes empty and no project is active.
std::vector<ProjectLoadFailure> apply_project_group(Server& server, WorkspaceInfo& workspace) {
  log::debug(kWorkspaceTarget, "apply_project_group: {}", debug_string(workspace));
  std::vector<ProjectLoadFailure> failures;
  std::vector<db::ProjectData> wanted;
  std::optional<size_t> active;
  if (!workspace.projects.empty()) {
    WorkspaceItem& item = workspace.projects.front();
    // Pointers into workspace, so that the name change below reaches the caller's copy.
    std::vector<ProjectInfo*> projects;
    if (auto* group = std::get_if<ProjectGroupInfo>(&item)) {
      for (ProjectInfo& p : group->projects) projects.push_back(&p);
    } else {
      projects.push_back(&std::get<ProjectInfo>(item));
    }
    db::RootDatabase& db = server.db();
    // Every project file once, however often the group names it; the
    // evaluations share one expansion budget.
    absl::flat_hash_set<std::uint32_t> loaded;
    msbuild::ExpansionBudget budget(msbuild::kMaxLoadExpansion);
    for (ProjectInfo* info : projects) {
      const bool candidate = workspace.active_project && workspace.active_project->uri.str() == info->uri.str();
      Result<std::uint32_t> main = server.file_id_from_uri(info->main_source.str());
      if (!main) {
        log::warn(kWorkspaceTarget, {{"uri", info->uri.str()}}, "Failed to resolve the main source: {}",
                  main.error().message());
        failures.push_back(ProjectLoadFailure{info->uri, error_text(main.error())});
        continue;
      }
      Result<std::uint32_t> project_file = server.file_id_from_uri(info->uri.str());
      if (!project_file) {
        failures.push_back(ProjectLoadFailure{info->uri, error_text(project_file.error())});
        continue;
      }
      // Keyed by file id, so different uris that lead to one file count as one project. A repeat
      // is logged but is not returned as a failure.
      if (!loaded.insert(*project_file).second) {
        log::warn(kWorkspaceTarget, {{"uri", info->uri.str()}}, "The project is listed more than once; loaded once");
        continue;
      }
      const std::string path = db::source_file::path(db, SourceFile(*project_file));
      db::DbProjectFileSystem files(db);
      const env::EnvironmentMap vars = db::env_options::env_vars(db);
      msbuild::BuildConfiguration evaluated = msbuild::evaluate_project_configuration(
          files, path, info->current_config, info->current_platform, vars, &budget);
      log::debug(kWorkspaceTarget, "Evaluated '{}' with {} properties", path, evaluated.properties.size());
      // Taken before the override: the database keeps the project's own name, while the caller's
      // record shows outputfilename when the evaluation yields it.
      std::string name = info->name;
      if (auto it = evaluated.properties.find("outputfilename"); it != evaluated.properties.end())
        info->name = it->second;
      std::vector<db::BuildConfiguration> configs;
      configs.push_back(db::BuildConfiguration{evaluated.name, std::move(evaluated.properties), evaluated.platform});
      // An index into wanted, not into projects, because skipped entries take no slot: if the
      // first of three fails and the third is active, this is 1.
      if (candidate) active = wanted.size();
      wanted.push_back(db::ProjectData{std::move(name), std::move(configs), SourceFile(*project_file),
                                       SourceFile(*main), framework_of(info->framework_type)});
    }
  }
  const db::ProjectList ids = settle_projects(server, std::move(wanted));
  db::Project chosen = active ? ids[*active] : db::Project();
  // When the proposed project was left out, or none was proposed, the last settled one becomes
  // active.
  if (!chosen && !ids.empty()) chosen = ids.back();
  server.set_active_project(chosen.value);
  log::debug(kWorkspaceTarget, "{}", chosen.value);
  return failures;
}

// Returns the first project, in group order, whose project file or main source is the file behind
// the uri. 0 stands for no project, both for a uri that cannot be resolved and for a file that no
// project of the group names.
std::uint32_t find_project_by_uri(Server& server, std::string_view uri) {
  Result<std::uint32_t> file = server.file_id_from_uri(uri);
  if (!file) {
    log::warn(kWorkspaceTarget, "Failed to get source project from uri: {}", file.error().message());
    return 0;
  }
  db::RootDatabase& db = server.db();
  for (db::Project p : db::project_group::projects(db))
    if (db::project::project_file(db, p).value == *file || db::project::main_source(db, p).value == *file)
      return p.value;
  return 0;
}

// Takes over a group whose properties the client supplies, so nothing is evaluated from the
// project files here. Entries whose uris cannot be resolved are logged and left out, and the
// others still form the group.
void did_open_project_group(Server& server, DidOpenProjectGroupParams params) {
  clear_file_lookups(server);
  server.reread_changed_files();
  std::vector<db::ProjectData> wanted;
  for (ProjectInfo& info : params.project_group.projects) {
    Result<std::uint32_t> project_file = server.intern_uri(info.uri.str());
    // A failed project file passes its error on to main, so the one check below covers both uris
    // and project_file holds a value after it.
    Result<std::uint32_t> main = project_file ? server.intern_uri(info.main_source.str()) : project_file;
    if (!main) {
      log::warn(kWorkspaceTarget, {{"e", main.error().message()}}, "Failed to add project.");
      continue;
    }
    // A main source sent along becomes editor text and is listed as open at once, without waiting
    // for a didOpen.
    if (info.main_source_document) {
      server.set_editor_text(*main, std::move(info.main_source_document->text));
      db::open_files::add(server.db(), SourceFile(*main));
    }
    msbuild::ConfigProperties properties;
    // When two keys compare equal, the later value wins; without an active configuration the
    // properties stay empty.
    if (info.active_configuration && info.active_configuration->properties)
      for (auto& [key, value] : *info.active_configuration->properties) properties.insert_or_assign(key, value);
    std::vector<db::BuildConfiguration> configs;
    configs.push_back(db::BuildConfiguration{wisp::WispText(info.current_config), std::move(properties),
                                             platform_of(info.current_platform)});
    wanted.push_back(db::ProjectData{info.name, std::move(configs), SourceFile(*project_file), SourceFile(*main),
                                     framework_of(info.framework_type)});
  }
  settle_projects(server, std::move(wanted));
  // Looked up only after settling, since a renewal gives the projects new ids. No match, or no
  // active project in the request, gives 0.
  const std::uint32_t active =
      params.active_project ? find_project_by_uri(server, params.active_project->uri.str()) : 0;
  server.set_active_project(active);
  log::debug(kWorkspaceTarget, "{}", active);
}

// Only project files match here, not main sources as in find_project_by_uri. A file that belongs
// to no project of the group resets the active project to 0, whereas a uri that cannot be resolved
// leaves it unchanged.
void did_change_active_project(Server& server, DidChangeActiveProjectParams params) {
  Result<std::uint32_t> file = server.file_id_from_uri(params.project.uri.str());
  if (!file) {
    log::warn(kWorkspaceTarget, {{"e", file.error().message()}}, "Invalid project uri.");
    return;
  }
  db::RootDatabase& db = server.db();
  std::uint32_t active = 0;
  for (db::Project p : db::project_group::projects(db))
    if (db::project::project_file(db, p).value == *file) {
      active = p.value;
      break;
    }
  server.set_active_project(active);
  log::debug(kWorkspaceTarget, "Active project changed: {}", active);
}

// Applies the change to the first project whose project file matches, then stops. An unresolved
// uri or an unknown project is logged and changes nothing.
void did_change_project_configuration(Server& server, DidChangeProjectConfigurationParams params) {
  Result<std::uint32_t> file = server.file_id_from_uri(params.project.uri.str());
  if (!file) {
    log::warn(kWorkspaceTarget, {{"e", file.error().message()}}, "Invalid project uri.");
    return;
  }
  db::RootDatabase& db = server.db();
  for (db::Project p : db::project_group::projects(db)) {
    if (db::project::project_file(db, p).value != *file) continue;
    db::change_project_configuration(db, p, std::move(params.configuration.name),
                                     std::move(params.configuration.platform));
    return;
  }
  log::warn(kWorkspaceTarget, "Project not found.");
}

// ---- Documents -----------------------------------------------------------------

void did_open_text_document(Server& server, DidOpenTextDocumentParams params) {
  Result<std::uint32_t> file = server.intern_uri(params.text_document.uri.str());
  if (!file) {
    log::warn(kWorkspaceTarget, {{"e", file.error().message()}}, "Failed to convert text document uri to file path.");
    return;
  }
  // Stored before the package check, so the text is kept even for a file that is then not listed
  // as open.
  server.set_editor_text(*file, std::move(params.text_document.text));
  // A file no package holds, with no project active, is edited but not open.
  if (!server.package_for_file(*file)) return;
  db::open_files::add(server.db(), SourceFile(*file));
}

void did_change_text_document(Server& server, DidChangeTextDocumentParams params) {
  Result<std::uint32_t> id = server.file_id_from_uri(params.text_document.uri.str());
  // The empty list must stop here, because changes[first] is read below without another check.
  if (!id || params.content_changes.empty()) return;
  const SourceFile file(*id);
  auto& changes = params.content_changes;
  // Edits before the last whole-text change do not matter.
  size_t first = 0;
  // Searches from the end: for ranged, whole, ranged this gives 1, so only the last two are
  // applied. With no whole text, first stays 0 and all changes apply to the current editor text.
  for (size_t i = changes.size(); i-- > 0;)
    if (!changes[i].range) {
      first = i;
      break;
    }
  // A whole text alone (what this server asks for) is taken as it came:
  // the editor's document is not copied on the way to the database.
  if (first + 1 == changes.size() && !changes[first].range) {
    server.set_editor_text(file.value, std::move(changes[first].text));
    return;
  }
  // A chunked text: each ranged change walks and moves the chunk of lines
  // it lands in. Inside a line longer than a chunk it moves the whole line,
  // so that work is bounded for one notification (editors send a handful of
  // changes, and this server asks for whole texts).
  ChangedText text(changes[first].range ? db::source_file::editor_text(server.db(), file) : std::string(),
                   ChangedText::kChunkBytes, kMaxChangeWork);
  // The order matters, since each range is placed in the text that the changes before it have
  // produced.
  for (size_t i = first; i < changes.size(); ++i) {
    support::Status applied =
        text.apply(TextChange{changes[i].range, std::move(changes[i].text)}, server.position_encoding());
    if (text.over_budget()) {
      log::warn(kWorkspaceTarget, {{"uri", params.text_document.uri.str()}},
                "Ignoring {} changes of a {}-byte text: applying them would move more than {} bytes inside long lines",
                changes.size(), text.size(), kMaxChangeWork);
      // Nothing has been stored yet, so returning here drops the whole notification and the editor
      // text stays as it was; the same holds for a change that cannot be placed.
      return;
    }
    if (!applied) {
      log::warn(kWorkspaceTarget, {{"uri", params.text_document.uri.str()}},
                "Ignoring a change that cannot be placed: {}", applied.error().message());
      return;
    }
  }
  // Stored once, after every change has been applied, so the database does not see a half-edited
  // text.
  server.set_editor_text(file.value, text.take());
}

void did_close_text_document(Server& server, DidCloseTextDocumentParams params) {
  Result<std::uint32_t> file = server.file_id_from_uri(params.text_document.uri.str());
  if (!file) return;
  server.close_editor_text(*file);
}

// Only the load is a request, so its errors can go back in the reply; the others are
// notifications, whose handlers return nothing and can only log.
void add_workspace_routes(Router& r) {
  r.add_request_route("tarnwell/workspace/load", request_handler<&load_workspace>);
  r.add_notification_route("tarnwell/workspace/didOpenProjectGroup", notification_handler<&did_open_project_group>);
  r.add_notification_route("tarnwell/workspace/didChangeActiveProject",
                           notification_handler<&did_change_active_project>);
  r.add_notification_route("tarnwell/project/didChangeConfiguration",
                           notification_handler<&did_change_project_configuration>);
  r.add_notification_route("textDocument/didOpen", notification_handler<&did_open_text_document>);
  r.add_notification_route("textDocument/didChange", notification_handler<&did_change_text_document>);
  r.add_notification_route("textDocument/didClose", notification_handler<&did_close_text_document>);
}

}  // namespace korvex::server
