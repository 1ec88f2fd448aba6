/*
 * Manages the files a database works on and the state its handles share: it turns paths into
 * interned source files, reads and decodes their text, and remembers what was read and what
 * failed. A path is made absolute, resolved to its stored spelling and interned; the resulting id
 * leads back to the path when text is read. Read stamps, failures and oversized editor texts live
 * in Shared under one lock, whereas pinned texts are reached through the handle. A pinned text may
 * be used until the handle releases its texts or pins one under a newer revision.
 */
#include "korvex/db/root_database.h"

#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cerrno>
#include <climits>

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include "korvex/db/file_text.h"
#include "korvex/db/queries.h"
#include "korvex/db/records.h"
#include "korvex/engine/input_ops.h"
#include "platform/fs/linux_file_system.h"
#include "support/core/id_format.h"
#include "support/log/log.h"
#include "support/winpath/winpath.h"

namespace korvex::db {

namespace wp = support::winpath;

namespace {
constexpr std::string_view kRootDatabaseLog = "korvex_db";

std::string source_file_debug(SourceFile f) { return fmt::format("SourceFile({})", f); }
}  // namespace

RootDatabase RootDatabase::create(DatabaseOptions options) {
  auto shared = std::make_shared<Shared>();
  shared->file_system = options.file_system;
  if (!shared->file_system) {
    platform::fs::Options fs_options;
    fs_options.max_file_size = options.max_file_size;
    shared->file_system = std::make_shared<platform::fs::LinuxFileSystem>(fs_options);
  }
  // This and the size limit above are read before options is moved from. When no file system was
  // passed in, shared->options.file_system stays null, so code that reads files has to use
  // shared->file_system.
  shared->fallback_encoding = encoding_for_code_page(options.code_page);
  shared->options = std::move(options);
  return RootDatabase(engine::Database::open_database(), std::move(shared), std::nullopt, true);
}

FrontEnd& RootDatabase::front_end() const {
  if (!shared_->front_end) support::panic("no front end: the database cannot parse");
  return *shared_->front_end;
}

RootDatabase RootDatabase::snapshot() {
  // The snapshot shares Shared with this handle, so stamps, failures and held texts noted through
  // one show in the other; the cursor copy is passed on as it stands now.
  return RootDatabase(engine_.snapshot(), shared_, kibitz_, default_parse_flag_);
}

SourceFile RootDatabase::intern_source_file(std::string absolute_path) {
  return engine::from_id<SourceFile>(
      storage().interned(engine::Interned::SourceFile).intern(runtime(), SourceFilePath{std::move(absolute_path)}));
}

const std::string& RootDatabase::source_file_path(SourceFile file) {
  return storage().interned(engine::Interned::SourceFile).lookup<SourceFilePath>(runtime(), engine::as_id(file)).path;
}

support::Result<std::string> RootDatabase::read_text(SourceFile file, const std::string& path) {
  auto bytes = shared_->file_system->read_bytes(path);
  if (!bytes) {
    // The file system's message names the path too; keep only its reason.
    std::string_view reason = bytes.error().message();
    const std::string head = fmt::format("Failed to read file `{}` (", path);
    // Such a message consists of the head, the reason and a closing bracket; cutting the head and
    // the last character leaves the reason. A message of another form is passed on whole.
    if (reason.starts_with(head) && reason.ends_with(')')) reason = reason.substr(head.size(), reason.size() - head.size() - 1);
    support::log::error(kRootDatabaseLog, "Failed to read file `{}` ({}): {}", path, source_file_debug(file), reason);
    return support::Error(std::string(reason));
  }
  const uint64_t limit = shared_->options.max_file_size;
  // The default file system is given the same limit, but one passed in through the options may not
  // enforce it. A file of exactly the limit is accepted.
  if (bytes->size() > limit) {
    support::log::error(kRootDatabaseLog, "File `{}` ({}) is too large to analyse: {} bytes, at most {}", path,
                        source_file_debug(file), bytes->size(), limit);
    return support::Error(fmt::format("too large: {} bytes, at most {}", bytes->size(), limit));
  }
  std::string text = decode_source_text(std::move(*bytes), shared_->fallback_encoding);
  // A decoded text can outgrow its bytes (UTF-16 to UTF-8).
  if (text.size() > limit) {
    // For example, with a limit of 100, 80 bytes of UTF-16 pass the first check, but their 40
    // characters can take three UTF-8 bytes each and make 120.
    support::log::error(kRootDatabaseLog, "File `{}` ({}) is too large to analyse: {} bytes of text, at most {}", path,
                        source_file_debug(file), text.size(), limit);
    return support::Error(fmt::format("too large: {} bytes of text, at most {}", text.size(), limit));
  }
  return text;
}

std::string RootDatabase::read_file(SourceFile file) {
  const std::string& path = source_file_path(file);
  // Taken before the read: a change during the read shows at the next check.
  const std::optional<platform::fs::FileStamp> stamp = shared_->file_system->stamp(path);
  support::Result<std::string> text = read_text(file, path);
  if (!text) {
    // The stamp is noted for a failed read too, so the file shows up in read_stamps and a later
    // change can be noticed. The empty text returned looks like that of an empty file;
    // read_failure tells the two apart.
    note_read(file, stamp, std::string(text.error().message()));
    return {};
  }
  note_read(file, stamp, std::nullopt);
  return std::move(*text);
}

std::string RootDatabase::reread_file(SourceFile file, const FileText& first) {
  const std::string& path = source_file_path(file);
  support::Result<std::string> text = read_text(file, path);
  std::string now = text ? std::move(*text) : std::string();
  // The stamp noted at the first read stays: the next check of the files
  // finds the change and reads the file again as a new revision.
  if (!first.same_as_first(now))
    support::log::warn(kRootDatabaseLog, "File `{}` ({}) changed on disk since it was first read", path,
                       source_file_debug(file));
  return now;
}

// Texts a handle keeps alive for one revision, keyed by the identity of their FileText. A pin
// shares ownership of its bytes, which is what keeps a reference returned by pin_text valid.
struct RootDatabase::TextPins {
  struct Pin {
    FileText text;
    std::shared_ptr<const std::string> bytes;
  };
  engine::Revision revision;
  absl::flat_hash_map<const void*, Pin> pins;
  // The last text handed out: a parse asks for its file's text again and again.
  const void* last = nullptr;
  // Points into bytes owned by a pin, so it must not be used once the pins are cleared; last is
  // reset along with them to prevent that.
  const std::string* last_text = nullptr;
};

std::shared_ptr<RootDatabase::TextPins> RootDatabase::new_text_pins() { return std::make_shared<TextPins>(); }

const std::string& RootDatabase::pin_text(SourceFile file, const FileText& text) {
  TextPins& p = *text_pins_;
  // A write began a new revision: what this handle read before is no
  // longer promised to it.
  const engine::Revision now = runtime().current_revision();
  if (p.revision != now) {
    p.pins.clear();
    p.last = nullptr;
    p.revision = now;
  }
  // Comes after the revision check, which resets last; the other way round, a text pinned in an
  // earlier revision could be returned.
  if (p.last == text.identity()) return *p.last_text;
  auto it = p.pins.find(text.identity());
  if (it == p.pins.end()) {
    std::shared_ptr<const std::string> bytes = text.current();
    // With no bytes at hand the file is read again, and the pin takes what refill returns rather
    // than the reread string itself.
    if (bytes == nullptr) bytes = text.refill(reread_file(file, text));
    it = p.pins.emplace(text.identity(), TextPins::Pin{text, std::move(bytes)}).first;
  }
  // The text itself never moves when the map grows.
  p.last = text.identity();
  p.last_text = it->second.bytes.get();
  return *p.last_text;
}

// References from pin_text end here, whichever value drop has. With drop set, the pinned texts are
// first offered for dropping, and those for which it succeeds count towards the trim below.
void RootDatabase::release_texts(bool drop) {
  uint64_t dropped = 0;
  if (drop)
    for (auto& [identity, pin] : text_pins_->pins)
      if (pin.text.drop(pin.bytes)) dropped += pin.bytes->size();
  text_pins_->pins.clear();
  text_pins_->last = nullptr;
  if (dropped == 0) return;
#if defined(__GLIBC__)
  // A dropped text leaves a hole in the C library's heap of the thread that
  // read it, which that heap keeps mapped: every so often the holes go back
  // to the system.
  constexpr uint64_t kTrimEvery = uint64_t{8} << 20;
  const uint64_t total = shared_->dropped_bytes.fetch_add(dropped) + dropped;
  if (total >= kTrimEvery) {
    uint64_t expected = total;
    // Several threads may get here together. The counter is reset only if it still holds this
    // thread's total; if another thread added to it meanwhile, that one sees the larger total and
    // tries itself. With 7 MiB counted and 2 MiB dropped, the total of 9 MiB passes the 8 MiB
    // mark, goes back to 0 and leads to one trim.
    if (shared_->dropped_bytes.compare_exchange_strong(expected, 0)) malloc_trim(0);
  }
#endif
}

void RootDatabase::note_read(SourceFile file, std::optional<platform::fs::FileStamp> stamp,
                             std::optional<std::string> failure) {
  std::lock_guard lock(shared_->read_failures_lock);
  shared_->read_stamps.insert_or_assign(file.value, stamp);
  if (failure) {
    shared_->read_failures.insert_or_assign(file.value, std::move(*failure));
  } else {
    shared_->read_failures.erase(file.value);
  }
}

// An accepted text comes back unchanged and clears what an oversized one left behind. A rejected
// one is kept in held_texts while the caller gets an empty text, so held_editor_text can still
// return what the editor has.
std::string RootDatabase::admit_editor_text(SourceFile file, std::string text) {
  const uint64_t limit = shared_->options.max_file_size;
  std::lock_guard lock(shared_->read_failures_lock);
  if (text.size() <= limit) {
    shared_->held_texts.erase(file.value);
    shared_->read_failures.erase(file.value);
    return text;
  }
  const std::string& path = source_file_path(file);
  support::log::error(kRootDatabaseLog, "The editor's text of `{}` ({}) is too large to analyse: {} bytes, at most {}",
                      path, source_file_debug(file), text.size(), limit);
  // The message must be built before text is moved into held_texts, as it needs the size.
  shared_->read_failures.insert_or_assign(
      file.value, fmt::format("too large: the editor's text is {} bytes, at most {}", text.size(), limit));
  shared_->held_texts.insert_or_assign(file.value, std::move(text));
  return {};
}

// The failure is erased only when a text was held; otherwise it stems from reading the file and
// has to stay.
void RootDatabase::forget_editor_text(SourceFile file) {
  std::lock_guard lock(shared_->read_failures_lock);
  // The file's own read notes its failure again, if any.
  if (shared_->held_texts.erase(file.value) != 0) shared_->read_failures.erase(file.value);
}

std::optional<std::string> RootDatabase::held_editor_text(SourceFile file) const {
  std::lock_guard lock(shared_->read_failures_lock);
  auto it = shared_->held_texts.find(file.value);
  if (it == shared_->held_texts.end()) return std::nullopt;
  return it->second;
}

std::vector<std::pair<SourceFile, std::optional<platform::fs::FileStamp>>> RootDatabase::read_stamps() const {
  std::lock_guard lock(shared_->read_failures_lock);
  std::vector<std::pair<SourceFile, std::optional<platform::fs::FileStamp>>> out;
  out.reserve(shared_->read_stamps.size());
  for (const auto& [file, stamp] : shared_->read_stamps) out.emplace_back(SourceFile(file), stamp);
  return out;
}

std::optional<std::string> RootDatabase::read_failure(SourceFile file) const {
  std::lock_guard lock(shared_->read_failures_lock);
  auto it = shared_->read_failures.find(file.value);
  if (it == shared_->read_failures.end()) return std::nullopt;
  return it->second;
}

namespace {

// "/a/./b/../c" -> "/a/c" for a path of this machine.
std::string normalize_host(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && wp::is_separator(path[i])) ++i;
    size_t j = i;
    while (j < path.size() && !wp::is_separator(path[j])) ++j;
    std::string_view c = path.substr(i, j - i);
    if (c == "..") {
      // A ".." at the root has nothing to remove and is dropped: "/../x" gives "/x".
      if (!parts.empty()) parts.pop_back();
    } else if (!c.empty() && c != ".") {
      parts.push_back(c);
    }
    i = j;
  }
  std::string out;
  for (std::string_view c : parts) {
    out += '/';
    out += c;
  }
  return out.empty() ? std::string("/") : out;
}

}  // namespace

