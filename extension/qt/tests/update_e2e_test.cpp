// The update service end to end: the manager and its windows over the
// real server program (`lumenar server`, trusting this test's update
// service: the command-line test double's "server-test-update") and the
// update service stand-in on 127.0.0.1 with signed release records.
#ifdef LUMENAR_UPDATE_E2E_SERVER

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "extension/base/main_thread.h"
#include "extension/ide/update_manager.h"
#include "extension/jsonrpc/pipes.h"
#include "extension/lsp/lumenar_client.h"
#include "extension/qt/tests/page_wait.h"
#include "extension/qt/tests/qt_test_registry.h"
#include "extension/qt/update_windows.h"
#include "https_test_server.h"
#include "platform/fs/temp_dir.h"
#include "platform/ide/fake_ide.h"
#include "support/core/base64.h"
#include "support/json/parse.h"
#include "support/json/write.h"
#include "update/client_identity.h"
#include "update/update_response.h"

namespace update_e2e_test {

using namespace extension;
using update::testing::HttpsTestServer;
using update::testing::SigningKey;
using update::testing::TestRequest;
using update::testing::TestResponse;

// Takes the update flow from a manual check to the opened installer, with the real server program
// between the manager and a local HTTPS service. E2eService answers the check with one signed
// release and hands out the installer bytes; E2eSession starts the server against it and puts the
// manager and its Qt windows on top. The tests click the windows' buttons and call e2e_pump_until
// for answers that come back from the server. Everything here is compiled only with
// LUMENAR_UPDATE_E2E_SERVER defined.
const std::string kE2eInstaller = "the installer's bytes";
// Handed to the server program through its environment; the service below answers by path and
// method alone.
const std::string kE2eClientKey = "MDEyMzQ1Njc4OWFiY2RlZmdo";

// The update service: one signed minor release newer than this build, and
// its installer (or other bytes, when tampered).
struct E2eService {
  SigningKey key;
  std::mutex mutex;
  bool tampered = false;
  int installer_requests = 0;
  // Declared last because the handler uses the members above: they exist before the first request
  // can come in and outlive the server on the way out. The lock lets one request at a time touch
  // the counter and the flag.
  HttpsTestServer https{[this](const TestRequest& r) {
    std::lock_guard lock(mutex);
    if (r.target == "/Setup-2027.1.exe") {
      ++installer_requests;
      // Both texts are 21 bytes long, so the altered download has the promised file_size and
      // differs in its checksum alone.
      return TestResponse{200, {}, tampered ? std::string("the tampered  bytes!!") : kE2eInstaller};
    }
    if (r.target != "/v1/updates/check" || r.method != "POST") return TestResponse{404, {}, ""};
    return TestResponse{200, {{"Content-Type", "application/json"}}, Answer()};
  }};

  std::string Answer() const {
    update::UpdateRelease r;
    r.app_id = "lumenar";
    r.version = support::Version{2027, 1, 0, 0};
    r.release_date = {2027, 1, 15};
    // The notes carry what the test looks for in the rendered page: the words Faster structure
    // view, and a struck-out word inside a table cell, which should give exactly one del element
    // within a table.
    r.release_notes =
        "## What's new\n\n- The lens follows the caret into include files.\n- Faster structure view on long units.\n\n"
        "| Area | Change |\n|---|---|\n| Editor | ~~slow~~ quick saves |\n";
    r.package.download_url = *support::url::Url::parse(https.base_url() + "/Setup-2027.1.exe");
    r.package.file_name = "Setup-2027.1.exe";
    r.package.file_size = kE2eInstaller.size();
    r.package.checksum = update::sha256(
        std::span(reinterpret_cast<const std::uint8_t*>(kE2eInstaller.data()), kE2eInstaller.size()));
    // The signature covers the serialised record without a signature field, so the text is signed
    // first and the field appended to a parsed copy afterwards. Changing the record after this
    // line would leave it out of step with its signature.
    const std::string signed_form = update::serialize_release(r);
    auto offer = support::json::parse(signed_form);
    support::json::Object object = offer->as_object();
    object.append("signature", support::base64_encode(key.sign(signed_form)));
    support::json::Object answer;
    answer.append("app_id", "lumenar");
    answer.append("channel", "beta");
    answer.append("current_version", "2026.1");
    answer.append("status", "available");
    answer.append("minor_update", support::json::Value(std::move(object)));
    answer.append("major_update", nullptr);
    return support::json::to_text(support::json::Value(std::move(answer)));
  }
};

class E2eDialogs final : public ide::IMessageDialogs {
 public:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  bool Confirm(const std::string& text) override {
    confirmations.push_back(text);
    return true;
  }
  std::vector<std::string> messages;
  std::vector<std::string> confirmations;
};

// One run of the extension's update service against the real server.
struct E2eSession {
  // First member, so it is registered before the client and manager start and goes away after
  // them.
  base::TMainThreadRegistration main_thread;
  platform::fs::TempDir dir{"update-e2e"};
  std::string updates_dir = dir / "Lumenar/Updates";
  platform::ide::FakeIde ide;
  jsonrpc::TPipeJsonRpcConnectionFactory factory;
  std::vector<std::exception_ptr> reported;
  std::unique_ptr<lsp::TLumenarClient> client;
  E2eDialogs dialogs;
  std::vector<std::string> opened;
  std::unique_ptr<qt::TQtUpdateWindowFactory> windows;
  std::unique_ptr<ide::TUpdateManager> manager;

