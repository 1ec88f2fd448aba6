#pragma once
// The semantic database: the engine's storage and runtime joined with the
// ingredients of the semantic model. One handle is the writer's (it sets
// inputs and moves the code-insight cursor); every reader works on a
// snapshot. A write first makes queries running on snapshots unwind with
// engine::Cancelled, then waits until every snapshot is dropped.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korvex/db/decode.h"
#include "korvex/db/file_paths.h"
#include "korvex/db/ids.h"
#include "korvex/db/kibitz.h"
#include "korvex/engine/database.h"
#include "korvex/engine/engine_database.h"
#include "platform/fs/file_system.h"
#include "support/error/error.h"

namespace korvex::db {

class FrontEnd;

struct DatabaseOptions {
  // The system's ANSI code page: the encoding of files that are neither
  // marked nor valid UTF-8.
  uint32_t code_page = 1252;
  // Where files are read; the machine's own files when null.
  std::shared_ptr<const platform::fs::FileSystem> file_system;
  // The longest text a unit's 32-bit positions can address.
  uint64_t max_file_size = uint64_t{0x7FFFFFFF};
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

  // Source files.
  SourceFile intern_source_file(std::string absolute_path);
  const std::string& source_file_path(SourceFile file);
  // Reads and decodes a file; never fails (an unreadable or oversized file
  // gives empty text and one error-level log line naming it).
  std::string read_file(SourceFile file);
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
  // Moves the cursor: the old unit back to a normal parse, the new one into
  // code insight, each in its own write; none to none writes nothing.
  void set_kibitz(std::optional<Kibitz> next);

  const DatabaseOptions& options() const { return shared_->options; }
  const platform::fs::FileSystem& file_system() const { return *shared_->file_system; }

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
  };
  RootDatabase(engine::Database engine, std::shared_ptr<Shared> shared, std::optional<Kibitz> kibitz, bool flag)
      : kibitz_(kibitz), engine_(std::move(engine)), shared_(std::move(shared)), default_parse_flag_(flag) {}

  std::optional<Kibitz> kibitz_;
  engine::Database engine_;
  std::shared_ptr<Shared> shared_;
  bool default_parse_flag_ = true;
};

}  // namespace korvex::db
