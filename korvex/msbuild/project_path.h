#pragma once
// Lexical path pieces of project paths under Windows rules (both
// separators, drive and UNC prefixes), as pure string functions.

#include <optional>
#include <string>
#include <string_view>

namespace korvex::msbuild {

// The path without its last component ("" for a bare file name); none for
// a root or an empty path.
std::optional<std::string_view> parent_path(std::string_view path);
// parent_path, or the path itself when it has no parent.
std::string_view parent_directory(std::string_view path);
// The last component when it is a name (not "." or ".."), else none.
std::optional<std::string_view> file_name(std::string_view path);
// The file name without its last extension.
std::optional<std::string_view> file_stem(std::string_view path);
// The text after the last dot of the file name; none when there is no dot
// or the only dot is the name's first character.
std::optional<std::string_view> file_extension(std::string_view path);
// The path with its first component (prefix, root, ".", ".." or a name)
// removed; a root after a drive prefix stays.
std::string_view strip_first_component(std::string_view path);
// `relative` appended to `base`; an absolute `relative` replaces the base,
// a rooted one without a prefix keeps the base's prefix.
std::string join_path(std::string_view base, std::string_view relative);

}  // namespace korvex::msbuild
