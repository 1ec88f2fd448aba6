/*
 * Carries out the file operations of a build in three ways. The FileSystem defaults do nothing,
 * report that they have nothing, or fall back on a simpler call; DiskFileSystem hands the work to
 * platform::fs and wraps its failures in errors that name the path; DryRunFileSystem checks the
 * paths and logs what would change. A new file can be made in two steps, create and then fill,
 * where a null pending file means that fill writes by path. The output locks are objects that hold
 * the lock until they are destroyed.
 */
#include "lumenar/docgen/fs.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lumenar/errors/generator_errors.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/local_file.h"
#include "support/log/log.h"
#include "support/utf8/utf8.h"
#include "support/winpath/winpath.h"

namespace lumenar::docgen {

namespace {

constexpr std::string_view kFsLog = "lumenar::docgen::fs";
constexpr size_t kMaxPathBytes = 260;

// Paths may hold bytes that are not UTF-8, so they are made valid before they go into a message.
std::string fs_display(std::string_view path) { return support::utf8::to_valid_lossy(path); }

bool is_reserved(char c) {
  switch (c) {
    case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
      return true;
    default:
      // Control characters count as reserved. Without the cast, bytes from 0x80 up would be
      // negative where char is signed, and every non-ASCII name would be refused.
      return static_cast<unsigned char>(c) < 32;
  }
}

}  // namespace

// The length limit covers the whole path in bytes: 260 pass, 261 fail. Reserved characters are
// looked for in the last component only, so the colon and separators of "C:/out/a.htm" do no harm,
// while "C:/out/a?.htm" is refused for its question mark.
support::Status validate_dry_run_path(std::string_view path) {
  if (path.size() > kMaxPathBytes) return support::Error(fmt::format("Path too long ({}): {}", path.size(), fs_display(path)));
  // Both separators count, as on Windows.
  const std::string_view name = support::winpath::file_name(path);
  // A path with no last component has nothing to check, and a name that is not valid UTF-8 is let
  // through as well.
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

// The root is ignored here; only the disk version keeps the new folders within it.
support::Status FileSystem::create_dir_within(std::string_view, std::string_view path) const {
  return create_dir_all(path);
}

// Success with a null pointer: no lock is held, and callers must not dereference the result
// without a check.
support::Result<std::unique_ptr<FolderLock>> FileSystem::lock_output_dir(std::string_view) const {
  return std::unique_ptr<FolderLock>();
}

support::Result<std::unique_ptr<FolderLock>> FileSystem::lock_output_file(std::string_view) const {
  return std::unique_ptr<FolderLock>();
}

// An empty optional is also what the disk version gives for a file that is not there, so callers
// need no special case.
support::Result<std::optional<std::string>> FileSystem::read(std::string_view) const {
  return std::optional<std::string>();
}

support::Result<bool> FileSystem::remove_within(std::string_view, std::string_view) const { return false; }

std::optional<FileId> FileSystem::file_id(std::string_view) const { return std::nullopt; }

// As with the locks, success may come with a null pointer, which means that nothing can be
// appended.
support::Result<std::unique_ptr<AppendFile>> FileSystem::open_append(std::string_view) const {
  return std::unique_ptr<AppendFile>();
}

void FileSystem::remove_leftovers(std::string_view) const {}

namespace {

// Released when dropped; a folder the lock had to make goes too when the
// build left nothing in it (a build cancelled before its first file).
struct DiskFolderLock final : FolderLock {
  // `made` is empty when the folder was there before the lock; the destructor then leaves the
  // folder alone.
  DiskFolderLock(platform::fs::FileLock l, std::string made) : lock(std::move(l)), made_folder(std::move(made)) {}
  ~DiskFolderLock() override {
    // The lock is let go before the folder is tried, because the lock file lies in that folder.
    // Left to the member's own destruction, it would still be held while remove_empty_dir runs.
    lock = platform::fs::FileLock();
    if (!made_folder.empty()) platform::fs::remove_empty_dir(made_folder);
  }
  platform::fs::FileLock lock;
  std::string made_folder;
};

support::Result<std::optional<std::string>> read_from_disk(std::string_view path) {
  // A path whose metadata cannot be had counts as absent and is no error. Only a failed read of a
  // path that was found becomes one.
  if (!platform::fs::metadata(path).ok()) return std::optional<std::string>();
  support::Result<std::string> bytes = platform::fs::read_file(path);
  if (!bytes) return errors::read_file_error(path, std::move(bytes).error());
  return std::optional<std::string>(std::move(*bytes));
}

}  // namespace

support::Status DiskFileSystem::create_dir_within(std::string_view root, std::string_view path) const {
  std::vector<std::string> replaced;
  support::Status r = platform::fs::create_dir_all_within(root, path, &replaced);
  // Runs before the result is checked, so links already replaced are logged even when a later step
  // of the call failed.
  for (const std::string& link : replaced)
    support::log::warn(kFsLog, "Replaced the symbolic link {}, which led out of the output folder {}, by a folder",
                       fs_display(link), fs_display(root));
  if (!r) return errors::create_dirs_error(path, std::move(r).error());
  return {};
}

namespace {

// The lock at `path`, guarding `what` (a folder or a file) for the build.
support::Result<platform::fs::FileLock> take_lock(const std::string& path, std::string_view what, bool folder) {
  support::Result<platform::fs::FileLock> lock = platform::fs::FileLock::try_acquire_naming_holder(path);
  if (!lock) {
    const std::string_view why = lock.error().message();
    // The start of the message is all that tells a lock held by another build from any other
    // failure. If the wording in try_acquire_naming_holder changes, this test must change with it,
    // or a busy output is reported as a write error.
    if (why.starts_with("held by"))
      return folder ? errors::output_dir_in_use_error(what, why) : errors::output_file_in_use_error(what, why);
    return errors::write_file_error(path, std::move(lock).error());
  }
  // A lock that cannot guard is still returned: the build goes on with only this warning.
  if (!lock->guards())
    support::log::warn(kFsLog,
                       "The file system of {} cannot lock files: a second build writing there at the same time "
                       "would not be stopped",
                       fs_display(what));
  return lock;
}

}  // namespace

support::Result<std::unique_ptr<FolderLock>> DiskFileSystem::lock_output_dir(std::string_view root) const {
  // Must be asked before create_dir_all, after which the folder exists in either case and the
  // destructor could not tell whether the build made it.
  const bool existed = platform::fs::metadata(root).ok();
  SUPPORT_TRY(create_dir_all(root));
  const std::string path = support::winpath::to_slashes(root) + "/" + std::string(kOutputLockFile);
  support::Result<platform::fs::FileLock> lock = take_lock(path, root, true);
  if (!lock) return std::move(lock).error();
  return std::unique_ptr<FolderLock>(new DiskFolderLock(std::move(*lock), existed ? std::string() : std::string(root)));
}

support::Result<std::unique_ptr<FolderLock>> DiskFileSystem::lock_output_file(std::string_view file) const {
  const std::string slashed = support::winpath::to_slashes(file);
  const size_t slash = slashed.rfind('/');
  // "out/help.chm" gives the folder "out", and a bare "help.chm" gives ".". For "/help.chm" the
  // slash is at 0, and the minimum of 1 keeps "/" instead of an empty folder; the lock path below
  // then drops that "/" so as not to begin with two slashes.
  const std::string folder = slash == std::string::npos ? std::string(".") : slashed.substr(0, std::max<size_t>(slash, 1));
  const bool existed = platform::fs::metadata(folder).ok();
  SUPPORT_TRY(create_dir_all(folder));
  // Hidden beside the file, there only while the build runs.
  const std::string path = (folder == "/" ? std::string() : folder) + "/." +
                           slashed.substr(slash == std::string::npos ? 0 : slash + 1) + std::string(kOutputLockFile);
  // The lock is taken on the hidden path, but the messages name the output file, which is what the
  // user knows.
  support::Result<platform::fs::FileLock> lock = take_lock(path, file, false);
  if (!lock) return std::move(lock).error();
  return std::unique_ptr<FolderLock>(new DiskFolderLock(std::move(*lock), existed ? std::string() : folder));
}

support::Result<std::optional<std::string>> DiskFileSystem::read(std::string_view path) const {
  return read_from_disk(path);
}

// The bool from the platform call is passed on unchanged; only a failure is rewrapped, to name the
// path.
support::Result<bool> DiskFileSystem::remove_within(std::string_view root, std::string_view path) const {
  support::Result<bool> r = platform::fs::remove_file_within(root, path);
  if (!r) return errors::remove_file_error(path, std::move(r).error());
  return r;
}

// The device and inode together identify a file, so two spellings of one path can be recognised as
// the same file. No identity gives nullopt, not an error.
std::optional<FileId> DiskFileSystem::file_id(std::string_view path) const {
  const std::optional<platform::fs::FileIdentity> id = platform::fs::identity_of(path);
  if (!id) return std::nullopt;
  return FileId{id->device, id->inode};
}

namespace {

struct DiskAppendFile final : AppendFile {
  // Keeps its own copy of the path, since the caller's view may be gone when a later append fails
  // and has to name the file.
  DiskAppendFile(platform::fs::AppendingFile f, std::string p) : file(std::move(f)), path(std::move(p)) {}
  support::Status append(std::string_view bytes) override {
    support::Status r = file.append(bytes);
    if (!r) return errors::write_file_error(path, std::move(r).error());
    return {};
  }
  platform::fs::AppendingFile file;
  std::string path;
};

}  // namespace

support::Result<std::unique_ptr<AppendFile>> DiskFileSystem::open_append(std::string_view path) const {
  support::Result<platform::fs::AppendingFile> file = platform::fs::AppendingFile::open(path);
  if (!file) return errors::write_file_error(path, std::move(file).error());
  return std::unique_ptr<AppendFile>(new DiskAppendFile(std::move(*file), std::string(path)));
}

void DiskFileSystem::remove_leftovers(std::string_view folder) const {
  platform::fs::remove_replacement_files(folder);
}

// Reads the real disk even in a dry run, as reading changes nothing.
support::Result<std::optional<std::string>> DryRunFileSystem::read(std::string_view path) const {
  return read_from_disk(path);
}

// Answers true for any path that passes the check, without looking whether the file exists.
support::Result<bool> DryRunFileSystem::remove_within(std::string_view, std::string_view path) const {
  SUPPORT_TRY(validate_dry_run_path(path));
  support::log::trace(kFsLog, "(dry-run) remove {}", fs_display(path));
  return true;
}

// Null tells the later fill that no file was opened and that it must write by path.
support::Result<std::unique_ptr<PendingFile>> FileSystem::create(std::string_view) const {
  return std::unique_ptr<PendingFile>();
}

void FileSystem::announce(std::string_view) const {}

// Falls back on create, so a file system without a special way for announced files needs to supply
// only that one.
support::Result<std::unique_ptr<PendingFile>> FileSystem::create_announced(std::string_view path) const {
  return create(path);
}

std::optional<std::vector<std::string>> FileSystem::folder_names(std::string_view) const { return std::nullopt; }

support::Result<std::unique_ptr<PendingFile>> FileSystem::create_unlisted(std::string_view path) const {
  return create(path);
}

// The pending file is dropped unused and the whole content goes through write.
support::Status FileSystem::fill(std::unique_ptr<PendingFile>, std::string_view path, std::string_view bytes) const {
  return write(path, bytes);
}

// The spares are left untouched; only the disk version makes use of them.
support::Status FileSystem::fill_reusing(std::unique_ptr<PendingFile> file, std::string_view path,
                                         std::string_view bytes, platform::fs::ReplacementSpares&) const {
  return fill(std::move(file), path, bytes);
}

namespace {

// Carries the open file from create to fill, which finds it again by a dynamic_cast to this type.
struct CreatedOnDisk final : PendingFile {
  explicit CreatedOnDisk(platform::fs::CreatedFile f) : file(std::move(f)) {}
  platform::fs::CreatedFile file;
};

}  // namespace

namespace {

// Shared by create and create_unlisted, which differ only in look_first: true for the former,
// false for the latter.
support::Result<std::unique_ptr<PendingFile>> create_on_disk(std::string_view path, bool look_first) {
  support::Result<platform::fs::CreatedFile> r = platform::fs::create_file(path, look_first);
  if (!r) return errors::write_file_error(path, std::move(r).error());
  return std::unique_ptr<PendingFile>(new CreatedOnDisk(std::move(*r)));
}

}  // namespace

support::Result<std::unique_ptr<PendingFile>> DiskFileSystem::create(std::string_view path) const {
  return create_on_disk(path, true);
}

std::optional<std::vector<std::string>> DiskFileSystem::folder_names(std::string_view folder) const {
  support::Result<std::vector<std::string>> names = platform::fs::read_dir_names(folder);
  // The reason for the failure is dropped; callers learn only that the names are unknown, which
  // differs from an empty list.
  if (!names) return std::nullopt;
  return std::move(*names);
}

support::Result<std::unique_ptr<PendingFile>> DiskFileSystem::create_unlisted(std::string_view path) const {
  return create_on_disk(path, false);
}

support::Status DiskFileSystem::fill(std::unique_ptr<PendingFile> file, std::string_view path,
                                     std::string_view bytes) const {
  auto* created = dynamic_cast<CreatedOnDisk*>(file.get());
  // The cast also yields null for a null pending file, so both that and one of another type end in
  // a plain write by path.
  if (created == nullptr) return write(path, bytes);
  support::Status r = platform::fs::fill_file(std::move(created->file), bytes);
  if (!r) return errors::write_file_error(path, std::move(r).error());
  return {};
}

// Works as fill does, but lends the caller's spares to fill_file; the reference must stay valid
// for the whole call.
support::Status DiskFileSystem::fill_reusing(std::unique_ptr<PendingFile> file, std::string_view path,
                                             std::string_view bytes, platform::fs::ReplacementSpares& spares) const {
  auto* created = dynamic_cast<CreatedOnDisk*>(file.get());
  if (created == nullptr) return write(path, bytes);
  support::Status r = platform::fs::fill_file(std::move(created->file), bytes, &spares);
  if (!r) return errors::write_file_error(path, std::move(r).error());
  return {};
}

support::Status DryRunFileSystem::create_dir_all(std::string_view path) const {
  SUPPORT_TRY(validate_dry_run_path(path));
  support::log::trace(kFsLog, "(dry-run) create_dir_all: {}", fs_display(path));
  return {};
}

// Both paths are checked, the source too. The result is 0 bytes, so sizes summed from copies stay
// at zero in a dry run.
support::Result<uint64_t> DryRunFileSystem::copy(std::string_view from, std::string_view to) const {
  SUPPORT_TRY(validate_dry_run_path(from));
  SUPPORT_TRY(validate_dry_run_path(to));
  support::log::trace(kFsLog, "(dry-run) copy file {} to {}", fs_display(from), fs_display(to));
  return uint64_t{0};
}

// Only the size of the content is used, for the log; the bytes go nowhere.
support::Status DryRunFileSystem::write(std::string_view path, std::string_view bytes) const {
  SUPPORT_TRY(validate_dry_run_path(path));
  support::log::trace(kFsLog, "(dry-run) write {} ({} bytes)", fs_display(path), bytes.size());
  return {};
}

}  // namespace lumenar::docgen
