#include "korvex/msbuild/property_eval.h"

#include <unordered_map>
#include <vector>

#include "korvex/msbuild/condition.h"
#include "korvex/msbuild/evaluation_context.h"
#include "korvex/msbuild/unicode_space.h"
#include "korvex/msbuild/xml_document.h"
#include "platform/fs/file_system.h"
#include "support/core/name_hash.h"
#include "support/log/log.h"
#include "support/winpath/winpath.h"

namespace korvex::msbuild {
namespace {

namespace winpath = support::winpath;

constexpr std::string_view kPropertyEvalLog = "korvex_msbuild::property::eval";

// Imports nest far less deeply than this in real projects; the limit also
// stops cycles that the stack check cannot see (links, other spellings).
constexpr size_t kMaxImportDepth = 32;
// A project and the IDE's target files import a few dozen files; the limit
// bounds the work a shared or generated project can ask for.
constexpr size_t kMaxImports = 1024;
// All property values of one evaluation together (each is capped at
// kMaxExpandedSize by the expansion).
constexpr size_t kMaxTotalValueSize = size_t{32} << 20;
// Values kept unexpanded that are logged one by one in an evaluation; the
// rest are counted in one line at its end (a generated project can ask for
// millions, and their lines cost more than its evaluation).
constexpr size_t kLoggedUnexpanded = 10;

class Evaluator {
 public:
  Evaluator(EvaluationContext& ctx, ExpansionBudget* budget) : ctx_(ctx), budget_(budget) {
    for (const auto& entry : ctx_.properties) total_value_size_ += entry.value.size();
  }

  void evaluate_root(const XmlElement& root) {
    std::string normalized = winpath::normalize(ctx_.current_file);
    imported_.emplace(normalized, ctx_.current_file);
    active_imports_.push_back(std::move(normalized));
    const std::string project = ctx_.current_file;
    evaluate_children(root);
    active_imports_.pop_back();
    if (unexpanded_ > kLoggedUnexpanded)
      support::log::warn(kPropertyEvalLog, "{} more properties in the evaluation of {} were kept unexpanded",
                         unexpanded_ - kLoggedUnexpanded, project);
  }

 private:
  bool condition_holds(const XmlElement& e) {
    const std::string* cond = e.attr("Condition");
    return !cond || evaluate_condition(*cond, ctx_);
  }

  void evaluate_children(const XmlElement& element) {
    for (const XmlElement& child : element.children) {
      const std::string& name = child.local_name;
      if (name == "PropertyGroup") {
        evaluate_property_group(child);
      } else if (name == "Import") {
        evaluate_import(child);
      } else if (name == "ImportGroup") {
        if (!condition_holds(child)) continue;
        for (const XmlElement& import : child.children)
          if (import.local_name == "Import") evaluate_import(import);
      } else if (name == "Choose") {
        evaluate_choose(child);
      }
    }
  }

  void evaluate_property_group(const XmlElement& group) {
    if (!condition_holds(group)) return;
    for (const XmlElement& prop : group.children) {
      if (!condition_holds(prop)) continue;
      if (!prop.text) continue;
      assign(prop.local_name, std::string(trim_unicode_space(*prop.text)));
    }
  }

  // Counts a value kept unexpanded; whether to log it.
  bool log_unexpanded() { return ++unexpanded_ <= kLoggedUnexpanded; }

  // Past a size limit the value is kept as written, unexpanded.
  void assign(const std::string& name, std::string written) {
    const std::string* old = ctx_.properties.get(name);
    const size_t others = total_value_size_ - (old ? old->size() : 0);
    std::optional<std::string> value = expand_properties(written, ctx_);
    if (!value) {
      if (log_unexpanded())
        support::log::warn(kPropertyEvalLog, "Property {} in {} would grow past {} bytes when expanded; kept unexpanded", name,
                         ctx_.current_file, kMaxExpandedSize);
      value = std::move(written);
    } else if (others + value->size() > kMaxTotalValueSize && value->size() > written.size()) {
      if (log_unexpanded())
        support::log::warn(kPropertyEvalLog,
                         "Property {} in {}: the properties of this project would grow past {} bytes; kept unexpanded",
                         name, ctx_.current_file, kMaxTotalValueSize);
      value = std::move(written);
    } else if (budget_ && value->size() > written.size() && !budget_->take(value->size() - written.size())) {
      if (log_unexpanded())
        support::log::warn(kPropertyEvalLog,
                         "Property {} in {}: the expanded properties of the projects loaded together would grow past "
                         "{} bytes; kept unexpanded",
                         name, ctx_.current_file, budget_->limit());
      value = std::move(written);
    }
    total_value_size_ = others + value->size();
    ctx_.properties.insert(name, std::move(*value));
  }

