// Builds the Learn site of a documentation project into the folder given
// as the first argument, for the browser test: the project's own HTML
// output folder is replaced by it.

#include <cstdio>
#include <string>
#include <variant>

#include "lumenar/docgen/fs.h"
#include "lumenar/manifest/load.h"
#include "lumenar/render/driver.h"
#include "lumenar/workspace/workspace.h"
#include "platform/registry/memory_registry.h"

namespace {

struct StderrReporter final : lumenar::docgen::Reporter {
  bool failed = false;
  void report(const lumenar::docgen::BuildEvent& e) override {
    if (const auto* err = std::get_if<lumenar::docgen::event::Error>(&e.data)) {
      failed = true;
      std::fprintf(stderr, "%s\n", err->text.c_str());
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace lumenar;
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_site OUTPUT_DIR PROJECT.lmproj\n");
    return 2;
  }
  const std::string manifest_path = argv[2];
  auto project = manifest::load_manifest(manifest_path);
  if (!project) {
    std::fprintf(stderr, "%s\n", project.error().report().c_str());
    return 1;
  }
  for (auto& o : project->outputs.output)
    if (auto* html = std::get_if<manifest::HtmlOutput>(&o)) html->output_directory = argv[1];
  // The IDE's library settings of this machine play no part.
  static const platform::registry::MemoryRegistry no_ide;
  workspace::LoadOptions options;
  options.registry = &no_ide;
  auto ws = workspace::load_workspace(std::move(*project), manifest_path, options);
  if (!ws) {
    std::fprintf(stderr, "%s\n", ws.error().report().c_str());
    return 1;
  }
  // The theme the project names; Legacy pages come from the program's own
  // stylesheet.
  const bool learn = (*ws)->project.theme == manifest::Theme::Learn;
  auto engine = ::platform::xslt::TransformEngine::from_stylesheets("/", ::platform::xslt::html_stylesheet_text(),
                                                             ::platform::xslt::xml_stylesheet_text());
  if (!engine.ok()) {
    std::fprintf(stderr, "%s\n", engine.error().message().c_str());
    return 1;
  }
  docgen::DiskFileSystem fs;
  StderrReporter reporter;
  auto stats = render::generate_documentation(**ws, std::move(*engine), std::nullopt, learn, 2, fs, reporter, false,
                                              false, nullptr);
  if (!stats.ok()) {
    std::fprintf(stderr, "%s\n", stats.error().report().c_str());
    return 1;
  }
  if (!stats->html || !stats->html->ok()) {
    std::fprintf(stderr, "%s\n", stats->html ? stats->html->error().report().c_str() : "no HTML output built");
    return 1;
  }
  return reporter.failed ? 1 : 0;
}
