/*
 * Starts one language server for the running IDE and translates IDE state into the records that
 * server reads. Start launches the process, prepares the connection, listens and then performs the
 * handshake; the destructor undoes this with Shutdown and Exit. The static functions build the
 * records from the top down: a group collects its projects, and a project adds its main source and
 * the properties of its active build configuration. They keep no state of their own and take the
 * IDE objects and the disk as arguments.
 */
#include "extension/lsp/lumenar_client.h"

#include <fmt/format.h>

#include <utility>

#include "extension/base/exceptions.h"
#include "extension/base/log.h"
#include "extension/base/string_comparer.h"
#include "extension/base/utils.h"
#include "extension/jsonrpc/file_uri.h"
#include "extension/jsonrpc/protocol_methods.h"
#include "extension/lsp/doc_protocol.h"
#include "extension/tessel/ide_versions.h"
#include "extension/tessel/utils.h"
#include "korvex/msbuild/project_file.h"
#include "platform/fs/file_system.h"
#include "support/winpath/winpath.h"

namespace extension::lsp {

namespace {

constexpr std::string_view kWorkspaceLog = "Workspace";
constexpr std::string_view kMainLog = "Main";
// This build's word size decides the name's suffix and the architecture.
constexpr bool kLumenarClient64Bit = sizeof(void*) == 8;

std::string lumenar_client_display_name() {
  std::string name(tessel::IdeVersionDisplayName(tessel::kBuildIdeVersion));
  if (kLumenarClient64Bit) name += " (x64)";
  return name;
}

// `text` without its first "Delphi", in any case.
std::string lumenar_client_strip_delphi(std::string_view text) {
  // Must be lower case, since only the characters of `text` are folded before the comparison.
  constexpr std::string_view word = "delphi";
  // Written as a sum because text.size() - word.size() would wrap around for a text shorter than
  // six characters. "12" skips the loop and comes back whole.
  for (size_t at = 0; at + word.size() <= text.size(); ++at) {
    bool same = true;
    for (size_t i = 0; i < word.size() && same; ++i) {
      char c = text[at + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == word[i];
    }
    // Cuts the six letters only, so a blank beside them stays: "Delphi12" gives "12", but "Delphi
    // 12" gives " 12".
    if (same) return std::string(text.substr(0, at)) + std::string(text.substr(at + word.size()));
  }
  return std::string(text);
}

// False for an empty path as well, which lets IdeFileVersion call back() on the path afterwards.
bool lumenar_client_posix_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

// The main source a project file names, joined to the file's folder; ""
// when the file cannot be read or names none.
std::string lumenar_client_main_source_of(const std::string& project_file, const platform::fs::FileSystem& disk) {
  // Neither an unreadable nor an unparsable project file raises: both are logged and end as "", so
  // one bad project does not stop the group from being built.
  support::Result<std::string> text = disk.read_bytes(project_file);
  if (!text) {
    base::LogFormatted(kWorkspaceLog, base::TLogLevel::Warn, "Cannot read the project file {}: {}", project_file,
                       text.error().message());
    return {};
  }
  support::Result<korvex::msbuild::ProjectFile> parsed = korvex::msbuild::read_project_file(*text, project_file);
  if (!parsed) {
    base::LogFormatted(kWorkspaceLog, base::TLogLevel::Warn, "{}", parsed.error().message());
    return {};
  }
  if (parsed->main_source.empty()) return {};
  const std::string_view folder = support::winpath::parent(project_file).value_or(std::string_view());
  return base::ExpandRelativePath(folder, parsed->main_source);
}

}  // namespace

// The set decides whether the name is new and the vector keeps the order. Names are compared
// exactly, so "Foo" and "foo" both stay.
void TPropertyNameSet::Add(const std::string& name) {
  if (seen_.insert(name).second) names_.push_back(name);
}

TLumenarClient::TLumenarClient(std::shared_ptr<ILanguageServerLauncher> launcher, TServerCommandLine commandLine,
                               jsonrpc::TCommandOptions options, ide::IIdeServices& ide,
                               const platform::fs::FileSystem& disk, THostExceptionHandler onException)
    : launcher_(std::move(launcher)),
      command_line_(std::move(commandLine)),
      options_(std::move(options)),
      ide_(ide),
      disk_(disk),
      on_exception_(std::move(onException)) {}

TLumenarClient::~TLumenarClient() {
  // Null when Start was never called or its Launch raised; there is no server to end then.
  if (language_client_ == nullptr) return;
  // An exception leaving a destructor would terminate the host, so the failure ends here as a
  // debug line.
  try {
    language_client_->Shutdown();
    language_client_->Exit();
  } catch (const std::exception& e) {
    base::LogFormatted(kMainLog, base::TLogLevel::Debug, "Server shutdown failed: {}", e.what());
  }
  language_client_.reset();
}

void TLumenarClient::Start() {
  // Outside the try on purpose: a failed launch goes to the caller and leaves language_client_
  // null, while later failures are handled below with the client kept.
  language_client_ = launcher_->Launch(command_line_, options_);
  try {
    // The protocols and the peer-gone handler have to be in place before Listen starts the threads
    // that read from the server. on_server_gone_ is read only here, so a handler set after Start
    // is not installed.
    language_client_->Connection().RegisterProtocols<TLumenarDocProtocols>();
    if (on_server_gone_) language_client_->Connection().SetOnPeerGone(on_server_gone_);
    language_client_->Listen();
    // Blocks until the server answers. The result is dropped, so nothing here depends on the
    // capabilities the server announces.
    language_client_->Initialize(CreateInitializeParams());
    language_client_->Initialized();
  } catch (const std::exception& e) {
    // std::current_exception keeps the original exception type for the handler; without a handler
    // the failure is only logged.
    if (on_exception_) {
      on_exception_(std::current_exception());
    } else {
      base::LogError(kMainLog, e, "Failed to start the server");
    }
  }
}

jsonrpc::TInitializeParams TLumenarClient::CreateInitializeParams() const {
  jsonrpc::TInitializeParams params;
  params.ClientInfo = jsonrpc::TClientInfo{lumenar_client_display_name(), IdeFileVersion(ide_.RootDirectory())};
  params.Capabilities.General.PositionEncodings = {"utf-8"};
  params.InitializationOptions.Toolchain = CreateToolchainOptions(ide_);
  params.InitializationOptions.EnvironmentVariables = base::GetEnvironmentPairs();
  return params;
}

jsonrpc::TToolchainOptions TLumenarClient::CreateToolchainOptions(const ide::IIdeServices& ide) {
  jsonrpc::TToolchainOptions options;
  options.Kind = "delphi";
  options.Version = lumenar_client_strip_delphi(tessel::IdeVersionIdentifier(tessel::kBuildIdeVersion));
  // Follows the word size of this build, not that of the server's process.
  options.Arch = kLumenarClient64Bit ? "x64" : "x86";
  options.RegKey = ide.BaseRegistryKey();
  return options;
}

// Gives "" in three cases: a root that does not start with "/", a version equal to the default
// one, and a failed read. The client can therefore still initialise without a version.
std::string TLumenarClient::IdeFileVersion(const std::string& rootDirectory) {
  // A root in the Windows form names no file on this system.
  if (!lumenar_client_posix_path(rootDirectory)) return {};
  std::string path = rootDirectory;
  // Both "/ide" and "/ide/" lead to "/ide/bds.exe".
  if (path.back() != '/') path += '/';
  path += "bds.exe";
  try {
    const base::TFileVersion v = base::GetFileVersion(path);
    if (v == base::TFileVersion{}) return {};
    return fmt::format("{}.{}.{}.{}", v.Major, v.Minor, v.Release, v.Build);
  } catch (const base::Exception& e) {
    base::LogFormatted(kMainLog, base::TLogLevel::Warn, "Cannot read the version of {}: {}", path, e.Message());
    return {};
  }
}

// Projects keep the order of the group. One without a main source is skipped, but a null entry
// raises from CreateProjectInfo and ends the whole build.
jsonrpc::TProjectGroupInfo TLumenarClient::CreateProjectGroupInfo(const std::shared_ptr<ide::IProjectGroup>& group,
                                                                  const platform::fs::FileSystem& disk) {
  jsonrpc::TProjectGroupInfo info;
  if (group == nullptr) return info;
  const std::string file_name = group->FileName();
  base::LogDebug(kWorkspaceLog, "CreateProjectGroupInfo: {}", file_name);
  info.Name = base::ExtractFileBaseName(file_name);
  info.Uri = jsonrpc::FilePathToUri(file_name);
  for (int i = 0; i < group->ProjectCount(); ++i) {
    jsonrpc::TProjectInfo project = CreateProjectInfo(group->Projects(i), disk);
    if (project.MainSource.empty()) {
      // The server reads "mainSource" as a URL: one such project would
      // make it drop the whole group.
      base::LogFormatted(kWorkspaceLog, base::TLogLevel::Warn,
                         "Project {} left out of the project group: it has no main source", project.Uri);
      continue;
    }
    info.Projects.push_back(std::move(project));
  }
  return info;
}

jsonrpc::TProjectInfo TLumenarClient::CreateProjectInfo(const std::shared_ptr<ide::IProject>& project,
                                                        const platform::fs::FileSystem& disk) {
  if (project == nullptr) throw base::EArgumentNilException("project");
  jsonrpc::TProjectInfo info;
  const std::string file_name = project->FileName();
  info.Name = base::ExtractFileBaseName(file_name);
  info.Uri = jsonrpc::FilePathToUri(file_name);
  info.Personality = project->Personality();
  info.ProjectGuid = project->ProjectGuid();
  info.ProjectType = project->ProjectType();
  info.ApplicationType = project->ApplicationType();
  info.FrameworkType = project->FrameworkType();
  // An open editor wins over the project file, because it also supplies the text for
  // MainSourceDocument. The fallback yields a URI only, and MainSource stays empty when the
  // project file names no source.
  if (std::shared_ptr<ide::ISourceEditor> editor = tessel::FindSourceEditor(project)) {
    info.MainSource = jsonrpc::FilePathToUri(editor->FileName());
    info.MainSourceDocument = CreateTextDocumentItem(editor);
  } else if (std::string main = lumenar_client_main_source_of(file_name, disk); !main.empty()) {
    info.MainSource = jsonrpc::FilePathToUri(main);
  }
  info.CurrentConfig = project->CurrentConfiguration();
  info.CurrentPlatform = project->CurrentPlatform();
  // The default stands in only for a missing list; a list that is present but empty stays empty.
  info.Platforms = project->SupportedPlatforms().value_or(std::vector<std::string>{"Win32"});
  const std::shared_ptr<ide::IProjectOptionsConfigurations> configurations = project->Configurations();
  // Without an active configuration the list of names stays empty too, even if configurations
  // exist.
  if (configurations != nullptr && configurations->ActiveConfiguration() != nullptr) {
    const std::shared_ptr<ide::IBuildConfiguration> base = configurations->BaseConfiguration();
    for (int i = 0; i < configurations->ConfigurationCount(); ++i) {
      std::shared_ptr<ide::IBuildConfiguration> c = configurations->Configurations(i);
      // The base configuration is recognised by pointer, not by name, and left out of the list.
      if (c != nullptr && c != base) info.Configurations.push_back(c->Name());
    }
    info.ActiveConfiguration = CreateBuildConfigurationInfo(configurations, info.CurrentPlatform, info.CurrentConfig);
  }
  return info;
}

// Platform and name are taken by value because empty ones are filled in below. The named
// configuration and the base are then both narrowed to that platform, and the record is filled
// only if both exist.
jsonrpc::TBuildConfigurationInfo TLumenarClient::CreateBuildConfigurationInfo(
    const std::shared_ptr<ide::IProjectOptionsConfigurations>& configurations, std::string platform,
    std::string configurationName) {
  if (configurations == nullptr) throw base::EArgumentNilException("configurations");
  if (platform.empty()) platform = configurations->ActivePlatformName();
  if (configurationName.empty()) {
    if (std::shared_ptr<ide::IBuildConfiguration> active = configurations->ActiveConfiguration()) {
      configurationName = active->Name();
    }
  }
  std::shared_ptr<ide::IBuildConfiguration> base;
  if (std::shared_ptr<ide::IBuildConfiguration> b = configurations->BaseConfiguration()) {
    base = b->PlatformConfiguration(platform);
  }
  std::shared_ptr<ide::IBuildConfiguration> config;
  if (std::shared_ptr<ide::IBuildConfiguration> c = FindBuildConfiguration(configurations, configurationName)) {
    config = c->PlatformConfiguration(platform);
  }
  jsonrpc::TBuildConfigurationInfo info;
  if (config == nullptr || base == nullptr) return info;
  // The configuration goes first, so its names lead the output. With A and B on it and B and C on
  // the base, the order is A, B, C.
  TPropertyNameSet names;
  CollectPropertyNames(names, config);
  CollectPropertyNames(names, base);
  info.Name = config->Name();
  info.Platform = config->Platform();
  // Each value is asked of the configuration, even when only the base or a parent names the
  // property.
  for (const std::string& name : names.Names()) info.Properties.emplace_back(name, config->GetValue(name));
  return info;
}

// Null entries are passed over. If two names differ only in case, the one with the lower index is
// returned.
std::shared_ptr<ide::IBuildConfiguration> TLumenarClient::FindBuildConfiguration(
    const std::shared_ptr<ide::IProjectOptionsConfigurations>& configurations, const std::string& name) {
  if (configurations == nullptr) return nullptr;
  for (int i = 0; i < configurations->ConfigurationCount(); ++i) {
    std::shared_ptr<ide::IBuildConfiguration> c = configurations->Configurations(i);
    if (c != nullptr && base::DefaultStringComparer().Equals(c->Name(), name)) return c;
  }
  return nullptr;
}

// Walks from the configuration up through its parents, so the nearest names are added first. A
// null configuration adds nothing.
void TLumenarClient::CollectPropertyNames(TPropertyNameSet& set,
                                          std::shared_ptr<ide::IBuildConfiguration> configuration) {
  // A parent chain that loops ends where it comes back.
  std::unordered_set<const ide::IBuildConfiguration*> visited;
  // insert reports false for a configuration already seen: a chain A, B, A adds the names of A and
  // B, then stops.
  while (configuration != nullptr && visited.insert(configuration.get()).second) {
    for (int i = 0; i < configuration->PropertyCount(); ++i) set.Add(configuration->Properties(i));
    configuration = configuration->Parent();
  }
}

jsonrpc::TTextDocumentItem TLumenarClient::CreateTextDocumentItem(const std::shared_ptr<ide::ISourceEditor>& editor) {
  if (editor == nullptr) throw base::EArgumentNilException("editor");
  jsonrpc::TTextDocumentItem item;
  item.Uri = jsonrpc::FilePathToUri(editor->FileName());
  item.LanguageId = "pascal";
  // The version comes from the modification time and is not a count of edits.
  item.Version = tessel::ModificationUnixTime(*editor);
  item.Text = GetEditorText(editor);
  return item;
}

std::string TLumenarClient::GetEditorText(const std::shared_ptr<ide::ISourceEditor>& editor) {
  if (editor == nullptr) throw base::EArgumentNilException("editor");
  return tessel::ReadEditorText(editor);
}

// Only the URI decides: a group with a URI but no projects is still sent. Callers have to check
// for null before waiting on the task.
std::shared_ptr<base::ITask<base::TValue>> SendDidOpenProjectGroup(
    jsonrpc::TJsonRpcConnection& connection, const jsonrpc::TProjectGroupInfo& group,
    std::optional<jsonrpc::TProjectIdentifier> activeProject) {
  if (group.Uri.empty()) {
    base::LogFormatted(kWorkspaceLog, base::TLogLevel::Warn, "No project group to send");
    return nullptr;
  }
  return connection.SendNotificationAsync(
      jsonrpc::DescriptorOf<jsonrpc::TDidOpenProjectGroupNotification>(),
      base::TValue(jsonrpc::TDidOpenProjectGroupParams{group, std::move(activeProject)}));
}

}  // namespace extension::lsp
