// Evaluates a project with one import, both files from the input: the
// project, a separator line, then the imported file (C:\Work\Import.props).
#include <string>

#include "fuzz/fuzz_input.h"
#include "korvex/msbuild/configuration.h"
#include "korvex/msbuild/fs_project_file_system.h"
#include "korvex/msbuild/project_file.h"
#include "platform/fs/memory_file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet();
  const auto parts = fuzz::split_parts(fuzz::as_text(data, size), 2);
  (void)korvex::msbuild::read_project_file(parts[0], "C:\\Work\\App.dproj");
  (void)korvex::msbuild::read_project_group_file(parts[0], "C:\\Work\\App.groupproj");

  platform::fs::MemoryFileSystem memory;
  memory.add_file("C:\\Work\\App.dproj", std::string(parts[0]));
  memory.add_file("C:\\Work\\Import.props", std::string(parts[1]));
  korvex::msbuild::FsProjectFileSystem fs(memory);
  korvex::env::EnvironmentMap env;
  env.insert("BDS", "C:\\Studio");
  for (const char* config : {"Debug", "Release"}) {
    auto c = korvex::msbuild::evaluate_project_configuration(fs, "C:\\Work\\App.dproj", config, "Win32", env);
    (void)c;
  }
  return 0;
}
