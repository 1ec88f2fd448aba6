#pragma once
// One segment of a type name: the identifier and the type arguments written
// after it (Foo<Integer>).

#include <vector>

#include "korvex/parser/names.h"
#include "korvex/types/ids.h"

namespace korvex::parser {

struct NameSegment {
  Ident ident;
  std::vector<types::Ty> type_args;
};

}  // namespace korvex::parser
