/*
 * Answers project evaluation's file questions from the disk and the database together, so a path
 * with a text set in the database counts as a file even where the disk has none.
 */
#include "korvex/db/db_project_file_system.h"

#include <cerrno>

#include "korvex/db/views.h"
#include "support/winpath/winpath.h"

namespace korvex::db {

bool DbProjectFileSystem::exists(std::string_view path) {
  if (db_.file_system().is_file(path)) return true;
  auto file = db_.intern_file(path);
  return file && source_file::has_set_text(db_, *file);
}

std::string DbProjectFileSystem::join(std::string_view base, std::string_view relative) {
  return support::winpath::join(base, relative);
}

support::Result<std::string> DbProjectFileSystem::read_to_string(std::string_view path) {
  auto file = db_.intern_file(path);
  if (!file) return std::move(file).error();
  if (!source_file::has_set_text(db_, *file)) {
    // Reached only without a set text. A folder and a missing path each get an error of their own
    // here, and only a file on disk goes on to be read.
    if (db_.file_system().is_dir(path)) return support::Error("Failed to read directory as file: " + std::string(path));
    if (!db_.file_system().is_file(path)) return platform::fs::read_error(path, platform::fs::os_error_text(ENOENT));
  }
  return source_file::text(db_, *file);
}

}  // namespace korvex::db
