/*
 * Converts between date values and Unix seconds, takes paths and file names apart or joins them,
 * and splits raw strings into lists and pairs. A local time is first shifted by its zone offset
 * and then goes through the UTC conversion, so the rounding and the exact range check sit in one
 * place. The file-name routines rest on one pair of helpers and so agree on where a name and its
 * extension begin. Those helpers pass views into the caller's text, while the extracted strings
 * are returned as copies.
 */
#include "extension/base/utils.h"

#include <cmath>
#include <ctime>
#include <filesystem>

#include <fmt/format.h>

#include "extension/base/exceptions.h"
#include "platform/process/environment.h"
#include "support/winpath/winpath.h"

// Declared at global scope so that it names the C library's array; inside the namespace it would
// be a different variable.
extern char** environ;

namespace extension::base {

int32_t UtcDateTimeToUnixTime(TDateTime utc) {
  const double seconds = (utc - kUnixEpochDateTime) * 86400.0;
  // Round half to even regardless of the thread's rounding mode.
  double rounded = std::floor(seconds);
  const double fraction = seconds - rounded;
  // An exact half moves up only from an odd floor: 2.5 stays 2, 3.5 becomes 4 and -2.5 (floor -3)
  // becomes -2.
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0.0)) rounded += 1.0;
  // Written as a negated "inside" test so that NaN, for which both comparisons are false, also
  // throws instead of reaching the cast.
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) {
    throw EArgumentOutOfRangeException("Date outside the range of Unix time stamps");
  }
  return static_cast<int32_t>(rounded);
}

int32_t DateTimeToUnixTime(TDateTime local) {
  const double local_seconds = (local - kUnixEpochDateTime) * 86400.0;
  // A coarse bound, wider than 32 bits: it keeps the cast to time_t defined and leaves room for
  // the zone offset. The exact limit is checked after the shift.
  if (!(local_seconds > -4e9 && local_seconds < 4e9)) {
    throw EArgumentOutOfRangeException("Date outside the range of Unix time stamps");
  }
  // The wall-clock time as if it were UTC, then read back as local time: the
  // difference is the zone's offset at that moment.
  const auto whole = static_cast<std::time_t>(std::floor(local_seconds));
  std::tm wall{};
  gmtime_r(&whole, &wall);
  // gmtime_r sets this to 0, meaning standard time; -1 makes mktime work out itself whether
  // daylight saving applies on that date.
  wall.tm_isdst = -1;
  const std::time_t utc_whole = mktime(&wall);
  const double offset_seconds = static_cast<double>(whole) - static_cast<double>(utc_whole);
  // Two hours east of UTC, 12:00 on the epoch day gives whole 43200 and utc_whole 36000, so 7200
  // seconds are taken off. Shifting `local` and not the whole seconds keeps the fraction for the
  // rounding.
  return UtcDateTimeToUnixTime(local - offset_seconds / 86400.0);
}

bool IsRelativePath(std::string_view path) {
  return path.size() >= 2 && path[0] != '\\' && path[0] != '/' && path[1] != ':';
}

namespace {

bool utils_is_separator(char c) { return c == '\\' || c == '/'; }

// Resolves "." and ".." lexically, keeping a trailing delimiter.
std::string utils_canonicalize(const std::string& path, char delimiter) {
  std::string out = support::winpath::normalize(path);
  if (delimiter == '/') out = support::winpath::to_slashes(out);
  // Puts back a trailing delimiter that normalizing dropped; the empty test must come before
  // back().
  if (!path.empty() && utils_is_separator(path.back()) && (out.empty() || !utils_is_separator(out.back()))) {
    out.push_back(delimiter);
  }
  return out;
}

}  // namespace

