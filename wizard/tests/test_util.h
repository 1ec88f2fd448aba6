#pragma once
// Helpers shared by the wizard's tests: temporary folders and small files.

#include <fstream>
#include <string>

#include "platform/fs/local_file.h"
#include "platform/fs/temp_dir.h"

namespace wizard::testing {

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string ReadFile(const std::string& path) { return platform::fs::read_local_file(path).value_or(""); }

}  // namespace wizard::testing
