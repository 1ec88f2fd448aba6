#pragma once
// The extension object: starts `lumenar server` from the environment
// dictionary, keeps the client, workspace synchronisation and documentation
// provider of the running server, binds the command actions, puts the
// product's menu, documentation view, action list, options pages and key
// bindings into the IDE, and stops everything again when it is unloaded.
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extension/base/cancellation.h"
#include "extension/base/log_file_appender.h"
#include "extension/base/threading.h"
#include "extension/commands/data_module.h"
#include "extension/ide/library_resources.h"
#include "extension/ide/options.h"
#include "extension/ide/system_info.h"
#include "extension/ide/tree_data_provider.h"
#include "extension/ide/update_manager.h"
#include "extension/lsp/doc_provider.h"
#include "extension/lsp/lumenar_client.h"
#include "extension/lsp/workspace_client.h"
#include "extension/tessel/extension.h"
#include "extension/tessel/imaging.h"
#include "extension/tessel/theming.h"
#include "extension/tessel/server_texts.h"
#include "extension/tessel/workspace_sync.h"

namespace support::xmldom {
class Document;
}

namespace extension::ide {

// The seven documentation commands' keys: a key runs the first action, in
// array order, that has it.
class TKeyBindingProvider final : public tessel::IKeyBindingProvider {
 public:
  explicit TKeyBindingProvider(std::vector<std::shared_ptr<platform::ide::TAction>> actions)
      : actions_(std::move(actions)) {}
  void Dispose() override {}
  std::vector<platform::ide::TShortCut> GetShortCuts() override;
  bool HandleShortCut(platform::ide::TShortCut shortcut) override;

 private:
  std::vector<std::shared_ptr<platform::ide::TAction>> actions_;
};

// Keeps the IDE keyboard binding "Lumenar" in step with the shortcut
// options: each change gives the actions their keys and binds anew.
class TKeyBindingDisposable final : public tessel::IDisposable {
 public:
  // `lens_shortcut` gets the documentation lens key (the lens window's
  // switch-to-editor key) on every rebind; may be empty.
  TKeyBindingDisposable(platform::ide::IIdeServices& ide, std::shared_ptr<IOptionsProvider> options,
                        std::shared_ptr<TKeyBindingProvider> provider, commands::TdmLumenarDataModule& data_module,
                        std::function<void(platform::ide::TShortCut)> lens_shortcut);
  ~TKeyBindingDisposable() override;
  void Rebind();
  void Dispose() override;

