/*
 * Finds the main source files behind projects and project groups, choosing a reader by file
 * extension alone. The XML formats load the whole document and pick nodes with one XPath query,
 * while the make file format is decoded to UTF-8, split into lines and searched by hand. Entries
 * are resolved against the folder of the file that lists them, and the group readers append to the
 * caller's list without clearing it. Load, parse, query and decoding failures surface as
 * EProjectFileError with the file's name.
 */
#include "wizard/project_readers.h"

#include <unicode/ucnv.h>

#include <memory>
#include <unordered_map>

#include "extension/base/utils.h"
#include "support/utf8/utf8.h"
#include "wizard/errors.h"
#include "wizard/paths.h"

namespace wizard {
namespace {

// XPath 1.0 matches an unprefixed name only against elements in no namespace, so the default
// namespace of MSBuild files has to be bound to a prefix for the queries to find anything.
constexpr support::xmldom::Namespace kReadersMSBuild[] = {{"m", kMSBuildNamespace}};

std::vector<support::xmldom::Node> readers_select(const support::xmldom::Document& doc, const std::string& file_name,
                                                  std::string_view xpath, bool msbuild) {
  auto nodes = msbuild ? doc.select_nodes(xpath, {}, kReadersMSBuild) : doc.select_nodes(xpath);
  if (!nodes.ok()) throw EProjectFileError(file_name, nodes.error().message());
  return std::move(nodes).value();
}

std::string readers_main_source(const std::string& file_name, std::string_view xpath, bool msbuild) {
  const auto doc = LoadXmlFile(file_name);
  const auto nodes = readers_select(doc, file_name, xpath, msbuild);
  // Only the first match counts: a project with several MainSource elements, say one for each
  // property group, yields a single path.
  if (nodes.empty()) return {};
  return CombinePath(ExtractFileDir(file_name), nodes.front().text());
}

char readers_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string readers_lower_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = readers_lower(c);
  return out;
}

bool readers_starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (readers_lower(text[i]) != readers_lower(prefix[i])) return false;
  }
  return true;
}