  explicit E2eSession(E2eService& service) {
    jsonrpc::TCommandOptions options;
    // Everything the server needs to reach and check this run's service comes from the live
    // service object: its URL, the public half of its signing key and its CA file. The service
    // therefore has to be constructed before the session and outlive it.
    options.Environments = {
        {"CLI_DOUBLE", "server-test-update"},
        {"LUMENAR_UPDATE_URL", service.https.base_url()},
        {"LUMENAR_UPDATE_CLIENT_KEY", kE2eClientKey},
        {"LUMENAR_TEST_UPDATE_PUBLIC_KEY", support::base64_encode(service.key.public_key())},
        {"LUMENAR_TEST_UPDATE_CA_FILE", service.https.ca_file()},
    };
    client = std::make_unique<lsp::TLumenarClient>(
        std::make_shared<lsp::TLanguageServerLauncher>(&factory),
        lsp::TServerCommandLine{LUMENAR_UPDATE_E2E_SERVER, {"server", "-v"}}, options, ide, ide.Disk(),
        [this](std::exception_ptr e) { reported.push_back(e); });
    client->Start();
    windows = std::make_unique<qt::TQtUpdateWindowFactory>(dialogs,
                                                           [this](const std::string& p) { opened.push_back(p); });
    ide::TUpdateManagerHost host;
    host.Ide = &ide;
    host.Windows = windows.get();
    host.Dialogs = &dialogs;
    // Both routes to opening a file, the manager's and the window factory's, end in opened, so a
    // test sees the installer path and no program is started.
    host.OpenFile = [this](const std::string& p) { opened.push_back(p); };
    manager = std::make_unique<ide::TUpdateManager>(std::make_shared<ide::TUpdateService>(*client->LanguageClient()),
                                                    updates_dir, (dir / "Lumenar/UpdateSchedule.ini"), host);
    manager->SetOptions({});
    manager->Start();
  }
  ~E2eSession() {
    // The manager works through the client's LanguageClient, so it goes first. The windows and
    // dialogs it was given as raw pointers are members declared before it and are still there.
    manager.reset();
    client.reset();
  }
  qt::TfrmUpdateAvailable* UpdateWindow() const { return dynamic_cast<qt::TfrmUpdateAvailable*>(manager->UpdateWindow()); }
  qt::TfrmDownloadUpdate* DownloadWindow() const {
    return dynamic_cast<qt::TfrmDownloadUpdate*>(manager->DownloadWindow());
  }
};

std::string e2e_read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs what the server's answers post to the main thread until `done`.
template <class F>
bool e2e_pump_until(F&& done, int timeout_ms = 30000) {
  QElapsedTimer timer;
  timer.start();
  // The condition is asked before the clock, so one that already holds returns at once. Two queues
  // are served in turn: the extension's own main-thread calls and Qt's events. The pause of 1 ms
  // keeps the loop from taking a whole core.
  while (!done()) {
    if (timer.elapsed() > timeout_ms) return false;
    base::CheckSynchronize();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QTest::qSleep(1);
  }
  return true;
}

class UpdateEndToEndTest : public QObject {
  Q_OBJECT

