// Code insight at a cursor taken from the input: the first two bytes pick
// the mode and the offset (as a share of the unit's length); the rest is the
// unit, a separator line, and the include file.
#include "fuzz/front_unit.h"
#include "fuzz/fuzz_input.h"
#include "korvex/db/kibitz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet();
  if (size < 3) return 0;
  fuzz::CursorUnit c(data, size);
  const std::optional<korvex::db::KibitzResult> r = c.parse();
  if (r && r->current_scope > r->scopes.size()) __builtin_trap();
  return 0;
}
