/*
 * Holds helpers for commands: finding the extension's folder, cleaning up text, starting programs
 * and attaching action handlers. The wizard start only assembles a command and leaves launching,
 * error reporting and reaping to StartDetached.
 */
#include "extension/commands/command_utils.h"

#include <dlfcn.h>

#include <exception>
#include <thread>

#include "extension/base/log.h"
#include "extension/base/xml.h"
#include "extension/tessel/utils.h"
#include "platform/process/spawn.h"

namespace extension::commands {

namespace {
constexpr std::string_view kCommandUtilsCategory = "Main";
}  // namespace

int GetEditorRightMargin(platform::ide::IIdeServices& ide) {
  auto& editor = tessel::RequireService(ide.EditorServices());
  return editor.RightMargin("Borland.EditOptions.Pascal").value_or(0);
}

std::string GetModuleDir() {
  Dl_info info{};
  // Passing the address of a function in this code makes dladdr name the module that contains it,
  // even when another program has loaded that module.
  if (dladdr(reinterpret_cast<void*>(&GetModuleDir), &info) == 0 || info.dli_fname == nullptr) return {};
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// The same five entities as XML: the pages are XHTML.
std::string EscapeHtml(std::string_view text) { return base::EscapeXml(text); }

std::string StripCrefPrefix(std::string_view cref) {
  // Only the first colon counts; later ones stay in the name.
  const size_t colon = cref.find(':');
  return std::string(colon == std::string_view::npos ? cref : cref.substr(colon + 1));
}

std::string ProjectWizardPath(std::string_view dir) {
  std::string path(dir);
  // An empty folder gets no slash, which would otherwise point the result at the root directory.
  if (!path.empty() && path.back() != '/') path += '/';
  return path + "LumenarWizard";
}

support::Result<void> StartDetached(const platform::process::Command& command, std::string_view what,
                                    const std::function<void(const std::string&)>& show_error) {
  auto child = platform::process::spawn(command);
  if (!child) {
    support::Error error("Cannot start " + std::string(what) + " \"" + command.program + "\": " +
                         child.error().message());
    // The failure is logged even when no callback is set, and the callback runs before the error
    // is returned.
    base::LogError(kCommandUtilsCategory, "{}", error.message());
    if (show_error) show_error(error.message());
    return error;
  }
  // Reaped when it ends; nobody waits for it.
  std::thread([c = std::move(*child)]() mutable { (void)c.wait(); }).detach();
  return {};
}

support::Result<void> StartProjectWizard(std::string_view dir, const std::vector<std::string>& arguments,
                                         const std::function<void(const std::string&)>& show_error) {
  platform::process::Command command;
  command.program = ProjectWizardPath(dir);
  // By convention the first argument is the program itself; the caller's arguments follow it.
  command.args.push_back(command.program);
  command.args.insert(command.args.end(), arguments.begin(), arguments.end());
  command.working_directory = GetModuleDir();
  return StartDetached(command, "the project wizard", show_error);
}

tessel::IDisposablePtr BindActionHandler(platform::ide::TAction& action,
                                         std::function<void(platform::ide::TAction& sender)> method) {
  // Replaces any handler set before. Calling an empty std::function would throw, hence the test
  // inside.
  action.OnExecute = [method = std::move(method)](platform::ide::TAction& sender) {
    if (method) method(sender);
  };
  return tessel::EmptyDisposable();
}

tessel::IDisposablePtr BindActionProc(platform::ide::TAction& action, std::function<void()> proc) {
  // Same binding for a procedure that does not need the sender.
  action.OnExecute = [proc = std::move(proc)](platform::ide::TAction&) {
    if (proc) proc();
  };
  return tessel::EmptyDisposable();
}

}  // namespace extension::commands
