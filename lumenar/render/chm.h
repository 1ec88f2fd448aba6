#pragma once
// The CHM output: a help project file (.hhp) and a contents file (.hhc)
// written beside the HTML site, then the help compiler run on the project,
// each line it prints a Message event (a progress step; of chmcmd's
// verbose notes only those naming a file it reads, its warnings and errors
// kept with its standard error); what it writes to standard error is kept
// and becomes the cause of a failed compile. The
// compiler writes a temporary file that replaces the output only when the
// compile succeeded, so a failed or cancelled one keeps the last good file.
//
// The compiler: LUMENAR_HHC_TOOL, else the HTML Help Workshop folder that
// the registry names joined "hhc.exe", else `chmcmd` found on PATH. The
// help compiler reports success with exit code 1; `chmcmd` exits 0 either
// way, so for it a CHM file written anew counts as 1 and anything else as 0.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumenar/docgen/build_stats.h"
#include "lumenar/render/build_context.h"
#include "support/error/error.h"
#include "support/handlebars/handlebars.h"

namespace lumenar::render {

inline constexpr std::string_view kHhcToolVariable = "LUMENAR_HHC_TOOL";

struct ChmCompiler {
  std::string path;
  bool chmcmd = false;  // exit codes read the chmcmd way
};

// Where the compiler is; fails with the "not found" text naming where to
// get it.
support::Result<ChmCompiler> locate_chm_compiler();

// The templates "hhp", "hhc" and "toc" with their texts.
std::vector<std::pair<std::string_view, std::string_view>> chm_templates();

class ChmBuilder {
 public:
  ChmBuilder(std::string output_file, std::string html_dir);

  // Runs on the build's thread and returns once the compiler has ended.
  // `files` are the site's files relative to the HTML folder; the project
  // lists them and then every page of the contents.
  support::Result<docgen::ChmStat> build_chm(const std::vector<std::string>& files, const BuildContext& context) const;

  // The texts of the two files (tests and the dry run's log).
  support::Result<std::string> project_text(const std::vector<std::string>& files, const BuildContext& context) const;
  support::Result<std::string> contents_text(const BuildContext& context) const;
  std::string project_file() const;
  // What the compiler writes ("Help.tmp.chm" beside "Help.chm"), renamed to
  // the output file once the compile succeeded; the project file names it.
  std::string compile_file() const;
  const support::handlebars::Registry& registry() const { return registry_; }
  std::string contents_file() const;

 private:
  std::string output_file_;
  std::string html_dir_;
  support::handlebars::Registry registry_;
};

}  // namespace lumenar::render
