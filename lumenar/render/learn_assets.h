#pragma once
// The Learn theme's stored files: the style sheet, the script (which carries
// the code highlighter) and the licence notice of the outside components
// they contain. Compiled into the program, found by relative name.

#include <optional>
#include <string_view>

namespace lumenar::render {

// By exact, case-sensitive name after "\" is turned into "/":
// "css/learn.css", "js/index-learn.js".
std::optional<std::string_view> learn_asset(std::string_view name);

// The text written as THIRD-PARTY-LICENSES.txt.
std::string_view third_party_licenses();

}  // namespace lumenar::render
