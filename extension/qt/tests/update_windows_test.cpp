// The update windows, the update options page, the progress window and
// the Qt system-information host, on the real toolkit and web engine.
#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "extension/base/events.h"
#include "extension/base/threading.h"
#include "extension/ide/options.h"
#include "extension/qt/progress_form.h"
#include "extension/qt/system_info_qt.h"
#include "extension/qt/tests/page_wait.h"
#include "extension/qt/tests/qt_test_registry.h"
#include "extension/qt/update_frame.h"
#include "extension/qt/update_windows.h"

using extension::qt::testing::kWindowMs;

namespace update_windows_test {

using namespace extension;
using extension::ide::TUpdateAction;
using extension::ide::TUpdateCheckResponse;

// Answers every confirmation with `answer` and counts them.
class UwFakeDialogs final : public ide::IMessageDialogs {
 public:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  bool Confirm(const std::string& text) override {
    confirmations.push_back(text);
    // The answer is read when the question is asked, so a case can change it between two closes of
    // the same window.
    return answer;
  }
  bool answer = true;
  std::vector<std::string> messages;
  std::vector<std::string> confirmations;
};

// A source that counts its cancellations.
class UwCountingSource final : public base::ICancellationTokenSource {
 public:
  // shared_from_this needs an owning shared_ptr, so the cases create this source with make_shared.
  // The token is built on this wrapper and not on inner_, otherwise a cancellation made through it
  // would bypass the counter.
  base::TCancellationToken GetToken() override { return base::TCancellationToken{shared_from_this()}; }
  bool GetIsCancellationRequested() const override { return inner_->GetIsCancellationRequested(); }
  base::TManualResetEvent& GetWaitHandle() override { return inner_->GetWaitHandle(); }
  void Cancel() override {
    // Repeated calls count too, so a second cancel of the same source shows as 2 although inner_
    // is already cancelled.
    ++cancels;
    inner_->Cancel();
  }
  int cancels = 0;

