/*
 * Locates a project file, loads it, and fills the placeholders of its HTML. The search settles on
 * one path, makes it absolute and hands it to the loader, which reads the text, checks its
 * encoding, parses it and then limits how large the header and footer may become. Measuring and
 * building the substituted text share one walk over the HTML, so the size that was checked is the
 * size that gets built from the same record.
 */
#include "lumenar/manifest/load.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "lumenar/manifest/parse.h"
#include "platform/fs/file_ops.h"
#include "support/core/name_hash.h"
#include "support/log/log.h"
#include "support/utf8/utf8.h"

namespace lumenar::manifest {

namespace {

constexpr std::string_view kLogTarget = "lumenar::manifest";

// For messages only: a path need not be valid UTF-8, so the files themselves are opened with the
// unconverted path.
std::string display(std::string_view path) { return support::utf8::to_valid_lossy(path); }

// The placeholders and their fields.
struct PlaceholderField {
  // Includes the delimiters, since its length is also the number of bytes to step over in the
  // HTML. As each name ends in "%>", no two can match at the same place.
  std::string_view name;
  std::string DocProject::*field;
};
constexpr PlaceholderField kPlaceholders[] = {
    {"<%Author%>", &DocProject::author},       {"<%Email%>", &DocProject::email},
    {"<%Summary%>", &DocProject::summary},     {"<%Copyright%>", &DocProject::copyright},
    {"<%Comment%>", &DocProject::comment},
};

// Calls `text(piece)` for every piece of the substituted text, in order: the
// original text between placeholders and each placeholder's field.
template <class Emit>
void placeholder_pieces(const DocProject& project, std::string_view html, Emit&& emit) {
  // End of the input already emitted. For "a<%Email%>b" the match is at 1: "a" goes out, then the
  // field, and both positions move to 10, leaving "b" for the final emit.
  size_t copied = 0;
  for (size_t at = html.find("<%"); at != std::string_view::npos; at = html.find("<%", at)) {
    const PlaceholderField* hit = nullptr;
    for (const PlaceholderField& p : kPlaceholders)
      if (html.compare(at, p.name.size(), p.name) == 0) hit = &p;
    if (hit == nullptr) {
      // An unknown "<%" is stepped over without moving `copied`, so it goes out unchanged with the
      // next piece. Stepping only two bytes still finds the placeholder in "<%<%Email%>".
      at += 2;
      continue;
    }
    emit(html.substr(copied, at - copied));
    emit(std::string_view(project.*(hit->field)));
    at += hit->name.size();
    copied = at;
  }
  // Also runs without any match, when it emits the whole text; the piece is empty if a placeholder
  // ended the input.
  emit(html.substr(copied));
}

// The header and footer go into every page: their placeholders may not make
// them grow past this (a text that is longer as written may stay as long).
constexpr uint64_t kMaxSubstitutedHtml = uint64_t{1} << 20;

support::Status check_substituted_size(const DocProject& project) {
  const std::pair<std::string_view, const std::string*> texts[] = {{"HeaderHtml", &project.header_html},
                                                                   {"FooterHtml", &project.footer_html}};
  for (const auto& [key, html] : texts) {
    const uint64_t size = substituted_size(project, *html);
    // The larger of the two limits applies: a 2 MiB header without placeholders keeps its size and
    // passes, while a short one that expands beyond 1 MiB fails.
    if (size > std::max<uint64_t>(kMaxSubstitutedHtml, html->size()))
      return support::Error(fmt::format(
          "`{}` would grow to {} bytes with its placeholders replaced; at most {} bytes are allowed", key, size,
          kMaxSubstitutedHtml));
  }
  return {};
}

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
  // Stored as the result's error so that it gets the same "Failed to read" context as a failed
  // read.
  if (text && !support::utf8::is_valid(*text)) text = support::Error("stream did not contain valid UTF-8");
  if (!text) return std::move(text).error().context(fmt::format("Failed to read manifest file '{}'", display(path)));
  support::Result<DocProject> project = parse_doc_project(*text);
  if (project)
    if (support::Status fits = check_substituted_size(*project); !fits) project = std::move(fits).error();
  if (!project)
    return std::move(project).error().context(fmt::format("Failed to load manifest file `{}`", display(path)));
  // The record holds every Source and can be as large as the file.
  if (support::log::enabled(kLogTarget, support::log::Level::Debug))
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
    // `found` points into `names`, which must stay unchanged until the path is built. The loop
    // runs on after a match, because a second one is an error.
    for (const std::string& name : *names) {
      if (!is_manifest_file_name(name)) continue;
      if (found)
        return support::Error(fmt::format("Multiple lmproj files found in current dir '{}': '{}' and '{}'",
                                          display(*cwd), display(*found), display(name)));
      found = &name;
    }
    if (!found)
      return support::Error(fmt::format("No lmproj file found in current dir '{}'\n{}", display(*cwd), kNoManifestHint));
    path = *cwd + "/" + *found;
  }
  // Done before loading, so that error messages and the returned path show the same absolute form.
  support::Result<std::string> absolute = platform::fs::absolute_path(path);
  if (!absolute) return std::move(absolute).error();
  support::Result<DocProject> project = load_manifest(*absolute);
  if (!project) return std::move(project).error();
  return LoadedManifest{std::move(*project), std::move(*absolute)};
}

uint64_t substituted_size(const DocProject& project, std::string_view html) {
  uint64_t size = 0;
  placeholder_pieces(project, html, [&](std::string_view piece) { size += piece.size(); });
  return size;
}

std::string substitute_manifest_placeholders(const DocProject& project, std::string_view html) {
  std::string out;
  // Costs a second walk over the HTML but lets the string be allocated once at its final length.
  out.reserve(substituted_size(project, html));
  placeholder_pieces(project, html, [&](std::string_view piece) { out.append(piece); });
  return out;
}

}  // namespace lumenar::manifest
