/*
 * Renders project and workspace records as single-line debug text, and converts a workspace item
 * to and from a JSON object tagged with its kind. The debug_string overloads call each other from
 * the outer record inwards, and small helpers supply the notation for quoted strings, lists,
 * optionals and maps. The JSON half treats only the "kind" key itself and leaves the remaining
 * keys to the codecs of ProjectInfo and ProjectGroupInfo.
 */
#include "korvex/server/protocol_project.h"

#include <map>

#include <fmt/format.h>

#include "support/error/decode_messages.h"

namespace korvex::server {

// Built with fmt rather than chains of string +, which GCC 12 at -O3
// misreads as overlapping copies (-Wrestrict).
namespace {

// Escapes before adding the quotes, so the enclosing quotes stay plain.
std::string show_text(std::string_view text) { return fmt::format("\"{}\"", support::decode::escape_debug(text)); }

// `show` turns one item into text; the strings a and b shown with `text` give ["a", "b"], and no
// items give [].
template <class T, class F>
std::string list(const std::vector<T>& items, F show) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += show(items[i]);
  }
  out += ']';
  return out;
}

// `show` runs only when a value is present, so it never has to handle the empty case; a string x
// gives Some("x").
template <class T, class F>
std::string optional(const std::optional<T>& v, F show) {
  return v ? fmt::format("Some({})", show(*v)) : std::string("None");
}

std::string url(const support::url::Url& u) { return show_text(u.str()); }
std::string text(const std::string& s) { return show_text(s); }

std::string document(const support::lsp::TextDocumentItem& d) {
  // Doubled braces are fmt's escape for a literal brace. The document's full text goes into the
  // result, so the line grows with the source.
  return fmt::format("TextDocumentItem {{ uri: {}, language_id: {}, version: {}, text: {} }}", url(d.uri),
                     text(d.language_id), d.version, text(d.text));
}

std::string properties(const std::unordered_map<std::string, std::string>& m) {
  // Sorted, so the same map always logs the same line.
  std::map<std::string, std::string> sorted(m.begin(), m.end());
  std::string out = "{";
  bool first = true;
  for (const auto& [k, val] : sorted) {
    if (!first) out += ", ";
    first = false;
    out += fmt::format("{}: {}", show_text(k), show_text(val));
  }
  out += '}';
  return out;
}

}  // namespace

std::string debug_string(const ProjectIdentifier& v) { return fmt::format("ProjectIdentifier {{ uri: {} }}", url(v.uri)); }

std::string debug_string(const BuildConfiguration& v) {
  return fmt::format("BuildConfiguration {{ name: {}, platform: {}, properties: {} }}", text(v.name),
                     text(v.platform), optional(v.properties, properties));
}

std::string debug_string(const ProjectInfo& v) {
  // debug_string is overloaded, so its bare name cannot be deduced as the template argument F; the
  // lambda settles which overload is meant. The lambdas in the functions below serve the same
  // purpose.
  auto config = [](const BuildConfiguration& c) { return debug_string(c); };
  return fmt::format(
      "ProjectInfo {{ uri: {}, name: {}, application_type: {}, framework_type: {}, main_source: {}, "
      "main_source_document: {}, configurations: {}, platforms: {}, current_config: {}, current_platform: {}, "
      "active_configuration: {} }}",
      url(v.uri), text(v.name), text(v.application_type), optional(v.framework_type, text), url(v.main_source),
      optional(v.main_source_document, document), list(v.configurations, text), list(v.platforms, text),
      text(v.current_config), text(v.current_platform), optional(v.active_configuration, config));
}

std::string debug_string(const ProjectDependencyList& v) {
  auto id = [](const ProjectIdentifier& p) { return debug_string(p); };
  return fmt::format("ProjectDependencyList {{ project: {}, dependencies: {} }}", debug_string(v.project),
                     list(v.dependencies, id));
}

std::string debug_string(const ProjectGroupInfo& v) {
  auto project = [](const ProjectInfo& p) { return debug_string(p); };
  auto deps = [](const ProjectDependencyList& d) { return debug_string(d); };
  return fmt::format("ProjectGroupInfo {{ uri: {}, name: {}, projects: {}, dependencies: {} }}", url(v.uri),
                     text(v.name), list(v.projects, project), list(v.dependencies, deps));
}

std::string debug_string(const WorkspaceItem& v) {
  // With two alternatives, a null get_if leaves ProjectGroupInfo. A third alternative would need
  // its own branch, or std::get would throw std::bad_variant_access.
  if (const auto* p = std::get_if<ProjectInfo>(&v)) return fmt::format("Project({})", debug_string(*p));
  return fmt::format("ProjectGroup({})", debug_string(std::get<ProjectGroupInfo>(v)));
}

std::string debug_string(const WorkspaceInfo& v) {
  auto item = [](const WorkspaceItem& i) { return debug_string(i); };
  auto id = [](const ProjectIdentifier& p) { return debug_string(p); };
  return fmt::format("WorkspaceInfo {{ projects: {}, active_project: {} }}", list(v.projects, item),
                     optional(v.active_project, id));
}

}  // namespace korvex::server

namespace support::json {

// Reads the tag first, then passes the same value, "kind" still in it, to the chosen record's
// decoder. Each branch decodes into a local and assigns `out` afterwards, so a failed record does
// not replace what `out` held.
support::Status Decode<korvex::server::WorkspaceItem>::read(Reader& r, const Value& v,
                                                            korvex::server::WorkspaceItem& out) {
  if (!v.is_object()) return invalid_type(r, v, "internally tagged enum WorkspaceItem");
  const Value* kind = v.as_object().find("kind");
  // There is no tag value to attach the error to, so it is reported against the enclosing object;
  // an unknown tag below is reported against the tag itself.
  if (!kind) return r.fail_at_close(v, support::decode::missing_field("kind"));
  if (!kind->is_string()) return invalid_type(r, *kind, "string or map");
  // The comparison is exact: "Project" with a capital matches neither branch and ends as an
  // unknown variant.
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

// Encodes the record on its own first, then builds a second object around its fields, because
// appending the tag to the finished record would put it last. A record with keys uri and name
// becomes kind, uri, name.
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
  // One slot more than the record has, for the tag.
  o.reserve(record.as_object().size() + 1);
  o.append("kind", Value(kind));
  Object& fields = record.as_object();
  // Moves keys and values in their existing order; `record` is not read again afterwards. Neither
  // record type may use "kind" as a key of its own, since the tag takes that name.
  for (std::size_t i = 0; i < fields.size(); ++i) o.append(std::move(fields[i].key), std::move(fields[i].value));
  out = Value(std::move(o));
  return {};
}

}  // namespace support::json
