// Registry export files: parsed, and the parsed tree walked.
#include <string>

#include "fuzz/fuzz_input.h"
#include "platform/registry/reg_file.h"

// Stops at text that fails to parse; otherwise the walk adds up the sizes of the value lists it is
// handed, and the total is not checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet();
  auto parsed = platform::registry::parse_registry_export(fuzz::as_text(data, size), "fuzz.reg");
  if (!parsed) return 0;
  size_t values = 0;
  parsed->registry.for_each_key(
      [&](platform::registry::Root, std::string_view, const std::vector<platform::registry::NamedValue>& v) {
        values += v.size();
      });
  return 0;
}
