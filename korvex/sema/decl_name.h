#pragma once
// A declared name as the parser hands it over, and what precedes the
// declaration (attributes and documentation comment).

#include <cstdint>

#include "korvex/types/attribute.h"
#include "wisp-text/wisp_text.h"

namespace korvex::sema {

struct DeclName {
  wisp::WispText text;
  uint32_t start = 0;  // source offsets of the name token
  uint32_t end = 0;
  bool at_cursor = false;
};

struct DeclPrefix {
  types::AttributeList attributes;
  uint32_t doc_start = 0;  // 0: no documentation comment
  uint32_t doc_end = 0;
};

}  // namespace korvex::sema
