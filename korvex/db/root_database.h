#pragma once
// The semantic database: the engine's storage and runtime joined with the
// ingredients of the semantic model. One handle is the writer's (it sets
// inputs and moves the code-insight cursor); every reader works on a
// snapshot. A write first makes queries running on snapshots unwind with
// engine::Cancelled, then waits until every snapshot is dropped.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korvex/db/decode.h"
#include "korvex/db/file_paths.h"
#include "korvex/db/ids.h"
#include "korvex/db/inputs.h"
#include "korvex/db/kibitz.h"
#include "korvex/engine/database.h"
#include "korvex/engine/engine_database.h"
#include "platform/fs/file_system.h"
#include "support/error/error.h"

namespace wisp {
class WispText;
}

namespace korvex::types {
struct SymData;
struct TyRecord;
struct ObjectDefData;
struct ProcDefData;
struct EnumDefData;
struct GenericInstanceData;
}  // namespace korvex::types

namespace korvex::engine {
class InputSetter;
}

namespace korvex::db {

class FileText;
class FrontEnd;
struct ProjectInfo;
struct PackageData;
struct UnitData;
struct UnitModuleData;
struct UnitRefData;
struct UnitInfoData;
struct NameEntryData;
struct DirPathData;

// The durability of every input but the code-insight cursor (projects, the
// group, open files, environment, editor texts): the cursor moves twice per
// request, and memos that never read it stay valid across those writes
// without verifying their edges. One level for all the others keeps an
// equal re-parse after an edit backdated (a value less durable than the
// one it replaces is never backdated).
inline constexpr engine::Durability kSettingDurability = engine::Durability::Medium;

inline constexpr uint64_t kMaxSourceBytes = uint64_t{16} << 20;

struct DatabaseOptions {
  // The system's ANSI code page: the encoding of files that are neither
  // marked nor valid UTF-8.
  uint32_t code_page = 1252;
  // Where files are read; the machine's own files when null.
  std::shared_ptr<const platform::fs::FileSystem> file_system;
  // The longest source text analysed; a longer one reads as empty with an
  // error naming it. Parsing and binding a unit cost some 25 bytes per
  // byte of its text (a 100 MB unit of declarations: 2.4 GB), and the
  // largest units written or generated in practice are a few megabytes.
  uint64_t max_file_size = kMaxSourceBytes;
  // The working directory relative paths are made absolute against; the
  // process's when empty.
  std::string current_dir;
};

class RootDatabase final : public engine::EngineDatabase {
 public:
  // create_database
  static RootDatabase create(DatabaseOptions options = {});
  // snapshot_database: refused inside a query.
  RootDatabase snapshot();

  RootDatabase(RootDatabase&&) noexcept = default;
  RootDatabase& operator=(RootDatabase&&) = delete;
  ~RootDatabase() = default;

  engine::Database& engine() { return engine_; }
  engine::Database& engine_handle() override { return engine_; }
  engine::Runtime& runtime() { return engine_.runtime(); }
  engine::DatabaseStorage& storage() const { return engine_.storage(); }
  bool is_snapshot() const { return engine_.is_snapshot(); }
  // Exclusive write access (writer's handle only).
  engine::WriteAccess write() { return engine_.cancel_and_wait_for_snapshots(); }
  // Unwinds with engine::Cancelled while a write is pending.
  void unwind_if_cancelled() { engine_.unwind_if_cancelled(); }

