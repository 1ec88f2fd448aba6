// The shipped lumenar-ide-host, its own main, with the real extension from an
// install root laid out as the README says, driven from outside as a user
// drives it (xdotool under the test's X server): the fixture group of real
// documented units, the Navigator and the Documentation Lens opened by their
// keys, a word typed into the lens's design page and File > Exit at once.
// The edit reaches the unit's buffer and the save question, and nothing the
// host started (server, web engine) is left running afterwards.
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "extension/qt/tests/qt_test_registry.h"
#include "platform/fs/temp_dir.h"
#include "platform/ide-host/qt/tests/install_root.h"

namespace host_program_e2e_test {

namespace fs = std::filesystem;
using host_install_root::kPrograms;

std::string program_read(const fs::path& path) { return host_install_root::ReadText(path.string()); }
void program_write(const fs::path& path, const std::string& text) { host_install_root::WriteText(path.string(), text); }

// xdotool with these arguments: its output, none when it failed or took
// longer than 10 s.
std::optional<std::string> program_xdotool(const QStringList& arguments) {
  QProcess tool;
  tool.start(QStringLiteral("xdotool"), arguments);
  if (!tool.waitForFinished(10000)) {
    tool.kill();
    tool.waitForFinished(1000);
    return std::nullopt;
  }
  if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) return std::nullopt;
  return tool.readAllStandardOutput().toStdString();
}

// The id of the visible window whose name is `name` (a regular
// expression), waited for at most `timeout_ms`; 0 when none came.
unsigned long program_window(const QString& name, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  do {
    if (auto out = program_xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                    name})) {
      std::istringstream ids(*out);
      unsigned long id = 0;
      if (ids >> id) return id;
    }
    QTest::qWait(200);
  } while (std::chrono::steady_clock::now() < end);
  return 0;
}

// The processes whose environment carries `mark` (the host and everything
// it started inherit it), with their command names.
std::vector<std::pair<pid_t, std::string>> program_marked(const std::string& mark) {
  std::vector<std::pair<pid_t, std::string>> found;
  const std::string needle = "LUMENAR_HOST_E2E_MARK=" + mark;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string environ = program_read(entry.path() / "environ");
    size_t at = 0;
    bool marked = false;
    while (at < environ.size()) {
      const size_t end = environ.find('\0', at);
      const std::string_view item(environ.data() + at, (end == std::string::npos ? environ.size() : end) - at);
      if (item == needle) marked = true;
      if (end == std::string::npos) break;
      at = end + 1;
    }
    if (!marked) continue;
    std::string name = program_read(entry.path() / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    found.emplace_back(static_cast<pid_t>(std::stoi(pid)), name);
  }
  return found;
}

// The page files the extension's presenters wrote that hold `text`.
bool program_page_shows(const fs::path& data_dir, const std::string& text) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(data_dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("Start-", 0) != 0 || entry.path().extension() != ".html") continue;
    if (program_read(entry.path()).find(text) != std::string::npos) return true;
  }
  return false;
}

