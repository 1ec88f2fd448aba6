#pragma once
// Search paths of the project model: $(NAME) expansion, joining to the
// project's folder and lexical normalisation, never touching the file
// system. Windows paths (drive or share prefix) keep backslashes; a path
// rooted with "/" and no prefix is a path of this machine and is written
// with slashes.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvex/env/environment_map.h"
#include "wisp-text/wisp_text.h"

namespace korvex::options {

// Lexical clean-up: "." dropped, ".." removes the previous component and is
// dropped when nothing is left to remove; the prefix stays whole.
std::string normalize_path_lexically(std::string_view path);

// Expands $(NAME) in `path`, joins a relative result to `dir` and
// normalises. Logs "Expand path `{}` -> `{}`" at trace level.
std::string expand_search_path(const env::EnvironmentMap& vars, std::string_view dir, std::string_view path);

// Expands and normalises each path without joining it anywhere; order and
// count are kept.
std::vector<std::string> expand_library_paths(const env::EnvironmentMap& vars, const std::vector<std::string>& paths);

// Inserts every pair; a name present in another letter case gets the new value.
void add_environment_variables(env::EnvironmentMap& map,
                               const std::vector<std::pair<std::string, std::string>>& pairs);

// A property value split at each ";": empty pieces between separators count,
// a final separator adds no empty last item, the empty text gives no items.
std::vector<std::string_view> split_items(std::string_view value);

// The unit scope names of a package without a project, in order.
const std::vector<wisp::WispText>& default_unit_scopes();

}  // namespace korvex::options
