#pragma once
// Values of the database's inputs: the projects, the project group, the
// documents open in the editor and the toolchain environment.

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "korvex/db/ids.h"
#include "korvex/env/compiler_version.h"
#include "korvex/env/environment_map.h"
#include "korvex/env/library_settings.h"
#include "korvex/env/platform.h"
#include "korvex/msbuild/property_map.h"
#include "korvex/options/versions.h"
#include "wisp-text/wisp_text.h"

namespace korvex::db {

// A project file evaluated for one configuration and platform.
struct BuildConfiguration {
  wisp::WispText name;
  msbuild::ConfigProperties properties;  // names ignore ASCII case
  env::Platform platform = env::Platform::Win32;
  friend bool operator==(const BuildConfiguration&, const BuildConfiguration&) = default;
};

struct ProjectData {
  std::string name;
  std::vector<BuildConfiguration> configurations;
  SourceFile project_file;
  SourceFile main_source;
  options::FrameworkType framework = options::FrameworkType::None;
  friend bool operator==(const ProjectData&, const ProjectData&) = default;
};

using ProjectList = std::vector<Project>;

struct SourceFileHash {
  size_t operator()(SourceFile f) const { return std::hash<uint32_t>{}(f.value); }
};
using OpenFileSet = std::unordered_set<SourceFile, SourceFileHash>;

struct EnvOptions {
  env::LibraryPaths library_paths;
  std::optional<std::string> toolchain_dir;
  env::EnvironmentMap env_vars;
  env::Platform platform = env::Platform::Win32;
  env::CompilerVersion version = env::CompilerVersion::Delphi12;
};

}  // namespace korvex::db
