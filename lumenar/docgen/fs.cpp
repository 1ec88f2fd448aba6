#include "lumenar/docgen/fs.h"

#include <fmt/format.h>

#include "lumenar/errors/generator_errors.h"
#include "platform/fs/file_ops.h"
#include "support/log/log.h"
#include "support/utf8/utf8.h"
#include "support/winpath/winpath.h"

namespace lumenar::docgen {

namespace {

constexpr std::string_view kFsLog = "lumenar::docgen::fs";
constexpr size_t kMaxPathBytes = 260;

std::string fs_display(std::string_view path) { return support::utf8::to_valid_lossy(path); }

bool is_reserved(char c) {
  switch (c) {
    case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
      return true;
    default:
      return static_cast<unsigned char>(c) < 32;
  }
}

}  // namespace

support::Status validate_dry_run_path(std::string_view path) {
  if (path.size() > kMaxPathBytes) return support::Error(fmt::format("Path too long ({}): {}", path.size(), fs_display(path)));
  // Both separators count, as on Windows.
  const std::string_view name = support::winpath::file_name(path);
  if (name.empty() || !support::utf8::is_valid(name)) return {};
  for (char c : name)
    if (is_reserved(c)) return support::Error(fmt::format("Invalid path: {} ({})", fs_display(path), name));
  return {};
}

support::Status DiskFileSystem::create_dir_all(std::string_view path) const {
  support::Status r = platform::fs::create_dir_all(path);
  if (!r) return errors::create_dirs_error(path, std::move(r).error());
  return {};
}

support::Result<uint64_t> DiskFileSystem::copy(std::string_view from, std::string_view to) const {
  support::Result<uint64_t> r = platform::fs::copy_file(from, to);
  if (!r) return errors::copy_file_error(from, to, std::move(r).error());
  return r;
}

support::Status DiskFileSystem::write(std::string_view path, std::string_view bytes) const {
  support::Status r = platform::fs::write_file(path, bytes);
  if (!r) return errors::write_file_error(path, std::move(r).error());
  return {};
}

support::Result<std::unique_ptr<PendingFile>> FileSystem::create(std::string_view) const {
  return std::unique_ptr<PendingFile>();
}

support::Status FileSystem::fill(std::unique_ptr<PendingFile>, std::string_view path, std::string_view bytes) const {
  return write(path, bytes);
}

namespace {

struct CreatedOnDisk final : PendingFile {
  explicit CreatedOnDisk(platform::fs::CreatedFile f) : file(std::move(f)) {}
  platform::fs::CreatedFile file;
};

}  // namespace

support::Result<std::unique_ptr<PendingFile>> DiskFileSystem::create(std::string_view path) const {
  support::Result<platform::fs::CreatedFile> r = platform::fs::create_file(path);
  if (!r) return errors::write_file_error(path, std::move(r).error());
  return std::unique_ptr<PendingFile>(new CreatedOnDisk(std::move(*r)));
}

support::Status DiskFileSystem::fill(std::unique_ptr<PendingFile> file, std::string_view path,
                                     std::string_view bytes) const {
  auto* created = dynamic_cast<CreatedOnDisk*>(file.get());
  if (created == nullptr) return write(path, bytes);
  support::Status r = platform::fs::fill_file(std::move(created->file), bytes);
  if (!r) return errors::write_file_error(path, std::move(r).error());
  return {};
}

support::Status DryRunFileSystem::create_dir_all(std::string_view path) const {
  SUPPORT_TRY(validate_dry_run_path(path));
  support::log::trace(kFsLog, "(dry-run) create_dir_all: {}", fs_display(path));
  return {};
}

support::Result<uint64_t> DryRunFileSystem::copy(std::string_view from, std::string_view to) const {
  SUPPORT_TRY(validate_dry_run_path(from));
  SUPPORT_TRY(validate_dry_run_path(to));
  support::log::trace(kFsLog, "(dry-run) copy file {} to {}", fs_display(from), fs_display(to));
  return uint64_t{0};
}

support::Status DryRunFileSystem::write(std::string_view path, std::string_view bytes) const {
  SUPPORT_TRY(validate_dry_run_path(path));
  support::log::trace(kFsLog, "(dry-run) write {} ({} bytes)", fs_display(path), bytes.size());
  return {};
}

}  // namespace lumenar::docgen
