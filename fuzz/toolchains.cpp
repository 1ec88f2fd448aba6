// toolchains.json: what reads is written back and reads to the same text.
#include <string>

#include "fuzz/fuzz_input.h"
#include "lumenar-shim/toolchain_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet();
  auto config = lumenar::shim::parse_toolchain_config(fuzz::as_text(data, size));
  if (!config) return 0;
  const std::string written = lumenar::shim::write_toolchain_config(*config);
  auto again = lumenar::shim::parse_toolchain_config(written);
  if (!again || lumenar::shim::write_toolchain_config(*again) != written) __builtin_trap();
  return 0;
}
