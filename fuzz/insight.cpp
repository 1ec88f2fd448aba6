// Code insight at a cursor taken from the input: the first two bytes pick
// the mode and the offset (as a share of the unit's length); the rest is the
// unit, a separator line, and the include file.
#include "fuzz/front_unit.h"
#include "fuzz/fuzz_input.h"
#include "korvex/db/kibitz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet();
  if (size < 3) return 0;
  const auto mode = static_cast<korvex::db::KibitzMode>(data[0] % 7);
  const uint8_t where = data[1];
  const auto parts = fuzz::split_parts(fuzz::as_text(data + 2, size - 2), 2);
  fuzz::FrontUnit f(parts[0], parts[1]);
  const korvex::db::UnitInfo info = f.unit_a();
  const korvex::db::SourceFile file = korvex::db::unit_info::source_file(f.db, info);
  const auto offset = static_cast<uint32_t>(parts[0].size() * where / 255);
  f.db.set_kibitz(korvex::db::Kibitz{mode, info, {file, offset}});
  try {
    (void)korvex::db::cursor_parse(f.db, info);
  } catch (const korvex::db::KibitzResult& r) {
    if (r.current_scope > r.scopes.size()) __builtin_trap();
  }
  return 0;
}