support::Result<std::string> RootDatabase::absolute_path(std::string_view path) const {
  if (path.empty()) return support::Error("The path is empty");
  if (path.find('\0') != std::string_view::npos)
    return support::Error(fmt::format("The path `{}` contains a NUL character", path));
  const wp::Prefix prefix = wp::parse_prefix(path);
  if (prefix.kind != wp::PrefixKind::None) {
    // A Windows path stays one: absolute when it has a root.
    if (!wp::has_root(path)) return support::Error(fmt::format("The path `{}` has no root after its drive", path));
    return wp::normalize(path);
  }
  if (wp::is_separator(path[0])) return normalize_host(path);
  std::string base = shared_->options.current_dir;
  if (base.empty()) {
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf) == nullptr)
      return support::Error(fmt::format("Failed to get the current directory ({})", platform::fs::os_error_text(errno)));
    base = buf;
  }
  // A relative path is joined first and normalized as a whole, so a leading ".." can climb into
  // the base: "/work/sub" and "../a.pas" give "/work/a.pas".
  return normalize_host(base + "/" + std::string(path));
}

support::Result<SourceFile> RootDatabase::intern_existing_file(std::string_view path) {
  if (auto known = shared_->file_paths.find(path)) return *known;
  auto absolute_r = absolute_path(path);
  if (!absolute_r) return std::move(absolute_r).error();
  const std::string absolute = std::move(*absolute_r);
  // The stored spelling: the same file under another ASCII case is one file.
  std::optional<std::string> stored = shared_->file_system->resolve(absolute);
  if (!stored) return support::Error(fmt::format("Failed to find file `{}` ({})", path, platform::fs::os_error_text(ENOENT)));
  SourceFile id = intern_source_file(*stored);
  support::log::debug(kRootDatabaseLog, "Create {} '{}'", source_file_debug(id), *stored);
  return id;
}

