// What code insight makes of the record a parse left at the cursor, as the
// position requests do: the input is laid out as for the insight target
// (mode, offset, unit, include file). The record's target is taken; a hover
// record becomes its Markdown, a completion stop its completion entries.
#include "fuzz/front_unit.h"
#include "fuzz/fuzz_input.h"
#include "korvex/analysis/kibitz_target.h"
#include "korvex/analysis/position_requests.h"
#include "korvex/completion/completion.h"
#include "korvex/db/types_db.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet();
  if (size < 3) return 0;
  fuzz::CursorUnit c(data, size);
  std::optional<korvex::db::KibitzResult> result = c.parse();
  if (!result) return 0;
  if (c.mode == korvex::db::KibitzMode::Completion) {
    (void)korvex::completion::build_completion_entries(std::move(*result), c.f.db,
                                                       korvex::completion::CompletionOptions{});
    return 0;
  }
  korvex::db::TypesDb types(c.f.db);
  const korvex::analysis::KibitzTarget target = korvex::analysis::kibitz_target(*result, types);
  if (const auto* hover = std::get_if<korvex::analysis::HoverRecord>(&target))
    (void)korvex::analysis::render_hover(c.f.db, *hover, "/c");
  return 0;
}
