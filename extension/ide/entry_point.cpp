/*
 * Holds the start-up work of the library: it fills the environment dictionary and runs the wizard
 * entry. InitEnvVars parses into whichever map it is given, and EnvVars supplies the process-wide
 * one. InitWizard compares the services object it receives with the process's own, the one
 * LatchProcessIdeServices remembers, before it registers and runs the loader.
 */
#include "extension/ide/entry_point.h"

#include <string_view>
#include <vector>

#include "extension/base/exceptions.h"
#include "support/utf8/utf8.h"

namespace extension::ide {

namespace {

// The cast matters: where char is signed, the bytes of non-ASCII UTF-8 text are negative and would
// be trimmed as if they were blanks.
std::string_view entry_trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  return s;
}

}  // namespace

std::map<std::string, std::string>& EnvVars() {
  static std::map<std::string, std::string> vars;
  return vars;
}

int32_t InitEnvVars(std::map<std::string, std::string>& into, const char* data, int32_t length) {
  if (data == nullptr || length == 0) return 0;
  if (length < 0) return -1;
  try {
    std::string_view text(data, static_cast<size_t>(length));
    // The cut comes before the UTF-8 check, so bytes behind the NUL can't make the block fail.
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    // Checked whole first, so a bad block stores nothing.
    if (!support::utf8::is_valid(text)) return -1;
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    size_t pos = 0;
    while (pos <= text.size()) {
      size_t end = text.find_first_of("\r\n", pos);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view line = text.substr(pos, end - pos);
      if (const size_t eq = line.find('='); eq != std::string_view::npos) {
        const std::string_view name = entry_trim(line.substr(0, eq));
        if (!name.empty()) pairs.emplace_back(name, entry_trim(line.substr(eq + 1)));
      }
      if (end == text.size()) break;
      // CR LF counts as one line end: in "A=1\r\nB=2" the first line ends at 3 and the next starts
      // at 5.
      pos = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    // The pairs are views into the caller's buffer, so they are copied into owned strings here.
    for (const auto& [name, value] : pairs) into[std::string(name)] = std::string(value);
    return 0;
  } catch (...) {
    return -1;
  }
}

platform::ide::IIdeServices* LatchProcessIdeServices(platform::ide::IIdeServices* services) {
  // The initializer runs on the first call only; later arguments are ignored.
  static platform::ide::IIdeServices* process_services = services;
  return process_services;
}

bool InitWizard(platform::ide::IIdeServices* process_services, platform::ide::IIdeServices* services,
                platform::ide::TWizardRegisterProc register_proc, platform::ide::TWizardTerminateProc* terminate,
                const tessel::TExtensionClass& extension_class, const lsp::THostExceptionHandler& on_exception) {
  (void)terminate;
  // Thrown outside the try block, so this failure reaches the caller and not on_exception.
  if (services == nullptr || services != process_services) throw base::EAssertionFailed("Assertion failure");
  try {
    if (register_proc == nullptr) throw base::EAssertionFailed("Assertion failure");
    auto loader = std::make_shared<tessel::TExtensionLoader>(*services, extension_class);
    // A refusal by the IDE is not an error: the answer is false and on_exception isn't called.
    if (!register_proc(loader)) return false;
    loader->Execute();
    return true;
  } catch (...) {
    if (on_exception) on_exception(std::current_exception());
    return false;
  }
}

}  // namespace extension::ide