  // ---- Interned values: equal values get one id on every thread and in
  // every revision. A lookup makes the running query depend on the table.
  SymName intern_sym_name(wisp::WispText text);
  const wisp::WispText& lookup_sym_name(SymName id);
  SourceFile intern_source_file(std::string absolute_path);
  const std::string& lookup_source_file(SourceFile id) { return source_file_path(id); }
  const std::string& source_file_path(SourceFile file);
  NameEntry intern_name_entry(NameEntryData value);
  const NameEntryData& lookup_name_entry(NameEntry id);
  UnitRef intern_unit_ref(UnitRefData value);
  const UnitRefData& lookup_unit_ref(UnitRef id);
  UnitInfo intern_unit_info(UnitInfoData value);
  const UnitInfoData& lookup_unit_info(UnitInfo id);
  types::TypeArgs intern_type_args(std::vector<types::Ty> items);
  const std::vector<types::Ty>& lookup_type_args(types::TypeArgs id);
  types::SymKey intern_sym_key(wisp::WispText text);
  const wisp::WispText& lookup_sym_key(types::SymKey id);
  DirPath intern_dir_path(DirPathData value);
  const DirPathData& lookup_dir_path(DirPath id);
  types::GenericInstance intern_generic_instance(types::GenericInstanceData value);
  const types::GenericInstanceData& lookup_generic_instance(types::GenericInstance id);

  // ---- Tracked records: new_* only inside a running query; *_fields
  // makes the running query depend on the table; *_key is the record's
  // identity as a database key (what specify checks against the outputs).
  Package new_package(PackageData fields);
  const PackageData& package_fields(Package id);
  engine::DatabaseKeyIndex package_key(Package id) const;
  Unit new_unit(UnitData fields);
  const UnitData& unit_fields(Unit id);
  engine::DatabaseKeyIndex unit_key(Unit id) const;
  UnitModule new_unit_module(UnitModuleData fields);
  const UnitModuleData& unit_module_fields(UnitModule id);
  engine::DatabaseKeyIndex unit_module_key(UnitModule id) const;
  types::Sym new_sym(types::SymData fields);
  const types::SymData& sym_fields(types::Sym id);
  engine::DatabaseKeyIndex sym_key(types::Sym id) const;
  types::Ty new_ty(types::TyRecord fields);
  const types::TyRecord& ty_fields(types::Ty id);
  engine::DatabaseKeyIndex ty_key(types::Ty id) const;
  types::ObjectDef new_object_def(types::ObjectDefData fields);
  const types::ObjectDefData& object_def_fields(types::ObjectDef id);
  engine::DatabaseKeyIndex object_def_key(types::ObjectDef id) const;
  types::ProcDef new_proc_def(types::ProcDefData fields);
  const types::ProcDefData& proc_def_fields(types::ProcDef id);
  engine::DatabaseKeyIndex proc_def_key(types::ProcDef id) const;
  types::EnumDef new_enum_def(types::EnumDefData fields);
  const types::EnumDefData& enum_def_fields(types::EnumDef id);
  engine::DatabaseKeyIndex enum_def_key(types::EnumDef id) const;

  // ---- The Project input and the singletons. Every write takes exclusive
  // write access first (a new revision).
  Project new_project(ProjectData fields);
  const ProjectData& project_fields(Project id);
  // Exclusive write access held for one change of the entry's fields.
  engine::InputSetter project_setter(Project id);
  // "Singleton not found" when never set.
  const EnvOptions& env_options();
  void set_env_options(EnvOptions options);
  // Empty until set.
  const ProjectList& project_group();
  void set_project_group(ProjectList projects);
  // Empty until set.
  const OpenFileSet& open_files();
  void set_open_files(OpenFileSet files);

  // Reads and decodes a file; never fails (an unreadable or oversized file
  // gives empty text and one error-level log line naming it).
  std::string read_file(SourceFile file);
  // The text of a file read from disk, handed out by this handle: in memory
  // again if it was dropped, and kept there until this handle releases its
  // texts or a write begins a new revision.
  const std::string& pin_text(SourceFile file, const FileText& text);
  // Lets go of the texts read from disk that this handle handed out; the
  // caller holds no reference to any of them. With `drop` they leave memory
  // too (a reader on another handle keeps its own) and each is read again
  // when next asked for; without, they stay until a reader drops them.
  void release_texts(bool drop = true);
  // The text the analysis reads of an editor's text: the text itself within
  // max_file_size. A longer one reads as empty, as an oversized file does,
  // with a read failure naming its size; the text stays held for the editor
  // (its later changes apply to it) until the next text or forget_editor_text.
  std::string admit_editor_text(SourceFile file, std::string text);
  // The editor's text is dropped (the document closed): its failure too.
  void forget_editor_text(SourceFile file);
  // The editor's text held because it was past max_file_size.
  std::optional<std::string> held_editor_text(SourceFile file) const;
  // For paths that must exist; the same file under any spelling (".", "..",
  // either separator, another ASCII letter case) gets one id.
  support::Result<SourceFile> intern_existing_file(std::string_view path);
  // For paths that need not exist yet.
  support::Result<SourceFile> intern_file(std::string_view path);
  // The full path of `path` (lexical; a Windows path must have its root).
  support::Result<std::string> absolute_path(std::string_view path) const;
  void remember_file_path(std::string_view path, SourceFile file) { shared_->file_paths.insert(path, file); }
  std::optional<SourceFile> remembered_file_path(std::string_view path) const { return shared_->file_paths.find(path); }
  void clear_file_paths() { shared_->file_paths.clear(); }

