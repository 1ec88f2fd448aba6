#include "platform/fs/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "support/winpath/winpath.h"

namespace platform::fs {

namespace {

namespace winpath = support::winpath;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, so that a failed close (a delayed write error) is seen.
  int close() {
    const int r = ::close(fd_);
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

// The on-disk form of a path, or ENOENT for one that cannot exist here.
support::Result<std::string> local(std::string_view path) {
  if (path.empty() || is_foreign_path(path)) return os_error(ENOENT);
  return winpath::to_slashes(path);
}

support::Status write_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

support::Result<std::string> read_file(std::string_view path, uint64_t max_size) {
  support::Result<std::string> p = local(path);
  if (!p) return p;
  // Non-blocking, so that opening a FIFO cannot hang before it is refused.
  Fd fd(::open(p->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return os_error(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return support::Error("not a regular file");
  const auto too_large = [&] {
    return support::Error(fmt::format("larger than the limit of {} bytes", max_size));
  };
  if (static_cast<uint64_t>(st.st_size) > max_size) return too_large();

  // The file may change while it is read: read to the end, never past the cap.
  std::string out;
  out.resize(static_cast<size_t>(st.st_size) + 1);
  size_t used = 0;
  while (true) {
    if (used == out.size()) {
      if (used > max_size) return too_large();
      out.resize(std::min<uint64_t>(max_size + 1, uint64_t{out.size()} * 2));
    }
    const ssize_t n = ::read(fd.get(), out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  if (used > max_size) return too_large();
  out.resize(used);
  return out;
}

support::Result<Metadata> metadata(std::string_view path) {
  support::Result<std::string> p = local(path);
  if (!p) return std::move(p).error();
  struct stat st {};
  if (::stat(p->c_str(), &st) != 0) return os_error(errno);
  return Metadata{static_cast<uint64_t>(st.st_size),
                  static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, S_ISDIR(st.st_mode)};
}

support::Status create_dir_all(std::string_view path) {
  support::Result<std::string> p = local(path);
  if (!p) return std::move(p).error();
  std::string& full = *p;
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  struct stat st {};
  if (::stat(full.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return os_error(EEXIST);
  }
  // Create each missing component from the top; one that appears meanwhile
  // (another thread creating the same tree) is fine.
  size_t i = full[0] == '/' ? 1 : 0;
  while (i <= full.size()) {
    size_t end = full.find('/', i);
    if (end == std::string::npos) end = full.size();
    if (end > i) {
      const std::string prefix = full.substr(0, end);
      if (::mkdir(prefix.c_str(), 0777) != 0) {
        const int error = errno;
        if (error != EEXIST) return os_error(error);
        if (::stat(prefix.c_str(), &st) != 0) return os_error(errno);
        if (!S_ISDIR(st.st_mode)) return os_error(end == full.size() ? EEXIST : ENOTDIR);
      }
    }
    i = end + 1;
  }
  return {};
}

support::Result<uint64_t> copy_file(std::string_view from, std::string_view to) {
  support::Result<std::string> src_path = local(from);
  if (!src_path) return std::move(src_path).error();
  support::Result<std::string> dst_path = local(to);
  if (!dst_path) return std::move(dst_path).error();
  Fd src(::open(src_path->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (src.get() < 0) return os_error(errno);
  struct stat st {};
  if (::fstat(src.get(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return support::Error("the source is not a regular file");
  // A file copied onto itself (the same path, another spelling of it, a
  // hard link) already holds the bytes; writing would first empty it.
  struct stat dst_st {};
  if (::stat(dst_path->c_str(), &dst_st) == 0 && dst_st.st_dev == st.st_dev && dst_st.st_ino == st.st_ino)
    return static_cast<uint64_t>(st.st_size);

  // The copy goes to a new file beside the destination and is renamed over
  // it, so the destination holds the old bytes or the new ones, never part.
  uint64_t copied = 0;
  const std::string& target = *dst_path;
  ReplaceBeside how{[&target] { return replacement_name(target); }, 64, static_cast<uint32_t>(st.st_mode & 07777),
                    false};
  std::optional<ReplaceFailure> failed = replace_beside(target, how, [&](int fd) -> support::Status {
    std::string buffer(size_t{1} << 16, '\0');
    while (true) {
      const ssize_t n = ::read(src.get(), buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return os_error(errno);
      }
      if (n == 0) return {};
      SUPPORT_TRY(write_all(fd, std::string_view(buffer.data(), static_cast<size_t>(n))));
      copied += static_cast<uint64_t>(n);
    }
  });
  if (failed) return std::move(failed->error);
  return copied;
}

CreatedFile::CreatedFile(CreatedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      target_(std::move(other.target_)),
      in_place_(other.in_place_),
      size_seen_(other.size_seen_),
      mode_seen_(other.mode_seen_) {
  other.target_.clear();
}

CreatedFile& CreatedFile::operator=(CreatedFile&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = std::exchange(other.fd_, -1);
    target_ = std::move(other.target_);
    other.target_.clear();
    in_place_ = other.in_place_;
    size_seen_ = other.size_seen_;
    mode_seen_ = other.mode_seen_;
  }
  return *this;
}

CreatedFile::~CreatedFile() { discard(); }

void CreatedFile::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  // A new file made in place and never filled goes; an old one was not touched.
  if (in_place_ && !target_.empty()) ::unlink(target_.c_str());
  target_.clear();
}

namespace {

constexpr std::string_view kReplacementPrefix = ".lumenar-tmp-";

std::atomic<uint64_t> replacement_count{0};

// Whether the regular file at `path` (no link followed) holds exactly
// `bytes`: then replacing it would change nothing.
// `size_seen`, when given, is the size an lstat found for a regular file
// there: then no second look is taken, and the last read asks for one byte
// more than is left, so that a longer file shows without another call (a
// rebuild compares every page, each call counts).
bool holds_already(const std::string& path, std::string_view bytes, std::optional<uint64_t> size_seen) {
  if (size_seen && *size_seen != bytes.size()) return false;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  if (fd.get() < 0) return false;
  if (!size_seen) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != bytes.size())
      return false;
  }
  char buffer[1 << 14];
  size_t done = 0;
  while (true) {
    const size_t left = bytes.size() - done;
    const ssize_t n = ::read(fd.get(), buffer, std::min(sizeof buffer, left + 1));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || static_cast<size_t>(n) > left) return false;
    if (n == 0) return left == 0;
    if (std::memcmp(buffer, bytes.data() + done, static_cast<size_t>(n)) != 0) return false;
    done += static_cast<size_t>(n);
    // A regular file's read that stops short has reached its end.
    if (static_cast<size_t>(n) < std::min(sizeof buffer, left + 1)) return done == bytes.size();
  }
}

// The mode a new file gets (0666 less the umask), read once; none when
// the system does not say.
std::optional<uint32_t> new_file_mode() {
  static const std::optional<uint32_t> mode = [] () -> std::optional<uint32_t> {
    // Read, not set and set back: umask() would change it for every thread.
    support::Result<std::string> status = read_file("/proc/self/status", 1 << 16);
    if (!status) return std::nullopt;
    const size_t at = status->find("\nUmask:");
    if (at == std::string::npos) return std::nullopt;
    uint32_t mask = 0;
    size_t i = status->find_first_not_of(" \t", at + 7);
    if (i == std::string::npos) return std::nullopt;
    for (; i < status->size() && (*status)[i] >= '0' && (*status)[i] <= '7'; ++i) mask = mask * 8 + ((*status)[i] - '0');
    return 0666u & ~mask;
  }();
  return mode;
}

// Replaces the existing `target` with `bytes`, keeping its mode (`mode`,
// as seen before; the new file has it already when it is the usual one).
support::Status replace_whole(const std::string& target, std::string_view bytes, std::optional<uint32_t> mode) {
  if (mode && mode == new_file_mode()) mode.reset();
  ReplaceBeside how{[&target] { return replacement_name(target); }, 64, mode, false};
  std::optional<ReplaceFailure> failed =
      replace_beside(target, how, [bytes](int fd) { return write_all(fd, bytes); });
  if (failed) return std::move(failed->error);
  return {};
}

}  // namespace

std::string replacement_name(const std::string& target) {
  static const long pid = static_cast<long>(::getpid());
  std::string temp;
  temp.reserve(target.size() + 32);
  temp.append(target, 0, target.rfind('/') + 1);  // nothing without a folder
  temp += kReplacementPrefix;
  fmt::format_to(std::back_inserter(temp), "{}-{}", pid, replacement_count.fetch_add(1, std::memory_order_relaxed));
  return temp;
}

std::optional<uint32_t> mode_to_keep(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint32_t>(st.st_mode & 07777);
}

namespace {

// The rest of a replacement once the new file is open as `file` under
// `temp`: `mode` set before any byte is written, `fill`, the sync and the
// close, then the swap or rename over `target`. On a failure the new file
// is removed and `target` is as it was.
std::optional<ReplaceFailure> finish_beside(Fd& file, const std::string& temp, const std::string& target,
                                            std::optional<uint32_t> mode, bool sync, bool* exchanged,
                                            const std::function<support::Status(int fd)>& fill) {
  auto fail = [&](ReplaceStep step, support::Error error) -> std::optional<ReplaceFailure> {
    if (file.get() >= 0) (void)file.close();
    ::unlink(temp.c_str());
    return ReplaceFailure{step, std::move(error), temp};
  };
  // Before any byte is written, so that nothing is readable that should not be.
  if (mode && ::fchmod(file.get(), static_cast<mode_t>(*mode)) != 0) return fail(ReplaceStep::Mode, os_error(errno));
  if (support::Status w = fill(file.get()); !w) return fail(ReplaceStep::Fill, std::move(w).error());
  if (sync && ::fsync(file.get()) != 0) return fail(ReplaceStep::Sync, os_error(errno));
  // A delayed write error (a full disk over NFS) shows at the close.
  if (file.close() != 0) return fail(ReplaceStep::Close, os_error(errno));
  if (exchanged != nullptr) {
    *exchanged = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0;
    if (*exchanged) return std::nullopt;
    // Not where the file system cannot swap: then a rename.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return fail(ReplaceStep::Rename, os_error(errno));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(ReplaceStep::Rename, os_error(errno));
  return std::nullopt;
}

}  // namespace

std::optional<ReplaceFailure> replace_beside(const std::string& target, const ReplaceBeside& how,
                                             const std::function<support::Status(int fd)>& fill) {
  std::string temp;
  int fd = -1;
  // A taken name (another writer's, or one a process that ended without
  // cleaning up left behind): the next one is tried.
  for (int attempt = 0; attempt < how.attempts && fd < 0; ++attempt) {
    temp = how.next_name();
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) return ReplaceFailure{ReplaceStep::Create, os_error(errno), temp};
  }
  if (fd < 0) return ReplaceFailure{ReplaceStep::Names, os_error(EEXIST), temp};
  Fd file(fd);
  return finish_beside(file, temp, target, how.mode, how.sync, how.exchanged, fill);
}

void ReplacementSpares::clear() {
  std::unordered_map<std::string, std::vector<Spare>> kept;
  {
    std::lock_guard lock(mutex_);
    kept.swap(by_folder_);
  }
  for (const auto& [folder, spares] : kept)
    for (const Spare& spare : spares) ::unlink(spare.path.c_str());
}

std::optional<ReplacementSpares::Spare> ReplacementSpares::take(const std::string& folder) {
  std::lock_guard lock(mutex_);
  auto found = by_folder_.find(folder);
  if (found == by_folder_.end() || found->second.empty()) return std::nullopt;
  Spare spare = std::move(found->second.back());
  found->second.pop_back();
  return spare;
}

void ReplacementSpares::put(const std::string& folder, Spare spare) {
  std::lock_guard lock(mutex_);
  by_folder_[folder].push_back(std::move(spare));
}

bool is_replacement_file_name(std::string_view name) { return name.starts_with(kReplacementPrefix); }

void remove_replacement_files(std::string_view folder_given) {
  support::Result<std::string> folder = local(folder_given);
  if (!folder) return;
  support::Result<std::vector<std::string>> names = read_dir_names(*folder);
  if (!names) return;
  for (const std::string& name : *names) {
    if (!is_replacement_file_name(name)) continue;
    const std::string path = *folder + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
  }
}

AppendingFile::AppendingFile(AppendingFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

AppendingFile& AppendingFile::operator=(AppendingFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

AppendingFile::~AppendingFile() {
  if (fd_ >= 0) ::close(fd_);
}

support::Result<AppendingFile> AppendingFile::open(std::string_view path) {
  support::Result<std::string> p = local(path);
  if (!p) return std::move(p).error();
  AppendingFile file;
  file.fd_ = ::open(p->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
  if (file.fd_ < 0) return os_error(errno);
  return file;
}

support::Status AppendingFile::append(std::string_view bytes) const {
  if (fd_ < 0) return os_error(EBADF);
  return write_all(fd_, bytes);
}

std::optional<FileIdentity> identity_of(std::string_view path) {
  support::Result<std::string> p = local(path);
  if (!p) return std::nullopt;
  struct stat st {};
  if (::lstat(p->c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

support::Result<CreatedFile> create_file(std::string_view path, bool look_first) {
  if (path.empty() || is_foreign_path(path)) return os_error(ENOENT);
  CreatedFile file;
  file.target_ = winpath::to_slashes(path);
  // Looked at first: a rebuild's pages are there, and a look takes no lock
  // on the folder, where a create (even one that fails) does.
  if (look_first) {
    struct stat st {};
    if (::lstat(file.target_.c_str(), &st) == 0) {
      // Something is there (a file, a link): it is replaced when filled.
      file.in_place_ = false;
      if (S_ISREG(st.st_mode)) {
        file.size_seen_ = static_cast<uint64_t>(st.st_size);
        file.mode_seen_ = static_cast<uint32_t>(st.st_mode & 07777);
      }
      return file;
    }
    if (errno != ENOENT) return os_error(errno);
  }
  // A file that is not there yet is written in place: nothing old can be
  // lost, and one that fails or is never filled is removed again; the one
  // directory operation a fresh site's thousands of pages each need.
  file.fd_ = ::open(file.target_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
  if (file.fd_ >= 0) {
    file.in_place_ = true;
    return file;
  }
  if (errno != EEXIST) return os_error(errno);
  // Made meanwhile by another writer: replaced when filled.
  file.in_place_ = false;
  file.mode_seen_ = mode_to_keep(file.target_);
  return file;
}

// replace_whole through a spare of the folder: refilled and swapped with the
// regular file `target` (of mode `mode`); the old one becomes the folder's
// next spare.
support::Status replace_with_spare(const std::string& target, std::string_view bytes, uint32_t mode,
                                   ReplacementSpares& spares) {
  const std::string folder = target.substr(0, target.rfind('/') + 1);
  const auto write_bytes = [bytes](int fd) { return write_all(fd, bytes); };
  if (std::optional<ReplacementSpares::Spare> spare = spares.take(folder)) {
    // No link followed: the spare is one this writer made, in a folder no
    // other build writes; anything else there fails the open.
    Fd fd(::open(spare->path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() >= 0) {
      bool exchanged = false;
      const std::optional<uint32_t> set_mode = spare->mode != mode ? std::optional<uint32_t>(mode) : std::nullopt;
      std::optional<ReplaceFailure> failed =
          finish_beside(fd, spare->path, target, set_mode, false, &exchanged, write_bytes);
      if (failed) return std::move(failed->error);
      if (exchanged) spares.put(folder, {std::move(spare->path), mode});
      return {};
    }
    ::unlink(spare->path.c_str());
  }
  bool exchanged = false;
  std::optional<uint32_t> set_mode = mode;
  if (set_mode == new_file_mode()) set_mode.reset();
  std::string temp;
  ReplaceBeside how{[&target, &temp] { return temp = replacement_name(target); }, 64, set_mode, false, &exchanged};
  std::optional<ReplaceFailure> failed = replace_beside(target, how, write_bytes);
  if (failed) return std::move(failed->error);
  if (exchanged) spares.put(folder, {std::move(temp), mode});
  return {};
}

support::Status fill_file(CreatedFile file, std::string_view bytes, ReplacementSpares* spares) {
  if (file.target_.empty()) return os_error(EBADF);
  if (!file.in_place_) {
    // A rebuild writes most pages as they were: those are left alone (no
    // directory operation, the old time stamps kept).
    const std::string target = std::move(file.target_);
    file.target_.clear();
    if (holds_already(target, bytes, file.size_seen_)) return {};
    if (spares != nullptr && file.mode_seen_) return replace_with_spare(target, bytes, *file.mode_seen_, *spares);
    return replace_whole(target, bytes, file.mode_seen_);
  }
  SUPPORT_TRY(write_all(file.fd_, bytes));  // a failure removes the new file (discard)
  if (::close(std::exchange(file.fd_, -1)) != 0) return os_error(errno);
  file.target_.clear();  // written: it stays
  return {};
}

support::Status write_file(std::string_view path, std::string_view bytes) {
  support::Result<CreatedFile> file = create_file(path);
  if (!file) return std::move(file).error();
  return fill_file(std::move(*file), bytes);
}

std::string canonical_path(std::string_view given) {
  support::Result<std::string> lexical = absolute_path(winpath::to_slashes(given));
  const std::string start = lexical ? std::move(*lexical) : winpath::to_slashes(given);
  std::string path = start;
  std::vector<std::string> missing;  // the names past the existing part, last first
  while (true) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      std::string out(real);
      std::free(real);
      for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (out.empty() || out.back() != '/') out += '/';
        out += *it;
      }
      return out;
    }
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || path.size() <= 1) break;
    missing.push_back(path.substr(slash + 1));
    path.resize(slash == 0 ? 1 : slash);
  }
  return start;
}

std::optional<std::string_view> path_below(std::string_view root, std::string_view path) {
  if (!path.starts_with(root)) return std::nullopt;
  std::string_view rest = path.substr(root.size());
  if (rest.empty() || root == "/") return rest;
  if (rest.front() != '/') return std::nullopt;
  return rest.substr(1);
}

bool remove_empty_dir(std::string_view path) {
  support::Result<std::string> p = local(path);
  return p && ::rmdir(p->c_str()) == 0;
}

bool same_file(std::string_view a, std::string_view b) {
  support::Result<std::string> pa = local(a);
  support::Result<std::string> pb = local(b);
  if (!pa || !pb) return false;
  struct stat sa {}, sb {};
  return ::stat(pa->c_str(), &sa) == 0 && ::stat(pb->c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

namespace {

// `path` below `root`, both in their on-disk form: the root without a
// trailing separator and the names after it, or none when `path` does not
// lie below (or at) the root or a name is "." or "..".
struct PathBelowRoot {
  std::string root;
  std::vector<std::string> parts;
};

support::Result<std::optional<PathBelowRoot>> path_below_root(std::string_view root_given, std::string_view path_given) {
  support::Result<std::string> root = local(root_given);
  if (!root) return std::move(root).error();
  support::Result<std::string> path = local(path_given);
  if (!path) return std::move(path).error();
  while (root->size() > 1 && root->back() == '/') root->pop_back();
  PathBelowRoot out{std::move(*root), {}};
  std::optional<std::string_view> below = path_below(out.root, *path);
  if (!below) return std::optional<PathBelowRoot>();
  std::string_view rest = *below;
  while (!rest.empty()) {
    const size_t begin = rest.find_first_not_of('/');
    if (begin == std::string_view::npos) break;
    rest.remove_prefix(begin);
    const size_t end = std::min(rest.find('/'), rest.size());
    const std::string_view part = rest.substr(0, end);
    if (part == "." || part == "..") return std::optional<PathBelowRoot>();
    out.parts.emplace_back(part);
    rest.remove_prefix(end);
  }
  return std::optional<PathBelowRoot>(std::move(out));
}

// Whether the link at `link` leads to a folder inside `root_real` (the
// root's own resolved path).
bool link_stays_inside(const std::string& link, const std::string& root_real) {
  char* real = ::realpath(link.c_str(), nullptr);
  if (real == nullptr) return false;
  struct stat st {};
  const bool inside = path_below(root_real, real).has_value() && ::stat(real, &st) == 0 && S_ISDIR(st.st_mode);
  std::free(real);
  return inside;
}

support::Result<std::string> real_root(const std::string& root) {
  char* real = ::realpath(root.c_str(), nullptr);
  if (real == nullptr) return os_error(errno);
  std::string out(real);
  std::free(real);
  return out;
}

// The way from `root` down to `path`: the root's resolved path (links
// leading out are judged against it) and the path of each name on the way,
// the last one `path` itself. None when `path` does not lie below `root`.
struct WalkBelow {
  std::string root_real;
  std::vector<std::string> steps;
};

support::Result<std::optional<WalkBelow>> walk_below(std::string_view root_given, std::string_view path_given,
                                                     bool make_root) {
  support::Result<std::optional<PathBelowRoot>> below = path_below_root(root_given, path_given);
  if (!below) return std::move(below).error();
  if (!*below) return std::optional<WalkBelow>();
  if (make_root) SUPPORT_TRY(create_dir_all((*below)->root));
  support::Result<std::string> root_real = real_root((*below)->root);
  if (!root_real) return std::move(root_real).error();
  WalkBelow walk{std::move(*root_real), {}};
  std::string current = (*below)->root;
  for (const std::string& part : (*below)->parts) {
    if (current != "/") current += '/';
    current += part;
    walk.steps.push_back(current);
  }
  return std::optional<WalkBelow>(std::move(walk));
}

}  // namespace

support::Status create_dir_all_within(std::string_view root_given, std::string_view path_given,
                                      std::vector<std::string>* replaced) {
  support::Result<std::optional<WalkBelow>> walk = walk_below(root_given, path_given, true);
  if (!walk) return std::move(walk).error();
  if (!*walk) return create_dir_all(path_given);
  const std::string& root_real = (*walk)->root_real;
  const std::vector<std::string>& steps = (*walk)->steps;
  for (size_t i = 0; i < steps.size(); ++i) {
    const std::string& current = steps[i];
    const bool last = i + 1 == steps.size();
    // Another thread may make or replace the same folder meanwhile.
    for (int attempt = 0;; ++attempt) {
      if (attempt > 4) return os_error(ELOOP);
      struct stat st {};
      if (::lstat(current.c_str(), &st) != 0) {
        if (errno != ENOENT) return os_error(errno);
        if (::mkdir(current.c_str(), 0777) == 0) break;
        if (errno == EEXIST) continue;  // made meanwhile: look again
        return os_error(errno);
      }
      if (S_ISDIR(st.st_mode)) break;
      if (!S_ISLNK(st.st_mode)) return os_error(last ? EEXIST : ENOTDIR);
      if (link_stays_inside(current, root_real)) break;
      // A link out of the output: a folder replaces it, so that nothing is
      // written where the link pointed.
      if (::unlink(current.c_str()) != 0 && errno != ENOENT) return os_error(errno);
      if (replaced) replaced->push_back(current);
    }
  }
  return {};
}

support::Result<bool> remove_file_within(std::string_view root_given, std::string_view path_given) {
  support::Result<std::optional<WalkBelow>> walk = walk_below(root_given, path_given, false);
  if (!walk) return std::move(walk).error();
  if (!*walk || (*walk)->steps.empty()) return false;
  const std::string& root_real = (*walk)->root_real;
  const std::vector<std::string>& steps = (*walk)->steps;
  for (size_t i = 0; i < steps.size(); ++i) {
    const std::string& current = steps[i];
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return false;
      return os_error(errno);
    }
    if (i + 1 < steps.size()) {
      if (S_ISDIR(st.st_mode)) continue;
      if (S_ISLNK(st.st_mode) && link_stays_inside(current, root_real)) continue;
      return false;  // a file on the way, or a link leading out
    }
    if (S_ISDIR(st.st_mode)) return false;
  }
  if (::unlink(steps.back().c_str()) != 0) {
    if (errno == ENOENT) return false;
    return os_error(errno);
  }
  return true;
}

support::Result<std::vector<std::string>> read_dir_names(std::string_view path) {
  support::Result<std::string> p = local(path);
  if (!p) return std::move(p).error();
  DIR* dir = ::opendir(p->c_str());
  if (!dir) return os_error(errno);
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

support::Result<std::string> current_dir() {
  std::string buf(4096, '\0');
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE || buf.size() >= (size_t{1} << 20)) return os_error(errno);
    buf.resize(buf.size() * 2);
  }
  buf.resize(buf.find('\0'));
  return buf;
}

std::string absolute_path(std::string_view base, std::string_view path) {
  std::string clean = winpath::normalize(winpath::join(base, path));
  // The lexical clean-up writes backslashes; a POSIX path keeps its slashes.
  if (winpath::parse_prefix(clean).length == 0) clean = winpath::to_slashes(clean);
  return clean;
}

support::Result<std::string> absolute_path(std::string_view path) {
  if ((!path.empty() && winpath::is_separator(path[0])) || winpath::parse_prefix(path).length != 0)
    return absolute_path("", path);
  support::Result<std::string> cwd = current_dir();
  if (!cwd) return cwd;
  return absolute_path(*cwd, path);
}

}  // namespace platform::fs