support::Result<SourceFile> RootDatabase::intern_file(std::string_view path) {
  if (auto known = shared_->file_paths.find(path)) return *known;
  auto absolute_r = absolute_path(path);
  if (!absolute_r) return std::move(absolute_r).error();
  const std::string absolute = std::move(*absolute_r);
  std::optional<std::string> stored = shared_->file_system->resolve(absolute);
  if (!stored) {
    // A file not written yet: its folder may exist under another ASCII case.
    auto parent = wp::parent(absolute);
    const std::string_view name = wp::file_name(absolute);
    if (parent && !parent->empty() && !name.empty()) {
      if (auto dir = shared_->file_system->resolve(*parent)) {
        const bool host = wp::parse_prefix(*dir).kind == wp::PrefixKind::None;
        // The host folder "/" already ends in a separator, so none is added. With the folder
        // stored as "/src", "/SRC/New.pas" becomes "/src/New.pas"; the name keeps the caller's
        // case.
        stored = host ? *dir + (dir->ends_with('/') ? "" : "/") + std::string(name) : wp::join(*dir, name);
      }
    }
  }
  // With neither file nor folder found, the absolute path itself is interned, so a file that does
  // not exist still gets an id, unlike in intern_existing_file.
  SourceFile id = intern_source_file(stored ? *stored : absolute);
  support::log::debug(kRootDatabaseLog, "Create {} '{}'", source_file_debug(id), stored ? *stored : absolute);
  return id;
}

void RootDatabase::set_kibitz(std::optional<Kibitz> next) {
  support::log::debug(kRootDatabaseLog, "set_kibitz {}", kibitz_debug(next));
  // Clearing an absent cursor is the one case without a write, so it leaves the snapshots running.
  if (!kibitz_ && !next) return;
  // A write even when the value is unchanged: it cancels every snapshot.
  engine::set_singleton(engine_, engine::Singleton::Cursor, next);
  kibitz_ = next;
}

const std::optional<Kibitz>& RootDatabase::cursor() {
  // Static, because the function returns a reference and needs something lasting to refer to while
  // no cursor has been stored.
  static const std::optional<Kibitz> kNone;
  const auto* v = engine::try_singleton_value<std::optional<Kibitz>>(engine_, engine::Singleton::Cursor);
  return v != nullptr ? *v : kNone;
}

}  // namespace korvex::db
