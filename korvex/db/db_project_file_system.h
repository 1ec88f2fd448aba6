#pragma once
// Project evaluation reading through the database: every project or import
// file it reads becomes a SourceFile whose text is a database input, so an
// editor's unsaved text of a project file is what gets evaluated.

#include "korvex/db/root_database.h"
#include "korvex/msbuild/project_file_system.h"

namespace korvex::db {

class DbProjectFileSystem final : public msbuild::ProjectFileSystem {
 public:
  explicit DbProjectFileSystem(RootDatabase& db) : db_(db) {}

  // A file on disk, or one whose text the editor set.
  bool exists(std::string_view path) override;
  std::string join(std::string_view base, std::string_view relative) override;
  // The file's decoded text; an error naming the path when there is neither
  // a file nor an editor text.
  support::Result<std::string> read_to_string(std::string_view path) override;

 private:
  RootDatabase& db_;
};

}  // namespace korvex::db
