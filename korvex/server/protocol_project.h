/*
 * Defines plain value types for projects, groups and workspaces, and for the messages that load or
 * change them, then maps their members to JSON keys. Larger records nest smaller ones, and a
 * project is referred to elsewhere by an identifier that wraps its URI. Each struct has a Record
 * specialization in support::json listing its fields, while the WorkspaceItem variant has a
 * handwritten Decode and Encode. A new member therefore needs an entry in the matching Record, and
 * in debug_string where the struct has an overload.
 */
#pragma once
// Project, workspace and project-group records of the language server.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvex/msbuild/project_info.h"
#include "korvex/msbuild/project_info_json.h"
#include "support/json/record.h"
#include "support/url/url_json.h"

namespace korvex::server {

using msbuild::ProjectInfo;
using msbuild::wire::BuildConfiguration;

// Wrapping the URI makes the JSON form an object, {"uri": ...}, not a bare string.
struct ProjectIdentifier {
  support::url::Url uri;
  bool operator==(const ProjectIdentifier&) const = default;
};

// Same shape as ProjectIdentifier but a separate type, so the compiler rejects a group's
// identifier where a project's is expected.
struct ProjectGroupIdentifier {
  support::url::Url uri;
  bool operator==(const ProjectGroupIdentifier&) const = default;
};

// The outgoing dependency edges of one project, both ends given as identifiers.
struct ProjectDependencyList {
  ProjectIdentifier project;
  std::vector<ProjectIdentifier> dependencies;  // empty when the key is absent
  bool operator==(const ProjectDependencyList&) const = default;
};

// `projects` holds full records, while `dependencies` refers to projects by identifier; the type
// itself does not tie the two lists together.
struct ProjectGroupInfo {
  support::url::Url uri;
  std::string name;
  std::vector<ProjectInfo> projects;
  std::vector<ProjectDependencyList> dependencies;
  bool operator==(const ProjectGroupInfo&) const = default;
};

// Written as one object whose first key "kind" is "project" or
// "projectGroup", followed by the keys of the record.
using WorkspaceItem = std::variant<ProjectInfo, ProjectGroupInfo>;

// Single projects and whole groups share one ordered list. The active project is named by URI and
// not by index, so reordering the list does not change which one is meant.
struct WorkspaceInfo {
  std::vector<WorkspaceItem> projects;
  std::optional<ProjectIdentifier> active_project;
  bool operator==(const WorkspaceInfo&) const = default;
};

// No list and an empty list are separate states and compare unequal.
struct LoadWorkspaceParams {
  std::optional<std::vector<support::url::Url>> uris;
  bool operator==(const LoadWorkspaceParams&) const = default;
};

struct ProjectLoadFailure {
  support::url::Url uri;
  std::string error;
  bool operator==(const ProjectLoadFailure&) const = default;
};

// The workspace is present even when `failures` is filled, so one response can carry both what
// loaded and what did not.
struct LoadWorkspaceResponse {
  WorkspaceInfo workspace;
  std::optional<std::vector<ProjectLoadFailure>> failures;  // written as null when absent
  bool operator==(const LoadWorkspaceResponse&) const = default;
};

// Params of the project-group notifications.
struct DidOpenProjectGroupParams {
  // Opening carries the full group, whereas closing carries only its identifier.
  ProjectGroupInfo project_group;
  std::optional<ProjectIdentifier> active_project;
  bool operator==(const DidOpenProjectGroupParams&) const = default;
};
struct DidCloseProjectGroupParams {
  ProjectGroupIdentifier project_group;
  bool operator==(const DidCloseProjectGroupParams&) const = default;
};
// The project is not optional, so this message cannot express that no project is active.
struct DidChangeActiveProjectParams {
  ProjectIdentifier project;
  bool operator==(const DidChangeActiveProjectParams&) const = default;
};
// An absent list and an empty list differ.
struct DidChangeProjectGroupParams {
  // Additions carry full records; removals need only the URI that identifies the project.
  std::optional<std::vector<ProjectInfo>> added;
  std::optional<std::vector<ProjectIdentifier>> removed;
  bool operator==(const DidChangeProjectGroupParams&) const = default;
};
// Carries a whole BuildConfiguration, not just the name of one.
struct DidChangeProjectConfigurationParams {
  ProjectIdentifier project;
  BuildConfiguration configuration;
  bool operator==(const DidChangeProjectConfigurationParams&) const = default;
};

// The diagnostic forms for log lines: the record's name, then its fields
// by their field names in key order ("ProjectInfo { uri: "file:///a",
// name: "A", framework_type: None, ... }"); a workspace item shows as
// Project(...) or ProjectGroup(...).
std::string debug_string(const ProjectIdentifier& v);
std::string debug_string(const BuildConfiguration& v);
std::string debug_string(const ProjectInfo& v);
std::string debug_string(const ProjectDependencyList& v);
std::string debug_string(const ProjectGroupInfo& v);
// ProjectInfo and ProjectGroupInfo convert implicitly to this variant. Their own overloads must
// stay declared, or the calls inside this function would convert back to WorkspaceItem and recurse
// without end.
std::string debug_string(const WorkspaceItem& v);
std::string debug_string(const WorkspaceInfo& v);

}  // namespace korvex::server