  void evaluate_import(const XmlElement& import) {
    if (!condition_holds(import)) return;
    const std::string* project = import.attr("Project");
    if (!project) return;
    std::optional<std::string> expanded = expand_properties(*project, ctx_);
    if (!expanded) {
      support::log::warn(kPropertyEvalLog, "Skipped an import in {}: its path would grow past {} bytes when expanded",
                         ctx_.current_file, kMaxExpandedSize);
      return;
    }
    std::string path = resolve_against_current_file(*expanded, ctx_);

    std::string normalized = winpath::normalize(path);
    for (const std::string& active : active_imports_) {
      if (winpath::equal(active, normalized)) {
        support::log::warn(kPropertyEvalLog, "Import cycle: {} is already being imported from {}; skipped", path,
                           ctx_.current_file);
        return;
      }
    }
    // Walking a file again would repeat its assignments at best, and a few
    // files importing each other twice make the walks grow exponentially.
    if (auto first = imported_.find(normalized); first != imported_.end()) {
      support::log::warn(kPropertyEvalLog, "{} cannot be imported again in {}: it was already imported in {}; skipped", path,
                         ctx_.current_file, first->second);
      return;
    }
    if (active_imports_.size() > kMaxImportDepth) {
      support::log::warn(kPropertyEvalLog, "Imports nested deeper than {} at {}; skipped", kMaxImportDepth, path);
      return;
    }
    if (++imports_tried_ > kMaxImports) {
      if (imports_tried_ == kMaxImports + 1)
        support::log::warn(kPropertyEvalLog, "More than {} imports in one evaluation; {} and later imports skipped",
                           kMaxImports, path);
      return;
    }

    support::Result<std::string> text = ctx_.file_system.read_to_string(path);
    if (!text) {
      // A missing import is routine (tool files of an IDE that is not
      // installed); only a file that is there but unreadable is reported.
      if (ctx_.file_system.exists(path))
        support::log::warn(kPropertyEvalLog, "Skipped import {}: {}", path, text.error().message());
      return;
    }
    support::Result<XmlElement> doc = parse_xml_document(*text);
    if (!doc) {
      support::log::warn(kPropertyEvalLog, "Skipped import {}: {}", path, doc.error().message());
      return;
    }
    if (doc->local_name != "Project") return;
    imported_.emplace(normalized, ctx_.current_file);

    std::string saved = std::exchange(ctx_.current_file, path);
    active_imports_.push_back(std::move(normalized));
    evaluate_children(*doc);
    active_imports_.pop_back();
    ctx_.current_file = std::move(saved);
  }

  void evaluate_choose(const XmlElement& choose) {
    for (const XmlElement& branch : choose.children) {
      bool taken = false;
      if (branch.local_name == "Otherwise") {
        taken = true;
      } else if (branch.local_name == "When") {
        const std::string* cond = branch.attr("Condition");
        taken = cond && evaluate_condition(*cond, ctx_);
      }
      if (!taken) continue;
      for (const XmlElement& child : branch.children) {
        if (child.local_name == "PropertyGroup") {
          evaluate_property_group(child);
        } else if (child.local_name == "Choose") {
          evaluate_choose(child);
        }
      }
      return;
    }
  }

  EvaluationContext& ctx_;
  ExpansionBudget* budget_;
  std::vector<std::string> active_imports_;  // normalised paths of the files being walked
  // Normalised path of every file walked in this evaluation -> the file that imported it first.
  std::unordered_map<std::string, std::string, winpath::PathHash, winpath::PathEq> imported_;
  size_t imports_tried_ = 0;
  size_t unexpanded_ = 0;
  size_t total_value_size_ = 0;
};

// The path without its first component: a drive or network prefix, a root
// separator, "." , ".." or a name. A root after a drive prefix stays.
std::string_view strip_first_component(std::string_view path) {
  if (size_t prefix = winpath::parse_prefix(path).length) return path.substr(prefix);
  size_t i = 0;
  if (path.empty() || !winpath::is_separator(path[0]))
    while (i < path.size() && !winpath::is_separator(path[i])) ++i;
  while (i < path.size() && winpath::is_separator(path[i])) ++i;
  return path.substr(i);
}

// The file name's extension, when it has one (a leading dot starts none).
std::optional<std::string_view> extension_of(std::string_view path) {
  const std::string_view name = winpath::file_name(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::optional<std::string_view> non_empty(std::string_view s) {
  return s.empty() ? std::nullopt : std::optional<std::string_view>(s);
}

void insert_path_part(PropertyMap& map, std::string_view name, std::optional<std::string_view> part,
                      std::string_view prefix = {}) {
  if (!part || platform::fs::find_invalid_utf8(*part)) return;
  std::string value(prefix);
  value += *part;
  map.insert(name, std::move(value));
}

}  // namespace

PropertyMap evaluate_project_properties(const EvaluationRequest& request, XmlElement document) {
  EvaluationContext ctx{request.project_path, {}, request.file_system};
  PropertyMap& props = ctx.properties;
  props.reserve(request.environment.size() + request.global_properties.size() + 64);
  for (const auto& entry : request.environment) props.insert(entry.key, entry.value);
  for (const auto& [name, value] : request.global_properties) props.insert(name, value);

  const std::string_view path = request.project_path;
  const std::optional<std::string_view> dir = winpath::parent(path);
  insert_path_part(props, "MSBuildProjectDirectory", dir);
  insert_path_part(props, "MSBuildProjectDirectoryNoRoot",
                   dir ? std::optional<std::string_view>(strip_first_component(*dir)) : std::nullopt);
  insert_path_part(props, "MSBuildProjectExtension", extension_of(path), ".");
  insert_path_part(props, "MSBuildProjectFullPath", path);
  insert_path_part(props, "MSBuildProjectFile", non_empty(winpath::file_name(path)));
  insert_path_part(props, "MSBuildProjectName", non_empty(winpath::file_stem(path)));

  if (document.local_name == "Project") Evaluator(ctx, request.budget).evaluate_root(document);
  return std::move(ctx.properties);
}

}  // namespace korvex::msbuild
