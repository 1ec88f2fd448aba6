#include "lumenar/docgen/output_files.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/fs/file_ops.h"
#include "support/log/log.h"
#include "support/utf8/utf8.h"
#include "support/winpath/winpath.h"

namespace lumenar::docgen {

namespace {

constexpr std::string_view kOutputLog = "lumenar::docgen::output";
constexpr std::string_view kRecordHeader =
    "# The files the last documentation build wrote into this folder; the next build here removes those it does "
    "not write again.\n";

std::string slashed(std::string_view path) { return support::winpath::to_slashes(path); }

// A line of the record: "%", CR and LF escaped, so every name is one line,
// and a leading "#", which would make it a comment.
void escape_into(std::string& out, std::string_view name) {
  if (name.starts_with('#')) {
    out += "%23";
    name.remove_prefix(1);
  }
  // Names seldom hold any of the three: the text between them goes out a
  // run at a time.
  while (!name.empty()) {
    std::size_t at = 0;
    while (at < name.size() && name[at] != '%' && name[at] != '\n' && name[at] != '\r') ++at;
    out.append(name.substr(0, at));
    if (at == name.size()) break;
    const char c = name[at];
    out += c == '%' ? "%25" : c == '\n' ? "%0A" : "%0D";
    name.remove_prefix(at + 1);
  }
}

std::string unescape(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '%' && i + 2 < line.size()) {
      const std::string_view code = line.substr(i + 1, 2);
      if (code == "25" || code == "0A" || code == "0D" || code == "23") {
        out += code == "25" ? '%' : code == "0A" ? '\n' : code == "0D" ? '\r' : '#';
        i += 2;
        continue;
      }
    }
    out += line[i];
  }
  return out;
}

// A name the record may list: relative, with no empty, "." or ".." part
// and no backslash (the record's names use "/" alone).
bool safe_relative(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return false;
  size_t at = 0;
  while (at <= name.size()) {
    size_t end = name.find('/', at);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return false;
    at = end + 1;
  }
  return name != kOutputLockFile && name != kOutputRecordFile;
}

}  // namespace

