// The host with the real extension, end to end: an install root laid out as
// the README says (the launcher, the server, the wizard and the extension
// library of this build), the host as the IDE's loader loads the library the
// launcher's `delphi resolve` names, and the user's way through it: a check
// lists the fixture's problems, a summary typed into the lens lands in the
// unit, "Build Documentation..." builds a site through the wizard, and the
// extension unloads cleanly.
#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QMenuBar>
#include <QProcess>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWebEngineView>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "extension/base/main_thread.h"
#include "extension/jsonrpc/tests/scripted_server/scripted_server.h"
#include "extension/qt/tests/qt_test_registry.h"
#include "platform/fs/temp_dir.h"
#include "platform/ide-host/extension_loader.h"
#include "extension/qt/qt_event_loop.h"
#include "platform/ide-host/qt/host_window.h"
#include "platform/ide-host/qt/tests/install_root.h"

namespace extension_e2e_test {

namespace fs = std::filesystem;
using platform::ide_host::THostWindow;

using host_install_root::kPrograms;
using host_install_root::ReadText;
using host_install_root::WriteText;

// The host's action of that caption, anywhere in its menus.
QAction* e2e_action(QMainWindow& window, const QString& caption) {
  std::vector<QMenu*> menus;
  for (QAction* a : window.menuBar()->actions()) {
    if (a->menu() != nullptr) menus.push_back(a->menu());
  }
  while (!menus.empty()) {
    QMenu* menu = menus.back();
    menus.pop_back();
    for (QAction* a : menu->actions()) {
      if (a->menu() != nullptr) menus.push_back(a->menu());
      else if (a->text() == caption) return a;
    }
  }
  return nullptr;
}

std::vector<std::string> e2e_menu_titles(QMainWindow& window) {
  std::vector<std::string> titles;
  // Without the mnemonic marks ("&Tools" reads "Tools").
  for (QAction* a : window.menuBar()->actions()) titles.push_back(a->text().remove(QLatin1Char('&')).toStdString());
  return titles;
}

// Every line of the message group's tree, depth first.
QStringList e2e_message_lines(THostWindow& window, const QString& group) {
  QStringList lines;
  for (int i = 0; i < window.MessageTabs()->count(); ++i) {
    if (window.MessageTabs()->tabText(i) != group) continue;
    auto* tree = qobject_cast<QTreeWidget*>(window.MessageTabs()->widget(i));
    if (tree == nullptr) continue;
    std::vector<QTreeWidgetItem*> stack;
    for (int j = tree->topLevelItemCount() - 1; j >= 0; --j) stack.push_back(tree->topLevelItem(j));
    while (!stack.empty()) {
      QTreeWidgetItem* item = stack.back();
      stack.pop_back();
      lines << item->text(0);
      for (int j = item->childCount() - 1; j >= 0; --j) stack.push_back(item->child(j));
    }
  }
  return lines;
}

// A script's answer in the page (the page belongs to the library's own
// classes; the web view is Qt's and shared).
QVariant e2e_js(QWebEngineView* view, const QString& script) {
  // A late answer after the wait gave up still finds its state.
  auto answer = std::make_shared<std::optional<QVariant>>();
  view->page()->runJavaScript(script, [answer](const QVariant& value) { *answer = value; });
  if (!QTest::qWaitFor([&] { return answer->has_value(); }, 5000)) return {};
  return **answer;
}

// The `lumenar` processes this process started (the server runs as a
// child; other tests' servers may still be ending, so callers compare).
int e2e_server_children() {
  const std::string server = fs::canonical(kPrograms.Server).string();
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    const fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
    if (ec || exe.string() != server) continue;
    std::istringstream stat(ReadText(entry.path() / "stat"));
    std::string field;
    for (int i = 0; i < 4 && stat >> field; ++i) {
    }
    if (field == std::to_string(getpid())) ++count;
  }
  return count;
}

