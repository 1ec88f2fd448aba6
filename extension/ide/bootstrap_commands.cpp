// The bootstrapper's commands: check, format, fold and unfold over the
// documentation provider, the documentation build through the project
// wizard, and the About box, command prompt, logs, options, issue report and
// the maker's links.

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "extension/base/exceptions.h"
#include "extension/base/log.h"
#include "extension/base/utils.h"
#include "extension/commands/command_utils.h"
#include "extension/ide/bootstrap.h"
#include "extension/ide/endpoints.h"
#include "extension/ide/issue_reporter.h"
#include "extension/jsonrpc/file_uri.h"
#include "extension/tessel/extension.h"
#include "extension/tessel/workspace_edit.h"
#include "platform/process/open_path.h"
#include "platform/registry/registry.h"

namespace extension::ide {

namespace pide = platform::ide;

namespace {

// Turns a faulted task into one line of text for the user. The inner exceptions are rethrown one
// by one, in list order, because an exception_ptr can be read only by throwing it. The first that
// derives from std::exception gives the text, and others are passed over. With none of that kind,
// the aggregate's own message is used, and a task without an exception gets a fixed sentence.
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

// The error_code overload keeps an unreadable or malformed path from throwing: such a path counts
// as no file. A directory also gives false, as does the empty name.
bool commands_file_exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// An issue report's machine when the window side names no screens.
class CommandsNoScreens final : public ISystemInfoHost {
 public:
  int PixelsPerInch() const override { return 96; }
  int MonitorCount() const override { return 1; }
  std::string KeyboardLayoutName() const override { return {}; }
};

// Passed as a plain callback to the helpers that start programs, so it looks up the window side at
// the time of the call. Unlike ReportFailure it writes nothing to the log, and without ShowError
// the text is dropped.
void commands_show_error(const std::string& text) {
  if (TBootstrapper::Ui().ShowError) TBootstrapper::Ui().ShowError(text);
}

}  // namespace

// Fills either Documents (0 and 1) or Projects (2 and 3), never both. A missing service, view,
// buffer, group or project is no error: the scope comes back empty, and CheckDoc and FormatDoc
// send it on as it is.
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
          // A module's editors need not be source editors, so the cast sorts out the others. A
          // source without a view is left out too: it is loaded, but not open before the user.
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
        // Only the whole group is filtered by personality. The active project of case 2 is taken
        // whatever its personality is.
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

// The log line carries the caption to tell which command failed, while the box shows the bare
// text. Logging comes first, so the failure is recorded even when there is no ShowError.
void TBootstrapper::ReportFailure(const std::string& caption, const std::string& text) {
  base::LogError("Main", "{} {}", caption, text);
  if (Ui().ShowError) Ui().ShowError(text);
}

// Decides for ExecuteTask whether the result may be read. False means that the command is over and
// that the user has been told whatever there is to tell, so the caller must not report again.
bool TBootstrapper::WaitForTask(const std::string& caption, const std::shared_ptr<base::ITask<>>& task,
                                const std::shared_ptr<base::ICancellationTokenSource>& source) {
  // The callback captures this call's parameters by reference, so it must not be kept beyond the
  // wait. It gets `source` to hand to the progress window, which can cancel the request through
  // it.
  base::WaitForTaskWithProgress(
      task,
      [&](const std::shared_ptr<base::ITask<>>& running) {
        if (Ui().ShowProgress) Ui().ShowProgress(caption, running, source);
      },
      250);
  // Cancellation is tested before failure, so a request that breaks off with an error because it
  // was cancelled stays silent. The token is asked as well as the task: a result that arrives
  // after the user cancelled is thrown away.
  if (task->GetIsCanceled() || source->GetToken().IsCancellationRequested()) return false;
  if (task->GetIsFaulted()) {
    ReportFailure(caption, commands_failure_text(task));
    return false;
  }
  // A task still running when the wait returns gives false here, which keeps ExecuteTask from
  // asking it for a result.
  return task->GetStatus() == base::TTaskStatus::tsRanToCompletion;
}

void TBootstrapper::CheckDoc() {
  if (!Ui().ShowScopeDialog) return;
  const std::optional<int> index = Ui().ShowScopeDialog("Check Documentation");
  // The provider is tested after the modal dialog, not before, since it is the state at the time
  // of the request that counts. ExecuteTask calls the request function at once, so that function
  // uses the provider tested here.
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
  // Comments are wrapped at the editor's own right margin, read anew for each format.
  format.MaxWidth = commands::GetEditorRightMargin(Ide());
  ExecuteTask<jsonrpc::TWorkspaceEdit>(
      "Format documentation...",
      [this, scope, format](base::TCancellationToken token) { return doc_provider_->FormatDoc(scope, format, token); },
      [this](jsonrpc::TWorkspaceEdit edit) { tessel::ApplyWorkspaceEdit(Ide(), edit, *server_texts_); });
}

// The view is picked once, at the start, and captured. If another view comes to the top during the
// wait, the folding still happens in the one whose file was asked about. A mode other than 0 or 1
// changes no fold.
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
  // A group saved to disk wins over its active project. The test is for the file, not the name,
  // because a new group can have a name before it has a file.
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
  // The documentation project lies beside the target under the same base name:
  // "/work/App.groupproj" gives "/work/App.lmproj". If that file is missing, the arguments also
  // carry the import of the target and the compiler id 27.
  const std::string doc_project = std::filesystem::path(target).replace_extension(".lmproj").string();
  (void)commands::StartProjectWizard(bin_dir,
                               BuildDocumentationArguments(target, commands_file_exists(doc_project),
                                                           kCompilerVersionId),
                               &commands_show_error);
}