std::string ExpandRelativePath(std::string_view base, std::string_view path) {
  if (!IsRelativePath(path) || base.empty()) return std::string(path);
  // A base with "/" and no "\\" counts as slash style even without a leading "/": "C:/proj" does,
  // "C:\\a/b" does not.
  const bool unix_style =
      base.front() == '/' || (base.find('/') != std::string_view::npos && base.find('\\') == std::string_view::npos);
  const char delimiter = unix_style ? '/' : '\\';
  std::string joined(base);
  if (!utils_is_separator(joined.back())) joined.push_back(delimiter);
  joined.append(path);
  // With a relative base there is no root to resolve against, so any ".." stays in the result.
  if (IsRelativePath(base)) return joined;
  return utils_canonicalize(joined, delimiter);
}

void EnsureDirectory(const std::string& dir) {
  std::error_code ec;
  if (!dir.empty()) std::filesystem::create_directories(dir, ec);
  // The error_code overloads report failure without throwing. The is_directory test also catches a
  // plain file that already has this name.
  if (dir.empty() || ec || !std::filesystem::is_directory(dir, ec)) {
    throw EInOutError(fmt::format("Cannot access or create the path: \"{}\"", dir));
  }
}

namespace {

// The file name: the text after the last separator or drive colon.
std::string_view utils_file_name(std::string_view path) {
  // The colon counts as well, so "C:a.pas" gives "a.pas"; a path ending in a separator gives an
  // empty name.
  const size_t cut = path.find_last_of("\\/:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The extension with its dot, or "".
std::string_view utils_file_ext(std::string_view path) {
  // Searching the name alone keeps a dot in a folder from counting: "a.b\\c" has no extension. A
  // name such as ".cfg" is all extension.
  std::string_view name = utils_file_name(path);
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

bool utils_same_ascii_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Folds A-Z by hand, so the result does not depend on the locale and bytes outside ASCII must
    // match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string ExtractFileBaseName(std::string_view path) {
  std::string_view name = utils_file_name(path);
  // The extension is always a tail of the name, so this cannot remove too much: "Unit.Main.pas"
  // leaves "Unit.Main".
  name.remove_suffix(utils_file_ext(name).size());
  return std::string(name);
}

std::string ExtractFileName(std::string_view path) { return std::string(utils_file_name(path)); }

std::string ExtractFileExt(std::string_view path) { return std::string(utils_file_ext(path)); }

bool HasFileExt(std::string_view file_name, std::string_view ext) {
  return utils_same_ascii_text(utils_file_ext(file_name), ext);
}

bool HasAnyFileExt(std::string_view file_name, std::initializer_list<std::string_view> exts) {
  const std::string_view own = utils_file_ext(file_name);
  for (std::string_view ext : exts) {
    // An "" in the list matches a name without an extension.
    if (utils_same_ascii_text(own, ext)) return true;
  }
  return false;
}

std::string GetLocalAppDataDir() {
  auto dir = platform::process::local_appdata_dir();
  if (!dir || dir->empty()) return {};
  std::string out = std::move(*dir);
  if (out.back() != '/') out.push_back('/');
  return out;
}

std::string GetFileVersionString(const std::string& file_name) {
  const TFileVersion v = GetFileVersion(file_name);
  return fmt::format("{}.{}.{}.{}", v.Major, v.Minor, v.Release, v.Build);
}

std::vector<std::string> SplitNullTerminatedStrings(std::string_view block) {
  std::vector<std::string> out;
  while (!block.empty()) {
    const size_t end = block.find('\0');
    std::string_view item = block.substr(0, end);
    if (item.empty()) break;
    out.emplace_back(item);
    // Must come before the next step: npos + 1 wraps to 0, nothing would be removed and the loop
    // would never end.
    if (end == std::string_view::npos) break;
    block.remove_prefix(end + 1);
  }
  return out;
}

TNameValuePair SplitNameValue(std::string_view text) {
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) return {};
  // Only the first "=" splits, so "A=b=c" gives "A" and "b=c".
  return {std::string(text.substr(0, eq)), std::string(text.substr(eq + 1))};
}

std::vector<TNameValuePair> GetEnvironmentPairs() {
  std::vector<TNameValuePair> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.push_back(SplitNameValue(*e));
  return out;
}

}  // namespace extension::base
