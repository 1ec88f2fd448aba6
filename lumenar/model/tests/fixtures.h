/*
 * Builds model records from a single string, filling the remaining fields by fixed patterns, so
 * that tests can spell out the expected output.
 */
#pragma once
// Small builders for model records in tests.

#include <string>
#include <vector>

#include "lumenar/model/content.h"
#include "lumenar/model/page.h"
#include "lumenar/model/reference.h"

namespace lumenar::model::testing {

inline Inline text(std::string s, MarkSet marks = {}) { return Inline{inlines::Text{std::move(s)}, marks}; }

inline Block para(std::string s) { return Block{blocks::Paragraph{{text(std::move(s))}}, {}}; }

inline TypeRef type(std::string name, std::vector<TypeRef> args = {}) {
  return TypeRef{std::move(name), std::nullopt, std::nullopt, std::move(args)};
}

// symbol("TFoo") gets the uid T:U.TFoo, and U.TFoo as both full name and slug.
inline Symbol symbol(std::string name) {
  return Symbol{Uid{"T:U." + name}, "U." + name, name, "U." + name, {}, {}};
}

}  // namespace lumenar::model::testing
