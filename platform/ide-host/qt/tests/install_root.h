#pragma once
// The install root the README lays out, for the tests that start the host
// with the real extension: the launcher copied into bin/ (it finds the root
// as its own grandparent folder, so a link would lead to the build folder),
// the server, the wizard and the library linked, one local toolchain.

#include <QProcessEnvironment>
#include <QString>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace host_install_root {

// The programs of this build an install root is made of (set by CMake);
// all null when the build does not make every one of them.
struct Programs {
  const char* Host = nullptr;
  const char* Shim = nullptr;
  const char* Library = nullptr;
  const char* Wizard = nullptr;
  const char* Server = nullptr;
};
#if defined(HOST_PROGRAM) && defined(HOST_SHIM) && defined(HOST_EXTENSION_LIBRARY) && defined(HOST_WIZARD) && \
    defined(LUMENAR_EXE)
inline constexpr Programs kPrograms{HOST_PROGRAM, HOST_SHIM, HOST_EXTENSION_LIBRARY, HOST_WIZARD, LUMENAR_EXE};
#else
inline constexpr Programs kPrograms{};
#endif

// The environment the tests start the host program in: this process's. In
// sanitizer builds the display's GL driver is preloaded: never unloaded,
// what it holds at exit stays reachable instead of leaking from a module
// that is gone (the test binary's own main keeps it loaded likewise).
inline QProcessEnvironment HostProgramEnvironment() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
#if defined(LUMENAR_GL_DRIVER)
  const QString preload = environment.value(QStringLiteral("LD_PRELOAD"));
  environment.insert(QStringLiteral("LD_PRELOAD"), preload.isEmpty() ? QStringLiteral(LUMENAR_GL_DRIVER)
                                                                     : QStringLiteral(LUMENAR_GL_DRIVER ":") + preload);
  // A sanitizer runtime that is a shared library would refuse a library
  // preloaded before it.
  const QString options = environment.value(QStringLiteral("ASAN_OPTIONS"));
  environment.insert(QStringLiteral("ASAN_OPTIONS"),
                     options + (options.isEmpty() ? "" : ":") + QStringLiteral("verify_asan_link_order=0"));
#endif
  return environment;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// toolchains.json of an install root: one local toolchain "dev", the root
// itself, whose program is bin/lumenar, with these environment pairs
// (plain JSON strings without quotes or backslashes).
inline std::string Toolchains(const std::string& root, const std::vector<std::pair<std::string, std::string>>& env) {
  std::string pairs;
  for (const auto& [name, value] : env) {
    if (!pairs.empty()) pairs += ", ";
    pairs += "\"" + name + "\": \"" + value + "\"";
  }
  return "{\"default_toolchain\": \"dev\", \"toolchains\": {\"dev\": {\"type\": \"local\", \"path\": \"" + root +
         "\", \"command\": \"bin/lumenar\", \"env\": {" + pairs + "}}}}";
}

// Lays the root out; `wizard` may be empty (no wizard then).
inline void Make(const std::string& root, const std::string& shim, const std::string& server, const std::string& wizard,
                 const std::string& library, const std::vector<std::pair<std::string, std::string>>& env = {}) {
  namespace fs = std::filesystem;
  fs::create_directories(root + "/bin");
  fs::create_directories(root + "/delphi/x64");
  fs::copy_file(shim, root + "/bin/lumenar-shim");
  fs::create_symlink(server, root + "/bin/lumenar");
  if (!wizard.empty()) fs::create_symlink(wizard, root + "/bin/LumenarWizard");
  fs::create_symlink(library, root + "/delphi/x64/libLumenar290.so");
  WriteText(root + "/toolchains.json", Toolchains(root, env));
}

}  // namespace host_install_root
