#pragma once
// The one failure of the wizard's file readers: a project file or Delphi
// project file that cannot be read, naming the file and, when the fault has
// a place in it, the line and column.

#include <string>

#include "extension/base/exceptions.h"

namespace wizard {

class EProjectFileError : public extension::base::Exception {
 public:
  // line and column are 1-based; 0 when the fault has no place (a missing
  // file).
  EProjectFileError(std::string file_name, std::string reason, int line = 0, int column = 0);
  const char* ClassName() const noexcept override { return "EProjectFileError"; }

  const std::string& FileName() const noexcept { return file_name_; }
  const std::string& Reason() const noexcept { return reason_; }
  int Line() const noexcept { return line_; }
  int Column() const noexcept { return column_; }

 private:
  std::string file_name_;
  std::string reason_;
  int line_;
  int column_;
};

}  // namespace wizard
