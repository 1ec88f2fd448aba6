#include "korvex/server/protocol_project.h"

#include <map>

#include "support/error/decode_messages.h"

namespace korvex::server {

namespace {

std::string show_text(std::string_view text) { return "\"" + support::decode::escape_debug(text) + "\""; }

template <class T, class F>
std::string list(const std::vector<T>& items, F show) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += show(items[i]);
  }
  return out + "]";
}

template <class T, class F>
std::string optional(const std::optional<T>& v, F show) {
  return v ? "Some(" + show(*v) + ")" : "None";
}

std::string url(const support::url::Url& u) { return show_text(u.str()); }
std::string text(const std::string& s) { return show_text(s); }

std::string document(const support::lsp::TextDocumentItem& d) {
  return "TextDocumentItem { uri: " + url(d.uri) + ", language_id: " + text(d.language_id) +
         ", version: " + std::to_string(d.version) + ", text: " + text(d.text) + " }";
}

}  // namespace

std::string debug_string(const ProjectIdentifier& v) { return "ProjectIdentifier { uri: " + url(v.uri) + " }"; }

std::string debug_string(const BuildConfiguration& v) {
  // Sorted, so the same map always logs the same line.
  auto props = [](const std::unordered_map<std::string, std::string>& m) {
    std::map<std::string, std::string> sorted(m.begin(), m.end());
    std::string out = "{";
    bool first = true;
    for (const auto& [k, val] : sorted) {
      out += first ? "" : ", ";
      first = false;
      out += show_text(k) + ": " + show_text(val);
    }
    return out + "}";
  };
  return "BuildConfiguration { name: " + text(v.name) + ", platform: " + text(v.platform) +
         ", properties: " + optional(v.properties, props) + " }";
}

std::string debug_string(const ProjectInfo& v) {
  auto config = [](const BuildConfiguration& c) { return debug_string(c); };
  return "ProjectInfo { uri: " + url(v.uri) + ", name: " + text(v.name) +
         ", application_type: " + text(v.application_type) +
         ", framework_type: " + optional(v.framework_type, text) + ", main_source: " + url(v.main_source) +
         ", main_source_document: " + optional(v.main_source_document, document) +
         ", configurations: " + list(v.configurations, text) + ", platforms: " + list(v.platforms, text) +
         ", current_config: " + text(v.current_config) + ", current_platform: " + text(v.current_platform) +
         ", active_configuration: " + optional(v.active_configuration, config) + " }";
}

std::string debug_string(const ProjectDependencyList& v) {
  auto id = [](const ProjectIdentifier& p) { return debug_string(p); };
  return "ProjectDependencyList { project: " + debug_string(v.project) +
         ", dependencies: " + list(v.dependencies, id) + " }";
}

std::string debug_string(const ProjectGroupInfo& v) {
  auto project = [](const ProjectInfo& p) { return debug_string(p); };
  auto deps = [](const ProjectDependencyList& d) { return debug_string(d); };
  return "ProjectGroupInfo { uri: " + url(v.uri) + ", name: " + text(v.name) +
         ", projects: " + list(v.projects, project) + ", dependencies: " + list(v.dependencies, deps) + " }";
}

std::string debug_string(const WorkspaceItem& v) {
  if (const auto* p = std::get_if<ProjectInfo>(&v)) return "Project(" + debug_string(*p) + ")";
  return "ProjectGroup(" + debug_string(std::get<ProjectGroupInfo>(v)) + ")";
}

std::string debug_string(const WorkspaceInfo& v) {
  auto item = [](const WorkspaceItem& i) { return debug_string(i); };
  auto id = [](const ProjectIdentifier& p) { return debug_string(p); };
  return "WorkspaceInfo { projects: " + list(v.projects, item) +
         ", active_project: " + optional(v.active_project, id) + " }";
}

}  // namespace korvex::server

namespace support::json {

support::Status Decode<korvex::server::WorkspaceItem>::read(Reader& r, const Value& v,
                                                            korvex::server::WorkspaceItem& out) {
  if (!v.is_object()) return invalid_type(r, v, "internally tagged enum WorkspaceItem");
  const Value* kind = v.as_object().find("kind");
  if (!kind) return r.fail_at_close(v, support::decode::missing_field("kind"));
  if (!kind->is_string()) return invalid_type(r, *kind, "string or map");
  if (kind->as_string() == "project") {
    korvex::server::ProjectInfo p;
    SUPPORT_TRY(Decode<korvex::server::ProjectInfo>::read(r, v, p));
    out = std::move(p);
    return {};
  }
  if (kind->as_string() == "projectGroup") {
    korvex::server::ProjectGroupInfo g;
    SUPPORT_TRY(Decode<korvex::server::ProjectGroupInfo>::read(r, v, g));
    out = std::move(g);
    return {};
  }
  return r.fail(*kind, support::decode::unknown_variant(kind->as_string(),
                                                        support::decode::expected_names({"project", "projectGroup"})));
}

support::Status Encode<korvex::server::WorkspaceItem>::write(const korvex::server::WorkspaceItem& in, Value& out) {
  Value record;
  std::string_view kind;
  if (const auto* p = std::get_if<korvex::server::ProjectInfo>(&in)) {
    kind = "project";
    SUPPORT_TRY(Encode<korvex::server::ProjectInfo>::write(*p, record));
  } else {
    kind = "projectGroup";
    SUPPORT_TRY(Encode<korvex::server::ProjectGroupInfo>::write(std::get<korvex::server::ProjectGroupInfo>(in), record));
  }
  Object o;
  o.reserve(record.as_object().size() + 1);
  o.append("kind", Value(kind));
  Object& fields = record.as_object();
  for (std::size_t i = 0; i < fields.size(); ++i) o.append(std::move(fields[i].key), std::move(fields[i].value));
  out = Value(std::move(o));
  return {};
}

}  // namespace support::json
