#pragma once
// The attributes written before a declaration, as the analyser records
// them for a symbol.

#include <vector>

#include "korvex/types/ids.h"
#include "korvex/utils/const_value.h"

namespace korvex::types {

struct AttributeArg {
  utils::ConstValue value;  // Error when the argument is not constant
  Ty ty;
  friend bool operator==(const AttributeArg&, const AttributeArg&) = default;
};

struct Attribute {
  std::vector<AttributeArg> args;
  Ty ty;
  friend bool operator==(const Attribute&, const Attribute&) = default;
};

using AttributeList = std::vector<Attribute>;

}  // namespace korvex::types
