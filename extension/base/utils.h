#pragma once
// Small stateless routines the extension shares: time stamps for document
// versions, paths and file names, the per-user folder, file versions and the
// process environment as name/value pairs.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace extension::base {

// Days since 1899-12-30 00:00, the fraction being the time of day.
using TDateTime = double;
inline constexpr TDateTime kUnixEpochDateTime = 25569.0;

// (utc - 25569) * 86400 to the nearest second, halves to the even
// neighbour; outside the signed 32-bit range: EArgumentOutOfRangeException.
int32_t UtcDateTimeToUnixTime(TDateTime utc);
// Local time (the system's time zone) to UTC, then as above.
int32_t DateTimeToUnixTime(TDateTime local);

// True only for a path of at least two characters that does not start with
// a path separator and whose second character is not a colon ("x", "",
// "\\x", "/x" and "C:x" are not relative).
bool IsRelativePath(std::string_view path);
// A path that is not relative comes back unchanged. Otherwise base, a
// delimiter (unless base ends with one) and path; when base is not relative
// itself, "." and ".." are resolved. Paths rooted at "/" use "/", others
// "\\"; an empty base gives the path.
std::string ExpandRelativePath(std::string_view base, std::string_view path);
// Creates the folder and its missing parents; EInOutError "Cannot access or
// create the path: \"%s\"" when that fails.
void EnsureDirectory(const std::string& dir);
// The file name without its folder and without its last extension.
std::string ExtractFileBaseName(std::string_view path);
// The file name without its folder.
std::string ExtractFileName(std::string_view path);
// The last extension with its dot (".pas"); "" when there is none.
std::string ExtractFileExt(std::string_view path);
// Whether the file's extension (with its dot: ".pas") equals `ext`, ASCII
// case ignored.
bool HasFileExt(std::string_view file_name, std::string_view ext);
bool HasAnyFileExt(std::string_view file_name, std::initializer_list<std::string_view> exts);

// The user's local (non-roaming) application-data folder with a trailing
// "/": LOCALAPPDATA, else XDG_DATA_HOME, else ~/.local/share; "" when none
// of them can be had.
std::string GetLocalAppDataDir();

struct TFileVersion {
  uint16_t Major = 0;
  uint16_t Minor = 0;
  uint16_t Release = 0;
  uint16_t Build = 0;
  bool operator==(const TFileVersion&) const = default;
};

// The file version of a Windows executable's version resource. All zeros
// when the file is missing, is not an executable or has no version
// resource; EOSError when it claims to be one but its structures are
// truncated or point outside the file, or the version data cannot be read.
TFileVersion GetFileVersion(const std::string& file_name);
// "%d.%d.%d.%d" of GetFileVersion ("0.0.0.0" without a version resource).
std::string GetFileVersionString(const std::string& file_name);

using TNameValuePair = std::pair<std::string, std::string>;

// The strings of a block of NUL-ended strings that ends with an empty one
// (or with the block).
std::vector<std::string> SplitNullTerminatedStrings(std::string_view block);
// The text before the first "=" and the text after it; without "=", both
// empty ("=C:=C:\\x" gives an empty name).
TNameValuePair SplitNameValue(std::string_view text);
// This process's environment, in its order.
std::vector<TNameValuePair> GetEnvironmentPairs();

}  // namespace extension::base
