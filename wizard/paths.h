#pragma once
// Path functions of the wizard. Paths are Windows paths (drive letters,
// both separators) or Linux paths rooted at "/"; relative results are
// written with backslashes, so a project file reads the same on either
// system, while a "/"-rooted path keeps its slashes.

#include <string>
#include <string_view>

namespace wizard {

// The relative path from the folder `from_dir` to `to_path`, starting with a
// dot segment (".\src\Project1.dpr", "..\lib\Package1.dpk"). When no
// relative path exists (another drive or share, a "/"-rooted path against a
// drive path, either path relative) `to_path` comes back unchanged. Drive
// and share paths compare ASCII case-insensitively, "/"-rooted ones exactly.
std::string MakeRelativePath(std::string_view from_dir, std::string_view to_path);

// `path` when it is not relative (empty, one character, rooted at a
// separator, or with a colon second); otherwise `base_dir`, one delimiter
// and `path`, with "." and ".." resolved when `base_dir` is not relative
// itself. An empty `base_dir` gives `path`.
std::string CombinePath(std::string_view base_dir, std::string_view path);

// `text` with each %NAME% of a set environment variable replaced by its
// value; names that are not set stay as written, and so does a lone "%".
// Names are matched exactly (the environment is case-sensitive here).
std::string ExpandEnvironmentVariables(std::string_view text);

// The folder of a path (without a trailing separator, except for a root);
// "" when the path has no folder part.
std::string ExtractFileDir(std::string_view path);

// `path` with the extension of its file name (from its last dot) replaced
// by `ext` (with its dot), or `ext` appended when it has none.
std::string ChangeFileExt(std::string_view path, std::string_view ext);

// Whether the file named by a local path exists as a regular file.
bool FileExists(const std::string& path);

// Writes `text` as UTF-8 with a byte-order mark, creating missing folders.
// The bytes go to a temporary file beside the target that is then renamed
// over it, so a failed write never leaves a truncated file behind.
// EInOutError naming the file and the system's reason.
void WriteTextFile(const std::string& file_name, std::string_view text);

// The bytes of a local file, at most kMaxTextFileSize of them.
// EProjectFileError naming the file when it cannot be read or is larger.
inline constexpr size_t kMaxTextFileSize = 64u << 20;
std::string ReadFileBytes(const std::string& file_name);

}  // namespace wizard
