#pragma once
// Windows path rules as pure string functions, so that project files written
// on Windows (drive letters, UNC shares, both separators) are handled the same
// on every platform. Nothing here touches the file system; never hand a
// Windows path to std::filesystem.
//
// A path is a prefix (drive `C:`, UNC share `\\server\share`, or one of the
// `\\?\` and `\\.\` forms), an optional root separator, and components
// separated by `\` or `/`. Results are written with backslashes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace support::winpath {

constexpr bool is_separator(char c) { return c == '\\' || c == '/'; }

enum class PrefixKind : uint8_t {
  None,
  Drive,          // C:
  Unc,            // \\server\share
  Verbatim,       // \\?\name
  VerbatimDrive,  // \\?\C:
  VerbatimUnc,    // \\?\UNC\server\share
  Device,         // \\.\name
};

struct Prefix {
  PrefixKind kind = PrefixKind::None;
  size_t length = 0;  // bytes of the path the prefix takes
};

Prefix parse_prefix(std::string_view path);
// The prefix text: "C:", "\\server\share", ... or "".
std::string_view prefix(std::string_view path);

// A separator follows the prefix, or the prefix is a share or device form
// (which is always rooted).
bool has_root(std::string_view path);
// Both a prefix and a root: `C:\x`, `\\server\share\x`. `\x` (current drive)
// and `C:x` (current folder of drive C) are relative.
bool is_absolute(std::string_view path);

// Appends `rel` to `base`: an empty `rel` gives `base`; a `rel` with a prefix
// replaces `base`; a rooted `rel` without a drive keeps only `base`'s prefix;
// otherwise the two are joined with one separator.
std::string join(std::string_view base, std::string_view rel);

// Lexical clean-up: separators become single backslashes, `.` components are
// dropped and `..` removes the previous component; a `..` with nothing left
// to remove is dropped (so `..\a` gives `a` and `C:\..\a` gives `C:\a`). The
// prefix is kept as written. A path that cleans up to nothing gives "".
std::string normalize(std::string_view path);

// The last component when it is a name (trailing separators and `.` ignored),
// else "" (for a root, a prefix, `..` or an empty path).
std::string_view file_name(std::string_view path);
// The file name without its extension; a leading dot does not start one.
std::string_view file_stem(std::string_view path);
// The text after the last dot of the file name, without the dot; "" when the
// name has no dot or only a leading one.
std::string_view extension(std::string_view path);
// The path without its last component: `C:\a\b` -> `C:\a`, `C:\a` -> `C:\`,
// `a` -> "". None when there is no component to remove (`C:\`, `C:`, "").
std::optional<std::string_view> parent(std::string_view path);

// Comparison ignoring ASCII case (A-Z only) and treating `\` and `/` alike;
// no normalisation (compare normalize() results for that).
bool equal(std::string_view a, std::string_view b);
int compare(std::string_view a, std::string_view b);
uint64_t hash(std::string_view path);

struct PathHash {
  using is_transparent = void;
  size_t operator()(std::string_view p) const { return static_cast<size_t>(hash(p)); }
};
struct PathEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return equal(a, b); }
};

// Separator conversions.
std::string to_slashes(std::string_view path);
std::string to_backslashes(std::string_view path);

}  // namespace support::winpath
