// The IDE host's project loader: the input is a project group and two
// projects, separated by lines of "=====", at /g/Group.groupproj,
// /g/App/App.dproj and /g/Lib/Lib.dproj (the names the host's own group
// uses). The group is loaded with every project it names, and each project
// on its own; a loaded group holds each project as loading it alone gives.
#include <string>

#include "fuzz/fuzz_input.h"
#include "platform/fs/memory_file_system.h"
#include "platform/ide-host/project_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet();
  const auto parts = fuzz::split_parts(fuzz::as_text(data, size), 3);
  platform::fs::MemoryFileSystem disk;
  disk.add_file("/g/Group.groupproj", std::string(parts[0]));
  disk.add_file("/g/App/App.dproj", std::string(parts[1]));
  disk.add_file("/g/Lib/Lib.dproj", std::string(parts[2]));
  for (const char* path : {"/g/App/App.dproj", "/g/Lib/Lib.dproj"})
    (void)platform::ide_host::LoadHostProject(path, disk);
  auto group = platform::ide_host::LoadHostGroup("/g/Group.groupproj", disk);
  if (!group) return 0;
  for (const auto& project : group->Projects) {
    auto alone = platform::ide_host::LoadHostProject(project.FileName, disk);
    if (!alone) __builtin_trap();
    if (alone->Files != project.Files || alone->Options != project.Options || alone->MainSource != project.MainSource)
      __builtin_trap();
  }
  return 0;
}