 private:
  // A real source does the work behind the counter, so the requested state and the wait handle
  // change as they do outside the tests.
  std::shared_ptr<base::ICancellationTokenSource> inner_ = base::TCancellationTokenSource::Create();
};

ide::TUpdateInfo uw_info(const std::string& version) {
  ide::TUpdateInfo info;
  info.Version = version;
  info.ReleaseDate = "2026-12-01";
  info.DownloadUrl = "https://example.org/Setup.exe";
  info.FileName = "Setup.exe";
  info.FileSize = 21;
  info.Checksum = std::string(64, 'a');
  return info;
}

std::string uw_read(const std::string& path) {
  // Binary mode keeps "\r\n" as written, which the byte-for-byte comparison of the settings file
  // depends on. A file that cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Does nothing unless the directory variable is set, so an ordinary run neither waits nor writes
// pictures.
void uw_screenshot(QWidget& window, const QString& name) {
  const QString out = qEnvironmentVariable("LUMENAR_SCREENSHOT_DIR");
  if (out.isEmpty()) return;
  QTest::qWait(500);
  // The picture is cut out of the screen by the frame's rectangle instead of being rendered from
  // the widget, so it includes the title bar and what the web engine painted.
  const QRect frame = window.frameGeometry();
  QApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
      .save(out + "/" + name + ".png");
}

// Qt Test calls the private slots one after another on one object. The slots share just the
// temporary directory and build their own windows; the notes go under Updates and the settings
// under Settings, so the two cases that write files do not meet.
class UpdateWindowsTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;

  // Shows the window and waits for its page to load.
  static void ShowAndLoad(qt::TfrmUpdateAvailable& window) {
    // The spy has to be connected before the window is shown, because showing it is what starts
    // the load.
    QSignalSpy done(window.wbReleaseNotes, &qt::TWebBrowserEx::documentComplete);
    window.ShowWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window, kWindowMs));
    // A failed QVERIFY returns from this helper alone: the test is marked as failed, but the
    // calling slot carries on with its next line.
    QVERIFY(done.wait(extension::qt::testing::kPageLoadMs));
  }

 private slots:
  void releaseNotesFromThePathElseABlankPage() {
    const std::string notes = (dir_.path() + "/Updates/ReleaseNotes.html").toStdString();
    // An output stream creates no directories, so the parent must exist before the page is
    // written.
    std::filesystem::create_directories(std::filesystem::path(notes).parent_path());
    // The stream is a temporary and closes at the end of the statement, so the page is completely
    // on disk before the window loads it.
    std::ofstream(notes, std::ios::binary)
        << "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Release Notes</title>"
           "<style>body{font-family:sans-serif;margin:16px;color:#222}h1{font-size:24px;border-bottom:1px solid #ddd}"
           "li::marker{color:#0a64c8}</style></head><body><div class=\"container\"><h1>Lumenar 1.1</h1>"
           "<h2>Fixes</h2><ul><li>The lens follows the caret again.</li><li>Faster structure view.</li></ul>"
           "<p>See <a href=\"https://example.org/notes\">the full notes</a>.</p></div></body></html>";
    qt::TfrmUpdateAvailable window;
    TUpdateCheckResponse response;
    response.AppName = "Lumenar";
    response.CurrentVersion = "1.0.0.0";
    response.MinorUpdate = uw_info("1.1.0.0");
    response.MajorUpdate = uw_info("2.0.0.0");
    response.ReleaseNotesHtmlPath = notes;
    window.SetResponse(response);
    QCOMPARE(window.windowTitle(), QStringLiteral("Lumenar Update"));
    // The minor update is the one offered.
    QCOMPARE(window.stMessage->text(), QStringLiteral("Lumenar 1.1.0.0 is available, you have 1.0.0.0"));
    // Without a verified installer path the button offers the download; the next case sets a path
    // and gets "Install".
    QCOMPARE(window.btnDownloadOrInstall->text(), QStringLiteral("Download"));
    ShowAndLoad(window);
    QCOMPARE(window.wbReleaseNotes->url(), QUrl::fromLocalFile(QString::fromStdString(notes)));
    // The address alone would not prove that the file was rendered, so the text of its last list
    // item is looked for in the page.
    QTRY_VERIFY_WITH_TIMEOUT(
        window.wbReleaseNotes->Evaluate("document.body.innerText").toString().contains("Faster structure view"),
        extension::qt::testing::kPageLoadMs);
    // A foreign page: no bridge at all.
    QCOMPARE(window.wbReleaseNotes->Evaluate("typeof qt").toString(), QStringLiteral("undefined"));
    QCOMPARE(window.wbReleaseNotes->Evaluate("window.__externalReady === undefined").toBool(), true);
    uw_screenshot(window, "extension_qt_update_window");

    // Without a path: the empty page.
    window.close();
    // The rest of the response stays as it was, so the blank page can come only from the missing
    // path.
    response.ReleaseNotesHtmlPath.reset();
    window.SetResponse(response);
    ShowAndLoad(window);
    QCOMPARE(window.wbReleaseNotes->url(), QUrl(QStringLiteral("about:blank")));
    window.close();
  }

  void choicesAreReported() {
    qt::TfrmUpdateAvailable window;
    std::vector<TUpdateAction> reported;
    // The actions collect in one list through the whole case, so the later comparisons also catch
    // an earlier step that reported twice.
    window.SetOnResult([&](const TUpdateCheckResponse&, TUpdateAction action) { reported.push_back(action); });
    TUpdateCheckResponse response;
    response.AppName = "Lumenar";
    response.CurrentVersion = "1.0.0.0";
    response.MinorUpdate = uw_info("1.1.0.0");
    // No file is created at this path: the case checks the button's text and the reported action,
    // and nothing is installed.
    response.VerifiedInstallerPath = "/tmp/Updates/Setup.exe";
    window.SetResponse(response);
    QCOMPARE(window.btnDownloadOrInstall->text(), QStringLiteral("Install"));
    window.ShowWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window, kWindowMs));
    QTest::mouseClick(window.btnDownloadOrInstall, Qt::LeftButton);
    // Checked directly after the click, without polling: the window must be hidden by the time the
    // click has been handled.
    QVERIFY(!window.isVisible());
    QCOMPARE(reported, std::vector<TUpdateAction>{TUpdateAction::Install});

    // The title bar after an earlier different choice: RemindLater.
    response.VerifiedInstallerPath.reset();
    // A new response replaces the old one entirely, so the button goes back from "Install" to
    // "Download" on the same window.
    window.SetResponse(response);
    QCOMPARE(window.btnDownloadOrInstall->text(), QStringLiteral("Download"));
    window.ShowWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window, kWindowMs));
    QTest::mouseClick(window.btnDownloadOrInstall, Qt::LeftButton);
    // The Download choice belongs to the previous showing. If it were kept, the close below would
    // report Download a second time instead of RemindLater.
    window.ShowWindow();  // shown again without a new response
    QVERIFY(QTest::qWaitForWindowExposed(&window, kWindowMs));
    window.close();
    QCOMPARE(reported,
             (std::vector<TUpdateAction>{TUpdateAction::Install, TUpdateAction::Download, TUpdateAction::RemindLater}));

    // Esc.
    window.ShowWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window, kWindowMs));
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(!window.isVisible());
    QCOMPARE(reported.back(), TUpdateAction::RemindLater);
    // The four are Install, Download, and one RemindLater each for the title bar and Esc, so Esc
    // reported exactly once.
    QCOMPARE(reported.size(), size_t{4});

    // A response without an update reports nothing.
    window.SetResponse(TUpdateCheckResponse{});
    window.ShowWindow();
    window.close();
    QCOMPARE(reported.size(), size_t{4});
  }

  // One window goes through downloading, completed, reopened and reused. The confirmation count
  // runs through all of it, so the expected numbers depend on the order of the steps.
  void downloadWindowClosesAndCancels() {
    UwFakeDialogs dialogs;
    std::vector<std::string> opened;
    // Opening the installer is passed in as a function, so the case records the path and starts no
    // program.
    qt::TfrmDownloadUpdate window(dialogs, [&](const std::string& path) { opened.push_back(path); });
    auto source = std::make_shared<UwCountingSource>();

    // While it downloads, Esc asks; No keeps it.
    window.StartDownload("Lumenar Update", source);
    // StartDownload shows the window itself; no ShowWindow call comes before this wait.
    QVERIFY(QTest::qWaitForWindowExposed(&window, kWindowMs));
    QCOMPARE(window.windowTitle(), QStringLiteral("Lumenar Update"));
    QCOMPARE(window.lblMessage->text(), QStringLiteral("Downloading..."));
    QVERIFY(!window.btnInstall->isEnabled());
    dialogs.answer = false;
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(window.isVisible());
    QCOMPARE(dialogs.confirmations, std::vector<std::string>{"Cancel the download?"});
    // A refused question must leave the download alone: the window stays and the token is
    // untouched.
    QCOMPARE(source->cancels, 0);

    // After the download: Esc and Close close without a question.
    window.DownloadCompleted("/tmp/Updates/Setup.exe");
    QCOMPARE(window.lblMessage->text(), QStringLiteral("Download completed."));
    QVERIFY(window.btnInstall->isEnabled());
    QCOMPARE(window.btnCancel->text(), QStringLiteral("Close"));
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(!window.isVisible());
    // Showing the window again does not reset it: the button still acts as Close and asks nothing,
    // so the confirmations stay at 1.
    window.ShowWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window, kWindowMs));
    QTest::mouseClick(window.btnCancel, Qt::LeftButton);
    QVERIFY(!window.isVisible());
    QCOMPARE(dialogs.confirmations.size(), size_t{1});

    // The title bar still asks; Yes cancels the token once and closes.
    window.ShowWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window, kWindowMs));
    dialogs.answer = true;
    // close() takes the title bar's route, which differs from Esc and the button: it asks even
    // though the download is complete, raising the confirmations to 2 and the cancellations to 1.
    window.close();
    QVERIFY(!window.isVisible());
    QCOMPARE(dialogs.confirmations.size(), size_t{2});
    QCOMPARE(source->cancels, 1);

    // Install opens the installer and closes.
    window.ShowWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window, kWindowMs));
    QTest::mouseClick(window.btnInstall, Qt::LeftButton);
    QVERIFY(!window.isVisible());
    QCOMPARE(opened, std::vector<std::string>{"/tmp/Updates/Setup.exe"});

    // A failed download, in a window used before: back to the start first.
    auto second = std::make_shared<UwCountingSource>();
    window.StartDownload("Lumenar Update", second);
    // StartDownload must undo what DownloadCompleted did, or the old installer could be started
    // while the new download runs.
    QVERIFY(!window.btnInstall->isEnabled());
    QCOMPARE(window.btnCancel->text(), QStringLiteral("Cancel"));
    window.DownloadFailed("Failed to download update");
    QCOMPARE(window.lblMessage->text(), QStringLiteral("Failed to download update"));
    QVERIFY(window.BarInErrorState());
    QCOMPARE(window.btnCancel->text(), QStringLiteral("Close"));
    QVERIFY(!window.btnInstall->isEnabled());
    QTest::mouseClick(window.btnCancel, Qt::LeftButton);
    QVERIFY(!window.isVisible());
    QCOMPARE(second->cancels, 0);
    // Still 2 from the title bar step, so neither the Install click nor closing after the failure
    // asked a question.
    QCOMPARE(dialogs.confirmations.size(), size_t{2});
  }

  void optionsPageLoadsAndSaves() {
    const std::string settings = (dir_.path() + "/Settings/Settings.ini").toStdString();
    std::filesystem::create_directories(std::filesystem::path(settings).parent_path());
    // The comment line and the "\r\n" endings are there to be preserved: a save that rebuilt the
    // file from the options alone would lose them.
    const std::string text = "; mine\r\n[Update]\r\nAutoCheck=0\r\nAutoDownload=1\r\n";
    std::ofstream(settings, std::ios::binary) << text;
    auto provider = std::make_shared<ide::TLumenarOptionsProvider>(settings);
    int notified = 0;
    auto subscription = provider->OnChanged(ide::TOptionSection::osUpdate, [&](void*) { ++notified; });
    // The provider is static and serves the frame made below, so it is set before the frame loads
    // and cleared at the end of the case.
    qt::TUpdateFrame::SetOptionsProvider(provider);
    // FrameClass returns a factory, and the second pair of parentheses calls it. The result is
    // typed as the general frame, hence the casts that check it is both this frame and an options
    // page.
    std::unique_ptr<platform::ide::TCustomFrame> made = qt::TUpdateFrame::FrameClass()();
    auto* frame = dynamic_cast<qt::TUpdateFrame*>(made.get());
    QVERIFY(frame != nullptr);
    QVERIFY(dynamic_cast<tessel::IOptionsPage*>(made.get()) != nullptr);

    frame->Load();
    QVERIFY(!frame->chkAutoCheck->isChecked());
    QVERIFY(frame->chkAutoDownload->isChecked());
    frame->Save();
    // Saving unchanged values must not notify listeners or alter one byte of the file.
    QCOMPARE(notified, 0);
    QCOMPARE(uw_read(settings), text);

    frame->chkAutoCheck->setChecked(true);
    QVERIFY(frame->Validate());
    frame->Save();
    QCOMPARE(notified, 1);
    // The change has to arrive in both places, the provider's options in memory and the file on
    // disk, with the user's comment line still there.
    QVERIFY(provider->GetOptions().UpdateOptions.AutoCheck);
    const std::string saved = uw_read(settings);
    QVERIFY(saved.find("AutoCheck=1") != std::string::npos);
    QVERIFY(saved.find("; mine") != std::string::npos);
    // The callback writes to a local counter by reference, so it is detached before the counter
    // goes out of scope.
    subscription->Dispose();
    qt::TUpdateFrame::SetOptionsProvider(nullptr);
  }

  void progressWindowFollowsItsTask() {
    // Already complete: OK at the first tick, nothing cancelled.
    {
      qt::TfrmTaskProgress form;
      auto source = std::make_shared<UwCountingSource>();
      auto task = base::TTask<>::Run([] {});
      // Waiting here ensures the task is finished before the form sees it, so the form has to
      // notice a completion that happened earlier.
      QVERIFY(task->Wait(5000));
      form.SetTask(task);
      form.CancellationSource = source;
      form.lblInfo->setText(QStringLiteral("Checking documentation..."));
      // The form polls its task, so a completion is noticed at the next tick, about 50 ms later at
      // most while the event loop is free.
      QCOMPARE(form.tmrCheckTask->interval(), 50);
      QCOMPARE(form.ShowModal(), qt::TModalResult::mrOk);
      QCOMPARE(source->cancels, 0);
      // The timer must stop with the dialog, or it would go on checking the task after the result
      // is known.
      QVERIFY(!form.tmrCheckTask->isActive());
    }
    // Cancel: the token once, the result Cancel; the window manager's close
    // before it is refused.
    {
      qt::TfrmTaskProgress form;
      auto source = std::make_shared<UwCountingSource>();
      auto release = std::make_shared<base::TManualResetEvent>(false);
      // The task blocks on the event and never looks at a token, so it cannot finish by itself and
      // turn the expected Cancel into OK.
      auto task = base::TTask<>::Run([release] { release->WaitFor(base::INFINITE); });
      form.SetTask(task);
      form.CancellationSource = source;
      bool open_after_close = false;
      // ShowModal does not return until the dialog ends, so the steps are queued beforehand and
      // run inside its event loop. With the form as context, the call is dropped if the form is
      // gone.
      QTimer::singleShot(200, &form, [&] {
        form.close();
        // The state is stored and checked after ShowModal: a failing QVERIFY in here would leave
        // the lambda before the Cancel click, and the dialog would stay open.
        open_after_close = form.isVisible();
        uw_screenshot(form, "extension_qt_progress_window");
        QTest::mouseClick(form.btnCancel, Qt::LeftButton);
      });
      // The task is still blocked at this point, which shows that Cancel ends the dialog without
      // waiting for the task.
      QCOMPARE(form.ShowModal(), qt::TModalResult::mrCancel);
      QVERIFY(open_after_close);
      QCOMPARE(source->cancels, 1);
      // Lets the worker finish before the scope ends, so no blocked thread is left to the next
      // block.
      release->SetEvent();
      QVERIFY(task->Wait(5000));
    }
    // A task that ends while the window shows: OK.
    {
      qt::TfrmTaskProgress form;
      auto release = std::make_shared<base::TManualResetEvent>(false);
      auto task = base::TTask<>::Run([release] { release->WaitFor(base::INFINITE); });
      form.SetTask(task);
      // At 150 ms the dialog has already ticked while the task was unfinished, so both the waiting
      // and the finishing tick are covered. No cancellation source is set, as this path does not
      // need one.
      QTimer::singleShot(150, &form, [release] { release->SetEvent(); });
      QCOMPARE(form.ShowModal(), qt::TModalResult::mrOk);
    }
  }

  void systemInformationFromTheDisplay() {
    qt::TQtSystemInfoHost host;
    // The numbers depend on the display the test runs on, so only lower bounds are checked.
    QVERIFY(host.MonitorCount() >= 1);
    QVERIFY(host.PixelsPerInch() > 0);
    // The virtual X server has a keyboard layout.
    QVERIFY(!host.KeyboardLayoutName().empty());
  }
};

}  // namespace update_windows_test

namespace {
// The initializer runs at program start and registers the class without a list to maintain. The
// factory delays building the object, and with it the temporary directory, until it is called.
const int kUpdateWindowsTestRegistered = extension::qt::testing::RegisterQtTest(
    "UpdateWindowsTest", [] { return std::make_unique<update_windows_test::UpdateWindowsTest>(); });
}  // namespace

#include "update_windows_test.moc"
