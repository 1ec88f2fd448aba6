/*
 * Turns a parsed command line into what to do at start: show the usage, open a file, or first save
 * a new project built from an import and then open it.
 */
#include "wizard/startup.h"

#include <filesystem>

#include "wizard/doc_project.h"
#include "wizard/paths.h"

namespace wizard {

std::string AbsoluteLocalPath(const std::string& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(std::filesystem::path(path), ec);
  // Without an absolute form the path goes on as given.
  if (ec) return path;
  return absolute.lexically_normal().string();
}

TStartPlan PrepareStart(const TWizardCommandLine& command_line) {
  if (!command_line.FileName) return {};
  TStartPlan plan{TStartPlan::Action::Open, AbsoluteLocalPath(*command_line.FileName)};
  if (!command_line.Import) return plan;
  TDocumentationProject project;
  project.FileName = plan.FileName;
  project.InitFromFileName(plan.FileName);
  if (command_line.Compiler) project.CompilerVersion = static_cast<TCompilerVersion>(*command_line.Compiler);
  const std::string import = AbsoluteLocalPath(*command_line.Import);
  // A missing import is skipped, and the project is saved all the same.
  if (FileExists(import)) {
    const std::string names[] = {import};
    project.AddProjects(names);
  }
  project.SaveToFile(plan.FileName);
  return plan;
}

}  // namespace wizard