// The bound procedures capture `this`, so the actions must not run once the bootstrapper is gone.
// The data module must exist before this call.
void TBootstrapper::BindToolActions() {
  auto& dm = *data_module_;
  commands::BindActionProc(*dm.actAbout, [this] { DoShowAbout(); });
  commands::BindActionProc(*dm.actCommandLinePrompt, [this] { DoOpenCommandPrompt(); });
  commands::BindActionProc(*dm.actShowLogs, [this] { DoShowLogs(); });
  commands::BindActionProc(*dm.actOptions, [this] {
    if (auto* options = Ide().EnvironmentOptionsServices()) options->EditOptions("Lumenar.Shortcuts");
  });
  commands::BindActionProc(*dm.actReportIssue, [this] { DoReportIssue(); });
  commands::BindActionProc(*dm.actSearchFeatureRequests, [this] { DoSuggestFeature(); });
  const std::pair<std::shared_ptr<pide::TAction>, std::string> links[] = {
      {dm.actDocumentation, std::string(endpoints::kDocumentation)},
      {dm.actReleaseNotes, std::string(endpoints::kReleaseNotes)},
      {dm.actVisitWebsite, std::string(endpoints::kWebsite)},
      {dm.actCommunity, std::string(endpoints::kCommunity)},
      {dm.actEmailSupport, "mailto:" + std::string(endpoints::kSupportMail)},
  };
  for (const auto& [action, address] : links) {
    // The address is copied into each procedure because the table ends with this function. The
    // init capture is needed since a structured binding cannot be captured directly in C++17.
    commands::BindActionProc(*action, [this, address = address] { Ide().ShellOpen(address); });
  }
}

void TBootstrapper::DoShowAbout() {
  if (!Ui().ShowAbout) return;
  const std::string credits = base::ExpandRelativePath(Settings().RootDir, "legal/THIRD-PARTY-NOTICES.md");
  Ui().ShowAbout(GetPluginInfo().Title, commands_file_exists(credits) ? credits : std::string());
}

void TBootstrapper::DoOpenCommandPrompt() {
  auto* modules = Ide().ModuleServices();
  auto group = modules ? modules->MainProjectGroup() : nullptr;
  auto project = group ? group->ActiveProject() : nullptr;
  std::string folder = project ? std::filesystem::path(project->FileName()).parent_path().string() : std::string();
  // The folder is empty without a project, and also when the project's name has no directory part,
  // as in "Project1.dproj".
  if (folder.empty()) folder = Settings().RootDir;
  const char* path = std::getenv("PATH");
  // getenv returns null when PATH is unset, and a string must not be built from null.
  const std::optional<std::string> terminal = platform::process::find_on_path("x-terminal-emulator", path ? path : "");
  if (!terminal) {
    ReportFailure("Lumenar Command Prompt:", "No terminal to open: `x-terminal-emulator` is not on PATH.");
    return;
  }
  platform::process::Command command;
  command.program = *terminal;
  command.args = {"x-terminal-emulator"};
  command.working_directory = folder;
  (void)commands::StartDetached(command, "the command prompt", &commands_show_error);
}

void TBootstrapper::DoShowLogs() {
  // The folder exists only once something was logged.
  try {
    // The folder has to be there before it is opened. If it cannot be made, the command ends with
    // the error instead of opening a missing path.
    base::EnsureDirectory(Settings().LogsDir);
  } catch (const std::exception& e) {
    ReportFailure("Show Logs:", e.what());
    return;
  }
  Ide().ShellOpen(Settings().LogsDir);
}

std::string TBootstrapper::GetIdeDescription() const {
  const tessel::TIdeProductInfo product = tessel::GetIdeProductInfo(Ide(), platform::registry::system_registry());
  std::string text = product.Version;
  if (!product.Language.empty()) text += " " + product.Language;
  std::string version;
  try {
    if (!product.App.empty()) version = base::GetFileVersionString(product.App);
  } catch (const std::exception& e) {
    base::LogFormatted("Main", base::TLogLevel::Warn, "The IDE's version is unknown: {}", e.what());
  }
  // A version of all zeros is treated like none, as it would tell the reader of a report nothing.
  if (version.empty() || version == "0.0.0.0") return text;
  return fmt::format("{} (Version {})", text, version);
}

void TBootstrapper::DoReportIssue() {
  // Static, so that the reference below stays valid and binds to the object itself without a copy.
  static const CommandsNoScreens no_screens;
  const ISystemInfoHost& screens = Ui().SystemInfo != nullptr ? *Ui().SystemInfo : no_screens;
  const TIssueReporter reporter =
      TIssueReporter::Create("Lumenar", Settings().Version, GetIdeDescription(), std::string(endpoints::kNewIssue));
  Ide().ShellOpen(reporter.NewIssueUrl({"C-bug"}, CollectMachineInfo(screens, platform::registry::system_registry())));
}

void TBootstrapper::DoSuggestFeature() {
  // The query is already percent-encoded and must not be encoded again: it reads "is:open is:issue
  // label:C-enhancement,C-feature-request".
  Ide().ShellOpen(std::string(endpoints::kIssues) + "?q=is%3Aopen+is%3Aissue+label%3AC-enhancement,C-feature-request");
}

}  // namespace extension::ide
