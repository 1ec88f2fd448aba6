#pragma once
// The workspace: projects and project groups the client names become
// database inputs, the active project and a project's configuration follow
// the IDE, and the editor's texts of open documents replace the disk's.
// Every body runs on the loop's thread and writes inputs directly; each
// write waits until every snapshot is dropped, so no body holds one then.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvex/server/protocol_project.h"
#include "support/error/error.h"
#include "support/json/record.h"
#include "support/lsp/types.h"
#include "support/lsp/types_json.h"

namespace korvex::server {

class Server;
class Router;

inline constexpr std::string_view kWorkspaceTarget = "korvex_server::server::workspace";

// ---- Document notifications (standard records; versions are read, not used).
struct DidOpenTextDocumentParams {
  support::lsp::TextDocumentItem text_document;
};
struct VersionedTextDocumentIdentifier {
  support::url::Url uri;
  std::int32_t version = 0;
};
struct TextDocumentContentChangeEvent {
  std::optional<support::lsp::Range> range;
  std::optional<std::uint32_t> range_length;
  std::string text;
};
struct DidChangeTextDocumentParams {
  VersionedTextDocumentIdentifier text_document;
  std::vector<TextDocumentContentChangeEvent> content_changes;
};
struct TextDocumentIdentifier {
  support::url::Url uri;
};
struct DidCloseTextDocumentParams {
  TextDocumentIdentifier text_document;
};

// "tarnwell/workspace/load": one .dproj or .groupproj. Entries of a group
// that cannot be loaded are listed in "failures" (null when none failed).
support::Result<LoadWorkspaceResponse> load_workspace(Server& server, LoadWorkspaceParams params);
// Projects of the workspace's first item become `Project` inputs and the
// `ProjectGroup`; sets the active project. A project's `name` in the
// workspace becomes its evaluated OutputFileName when it has one. Returns
// the projects that could not be resolved.
std::vector<ProjectLoadFailure> apply_project_group(Server& server, WorkspaceInfo& workspace);
// The first project of the group whose project file or main source the URI
// names; 0 when none does.
std::uint32_t find_project_by_uri(Server& server, std::string_view uri);

void did_open_project_group(Server& server, DidOpenProjectGroupParams params);
void did_change_active_project(Server& server, DidChangeActiveProjectParams params);
void did_change_project_configuration(Server& server, DidChangeProjectConfigurationParams params);

void did_open_text_document(Server& server, DidOpenTextDocumentParams params);
// Changes apply in order; a change with a range edits the text so far (its
// positions in the negotiated encoding), one without replaces it. Nothing
// is written for an empty list or when a range cannot be placed.
void did_change_text_document(Server& server, DidChangeTextDocumentParams params);
// The file leaves the open set and its text goes back to the disk's.
void did_close_text_document(Server& server, DidCloseTextDocumentParams params);

// The routes of the bodies above.
void add_workspace_routes(Router& router);

}  // namespace korvex::server

namespace support::json {

template <>
struct Record<korvex::server::DidOpenTextDocumentParams> {
  using T = korvex::server::DidOpenTextDocumentParams;
  static constexpr std::string_view name = "DidOpenTextDocumentParams";
  static constexpr std::array fields{field<&T::text_document>("textDocument")};
};
template <>
struct Record<korvex::server::VersionedTextDocumentIdentifier> {
  using T = korvex::server::VersionedTextDocumentIdentifier;
  static constexpr std::string_view name = "VersionedTextDocumentIdentifier";
  static constexpr std::array fields{field<&T::uri>("uri"), field<&T::version>("version")};
};
template <>
struct Record<korvex::server::TextDocumentContentChangeEvent> {
  using T = korvex::server::TextDocumentContentChangeEvent;
  static constexpr std::string_view name = "TextDocumentContentChangeEvent";
  static constexpr std::array fields{field<&T::range>("range"), field<&T::range_length>("rangeLength"),
                                     field<&T::text>("text")};
};
template <>
struct Record<korvex::server::DidChangeTextDocumentParams> {
  using T = korvex::server::DidChangeTextDocumentParams;
  static constexpr std::string_view name = "DidChangeTextDocumentParams";
  static constexpr std::array fields{field<&T::text_document>("textDocument"),
                                     field<&T::content_changes>("contentChanges")};
};
template <>
struct Record<korvex::server::TextDocumentIdentifier> {
  using T = korvex::server::TextDocumentIdentifier;
  static constexpr std::string_view name = "TextDocumentIdentifier";
  static constexpr std::array fields{field<&T::uri>("uri")};
};
template <>
struct Record<korvex::server::DidCloseTextDocumentParams> {
  using T = korvex::server::DidCloseTextDocumentParams;
  static constexpr std::string_view name = "DidCloseTextDocumentParams";
  static constexpr std::array fields{field<&T::text_document>("textDocument")};
};

}  // namespace support::json
