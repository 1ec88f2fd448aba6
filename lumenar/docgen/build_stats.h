#pragma once
// The outcome of one build: per output, not built, failed, or its figures.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lumenar/docgen/build_event.h"
#include "support/error/error.h"

namespace lumenar::docgen {

// One rendered HTML site.
struct HtmlStat {
  std::string index_path;          // the site's entry page
  Duration elapsed{};
  std::vector<std::string> files;  // written besides the topic pages, relative to the output folder
};

// One compiled help file.
struct ChmStat {
  std::string output_file_path;
  uint64_t output_file_size = 0;
  Duration elapsed{};
};

struct BuildStats {
  // None: the output was not built; an error: it failed.
  std::optional<support::Result<HtmlStat>> html;
  std::optional<support::Result<ChmStat>> chm;

  // The debug text, logged at debug level at the end of a build.
  std::string fmt() const;
};

std::string debug_string(const HtmlStat& stat);
std::string debug_string(const ChmStat& stat);
// A duration as "2.5s", "742ms", "300µs" or "12ns".
std::string debug_duration(Duration d);

}  // namespace lumenar::docgen
