/*
 * Answers two editor requests over a scope of documents or whole projects: one returns
 * documentation diagnostics, the other a workspace edit that reformats documentation. Both resolve
 * the scope on the server first, then take an analysis snapshot, and inside its run turn the
 * targets into units and hand them to the checker or formatter. The results are keyed by file, so
 * a converter over the same snapshot turns each file into a url for the answer. A failure at any
 * step ends the request with an error and no partial answer.
 */
#include "lumenar/editor/check.h"

#include <utility>

#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/views.h"
#include "korvex/server/convert.h"
#include "lumenar/editor/comment_edits.h"
#include "lumenar/editor/doc_format.h"
#include "lumenar/editor/format.h"
#include "lumenar/errors/editor_errors.h"

namespace lumenar::editor {

namespace db = korvex::db;
namespace ks = korvex::server;
using support::Result;

namespace {

// What a scope names before a snapshot is taken: documents with their
// projects, or whole projects.
struct ScopeTargets {
  // The project is kept beside the file because a unit is looked up by both.
  std::vector<std::pair<db::Project, db::SourceFile>> documents;
  std::vector<db::Project> projects;
};

// Fills just one of the two lists, by the alternative the scope holds, in request order and with
// repeats kept. The first document or project that cannot be resolved fails the whole scope, so
// with three documents and a bad second one the third is never looked up.
Result<ScopeTargets> scope_targets(ks::Server& server, const Scope& scope) {
  ScopeTargets out;
  if (const auto* documents = std::get_if<DocumentScope>(&scope)) {
    for (const TextDocumentIdentifier& doc : documents->documents) {
      auto found = server.resolve_document(doc.uri.str());
      if (!found) return std::move(found).error();
      out.documents.emplace_back(db::Project(found->first), db::SourceFile(found->second));
    }
  } else {
    for (const auto& project : std::get<ProjectScope>(scope).projects) {
      const std::uint32_t id = ks::find_project_by_uri(server, project.uri.str());
      // Id 0 is the lookup's answer for no match, so it must not be wrapped as a project.
      if (id == 0) return lumenar::errors::project_not_found_error(project.uri.str());
      out.projects.push_back(db::Project(id));
    }
  }
  return out;
}

// The units of the scope in order: each document's, then each project's
// source files' (a unit listed twice stays listed twice here).
std::vector<db::Unit> scope_units(db::RootDatabase& d, const ScopeTargets& targets) {
  std::vector<db::Unit> units;
  auto unit_of = [&](db::Project p, db::SourceFile f) {
    units.push_back(db::unit_module::unit(d, db::resolve_project_unit(d, p, f)));
  };
  // One of these two loops has nothing to do, since a scope fills only one list.
  for (const auto& [project, file] : targets.documents) unit_of(project, file);
  for (db::Project project : targets.projects)
    for (db::SourceFile file : db::project_contained_source_files(d, project)) unit_of(project, file);
  return units;
}

}  // namespace

Result<std::vector<DocumentDiagnostic>> handle_check_documentation(ks::Server& server, CheckDocParams params) {
  Result<ScopeTargets> targets = scope_targets(server, params.scope);
  if (!targets) return std::move(targets).error();
  korvex::analysis::Analysis a = server.analysis();
  // Two layers come back: the run's own outcome, which may be cancelled, and inside it the check's
  // result or error. Cancellation is tested first, as there is a value to take only when the run
  // completed.
  auto checked = a.run([&](db::RootDatabase& d) -> Result<std::vector<FileDiagnostics>> {
    // A document named on its own that cannot be read would check as empty.
    for (const auto& [project, file] : targets->documents)
      if (std::optional<std::string> why = db::source_file::read_error(d, file)) return support::Error(std::move(*why));
    return check_units(d, scope_units(d, *targets));
  });
  if (checked.is_cancelled()) return ks::canceled_error();
  Result<std::vector<FileDiagnostics>> files = std::move(checked).value();
  if (!files) return std::move(files).error();
  ks::LspConverter convert(a, ks::PositionEncoding::Utf8);
  std::vector<DocumentDiagnostic> out;
  out.reserve(files->size());
  for (FileDiagnostics& f : *files) {
    Result<support::url::Url> url = convert.file_url(f.file);
    if (!url) return std::move(url).error();
    out.push_back(DocumentDiagnostic{TextDocumentIdentifier{std::move(*url)}, std::move(f.diagnostics)});
  }
  return out;
}

Result<WorkspaceEdit> handle_format_documentation(ks::Server& server, FormatDocParams params) {
  // The edits must be computed on the text the client applies them to.
  server.reread_changed_files();
  Result<ScopeTargets> targets = scope_targets(server, params.scope);
  if (!targets) return std::move(targets).error();
  korvex::analysis::Analysis a = server.analysis();
  const DocFormatSettings settings = format_settings(params.format);
  auto formatted = a.run([&](db::RootDatabase& d) { return format_units(d, scope_units(d, *targets), settings); });
  if (formatted.is_cancelled()) return ks::canceled_error();
  ks::LspConverter convert(a, ks::PositionEncoding::Utf8);
  WorkspaceEdit answer;
  for (FileDocEdits& f : *formatted) {
    Result<support::url::Url> url = convert.file_url(f.file);
    if (!url) return std::move(url).error();
    // The version is left empty, so the edit names no document version.
    TextDocumentEdit doc{OptionalVersionedTextDocumentIdentifier{std::move(*url), std::nullopt}, {}};
    doc.edits.reserve(f.edits.size());
    for (DocTextEdit& e : f.edits) {
      const auto& r = e.range;
      // Lines and columns are copied over unconverted.
      doc.edits.push_back(TextEdit{{{r.start_line, r.start_col}, {r.end_line, r.end_col}}, std::move(e.new_text)});
    }
    answer.document_changes.push_back(std::move(doc));
  }
  return answer;
}

}  // namespace lumenar::editor