// Trims characters up to the blank, as the IDE's own reader does.
std::string_view readers_trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// Make files of the old IDEs are in the system's ANSI code page: text that
// is not UTF-8 is read as Windows-1252.
std::string readers_decode_ansi(const std::string& file_name, const std::string& bytes) {
  std::string_view body(bytes);
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  if (support::utf8::is_valid(body)) return std::string(body);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> conv(ucnv_open("windows-1252", &status), &ucnv_close);
  if (U_FAILURE(status)) throw EProjectFileError(file_name, u_errorName(status));
  // A Windows-1252 character takes at most three bytes in UTF-8, as the euro sign does, and one
  // more byte holds the terminating NUL. With the input capped at 64 MiB by ReadFileBytes, the
  // size of about 192 MiB fits int32_t.
  std::string out(body.size() * 3 + 1, '\0');
  UErrorCode to_status = U_ZERO_ERROR;
  const int32_t n = ucnv_toAlgorithmic(UCNV_UTF8, conv.get(), out.data(), static_cast<int32_t>(out.size()),
                                       body.data(), static_cast<int32_t>(body.size()), &to_status);
  if (U_FAILURE(to_status)) throw EProjectFileError(file_name, u_errorName(to_status));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::vector<std::string_view> readers_lines(std::string_view text) {
  // The lines are views into the text, which must outlive them. "a\r\nb\n" gives "a" and "b": CR
  // LF ends one line, and a final line break adds no empty one.
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines.push_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

support::xmldom::Document LoadXmlFile(const std::string& file_name) {
  const std::string bytes = ReadFileBytes(file_name);
  support::xmldom::ParseError error;
  auto doc = support::xmldom::Document::parse(bytes, {.text_is_utf8 = false}, &error);
  if (!doc) throw EProjectFileError(file_name, error.reason, error.line, error.column);
  return std::move(doc).value();
}

bool IsProjectFile(std::string_view file_name) {
  return extension::base::HasAnyFileExt(file_name, {".dproj", ".bdsproj", ".dpr", ".dpk"});
}

bool IsMainSourceFile(std::string_view file_name) {
  return extension::base::HasAnyFileExt(file_name, {".dpr", ".dpk"});
}

bool IsProjectGroupFile(std::string_view file_name) {
  return extension::base::HasAnyFileExt(file_name, {".groupproj", ".bdsgroup", ".bpg"});
}

std::string GetMainSourceFile(const std::string& file_name) {
  if (IsMainSourceFile(file_name)) return file_name;
  if (extension::base::HasFileExt(file_name, ".dproj")) return ReadDprojMainSource(file_name);
  if (extension::base::HasFileExt(file_name, ".bdsproj")) return ReadBdsprojMainSource(file_name);
  return {};
}

std::string ReadDprojMainSource(const std::string& file_name) {
  return readers_main_source(file_name, "//m:Project/m:PropertyGroup/m:MainSource", true);
}

std::string ReadBdsprojMainSource(const std::string& file_name) {
  return readers_main_source(file_name, "//BorlandProject/Delphi.Personality/Source/Source[@Name=\"MainSource\"]",
                             false);
}

bool ReadProjectGroup(const std::string& file_name, std::vector<std::string>& projects) {
  if (extension::base::HasFileExt(file_name, ".groupproj")) {
    ReadGroupProj(file_name, projects);
  } else if (extension::base::HasFileExt(file_name, ".bdsgroup")) {
    ReadBdsGroup(file_name, projects);
  } else if (extension::base::HasFileExt(file_name, ".bpg")) {
    ReadBpg(file_name, projects);
  } else {
    return false;
  }
  return true;
}

void ReadGroupProj(const std::string& file_name, std::vector<std::string>& projects) {
  const auto doc = LoadXmlFile(file_name);
  const std::string dir = ExtractFileDir(file_name);
  std::vector<std::string> found;
  for (const auto& node : readers_select(doc, file_name, "//m:Project/m:ItemGroup/m:Projects/@Include", true)) {
    const std::string text = node.text();
    if (extension::base::HasFileExt(text, ".dproj")) found.push_back(CombinePath(dir, text));
  }
  // All or nothing: a group that fails half-way adds no entry.
  projects.insert(projects.end(), found.begin(), found.end());
}

void ReadBdsGroup(const std::string& file_name, std::vector<std::string>& projects) {
  const auto doc = LoadXmlFile(file_name);
  const std::string dir = ExtractFileDir(file_name);
  std::vector<std::string> found;
  // An entry without a Name attribute is left out along with the one named Targets, since the
  // comparison needs an attribute to be true.
  for (const auto& node :
       readers_select(doc, file_name, "//BorlandProject/Default.Personality/Projects/Projects[@Name!=\"Targets\"]", false)) {
    const std::string text = node.text();
    if (extension::base::HasFileExt(text, ".bdsproj")) found.push_back(CombinePath(dir, text));
  }
  projects.insert(projects.end(), found.begin(), found.end());
}

void ReadBpg(const std::string& file_name, std::vector<std::string>& projects) {
  // Reading and decoding can throw, and both are done before anything is appended. The views in
  // lines and targets point into this string, so it has to stay alive and unchanged to the end.
  const std::string text = readers_decode_ansi(file_name, ReadFileBytes(file_name));
  const auto lines = readers_lines(text);
  std::string_view targets;
  bool has_targets = false;
  for (std::string_view line : lines) {
    if (readers_starts_with_ascii_ci(line, "PROJECTS =")) {
      // The key "PROJECTS =" is 10 characters long, so "PROJECTS = A.exe B.bpl" leaves "A.exe
      // B.bpl" after the trim.
      targets = readers_trim(line.substr(10));
      has_targets = true;
      break;
    }
  }
  if (!has_targets) return;
  // The first line of each "<name>:" prefix, by lower-cased name, so that
  // many targets cost one pass over the lines.
  std::unordered_map<std::string, size_t> first_line;
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t colon = lines[i].find(':');
    // emplace keeps an existing key, so of two lines with the same name the earlier one wins.
    if (colon != std::string_view::npos) first_line.emplace(readers_lower_text(lines[i].substr(0, colon)), i);
  }
  const std::string dir = ExtractFileDir(file_name);
  size_t pos = 0;
  // The last target sets pos to one past the size, which ends the loop; an empty list makes one
  // pass that is skipped as an empty target.
  while (pos <= targets.size()) {
    size_t blank = targets.find(' ', pos);
    if (blank == std::string_view::npos) blank = targets.size();
    const std::string_view target = targets.substr(pos, blank - pos);
    pos = blank + 1;
    if (target.empty()) continue;
    std::optional<size_t> found;
    if (target.find(':') == std::string_view::npos) {
      auto it = first_line.find(readers_lower_text(target));
      if (it != first_line.end()) found = it->second;
    } else {
      // The keys of the map stop at the first colon, so a target that holds a colon itself, such
      // as one with a drive letter, could not match there and needs a scan of the lines.
      const std::string prefix = std::string(target) + ":";
      for (size_t i = 0; i < lines.size() && !found; ++i) {
        if (readers_starts_with_ascii_ci(lines[i], prefix)) found = i;
      }
    }
    if (!found) continue;
    // Both lookups matched the name and its colon, so the offset lies within the line. "A.exe:
    // src\A.dpr" is cut at 6 and trimmed to "src\A.dpr".
    projects.push_back(CombinePath(dir, readers_trim(lines[*found].substr(target.size() + 1))));
  }
}

}  // namespace wizard
