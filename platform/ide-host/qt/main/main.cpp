// lumenar-ide-host [--extension LIBRARY] [--shim PROGRAM] [--desktop FILE]
//                  [--screenshot FILE] [FILE...]
// Opens the files (a .groupproj, .dproj or source files) and, as the IDE's
// loader, runs `lumenar-shim delphi resolve`, hands its output to the
// extension library and starts it.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "extension/base/main_thread.h"
#include "platform/ide-host/extension_loader.h"
#include "extension/qt/qt_event_loop.h"
#include "platform/ide-host/qt/host_window.h"

namespace {

// The web engine of the extension's pages: set up before the application
// object exists, as the engine requires.
void host_main_prepare_web_engine() {
  // The engine shares its GL context with the application's: without this
  // the first page shown crashes in the engine's compositor.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // The engine refuses to run as root with its sandbox on; users are not
  // root, so only then is it turned off.
  if (geteuid() == 0) {
    std::string flags;
    if (const char* set = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS")) flags = set;
    if (flags.find("--no-sandbox") == std::string::npos) {
      flags += flags.empty() ? "--no-sandbox" : " --no-sandbox";
      setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
    }
    std::fputs("lumenar-ide-host: running as root: the web engine runs without its sandbox (--no-sandbox)\n", stderr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  host_main_prepare_web_engine();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("lumenar-ide-host"));
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("A small stand-in for the Delphi IDE that loads the Lumenar extension."));
  parser.addHelpOption();
  QCommandLineOption extension_option(QStringLiteral("extension"), QStringLiteral("The extension library to load."),
                                      QStringLiteral("library"));
  QCommandLineOption shim_option(QStringLiteral("shim"),
                                 QStringLiteral("The launcher whose `delphi resolve` gives the environment "
                                                "(default: LUMENAR_SHIM_PATH, else lumenar-shim beside this program)."),
                                 QStringLiteral("program"));
  QCommandLineOption desktop_option(QStringLiteral("desktop"), QStringLiteral("Where docks and window are kept."),
                                    QStringLiteral("file"));
  QCommandLineOption screenshot_option(QStringLiteral("screenshot"),
                                       QStringLiteral("Save a picture of the window after start-up and quit."),
                                       QStringLiteral("file"));
  parser.addOption(extension_option);
  parser.addOption(shim_option);
  parser.addOption(desktop_option);
  parser.addOption(screenshot_option);
  parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Project groups, projects or units to open."));
  parser.process(app);

  extension::base::TMainThreadRegistration main_thread;
  // Calls posted to the main thread run on the event loop.
  extension::qt::BindMainThreadToEventLoop();

  std::string desktop = parser.value(desktop_option).toStdString();
  if (desktop.empty()) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(folder);
    desktop = (folder + QStringLiteral("/desktop.ini")).toStdString();
  }
  platform::ide_host::THostWindow window(desktop);
  // The program ends with its main window, whatever other windows are open
  // (the window unloads the extensions, which close theirs).
  QApplication::setQuitOnLastWindowClosed(false);
  window.OnClosed = [] { QCoreApplication::quit(); };
  window.show();
  for (const QString& file : parser.positionalArguments())
    (void)window.OpenFile(QFileInfo(file).absoluteFilePath().toStdString());

  // The loader: the launcher's resolve output, then the library.
  std::string shim = parser.value(shim_option).toStdString();
  if (shim.empty()) {
    if (const char* from_env = std::getenv("LUMENAR_SHIM_PATH")) shim = from_env;
  }
  if (shim.empty()) {
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/lumenar-shim");
    if (QFileInfo(beside).isExecutable()) shim = beside.toStdString();
  }
  std::string resolve_output;
  if (!shim.empty()) {
    auto resolved = platform::ide_host::RunShimResolve(shim);
    if (resolved) resolve_output = std::move(*resolved);
    else window.ShowError(resolved.error().report());
  }
  std::optional<std::string> from_command_line;
  if (parser.isSet(extension_option)) from_command_line = parser.value(extension_option).toStdString();
  std::optional<std::string> from_environment;
  if (const char* env = std::getenv("LUMENAR_EXTENSION_PATH")) from_environment = env;
  if (auto library = platform::ide_host::ChooseExtensionLibrary(from_command_line, resolve_output, from_environment))
    (void)window.LoadExtension(*library, resolve_output);

  if (parser.isSet(screenshot_option)) {
    const QString out = parser.value(screenshot_option);
    QTimer::singleShot(1500, &window, [&window, out] {
      window.grab().save(out);
      window.close();
    });
  }
  const int status = QApplication::exec();
  window.UnloadExtensions();
  return status;
}
