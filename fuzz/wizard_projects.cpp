// The wizard's readers of project files: the first byte picks the kind
// (.dproj, .bdsproj, .groupproj, .bdsgroup, .bpg, .lmproj); the rest is
// that file, a separator line, and a project "P.dproj" beside it that a
// group may name. The file goes through the reader of its kind and through
// adding it to a documentation project; a documentation project (.lmproj)
// that loads is written and must load again as the same project (but for
// the conversion every load of a written file makes).
#include <cstdio>
#include <string>

#include "fuzz/fuzz_input.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/temp_dir.h"
#include "wizard/doc_project.h"
#include "wizard/errors.h"
#include "wizard/project_readers.h"

namespace {

constexpr const char* kExtensions[] = {".dproj", ".bdsproj", ".groupproj", ".bdsgroup", ".bpg", ".lmproj"};

void read_as_its_kind(const std::string& path) {
  std::vector<std::string> projects;
  (void)wizard::IsProjectFile(path);
  if (wizard::IsProjectGroupFile(path)) {
    (void)wizard::ReadProjectGroup(path, projects);
  } else {
    (void)wizard::GetMainSourceFile(path);
  }
  wizard::TDocumentationProject doc;
  const std::string names[] = {path};
  doc.AddProjects(names);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet();
  if (size == 0) return 0;
  static const platform::fs::TempDir dir("lumenar-fuzz-wizard");
  const std::string ext = kExtensions[data[0] % std::size(kExtensions)];
  const auto parts = fuzz::split_parts(fuzz::as_text(data + 1, size - 1), 2);
  const std::string path = dir / ("F" + ext);
  const std::string beside = dir / "P.dproj";
  if (!platform::fs::write_file(path, parts[0]) || !platform::fs::write_file(beside, parts[1])) __builtin_trap();
  if (ext != ".lmproj") {
    try {
      read_as_its_kind(path);
    } catch (const wizard::EProjectFileError&) {
    }
    return 0;
  }
  wizard::TDocumentationProject loaded;
  try {
    loaded.LoadFromFile(path);
  } catch (const wizard::EProjectFileError&) {
    return 0;
  }
  const std::string again_path = dir / "Again.lmproj";
  loaded.SaveToFile(again_path);
  wizard::TDocumentationProject again;
  try {
    again.LoadFromFile(again_path);
  } catch (const wizard::EProjectFileError& e) {
    std::fprintf(stderr, "a written project does not load: %s\n%s\n", e.what(), loaded.ToXml().c_str());
    __builtin_trap();
  }
  // The file name is where each was read from. The writer writes version
  // 1.0, whose header names the topic's title "<%Title%>": read back, the
  // header has "<%TopicTitle%>" in its place.
  wizard::TDocumentationProject expected = loaded;
  expected.FileName = again.FileName;
  expected.HeaderHtml = wizard::ReplaceTextIgnoringCase(loaded.HeaderHtml, "<%Title%>", "<%TopicTitle%>");
  if (again.Version != "1.1") __builtin_trap();
  expected.Version = again.Version;
  if (!(again == expected)) {
    std::fprintf(stderr, "--- written\n%s\n--- read back and written\n%s\n", loaded.ToXml().c_str(), again.ToXml().c_str());
    __builtin_trap();
  }
  return 0;
}
