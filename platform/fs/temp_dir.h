#pragma once
// A fresh folder under TMPDIR (or /tmp), removed with its content when the
// object goes. For tests and scratch work that needs real files.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace platform::fs {

struct TempDir {
  std::string path;  // absolute, no trailing separator

  explicit TempDir(const std::string& prefix = "lumenar") {
    const char* env = std::getenv("TMPDIR");
    std::string tmpl = (env && *env ? std::string(env) : std::string("/tmp")) + "/" + prefix + "-XXXXXX";
    if (::mkdtemp(tmpl.data())) path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string operator/(const std::string& rel) const { return path + "/" + rel; }
};

}  // namespace platform::fs
