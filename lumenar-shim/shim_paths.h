#pragma once
// Where the launcher's install lives: the folder above the one holding the
// executable, and toolchains.json in it.

#include <string>
#include <string_view>

#include "support/error/error.h"

namespace lumenar::shim {

struct ShimPaths {
  std::string install_root;
  std::string config_path;
  bool operator==(const ShimPaths&) const = default;
};

// From the executable's absolute path; fails when it has no grandparent
// folder (an executable directly in "/").
support::Result<ShimPaths> shim_paths_from_exe(std::string_view exe);

}  // namespace lumenar::shim