class HostProgramE2eTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<platform::fs::TempDir> dir_;
  std::string mark_;
  QProcess host_;
  QByteArray errors_;

  // What the host wrote to its standard error so far (kept whole).
  const QByteArray& Errors() {
    errors_ += host_.readAllStandardError();
    return errors_;
  }

  void Shot(unsigned long window, const QString& name) {
    const QString out = qEnvironmentVariable("LUMENAR_SCREENSHOT_DIR");
    if (out.isEmpty() || window == 0) return;
    QTest::qWait(300);
    QGuiApplication::primaryScreen()->grabWindow(static_cast<WId>(window)).save(out + "/" + name + ".png");
  }
  bool Key(unsigned long window, const QString& keys) {
    return program_xdotool({QStringLiteral("windowfocus"), QString::number(window)}).has_value() &&
           program_xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys}).has_value();
  }

 private slots:
  void cleanup() {
    // Whatever is left is ended here, so a failure leaves nothing running.
    if (host_.state() != QProcess::NotRunning) {
      host_.kill();
      host_.waitForFinished(5000);
    }
    if (!mark_.empty()) {
      for (const auto& [pid, name] : program_marked(mark_)) ::kill(pid, SIGKILL);
    }
    dir_.reset();
  }

  void editTypedIntoTheLensReachesTheSaveQuestionAndEverythingEnds() {
    if (kPrograms.Host == nullptr) QSKIP("the host, launcher, server, wizard or extension library is not built here");
    if (!program_xdotool({QStringLiteral("version")})) QSKIP("xdotool is not installed (scripts/packages.txt)");
    dir_ = std::make_unique<platform::fs::TempDir>("lumenar-host-program");
    const fs::path dir = dir_->path();
    mark_ = dir.string();
    // The install root of the README: the launcher copied, the programs and
    // the library linked.
    const fs::path root = dir / "root";
    host_install_root::Make(root.string(), kPrograms.Shim, kPrograms.Server, kPrograms.Wizard, kPrograms.Library);
    const fs::path group = dir / "group";
    fs::copy(HOST_TESTDATA_DIR "/group", group, fs::copy_options::recursive);
    const fs::path unit = group / "App/Shapes.pas";
    const std::string original = program_read(unit);
    // The keys of the two views, and debug logging, as the user set them.
    const fs::path data = dir / "data/Tarnwell/Lumenar/6.0";
    program_write(data / "Settings.ini",
                  "[Log]\nLevel=Debug\n[Shortcuts]\nDocLens=Shift+Ctrl+L\nDocNavigator=Shift+Ctrl+N\n");

    QProcessEnvironment environment = host_install_root::HostProgramEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((dir / "data").string()));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((dir / "config").string()));
    environment.insert(QStringLiteral("LUMENAR_HOST_E2E_MARK"), QString::fromStdString(mark_));
    environment.remove(QStringLiteral("LOCALAPPDATA"));
    environment.remove(QStringLiteral("LUMENAR_EXTENSION_PATH"));
    // The host decides about the engine's sandbox itself.
    environment.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    host_.setProcessEnvironment(environment);
    host_.start(QString::fromUtf8(kPrograms.Host),
                {QStringLiteral("--shim"), QString::fromStdString((root / "bin/lumenar-shim").string()),
                 QStringLiteral("--desktop"), QString::fromStdString((dir / "desktop.ini").string()),
                 QString::fromStdString((group / "Group.groupproj").string()), QString::fromStdString(unit.string())});
    QVERIFY(host_.waitForStarted(10000));
    const unsigned long window = program_window(QStringLiteral("^lumenar-ide-host$"), 60000);
    QVERIFY2(window != 0, Errors().constData());
    // The server the extension started runs in the host's tree.
    const std::string server_name = fs::path(kPrograms.Server).filename().string().substr(0, 15);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          for (const auto& [pid, name] : program_marked(mark_))
            if (name == server_name) return true;
          return false;
        }(),
        60000);

    // The caret on the routine's line of the unit (the editor's own keys).
    const size_t at = original.find("procedure Draw;");
    QVERIFY(at != std::string::npos);
    const int line = static_cast<int>(std::count(original.begin(), original.begin() + static_cast<long>(at), '\n'));
    QVERIFY(program_xdotool({QStringLiteral("windowfocus"), QString::number(window)}));
    QVERIFY(program_xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window),
                             QStringLiteral("300"), QStringLiteral("200"), QStringLiteral("click"), QStringLiteral("1")}));
    QVERIFY(Key(window, QStringLiteral("ctrl+Home")));
    for (int i = 0; i < line; ++i) QVERIFY(program_xdotool({QStringLiteral("key"), QStringLiteral("Down")}));
    QVERIFY(program_xdotool({QStringLiteral("key"), QStringLiteral("End")}));

    // The Navigator, by its key: its own window with a page.
    QVERIFY(Key(window, QStringLiteral("shift+ctrl+n")));
    const unsigned long navigator = program_window(QStringLiteral("^Documentation Navigator$"), 30000);
    QVERIFY2(navigator != 0, Errors().constData());
    QTRY_VERIFY_WITH_TIMEOUT(program_page_shows(data, "</html>"), 60000);
    QTest::qWait(1500);
    Shot(navigator, QStringLiteral("host_program_navigator"));
    // The lens, by its key in the code editor: the routine's page in design
    // mode, its summary focused once the page is up. (The main window's X
    // window is made anew when the page's view joins it: looked up again.)
    QVERIFY(Key(window, QStringLiteral("shift+ctrl+l")));
    QTRY_VERIFY_WITH_TIMEOUT(program_page_shows(data, "Draws the shape."), 60000);
    QTest::qWait(2500);
    const unsigned long main_window = program_window(QStringLiteral("^lumenar-ide-host$"), 10000);
    QVERIFY(main_window != 0);
    Shot(main_window, QStringLiteral("host_program_lens"));
    QVERIFY2(host_.state() == QProcess::Running, Errors().constData());

    // Typed, then File > Exit at once (well within the lens's 400 ms): the
    // menu opened with the mouse, its item by its key.
    QVERIFY(program_xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                             QStringLiteral("Quickly ")}));
    QVERIFY(program_xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(main_window),
                             QStringLiteral("20"), QStringLiteral("9"), QStringLiteral("click"), QStringLiteral("1"),
                             QStringLiteral("key"), QStringLiteral("x")}));
    // The edit is in the buffer: the host asks to save the unit.
    const unsigned long question = program_window(QStringLiteral("^Save$"), 30000);
    QVERIFY2(question != 0, Errors().constData());
    Shot(question, QStringLiteral("host_program_save_question"));
    QVERIFY(Key(question, QStringLiteral("Return")));

    QVERIFY2(host_.waitForFinished(60000), "the host did not end");
    const QByteArray errors = Errors();
    QCOMPARE(host_.exitStatus(), QProcess::NormalExit);
    QVERIFY2(host_.exitCode() == 0, errors.constData());
    if (geteuid() == 0) {
      QVERIFY2(errors.contains("running as root: the web engine runs without its sandbox (--no-sandbox)"),
               errors.constData());
    }
    const std::string saved = program_read(unit);
    QVERIFY2(saved.find("Quickly") != std::string::npos, saved.c_str());
    QVERIFY2(saved.find("Draws the shape.") != std::string::npos, saved.c_str());
    // Nothing the host started is left.
    QTRY_VERIFY_WITH_TIMEOUT(program_marked(mark_).empty(), 20000);
    // The client log of Debug Logging, and the lens kept in the desktop.
    QVERIFY(program_read(data / "Logs/lumenar-client.log").find(" Main: ") != std::string::npos);
    QVERIFY(program_read(dir / "desktop.ini").find("[DocumentationView]") != std::string::npos);
  }
};

namespace {
const int kHostProgramE2eTest = extension::qt::testing::RegisterQtTest(
    "HostProgramE2eTest", [] { return std::make_unique<HostProgramE2eTest>(); });
}  // namespace

}  // namespace host_program_e2e_test

#include "host_program_e2e_test.moc"
