// Header and footer placeholders: the text and the five fields are parts of
// the input. The result is as long as its computed size, and no longer
// than the text with every placeholder holding the longest field.
#include <algorithm>
#include <string>

#include "fuzz/fuzz_input.h"
#include "lumenar/manifest/load.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet();
  const std::vector<std::string_view> parts = fuzz::split_parts(fuzz::as_text(data, size), 6);
  lumenar::manifest::DocProject p;
  p.author = parts[1];
  p.email = parts[2];
  p.summary = parts[3];
  p.copyright = parts[4];
  p.comment = parts[5];
  const std::string out = lumenar::manifest::substitute_manifest_placeholders(p, parts[0]);
  if (out.size() != lumenar::manifest::substituted_size(p, parts[0])) __builtin_trap();
  size_t longest = 0;
  for (size_t i = 1; i < 6; ++i) longest = std::max(longest, parts[i].size());
  size_t placeholders = 0;
  for (size_t at = parts[0].find("<%"); at != std::string_view::npos; at = parts[0].find("<%", at + 1)) ++placeholders;
  if (out.size() > parts[0].size() + placeholders * longest) __builtin_trap();
  return 0;
}
