#pragma once
// Relative image paths for documentation comments, read with Windows path
// rules (drive or server-share prefix, root, ".", "..", names; both
// separators) whatever the host.

#include <string>
#include <string_view>

namespace korvex::xmldoc {

// `path` relative to the directory `base`, joined with backslashes. The
// path comes back unchanged when only one of the two is absolute, or when
// `base` climbs with ".." after the common part. Never fails.
std::string make_relative_path(std::string_view path, std::string_view base);

}  // namespace korvex::xmldoc
