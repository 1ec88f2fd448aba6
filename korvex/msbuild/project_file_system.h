#pragma once
// File access of project evaluation: imports are read and `Exists`
// conditions answered through this interface, so the same evaluation runs
// over the plain file system or over the database's source-file inputs.

#include <string>
#include <string_view>

#include "support/error/error.h"

namespace korvex::msbuild {

class ProjectFileSystem {
 public:
  virtual ~ProjectFileSystem() = default;

  // True when the file can be found.
  virtual bool exists(std::string_view path) = 0;
  // `relative` appended to `base`; an absolute `relative` replaces the base.
  virtual std::string join(std::string_view base, std::string_view relative) = 0;
  // The file's text, or an error carrying a message.
  virtual support::Result<std::string> read_to_string(std::string_view path) = 0;
};

}  // namespace korvex::msbuild
