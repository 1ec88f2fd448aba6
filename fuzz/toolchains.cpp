// toolchains.json: what reads is written, and the written form reads and is
// written again to the same text from the second round on (an entry whose
// only fault was a repeated key reads as its kind once written, and may then
// move its fields into the kind's order).
#include <cstdio>
#include <string>

#include "fuzz/fuzz_input.h"
#include "lumenar-shim/toolchain_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet();
  auto config = lumenar::shim::parse_toolchain_config(fuzz::as_text(data, size));
  if (!config) return 0;
  auto settled = lumenar::shim::parse_toolchain_config(lumenar::shim::write_toolchain_config(*config));
  if (!settled) __builtin_trap();
  const std::string written = lumenar::shim::write_toolchain_config(*settled);
  auto again = lumenar::shim::parse_toolchain_config(written);
  if (!again) {
    std::fprintf(stderr, "written text does not read: %s\n%s\n", again.error().message().c_str(), written.c_str());
    __builtin_trap();
  }
  const std::string rewritten = lumenar::shim::write_toolchain_config(*again);
  if (rewritten != written) {
    std::fprintf(stderr, "--- written\n%s\n--- written again\n%s\n", written.c_str(), rewritten.c_str());
    __builtin_trap();
  }
  return 0;
}
