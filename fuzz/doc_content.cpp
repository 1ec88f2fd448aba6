// Documentation comments to the documentation model: the comment's XML as
// the build reads it (its sections) and the single-root transform, which
// must give what the element-tree transform gives; then the content's
// template value.
#include <string>

#include "fuzz/fuzz_input.h"
#include "lumenar/model/encode.h"
#include "lumenar/transform/symbol_doc.h"
#include "lumenar/transform/xmldoc.h"
#include "tansy-xmltree/element.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet();
  const std::string_view xml = fuzz::as_text(data, size);
  korvex::analysis::MetaSymbol symbol;
  symbol.doc = std::string(xml);
  if (auto content = lumenar::transform::build_symbol_doc_content(symbol)) (void)lumenar::model::to_value(*content);

  const std::optional<std::vector<lumenar::model::Block>> streamed = lumenar::transform::transform_doc_root(xml);
  auto tree = tansy::build_element_tree(xml);
  if (streamed && tree && tree->size() == 1) {
    if (lumenar::transform::transform_doc_element(std::move(tree->front())) != *streamed) __builtin_trap();
  }
  return 0;
}
