#pragma once
// Type-parameter lists of generic types and routines:
// `<TKey, TValue; T: class, constructor, IComparable<T>>`. Declaring the
// names is the analyser's work (Sema::declare_generic_params).

#include <vector>

#include "korvex/parser/decl_records.h"

namespace korvex::parser {

class Parser;

// The groups in angle brackets; empty, and nothing consumed, when the
// current token is not "<".
std::vector<TypeParamGroup> parse_type_params(Parser& p);

}  // namespace korvex::parser