class ExtensionE2eTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<platform::fs::TempDir> dir_;
  std::string root_;
  std::string group_;
  std::string resolve_output_;
  std::string tools_original_;
  int servers_before_ = 0;
  std::unique_ptr<extension::base::TMainThreadRegistration> main_thread_;
  std::unique_ptr<THostWindow> window_;
  std::vector<std::string> errors_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;

  void SetEnv(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_env_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    setenv(name, value.c_str(), 1);
  }
  void Screenshot(const QString& name) {
    const QString out = qEnvironmentVariable("LUMENAR_SCREENSHOT_DIR");
    if (out.isEmpty()) return;
    QTest::qWait(500);
    window_->grab().save(out + "/" + name + ".png");
  }
  // Answers the next scope dialog with `scope` and OK.
  void AnswerScopeDialog(const QString& title, const QString& scope) {
    auto* timer = new QTimer(this);
    timer->setInterval(20);
    connect(timer, &QTimer::timeout, this, [timer, title, scope] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || dialog->windowTitle() != title) return;
      for (QRadioButton* radio : dialog->findChildren<QRadioButton*>()) {
        if (radio->text() == scope) radio->setChecked(true);
      }
      timer->stop();
      timer->deleteLater();
      dialog->accept();
    });
    timer->start();
  }
  QWebEngineView* LensView() {
    auto* dock = window_->findChild<QDockWidget*>(QStringLiteral("DocumentationView"));
    return dock != nullptr ? dock->findChild<QWebEngineView*>() : nullptr;
  }

 private slots:
  void initTestCase() {
    if (kPrograms.Shim == nullptr) QSKIP("the launcher, server, wizard or extension library is not built here");
    dir_ = std::make_unique<platform::fs::TempDir>("lumenar-e2e");
    // The install root: the launcher and the programs in bin/, the
    // extension in delphi/x64/ (the launcher's default extension folder for
    // the x64 IDE), the toolchain of this build naming the server.
    root_ = *dir_ / "root";
    host_install_root::Make(root_, kPrograms.Shim, kPrograms.Server, kPrograms.Wizard, kPrograms.Library);

    // The fixture group, with one malformed comment for the check.
    group_ = *dir_ / "group";
    fs::copy(HOST_TESTDATA_DIR "/group", group_, fs::copy_options::recursive);
    tools_original_ = ReadText(group_ + "/Lib/Tools.pas");
    QVERIFY(!tools_original_.empty());
    WriteText(group_ + "/Lib/Tools.pas", "/// <summary>The <b>tools</summary>\n" + tools_original_);

    // The extension's settings and pages in the test's folder; the site is
    // not opened in a browser; the wizard builds as soon as it is up.
    SetEnv("LOCALAPPDATA", *dir_ / "appdata");
    SetEnv("XDG_DATA_HOME", *dir_ / "appdata");
    SetEnv("XDG_CONFIG_HOME", *dir_ / "config");
    fs::create_directories(*dir_ / "fakebin");
    WriteText(*dir_ / "fakebin/xdg-open", "#!/bin/sh\necho \"$@\" >> '" + (*dir_ / "opened.txt") + "'\n");
    fs::permissions(*dir_ / "fakebin/xdg-open", fs::perms::owner_all);
    SetEnv("PATH", (*dir_ / "fakebin") + ":" + std::getenv("PATH"));
    SetEnv("LUMENAR_WIZARD_AUTOBUILD", *dir_ / "build.txt");

    main_thread_ = std::make_unique<extension::base::TMainThreadRegistration>();
    extension::qt::BindMainThreadToEventLoop();
    window_ = std::make_unique<THostWindow>(*dir_ / "desktop.ini");
    window_->OnError = [this](const std::string& message) { errors_.push_back(message); };
    window_->resize(1200, 760);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QVERIFY(window_->OpenFile(group_ + "/Group.groupproj").ok());
  }

  void cleanupTestCase() {
    if (window_) window_->UnloadExtensions();
    window_.reset();
    extension::base::SetMainThreadWakeUp({});
    extension::base::BindScreenCursor({}, {});
    main_thread_.reset();
    for (auto it = saved_env_.rbegin(); it != saved_env_.rend(); ++it) {
      if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
      else unsetenv(it->first.c_str());
    }
  }

  // The loader: the launcher of the install root names the library by its
  // Windows name and the server; the host loads that library, hands it the
  // whole output and starts it through its entry points.
  void hostLoadsTheLibraryTheLauncherNames() {
    auto resolved = platform::ide_host::RunShimResolve(root_ + "/bin/lumenar-shim");
    QVERIFY2(resolved.ok(), resolved.ok() ? "" : resolved.error().report().c_str());
    resolve_output_ = *resolved;
    QCOMPARE(platform::ide_host::ResolvedValue(resolve_output_, "LUMENAR_EXTENSION_PATH").value_or(""),
             root_ + "/delphi/x64/Lumenar290.dll");
    QCOMPARE(platform::ide_host::ResolvedValue(resolve_output_, "LUMENAR_CLI_PATH").value_or(""), root_ + "/bin/lumenar");
    const auto library = platform::ide_host::ChooseExtensionLibrary(std::nullopt, resolve_output_, std::nullopt);
    QCOMPARE(library.value_or(""), root_ + "/delphi/x64/libLumenar290.so");

    servers_before_ = e2e_server_children();
    QVERIFY(window_->LoadExtension(*library, resolve_output_).ok());
    QVERIFY2(errors_.empty(), errors_.empty() ? "" : errors_.front().c_str());
    const std::vector<std::string> titles = e2e_menu_titles(*window_);
    const auto lumenar = std::find(titles.begin(), titles.end(), "Lumenar");
    QVERIFY(lumenar != titles.end());
    QVERIFY(lumenar + 1 != titles.end() && *(lumenar + 1) == "Tools");
    QVERIFY(e2e_action(*window_, QStringLiteral("Check Documentation...")) != nullptr);
    // The server of the resolve output runs as this process's child.
    QTRY_COMPARE_WITH_TIMEOUT(e2e_server_children(), servers_before_ + 1, 20000);
  }

  // "Check Documentation..." over the project group: the malformed comment
  // is in the message view's "Lumenar" group.
  void checkListsTheFixtureProblems() {
    QAction* check = e2e_action(*window_, QStringLiteral("Check Documentation..."));
    QVERIFY(check != nullptr);
    AnswerScopeDialog(QStringLiteral("Check Documentation"), QStringLiteral("Project Group"));
    check->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!e2e_message_lines(*window_, QStringLiteral("Lumenar")).isEmpty(), 60000);
    const QStringList lines = e2e_message_lines(*window_, QStringLiteral("Lumenar"));
    QVERIFY2(lines.join("\n").contains(QStringLiteral("Tools.pas")), qPrintable(lines.join("\n")));
    QVERIFY2(lines.join("\n").contains(QStringLiteral("Mismatched end tag")), qPrintable(lines.join("\n")));
    QVERIFY2(errors_.empty(), errors_.empty() ? "" : errors_.front().c_str());
  }

  // The lens opens at the caret in design mode; a typed summary is saved
  // into the unit's buffer.
  void lensSummaryLandsInTheUnit() {
    const std::string shapes = group_ + "/App/Shapes.pas";
    QVERIFY(window_->OpenFile(shapes).ok());
    auto editors = window_->Ide().EditorServices();
    QVERIFY(editors != nullptr && editors->TopView() != nullptr);
    const std::string original = editors->TopView()->Buffer()->Text();
    const size_t at = original.find("    procedure Draw;");
    QVERIFY(at != std::string::npos);
    const int line = static_cast<int>(std::count(original.begin(), original.begin() + static_cast<long>(at), '\n')) + 1;
    editors->TopView()->SetCursorPos({5, line});
    QAction* lens = e2e_action(*window_, QStringLiteral("Documentation Lens"));
    QVERIFY(lens != nullptr);
    lens->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(LensView() != nullptr, 20000);
    QWebEngineView* view = LensView();
    QTRY_VERIFY_WITH_TIMEOUT(e2e_js(view, "document.body ? document.body.innerText : ''").toString().contains(
                                 QStringLiteral("Draws the shape.")),
                             30000);
    QTRY_VERIFY_WITH_TIMEOUT(e2e_js(view, "!!document.getElementById('summaryContent') && window.__externalReady === true")
                                 .toBool(),
                             20000);
    Screenshot(QStringLiteral("extension_e2e_host"));
    // The caret at the summary's end, then typing as a user types.
    e2e_js(view,
           "(function () { var e = document.getElementById('summaryContent'); var r = document.createRange();"
           " r.selectNodeContents(e); r.collapse(false); var s = window.getSelection(); s.removeAllRanges();"
           " s.addRange(r); e.closest('[contenteditable=true]').focus(); return true; })()");
    QWidget* target = view->focusProxy() != nullptr ? view->focusProxy() : view;
    target->setFocus();
    QTest::keyClicks(target, " Quickly");
    QTRY_VERIFY_WITH_TIMEOUT(
        editors->TopView()->Buffer()->Text().find("Draws the shape. Quickly") != std::string::npos, 20000);
    QVERIFY2(errors_.empty(), errors_.empty() ? "" : errors_.front().c_str());
  }

  // "Build Documentation...": the wizard of the install root imports the
  // group, builds it with the server program beside it, and a site appears.
  void buildDocumentationMakesASite() {
    // The problem the check found is mended first.
    WriteText(group_ + "/Lib/Tools.pas", tools_original_);
    QAction* build = e2e_action(*window_, QStringLiteral("Build Documentation..."));
    QVERIFY(build != nullptr);
    build->trigger();
    const std::string log = *dir_ / "build.txt";
    QTRY_VERIFY_WITH_TIMEOUT(ReadText(log).find("lumenar exited with status") != std::string::npos ||
                                 ReadText(log).find("did not end") != std::string::npos,
                             180000);
    QVERIFY2(ReadText(log).find("lumenar exited with status 0.") != std::string::npos, ReadText(log).c_str());
    QVERIFY(fs::exists(group_ + "/Group.lmproj"));
    bool site = false;
    for (const auto& entry : fs::recursive_directory_iterator(group_)) {
      if (entry.path().filename() == "index.html") site = true;
    }
    QVERIFY2(site, ReadText(log).c_str());
  }

  // Unloading takes the menu and the lens away and ends the server.
  void unloadsCleanly() {
    window_->UnloadExtensions();
    const std::vector<std::string> titles = e2e_menu_titles(*window_);
    QVERIFY(std::find(titles.begin(), titles.end(), "Lumenar") == titles.end());
    QVERIFY(window_->findChild<QDockWidget*>(QStringLiteral("DocumentationView")) == nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(e2e_server_children() <= servers_before_, 20000);
    QVERIFY2(errors_.empty(), errors_.empty() ? "" : errors_.front().c_str());
  }
};