namespace support::json {

// The string given to `field` is the JSON key and is independent of the member's name, so a member
// can be renamed without changing the wire format.
template <>
struct Record<korvex::server::ProjectIdentifier> {
  using T = korvex::server::ProjectIdentifier;
  static constexpr std::string_view name = "ProjectIdentifier";
  static constexpr std::array fields{field<&T::uri>("uri")};
};

template <>
struct Record<korvex::server::ProjectGroupIdentifier> {
  using T = korvex::server::ProjectGroupIdentifier;
  static constexpr std::string_view name = "ProjectGroupIdentifier";
  static constexpr std::array fields{field<&T::uri>("uri")};
};

template <>
struct Record<korvex::server::ProjectDependencyList> {
  using T = korvex::server::ProjectDependencyList;
  static constexpr std::string_view name = "ProjectDependencyList";
  // std::array deduces its type only from elements of one type, so `field` and `defaulted_field`
  // must return the same type whatever member they point to.
  static constexpr std::array fields{field<&T::project>("project"), defaulted_field<&T::dependencies>("dependencies")};
};

template <>
struct Record<korvex::server::ProjectGroupInfo> {
  using T = korvex::server::ProjectGroupInfo;
  static constexpr std::string_view name = "ProjectGroupInfo";
  // `dependencies` uses plain `field` here, unlike the key of the same name in
  // ProjectDependencyList, which is declared with `defaulted_field`.
  static constexpr std::array fields{field<&T::uri>("uri"), field<&T::name>("name"), field<&T::projects>("projects"),
                                     field<&T::dependencies>("dependencies")};
};

// Read back only by tests and tools: the server never receives one.
template <>
struct Decode<korvex::server::WorkspaceItem> {
  static support::Status read(Reader& r, const Value& v, korvex::server::WorkspaceItem& out);
};
// A Record has one fixed field list and cannot describe two shapes, which is why the variant is
// encoded by hand.
template <>
struct Encode<korvex::server::WorkspaceItem> {
  static support::Status write(const korvex::server::WorkspaceItem& in, Value& out);
};

template <>
struct Record<korvex::server::WorkspaceInfo> {
  using T = korvex::server::WorkspaceInfo;
  static constexpr std::string_view name = "WorkspaceInfo";
  // JSON keys are camelCase: this one is written activeProject, while debug_string prints the same
  // member as active_project.
  static constexpr std::array fields{field<&T::projects>("projects"), field<&T::active_project>("activeProject")};
};

template <>
struct Record<korvex::server::LoadWorkspaceParams> {
  using T = korvex::server::LoadWorkspaceParams;
  static constexpr std::string_view name = "LoadWorkspaceParams";
  static constexpr std::array fields{field<&T::uris>("uris")};
};

template <>
struct Record<korvex::server::ProjectLoadFailure> {
  using T = korvex::server::ProjectLoadFailure;
  static constexpr std::string_view name = "ProjectLoadFailure";
  static constexpr std::array fields{field<&T::uri>("uri"), field<&T::error>("error")};
};

template <>
struct Record<korvex::server::LoadWorkspaceResponse> {
  using T = korvex::server::LoadWorkspaceResponse;
  static constexpr std::string_view name = "LoadWorkspaceResponse";
  // The only optional field here that passes WhenAbsent::Null; the others leave that choice at its
  // default.
  static constexpr std::array fields{field<&T::workspace>("workspace"),
                                     field<&T::failures>("failures", WhenAbsent::Null)};
};

template <>
struct Record<korvex::server::DidOpenProjectGroupParams> {
  using T = korvex::server::DidOpenProjectGroupParams;
  static constexpr std::string_view name = "DidOpenProjectGroupParams";
  // Under "projectGroup" this message holds the whole group; in DidCloseProjectGroupParams the
  // same key holds just {"uri": ...}.
  static constexpr std::array fields{field<&T::project_group>("projectGroup"),
                                     field<&T::active_project>("activeProject")};
};

template <>
struct Record<korvex::server::DidCloseProjectGroupParams> {
  using T = korvex::server::DidCloseProjectGroupParams;
  static constexpr std::string_view name = "DidCloseProjectGroupParams";
  static constexpr std::array fields{field<&T::project_group>("projectGroup")};
};

template <>
struct Record<korvex::server::DidChangeActiveProjectParams> {
  using T = korvex::server::DidChangeActiveProjectParams;
  static constexpr std::string_view name = "DidChangeActiveProjectParams";
  static constexpr std::array fields{field<&T::project>("project")};
};

template <>
struct Record<korvex::server::DidChangeProjectGroupParams> {
  using T = korvex::server::DidChangeProjectGroupParams;
  static constexpr std::string_view name = "DidChangeProjectGroupParams";
  static constexpr std::array fields{field<&T::added>("added"), field<&T::removed>("removed")};
};

template <>
struct Record<korvex::server::DidChangeProjectConfigurationParams> {
  using T = korvex::server::DidChangeProjectConfigurationParams;
  static constexpr std::string_view name = "DidChangeProjectConfigurationParams";
  // Both keys hold objects: "project" is {"uri": ...}, and "configuration" follows the JSON
  // mapping of BuildConfiguration, which comes from the msbuild headers.
  static constexpr std::array fields{field<&T::project>("project"), field<&T::configuration>("configuration")};
};

}  // namespace support::json
