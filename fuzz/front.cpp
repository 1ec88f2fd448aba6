// The parser with the analyser on one unit (/c/A.pas) and one include file
// (/c/Inc.inc), both from the input; the unit's head and body are analysed
// and every declared symbol's type resolved.
#include "fuzz/front_unit.h"
#include "fuzz/fuzz_input.h"
#include "korvex/db/types_db.h"
#include "korvex/db/unit_record.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet();
  const auto parts = fuzz::split_parts(fuzz::as_text(data, size), 2);
  fuzz::FrontUnit f(parts[0], parts[1]);
  const korvex::db::Unit u = korvex::db::unit_of(f.db, f.unit_a());
  (void)korvex::db::module_of(f.db, u);
  korvex::db::TypesDb t(f.db);
  for (const auto& entry : korvex::db::unit::symtable(f.db, u))
    (void)korvex::types::ty::resolve_generic_instance_deep(t, korvex::types::sym::ty(t, entry.value));
  return 0;
}