// The host program as the IDE's loader with the real extension library,
// whose server is the scripted one: the library named by the launcher's
// output is loaded, its entry points start the server with the resolved
// environment, and closing the host shuts the server down.
class ExtensionLoadTest : public QObject {
  Q_OBJECT

 private slots:
  void programLoadsTheResolvedLibraryAndUnloadsIt() {
#if defined(HOST_SHIM) && defined(HOST_EXTENSION_LIBRARY) && defined(HOST_PROGRAM)
    namespace scripted = extension::jsonrpc::scripted;
    std::vector<std::string> script = scripted::HandshakeScript();
    script.push_back("serve null");
    scripted::ScriptedServer server(script);
    platform::fs::TempDir dir("lumenar-load");
    const std::string root = dir / "root";
    std::vector<std::pair<std::string, std::string>> env = server.EnvironmentPairs();
    env.push_back({"LUMENAR_LOAD_MARK", "a b=c"});
    host_install_root::Make(root, HOST_SHIM, scripted::ScriptedServerPath(), "", HOST_EXTENSION_LIBRARY, env);
    const QString shot = QString::fromStdString(dir / "host.png");
    QProcess host;
    QProcessEnvironment environment = host_install_root::HostProgramEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(dir / "config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(dir / "data"));
    environment.remove(QStringLiteral("LOCALAPPDATA"));
    environment.remove(QStringLiteral("LUMENAR_EXTENSION_PATH"));
    host.setProcessEnvironment(environment);
    host.start(QStringLiteral(HOST_PROGRAM),
               {QStringLiteral("--shim"), QString::fromStdString(root + "/bin/lumenar-shim"), QStringLiteral("--screenshot"),
                shot, QStringLiteral(HOST_TESTDATA_DIR "/group/Group.groupproj")});
    QVERIFY(host.waitForFinished(120000));
    QVERIFY2(host.exitCode() == 0, host.readAllStandardError().constData());
    QVERIFY(QFile::exists(shot));
    const QString out = qEnvironmentVariable("LUMENAR_SCREENSHOT_DIR");
    if (!out.isEmpty()) {
      QFile::remove(out + "/extension_load_host.png");
      QFile::copy(shot, out + "/extension_load_host.png");
    }
    // The server the entry points started: the resolved program in its
    // folder, the resolved pairs in its environment, shut down and ended.
    const scripted::ScriptedServerRecord record = server.WaitForExit();
    QCOMPARE(record.Argv, (std::vector<std::string>{root + "/bin/lumenar", "server", "-v"}));
    QCOMPARE(record.Cwd, root + "/bin");
    QCOMPARE(record.EnvValue("LUMENAR_LOAD_MARK").value_or(""), std::string("a b=c"));
    QCOMPARE(record.EnvValue("LUMENAR_EXTENSION_PATH").value_or(""), root + "/delphi/x64/Lumenar290.dll");
    const std::vector<std::string> methods = record.ReceivedMethods();
    QVERIFY(std::find(methods.begin(), methods.end(), "shutdown") != methods.end());
    QCOMPARE(methods.back(), std::string("exit"));
    QCOMPARE(record.Exit.value_or(""), std::string("0"));
    QVERIFY(record.Errors.empty());
#else
    QSKIP("the launcher or the extension library is not built here");
#endif
  }
};

namespace {
const int kExtensionLoadTest = extension::qt::testing::RegisterQtTest(
    "ExtensionLoadTest", [] { return std::make_unique<ExtensionLoadTest>(); });
const int kExtensionE2eTest = extension::qt::testing::RegisterQtTest(
    "ExtensionE2eTest", [] { return std::make_unique<ExtensionE2eTest>(); });
}  // namespace

}  // namespace extension_e2e_test

#include "extension_e2e_test.moc"