support::Result<std::unique_ptr<OutputFiles>> OutputFiles::open(const FileSystem& inner, std::string root) {
  while (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.pop_back();
  std::unique_ptr<OutputFiles> out(new OutputFiles(inner, std::move(root)));
  out->root_slashed_ = slashed(out->root_);
  support::Result<std::unique_ptr<FolderLock>> lock = inner.lock_output_dir(out->root_);
  if (!lock) return std::move(lock).error();
  out->lock_ = std::move(*lock);
  support::Result<std::optional<std::string>> earlier =
      inner.read(out->in_root(kOutputRecordFile));
  // An unreadable record only means that nothing is removed this time.
  if (!earlier) {
    support::log::warn(kOutputLog, "{}", earlier.error().report());
  } else if (*earlier) {
    out->earlier_ = parse_record(**earlier);
  }
  out->earlier_set_.insert(out->earlier_.begin(), out->earlier_.end());
  return out;
}

std::string OutputFiles::in_root(std::string_view name) const {
  std::string out = root_;
  if (out.empty() || (out.back() != '/' && out.back() != '\\')) out += '/';
  out += name;
  return out;
}

std::string OutputFiles::relative(std::string_view path) const {
  // Paths are written with "/" here; one with a backslash is made so first.
  std::string slashed_path;
  if (path.find('\\') != std::string_view::npos) {
    slashed_path = slashed(path);
    path = slashed_path;
  }
  const std::optional<std::string_view> below = platform::fs::path_below(root_slashed_, path);
  if (!below || below->empty()) return {};
  return std::string(*below);
}

support::Status OutputFiles::check_folders(std::string_view path, const std::string& rel) const {
  const size_t slash = rel.rfind('/');
  if (rel.empty() || slash == std::string::npos) return {};
  const std::string folder = rel.substr(0, slash);
  {
    std::lock_guard lock(mutex_);
    if (checked_folders_.contains(folder)) return {};
  }
  return create_dir_all(path.substr(0, path.size() - (rel.size() - slash)));
}

std::string OutputFiles::recordable(std::string rel) {
  if (rel.empty() || !safe_relative(rel)) return {};
  return rel;
}

void OutputFiles::journal(const std::string& rel) const {
  // A build killed before its end leaves its new files named in the
  // record, for the next build to remove: each name is appended before its
  // file is made. Names of the record already need nothing.
  if (rel.empty() || earlier_set_.contains(rel)) return;
  JournalShard& shard = journaled_[std::hash<std::string_view>{}(rel) % kJournalShards];
  {
    std::lock_guard lock(shard.mutex);
    if (!shard.names.insert(rel).second) return;
  }
  AppendFile* journal = journal_open_.load(std::memory_order_acquire);
  if (journal == nullptr) {
    std::lock_guard lock(journal_mutex_);
    if (!journal_opened_) {
      journal_opened_ = true;
      support::Result<std::unique_ptr<AppendFile>> opened = inner_.open_append(in_root(kOutputRecordFile));
      if (opened) {
        journal_ = std::move(*opened);
        journal_open_.store(journal_.get(), std::memory_order_release);
      } else {
        support::log::warn(kOutputLog, "{}", opened.error().report());
      }
    }
    journal = journal_.get();
  }
  if (journal == nullptr) return;
  std::string line;
  escape_into(line, rel);
  line += '\n';
  if (support::Status s = journal->append(line); !s) support::log::debug(kOutputLog, "{}", s.error().report());
}

void OutputFiles::record(std::string rel) const {
  if (rel.empty()) return;
  std::lock_guard lock(mutex_);
  if (written_set_.insert(rel).second) written_.push_back(std::move(rel));
}

void OutputFiles::note_written(std::string_view path) const { record(recordable(relative(path))); }

support::Status OutputFiles::create_dir_all(std::string_view path) const {
  const std::string rel = relative(path);
  if (rel.empty()) return inner_.create_dir_all(path);
  SUPPORT_TRY(inner_.create_dir_within(root_, path));
  std::lock_guard lock(mutex_);
  // The folder and every one on its way are checked now.
  std::string_view folder = rel;
  while (checked_folders_.insert(std::string(folder)).second) {
    const size_t slash = folder.rfind('/');
    if (slash == std::string_view::npos) break;
    folder = folder.substr(0, slash);
  }
  return {};
}

support::Result<uint64_t> OutputFiles::copy(std::string_view from, std::string_view to) const {
  std::string rel = relative(to);
  SUPPORT_TRY(check_folders(to, rel));
  rel = recordable(std::move(rel));
  // A file copied onto itself is the source's, one the build reads: never
  // recorded, and never removed as a file of the last build not written.
  if (!rel.empty() && (slashed(from) == slashed(to) || platform::fs::same_file(from, to))) {
    support::Result<uint64_t> copied = inner_.copy(from, to);
    if (copied.ok()) {
      std::lock_guard lock(mutex_);
      kept_.insert(std::move(rel));
    }
    return copied;
  }
  journal(rel);
  support::Result<uint64_t> copied = inner_.copy(from, to);
  if (copied.ok()) record(std::move(rel));
  return copied;
}

support::Status OutputFiles::write(std::string_view path, std::string_view bytes) const {
  std::string rel = relative(path);
  SUPPORT_TRY(check_folders(path, rel));
  rel = recordable(std::move(rel));
  journal(rel);
  SUPPORT_TRY(inner_.write(path, bytes));
  record(std::move(rel));
  return {};
}

support::Result<std::unique_ptr<PendingFile>> OutputFiles::create(std::string_view path) const {
  std::string rel = relative(path);
  SUPPORT_TRY(check_folders(path, rel));
  journal(recordable(std::move(rel)));
  return inner_.create(path);
}

void OutputFiles::announce(std::string_view path) const { journal(recordable(relative(path))); }

support::Result<std::unique_ptr<PendingFile>> OutputFiles::create_announced(std::string_view path) const {
  SUPPORT_TRY(check_folders(path, relative(path)));
  // A fresh site's pages are not there: the look before each create is
  // then one failing lookup per page on the thread creating them all.
  if (unlisted(path)) return inner_.create_unlisted(path);
  return inner_.create(path);
}

bool OutputFiles::unlisted(std::string_view path) const {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == path.size()) return false;
  const std::string_view folder = path.substr(0, slash);
  const std::string name(path.substr(slash + 1));
  std::lock_guard lock(listing_mutex_);
  if (!listed_folder_.empty() && folder == listed_folder_) return !listing_.contains(name);
  if (!folders_seen_.emplace(folder).second) return false;
  listed_folder_.clear();
  listing_ = {};  // its memory too
  std::optional<std::vector<std::string>> names = inner_.folder_names(folder);
  if (!names) return false;  // looked at name by name
  listed_folder_ = folder;
  listing_.reserve(names->size());
  for (std::string& n : *names) listing_.insert(std::move(n));
  return !listing_.contains(name);
}

