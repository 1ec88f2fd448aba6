// The XML pull reader in each of its modes, then the element tree.
#include <string>

#include "fuzz/fuzz_input.h"
#include "support/xml/reader.h"
#include "tansy-xmltree/element.h"

namespace {

void read_all(std::string_view text, support::xml::Options options) {
  support::xml::Reader reader(text, options);
  size_t last = 0;
  for (;;) {
    auto event = reader.next();
    // With recover_end_tags an absent event need not be the end: unless the reader has failed, it
    // is asked for the next one.
    if (!event) {
      if (options.recover_end_tags && !reader.failed()) continue;
      (void)reader.position(reader.error_offset());
      return;
    }
    // Tested before the progress check, since last starts at 0 and an empty text would otherwise
    // trap at offset 0. An end tag's event is exempt from that check and may leave the offset
    // unchanged.
    if (event->kind == support::xml::EventKind::EndOfInput) return;
    // Every event moves the reader on, so the loop ends.
    if (reader.offset() <= last && event->kind != support::xml::EventKind::EndElement) __builtin_trap();
    last = reader.offset();
    for (const auto& a : event->attributes) (void)reader.attribute_value(a);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet();
  const std::string_view text = fuzz::as_text(data, size);
  support::xml::Options o;
  read_all(text, o);
  o.resolve_text_references = true;
  o.expand_empty_elements = true;
  read_all(text, o);
  // Back to the defaults, so that each pass tries its own options and not those of the pass
  // before.
  o = {};
  o.skip_document_type = true;
  o.check_end_tags = false;
  read_all(text, o);
  o = {};
  o.recover_end_tags = true;
  read_all(text, o);
  auto tree = tansy::build_element_tree(text);
  if (tree)
    for (const auto& e : *tree) (void)tansy::debug_string(e);
  return 0;
}
