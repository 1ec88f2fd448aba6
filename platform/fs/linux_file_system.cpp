#include "platform/fs/linux_file_system.h"

#include "platform/fs/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "support/core/name_hash.h"
#include "support/winpath/winpath.h"

namespace platform::fs {

namespace {

namespace winpath = support::winpath;

class Dir {
 public:
  explicit Dir(DIR* d) : d_(d) {}
  ~Dir() {
    if (d_) ::closedir(d_);
  }
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  DIR* get() const { return d_; }

 private:
  DIR* d_;
};

std::string child(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

// Names of a directory other than "." and "..", or an errno value.
std::optional<std::vector<std::string>> read_names(const std::string& dir, int& error) {
  Dir d(::opendir(dir.c_str()));
  if (!d.get()) {
    error = errno;
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    const dirent* e = ::readdir(d.get());
    if (!e) {
      if (errno != 0) {
        error = errno;
        return std::nullopt;
      }
      break;
    }
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

struct LinuxFileSystem::State {
  // A directory's names keyed ignoring ASCII case; of names that differ only
  // in case, the first in byte order is kept.
  struct Listing {
    timespec modified{};
    bool settled = false;
    std::unordered_map<std::string, std::string, support::NameHash, support::NameEq> names;
  };
  std::mutex mutex;
  std::unordered_map<std::string, Listing> listings;
};

LinuxFileSystem::LinuxFileSystem(Options options) : options_(options), state_(std::make_unique<State>()) {}
LinuxFileSystem::~LinuxFileSystem() = default;

std::optional<std::string> LinuxFileSystem::match_in_directory(const std::string& dir,
                                                                std::string_view name) const {
  const std::string listed = dir.empty() ? "." : dir;
  struct stat st {};
  if (::stat(listed.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;

  std::lock_guard lock(state_->mutex);
  State::Listing& listing = state_->listings[listed];
  // A listing taken within a second of the directory's last change may miss
  // a change made in the same clock tick, so it is not trusted.
  if (!listing.settled || !same_time(listing.modified, st.st_mtim)) {
    int error = 0;
    std::optional<std::vector<std::string>> names = read_names(listed, error);
    if (!names) {
      state_->listings.erase(listed);
      return std::nullopt;
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    listing.modified = st.st_mtim;
    listing.settled = now.tv_sec - st.st_mtim.tv_sec > 1;
    listing.names.clear();
    for (std::string& n : *names) {
      std::string key = n;
      listing.names.emplace(std::move(key), std::move(n));
    }
  }
  auto it = listing.names.find(name);
  if (it == listing.names.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> LinuxFileSystem::find(std::string_view path, int& error) const {
  error = ENOENT;
  if (path.empty() || is_foreign_path(path)) return std::nullopt;
  const std::string p = winpath::to_slashes(path);
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0) return p;
  if (errno != ENOENT && errno != ENOTDIR) {
    error = errno;
    return std::nullopt;
  }

  // Walk the components, matching a missing name ignoring ASCII case.
  std::string current = p[0] == '/' ? "/" : "";
  size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && p[i] == '/') ++i;
    if (i >= p.size()) break;
    size_t end = p.find('/', i);
    if (end == std::string::npos) end = p.size();
    const std::string_view comp = std::string_view(p).substr(i, end - i);
    i = end;
    std::string candidate = child(current, comp);
    if (comp != "." && comp != ".." && ::lstat(candidate.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        error = errno;
        return std::nullopt;
      }
      std::optional<std::string> match = match_in_directory(current, comp);
      if (!match) {
        error = ENOENT;
        return std::nullopt;
      }
      candidate = child(current, *match);
    }
    current = std::move(candidate);
  }
  if (::stat(current.c_str(), &st) != 0) {
    error = errno;
    return std::nullopt;
  }
  // As for the exact path: a trailing separator names a directory.
  if (p.back() == '/' && !S_ISDIR(st.st_mode)) {
    error = ENOTDIR;
    return std::nullopt;
  }
  return current;
}

support::Result<std::string> LinuxFileSystem::read_bytes(std::string_view path) const {
  int error = 0;
  std::optional<std::string> found = find(path, error);
  if (!found) return read_error(path, os_error_text(error));
  support::Result<std::string> bytes = read_file(*found, options_.max_file_size);
  if (!bytes) return read_error(path, bytes.error().message());
  return bytes;
}

std::optional<FileStamp> LinuxFileSystem::stamp(std::string_view path) const {
  int error = 0;
  std::optional<std::string> found = find(path, error);
  struct stat st {};
  if (!found || ::stat(found->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStamp{static_cast<uint64_t>(st.st_size),
                   static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

bool LinuxFileSystem::exists(std::string_view path) const {
  int error = 0;
  return find(path, error).has_value();
}

bool LinuxFileSystem::is_file(std::string_view path) const {
  int error = 0;
  std::optional<std::string> found = find(path, error);
  struct stat st {};
  return found && ::stat(found->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool LinuxFileSystem::is_dir(std::string_view path) const {
  int error = 0;
  std::optional<std::string> found = find(path, error);
  struct stat st {};
  return found && ::stat(found->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

support::Result<std::vector<DirEntry>> LinuxFileSystem::list_dir(std::string_view path) const {
  const auto fail = [&](int error) {
    return support::Error(fmt::format("Failed to read directory `{}` ({})", path, os_error_text(error)));
  };
  int error = 0;
  std::optional<std::string> found = find(path, error);
  if (!found) return fail(error);
  std::optional<std::vector<std::string>> names = read_names(*found, error);
  if (!names) return fail(error);
  std::vector<DirEntry> entries;
  entries.reserve(names->size());
  for (std::string& name : *names) {
    struct stat st {};
    EntryKind kind = EntryKind::Other;
    if (::stat(child(*found, name).c_str(), &st) == 0) {
      if (S_ISREG(st.st_mode)) kind = EntryKind::File;
      if (S_ISDIR(st.st_mode)) kind = EntryKind::Directory;
    }
    entries.push_back(DirEntry{std::move(name), kind});
  }
  return entries;
}

std::optional<std::string> LinuxFileSystem::resolve(std::string_view path) const {
  int error = 0;
  return find(path, error);
}

}  // namespace platform::fs
