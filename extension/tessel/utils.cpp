/*
 * Small lookups that walk from the IDE's services down to a project, module, editor or view, each
 * step built on the one before and passing null along when something is absent. OpenEditView is
 * the longest path: it tries the current view, then finds or opens the module, shows the file and
 * picks a view. Only the functions that go through FindOrOpenModule demand the module services and
 * throw without them. No state is kept between calls, so an answer holds only until the IDE
 * changes.
 */
#include "extension/tessel/utils.h"

#include <chrono>

#include "extension/base/string_comparer.h"
#include "extension/base/utils.h"

namespace extension::tessel {

bool SameFileName(std::string_view a, std::string_view b) { return base::DefaultStringComparer().Equals(a, b); }

std::shared_ptr<ide::IEditControl> FindEditControl(const std::shared_ptr<ide::IEditView>& view) {
  return view ? view->EditControl() : nullptr;
}

bool TryFindEditControl(const std::shared_ptr<ide::IEditView>& view, std::shared_ptr<ide::IEditControl>& control) {
  // The output is overwritten on failure too, with null; the TryGet functions below do the same.
  control = FindEditControl(view);
  return control != nullptr;
}

void ShowEditView(const std::shared_ptr<ide::IEditView>& view) {
  std::shared_ptr<ide::IEditControl> control;
  // A control can only come from a view, so past this line the view is not null.
  if (!TryFindEditControl(view, control)) return;
  view->ShowWindow();
  if (control->CanFocus()) control->SetFocus();
}

ide::IModuleServices* GetModuleServices(ide::IIdeServices& ide) { return ide.ModuleServices(); }

std::shared_ptr<ide::IProjectGroup> GetProjectGroup(ide::IIdeServices& ide) {
  auto* services = GetModuleServices(ide);
  return services ? services->MainProjectGroup() : nullptr;
}

bool TryGetProjectGroup(ide::IIdeServices& ide, std::shared_ptr<ide::IProjectGroup>& group) {
  group = GetProjectGroup(ide);
  return group != nullptr;
}

std::shared_ptr<ide::IProject> GetActiveProject(ide::IIdeServices& ide) {
  auto group = GetProjectGroup(ide);
  return group ? group->ActiveProject() : nullptr;
}

bool TryGetActiveProject(ide::IIdeServices& ide, std::shared_ptr<ide::IProject>& project) {
  project = GetActiveProject(ide);
  return project != nullptr;
}

std::shared_ptr<ide::IProject> FindProjectInGroup(ide::IIdeServices& ide, std::string_view file_name) {
  auto group = GetProjectGroup(ide);
  if (!group) return nullptr;
  if (auto active = group->ActiveProject(); active && SameFileName(active->FileName(), file_name)) return active;
  for (int i = 0; i < group->ProjectCount(); ++i) {
    auto project = group->Projects(i);
    if (project && SameFileName(project->FileName(), file_name)) return project;
  }
  return nullptr;
}

std::shared_ptr<ide::IProject> FindGroupProject(ide::IIdeServices& ide, const std::string& file_name) {
  auto group = GetProjectGroup(ide);
  // Leaves the matching of names to the IDE's own lookup, while FindProjectInGroup compares them
  // with SameFileName.
  return group ? group->FindProject(file_name) : nullptr;
}

std::shared_ptr<ide::IModule> GetCurrentModule(ide::IIdeServices& ide) {
  auto* services = GetModuleServices(ide);
  return services ? services->CurrentModule() : nullptr;
}

std::shared_ptr<ide::IModule> FindOrOpenModule(ide::IIdeServices& ide, const std::string& file_name) {
  // Missing module services throw here, where GetCurrentModule answers null. A null result
  // therefore means that the services were there but gave no module.
  auto& services = RequireService(GetModuleServices(ide));
  if (auto module = services.FindModule(file_name)) return module;
  return services.OpenModule(file_name);
}

void ShowModuleFile(const std::shared_ptr<ide::IModule>& module, const std::string& file_name) {
  if (module) module->ShowFilename(file_name);
}

std::shared_ptr<ide::IEditor> GetCurrentEditor(ide::IIdeServices& ide) {
  auto module = GetCurrentModule(ide);
  return module ? module->CurrentEditor() : nullptr;
}

std::shared_ptr<ide::ISourceEditor> GetCurrentSourceEditor(ide::IIdeServices& ide) {
  // The cast gives null both for no editor and for an editor of another kind, so callers need one
  // check.
  return std::dynamic_pointer_cast<ide::ISourceEditor>(GetCurrentEditor(ide));
}

std::shared_ptr<ide::IEditView> GetFirstEditView(const std::shared_ptr<ide::ISourceEditor>& editor) {
  if (!editor || editor->EditViewCount() < 1) return nullptr;
  return editor->EditViews(0);
}

std::shared_ptr<ide::IEditView> GetCurrentEditView(ide::IIdeServices& ide) {
  return GetFirstEditView(GetCurrentSourceEditor(ide));
}

std::shared_ptr<ide::IEditView> OpenEditView(ide::IIdeServices& ide, const std::string& file_name) {
  if (auto current = GetCurrentEditView(ide)) {
    if (auto buffer = current->Buffer(); buffer && SameFileName(buffer->FileName(), file_name)) return current;
  }
  auto module = FindOrOpenModule(ide, file_name);
  if (!module) return nullptr;
  // A module can hold several files, so its current editor may belong to another one; then the
  // module is told to show the file by name.
  if (auto editor = module->CurrentEditor(); editor && SameFileName(editor->FileName(), file_name)) {
    editor->Show();
  } else {
    ShowModuleFile(module, file_name);
  }
  // Asked again, because showing the file may have changed the module's current editor.
  auto source = std::dynamic_pointer_cast<ide::ISourceEditor>(module->CurrentEditor());
  if (!source || source->EditViewCount() < 1) return nullptr;
  // Takes the last view, while GetCurrentEditView takes the first: of three views this is index 2.
  return source->EditViews(source->EditViewCount() - 1);
}

std::shared_ptr<ide::ISourceEditor> FindSourceEditor(const std::shared_ptr<ide::IModule>& module) {
  if (!module) return nullptr;
  for (int i = 0; i < module->ModuleFileCount(); ++i) {
    if (auto source = std::dynamic_pointer_cast<ide::ISourceEditor>(module->ModuleFileEditors(i))) return source;
  }
  return nullptr;
}

bool TryGetSourceEditor(const std::shared_ptr<ide::IModule>& module, std::shared_ptr<ide::ISourceEditor>& editor) {
  editor = FindSourceEditor(module);
  return editor != nullptr;
}

int64_t ModificationUnixTime(const ide::ISourceEditor& editor) {
  // Kept as fractional seconds and turned into days, the unit of the date value: 43200 seconds add
  // 0.5. Rounding is left to the conversion.
  const auto since = std::chrono::duration<double>(editor.ModificationTime().time_since_epoch()).count();
  return base::UtcDateTimeToUnixTime(base::kUnixEpochDateTime + since / 86400.0);
}

std::string ReadEditorText(const std::shared_ptr<ide::ISourceEditor>& editor) {
  return editor ? editor->Text() : std::string();
}

ide::TOTAEditPos CharPosToEditPos(const std::shared_ptr<ide::IEditView>& view, ide::TOTACharPos position) {
  // Without a view the answer is a fixed start position. Its first number is 1 here but 0 in
  // EditPosToCharPos, since edit columns count from 1 and character indexes from 0.
  return view ? view->CharPosToEditPos(position) : ide::TOTAEditPos{1, 1};
}

ide::TOTACharPos EditPosToCharPos(const std::shared_ptr<ide::IEditView>& view, ide::TOTAEditPos position) {
  return view ? view->EditPosToCharPos(position) : ide::TOTACharPos{0, 1};
}

}  // namespace extension::tessel
