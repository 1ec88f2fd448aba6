// The browser control on the real web engine, started once for all cases.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QMenuBar>
#include <QWebEnginePage>

#include <memory>

#include "extension/commands/page_file.h"
#include "extension/qt/web_browser.h"
#include "extension/qt/window_placement_qt.h"
#include "extension/qt/tests/qt_test_registry.h"

using extension::qt::TWebBrowserEx;

namespace {

// The fixture page, as the page file's text.
std::string browser_fixture_page() {
  QFile file(QStringLiteral(EXTENSION_QT_TESTDATA_DIR "/fixture_page.html"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

}  // namespace

class WebBrowserTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QMainWindow* window_ = nullptr;
  QDockWidget* dock_ = nullptr;
  TWebBrowserEx* view_ = nullptr;
  QString page_file_;

  void Reload() {
    QSignalSpy done(view_, &TWebBrowserEx::documentComplete);
    view_->NavigateToPageFile();
    QVERIFY(done.wait(20000));
    QTRY_VERIFY_WITH_TIMEOUT(view_->Evaluate("window.__externalReady === true").toBool(), 10000);
  }
  QWidget* Target() { return view_->focusProxy() ? view_->focusProxy() : view_; }
  void Screenshot(const QString& name) {
    const QString out = qEnvironmentVariable("LUMENAR_SCREENSHOT_DIR");
    if (out.isEmpty()) return;
    QTest::qWait(300);
    QApplication::primaryScreen()->grabWindow(0).save(out + "/" + name + ".png");
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    page_file_ = dir_.path() + "/pages/Start.html";
    const std::string text = browser_fixture_page();
    QVERIFY(!text.empty());
    extension::commands::WriteUtf8TextFile(page_file_.toStdString(), text);
    window_ = new QMainWindow;
    window_->setWindowTitle("Browser fixture");
    window_->resize(900, 600);
    dock_ = new QDockWidget("Documentation", window_);
    view_ = new TWebBrowserEx(dock_);
    dock_->setWidget(view_);
    window_->addDockWidget(Qt::LeftDockWidgetArea, dock_);
    window_->setCentralWidget(new QWidget);
    window_->resizeDocks({dock_}, {520}, Qt::Horizontal);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
    view_->SetPageFile(page_file_);
    Reload();
    Screenshot("extension_qt_browser");
  }
  void cleanupTestCase() { delete window_; }

  void pageContractReachesCpp() {
    int modified = 0;
    QStringList targets;
    view_->External()->OnMarkAsModified = [&] { ++modified; };
    view_->External()->OnNavigate = [&](const QString& t) { targets << t; };
    view_->ExecuteScript("external.MarkAsModified();");
    QTRY_COMPARE(modified, 1);
    view_->ExecuteScript("document.getElementById('nav').click();");
    QTRY_COMPARE(targets, QStringList{"T:Fixture.TThing"});
    // A handler's failure stops at the bridge and reaches the error box.
    QStringList errors;
    view_->External()->OnError = [&](const QString& e) { errors << e; };
    view_->External()->OnMarkAsModified = [] { throw extension::base::EInOutError("disk full"); };
    view_->ExecuteScript("external.MarkAsModified();");
    QTRY_COMPARE(errors, QStringList{"disk full"});
    view_->External()->OnMarkAsModified = nullptr;
    view_->External()->OnNavigate = nullptr;
  }

  void foreignNavigationIsRefusedAndOpenedOutside() {
    QList<QUrl> opened;
    view_->OnOpenExternally = [&](const QUrl& u) { opened << u; };
    view_->ExecuteScript("document.getElementById('away').click();");
    QTRY_COMPARE(opened.size(), 1);
    QCOMPARE(opened[0], QUrl("https://example.invalid/away"));
    QTest::qWait(200);
    QCOMPARE(view_->url(), QUrl::fromLocalFile(page_file_));
    view_->OnOpenExternally = nullptr;
  }

  void blockedKeysDoNothingUnlessTheFormHasThem() {
    view_->ExecuteScript("window.marker = 42;");
    QSignalSpy started(view_->page(), &QWebEnginePage::loadStarted);
    view_->setFocus();
    const QList<QKeyCombination> keys = {QKeyCombination(Qt::Key_F5), QKeyCombination(Qt::CTRL, Qt::Key_L),
                                         QKeyCombination(Qt::CTRL, Qt::Key_N), QKeyCombination(Qt::CTRL, Qt::Key_O),
                                         QKeyCombination(Qt::CTRL, Qt::Key_P)};
    for (const auto& k : keys) QTest::keyClick(Target(), k.key(), k.keyboardModifiers());
    QTest::qWait(300);
    QCOMPARE(started.count(), 0);
    QCOMPARE(view_->Evaluate("window.marker").toInt(), 42);

    // The form's own F5 runs instead.
    auto* refresh = new QAction("Refresh", window_);
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    window_->addAction(refresh);
    QSignalSpy triggered(refresh, &QAction::triggered);
    QTest::keyClick(Target(), Qt::Key_F5);
    QTRY_COMPARE(triggered.count(), 1);
    QCOMPARE(started.count(), 0);
    delete refresh;
  }

  // Alt with a letter belongs to the window while the page has the focus:
  // the menu bar's "&File" opens, and no letter is typed into the page.
  void altKeysReachTheWindowsMenuNotThePage() {
    auto* menu = window_->menuBar()->addMenu(QStringLiteral("&File"));
    menu->addAction(QStringLiteral("Nothing"));
    QSignalSpy shown(menu, &QMenu::aboutToShow);
    view_->ExecuteScript("document.body.contentEditable = 'true'; document.body.focus();"
                         " var r = document.createRange(); r.selectNodeContents(document.body); r.collapse(false);"
                         " var s = window.getSelection(); s.removeAllRanges(); s.addRange(r);");
    const QString before = view_->Evaluate("document.body.innerText").toString();
    view_->setFocus();
    QTest::keyClick(Target(), Qt::Key_F, Qt::AltModifier);
    QTRY_COMPARE(shown.count(), 1);
    menu->close();
    QTest::keyClick(Target(), Qt::Key_Q, Qt::AltModifier);
    QTest::qWait(300);
    QCOMPARE(view_->Evaluate("document.body.innerText").toString(), before);
    view_->ExecuteScript("document.body.contentEditable = 'false';");
    window_->menuBar()->clear();
    delete menu;
  }

  // The engine's page process gone: one clear message, not a silent page.
  void anEndedPageProcessIsReported() {
    QStringList told;
    view_->OnPageProcessEnded = [&](const QString& text) { told << text; };
    emit view_->page()->renderProcessTerminated(QWebEnginePage::CrashedTerminationStatus, 139);
    emit view_->page()->renderProcessTerminated(QWebEnginePage::NormalTerminationStatus, 0);
    QCOMPARE(told, QStringList{QStringLiteral("The web engine's page process crashed (exit code 139): the documentation "
                                              "page cannot be shown. Reload the page to start it again.")});
    view_->OnPageProcessEnded = nullptr;
  }

  void contextMenuIsTheControlsOwn() {
    QContextMenuEvent none(QContextMenuEvent::Mouse, QPoint(10, 10), view_->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(Target(), &none);
    QTest::qWait(200);
    QVERIFY(QApplication::activePopupWidget() == nullptr);

    QMenu menu;
    menu.addAction("Copy");
    view_->PopupMenu = &menu;
    QContextMenuEvent with(QContextMenuEvent::Mouse, QPoint(10, 10), view_->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(Target(), &with);
    QTRY_VERIFY(menu.isVisible());
    Screenshot("extension_qt_browser_menu");
    menu.close();
    view_->PopupMenu = nullptr;
  }

  void selectionRangeAndPaste() {
    // Text selected.
    view_->ExecuteScript(
        "var r = document.createRange(); var p = document.getElementById('para').firstChild;"
        "r.setStart(p, 0); r.setEnd(p, 5); var s = window.getSelection(); s.removeAllRanges(); s.addRange(r);");
    auto range = view_->GetSelectionRange();
    QVERIFY(range.has_value());
    QCOMPARE(range->Text, QString::fromUtf8("Grüße"));
    QVERIFY(view_->HasSelection());

    // Pasted HTML is one undo step.
    view_->PasteHtml("<b>Hello</b>");
    QCOMPARE(view_->Evaluate("document.getElementById('para').textContent.replace(/\\u00a0/g, ' ')").toString(),
             QString("Hello from the fixture page"));
    view_->ExecuteScript("document.execCommand('undo');");
    QCOMPARE(view_->Evaluate("document.getElementById('para').textContent.replace(/\\u00a0/g, ' ')").toString(),
             QString::fromUtf8("Grüße from the fixture page"));

    // An image selected alone is no text range.
    view_->ExecuteScript(
        "var img = document.getElementById('pic'); var r = document.createRange(); r.selectNode(img);"
        "var s = window.getSelection(); s.removeAllRanges(); s.addRange(r);");
    QVERIFY(!view_->GetSelectionRange().has_value());

    // While loading: none. Asked as the load starts, since a fast load may
    // be complete before the test polls again.
    QVERIFY(view_->HasSelection());
    bool load_seen = false;
    bool none_while_loading = false;
    const auto on_start = connect(view_->page(), &QWebEnginePage::loadStarted, this, [&] {
      load_seen = true;
      none_while_loading =
          !view_->IsDocumentComplete() && !view_->GetSelectionRange().has_value() && !view_->HasSelection();
    });
    view_->NavigateToPageFile();
    QTRY_VERIFY(load_seen);
    disconnect(on_start);
    QVERIFY(none_while_loading);
    view_->WaitWhileBusy(20000);
    QVERIFY(view_->IsDocumentComplete());
    QTRY_VERIFY_WITH_TIMEOUT(view_->Evaluate("window.__externalReady === true").toBool(), 10000);
  }

  void dockingAndFloatingKeepPageAndScroll() {
    view_->ExecuteScript("window.scrollTo(0, 400); window.marker = 7;");
    QTRY_COMPARE(view_->Evaluate("window.scrollY").toInt(), 400);
    QSignalSpy started(view_->page(), &QWebEnginePage::loadStarted);
    dock_->setFloating(true);
    dock_->move(300, 150);
    QTest::qWait(300);
    Screenshot("extension_qt_browser_floating");
    QCOMPARE(view_->Evaluate("window.scrollY").toInt(), 400);
    dock_->setFloating(false);
    QTest::qWait(300);
    QCOMPARE(view_->Evaluate("window.scrollY").toInt(), 400);
    QCOMPARE(view_->Evaluate("window.marker").toInt(), 7);
    QCOMPARE(started.count(), 0);
  }

  void windowPlacementAppliesAndReadsBack() {
    QWidget form;
    extension::qt::ApplyWindowPlacement({40, 50, 320, 200, 0}, form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const auto placed = extension::qt::WindowPlacementFrom(form);
    QCOMPARE(placed.Width, 320);
    QCOMPARE(placed.Height, 200);
    QCOMPARE(placed.WindowState, 0);
    extension::qt::ApplyWindowPlacement({40, 50, 320, 200, 2}, form);
    QTRY_VERIFY(form.isMaximized());
    const auto maximized = extension::qt::WindowPlacementFrom(form);
    QCOMPARE(maximized.WindowState, 2);
    QCOMPARE(maximized.Width, 320);  // the normal bounds, kept for the next start
  }
};

namespace {
const int kWebBrowserTestRegistered = extension::qt::testing::RegisterQtTest(
    "WebBrowserTest", [] { return std::make_unique<WebBrowserTest>(); });
}  // namespace

#include "web_browser_test.moc"