  void clear_default_parse_flag() { default_parse_flag_ = false; }
  bool default_parse_flag() const { return default_parse_flag_; }

  const std::optional<Kibitz>& kibitz() const { return kibitz_; }
  // Moves the cursor in one write (none to none writes nothing). No unit's
  // parse mode changes: only cursor_parse reads the cursor.
  void set_kibitz(std::optional<Kibitz> next);
  // The cursor as an input: the running query depends on it.
  const std::optional<Kibitz>& cursor();

  const DatabaseOptions& options() const { return shared_->options; }
  const platform::fs::FileSystem& file_system() const { return *shared_->file_system; }

  // Why the last read of the file failed (its text is then empty), or none
  // when it was read.
  std::optional<std::string> read_failure(SourceFile file) const;
  // Every file read from disk so far with its stamp as it was just before
  // its last read (none: it could not be found then).
  std::vector<std::pair<SourceFile, std::optional<platform::fs::FileStamp>>> read_stamps() const;

  // The parser and analyser the parse queries run (shared by snapshots).
  void set_front_end(std::shared_ptr<FrontEnd> front_end) { shared_->front_end = std::move(front_end); }
  // Panics when none was installed.
  FrontEnd& front_end() const;

 private:
  struct Shared {
    DatabaseOptions options;
    std::shared_ptr<const platform::fs::FileSystem> file_system;
    std::optional<TextEncoding> fallback_encoding;
    FilePathMap file_paths;
    std::shared_ptr<FrontEnd> front_end;
    mutable std::mutex read_failures_lock;
    std::unordered_map<uint32_t, std::string> read_failures;  // by file id
    // Under read_failures_lock too.
    std::unordered_map<uint32_t, std::optional<platform::fs::FileStamp>> read_stamps;  // by file id
    std::unordered_map<uint32_t, std::string> held_texts;  // by file id, under read_failures_lock too
    // Bytes of texts dropped since the C library's heaps last gave theirs back.
    std::atomic<uint64_t> dropped_bytes{0};
  };
  RootDatabase(engine::Database engine, std::shared_ptr<Shared> shared, std::optional<Kibitz> kibitz, bool flag)
      : kibitz_(kibitz),
        engine_(std::move(engine)),
        shared_(std::move(shared)),
        text_pins_(new_text_pins()),
        default_parse_flag_(flag) {}

  void note_read(SourceFile file, std::optional<platform::fs::FileStamp> stamp, std::optional<std::string> failure);
  // The file's text as read now, or why it could not be read.
  support::Result<std::string> read_text(SourceFile file, const std::string& path);
  // A dropped text read again; its first read's stamp and failure stay noted.
  std::string reread_file(SourceFile file, const FileText& first);

  struct TextPins;
  static std::shared_ptr<TextPins> new_text_pins();

  std::optional<Kibitz> kibitz_;
  engine::Database engine_;
  std::shared_ptr<Shared> shared_;
  // This handle's own: used by one thread at a time, as the handle is.
  std::shared_ptr<TextPins> text_pins_;
  bool default_parse_flag_ = true;
};

}  // namespace korvex::db
