#pragma once
// An installation's library settings for one platform, as the registry
// stores them ($(NAME) references are left for the caller to expand).

#include <string>
#include <vector>

#include "korvex/env/installation.h"
#include "korvex/env/platform.h"
#include "support/error/error.h"

namespace korvex::env {

struct LibraryPaths {
  std::vector<std::string> browsing_path;
  std::vector<std::string> debug_dcu_path;
  std::string hpp_output_directory;
  std::vector<std::string> language_library_path;
  std::vector<std::string> namespace_search_path;
  std::string package_dcp_output;
  std::string package_dpl_output;
  std::vector<std::string> package_search_path;
  std::vector<std::string> search_path;
  std::vector<std::string> translated_debug_library_path;
  std::vector<std::string> translated_library_path;
  std::vector<std::string> translated_resource_path;

  bool operator==(const LibraryPaths&) const = default;
};

// Reads the platform's library sub-key of an open installation key (which is
// neither closed nor changed). Value names match exactly, case included; a
// path list is split at every ";" (empty pieces kept). Fails with the
// unsupported-platform error or the registry's error; never half-filled.
support::Result<LibraryPaths> read_library_settings(const InstallationKey& key, Platform p);

}  // namespace korvex::env