 private:
  void Unbind();
  platform::ide::IIdeServices& ide_;
  std::shared_ptr<IOptionsProvider> options_;
  std::shared_ptr<TKeyBindingProvider> provider_;
  commands::TdmLumenarDataModule& data_module_;
  std::function<void(platform::ide::TShortCut)> lens_shortcut_;
  tessel::IDisposablePtr subscription_;
  tessel::IDisposablePtr registration_;
};

class TBootstrapper;

// The documentation windows as the bootstrapper drives them: the lens dock
// with the controller that follows the caret, the Navigator, and the
// structure views their pages make. The window side implements it.
class IDocumentationViews {
 public:
  virtual ~IDocumentationViews() = default;
  // Registers the dockable lens "DocumentationView"; the answer
  // unregisters it and frees the window.
  virtual tessel::IDisposablePtr RegisterDocumentationView() = 0;
  // The lens window's switch-to-editor key, when the window exists.
  virtual void SetLensSwitchShortcut(platform::ide::TShortCut shortcut) = 0;
  // The provider of the server just started: every live presenter takes it
  // and every open structure view a data provider of its own over it.
  virtual void SetDocProvider(const std::shared_ptr<lsp::IDocProvider>& provider) = 0;
  // Documentation Lens (design mode, shown, its editor focused).
  virtual void ShowDocumentationLens() = 0;
  // Documentation Navigator (made at first, restored, the file revealed).
  virtual void ShowDocumentationNavigator() = 0;
  // The unload's steps, in this order.
  virtual void FreeLensController() = 0;
  virtual void FreeNavigator() = 0;
  // The server ended by itself: the pages say so (`text`) instead of
  // showing what they showed before.
  virtual void ServerStopped(const std::string& text) = 0;
};

// What the window side gives the bootstrapper (the library fills it; tests
// give their own).
struct TBootstrapUi {
  // The documentation windows, made with the bootstrapper; none: the lens
  // and Navigator commands do nothing.
  std::function<std::unique_ptr<IDocumentationViews>(TBootstrapper& bootstrapper)> CreateDocumentationViews;
  // Frees the shared progress window (unload).
  std::function<void()> FreeProgressForm;
  platform::ide::TCustomFrameClass ShortcutsFrameClass;
  platform::ide::TCustomFrameClass UpdateFrameClass;
  // Hands the options provider to the window side's pages (null when the
  // extension goes).
  std::function<void(std::shared_ptr<IOptionsProvider>)> SetOptionsProvider;
  // Registers the dockable documentation view "DocumentationView"; the
  // answer unregisters it and frees the window.
  std::function<tessel::IDisposablePtr()> RegisterDocumentationView;
  // The lens window's switch-to-editor key, when the window exists.
  std::function<void(platform::ide::TShortCut)> SetLensSwitchShortcut;
  // The About box shown modally: the title, and the credits file ("" when
  // there is none).
  std::function<void(const std::string& title, const std::string& credits_file)> ShowAbout;
  // The screens and keyboard of an issue report; without it the report
  // names one screen of 96 dots per inch and no layout.
  const ISystemInfoHost* SystemInfo = nullptr;
  // The check or format dialog ("Check Documentation", "Format
  // Documentation") shown modally: the chosen scope index, none on Cancel.
  std::function<std::optional<int>(const std::string& dialog)> ShowScopeDialog;
  // The shared progress window over a task that runs longer than the
  // delay; returns when the window closes or the task ends.
  std::function<void(const std::string& caption, const std::shared_ptr<base::ITask<>>& task,
                     const std::shared_ptr<base::ICancellationTokenSource>& source)>
      ShowProgress;
  // An error box.
  std::function<void(const std::string& text)> ShowError;
  // The update windows and message boxes; without both there is no update
  // manager.
  IUpdateWindowFactory* UpdateWindows = nullptr;
  IMessageDialogs* Dialogs = nullptr;
};

// The scope of a check or format: 0 the file of the top edit view, 1 the
// open ".pas", ".dpr" and ".dpk" buffers that have a view, 2 the active
// project, 3 the group's Delphi projects; any other index is empty.
lsp::TScope GetScope(platform::ide::IIdeServices& ide, int index);

// Where the extension lives and keeps its settings.
struct TBootstrapSettings {
  std::string RootDir;       // the install root
  std::string Version;       // the library's version text
  std::string SettingsPath;  // Settings.ini
  std::string LogsDir;       // with a trailing delimiter
  std::string ServerLogPath;
  std::string UpdatesDir;
  std::string UpdateSchedulePath;
  // The library's resources (the documentation editor's configuration);
  // tests give their own. Never null.
  const base::TResourceModule* Resources = &LibraryResources();
};

// "<docProject>" when the documentation project exists, else
// "<docProject>" "-import:<target>" "-compiler:<id>": the wizard's
// arguments for a build of `target`'s documentation.
std::vector<std::string> BuildDocumentationArguments(const std::string& target, bool doc_project_exists,
                                                     int compiler_version_id);
// The position of this IDE in the documentation project's compiler list.
inline constexpr int kCompilerVersionId = 27;

class TBootstrapper final : public tessel::TExtension {
 public:
  explicit TBootstrapper(platform::ide::IIdeServices& ide);
  ~TBootstrapper() override;

  static std::string ExtensionId() { return "Tarnwell.Lumenar"; }
  static std::string ExtensionName() { return "Lumenar"; }

  // Set by the library before the IDE reaches the wizard entry.
  static TBootstrapSettings& Settings();
  static TBootstrapUi& Ui();

  void Activate(const std::shared_ptr<tessel::IExtensionContext>& context) override;

  void StartServer();
  void StopServer();
  // The client log "lumenar-client.log" in the logs folder while the log
  // level is not Off (none without a logs folder); the file is appended to.
  void StartClientLog();
  static std::string ClientLogPath();
  // What the user is told when the server ended by itself.
  static std::string ServerStoppedText(const std::optional<platform::process::ExitStatus>& status);
  void Restart();
  // Debug when logging is off, else Off; stored, then the server restarts.
  void ToggleDebugLogging();
  // The check's results in the "Lumenar" group of the message view; an
  // empty result is one title message.
  void ShowDiagnostics(const std::vector<lsp::TDocumentDiagnostics>& diagnostics);

  // Runs a request: waits up to 250 ms, then shows the progress window.
  // True with `proc` called on its result when the task ran to completion
  // uncancelled; a failure, also of `proc`, is shown and logged, a
  // cancellation is silent.
  template <class T>
  bool ExecuteTask(const std::string& caption,
                   const std::function<std::shared_ptr<base::ITask<T>>(base::TCancellationToken)>& func,
                   const std::function<void(T)>& proc) {
    auto source = std::make_shared<base::TCancellationTokenSource>();
    std::shared_ptr<base::ITask<T>> task;
    try {
      task = func(source->GetToken());
    } catch (const std::exception& e) {
      ReportFailure(caption, e.what());
      return false;
    }
    if (!WaitForTask(caption, task, source)) return false;
    try {
      proc(task->GetResult());
    } catch (const std::exception& e) {
      // Applying the answer failed (an edit that no longer fits, ...).
      ReportFailure(caption, e.what());
      return false;
    }
    return true;
  }

