/*
 * Does the wizard's path arithmetic for Windows and slash-rooted paths, and the reading and
 * writing of its text files. Splitting and comparing work on the text alone, without looking at
 * the disk, and accept either separator. Where a drive or share prefix ends is left to
 * support::winpath, and that length limits how much of a path may be cut off. Failed reads and
 * writes become exceptions that carry the file name.
 */
#include "wizard/paths.h"

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "extension/base/exceptions.h"
#include "extension/base/utils.h"
#include "platform/fs/local_file.h"
#include "support/winpath/winpath.h"
#include "wizard/errors.h"

namespace wizard {
namespace {

bool paths_is_separator(char c) { return c == '\\' || c == '/'; }

// Folds only A to Z, by the distance 32 between the cases, so the bytes of a longer UTF-8 sequence
// pass unchanged and no locale is involved.
char paths_ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool paths_same_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (paths_ascii_lower(a[i]) != paths_ascii_lower(b[i])) return false;
  }
  return true;
}

// The components after the prefix and root, "." and ".." resolved.
std::vector<std::string_view> paths_components(std::string_view normalized, size_t skip) {
  // The entries are views into the normalized text, so the caller has to keep that string alive as
  // long as the result.
  std::vector<std::string_view> out;
  size_t i = skip;
  while (i < normalized.size()) {
    while (i < normalized.size() && paths_is_separator(normalized[i])) ++i;
    size_t end = i;
    while (end < normalized.size() && !paths_is_separator(normalized[end])) ++end;
    if (end > i) out.push_back(normalized.substr(i, end - i));
    i = end;
  }
  return out;
}

}  // namespace

std::string MakeRelativePath(std::string_view from_dir, std::string_view to_path) {
  auto slash_rooted = [](std::string_view p) {
    return !p.empty() && p.front() == '/' && support::winpath::parse_prefix(p).kind == support::winpath::PrefixKind::None;
  };
  bool case_sensitive;
  std::string from;
  std::string to;
  size_t skip_from = 0;
  size_t skip_to = 0;
  if (slash_rooted(from_dir) && slash_rooted(to_path)) {
    case_sensitive = true;
    from = support::winpath::normalize(from_dir);
    to = support::winpath::normalize(to_path);
    skip_from = skip_to = 1;
  } else {
    if (!support::winpath::is_absolute(from_dir) || !support::winpath::is_absolute(to_path)) {
      return std::string(to_path);
    }
    if (!support::winpath::equal(support::winpath::prefix(from_dir), support::winpath::prefix(to_path))) {
      return std::string(to_path);
    }
    case_sensitive = false;
    from = support::winpath::normalize(from_dir);
    to = support::winpath::normalize(to_path);
    skip_from = support::winpath::parse_prefix(from).length;
    skip_to = support::winpath::parse_prefix(to).length;
  }
  // From "C:\Work\Docs" to "C:\Work\Src\A.dpr" the lists are Work, Docs and Work, Src, A.dpr. One
  // component is shared, so one ".." climbs out of Docs and the rest of the target follows:
  // "..\Src\A.dpr".
  const auto a = paths_components(from, skip_from);
  const auto b = paths_components(to, skip_to);
  size_t common = 0;
  while (common < a.size() && common < b.size() &&
         (case_sensitive ? a[common] == b[common] : paths_same_ascii(a[common], b[common]))) {
    ++common;
  }
  std::string out;
  // The target is the folder itself or lies below it, so there is nothing to climb; for the folder
  // itself the result is just ".".
  if (common == a.size()) {
    out = ".";
  } else {
    for (size_t i = common; i < a.size(); ++i) out += i == common ? ".." : "\\..";
  }
  for (size_t i = common; i < b.size(); ++i) {
    out += '\\';
    out.append(b[i]);
  }
  return out;
}

std::string CombinePath(std::string_view base_dir, std::string_view path) {
  return extension::base::ExpandRelativePath(base_dir, path);
}

std::string ExpandEnvironmentVariables(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = text.find('%', i);
    if (open == std::string_view::npos) break;
    const size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(i, open - i));
    const std::string name(text.substr(open + 1, close - open - 1));
    // An empty name, from "%%", is not looked up. In "100%%HOME%" the first pair yields one "%",
    // and the scan resumes at the second sign, which then opens HOME.
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value != nullptr) {
      out.append(value);
      i = close + 1;
    } else {
      // Not a reference: the second "%" may open the next one.
      out.push_back('%');
      out.append(name);
      i = close;
    }
  }
  out.append(text.substr(i));
  return out;
}

std::string ExtractFileDir(std::string_view path) {
  // The cut falls just behind the last separator or colon, so "C:a.txt" gives "C:" and a bare file
  // name leaves 0.
  size_t cut = path.size();
  while (cut > 0 && !paths_is_separator(path[cut - 1]) && path[cut - 1] != ':') --cut;
  if (cut == 0) return {};
  std::string_view dir = path.substr(0, cut);
  // Keep the separator of a root ("/", "C:\").
  const size_t root = support::winpath::parse_prefix(dir).length;
  while (dir.size() > root + 1 && paths_is_separator(dir.back())) dir.remove_suffix(1);
  // A prefix other than a drive, such as a share, stands without its separator, whereas "C:\"
  // needs it: "C:" alone means the current folder of that drive.
  if (dir.size() == root + 1 && root > 0 && paths_is_separator(dir.back()) &&
      support::winpath::parse_prefix(dir).kind != support::winpath::PrefixKind::Drive) {
    dir.remove_suffix(1);
  }
  return std::string(dir);
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  size_t start = path.size();
  while (start > 0 && !paths_is_separator(path[start - 1]) && path[start - 1] != ':') --start;
  // "/a.b/c" has its last dot at 2 but its file name starts at 5, so the dot belongs to the folder
  // and ".x" is appended: "/a.b/c.x".
  const size_t dot = path.rfind('.');
  std::string out(path);
  if (dot != std::string_view::npos && dot >= start) out.resize(dot);
  out.append(ext);
  return out;
}

bool FileExists(const std::string& path) { return platform::fs::is_local_file(path); }

void WriteTextFile(const std::string& file_name, std::string_view text) {
  std::string bytes = "\xEF\xBB\xBF";
  bytes.append(text);
  auto written = platform::fs::write_replacing(file_name, bytes);
  if (!written.ok()) {
    throw extension::base::EInOutError(
        fmt::format("Cannot write the file \"{}\": {}", file_name, written.error().message()));
  }
}

std::string ReadFileBytes(const std::string& file_name) {
  const std::string too_large = fmt::format("the file is larger than {} MiB", kMaxTextFileSize >> 20);
  struct stat st {};
  // Checking the size first avoids loading a huge file. When stat fails or the path is no regular
  // file, the outcome is left to the read below.
  if (::stat(file_name.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<unsigned long long>(st.st_size) > kMaxTextFileSize) {
    throw EProjectFileError(file_name, too_large);
  }
  auto bytes = platform::fs::read_local_file(file_name);
  if (!bytes.ok()) throw EProjectFileError(file_name, bytes.error().message());
  // The file may have grown since it was measured.
  if (bytes->size() > kMaxTextFileSize) throw EProjectFileError(file_name, too_large);
  return std::move(bytes).value();
}

}  // namespace wizard
