#pragma once
// Puts a new summary in front of an existing comment and drops the old one
// (the editor service saves a comment whose summary alone was edited).

#include <optional>
#include <string>
#include <string_view>

#include "support/error/error.h"

namespace korvex::xmldoc {

// `summary` is the new summary element's XML; when it is all whitespace
// only the old summary is removed. The rest of `existing` (none counts as
// empty) is kept exactly as written. Fails on malformed XML in `existing`
// and on text that is not UTF-8.
support::Result<std::string> replace_summary(std::optional<std::string_view> existing, std::string_view summary);

}  // namespace korvex::xmldoc