  void CheckDoc();
  void FormatDoc();
  // 0 fold, 1 unfold the top view's documentation comments.
  void ElideDocComments(int mode);
  void DoBuildDocumentation();
  void DoShowAbout();
  // `x-terminal-emulator` from PATH in the active project's folder, else in
  // the install root.
  void DoOpenCommandPrompt();
  void DoShowLogs();
  void DoReportIssue();
  void DoSuggestFeature();
  // The IDE's name and language, with the version of its program when known.
  std::string GetIdeDescription() const;

  commands::TdmLumenarDataModule& DataModule() { return *data_module_; }
  lsp::TLumenarClient* Client() const { return client_.get(); }
  TUpdateManager* UpdateManager() const { return update_manager_.get(); }
  lsp::IDocProvider* DocProvider() const { return doc_provider_.get(); }
  const std::shared_ptr<IOptionsProvider>& Options() const { return options_; }
  tessel::TPluginInfo GetPluginInfo() const;
  const std::shared_ptr<tessel::IImageService>& ImageService() const { return image_service_; }
  const std::shared_ptr<tessel::IThemingService>& ThemingService() const { return theming_service_; }
  IDocumentationViews* Views() const { return views_.get(); }
  // The shared provider of the running server (null while none runs).
  const std::shared_ptr<lsp::TDocProvider>& SharedDocProvider() const { return doc_provider_; }
  // The documentation editor's configuration, loaded on activation; every
  // presenter the windows make takes it (null before activation).
  const std::shared_ptr<const support::xmldom::Document>& XmlDocConfiguration() const {
    return xml_doc_configuration_;
  }
  // The top edit view's file and the project holding it; else the active
  // project alone; both empty without a project.
  TActiveFileInfo GetActiveFileInfo();
  // A save's or format's workspace edit into the buffers, checked against
  // what the running server was sent.
  void ApplyEdit(const jsonrpc::TWorkspaceEdit& edit);

 private:
  void BindActions();
  // The About box, prompt, logs, options and the help links.
  void BindToolActions();
  bool WaitForTask(const std::string& caption, const std::shared_ptr<base::ITask<>>& task,
                   const std::shared_ptr<base::ICancellationTokenSource>& source);
  void ReportFailure(const std::string& caption, const std::string& text);
  void SetUpHost();
  // The server of start `generation` closed its output by itself (main
  // thread): its end is awaited on a worker, then reported.
  void ServerGone(uint64_t generation);
  // The report of that end, on the main thread; `status` is none when the
  // server had not ended within two seconds.
  void ReportServerGone(uint64_t generation, const std::optional<platform::process::ExitStatus>& status);

  std::string title_;
  // The product's pictures, 24 and 48 pixels.
  platform::ide::TGraphicArray images_;
  std::shared_ptr<tessel::IThemingService> theming_service_;
  std::shared_ptr<tessel::IImageService> image_service_;
  std::unique_ptr<IDocumentationViews> views_;
  std::shared_ptr<tessel::IExtensionContext> context_;
  std::unique_ptr<commands::TdmLumenarDataModule> data_module_;
  std::shared_ptr<IOptionsProvider> options_;
  std::unique_ptr<jsonrpc::TPipeJsonRpcConnectionFactory> factory_;
  // The ends of stopped servers, each awaited on a worker (at most
  // kServerExitWaitMs, then its factory kills it).
  std::vector<std::shared_ptr<base::ITask<>>> stopping_servers_;
  std::unique_ptr<lsp::TLumenarClient> client_;
  std::unique_ptr<lsp::TLumenarWorkspaceClient> workspace_client_;
  std::unique_ptr<tessel::TServerDocumentTexts> server_texts_;
  std::unique_ptr<tessel::TWorkspaceSync> workspace_sync_;
  tessel::IDisposablePtr workspace_sync_registration_;
  std::shared_ptr<lsp::TDocProvider> doc_provider_;
  std::shared_ptr<const support::xmldom::Document> xml_doc_configuration_;
  tessel::IDisposablePtr about_box_registration_;
  std::unique_ptr<TUpdateManager> update_manager_;
  bool schedule_started_ = false;
  std::string updates_dir_;
  std::string schedule_path_;
  int message_group_ = 0;
  std::vector<tessel::IDisposablePtr> subscriptions_;
  std::unique_ptr<base::TNonBlockingFileAppender> log_appender_;
  // Each server start's number: the end of an older one is no news.
  uint64_t server_generation_ = 0;
  // Queued calls find the bootstrapper through it while it lives.
  std::shared_ptr<TBootstrapper*> self_;
};

}  // namespace extension::ide
