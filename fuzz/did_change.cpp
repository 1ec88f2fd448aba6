// didChange edits applied to a document: the first part is the text, the
// second a JSON array of content changes as the client sends them; every
// change is applied in both position encodings. A change that fails leaves
// the text as it was; one that succeeds replaces no more than the text had;
// the chunked text (chunks of a few bytes) gives the same text and errors.
#include <string>

#include "fuzz/fuzz_input.h"
#include "korvex/server/positions.h"
#include "korvex/server/workspace.h"
#include "support/json/parse.h"
#include "support/json/record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet();
  const std::vector<std::string_view> parts = fuzz::split_parts(fuzz::as_text(data, size), 2);
  auto json = support::json::parse(parts[1]);
  if (!json) return 0;
  auto changes = support::json::from_value<std::vector<korvex::server::TextDocumentContentChangeEvent>>(*json);
  if (!changes) return 0;
  for (const auto encoding : {korvex::server::PositionEncoding::Utf8, korvex::server::PositionEncoding::Utf16}) {
    std::string text(parts[0]);
    korvex::server::ChangedText chunked(text, 8);
    for (const auto& change : *changes) {
      const std::string before = text;
      const support::Status applied = korvex::server::apply_text_change(text, {change.range, change.text}, encoding);
      if (!applied && text != before) __builtin_trap();
      if (applied && text.size() > before.size() + change.text.size()) __builtin_trap();
      const support::Status same = chunked.apply({change.range, change.text}, encoding);
      if (same.ok() != applied.ok() || chunked.size() != text.size()) __builtin_trap();
      if (!applied && same.error().message() != applied.error().message()) __builtin_trap();
    }
    if (chunked.take() != text) __builtin_trap();
  }
  return 0;
}
