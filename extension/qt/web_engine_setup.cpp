#include "extension/qt/web_engine_setup.h"

#include <QCoreApplication>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace extension::qt {

void PrepareWebEngine(const char* program) {
  // The engine shares its GL context with the application's: without this
  // the first page shown crashes in the engine's compositor.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // The engine refuses to run as root with its sandbox on; users are not
  // root, so only then is it turned off.
  if (geteuid() != 0) return;
  std::string flags;
  if (const char* set = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS")) flags = set;
  if (flags.find("--no-sandbox") == std::string::npos) {
    flags += flags.empty() ? "--no-sandbox" : " --no-sandbox";
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
  }
  std::fprintf(stderr, "%s: running as root: the web engine runs without its sandbox (--no-sandbox)\n", program);
}

}  // namespace extension::qt
