#pragma once
// Queries over the IDE's modules, projects, editors and edit views. They
// answer null (or false) where the IDE has nothing; failures of the IDE
// itself (a file that cannot be opened) are passed on. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "extension/base/exceptions.h"
#include "platform/ide/services.h"

namespace extension::tessel {

namespace ide = platform::ide;

// A required IDE service is missing: "Interface not supported".
class EIntfCastError : public base::Exception {
 public:
  EIntfCastError() : base::Exception("Interface not supported") {}
  const char* ClassName() const noexcept override { return "EIntfCastError"; }
};

// File names from the IDE compare without regard to case.
bool SameFileName(std::string_view a, std::string_view b);

// The service, or EIntfCastError when the IDE does not offer it.
template <class S>
S& RequireService(S* service) {
  if (service == nullptr) throw EIntfCastError();
  return *service;
}

// Edit controls and views.
std::shared_ptr<ide::IEditControl> FindEditControl(const std::shared_ptr<ide::IEditView>& view);
bool TryFindEditControl(const std::shared_ptr<ide::IEditView>& view, std::shared_ptr<ide::IEditControl>& control);
// Brings the view's window to the front and focuses its edit control when
// that can take the focus; nothing for a view without an edit control.
void ShowEditView(const std::shared_ptr<ide::IEditView>& view);

ide::IModuleServices* GetModuleServices(ide::IIdeServices& ide);
std::shared_ptr<ide::IProjectGroup> GetProjectGroup(ide::IIdeServices& ide);
bool TryGetProjectGroup(ide::IIdeServices& ide, std::shared_ptr<ide::IProjectGroup>& group);
std::shared_ptr<ide::IProject> GetActiveProject(ide::IIdeServices& ide);
bool TryGetActiveProject(ide::IIdeServices& ide, std::shared_ptr<ide::IProject>& project);
// The active project when it is the file, else the group's first project
// that is; null when none.
std::shared_ptr<ide::IProject> FindProjectInGroup(ide::IIdeServices& ide, std::string_view file_name);
std::shared_ptr<ide::IProject> FindGroupProject(ide::IIdeServices& ide, const std::string& file_name);
std::shared_ptr<ide::IModule> GetCurrentModule(ide::IIdeServices& ide);
// The open module of the file, else the module the IDE opens for it.
std::shared_ptr<ide::IModule> FindOrOpenModule(ide::IIdeServices& ide, const std::string& file_name);
void ShowModuleFile(const std::shared_ptr<ide::IModule>& module, const std::string& file_name);
std::shared_ptr<ide::IEditor> GetCurrentEditor(ide::IIdeServices& ide);
std::shared_ptr<ide::ISourceEditor> GetCurrentSourceEditor(ide::IIdeServices& ide);
std::shared_ptr<ide::IEditView> GetFirstEditView(const std::shared_ptr<ide::ISourceEditor>& editor);
std::shared_ptr<ide::IEditView> GetCurrentEditView(ide::IIdeServices& ide);
// The current view when it shows the file; else the file's module found or
// opened, its editor of the file shown, and that editor's last view.
std::shared_ptr<ide::IEditView> OpenEditView(ide::IIdeServices& ide, const std::string& file_name);
// The module's first editor that is a source editor.
std::shared_ptr<ide::ISourceEditor> FindSourceEditor(const std::shared_ptr<ide::IModule>& module);
bool TryGetSourceEditor(const std::shared_ptr<ide::IModule>& module, std::shared_ptr<ide::ISourceEditor>& editor);
// The buffer's last change as whole seconds since 1970-01-01 UTC (rounded
// to the nearest, halves to even): the document version the server sees.
int64_t ModificationUnixTime(const ide::ISourceEditor& editor);
// The buffer's bytes, unchanged; "" without an editor.
std::string ReadEditorText(const std::shared_ptr<ide::ISourceEditor>& editor);
ide::TOTAEditPos CharPosToEditPos(const std::shared_ptr<ide::IEditView>& view, ide::TOTACharPos position);
ide::TOTACharPos EditPosToCharPos(const std::shared_ptr<ide::IEditView>& view, ide::TOTAEditPos position);

}  // namespace extension::tessel
