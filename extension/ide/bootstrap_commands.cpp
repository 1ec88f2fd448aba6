// The bootstrapper's documentation commands: check, format, fold and unfold
// over the documentation provider, and the documentation build through the
// project wizard.

#include <filesystem>
#include <system_error>

#include "extension/base/exceptions.h"
#include "extension/base/log.h"
#include "extension/base/utils.h"
#include "extension/commands/command_utils.h"
#include "extension/ide/bootstrap.h"
#include "extension/jsonrpc/file_uri.h"
#include "extension/tessel/workspace_edit.h"

namespace extension::ide {

namespace pide = platform::ide;

namespace {

std::string commands_failure_text(const std::shared_ptr<base::ITask<>>& task) {
  const base::EAggregateException* error = task->GetException();
  if (error == nullptr) return "The request failed.";
  for (const std::exception_ptr& inner : error->InnerExceptionList()) {
    try {
      std::rethrow_exception(inner);
    } catch (const std::exception& e) {
      return e.what();
    } catch (...) {
    }
  }
  return error->what();
}

bool commands_file_exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

lsp::TScope GetScope(pide::IIdeServices& ide, int index) {
  lsp::TScope scope;
  auto* modules = ide.ModuleServices();
  switch (index) {
    case 0: {
      auto* editors = ide.EditorServices();
      if (auto view = editors ? editors->TopView() : nullptr) {
        if (auto buffer = view->Buffer()) {
          scope.Documents.push_back(jsonrpc::TTextDocumentIdentifier::Create(jsonrpc::FilePathToUri(buffer->FileName())));
        }
      }
      break;
    }
    case 1: {
      if (modules == nullptr) break;
      for (int m = 0; m < modules->ModuleCount(); ++m) {
        auto module = modules->Modules(m);
        if (!module) continue;
        for (int e = 0; e < module->ModuleFileCount(); ++e) {
          auto source = std::dynamic_pointer_cast<pide::ISourceEditor>(module->ModuleFileEditors(e));
          if (!source || source->EditViewCount() == 0) continue;
          const std::string name = source->FileName();
          if (base::HasAnyFileExt(name, {".pas", ".dpr", ".dpk"})) {
            scope.Documents.push_back(jsonrpc::TTextDocumentIdentifier::Create(jsonrpc::FilePathToUri(name)));
          }
        }
      }
      break;
    }
    case 2: {
      auto group = modules ? modules->MainProjectGroup() : nullptr;
      if (auto project = group ? group->ActiveProject() : nullptr) {
        scope.Projects.push_back(jsonrpc::TProjectIdentifier::Create(jsonrpc::FilePathToUri(project->FileName())));
      }
      break;
    }
    case 3: {
      auto group = modules ? modules->MainProjectGroup() : nullptr;
      if (!group) break;
      for (int p = 0; p < group->ProjectCount(); ++p) {
        auto project = group->Projects(p);
        if (project && project->Personality() == "Delphi.Personality") {
          scope.Projects.push_back(jsonrpc::TProjectIdentifier::Create(jsonrpc::FilePathToUri(project->FileName())));
        }
      }
      break;
    }
    default:
      break;
  }
  return scope;
}

void TBootstrapper::ReportFailure(const std::string& caption, const std::string& text) {
  base::LogError("Main", "{} {}", caption, text);
  if (Ui().ShowError) Ui().ShowError(text);
}

bool TBootstrapper::WaitForTask(const std::string& caption, const std::shared_ptr<base::ITask<>>& task,
                                const std::shared_ptr<base::ICancellationTokenSource>& source) {
  base::WaitForTaskWithProgress(
      task,
      [&](const std::shared_ptr<base::ITask<>>& running) {
        if (Ui().ShowProgress) Ui().ShowProgress(caption, running, source);
      },
      250);
  if (task->GetIsCanceled() || source->GetToken().IsCancellationRequested()) return false;
  if (task->GetIsFaulted()) {
    ReportFailure(caption, commands_failure_text(task));
    return false;
  }
  return task->GetStatus() == base::TTaskStatus::tsRanToCompletion;
}

void TBootstrapper::CheckDoc() {
  if (!Ui().ShowScopeDialog) return;
  const std::optional<int> index = Ui().ShowScopeDialog("Check Documentation");
  if (!index || !doc_provider_) return;
  const lsp::TScope scope = GetScope(Ide(), *index);
  ExecuteTask<std::vector<lsp::TDocumentDiagnostics>>(
      "Check documentation...",
      [this, scope](base::TCancellationToken token) { return doc_provider_->CheckDoc(scope, token); },
      [this](std::vector<lsp::TDocumentDiagnostics> result) { ShowDiagnostics(result); });
}

void TBootstrapper::FormatDoc() {
  if (!Ui().ShowScopeDialog) return;
  const std::optional<int> index = Ui().ShowScopeDialog("Format Documentation");
  if (!index || !doc_provider_) return;
  const lsp::TScope scope = GetScope(Ide(), *index);
  lsp::TDocCommentFormat format;
  format.MaxWidth = commands::GetEditorRightMargin(Ide());
  ExecuteTask<jsonrpc::TWorkspaceEdit>(
      "Format documentation...",
      [this, scope, format](base::TCancellationToken token) { return doc_provider_->FormatDoc(scope, format, token); },
      [this](jsonrpc::TWorkspaceEdit edit) { tessel::ApplyWorkspaceEdit(Ide(), edit, *server_texts_); });
}

void TBootstrapper::ElideDocComments(int mode) {
  auto* editors = Ide().EditorServices();
  auto view = editors ? editors->TopView() : nullptr;
  auto buffer = view ? view->Buffer() : nullptr;
  if (!buffer || !doc_provider_) return;
  const auto document = jsonrpc::TTextDocumentIdentifier::Create(jsonrpc::FilePathToUri(buffer->FileName()));
  ExecuteTask<std::vector<jsonrpc::TRange>>(
      "", [this, document](base::TCancellationToken token) { return doc_provider_->GetDocCommentRanges(document, token); },
      [view, mode](std::vector<jsonrpc::TRange> ranges) {
        auto control = view->EditControl();
        if (!control) return;
        for (const jsonrpc::TRange& range : ranges) {
          const int32_t line = range.fStartPos.fLine;
          if (mode == 0 && !control->BlockIsElided(line)) control->Elide(line);
          if (mode == 1 && control->BlockIsElided(line)) control->Unelide(line);
        }
        view->Paint();
      });
}

void TBootstrapper::DoBuildDocumentation() {
  auto* modules = Ide().ModuleServices();
  auto group = modules ? modules->MainProjectGroup() : nullptr;
  std::string target;
  if (group && commands_file_exists(group->FileName())) {
    target = group->FileName();
  } else {
    auto project = group ? group->ActiveProject() : nullptr;
    if (!project) return;
    // A project never saved has no file yet: the build needs one.
    if (!commands_file_exists(project->FileName())) return;
    target = project->FileName();
  }
  const std::string bin_dir = base::ExpandRelativePath(Settings().RootDir, "bin");
  const std::string doc_project = std::filesystem::path(target).replace_extension(".lmproj").string();
  (void)commands::StartProjectWizard(bin_dir,
                               BuildDocumentationArguments(target, commands_file_exists(doc_project),
                                                           kCompilerVersionId),
                               [](const std::string& text) {
                                 if (Ui().ShowError) Ui().ShowError(text);
                               });
}

}  // namespace extension::ide