support::Status OutputFiles::fill(std::unique_ptr<PendingFile> file, std::string_view path,
                                  std::string_view bytes) const {
  // Replaced pages leave files beside them for the next ones in the folder.
  SUPPORT_TRY(inner_.fill_reusing(std::move(file), path, bytes, spares_));
  record(recordable(relative(path)));
  return {};
}

support::Status OutputFiles::fill_reusing(std::unique_ptr<PendingFile> file, std::string_view path,
                                          std::string_view bytes, platform::fs::ReplacementSpares&) const {
  return fill(std::move(file), path, bytes);
}

support::Status OutputFiles::create_dir_within(std::string_view root, std::string_view path) const {
  return inner_.create_dir_within(root, path);
}

support::Result<std::unique_ptr<FolderLock>> OutputFiles::lock_output_dir(std::string_view) const {
  return std::unique_ptr<FolderLock>();  // held already
}

support::Result<std::unique_ptr<FolderLock>> OutputFiles::lock_output_file(std::string_view file) const {
  return inner_.lock_output_file(file);
}

support::Result<std::optional<std::string>> OutputFiles::read(std::string_view path) const { return inner_.read(path); }

support::Result<bool> OutputFiles::remove_within(std::string_view root, std::string_view path) const {
  return inner_.remove_within(root, path);
}

OutputFiles::Finished OutputFiles::finish(bool complete) {
  Finished out;
  std::vector<std::string> listed;
  {
    std::lock_guard lock(journal_mutex_);
    journal_open_.store(nullptr, std::memory_order_relaxed);
    journal_.reset();
  }
  {
    std::lock_guard lock(mutex_);
    listed = written_;
    // The files written, by identity, made when a name to remove is there:
    // where names differ only in case on a file system that ignores it
    // (a class renamed TFoo to Tfoo), the old name is the new page.
    std::optional<std::vector<FileId>> written_ids;
    auto is_written = [&](const FileId& id) {
      if (!written_ids) {
        written_ids.emplace();
        written_ids->reserve(written_.size());
        for (const std::string& name : written_)
          if (std::optional<FileId> w = inner_.file_id(in_root(name))) written_ids->push_back(*w);
        std::sort(written_ids->begin(), written_ids->end(), [](const FileId& a, const FileId& b) {
          return std::pair(a.device, a.inode) < std::pair(b.device, b.inode);
        });
      }
      return std::binary_search(written_ids->begin(), written_ids->end(), id, [](const FileId& a, const FileId& b) {
        return std::pair(a.device, a.inode) < std::pair(b.device, b.inode);
      });
    };
    for (const std::string& name : earlier_) {
      if (written_set_.contains(name) || kept_.contains(name)) continue;
      if (!complete) {
        listed.push_back(name);
        continue;
      }
      if (std::optional<FileId> id = inner_.file_id(in_root(name)); id && is_written(*id)) continue;
      support::Result<bool> removed = inner_.remove_within(root_, in_root(name));
      if (!removed) {
        // Kept in the record: the next build tries again.
        listed.push_back(name);
        if (out.status.ok()) out.status = std::move(removed).error();
        continue;
      }
      if (*removed) out.removed.push_back(name);
    }
  }
  if (!out.removed.empty())
    support::log::info(kOutputLog, "Removed {} files an earlier build wrote into {} and this one did not",
                       out.removed.size(), support::utf8::to_valid_lossy(root_));
  // The files beside kept for reuse, and those a killed build left beside
  // the ones it was replacing: the lock says no other build writes here now.
  spares_.clear();
  inner_.remove_leftovers(root_);
  for (const std::string& folder : checked_folders_) inner_.remove_leftovers(in_root(folder));
  // In name order: the same site gives the same record whatever the threads did.
  std::sort(listed.begin(), listed.end());
  support::Status recorded = inner_.write(in_root(kOutputRecordFile), record_text(listed));
  if (!recorded && out.status.ok()) out.status = std::move(recorded);
  return out;
}

std::string OutputFiles::record_text(const std::vector<std::string>& files) {
  std::string out(kRecordHeader);
  for (const std::string& name : files) {
    escape_into(out, name);
    out += '\n';
  }
  return out;
}

std::vector<std::string> OutputFiles::parse_record(std::string_view text) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    std::string name = unescape(line);
    if (safe_relative(name) && seen.insert(name).second) out.push_back(std::move(name));
  }
  return out;
}

}  // namespace lumenar::docgen
