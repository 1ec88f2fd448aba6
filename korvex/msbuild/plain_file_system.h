#pragma once
// ProjectFileSystem over the machine's own files, for the command line and
// for tests; the language server reads through the database instead.

#include "korvex/msbuild/project_file_system.h"

namespace korvex::msbuild {

class PlainFileSystem final : public ProjectFileSystem {
 public:
  bool exists(std::string_view path) override;
  std::string join(std::string_view base, std::string_view relative) override;
  // Fails on missing files, on folders ("Failed to read directory as
  // file: " and the path) and on text that is not UTF-8.
  support::Result<std::string> read_to_string(std::string_view path) override;
};

}  // namespace korvex::msbuild
