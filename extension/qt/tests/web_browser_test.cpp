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
#include "extension/qt/tests/page_wait.h"
#include "extension/qt/tests/qt_test_registry.h"

using extension::qt::testing::kWindowMs;
using extension::qt::TWebBrowserEx;
using extension::qt::testing::kPageAnswerMs;

namespace {

// The fixture page, as the page file's text.
std::string browser_fixture_page() {
  QFile file(QStringLiteral(EXTENSION_QT_TESTDATA_DIR "/fixture_page.html"));
  // An unreadable fixture becomes an empty text, which initTestCase rejects before a page is
  // written.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

}  // namespace

// The window, dock and view are built once in initTestCase and shared by the slots, which Qt Test
// runs in the order of their declaration. A handler, menu or timeout left behind by one case
// therefore acts on the cases after it.
class WebBrowserTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QMainWindow* window_ = nullptr;
  QDockWidget* dock_ = nullptr;
  TWebBrowserEx* view_ = nullptr;
  QString page_file_;

  void Reload() {
    // Connected before the navigation, so a quick load cannot finish unnoticed.
    QSignalSpy done(view_, &TWebBrowserEx::documentComplete);
    view_->NavigateToPageFile();
    QVERIFY(done.wait(extension::qt::testing::kPageLoadMs));
    // A complete document is not enough for the cases that call external from a script, so the
    // page's own ready flag is awaited as well.
    QTRY_VERIFY_WITH_TIMEOUT(view_->Evaluate("window.__externalReady === true").toBool(), kPageAnswerMs);
  }
  // The web view passes its input to an inner widget, its focus proxy. Keys and menu events sent
  // to the outer view would miss the page, so they go to the proxy when there is one.
  QWidget* Target() { return view_->focusProxy() ? view_->focusProxy() : view_; }
  void Screenshot(const QString& name) {
    const QString out = qEnvironmentVariable("LUMENAR_SCREENSHOT_DIR");
    if (out.isEmpty()) return;
    QTest::qWait(300);
    // Takes the whole screen, because a popup menu and a floating dock are windows of their own
    // and would be missing from a picture of the main window.
    QApplication::primaryScreen()->grabWindow(0).save(out + "/" + name + ".png");
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    page_file_ = dir_.path() + "/pages/Start.html";
    const std::string text = browser_fixture_page();
    QVERIFY(!text.empty());
    // The view works on a copy in the temporary directory, so the fixture in the source tree stays
    // unchanged.
    extension::commands::WriteUtf8TextFile(page_file_.toStdString(), text);
    window_ = new QMainWindow;
    window_->setWindowTitle("Browser fixture");
    window_->resize(900, 600);
    dock_ = new QDockWidget("Documentation", window_);
    view_ = new TWebBrowserEx(dock_);
    dock_->setWidget(view_);
    window_->addDockWidget(Qt::LeftDockWidgetArea, dock_);
    // The empty central widget takes the space beside the dock, so of the 900 pixels about 520 can
    // go to the browser.
    window_->setCentralWidget(new QWidget);
    window_->resizeDocks({dock_}, {520}, Qt::Horizontal);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_, kWindowMs));
    view_->SetPageFile(page_file_);
    Reload();
    Screenshot("extension_qt_browser");
  }
  // The dock and the view are children of the window, so this one delete frees all three.
  void cleanupTestCase() { delete window_; }

  void pageContractReachesCpp() {
    int modified = 0;
    QStringList targets;
    view_->External()->OnMarkAsModified = [&] { ++modified; };
    view_->External()->OnNavigate = [&](const QString& t) { targets << t; };
    view_->ExecuteScript("external.MarkAsModified();");
    // The call travels from the page's process to this one, so the counter is polled rather than
    // read directly after the script.
    QTRY_COMPARE_WITH_TIMEOUT(modified, 1, kPageAnswerMs);
    view_->ExecuteScript("document.getElementById('nav').click();");
    QTRY_COMPARE_WITH_TIMEOUT(targets, QStringList{"T:Fixture.TThing"}, kPageAnswerMs);
    // A handler's failure stops at the bridge and reaches the error box.
    QStringList errors;
    view_->External()->OnError = [&](const QString& e) { errors << e; };
    // The exception is thrown inside a call that came from the page. It must be caught at the
    // bridge, since Qt's event loop is no place for an exception to pass through; the error
    // handler receives its bare message.
    view_->External()->OnMarkAsModified = [] { throw extension::base::EInOutError("disk full"); };
    view_->ExecuteScript("external.MarkAsModified();");
    QTRY_COMPARE_WITH_TIMEOUT(errors, QStringList{"disk full"}, kPageAnswerMs);
    view_->External()->OnMarkAsModified = nullptr;
    view_->External()->OnNavigate = nullptr;
  }

  void foreignNavigationIsRefusedAndOpenedOutside() {
    QList<QUrl> opened;
    // The handler records the address, so the case checks what would be opened without starting an
    // outside browser.
    view_->OnOpenExternally = [&](const QUrl& u) { opened << u; };
    view_->ExecuteScript("document.getElementById('away').click();");
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, kPageAnswerMs);
    QCOMPARE(opened[0], QUrl("https://example.invalid/away"));
    // Gives a navigation that was wrongly let through time to begin; without the wait, the address
    // below could still be the old one and the check would pass too early.
    QTest::qWait(200);
    QCOMPARE(view_->url(), QUrl::fromLocalFile(page_file_));
    // The handler refers to the local list, so it must not outlive this case.
    view_->OnOpenExternally = nullptr;
  }

  void blockedKeysDoNothingUnlessTheFormHasThem() {
    // A reload would discard this variable. Together with the count of started loads it gives two
    // independent signs that the page was left alone.
    view_->ExecuteScript("window.marker = 42;");
    QSignalSpy started(view_->page(), &QWebEnginePage::loadStarted);
    view_->setFocus();
    const QList<QKeyCombination> keys = {QKeyCombination(Qt::Key_F5), QKeyCombination(Qt::CTRL, Qt::Key_L),
                                         QKeyCombination(Qt::CTRL, Qt::Key_N), QKeyCombination(Qt::CTRL, Qt::Key_O),
                                         QKeyCombination(Qt::CTRL, Qt::Key_P)};
    for (const auto& k : keys) QTest::keyClick(Target(), k.key(), k.keyboardModifiers());
    // That nothing happens cannot be polled for, so the case waits a fixed time before checking
    // that no load began.
    QTest::qWait(300);
    QCOMPARE(started.count(), 0);
    QCOMPARE(view_->Evaluate("window.marker").toInt(), 42);

    // The form's own F5 runs instead.
    auto* refresh = new QAction("Refresh", window_);
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    window_->addAction(refresh);
    QSignalSpy triggered(refresh, &QAction::triggered);
    QTest::keyClick(Target(), Qt::Key_F5);
    QTRY_COMPARE_WITH_TIMEOUT(triggered.count(), 1, kWindowMs);
    QCOMPARE(started.count(), 0);
    // Deleting the action also takes it off the window, so F5 has no effect again in the later
    // cases.
    delete refresh;
  }

  // Alt with a letter belongs to the window while the page has the focus:
  // the menu bar's "&File" opens, and no letter is typed into the page.
  void altKeysReachTheWindowsMenuNotThePage() {
    auto* menu = window_->menuBar()->addMenu(QStringLiteral("&File"));
    menu->addAction(QStringLiteral("Nothing"));
    QSignalSpy shown(menu, &QMenu::aboutToShow);
    // The whole body becomes editable with the caret at its end, so a letter that slips through to
    // the page shows up in its text.
    view_->ExecuteScript("document.body.contentEditable = 'true'; document.body.focus();"
                         " var r = document.createRange(); r.selectNodeContents(document.body); r.collapse(false);"
                         " var s = window.getSelection(); s.removeAllRanges(); s.addRange(r);");
    const QString before = view_->Evaluate("document.body.innerText").toString();
    view_->setFocus();
    QTest::keyClick(Target(), Qt::Key_F, Qt::AltModifier);
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, kWindowMs);
    menu->close();
    // No menu answers to Q, so this covers the other half of the rule: an Alt letter without a
    // menu must not be typed into the page either.
    QTest::keyClick(Target(), Qt::Key_Q, Qt::AltModifier);
    // A plain letter after it reaches the page in order: once it is there,
    // a letter typed by Alt+Q would be there too.
    const auto count = [this](QChar letter) {
      return view_->Evaluate("document.body.innerText").toString().count(letter, Qt::CaseInsensitive);
    };
    QTest::keyClick(Target(), Qt::Key_X);
    // The counts are compared with those taken before, because the fixture's own text may contain
    // the letters. One more x and an unchanged number of q is the expected result.
    QTRY_COMPARE_WITH_TIMEOUT(count('x'), before.count('x', Qt::CaseInsensitive) + 1, kPageAnswerMs);
    QCOMPARE(count('q'), before.count('q', Qt::CaseInsensitive));
    // Removes the x, so the later cases find the page's text as it was.
    QTest::keyClick(Target(), Qt::Key_Backspace);
    QTRY_COMPARE_WITH_TIMEOUT(view_->Evaluate("document.body.innerText").toString(), before, kPageAnswerMs);
    view_->ExecuteScript("document.body.contentEditable = 'false';");
    window_->menuBar()->clear();
    delete menu;
  }

  // The engine's page process gone: one clear message, not a silent page.
  void anEndedPageProcessIsReported() {
    QStringList told;
    view_->OnPageProcessEnded = [&](const QString& text) { told << text; };
    // The signal is emitted by hand. The real page process keeps running, so the following cases
    // still have a working page.
    emit view_->page()->renderProcessTerminated(QWebEnginePage::CrashedTerminationStatus, 139);
    // A normal end must stay silent: the list below holds a single message although two ends were
    // signalled.
    emit view_->page()->renderProcessTerminated(QWebEnginePage::NormalTerminationStatus, 0);
    QCOMPARE(told, QStringList{QStringLiteral("The web engine's page process crashed (exit code 139): the documentation "
                                              "page cannot be shown. Reload the page to start it again.")});
    view_->OnPageProcessEnded = nullptr;
  }

  void contextMenuIsTheControlsOwn() {
    QContextMenuEvent none(QContextMenuEvent::Mouse, QPoint(10, 10), view_->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(Target(), &none);
    QTest::qWait(200);
    // No popup at all may be open, which rules out the engine's built-in menu as well as one of
    // the control's own.
    QVERIFY(QApplication::activePopupWidget() == nullptr);

    QMenu menu;
    menu.addAction("Copy");
    // The menu lives on this function's stack and the view holds its address, so the pointer is
    // cleared before the function returns.
    view_->PopupMenu = &menu;
    QContextMenuEvent with(QContextMenuEvent::Mouse, QPoint(10, 10), view_->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(Target(), &with);
    QTRY_VERIFY_WITH_TIMEOUT(menu.isVisible(), kWindowMs);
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
    // Offsets 0 to 5 in the script count UTF-16 units, which gives the five letters of "Grüße",
    // although the word takes seven bytes in UTF-8.
    QCOMPARE(range->Text, QString::fromUtf8("Grüße"));
    QVERIFY(view_->HasSelection());

    // Pasted HTML is one undo step.
    view_->PasteHtml("<b>Hello</b>");
    // Editing can turn a space beside the inserted text into a non-breaking one, so both
    // comparisons first convert those back to plain spaces.
    QCOMPARE(view_->Evaluate("document.getElementById('para').textContent.replace(/\\u00a0/g, ' ')").toString(),
             QString("Hello from the fixture page"));
    // Replacing means removing the old word and inserting the new one. A single undo must reverse
    // both, or the user would be left with half a step.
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
    // The handler captures locals by reference, so the connection is kept and cut again below,
    // before those locals disappear.
    const auto on_start = connect(view_->page(), &QWebEnginePage::loadStarted, this, [&] {
      load_seen = true;
      none_while_loading =
          !view_->IsDocumentComplete() && !view_->GetSelectionRange().has_value() && !view_->HasSelection();
    });
    view_->NavigateToPageFile();
    // Busy from the request on: the engine tells the start later, and a
    // wait in between must not take the page on display for the new one.
    QVERIFY(!view_->IsDocumentComplete());
    QTRY_VERIFY_WITH_TIMEOUT(load_seen, kPageAnswerMs);
    disconnect(on_start);
    QVERIFY(none_while_loading);
    view_->WaitWhileBusy(extension::qt::testing::kPageLoadMs);
    QVERIFY(view_->IsDocumentComplete());
    // The cases that follow use this freshly loaded page, so its ready flag is awaited here, as in
    // Reload.
    QTRY_VERIFY_WITH_TIMEOUT(view_->Evaluate("window.__externalReady === true").toBool(), kPageAnswerMs);
  }

  // A query the page cannot answer within its bound fails naming the
  // bound; the same query under a longer bound answers. The page stays
  // usable after the late answer.
  void pageQueriesWaitTheirBound() {
    struct Case {
      int busy_ms;
      int bound_ms;
      bool answers;
    };
    // The script spins without yielding, which keeps the page's script thread busy for the given
    // number of milliseconds and delays its answer by that much.
    const QString busy = QStringLiteral("(function (ms) { var end = Date.now() + ms; while (Date.now() < end) {}"
                                        " return 'done'; })(%1)");
    // The first query needs 1500 ms but gets 100, so it must fail. The page is then still spinning
    // for roughly 1400 ms, and the second query waits behind it, so its bound has to cover about
    // 1600 ms and not just its own 200.
    for (const Case& c : {Case{1500, 100, false}, Case{200, kPageAnswerMs, true}}) {
      view_->QueryTimeoutMs = c.bound_ms;
      try {
        QCOMPARE(view_->Evaluate(busy.arg(c.busy_ms)).toString(), QStringLiteral("done"));
        // Catches the opposite mistake: a query that should have run out of time but returned an
        // answer.
        QVERIFY2(c.answers, "the query answered after its bound");
      } catch (const extension::qt::EPageTimeout& e) {
        QVERIFY2(!c.answers, e.what());
        // The bound of 100 ms is reported in seconds, hence 0.1.
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("The page did not answer within 0.1 seconds."));
      }
    }
    // The view is shared, so the default bound is put back for the cases that follow.
    view_->QueryTimeoutMs = TWebBrowserEx::DefaultQueryTimeoutMs;
    QCOMPARE(view_->Evaluate("1 + 1").toInt(), 2);
  }

  void dockingAndFloatingKeepPageAndScroll() {
    // Scroll position and script variable are both lost when a page is loaded anew, so their
    // survival shows that the same page stayed alive.
    view_->ExecuteScript("window.scrollTo(0, 400); window.marker = 7;");
    QTRY_COMPARE_WITH_TIMEOUT(view_->Evaluate("window.scrollY").toInt(), 400, kPageAnswerMs);
    QSignalSpy started(view_->page(), &QWebEnginePage::loadStarted);
    // Floating turns the dock into a top-level window and docking puts it back inside, so the view
    // changes its native window twice. Neither move may start a load.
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
    // Applied before the first show, so the window opens with these bounds. Width 320, height 200
    // and state 0 are read back below.
    extension::qt::ApplyWindowPlacement({40, 50, 320, 200, 0}, form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form, kWindowMs));
    const auto placed = extension::qt::WindowPlacementFrom(form);
    QCOMPARE(placed.Width, 320);
    QCOMPARE(placed.Height, 200);
    QCOMPARE(placed.WindowState, 0);
    extension::qt::ApplyWindowPlacement({40, 50, 320, 200, 2}, form);
    // The window manager carries out the change in its own time, so the maximized state is polled
    // before the placement is read.
    QTRY_VERIFY_WITH_TIMEOUT(form.isMaximized(), kWindowMs);
    const auto maximized = extension::qt::WindowPlacementFrom(form);
    QCOMPARE(maximized.WindowState, 2);
    QCOMPARE(maximized.Width, 320);  // the normal bounds, kept for the next start
  }
};

namespace {
// The factory builds just the test object; the window and the web view come later, in
// initTestCase.
const int kWebBrowserTestRegistered = extension::qt::testing::RegisterQtTest(
    "WebBrowserTest", [] { return std::make_unique<WebBrowserTest>(); });
}  // namespace

#include "web_browser_test.moc"
