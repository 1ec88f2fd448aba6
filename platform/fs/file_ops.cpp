#include "platform/fs/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
  const size_t slash = dst_path->rfind('/');
  const size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  std::string tmp = dst_path->substr(0, name_at);
  tmp += '.';
  tmp.append(*dst_path, name_at);
  tmp += ".XXXXXX";
  Fd dst(::mkostemp(tmp.data(), O_CLOEXEC));
  if (dst.get() < 0) return os_error(errno);
  auto fail = [&](support::Error e) -> support::Result<uint64_t> {
    (void)dst.close();
    ::unlink(tmp.c_str());
    return e;
  };
  if (::fchmod(dst.get(), st.st_mode & 07777) != 0) return fail(os_error(errno));
  uint64_t copied = 0;
  std::string buffer(size_t{1} << 16, '\0');
  while (true) {
    const ssize_t n = ::read(src.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    if (n == 0) break;
    if (support::Status w = write_all(dst.get(), std::string_view(buffer.data(), static_cast<size_t>(n))); !w)
      return fail(std::move(w).error());
    copied += static_cast<uint64_t>(n);
  }
  if (dst.close() != 0) {
    const int error = errno;
    ::unlink(tmp.c_str());
    return os_error(error);
  }
  if (::rename(tmp.c_str(), dst_path->c_str()) != 0) {
    const int error = errno;
    ::unlink(tmp.c_str());
    return os_error(error);
  }
  return copied;
}

CreatedFile& CreatedFile::operator=(CreatedFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

CreatedFile::~CreatedFile() {
  if (fd_ >= 0) ::close(fd_);
}

support::Result<CreatedFile> create_file(std::string_view path) {
  // A build creates thousands of files from one thread: the on-disk form of
  // a short path goes on the stack, not the heap.
  char buffer[512];
  const char* name = buffer;
  std::string long_name;
  if (path.size() < sizeof(buffer)) {
    if (path.empty() || is_foreign_path(path)) return os_error(ENOENT);
    for (std::size_t i = 0; i < path.size(); ++i) buffer[i] = path[i] == '\\' ? '/' : path[i];
    buffer[path.size()] = '\0';
  } else {
    support::Result<std::string> p = local(path);
    if (!p) return std::move(p).error();
    long_name = std::move(*p);
    name = long_name.c_str();
  }
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return os_error(errno);
  return CreatedFile(fd);
}

support::Status fill_file(CreatedFile file, std::string_view bytes) {
  Fd fd(file.release());
  SUPPORT_TRY(write_all(fd.get(), bytes));
  if (fd.close() != 0) return os_error(errno);
  return {};
}

support::Status write_file(std::string_view path, std::string_view bytes) {
  support::Result<CreatedFile> file = create_file(path);
  if (!file) return std::move(file).error();
  return fill_file(std::move(*file), bytes);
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
