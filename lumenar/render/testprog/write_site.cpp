// Writes a Learn site from hand-built pages into the folder given as the
// only argument, for the browser test.

#include <cstdio>

#include "lumenar/render/learn_site.h"
#include "lumenar/render/tests/site_fakes.h"

int main(int argc, char** argv) {
  using namespace lumenar::render;
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_site OUTPUT_DIR\n");
    return 2;
  }
  auto source = std::make_shared<fakes::FakeSource>();
  lumenar::manifest::DocProject project;
  project.title = "Shapes \"Docs\"";
  project.footer_html = "<p>Footer of {title}</p>";
  lumenar::docgen::DiskFileSystem fs;
  fakes::RecordingReporter reporter;
  auto urls = std::make_shared<lumenar::model::SymUrls>(fakes::fx::site_urls());
  BuildContext ctx{Toc{"Table of Contents", fakes::sample_toc()},
                   {{"Pkg", "Pkg.html"}, {"Shapes", "Shapes.html"}, {"TShape", "Shapes.TShape.html"},
                    {"TCircle", "Shapes.TCircle.html"}},
                   project, source, {}, urls, nullptr, fs, reporter, 2, nullptr, false};
  LearnRenderer renderer(argv[1]);
  auto stat = renderer.render(ctx);
  if (!stat.ok()) {
    std::fprintf(stderr, "%s\n", stat.error().report().c_str());
    return 1;
  }
  for (const std::string& e : reporter.errors()) std::fprintf(stderr, "%s\n", e.c_str());
  return reporter.errors().empty() ? 0 : 1;
}
