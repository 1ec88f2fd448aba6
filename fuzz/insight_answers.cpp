// What code insight makes of the record a parse left at the cursor, as the
// position requests do: the input is laid out as for the insight target
// (mode, offset, unit, include file). The record's target is taken; a hover
// record becomes its Markdown, a completion stop its completion entries.
#include "fuzz/front_unit.h"
#include "fuzz/fuzz_input.h"
#include "korvex/analysis/kibitz_target.h"
#include "korvex/analysis/position_requests.h"
#include "korvex/completion/completion.h"
#include "korvex/db/kibitz.h"
#include "korvex/db/types_db.h"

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
  } catch (korvex::db::KibitzResult& result) {
    if (mode == korvex::db::KibitzMode::Completion) {
      (void)korvex::completion::build_completion_entries(std::move(result), f.db, korvex::completion::CompletionOptions{});
      return 0;
    }
    korvex::db::TypesDb types(f.db);
    const korvex::analysis::KibitzTarget target = korvex::analysis::kibitz_target(result, types);
    if (const auto* hover = std::get_if<korvex::analysis::HoverRecord>(&target))
      (void)korvex::analysis::render_hover(f.db, *hover, "/c");
  }
  return 0;
}
