// The documentation project (.lmproj) reader.
#include "fuzz/fuzz_input.h"
#include "lumenar/manifest/parse.h"

// Passes the whole input to the parser and ignores whether it succeeds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet();
  (void)lumenar::manifest::parse_doc_project(fuzz::as_text(data, size));
  return 0;
}
