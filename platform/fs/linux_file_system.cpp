#include "platform/fs/linux_file_system.h"

#include "platform/fs/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <shared_mutex>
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

// `name` appended to the folder path `dir`.
void append_child(std::string& dir, std::string_view name) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  dir += name;
}

std::string child(const std::string& dir, std::string_view name) {
  std::string out = dir;
  append_child(out, name);
  return out;
}

// A directory's entries other than "." and "..", sorted by name, each with
// its type as the directory tells it (DT_UNKNOWN where it does not), or an
// errno value.
std::optional<std::vector<std::pair<std::string, unsigned char>>> read_entries(const std::string& dir, int& error) {
  Dir d(::opendir(dir.c_str()));
  if (!d.get()) {
    error = errno;
    return std::nullopt;
  }
  std::vector<std::pair<std::string, unsigned char>> entries;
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
    if (name != "." && name != "..") entries.emplace_back(name, e->d_type);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The names alone.
std::optional<std::vector<std::string>> read_names(const std::string& dir, int& error) {
  auto entries = read_entries(dir, error);
  if (!entries) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(entries->size());
  for (auto& e : *entries) names.push_back(std::move(e.first));
  return names;
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

struct LinuxFileSystem::State {
  // A directory's names, sorted, and keyed ignoring ASCII case; of names
  // that differ only in case, the first in byte order is kept. Never
  // changed once made: a newer listing replaces it whole.
  struct Listing {
    timespec modified{};
    bool settled = false;
    std::vector<std::string> exact;
    std::unordered_map<std::string_view, std::string_view, support::NameHash, support::NameEq> folded;
  };
  // Lookups share the lock; a directory is read outside it.
  std::shared_mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<const Listing>> listings;
};

LinuxFileSystem::LinuxFileSystem(Options options) : options_(options), state_(std::make_unique<State>()) {}
LinuxFileSystem::~LinuxFileSystem() = default;

std::optional<std::string> LinuxFileSystem::match_in_directory(const std::string& dir, const struct stat& st,
                                                                std::string_view name) const {
  const std::string listed = dir.empty() ? "." : dir;
  // The exact name wins over one differing in case.
  auto lookup = [&](const State::Listing& listing) -> std::optional<std::string> {
    if (std::binary_search(listing.exact.begin(), listing.exact.end(), name)) return std::string(name);
    auto it = listing.folded.find(name);
    if (it == listing.folded.end()) return std::nullopt;
    return std::string(it->second);
  };
  {
    std::shared_lock lock(state_->mutex);
    auto it = state_->listings.find(listed);
    if (it != state_->listings.end() && it->second->settled && same_time(it->second->modified, st.st_mtim))
      return lookup(*it->second);
  }
  int error = 0;
  std::optional<std::vector<std::string>> names = read_names(listed, error);
  if (!names) {
    std::unique_lock lock(state_->mutex);
    state_->listings.erase(listed);
    return std::nullopt;
  }
  auto listing = std::make_shared<State::Listing>();
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  listing->modified = st.st_mtim;
  // A listing taken within a second of the directory's last change may miss
  // a change made in the same clock tick, so it is not trusted.
  listing->settled = now.tv_sec - st.st_mtim.tv_sec > 1;
  listing->exact = std::move(*names);
  listing->folded.reserve(listing->exact.size());
  for (const std::string& n : listing->exact) listing->folded.emplace(n, n);
  std::optional<std::string> found = lookup(*listing);
  std::unique_lock lock(state_->mutex);
  state_->listings.insert_or_assign(listed, std::move(listing));
  return found;
}

std::optional<std::string> LinuxFileSystem::find(std::string_view path, int& error, struct stat& st) const {
  error = ENOENT;
  if (path.empty() || is_foreign_path(path)) return std::nullopt;
  const std::string p = winpath::to_slashes(path);
  if (::stat(p.c_str(), &st) == 0) return p;
  if (errno != ENOENT && errno != ENOTDIR) {
    error = errno;
    return std::nullopt;
  }

  // The components after the root ("/" or nothing), empty ones dropped.
  const std::string root = p[0] == '/' ? "/" : "";
  std::vector<std::string_view> comps;
  for (size_t i = 0; i < p.size();) {
    while (i < p.size() && p[i] == '/') ++i;
    if (i >= p.size()) break;
    size_t end = p.find('/', i);
    if (end == std::string::npos) end = p.size();
    comps.push_back(std::string_view(p).substr(i, end - i));
    i = end;
  }
  auto stat_dir = [&](const std::string& dir) { return ::stat(dir.empty() ? "." : dir.c_str(), &st) == 0; };

  // The path as joined from its components, and where each prefix ends.
  std::string joined = root;
  std::vector<size_t> ends = {joined.size()};
  for (std::string_view comp : comps) {
    append_child(joined, comp);
    ends.push_back(joined.size());
  }

  // The longest leading part that exists as spelled, looked for from the
  // parent upwards: a missing name usually stands in a folder that exists,
  // and then only that folder is looked at.
  size_t kept = comps.empty() ? 0 : comps.size() - 1;
  std::string current;
  for (;; --kept) {
    current.assign(joined, 0, ends[kept]);
    if (stat_dir(current)) break;
    if (errno != ENOENT && errno != ENOTDIR) {
      error = errno;
      return std::nullopt;
    }
    if (kept == 0) return std::nullopt;
  }

  // From there down each name is looked up in its folder's listing,
  // ignoring ASCII case where it is not there as spelled.
  for (size_t k = kept; k < comps.size(); ++k) {
    const std::string_view comp = comps[k];
    if (k > kept && !stat_dir(current)) {
      error = errno == ENOTDIR ? ENOENT : errno;
      return std::nullopt;
    }
    if (comp == "." || comp == "..") {
      append_child(current, comp);
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      error = ENOTDIR;
      return std::nullopt;
    }
    std::optional<std::string> match = match_in_directory(current, st, comp);
    if (!match) {
      error = ENOENT;
      return std::nullopt;
    }
    append_child(current, *match);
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
  struct stat st {};
  std::optional<std::string> found = find(path, error, st);
  if (!found) return read_error(path, os_error_text(error));
  support::Result<std::string> bytes = read_file(*found, options_.max_file_size);
  if (!bytes) return read_error(path, bytes.error().message());
  return bytes;
}

std::optional<FileStamp> LinuxFileSystem::stamp(std::string_view path) const {
  int error = 0;
  struct stat st {};
  std::optional<std::string> found = find(path, error, st);
  if (!found || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStamp{static_cast<uint64_t>(st.st_size),
                   static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

bool LinuxFileSystem::exists(std::string_view path) const {
  int error = 0;
  struct stat st {};
  return find(path, error, st).has_value();
}

bool LinuxFileSystem::is_file(std::string_view path) const {
  int error = 0;
  struct stat st {};
  return find(path, error, st) && S_ISREG(st.st_mode);
}

bool LinuxFileSystem::is_dir(std::string_view path) const {
  int error = 0;
  struct stat st {};
  return find(path, error, st) && S_ISDIR(st.st_mode);
}

support::Result<std::vector<DirEntry>> LinuxFileSystem::list_dir(std::string_view path) const {
  const auto fail = [&](int error) {
    return support::Error(fmt::format("Failed to read directory `{}` ({})", path, os_error_text(error)));
  };
  int error = 0;
  struct stat st {};
  std::optional<std::string> found = find(path, error, st);
  if (!found) return fail(error);
  auto listed = read_entries(*found, error);
  if (!listed) return fail(error);
  std::vector<DirEntry> entries;
  entries.reserve(listed->size());
  for (auto& [name, type] : *listed) {
    // Only a link (or a file system that tells no types) needs a stat:
    // the kind is that of what the link names.
    EntryKind kind = type == DT_REG ? EntryKind::File : type == DT_DIR ? EntryKind::Directory : EntryKind::Other;
    if (type == DT_LNK || type == DT_UNKNOWN) {
      struct stat entry {};
      if (::stat(child(*found, name).c_str(), &entry) == 0) {
        if (S_ISREG(entry.st_mode)) kind = EntryKind::File;
        if (S_ISDIR(entry.st_mode)) kind = EntryKind::Directory;
      }
    }
    entries.push_back(DirEntry{std::move(name), kind});
  }
  return entries;
}

std::optional<std::string> LinuxFileSystem::resolve(std::string_view path) const {
  int error = 0;
  struct stat st {};
  return find(path, error, st);
}

}  // namespace platform::fs
