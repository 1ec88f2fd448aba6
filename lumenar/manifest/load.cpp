#include "lumenar/manifest/load.h"

#include <fmt/format.h>

#include "lumenar/manifest/parse.h"
#include "platform/fs/file_ops.h"
#include "support/core/name_hash.h"
#include "support/core/replace_all.h"
#include "support/log/log.h"
#include "support/utf8/utf8.h"

namespace lumenar::manifest {

namespace {

constexpr std::string_view kLogTarget = "lumenar::manifest";

std::string display(std::string_view path) { return support::utf8::to_valid_lossy(path); }

}  // namespace

bool is_manifest_file_name(std::string_view name) {
  if (!support::utf8::is_valid(name)) return false;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return support::names_equal(name.substr(dot + 1), "lmproj");
}

support::Result<DocProject> load_manifest(std::string_view path) {
  support::log::debug(kLogTarget, "Load manifest file '{}'", display(path));
  support::Result<std::string> text = platform::fs::read_file(path);
  if (text && !support::utf8::is_valid(*text)) text = support::Error("stream did not contain valid UTF-8");
  if (!text) return std::move(text).error().context(fmt::format("Failed to read manifest file '{}'", display(path)));
  support::Result<DocProject> project = parse_doc_project(*text);
  if (!project)
    return std::move(project).error().context(fmt::format("Failed to load manifest file `{}`", display(path)));
  support::log::debug(kLogTarget, "{}", debug_string(*project));
  return project;
}

support::Result<LoadedManifest> find_and_load_manifest(std::optional<std::string_view> manifest_path) {
  std::string path;
  if (manifest_path) {
    path = *manifest_path;
  } else {
    support::Result<std::string> cwd = platform::fs::current_dir();
    if (!cwd) return std::move(cwd).error();
    support::Result<std::vector<std::string>> names = platform::fs::read_dir_names(*cwd);
    if (!names) return std::move(names).error();
    // The messages name the folder searched: a command started from a
    // script or another program does not always run where its user thinks.
    const std::string* found = nullptr;
    for (const std::string& name : *names) {
      if (!is_manifest_file_name(name)) continue;
      if (found)
        return support::Error(fmt::format("Multiple lmproj files found in current dir '{}': '{}' and '{}'",
                                          display(*cwd), display(*found), display(name)));
      found = &name;
    }
    if (!found) return support::Error(fmt::format("No lmproj file found in current dir '{}'", display(*cwd)));
    path = *cwd + "/" + *found;
  }
  support::Result<std::string> absolute = platform::fs::absolute_path(path);
  if (!absolute) return std::move(absolute).error();
  support::Result<DocProject> project = load_manifest(*absolute);
  if (!project) return std::move(project).error();
  return LoadedManifest{std::move(*project), std::move(*absolute)};
}

std::string substitute_manifest_placeholders(const DocProject& project, std::string_view html) {
  std::string out = support::replace_all(html, "<%Author%>", project.author);
  out = support::replace_all(out, "<%Email%>", project.email);
  out = support::replace_all(out, "<%Summary%>", project.summary);
  out = support::replace_all(out, "<%Copyright%>", project.copyright);
  return support::replace_all(out, "<%Comment%>", project.comment);
}

}  // namespace lumenar::manifest
