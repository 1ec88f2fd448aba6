/*
 * Runs the extension inside the IDE: it loads configuration and options, binds the menu actions
 * and their keys, and keeps a language server running. Activation goes from options to log,
 * actions, server and host registrations, and each step relies on the ones before it. The objects
 * built on the server's client are created after it and released before it, so a restart is a full
 * stop followed by a full start. A generation number ties each report of a server's end to the
 * server it came from, and a shared cell tells late callbacks whether the bootstrapper still
 * exists.
 */
#include "extension/ide/bootstrap.h"

#include <filesystem>

#include <fmt/format.h>

#include "extension/base/exceptions.h"
#include "extension/base/log.h"
#include "extension/base/main_thread.h"
#include "extension/base/threading.h"
#include "extension/base/utils.h"
#include "extension/base/xml.h"
#include "extension/commands/check_doc.h"
#include "extension/ide/entry_point.h"
#include "extension/ide/server_start.h"
#include "extension/ide/shortcuts_page.h"
#include "extension/tessel/known_images.h"
#include "extension/tessel/utils.h"
#include "extension/tessel/workspace_edit.h"
#include "platform/fs/linux_file_system.h"

namespace extension::ide {

namespace pide = platform::ide;

namespace {

// How long a server that closed its output is given to end before it is
// reported without its exit status.
constexpr int kServerExitWaitMs = 2000;

// The message of a check that found nothing.
class BootstrapTitleMessage final : public pide::ICustomMessage {
 public:
  // An empty name and zero positions: this message points to no place in a source file.
  std::string GetFileName() const override { return {}; }
  int GetLineNumber() const override { return 0; }
  int GetColumnNumber() const override { return 0; }
  std::string GetLineText() const override {
    return "The XML documentation check is complete with no issues detected.";
  }
  int GetChildCount() const override { return 0; }
  std::shared_ptr<pide::ICustomMessage> GetChild(int) const override { return nullptr; }
};

// The action passed to OnExecute is dropped, so the bound procedure must capture whatever it
// needs. Any earlier caption and handler are replaced.
void bootstrap_bind(const std::shared_ptr<pide::TAction>& action, const char* caption, std::function<void()> proc) {
  action->Caption = caption;
  action->OnExecute = [proc = std::move(proc)](pide::TAction&) { proc(); };
}

// Created on first use and kept until the program ends, so the references handed to each client
// and text store stay valid across restarts.
const platform::fs::FileSystem& bootstrap_disk() {
  static const platform::fs::LinuxFileSystem disk;
  return disk;
}

}  // namespace

// ------------------------------------------------------------ key bindings

std::vector<pide::TShortCut> TKeyBindingProvider::GetShortCuts() {
  std::vector<pide::TShortCut> keys;
  for (const auto& action : actions_) {
    // A shortcut of 0 means that the action has no key, and it is left out. The keys are read from
    // the actions at each call, not stored here.
    if (action->ShortCut != 0) keys.push_back(action->ShortCut);
  }
  return keys;
}

bool TKeyBindingProvider::HandleShortCut(pide::TShortCut shortcut) {
  for (const auto& action : actions_) {
    // The first match in list order wins. If the lens and the format action had the same key, only
    // the lens would run, because SetUpHost lists it first.
    if (action->ShortCut == shortcut) {
      action->Execute();
      return true;
    }
  }
  return false;
}

TKeyBindingDisposable::TKeyBindingDisposable(pide::IIdeServices& ide, std::shared_ptr<IOptionsProvider> options,
                                             std::shared_ptr<TKeyBindingProvider> provider,
                                             commands::TdmLumenarDataModule& data_module,
                                             std::function<void(pide::TShortCut)> lens_shortcut)
    : ide_(ide),
      options_(std::move(options)),
      provider_(std::move(provider)),
      data_module_(data_module),
      lens_shortcut_(std::move(lens_shortcut)) {
  // The callback holds this object's bare address, so the subscription has to end before the
  // object does; Dispose sees to that. The direct call to Rebind makes the first binding without
  // waiting for a change.
  subscription_ = options_->OnChanged(TOptionSection::osShortcuts, [this](void*) { Rebind(); });
  Rebind();
}

TKeyBindingDisposable::~TKeyBindingDisposable() {
  // Nothing may escape a destructor, or the program would terminate. Running Dispose again after
  // an explicit call is harmless, since the first call emptied both handles.
  try {
    Dispose();
  } catch (const std::exception&) {
  }
}

void TKeyBindingDisposable::Rebind() {
  // The old registration goes first and the new one is made last: GetShortCuts reads the keys from
  // the actions, so all of them must be assigned before the provider is registered again.
  Unbind();
  const TShortcutOptions& s = options_->GetOptions().Shortcuts;
  auto& dm = data_module_;
  dm.actDocumentationLens->ShortCut = s.DocLens;
  dm.actDocumentationNavigator->ShortCut = s.DocNavigator;
  dm.actGenerateDoc->ShortCut = s.BuildDoc;
  dm.actCheckDoc->ShortCut = s.CheckDoc;
  dm.actFormatDoc->ShortCut = s.FormatDoc;
  dm.actFoldDoc->ShortCut = s.FoldDoc;
  dm.actUnfoldDoc->ShortCut = s.UnfoldDoc;
  // The receiver is optional, and calling an empty std::function would throw.
  if (lens_shortcut_) lens_shortcut_(s.DocLens);
  registration_ = tessel::RegisterKeyBinding(ide_, "Lumenar", "Lumenar", provider_);
}

void TKeyBindingDisposable::Unbind() {
  // Moving the handle out empties the field before Dispose runs, so a repeated call finds nothing
  // to do.
  if (auto registration = std::move(registration_)) registration->Dispose();
}

void TKeyBindingDisposable::Dispose() {
  // The options provider outlives a disposed binding: stop hearing it.
  if (auto subscription = std::move(subscription_)) subscription->Dispose();
  // Only after the subscription has ended, so that a change of options cannot register the keys
  // again.
  Unbind();
}

// ---------------------------------------------------------------- commands

std::vector<std::string> BuildDocumentationArguments(const std::string& target, bool doc_project_exists,
                                                     int compiler_version_id) {
  // Only the last extension is replaced. For "/work/App.Core.dproj" and compiler 35 the result is
  // "/work/App.Core.lmproj", "-import:/work/App.Core.dproj" and "-compiler:35". If the
  // documentation project already exists, its path is the only argument and the compiler id is
  // ignored.
  const std::string doc_project = std::filesystem::path(target).replace_extension(".lmproj").string();
  if (doc_project_exists) return {doc_project};
  return {doc_project, "-import:" + target, fmt::format("-compiler:{}", compiler_version_id)};
}

// ----------------------------------------------------------- bootstrapper

TBootstrapSettings& TBootstrapper::Settings() {
  // One set of settings for the whole process. It must be filled before a bootstrapper is
  // constructed: the constructor reads Version and dereferences Resources without a null test.
  static TBootstrapSettings settings;
  return settings;
}

TBootstrapUi& TBootstrapper::Ui() {
  // Hooks through which the user interface is plugged in. Those called from here are optional and
  // are tested before each call.
  static TBootstrapUi ui;
  return ui;
}

std::string TBootstrapper::ClientLogPath() {
  // The directory is joined without a separator, so it must end with one: "/tmp/logs/" gives
  // "/tmp/logs/lumenar-client.log". An empty directory gives an empty path, meaning no log.
  return Settings().LogsDir.empty() ? std::string() : Settings().LogsDir + "lumenar-client.log";
}

void TBootstrapper::StartClientLog() {
  // The old file's writer ends before the new one opens the same file.
  log_appender_.reset();
  // With logging off or no directory the appender stays null and no file is opened. The global
  // level must therefore be set before this call, as Activate and ToggleDebugLogging do.
  if (base::GlobalLogLevel.load() == base::TLogLevel::Off || Settings().LogsDir.empty()) return;
  base::EnsureDirectory(Settings().LogsDir);
  log_appender_ = std::make_unique<base::TNonBlockingFileAppender>(ClientLogPath());
}

// A status with signal 9 adds "(ended by signal 9)" and one with code 3 adds "(exit status 3)".
// Without a status, as when the wait ran out, the text says only that the server stopped.
std::string TBootstrapper::ServerStoppedText(const std::optional<platform::process::ExitStatus>& status) {
  std::string how = "The Lumenar server stopped";
  if (status && status->signaled()) {
    how += fmt::format(" (ended by signal {})", status->signal);
  } else if (status) {
    how += fmt::format(" (exit status {})", status->code);
  }
  return how + ". Restart it with Lumenar > Tools > Restart Lumenar Server.";
}

void TBootstrapper::ServerGone(uint64_t generation) {
  // Drops reports of a server that is no longer the current one. Example: server 1 ends during a
  // restart; the stop raises the number to 2 and the start to 3, so a report carrying 1 is
  // ignored.
  if (generation != server_generation_ || !client_ || !factory_) return;
  // How it ended is awaited on a worker: a server that closed its output
  // but still runs must not hold the IDE. The report comes back here.
  base::LogDebug("Main", "The server's output ended; waiting for its exit");
  (void)base::TTask<>::Run([server = factory_->LastServer(), self = std::weak_ptr<TBootstrapper*>(self_), generation] {
    // The worker uses the handle taken before it started and never touches factory_, which a
    // restart may replace meanwhile.
    const std::optional<platform::process::ExitStatus> status = server.Wait(kServerExitWaitMs);
    try {
      base::QueueToMainThread([self, generation, status] {
        // The lock fails once the shared cell is gone. The null test covers a cell still held by
        // someone else after the destructor has cleared it.
        if (auto alive = self.lock(); alive && *alive != nullptr) (*alive)->ReportServerGone(generation, status);
      });
    } catch (const std::exception&) {
      // The host has no main thread any more: it is ending.
    }
  });
}

void TBootstrapper::ReportServerGone(uint64_t generation, const std::optional<platform::process::ExitStatus>& status) {
  // Restarted or stopped meanwhile: no news.
  if (generation != server_generation_ || !client_) return;
  const std::string text = ServerStoppedText(status);
  base::LogError("Main", "{}", text);
  if (views_) views_->ServerStopped(text);
  if (Ui().ShowError) Ui().ShowError(text);
}

TBootstrapper::TBootstrapper(pide::IIdeServices& ide) : TExtension(ide), self_(std::make_shared<TBootstrapper*>(this)) {
  title_ = fmt::format("Lumenar (Version {})", Settings().Version);
  theming_service_ = tessel::CreateThemingService(ide);
  image_service_ = tessel::CreateImageService(ide);
  // Needs both services created above: one receives the icons, the other tells whether the light
  // set is wanted.
  tessel::TCodeKnownImages().InitializeIcons(*image_service_, ide, theming_service_->GetIsLightTheme());
  data_module_ = std::make_unique<commands::TdmLumenarDataModule>();
  // The product's pictures; a missing one stays empty.
  for (const std::string_view name : kProductImageResources) {
    const base::TResource* found = Settings().Resources->Find(name, base::RT_BITMAP);
    // An entry is added even when the resource is missing, so the positions in images_ keep
    // matching the list of names.
    images_.push_back(pide::TImage{found != nullptr ? std::string(found->Bytes) : std::string()});
  }
  // Comes last because the factory receives this object: title, images and actions exist by now,
  // while options and server follow only in Activate.
  if (Ui().CreateDocumentationViews) views_ = Ui().CreateDocumentationViews(*this);
}

TBootstrapper::~TBootstrapper() {
  try {
    if (message_group_ != 0) {
      if (auto* messages = Ide().MessageServices()) messages->RemoveMessageGroup(message_group_);
    }
    // The update manager works through the client's language connection, so it goes before
    // StopServer frees the client.
    update_manager_.reset();
    // Before the views go: their provider is closed here, so a request they still make fails
    // instead of reaching a freed client.
    StopServer();
    if (views_) {
      views_->FreeLensController();
      views_->FreeNavigator();
      views_.reset();
    }
    if (Ui().FreeProgressForm) Ui().FreeProgressForm();
    // These callbacks capture the bootstrapper and must not fire once its members are being
    // released.
    for (auto& subscription : subscriptions_) subscription->Dispose();
    TShortcutsPage::SetOptionsProvider(nullptr);
    if (Ui().SetOptionsProvider) Ui().SetOptionsProvider(nullptr);
    data_module_.reset();
    image_service_.reset();
    // Last: the servers stopped above had the rest of the teardown to end.
    for (const auto& stopping : stopping_servers_) (void)stopping->Wait();
  } catch (const std::exception& e) {
    // An exception skips the remaining steps of the block, but the log and the shared cell below
    // are still cleared.
    base::LogError("Main", "TBootstrapper destruction: {}", e.what());
  }
  // Last: everything before may still log.
  log_appender_.reset();
  *self_ = nullptr;
}

tessel::TPluginInfo TBootstrapper::GetPluginInfo() const {
  return {title_, "Documentation and code insight for Object Pascal projects.", images_};
}

void TBootstrapper::Activate(const std::shared_ptr<tessel::IExtensionContext>& context) {
  // Stored at once, since StartServer and SetUpHost both attach their registrations to it.
  context_ = context;
  // First: a configuration that does not parse fails the activation before
  // anything is started or registered.
  xml_doc_configuration_ = std::make_shared<const support::xmldom::Document>(
      base::LoadXmlFromResource(*Settings().Resources, kXmlDocConfigurationResource));
  options_ = std::make_shared<TLumenarOptionsProvider>(Settings().SettingsPath);
  TShortcutsPage::SetOptionsProvider(options_);
  if (Ui().SetOptionsProvider) Ui().SetOptionsProvider(options_);
  // Set before the log and the server start, because both take their level from this global.
  base::GlobalLogLevel = options_->GetOptions().LogLevel;
  StartClientLog();
  subscriptions_.push_back(options_->OnChanged(TOptionSection::osUpdate, [this](void*) {
    // The manager is null while the server is stopped, or when the interface offers no update
    // windows. StartServer gives a new manager the current options, so a change missed here is not
    // lost.
    if (update_manager_) update_manager_->SetOptions(options_->GetOptions().UpdateOptions);
  }));
  BindActions();
  data_module_->actAbout->Caption = "About Lumenar";
  StartServer();
  SetUpHost();
  if (update_manager_) {
    update_manager_->Start();
    // Remembered for restarts, where StartServer builds a new manager and must start its schedule
    // itself.
    schedule_started_ = true;
  }
}

// The handlers capture the bootstrapper and look up its members when they run, so they need no new
// binding after a restart replaces the client or the update manager.
void TBootstrapper::BindActions() {
  auto& dm = *data_module_;
  BindToolActions();
  bootstrap_bind(dm.actDocumentationLens, "Documentation Lens", [this] {
    if (views_) views_->ShowDocumentationLens();
  });
  bootstrap_bind(dm.actDocumentationNavigator, "Documentation Navigator", [this] {
    if (views_) views_->ShowDocumentationNavigator();
  });
  bootstrap_bind(dm.actRestartLumenarServer, "Restart Lumenar Server", [this] { Restart(); });
  bootstrap_bind(dm.actDebugLogging, "Debug Logging", [this] { ToggleDebugLogging(); });
  // The check mark is worked out from the stored options at each update, so it also follows a
  // level set elsewhere.
  dm.actDebugLogging->OnUpdate = [this](pide::TAction& action) {
    action.Checked = options_ && options_->GetOptions().LogLevel != base::TLogLevel::Off;
  };
  bootstrap_bind(dm.actCheckDoc, "Check Documentation...", [this] { CheckDoc(); });
  bootstrap_bind(dm.actFormatDoc, "Format Documentation...", [this] { FormatDoc(); });
  // The argument selects the direction: 0 folds the comments, 1 unfolds them.
  bootstrap_bind(dm.actFoldDoc, "Fold Documentation", [this] { ElideDocComments(0); });
  bootstrap_bind(dm.actUnfoldDoc, "Unfold Documentation", [this] { ElideDocComments(1); });
  bootstrap_bind(dm.actGenerateDoc, "Build Documentation...", [this] { DoBuildDocumentation(); });
  bootstrap_bind(dm.actCheckForUpdates, "Check for Updates...", [this] {
    // Reached when StartServer created no manager, because update windows, dialogs or the language
    // client were absent.
    if (!update_manager_) throw base::EAssertionFailed("fUpdateManager should not be nil");
    update_manager_->CheckForUpdates(TUpdateCheckMode::Manual);
  });
}

// Expects that no server is running: either the first start or a call right after StopServer.
void TBootstrapper::StartServer() {
  // The log level goes into the server's start data here, so a later change of level reaches the
  // server only through a restart.
  const TServerStart start =
      GetServerStart(Settings().RootDir, EnvVars(), base::GlobalLogLevel.load(), Settings().ServerLogPath);
  // The launcher keeps a plain pointer to this factory, so the factory must outlive the client.
  factory_ = std::make_unique<jsonrpc::TPipeJsonRpcConnectionFactory>();
  auto client = std::make_unique<lsp::TLumenarClient>(
      std::make_shared<lsp::TLanguageServerLauncher>(factory_.get()), start.CommandLine, start.Options, Ide(),
      bootstrap_disk(), [](std::exception_ptr e) {
        try {
          // An exception_ptr can be read only by rethrowing it. A failed start is logged and goes
          // no further.
          std::rethrow_exception(e);
        } catch (const std::exception& ex) {
          base::LogError("Main", "The server did not start: {}", ex.what());
        }
      });
  const uint64_t generation = ++server_generation_;
  // Set before Start, so that even a server that ends at once is reported. The callback only
  // queues work for the main thread, where ServerGone may use the members.
  client->SetOnServerGone([self = std::weak_ptr<TBootstrapper*>(self_), generation] {
    base::QueueToMainThread([self, generation] {
      if (auto alive = self.lock(); alive && *alive != nullptr) (*alive)->ServerGone(generation);
    });
  });
  client->Start();
  client_ = std::move(client);
  workspace_client_ = std::make_unique<lsp::TLumenarWorkspaceClient>(*client_);
  server_texts_ = std::make_unique<tessel::TServerDocumentTexts>(bootstrap_disk());
  workspace_sync_ = std::make_unique<tessel::TWorkspaceSync>(Ide(), *workspace_client_, server_texts_.get());
  // Kept here as well as in the context, because a restart has to end the synchronisation long
  // before the context goes away.
  workspace_sync_registration_ = workspace_sync_->Start();
  context_->Attach(workspace_sync_registration_);
  doc_provider_ = std::make_shared<lsp::TDocProvider>(client_.get());
  // Open windows still hold the provider of the server before a restart.
  if (views_) views_->SetDocProvider(doc_provider_);
  // The entry of the previous start is removed first; otherwise each restart would add another one
  // to the About box.
  if (about_box_registration_) about_box_registration_->Dispose();
  about_box_registration_ = tessel::AddAboutBoxEntry(Ide(), GetPluginInfo());
  context_->Attach(about_box_registration_);
  if (Ui().UpdateWindows != nullptr && Ui().Dialogs != nullptr && client_->LanguageClient() != nullptr) {
    update_manager_ = std::make_unique<TUpdateManager>(
        std::make_shared<TUpdateService>(*client_->LanguageClient()), Settings().UpdatesDir,
        Settings().UpdateSchedulePath,
        TUpdateManagerHost{&Ide(), Ui().UpdateWindows, Ui().Dialogs, &LocalNow, &OpenWithSystemHandler});
    update_manager_->SetOptions(options_->GetOptions().UpdateOptions);
    // A restart keeps the schedule going when the activation started it.
    if (schedule_started_) update_manager_->Start();
  }
}

// Takes down what StartServer built, users before what they use. Each step copes with a null
// member, so the destructor may call it after an earlier stop.
void TBootstrapper::StopServer() {
  // The end of the server stopped here is no news.
  ++server_generation_;
  // The registration ends before the object that made it, and both end before the client they send
  // through.
  if (auto registration = std::move(workspace_sync_registration_)) registration->Dispose();
  workspace_sync_.reset();
  update_manager_.reset();
  workspace_client_.reset();
  server_texts_.reset();
  // Windows may keep the provider until the next start hands them its own:
  // their requests fail from now on instead of reaching the freed client.
  if (doc_provider_) doc_provider_->Close();
  doc_provider_.reset();
  std::optional<jsonrpc::TServerExit> server;
  // The exit handle is fetched while the factory is still here, because the worker below needs it
  // after both members are gone.
  if (factory_ && client_) server = factory_->LastServer();
  // Before the factory is handed over, since the client's launcher points to it.
  client_.reset();
  if (!factory_) return;
  // Told to exit, the server ends by itself: the factory's end kills only
  // one that hangs, not one a loaded machine is slow to end. Awaited on a
  // worker, so a restart never holds the IDE; the extension's end awaits
  // every such worker, so no server outlives it.
  std::erase_if(stopping_servers_, [](const std::shared_ptr<base::ITask<>>& task) { return task->GetIsCompleted(); });
  std::shared_ptr<jsonrpc::TPipeJsonRpcConnectionFactory> factory = std::move(factory_);
  stopping_servers_.push_back(base::TTask<>::Run([server, factory]() mutable {
    // Returns as soon as the server has ended, or after 2000 ms at the latest; only then does the
    // worker let go of the factory.
    if (server) (void)server->Wait(kServerExitWaitMs);
    factory.reset();
  }));
}

void TBootstrapper::Restart() {
  StopServer();
  StartServer();
}

// A switch between Off and Debug: any other level first goes to Off, and the next call gives
// Debug, so the earlier level does not come back. The restart comes last because the new server
// reads the level while starting.
void TBootstrapper::ToggleDebugLogging() {
  if (!options_) return;
  const base::TLogLevel level =
      options_->GetOptions().LogLevel == base::TLogLevel::Off ? base::TLogLevel::Debug : base::TLogLevel::Off;
  options_->SetLogLevel(level);
  base::GlobalLogLevel = level;
  StartClientLog();
  data_module_->actRestartLumenarServer->Execute();
}

void TBootstrapper::SetUpHost() {
  auto& ide = Ide();
  auto& dm = *data_module_;
  tessel::AddSplashScreenEntry(ide, GetPluginInfo());
  // During activation StartServer has normally added this entry already; the test keeps it from
  // appearing twice.
  if (!about_box_registration_) {
    about_box_registration_ = tessel::AddAboutBoxEntry(ide, GetPluginInfo());
    context_->Attach(about_box_registration_);
  }
  context_->Attach(tessel::AddPopupMenuToMainMenu(ide, "LumenarMenu", "Lumenar", *dm.pmTools));
  if (views_) {
    context_->Attach(views_->RegisterDocumentationView());
  } else if (Ui().RegisterDocumentationView) {
    context_->Attach(Ui().RegisterDocumentationView());
  }
  context_->Attach(tessel::RegisterActionList(ide, dm.actlstTools, "Lumenar"));
  context_->Attach(tessel::RegisterAddInOptions(ide, "Lumenar.Shortcuts", Ui().ShortcutsFrameClass));
  context_->Attach(tessel::RegisterAddInOptions(ide, "Lumenar.Update", Ui().UpdateFrameClass));
  // The same seven actions whose keys Rebind sets. An action missing here would show its key but
  // not react to it through this provider.
  auto provider = std::make_shared<TKeyBindingProvider>(std::vector<std::shared_ptr<pide::TAction>>{
      dm.actDocumentationLens, dm.actDocumentationNavigator, dm.actGenerateDoc, dm.actCheckDoc, dm.actFormatDoc,
      dm.actFoldDoc, dm.actUnfoldDoc});
  std::function<void(pide::TShortCut)> lens_shortcut = Ui().SetLensSwitchShortcut;
  // When views exist they receive the lens key instead of the interface hook. The lambda reads
  // views_ unchecked, so the key binding must be disposed before the views are released.
  if (views_) lens_shortcut = [this](pide::TShortCut key) { views_->SetLensSwitchShortcut(key); };
  context_->Attach(std::make_shared<TKeyBindingDisposable>(ide, options_, provider, dm, std::move(lens_shortcut)));
}

// Looks for the project that holds the file in the top editor, which need not be the active
// project. With B active and /src/U.pas belonging to A, the result is A and /src/U.pas. If no
// project holds the file, or none is open in an editor, only the active project's name is returned
// and the file name stays empty.
TActiveFileInfo TBootstrapper::GetActiveFileInfo() {
  TActiveFileInfo info;
  auto& ide = Ide();
  std::shared_ptr<pide::IProjectGroup> group;
  const bool has_group = tessel::TryGetProjectGroup(ide, group);
  const auto* editors = ide.EditorServices();
  const std::shared_ptr<pide::IEditView> view = editors != nullptr ? editors->TopView() : nullptr;
  const std::shared_ptr<pide::ISourceEditor> buffer = view ? view->Buffer() : nullptr;
  if (buffer && has_group) {
    const std::string file = buffer->FileName();
    for (int i = 0; i < group->ProjectCount(); ++i) {
      const std::shared_ptr<pide::IProject> project = group->Projects(i);
      // The project file itself counts as part of the project, as do its modules. If several
      // projects hold the file, the first in group order wins.
      bool holds = tessel::SameFileName(project->FileName(), file);
      for (const pide::TModuleInfo& module : project->ModuleInfos()) {
        if (holds) break;
        holds = tessel::SameFileName(module.FileName, file);
      }
      if (holds) return {project->FileName(), file};
    }
  }
  std::shared_ptr<pide::IProject> active;
  if (tessel::TryGetActiveProject(ide, active)) info.ProjectFileName = active->FileName();
  return info;
}

void TBootstrapper::ApplyEdit(const jsonrpc::TWorkspaceEdit& edit) {
  // The text store exists only between StartServer and StopServer; without it the edit cannot be
  // applied, and the caller gets an exception.
  if (!server_texts_) throw base::EInvalidOperation("The Lumenar server is not running");
  tessel::ApplyWorkspaceEdit(Ide(), edit, *server_texts_);
}

void TBootstrapper::ShowDiagnostics(const std::vector<lsp::TDocumentDiagnostics>& diagnostics) {
  auto* messages = Ide().MessageServices();
  if (messages == nullptr) return;
  // 0 means that no group exists yet. The group is created once, then emptied and reused for each
  // check, so old results do not pile up; the destructor removes it.
  if (message_group_ == 0) message_group_ = messages->AddMessageGroup("Lumenar");
  messages->ClearMessageGroup(message_group_);
  if (diagnostics.empty()) messages->AddCustomMessage(std::make_shared<BootstrapTitleMessage>(), message_group_);
  for (const auto& document : diagnostics) {
    messages->AddCustomMessage(commands::CreateDiagnosticsMessage(document), message_group_);
  }
  messages->ShowMessageView(message_group_);
}

}  // namespace extension::ide
