/*
 * Reads, replaces and locks files by exact path with plain system calls, turning errno into error
 * values. Replacing a file runs in a fixed order: links are followed first, so that the folder,
 * the temporary file and the rename all concern the real target; then the bytes are written and
 * flushed, and only then renamed into place. Locks rest on flock, so a FileLock is an open
 * descriptor, plus a path to remove when the lock file is not meant to stay.
 */
#include "platform/fs/local_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <random>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "platform/fs/file_system.h"

namespace platform::fs {
namespace {

// Tries for a free temporary name, 4096 in all; only a name already taken uses up another one.
constexpr int kNameAttempts = 1 << 12;
// As many links as the system follows in one path.
constexpr int kMaxLinks = 40;

// The path as a quoted string with backslashes and quotes escaped.
std::string quoted(std::string_view path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

support::Error at_path(std::string_view what, std::string_view path) {
  return support::Error(fmt::format("{} at path {}", what, quoted(path)));
}

// Never empty, so callers can join onto it: `a/b` gives `a`, `/b` gives `/` and a bare `b` gives
// `.`.
std::string folder_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Closes on scope exit. Code that closes the descriptor itself must set fd to -1, or a second
// close could hit a descriptor since reused elsewhere.
struct LocalFd {
  int fd = -1;
  ~LocalFd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

support::Result<std::string> read_local_file(const std::string& path) {
  // O_NONBLOCK matters because the type is checked only after opening: a FIFO without a writer
  // would otherwise block right here.
  LocalFd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (f.fd < 0) return os_error(errno);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return os_error(errno);
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return os_error(EINVAL);
  std::string out;
  // Only a hint: the loop reads until end of file, so a file that grows or shrinks after fstat is
  // still read to its end.
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  while (true) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(errno);
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

bool is_local_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

support::Status create_dir_all(const std::string& path) {
  if (path.empty()) return {};
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return os_error(EEXIST);
  }
  // Iterative: create each missing prefix from the top down.
  size_t pos = path.find_first_not_of('/');
  while (pos != std::string::npos) {
    size_t end = path.find('/', pos);
    std::string prefix = path.substr(0, end);
    // EEXIST is fine, as the prefix may be there already or another process may just have made it.
    // It also comes back for a plain file, which is why the result is checked with stat after the
    // loop.
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return os_error(errno);
    if (end == std::string::npos) break;
    pos = path.find_first_not_of('/', end);
  }
  if (::stat(path.c_str(), &st) != 0) return os_error(errno);
  if (!S_ISDIR(st.st_mode)) return os_error(ENOTDIR);
  return {};
}

support::Result<std::string> follow_links(const std::string& path) {
  std::string current = path;
  // With 40 links allowed there are 41 looks: the last one must find something that is not a link,
  // else the result is ELOOP.
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) {
      // Nothing there (or a file where a folder should be): no link to follow.
      if (errno == ENOENT || errno == ENOTDIR) return current;
      return os_error(errno);
    }
    if (!S_ISLNK(st.st_mode)) return current;
    // One byte more than needed, because readlink cuts a long target silently: only a result
    // shorter than the buffer is known to be whole. A reported size of 0 starts at one byte and
    // doubles.
    std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
    ssize_t n;
    // The link may change between lstat and readlink: read until it fits.
    while ((n = ::readlink(current.c_str(), target.data(), target.size())) >= 0 &&
           static_cast<size_t>(n) >= target.size())
      target.resize(target.size() * 2);
    if (n < 0) return os_error(errno);
    target.resize(static_cast<size_t>(n));
    if (target.empty()) return os_error(ENOENT);
    if (target.front() == '/') {
      current = std::move(target);
    } else {
      std::string folder = folder_of(current);
      // A relative target counts from the link's own folder: `../x` read from `/etc/app/conf`
      // becomes `/etc/app/../x`, left for the system to resolve.
      current = (folder == "/" ? "/" : folder + "/") + target;
    }
  }
  return os_error(ELOOP);
}

support::Status write_replacing(const std::string& given, std::string_view bytes, const RandomSource& random) {
  auto followed = follow_links(given);
  if (!followed) return std::move(followed).error();
  const std::string& path = *followed;
  std::string folder = folder_of(path);
  SUPPORT_TRY(create_dir_all(folder));
  // The replacement keeps the mode of what it replaces (a private file stays
  // private).
  std::optional<mode_t> keep_mode;
  if (struct stat st {}; ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) keep_mode = st.st_mode & 07777;

  std::random_device device;
  RandomSource next = random ? random : RandomSource([&device] { return static_cast<uint32_t>(device()); });
  static constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string prefix = folder == "/" ? "/" : folder + "/";
  std::string tmp;
  LocalFd f;
  // O_EXCL makes the create fail if the name exists, so another writer's file is never opened.
  // Each try draws six new characters from the 62; a draw of 64 gives index 2, `C`.
  for (int attempt = 0; attempt < kNameAttempts && f.fd < 0; ++attempt) {
    tmp = prefix + ".tmp";
    for (int i = 0; i < 6; ++i) tmp += kChars[next() % kChars.size()];
    f.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (f.fd < 0 && errno != EEXIST) return at_path(os_error_text(errno), tmp);
  }
  if (f.fd < 0) return at_path("too many temporary files exist", folder);

  // Callers build the error before the call, while errno is still theirs; close and unlink may
  // overwrite it. Setting fd to -1 keeps the destructor from closing again.
  auto fail = [&](support::Error e) -> support::Status {
    ::close(f.fd);
    f.fd = -1;
    ::unlink(tmp.c_str());
    return e;
  };
  // Before any byte is written, so that nothing is readable that should not be.
  if (keep_mode && ::fchmod(f.fd, *keep_mode) != 0) return fail(at_path(os_error_text(errno), tmp));
  size_t done = 0;
  // A write may take only part of the bytes, so the next one continues at `done`. Empty input
  // skips the loop and leaves an empty file.
  while (done < bytes.size()) {
    ssize_t n = ::write(f.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(at_path(os_error_text(errno), tmp));
    done += static_cast<size_t>(n);
  }
  // Flushed before the rename, or after a crash the target's name could point at data that never
  // reached the disk.
  if (::fsync(f.fd) != 0) return fail(os_error(errno));
  if (::close(f.fd) != 0) {
    f.fd = -1;
    int err = errno;
    ::unlink(tmp.c_str());
    return os_error(err);
  }
  f.fd = -1;
  // The temporary file is in the target's own folder, so this stays within one directory and swaps
  // the name in a single step.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return support::Error("failed to persist temporary file: " + os_error_text(err));
  }
  return {};
}

FileLock& FileLock::operator=(FileLock&& o) noexcept {
  // Without this check, assigning a lock to itself would release it.
  if (this != &o) {
    release();
    fd_ = std::exchange(o.fd_, -1);
    remove_at_release_ = std::move(o.remove_at_release_);
    o.remove_at_release_.clear();
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (fd_ < 0) return;
  // Removed while still held: a process that opened it meanwhile finds, once
  // it has the lock, that the path names another file or none, and retries.
  if (!remove_at_release_.empty()) ::unlink(remove_at_release_.c_str());
  ::close(std::exchange(fd_, -1));  // closing releases the lock
  remove_at_release_.clear();
}

support::Result<FileLock> FileLock::try_acquire_naming_holder(const std::string& path) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return os_error(errno);
    // Owns the descriptor from here on, so each early return or `continue` closes it. Its removal
    // path is still empty, so a refused attempt never deletes the holder's file.
    FileLock lock(fd);
    int locked;
    while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
      if (errno != EWOULDBLOCK) return os_error(errno);
      char text[32] = {};
      const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
      long holder = 0;
      // Reads leading digits only: `1234` and a newline give 1234. An empty file or a failed read
      // leaves 0, and the refusal then names no process. The bound stops a long run of digits from
      // overflowing.
      for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9' && holder < (1L << 40); ++i)
        holder = holder * 10 + (text[i] - '0');
      if (holder > 0) return support::Error(fmt::format("held by process {}", holder));
      return support::Error("held by another process");
    }
    // The holder before may have removed the file between our open and our
    // lock: then this lock guards nothing.
    struct stat held {}, named {};
    if (::fstat(fd, &held) != 0) return os_error(errno);
    if (::stat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) continue;
    // The id only helps whoever is refused (a full disk may not take it):
    // the lock holds without it.
    const std::string id = fmt::format("{}\n", static_cast<long>(::getpid()));
    if (::ftruncate(fd, 0) == 0) {
      [[maybe_unused]] const ssize_t n = ::pwrite(fd, id.data(), id.size(), 0);
    }
    // Set only once the path is known to name the locked file; earlier, dropping the lock could
    // remove a newer file that someone else holds.
    lock.remove_at_release_ = path;
    return lock;
  }
  return support::Error("held by another process");
}

support::Result<FileLock> FileLock::acquire(const std::string& path, std::chrono::milliseconds timeout) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return os_error(errno);
  FileLock lock(fd);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto pause = std::chrono::milliseconds(1);
  // Polls, since a blocking flock takes no timeout. The deadline is checked after a failed try, so
  // a timeout of zero still tries once. The pauses run 1, 2, 4, 8, 16, 32 and then 50 ms.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return os_error(errno);
    if (std::chrono::steady_clock::now() >= deadline)
      return support::Error(fmt::format("timed out after {} ms waiting for the lock", timeout.count()));
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  return lock;
}

}  // namespace platform::fs