 private slots:
  void manualCheckFindsDownloadsAndOffersInstall() {
    E2eService service;
    E2eSession s(service);
    QVERIFY(s.reported.empty());
    s.manager->CheckForUpdates(ide::TUpdateCheckMode::Manual);
    // Waits for either outcome: a check that ends in a message stops the wait at once, and the
    // next line then reports its text instead of a plain timeout.
    QVERIFY(e2e_pump_until([&] { return s.UpdateWindow() != nullptr || !s.dialogs.messages.empty(); }));
    QVERIFY2(s.dialogs.messages.empty(), s.dialogs.messages.empty() ? "" : s.dialogs.messages[0].c_str());
    // Used again after the window has been hidden, so the test relies on the manager keeping this
    // same window for the next check.
    qt::TfrmUpdateAvailable& window = *s.UpdateWindow();
    QVERIFY(window.isVisible());
    QCOMPARE(window.stMessage->text(), QStringLiteral("Lumenar - Beta 2027.1.0.0 is available, you have 2026.1.0.1062"));
    QCOMPARE(window.btnDownloadOrInstall->text(), QStringLiteral("Download"));
    // The server's release notes page, in the window.
    const std::string notes = s.updates_dir + "/ReleaseNotes.html";
    // The address comes first: until the page has changed, a script would read the one before it.
    // The body may be null while it loads, hence the guard in the script.
    QTRY_COMPARE_WITH_TIMEOUT(window.wbReleaseNotes->url(), QUrl::fromLocalFile(QString::fromStdString(notes)),
                              extension::qt::testing::kPageLoadMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        window.wbReleaseNotes->Evaluate("document.body ? document.body.innerText : ''").toString().contains(
            "Faster structure view"),
        extension::qt::testing::kPageLoadMs);
    QCOMPARE(window.wbReleaseNotes->Evaluate("document.querySelectorAll('table del').length").toInt(), 1);
    const QString out = qEnvironmentVariable("LUMENAR_SCREENSHOT_DIR");
    if (!out.isEmpty()) {
      QTest::qWait(500);
      const QRect frame = window.frameGeometry();
      QApplication::primaryScreen()
          ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
          .save(out + "/extension_qt_update_window_server_notes.png");
    }

    // Download: verified by the server, then Install is offered.
    QTest::mouseClick(window.btnDownloadOrInstall, Qt::LeftButton);
    QVERIFY(!window.isVisible());
    QVERIFY(s.DownloadWindow() != nullptr);
    qt::TfrmDownloadUpdate& download = *s.DownloadWindow();
    QVERIFY(download.isVisible());
    QCOMPARE(download.windowTitle(), QStringLiteral("Lumenar - Beta Update"));
    QVERIFY(e2e_pump_until([&] { return download.lblMessage->text() != QStringLiteral("Downloading..."); }));
    QCOMPARE(download.lblMessage->text(), QStringLiteral("Download completed."));
    QVERIFY(download.btnInstall->isEnabled());
    const std::string installer = s.updates_dir + "/Setup-2027.1.exe";
    QCOMPARE(download.InstallerPath(), installer);
    QCOMPARE(e2e_read(installer), kE2eInstaller);
    QTest::mouseClick(download.btnInstall, Qt::LeftButton);
    QCOMPARE(s.opened, std::vector<std::string>{installer});
    QVERIFY(!download.isVisible());

    // The next check finds the verified installer: the window offers Install.
    s.manager->CheckForUpdates(ide::TUpdateCheckMode::Manual);
    QVERIFY(e2e_pump_until([&] { return window.isVisible(); }));
    QCOMPARE(window.btnDownloadOrInstall->text(), QStringLiteral("Install"));
    QTest::mouseClick(window.btnDownloadOrInstall, Qt::LeftButton);
    QCOMPARE(s.opened, (std::vector<std::string>{installer, installer}));
    // Still 1 after two installs: the second took the file already on disk and did not download
    // again.
    QCOMPARE(service.installer_requests, 1);
    QVERIFY(s.dialogs.confirmations.empty());
  }

  void tamperedInstallerIsRefused() {
    E2eService service;
    service.tampered = true;
    E2eSession s(service);
    s.manager->CheckForUpdates(ide::TUpdateCheckMode::Manual);
    QVERIFY(e2e_pump_until([&] { return s.UpdateWindow() != nullptr || !s.dialogs.messages.empty(); }));
    QVERIFY(s.UpdateWindow() != nullptr);
    QTest::mouseClick(s.UpdateWindow()->btnDownloadOrInstall, Qt::LeftButton);
    qt::TfrmDownloadUpdate& download = *s.DownloadWindow();
    QVERIFY(e2e_pump_until([&] { return download.lblMessage->text() != QStringLiteral("Downloading..."); }));
    QCOMPARE(download.lblMessage->text(), QStringLiteral("Failed to download update"));
    QVERIFY(!download.btnInstall->isEnabled());
    QCOMPARE(download.btnCancel->text(), QStringLiteral("Close"));
    QVERIFY(!std::filesystem::exists(s.updates_dir + "/Setup-2027.1.exe"));
    QTest::mouseClick(download.btnCancel, Qt::LeftButton);
    QVERIFY(!download.isVisible());

    // Nothing is offered for installing afterwards either.
    s.manager->CheckForUpdates(ide::TUpdateCheckMode::Manual);
    // The window exists since the first check, so waiting for it to be non-null would end at once;
    // its being visible marks the second answer.
    QVERIFY(e2e_pump_until([&] { return s.UpdateWindow()->isVisible(); }));
    QCOMPARE(s.UpdateWindow()->btnDownloadOrInstall->text(), QStringLiteral("Download"));
    QVERIFY(!s.UpdateWindow()->InstallerAvailable());
    s.UpdateWindow()->close();
    QVERIFY(s.opened.empty());
  }
};

}  // namespace update_e2e_test

namespace {
// Inside the #ifdef, so a build without the server program has no such test at all, unlike
// StructureRealServerTest, which registers and then skips.
const int kUpdateEndToEndTestRegistered = extension::qt::testing::RegisterQtTest(
    "UpdateEndToEndTest", [] { return std::make_unique<update_e2e_test::UpdateEndToEndTest>(); });
}  // namespace

#include "update_e2e_test.moc"

#endif  // LUMENAR_UPDATE_E2E_SERVER
