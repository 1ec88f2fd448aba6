// The host's window on a real display: the fixture group, a malformed group,
// the test extension, check results in the message view, editors (writers,
// folding, line endings), keys and timers, the program itself.
#include <QApplication>
#include <QDialog>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QDockWidget>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTreeWidget>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "extension/base/main_thread.h"
#include "extension/commands/check_doc.h"
#include "extension/ide/options.h"
#include "extension/ide/shortcuts_page.h"
#include "extension/qt/native_widget.h"
#include "extension/qt/shortcuts_frame.h"
#include "extension/qt/tests/page_wait.h"
#include "extension/qt/update_frame.h"
#include "extension/doceditor/tests/doceditor_fakes.h"
#include "extension/qt/doc_forms.h"
#include "extension/qt/web_browser.h"
#include "extension/tessel/extension.h"
#include "support/ini/ini.h"
#include "extension/jsonrpc/file_uri.h"
#include "extension/qt/tests/qt_test_registry.h"
#include "extension/qt/qt_event_loop.h"
#include "platform/ide-host/qt/host_window.h"
#include "platform/ide-host/qt/tests/install_root.h"
#include "platform/ide/wizard_entry.h"

using extension::qt::testing::kWindowMs;

namespace {

namespace hide = platform::ide;
using platform::ide_host::THostSourceEditor;
using platform::ide_host::THostWindow;

// Two adjacent literals are joined at compile time, so HOST_TESTDATA_DIR has to expand to a string
// literal. The tests append paths that start with a slash.
const std::string kHostFixture = HOST_TESTDATA_DIR "/group";

// Records the IDE's file notifications as "code file-name".
class HostRecordingNotifier final : public hide::IIdeNotifier {
 public:
  // The name is cut after its last slash. Without a slash find_last_of gives npos, and npos + 1
  // wraps to 0, so the whole name is kept. "/x/App/App.dproj" on opening is recorded as
  // "ofnFileOpened App.dproj". The bool reference is left as it came.
  void FileNotification(hide::TOTAFileNotification code, const std::string& file_name, bool&) override {
    const size_t slash = file_name.find_last_of('/');
    seen.push_back(std::string(hide::FileNotificationName(code)) + " " + file_name.substr(slash + 1));
    if (order) order->push_back(seen.back());
  }
  std::vector<std::string> seen;
  // A second list, not owned, that gets the same entries. The fixture points it at the list that
  // view activations also go to, so a test can check how the two kinds of event interleave. Null
  // means no second list.
  std::vector<std::string>* order = nullptr;
};

// Counts what an editor tells its listeners. With `fail` set, Modified counts first and throws
// afterwards, so a test can see what the host does with a listener's exception.
class HostEditorNotifier final : public hide::IEditorNotifier {
 public:
  void Modified() override {
    ++modified;
    if (fail) throw std::runtime_error("notifier failed");
  }
  void Destroyed() override { ++destroyed; }
  void AfterSave() override { ++saved; }
  int saved = 0;
  bool fail = false;
  int modified = 0;
  int destroyed = 0;
};

// Flattens the tree into one string per item, parents before children, with two spaces of indent
// for each level and " (bold)" for a bold item. An item at depth 2 named Shapes.pas becomes "
// Shapes.pas". An explicit stack takes the place of recursion.
std::vector<std::string> host_tree_lines(QTreeWidget* tree) {
  std::vector<std::string> lines;
  std::vector<std::pair<QTreeWidgetItem*, int>> stack;
  // Pushed last to first, because the stack hands back the newest entry first; the lines then come
  // out in the order the tree shows. The children are pushed the same way below.
  for (int i = tree->topLevelItemCount() - 1; i >= 0; --i) stack.push_back({tree->topLevelItem(i), 0});
  while (!stack.empty()) {
    auto [item, depth] = stack.back();
    stack.pop_back();
    std::string line(static_cast<size_t>(depth) * 2, ' ');
    line += item->text(0).toStdString();
    if (item->font(0).bold()) line += " (bold)";
    lines.push_back(line);
    for (int i = item->childCount() - 1; i >= 0; --i) stack.push_back({item->child(i), depth + 1});
  }
  return lines;
}

// The titles keep their mnemonic marks, so the File menu compares as "&File".
std::vector<std::string> host_menu_titles(QMainWindow& window) {
  std::vector<std::string> titles;
  for (QAction* a : window.menuBar()->actions()) titles.push_back(a->text().toStdString());
  return titles;
}

// Null when no tab has this title, and also when the tab's widget is not a tree. Tests use the
// null to show that a group has been taken away.
QTreeWidget* host_message_tree(THostWindow& window, const QString& group) {
  for (int i = 0; i < window.MessageTabs()->count(); ++i)
    if (window.MessageTabs()->tabText(i) == group) return qobject_cast<QTreeWidget*>(window.MessageTabs()->widget(i));
  return nullptr;
}

// Looks up the open module first and then the editor of exactly this file, since a module can hold
// several files. Null when the file belongs to no open module or its editor is of another type. It
// opens nothing itself.
std::shared_ptr<THostSourceEditor> host_source_editor(THostWindow& window, const std::string& file) {
  auto module = window.Ide().ModuleServices()->FindModule(file);
  if (!module) return nullptr;
  for (int i = 0; i < module->ModuleFileCount(); ++i)
    if (module->ModuleFileEditors(i)->FileName() == file)
      return std::dynamic_pointer_cast<THostSourceEditor>(module->ModuleFileEditors(i));
  return nullptr;
}

// Binary mode keeps CR LF as given. The stream is a temporary that closes at the end of the
// statement, so the file is complete on return and can be opened by the host at once. An existing
// file is overwritten.
void host_write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace

// Each test function runs between init and cleanup with a window of its own. QtTest uses one
// object for all of them, so whatever a test leaves in the members is still there when the next
// init starts.
class HostWindowTest : public QObject {
  Q_OBJECT

 private:
  // Some tests put a window with a desktop file in its place. The error handler and the notifiers
  // that init attached belong to the first window, so errors_ and order_ get nothing from a
  // replacement.
  std::unique_ptr<THostWindow> window_;
  // Filled by the window's OnError in the order of the reports. Several tests check the exact
  // count or the first entry, so an unexpected extra error makes them fail.
  std::vector<std::string> errors_;
  std::shared_ptr<HostRecordingNotifier> notifier_;
  // IDE notifications and view activations in one order.
  std::vector<std::string> order_;

  void Screenshot(const QString& name) { ShotOf(*window_, name); }
  // Does nothing unless LUMENAR_SCREENSHOT_DIR is set, so a normal run neither waits nor writes.
  // The short wait runs the event loop, which lets pending paints finish before the widget is
  // grabbed.
  void ShotOf(QWidget& widget, const QString& name) {
    const QString out = qEnvironmentVariable("LUMENAR_SCREENSHOT_DIR");
    if (out.isEmpty()) return;
    QTest::qWait(300);
    widget.grab().save(out + "/" + name + ".png");
  }

 private slots:
  // If a check in here fails, QtTest skips the test function, so the tests can rely on a window
  // that is on the display.
  void init() {
    window_ = std::make_unique<THostWindow>();
    window_->OnError = [this](const std::string& message) { errors_.push_back(message); };
    // Drops what the previous test left in the list, along with anything reported since the
    // handler was set.
    errors_.clear();
    notifier_ = std::make_shared<HostRecordingNotifier>();
    window_->Ide().AddNotifier(std::static_pointer_cast<hide::IIdeNotifier>(notifier_));
    order_.clear();
    // The notifiers hold a plain pointer to this member. cleanup destroys the window before the
    // fixture's members go, so the window cannot report into a list that no longer exists.
    notifier_->order = &order_;
    struct Activation final : hide::IEditServicesNotifier {
      explicit Activation(std::vector<std::string>* order) : order_(order) {}
      void EditorViewActivated(const std::shared_ptr<hide::IEditView>& view) override {
        const std::string file = view->Buffer()->FileName();
        order_->push_back("activated " + file.substr(file.find_last_of('/') + 1));
      }
      void EditorViewModified(const std::shared_ptr<hide::IEditView>&) override {}
      std::vector<std::string>* order_;
    };
    window_->Ide().EditorServices()->AddNotifier(
        std::static_pointer_cast<hide::IEditServicesNotifier>(std::make_shared<Activation>(&order_)));
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get(), kWindowMs));
  }
  // Runs after a failed test as well, so a window does not stay open into the next one.
  void cleanup() { window_.reset(); }

  void fixtureGroupOpens() {
    QVERIFY(window_->OpenFile(kHostFixture + "/Group.groupproj").ok());
    QVERIFY2(errors_.empty(), errors_.empty() ? "" : errors_.front().c_str());
    // The indent gives the level: the group at 0, projects at 1, their files at 2, and
    // MainForm.dfm at 3 because it hangs under its unit. The active project is the bold one.
    const std::vector<std::string> expected{
        "Group.groupproj", "  App.dproj (bold)", "    App.dpr", "    Shapes.pas", "    MainForm.pas",
        "      MainForm.dfm", "    Shapes.inc", "  Lib.dproj", "    Lib.dpr", "    Tools.pas"};
    QCOMPARE(host_tree_lines(window_->ProjectTree()), expected);
    // The group is opened before its projects; the first is active.
    const std::vector<std::string> notified{
        "ofnFileOpening Group.groupproj", "ofnFileOpened Group.groupproj", "ofnFileOpening App.dproj",
        "ofnFileOpened App.dproj",        "ofnFileOpening Lib.dproj",      "ofnFileOpened Lib.dproj",
        "ofnActiveProjectChanged App.dproj"};
    // The whole list is compared, so a missing, repeated or additional notification fails as much
    // as a wrong order.
    QCOMPARE(notifier_->seen, notified);
    auto group = window_->Ide().ModuleServices()->MainProjectGroup();
    QVERIFY(group != nullptr);
    QCOMPARE(group->ProjectCount(), 2);
    auto app = group->Projects(0);
    QCOMPARE(app->CurrentPlatform(), std::string("Win64"));
    QCOMPARE(app->ModuleInfos().at(1).FormName, std::string("FormMain"));
    // A project is found by its main source, whose editor it holds.
    QCOMPARE(window_->Ide().ModuleServices()->FindModule(kHostFixture + "/App/App.dpr"),
             std::static_pointer_cast<hide::IModule>(app));
    // Double-clicking units opens them in tabs, the .inc and the .dfm too.
    for (const char* name : {"Shapes.pas", "Shapes.inc", "MainForm.dfm"}) {
      // The files sit below their projects, so the search has to be recursive. Exactly one hit is
      // wanted, which also shows that no file is listed twice.
      auto found = window_->ProjectTree()->findItems(QString::fromLatin1(name), Qt::MatchExactly | Qt::MatchRecursive);
      QCOMPARE(found.size(), 1);
      // The signal is emitted directly in place of a simulated mouse click, so the test does not
      // depend on where the row is painted or whether it is scrolled into view.
      emit window_->ProjectTree()->itemDoubleClicked(found.front(), 0);
    }
    QCOMPARE(window_->EditorTabs()->count(), 3);
    QCOMPARE(window_->EditorTabs()->tabText(2), QStringLiteral("MainForm.dfm"));
    QCOMPARE(window_->Ide().EditorServices()->TopView()->Buffer()->FileName(), kHostFixture + "/App/MainForm.dfm");
    auto shapes = host_source_editor(*window_, kHostFixture + "/App/Shapes.pas");
    QVERIFY(shapes != nullptr);
    // The buffer is the file's bytes, CR LF kept.
    std::ifstream in(kHostFixture + "/App/Shapes.pas", std::ios::binary);
    const std::string disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compared byte for byte with the file read in binary mode. A buffer that normalised its line
    // ends would fail here.
    QCOMPARE(shapes->Text(), disk);
    // MainForm.dfm was opened last and is on top, so Shapes.pas has to be brought forward before
    // its picture is taken.
    shapes->Show();
    // The class's comment folded; the caret on the routine.
    QVERIFY(shapes->View()->EditControl()->Elide(7));
    shapes->View()->SetCursorPos({5, 13});
    Screenshot(QStringLiteral("host_fixture"));
    window_->SetTheme("Dark");
    Screenshot(QStringLiteral("host_fixture_dark"));
    window_->SetTheme("Light");
  }

  void malformedGroupChangesNothing() {
    QVERIFY(window_->OpenFile(kHostFixture + "/Group.groupproj").ok());
    const auto tree_before = host_tree_lines(window_->ProjectTree());
    const auto group_before = window_->Ide().ModuleServices()->MainProjectGroup();
    const int modules_before = window_->Ide().ModuleServices()->ModuleCount();
    // Emptied after the good group has opened, so the later check for no notifications covers only
    // the attempts that must change nothing.
    notifier_->seen.clear();
    QTemporaryDir dir;
    const std::string broken = dir.path().toStdString() + "/Broken.groupproj";
    host_write(broken,
               "<Project>\n  <ItemGroup>\n    <Projects Include=\"A.dproj\">\n  </ItemGroup>\n</Project>\n");
    // A group naming a project whose file is malformed fails the same way.
    const std::string with_bad_project = dir.path().toStdString() + "/BadProject.groupproj";
    host_write(with_bad_project, "<Project><ItemGroup><Projects Include=\"Bad.dproj\"/></ItemGroup></Project>\n");
    host_write(dir.path().toStdString() + "/Bad.dproj", "<Project>\n<PropertyGroup>\n<MainSource>B.dpr\n</Project>\n");
    // `file` is what is opened and `named_file` is what the message has to mention; the two differ
    // when the fault lies in a project of the group.
    struct Case {
      std::string file;
      std::string named_file;
      std::string line;
    };
    for (const Case& c : {Case{broken, broken, "line 4"},
                          Case{with_bad_project, dir.path().toStdString() + "/Bad.dproj", "line 4"}}) {
      errors_.clear();
      QVERIFY(!window_->OpenFile(c.file).ok());
      // One error per failed open: a fault found in a nested project must not be reported a second
      // time for the group.
      QCOMPARE(errors_.size(), size_t{1});
      QVERIFY2(errors_[0].find(c.named_file) != std::string::npos, errors_[0].c_str());
      QVERIFY2(errors_[0].find(c.line) != std::string::npos, errors_[0].c_str());
    }
    QCOMPARE(host_tree_lines(window_->ProjectTree()), tree_before);
    // Compares identity and not content, so a group that was closed and loaded again with the same
    // files would not pass.
    QCOMPARE(window_->Ide().ModuleServices()->MainProjectGroup(), group_before);
    QCOMPARE(window_->Ide().ModuleServices()->ModuleCount(), modules_before);
    QVERIFY(notifier_->seen.empty());
    // A modified main source: the user who keeps it keeps the group.
    auto main_source = host_source_editor(*window_, kHostFixture + "/App/App.dpr");
    // No tab was opened for App.dpr in this test. The editor is there because the project module
    // holds its main source.
    QVERIFY(main_source != nullptr);
    auto writer = main_source->CreateUndoableWriter();
    writer->Insert("{ edited }");
    writer->Commit();
    // A cancelled question is not an error: OpenFile still returns ok, but the old group stays and
    // no notification goes out. The caller cannot tell from the result that nothing was opened.
    window_->OnAskSave = [](const std::string&) { return THostWindow::TSaveAnswer::Cancel; };
    QVERIFY(window_->OpenFile(kHostFixture + "/Group.groupproj").ok());
    QCOMPARE(window_->Ide().ModuleServices()->MainProjectGroup(), group_before);
    QVERIFY(notifier_->seen.empty());
    window_->OnAskSave = [](const std::string&) { return THostWindow::TSaveAnswer::Discard; };
    QVERIFY(window_->OpenFile(kHostFixture + "/Group.groupproj").ok());
    QVERIFY(window_->Ide().ModuleServices()->MainProjectGroup() != group_before);
    // With the edit discarded the old group really closes, and its closing is announced before
    // anything about the new one.
    QCOMPARE(notifier_->seen.front(), std::string("ofnFileClosing Group.groupproj"));
  }

  void extensionMenuComesBeforeTools() {
    // The second argument is the text the extension is handed at loading. The test extension shows
    // it in its message group, which is how the value is checked below.
    QVERIFY(window_->LoadExtension(HOST_TEST_EXTENSION, "LUMENAR_TEST_VALUE=42\n").ok());
    QVERIFY2(errors_.empty(), errors_.empty() ? "" : errors_.front().c_str());
    QCOMPARE(host_menu_titles(*window_),
             (std::vector<std::string>{"&File", "&View", "Test&Ext", "&Tools", "&Help"}));
    // Its menu runs its action; its message group shows what the loader handed it.
    auto* menu = window_->menuBar()->findChild<QMenu*>(QStringLiteral("TestExtensionMenu"));
    // Found by object name, which does not change with the visible title and its mnemonic.
    QVERIFY(menu != nullptr);
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().front()->text(), QStringLiteral("Hello"));
    QTreeWidget* messages = host_message_tree(*window_, QStringLiteral("TestExt"));
    QVERIFY(messages != nullptr);
    QCOMPARE(messages->topLevelItem(0)->text(0), QStringLiteral("LUMENAR_TEST_VALUE=42"));
    // Released, it takes menu and group away.
    window_->UnloadExtensions();
    QCOMPARE(host_menu_titles(*window_), (std::vector<std::string>{"&File", "&View", "&Tools", "&Help"}));
    QVERIFY(host_message_tree(*window_, QStringLiteral("TestExt")) == nullptr);
    // A library that is none, or has no entry point, is an error naming it.
    errors_.clear();
    QVERIFY(!window_->LoadExtension("/nonexistent/libLumenar290.so", "").ok());
    // The full path has to appear in the message, so that a user can see which library was meant.
    QVERIFY(!errors_.empty() && errors_[0].find("/nonexistent/libLumenar290.so") != std::string::npos);
  }

  void checkResultsInMessageView() {
    QTemporaryDir dir;
    const std::string unit = dir.path().toStdString() + "/unit.pas";
    std::string text;
    // Twenty lines, so that both reported lines, 12 and 15, exist and the caret can be placed on
    // them.
    for (int i = 1; i <= 20; ++i) text += "  line " + std::to_string(i) + "\r\n";
    host_write(unit, text);
    const std::string other = dir.path().toStdString() + "/clean.pas";
    host_write(other, "unit clean;\r\n");
    auto* messages = window_->Ide().MessageServices();
    const int group = messages->AddMessageGroup("Documentation");
    extension::lsp::TDocumentDiagnostics with;
    with.TextDocument.fUri = extension::jsonrpc::FilePathToUri(unit);
    for (int line : {12, 15}) {
      extension::jsonrpc::TDiagnostic d;
      d.Range.fStartPos.fLine = line;
      d.Range.fStartPos.fCharIndex = 0;
      d.Message = "missing summary " + std::to_string(line);
      with.Diagnostics.push_back(d);
    }
    extension::lsp::TDocumentDiagnostics without;
    without.TextDocument.fUri = extension::jsonrpc::FilePathToUri(other);
    extension::commands::ShowCheckResults(*messages, group, {with, without});
    QTreeWidget* tree = host_message_tree(*window_, QStringLiteral("Documentation"));
    QVERIFY(tree != nullptr);
    QCOMPARE(window_->MessageTabs()->currentWidget(), tree);
    QCOMPARE(tree->topLevelItemCount(), 2);
    QTreeWidgetItem* node = tree->topLevelItem(0);
    // The top node carries the full path and the number of results in brackets; its children carry
    // the bare file name and the line.
    QCOMPARE(node->text(0).toStdString(), unit + " [2]");
    QVERIFY(node->font(0).bold());
    QCOMPARE(node->childCount(), 2);
    QCOMPARE(node->child(0)->text(0), QStringLiteral("unit.pas(12): missing summary 12"));
    // A document without findings still gets its node with a count of 0, so the user can see that
    // it was checked.
    QCOMPARE(tree->topLevelItem(1)->text(0).toStdString(), other + " [0]");
    QCOMPARE(tree->topLevelItem(1)->childCount(), 0);
    // Double-click: the unit opens at line 12, column 1.
    emit tree->itemDoubleClicked(node->child(0), 0);
    auto editor = host_source_editor(*window_, unit);
    QVERIFY(editor != nullptr);
    // QCOMPARE wants both sides of the same type, hence the cast of the editor's widget to
    // QWidget*.
    QCOMPARE(window_->EditorTabs()->currentWidget(), static_cast<QWidget*>(editor->Widget()));
    QCOMPARE(editor->View()->CursorPos(), (hide::TOTAEditPos{1, 12}));
    // The node itself opens nothing.
    emit tree->itemDoubleClicked(node, 0);
    // Still the one tab from the message's double-click.
    QCOMPARE(window_->EditorTabs()->count(), 1);
    Screenshot(QStringLiteral("host_check_results"));
  }

  void writerIsOneUndoStepAndKeepsLineEndings() {
    QTemporaryDir dir;
    const std::string unit = dir.path().toStdString() + "/w.pas";
    const std::string text = "unit w;\r\n\r\n/// <summary>\r\n///   Ä old.\r\n/// </summary>\r\nprocedure P;\r\n";
    host_write(unit, text);
    QVERIFY(window_->OpenFile(unit).ok());
    auto editor = host_source_editor(*window_, unit);
    QVERIFY(editor != nullptr);
    auto notifier = std::make_shared<HostEditorNotifier>();
    editor->AddNotifier(notifier);
    // Keeps the views it is told about, so the test can check that the reported view is the
    // editor's own and not merely that something was reported.
    struct ViewNotifier final : hide::IEditServicesNotifier {
      void EditorViewActivated(const std::shared_ptr<hide::IEditView>&) override {}
      void EditorViewModified(const std::shared_ptr<hide::IEditView>& view) override { modified.push_back(view); }
      std::vector<std::shared_ptr<hide::IEditView>> modified;
    };
    auto views = std::make_shared<ViewNotifier>();
    const int views_index =
        window_->Ide().EditorServices()->AddNotifier(std::static_pointer_cast<hide::IEditServicesNotifier>(views));
    // Taken before the edit. The short wait below separates the two times, so that the later stamp
    // can be told from this one.
    const auto stamp = editor->ModificationTime();
    // Opening told the IDE notifiers first, then activated the view.
    QCOMPARE(order_.back(), std::string("activated w.pas"));
    QCOMPARE(order_[order_.size() - 2], std::string("ofnFileOpened w.pas"));
    QTest::qWait(20);
    // Replace "old" (after a two-byte character) and append a line.
    const size_t at = text.find("old");
    // The writer moves forward through the text by byte offset: CopyTo keeps what lies up to the
    // offset, DeleteTo skips it, and Insert adds at the current place. "old" starts at byte 35, so
    // the calls keep 0 to 34, drop 35 to 37 and put "new" there. Counted in characters it would be
    // 34, and the edit would land one place too early.
    auto writer = editor->CreateUndoableWriter();
    writer->CopyTo(static_cast<int64_t>(at));
    writer->DeleteTo(static_cast<int64_t>(at + 3));
    writer->Insert("new");
    writer->CopyTo(static_cast<int64_t>(text.size()));
    writer->Insert("procedure Q;\r\n");
    // Backwards is refused, and a dropped writer changes nothing.
    bool refused = false;
    // The writer already stands at the end of the text, so offset 0 lies behind it. The refusal is
    // an exception and leaves the earlier edits in place for the commit.
    try {
      writer->CopyTo(0);
    } catch (const std::out_of_range&) {
      refused = true;
    }
    QVERIFY(refused);
    // Up to Commit the edits live in the writer alone and the buffer still reads as before.
    QCOMPARE(editor->Text(), text);
    writer->Commit();
    std::string expected = text;
    expected.replace(at, 3, "new");
    expected += "procedure Q;\r\n";
    QCOMPARE(editor->Text(), expected);
    // More than zero and not an exact number: how many times one commit reports a change is left
    // open.
    QVERIFY(notifier->modified > 0);
    QVERIFY(!views->modified.empty());
    QCOMPARE(views->modified.back(), std::static_pointer_cast<hide::IEditView>(editor->View()));
    window_->Ide().EditorServices()->RemoveNotifier(views_index);
    QVERIFY(editor->ModificationTime() > stamp);
    // A notifier that raises reaches the error box, not Qt's event loop.
    notifier->fail = true;
    // A single Undo takes back both the replacement and the appended line, which shows that the
    // commit was one step. The listener throws during it, and the text must still come back
    // completely.
    editor->Undo();
    QCOMPARE(editor->Text(), text);
    QVERIFY(!errors_.empty());
    QCOMPARE(errors_.back(), std::string("notifier failed"));
    notifier->fail = false;
    // Ctrl+S writes the buffer, CR LF and all.
    writer = editor->CreateUndoableWriter();
    // A new writer starts at offset 0, so an Insert without a CopyTo goes in front of the text.
    writer->Insert("// saved\r\n");
    writer->Commit();
    QTest::keyClick(editor->Widget(), Qt::Key_S, Qt::ControlModifier);
    // Counts AfterSave: one key press makes one save.
    QCOMPARE(notifier->saved, 1);
    {
      std::ifstream saved(unit, std::ios::binary);
      const std::string on_disk((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
      QCOMPARE(on_disk, "// saved\r\n" + text);
    }
    editor->Undo();
    // Folding the comment block hides its inner lines; unfolding shows them.
    auto control = editor->View()->EditControl();
    QVERIFY(control->IsInElisionBlock(4));
    QVERIFY(!control->IsInElisionBlock(2));
    // The result tells whether anything changed: the first call folds and returns true, the second
    // finds the block folded and returns false.
    QVERIFY(control->Elide(3));
    QVERIFY(!control->Elide(3));
    QVERIFY(control->BlockIsElided(3));
    QVERIFY(control->LineIsElided(4) && control->LineIsElided(5) && !control->LineIsElided(3));
    QVERIFY(!editor->Widget()->document()->findBlockByNumber(3).isVisible());
    QCOMPARE(control->GetPreviousUnElidedLine(6), 3);
    QVERIFY(control->Unelide(3));
    QVERIFY(editor->Widget()->document()->findBlockByNumber(3).isVisible());
    // A modified editor asks before it closes: Cancel keeps it, Discard
    // closes it and leaves the disk alone.
    writer = editor->CreateUndoableWriter();
    writer->Insert("// unsaved\r\n");
    writer->Commit();
    std::vector<std::string> asked;
    // The handler captures this by reference, so changing the variable later changes the answer
    // without setting a new handler.
    THostWindow::TSaveAnswer answer = THostWindow::TSaveAnswer::Cancel;
    window_->OnAskSave = [&](const std::string& file) {
      asked.push_back(file);
      return answer;
    };
    // Calling the signal stands for a click on the tab's close button. The index is looked up from
    // the widget and not assumed.
    window_->EditorTabs()->tabCloseRequested(window_->EditorTabs()->indexOf(editor->Widget()));
    QCOMPARE(asked, std::vector<std::string>{unit});
    QVERIFY(window_->Ide().ModuleServices()->FindModule(unit) != nullptr);
    QCOMPARE(notifier->destroyed, 0);
    answer = THostWindow::TSaveAnswer::Discard;
    // Closing the tab closes the module: notifiers hear Destroyed.
    window_->EditorTabs()->tabCloseRequested(window_->EditorTabs()->indexOf(editor->Widget()));
    QCOMPARE(notifier->destroyed, 1);
    QVERIFY(window_->Ide().ModuleServices()->FindModule(unit) == nullptr);
    QCOMPARE(notifier_->seen.back(), std::string("ofnFileClosing w.pas"));
    {
      std::ifstream saved(unit, std::ios::binary);
      const std::string on_disk((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
      // The file still has what Ctrl+S wrote: neither the later undo nor the discarded edit
      // reached the disk.
      QCOMPARE(on_disk, "// saved\r\n" + text);
    }
  }

  // Bytes that are not UTF-8 are refused, not replaced: a save would lose
  // them.
  void nonUtf8FileIsRefused() {
    QTemporaryDir dir;
    const std::string unit = dir.path().toStdString() + "/ansi.pas";
    // The byte E9 would have to be followed by continuation bytes in UTF-8, but a carriage return
    // comes next. It stands on the second line, which the error has to name.
    host_write(unit, "unit ansi;\r\n// caf\xe9\r\n");
    QVERIFY(!window_->OpenFile(unit).ok());
    QCOMPARE(errors_.size(), size_t{1});
    QVERIFY2(errors_[0].find(unit) != std::string::npos && errors_[0].find("line 2") != std::string::npos,
             errors_[0].c_str());
    QCOMPARE(window_->EditorTabs()->count(), 0);
    QVERIFY(window_->Ide().ModuleServices()->FindModule(unit) == nullptr);
    // Not even the opening notification was sent, so the content is checked before the IDE's
    // listeners hear of the file.
    QVERIFY(notifier_->seen.empty());
  }

  void keysReachBindingsAndTimersRun() {
    struct KeyCase {
      int key;
      Qt::KeyboardModifiers modifiers;
      hide::TShortCut shortcut;
    };
    // A shortcut is a key code combined with modifier flags. Letters use their character code, as
    // Ctrl+L is scCtrl | 'L', while the other keys have codes of their own, as 0x74 for F5. A key
    // that cannot be mapped gives 0.
    for (const KeyCase& c : {KeyCase{Qt::Key_F5, Qt::NoModifier, 0x74},
                             KeyCase{Qt::Key_L, Qt::ControlModifier, static_cast<hide::TShortCut>(hide::scCtrl | 'L')},
                             KeyCase{Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier,
                                     static_cast<hide::TShortCut>(hide::scCtrl | hide::scShift | 0x2E)},
                             KeyCase{Qt::Key_Period, Qt::AltModifier, static_cast<hide::TShortCut>(hide::scAlt | 0xBE)},
                             KeyCase{Qt::Key_unknown, Qt::NoModifier, 0}}) {
      QCOMPARE(platform::ide_host::QtKeyToShortCut(c.key, c.modifiers), c.shortcut);
      // The way back is tried for real shortcuts only. Zero means no key, so there would be no
      // first combination to read from the sequence.
      if (c.shortcut != 0) {
        const QKeySequence seq = platform::ide_host::ShortCutToKeySequence(c.shortcut);
        QCOMPARE(platform::ide_host::QtKeyToShortCut(seq[0].key(), seq[0].keyboardModifiers()), c.shortcut);
      }
    }
    // A binding of Ctrl+Shift+D runs when the key is pressed in the window.
    class Binding final : public hide::IKeyboardBinding {
     public:
      hide::TBindingType GetBindingType() const override { return hide::TBindingType::btPartial; }
      std::string GetDisplayName() const override { return "Test"; }
      std::string GetName() const override { return "Test"; }
      void BindKeyboard(hide::IKeyBindingServices& services) override {
        services.AddKeyBinding({static_cast<hide::TShortCut>(hide::scCtrl | hide::scShift | 'D')},
                               [this](hide::TShortCut, hide::TKeyBindingResult& result) {
                                 // The handler captures the binding itself, so the binding must
                                 // live as long as it is registered. The local shared pointer sees
                                 // to that until the removal below.
                                 ++pressed;
                                 result = hide::TKeyBindingResult::krHandled;
                               },
                               0, "", "");
      }
      int pressed = 0;
    };
    auto binding = std::make_shared<Binding>();
    const int index = window_->Ide().KeyboardServices()->AddKeyboardBinding(binding);
    QTest::keyClick(window_->EditorTabs(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(binding->pressed, 1);
    window_->Ide().KeyboardServices()->RemoveKeyboardBinding(index);
    QTest::keyClick(window_->EditorTabs(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    // The count stays at 1 after the removal: the second press no longer reaches the handler.
    QCOMPARE(binding->pressed, 1);
    // Without a binding, an enabled action of a registered list with the
    // key runs; a disabled one does not.
    auto list = std::make_shared<hide::TActionList>();
    auto action = std::make_shared<hide::TAction>();
    action->ShortCut = static_cast<hide::TShortCut>(hide::scCtrl | hide::scShift | 'K');
    int executed = 0;
    // Captures the local counter by reference, so the list has to be unregistered before the test
    // returns.
    action->OnExecute = [&](hide::TAction&) { ++executed; };
    list->Actions.push_back(action);
    const int list_index = window_->Ide().MainWindowServices()->RegisterActionList(list, "Lumenar");
    QTest::keyClick(window_->EditorTabs(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(executed, 1);
    // Changed on the action that is already registered. The host looks at the flag when the key
    // comes and needs no new registration.
    action->Enabled = false;
    QTest::keyClick(window_->EditorTabs(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(executed, 1);
    window_->Ide().MainWindowServices()->UnregisterActionList(list_index);
    // Timers run on the event loop; a handler's exception goes to the error box.
    auto timer = window_->Ide().CreateTimer();
    int fired = 0;
    timer->SetInterval(20);
    timer->SetOnTimer([&] {
      ++fired;
      // Thrown after the count, so the wait below sees the call although the handler fails.
      throw std::runtime_error("timer failed");
    });
    timer->SetEnabled(true);
    // At least once, since with an interval of 20 ms the timer may have fired several times before
    // the wait looks again.
    QTRY_VERIFY_WITH_TIMEOUT(fired >= 1, kWindowMs);
    // Switched off before the test ends, because the handler refers to a local variable.
    timer->SetEnabled(false);
    QVERIFY(!errors_.empty() && errors_[0] == "timer failed");
  }

  void themesAndDesktopIni() {
    QTemporaryDir dir;
    const std::string ini = dir.path().toStdString() + "/desktop.ini";
    // The new window is built before the assignment destroys the old one, so for a moment both
    // exist.
    window_ = std::make_unique<THostWindow>(ini);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get(), kWindowMs));
    struct ThemeNotifier final : hide::IThemingNotifier {
      void ChangedTheme() override { ++changed; }
      int changed = 0;
    };
    auto theme = std::make_shared<ThemeNotifier>();
    window_->Ide().ThemingServices()->AddNotifier(std::static_pointer_cast<hide::IThemingNotifier>(theme));
    window_->SetTheme("Dark");
    QCOMPARE(theme->changed, 1);
    QCOMPARE(window_->Ide().ThemingServices()->ActiveTheme(), std::string("Dark"));
    // A low red value stands for a dark background; the exact colour is left to the theme.
    QVERIFY(window_->Ide().ThemingServices()->StyleServices().WindowColor.R < 100);
    window_->ProjectDock()->setFloating(true);
    window_->close();
    // Built while the closed window object still exists, so the state has to have been written on
    // close and not in the destructor. The floating dock and the theme below come from that file.
    window_ = std::make_unique<THostWindow>(ini);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get(), kWindowMs));
    QVERIFY(window_->ProjectDock()->isFloating());
    QCOMPARE(window_->Ide().ThemingServices()->ActiveTheme(), std::string("Dark"));
    window_->SetTheme("Light");
  }

  // The extension's two options pages are its frames, not their captions:
  // the keys and check boxes are there, edited and saved on OK; the list
  // shows the whole page names. A page whose frame fails leaves the list
  // and the pages in step.
  void optionsPagesShowTheExtensionsFrames() {
    QTemporaryDir dir;
    const std::string settings = dir.path().toStdString() + "/Settings.ini";
    // The settings file does not exist yet, so the pages start from the defaults. Both page
    // classes keep the provider for the class as a whole, which is why it is taken away again at
    // the end.
    auto provider = std::make_shared<extension::ide::TLumenarOptionsProvider>(settings);
    extension::ide::TShortcutsPage::SetOptionsProvider(provider);
    extension::qt::TUpdateFrame::SetOptionsProvider(provider);
    // Its frame can be made, but the page throws when it is handed the frame. The host then has a
    // list entry or a page to take back, depending on what it added first.
    struct Failing final : hide::IAddInOptions {
      std::string GetArea() const override { return ""; }
      std::string GetCaption() const override { return "Lumenar.Failing"; }
      hide::TCustomFrameClass GetFrameClass() const override {
        return [] { return std::make_unique<hide::TCustomFrame>(); };
      }
      void FrameCreated(hide::TCustomFrame*) override { throw std::runtime_error("the page did not load"); }
      void DialogClosed(bool) override {}
      bool ValidateContents() override { return true; }
      int GetHelpContext() override { return 0; }
      bool IncludeInIDEInsight() const override { return false; }
    };
    auto shortcuts = extension::tessel::RegisterAddInOptions(window_->Ide(), "Lumenar.Shortcuts",
                                                             extension::qt::TShortcutsFrame::FrameClass());
    auto failing = std::make_shared<Failing>();
    // Registered between the two working pages on purpose of order: if the failed page left an
    // entry or an empty page behind, the second list entry would show the wrong frame.
    window_->Ide().EnvironmentOptionsServices()->RegisterAddInOptions(failing);
    auto update = extension::tessel::RegisterAddInOptions(window_->Ide(), "Lumenar.Update",
                                                          extension::qt::TUpdateFrame::FrameClass());
    QDialog* dialog = window_->ShowOptionsDialog(false, "Lumenar.Shortcuts");
    QVERIFY(dialog != nullptr);
    // The failure is reported once, and the dialog opens with the remaining pages all the same.
    QCOMPARE(errors_, std::vector<std::string>{"the page did not load"});
    auto* tree = dialog->findChild<QTreeWidget*>();
    auto* stack = dialog->findChild<QStackedWidget*>();
    QVERIFY(tree != nullptr && stack != nullptr);
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(stack->count(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), kWindowMs);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      const QString name = tree->topLevelItem(i)->text(0);
      // The name and the tree's indent together must fit into the visible width, otherwise the
      // caption would be cut off.
      QVERIFY2(tree->viewport()->width() >= tree->fontMetrics().horizontalAdvance(name) + tree->indentation(),
               qPrintable(name));
    }
    auto* keys = qobject_cast<extension::qt::TShortcutsFrame*>(stack->currentWidget());
    QVERIFY(keys != nullptr);
    QVERIFY(keys->isVisible());
    QCOMPARE(keys->HotKeys[0]->objectName(), QStringLiteral("hkDocLens"));
    // The key goes to the hot key field itself, which takes the combination as its new value.
    QTest::keyClick(keys->HotKeys[0], Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    ShotOf(*dialog, QStringLiteral("host_options_shortcuts"));
    // The next entry shows its own page.
    tree->setCurrentItem(tree->topLevelItem(1));
    auto* updates = qobject_cast<extension::qt::TUpdateFrame*>(stack->currentWidget());
    QVERIFY(updates != nullptr);
    // Checked by default. The test unchecks it so that the saved value differs from what a missing
    // entry would give.
    QVERIFY(updates->chkAutoCheck->isChecked());
    updates->chkAutoCheck->setChecked(false);
    ShotOf(*dialog, QStringLiteral("host_options_update"));
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(provider->GetOptions().Shortcuts.DocLens,
             static_cast<hide::TShortCut>(hide::scCtrl | hide::scShift | 'D'));
    QVERIFY(!provider->GetOptions().UpdateOptions.AutoCheck);
    // The file is read anew and not through the provider, to show that OK wrote to disk as well as
    // changing the options in memory.
    auto saved = support::ini::read_ini_file(settings);
    QVERIFY(saved.ok());
    QCOMPARE(saved->read_string("Update", "AutoCheck", ""), std::string("0"));
    QVERIFY(!saved->read_string("Shortcuts", "DocLens", "").empty());
    window_->Ide().EnvironmentOptionsServices()->UnregisterAddInOptions(failing);
    update->Dispose();
    shortcuts->Dispose();
    extension::ide::TShortcutsPage::SetOptionsProvider(nullptr);
    extension::qt::TUpdateFrame::SetOptionsProvider(nullptr);
  }

  // A page with the focus, freed while the window runs (the lens at exit):
  // the engine's view hands the focus on with a key of its own to an object
  // already half gone, which the window's key filter must not call into;
  // and the lens hears of focus changes no more once it goes.
  void aFocusedPageFreedWhileTheWindowRuns() {
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("page.html"));
    {
      // An editable body can take the keyboard focus. The temporary stream closes with the
      // statement, so the page is complete before the browser loads it.
      std::ofstream(page.toStdString()) << "<!DOCTYPE html><html><body contenteditable=true>text</body></html>";
    }
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get(), extension::qt::testing::kWindowMs));
    // `make` builds a dock and the browser inside it and hands out both. It does not add the dock
    // to the window; the loop does that for either kind.
    struct Case {
      const char* name;
      std::function<std::pair<QDockWidget*, extension::qt::TWebBrowserEx*>()> make;
    };
    const Case cases[] = {
        {"browser",
         [&] {
           // The window owns the dock and the dock owns the browser, so deleting the dock frees
           // both and the window forgets its child.
           auto* dock = new QDockWidget(QStringLiteral("Page"), window_.get());
           auto* browser = new extension::qt::TWebBrowserEx(dock);
           dock->setWidget(browser);
           browser->SetPageFile(page);
           browser->NavigateToPageFile();
           return std::make_pair(dock, browser);
         }},
        {"lens",
         [&] {
           // The lens is itself the dock, and its browser sits inside its editor frame. It loads
           // its page without a call from here; the loop just waits for it.
           auto* lens = new extension::qt::TfrmDocumentationViewHost(
               window_->Ide(), std::make_unique<extension::doceditor::testing::FakeHistory>(),
               dir.filePath(QStringLiteral("lens-")).toStdString(), window_.get());
           return std::make_pair(static_cast<QDockWidget*>(lens),
                                 static_cast<extension::qt::TWebBrowserEx*>(&lens->EditorFrame().Editor()));
         }},
    };
    for (const Case& c : cases) {
      auto [dock, browser] = c.make();
      window_->addDockWidget(Qt::RightDockWidgetArea, dock);
      dock->show();
      // Both conditions are needed: the page must be loaded, and the browser must have the inner
      // widget that takes the focus on its behalf.
      QTRY_VERIFY2_WITH_TIMEOUT(browser->IsDocumentComplete() && browser->focusProxy() != nullptr, c.name,
                                extension::qt::testing::kPageLoadMs);
      // A widget has the focus in Qt's sense only while its window is active, so the window is
      // activated before the focus is set.
      window_->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(window_.get(), extension::qt::testing::kWindowMs));
      browser->focusProxy()->setFocus(Qt::OtherFocusReason);
      QTRY_VERIFY2_WITH_TIMEOUT(browser->focusProxy()->hasFocus(), c.name, extension::qt::testing::kWindowMs);
      // Deleted at once and not through deleteLater, so the focus moves on while the objects are
      // being destroyed and the window's key filter is still in place.
      delete dock;
      // Delivers what the deletion left in the event queue, so that a late call into the freed
      // page would happen here, inside the test.
      QCoreApplication::processEvents();
      QVERIFY2(window_->isVisible(), c.name);
    }
  }

  // A line of the extension's menus is a separator without text.
  void menuLinesHaveNoText() {
    auto menu = std::make_shared<hide::TMenuItem>("LineTestMenu", "Lines");
    auto action = std::make_shared<hide::TAction>();
    action->Caption = "First";
    // Its own caption is empty; the text shown comes from the caption of its action.
    auto first = std::make_shared<hide::TMenuItem>("FirstItem", "");
    first->Action = action;
    menu->Add(first);
    menu->Add(std::make_shared<hide::TMenuItem>("", "-"));
    auto second = std::make_shared<hide::TMenuItem>("SecondItem", "Second");
    menu->Add(second);
    window_->Ide().MainWindowServices()->MainMenu()->Add(menu);
    // The added item shows up as a Qt menu once the menus are built again from the IDE's menu
    // tree.
    window_->RebuildMenus();
    auto* shown = window_->menuBar()->findChild<QMenu*>(QStringLiteral("LineTestMenu"));
    QVERIFY(shown != nullptr);
    const QList<QAction*> actions = shown->actions();
    QCOMPARE(actions.size(), 3);
    QVERIFY(actions[1]->isSeparator());
    QCOMPARE(actions[1]->text(), QString());
    QCOMPARE(actions[0]->text(), QStringLiteral("First"));
  }

  // Before the host asks about modified buffers (closing, saving), the IDE
  // notifiers write what their windows hold: the question then covers it.
  // Closing the window unloads the extensions and ends the program.
  void closeFlushesFirstThenUnloads() {
    QVERIFY(window_->OpenFile(kHostFixture + "/Group.groupproj").ok());
    QTemporaryDir dir;
    const std::string unit = dir.path().toStdString() + "/Unit1.pas";
    host_write(unit, "unit Unit1;\ninterface\nimplementation\nend.\n");
    QVERIFY(window_->OpenFile(unit).ok());
    // Stands for a window that holds an edit the buffer does not have yet. It writes at most once
    // until `written` is reset, and it counts its calls even when it writes nothing.
    struct Flusher final : hide::IIdeNotifier {
      void FileNotification(hide::TOTAFileNotification, const std::string&, bool&) override {}
      void BeforeSaveQuery() override {
        ++calls;
        if (!editor || written) return;
        written = true;
        auto writer = editor->CreateUndoableWriter();
        writer->Insert("{ from the lens }");
        writer->Commit();
      }
      std::shared_ptr<THostSourceEditor> editor;
      bool written = false;
      int calls = 0;
    };
    auto flusher = std::make_shared<Flusher>();
    flusher->editor = host_source_editor(*window_, unit);
    QVERIFY(flusher->editor != nullptr);
    window_->Ide().AddNotifier(std::static_pointer_cast<hide::IIdeNotifier>(flusher));
    QVERIFY(window_->LoadExtension(HOST_TEST_EXTENSION, "").ok());
    std::vector<std::string> asked;
    window_->OnAskSave = [&](const std::string& file) {
      asked.push_back(file);
      return THostWindow::TSaveAnswer::Cancel;
    };
    // Cancelled: the window stays, the extension too.
    window_->close();
    QCOMPARE(flusher->calls, 1);
    // The unit was unmodified before the close. That it is asked about shows the listener ran
    // before the host looked for modified buffers.
    QCOMPARE(asked, std::vector<std::string>{unit});
    QVERIFY(window_->isVisible());
    QCOMPARE(host_menu_titles(*window_),
             (std::vector<std::string>{"&File", "&View", "Test&Ext", "&Tools", "&Help"}));
    // Save runs the flush first as well.
    flusher->written = false;
    QAction* save = nullptr;
    for (QAction* a : window_->menuBar()->findChild<QMenu*>(QStringLiteral("FileMenu"))->actions())
      if (a->objectName() == QStringLiteral("FileSaveItem")) save = a;
    QVERIFY(save != nullptr);
    // Made the current tab, so that the save reaches this unit.
    window_->EditorTabs()->setCurrentIndex(window_->EditorTabs()->indexOf(flusher->editor->Widget()));
    save->trigger();
    // The buffer already had the text from the cancelled close, so it is this count that shows the
    // listener ran again for the save.
    QCOMPARE(flusher->calls, 2);
    std::ifstream in(unit, std::ios::binary);
    const std::string disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QVERIFY2(disk.find("{ from the lens }") != std::string::npos, disk.c_str());
    // Closed: the extension goes with the window, and the program is told.
    window_->OnAskSave = [](const std::string&) { return THostWindow::TSaveAnswer::Discard; };
    // Set from the callback; the window calls it during close, so it can be checked right
    // afterwards without waiting.
    bool closed = false;
    window_->OnClosed = [&] { closed = true; };
    window_->close();
    QVERIFY(closed);
    QVERIFY(!window_->isVisible());
    // The window object outlives its closing, so its menu bar can still be read to see that the
    // extension is gone.
    QCOMPARE(host_menu_titles(*window_), (std::vector<std::string>{"&File", "&View", "&Tools", "&Help"}));
  }

  // The desktop file keeps the windows registered with it: "Visible" and
  // their own keys are written when the host closes; a host that reads the
  // file lets a window registered later load from its section.
  void desktopKeepsRegisteredWindows() {
    struct Form final : hide::IDesktopForm {
      bool Exists() const override { return exists; }
      bool IsVisible() const override { return visible; }
      // Records each load as one line of section, toolbar value and visibility. A "?" would mean
      // that the Toolbar key was missing from the file.
      void LoadWindowState(const support::ini::IniFile& desktop, const std::string& section) override {
        loaded.push_back(section + " " + desktop.read_string(section, "Toolbar", "?") + " " +
                         (desktop.read_bool(section, "Visible", false) ? "visible" : "hidden"));
      }
      // Writes only its own key. The test finds "Visible" in the file too, which therefore comes
      // from the host.
      void SaveWindowState(support::ini::IniFile& desktop, const std::string& section, bool) override {
        (void)desktop.write_bool(section, "Toolbar", false);
      }
      bool exists = true;
      bool visible = true;
      std::vector<std::string> loaded;
    };
    QTemporaryDir dir;
    const std::string ini = dir.path().toStdString() + "/desktop.ini";
    window_ = std::make_unique<THostWindow>(ini);
    window_->show();
    auto form = std::make_shared<Form>();
    const int index = window_->Ide().DesktopServices()->RegisterDesktopForm("DocumentationView", form);
    auto gone = std::make_shared<Form>();
    // A window that is registered but was never made. Its section is still expected in the file,
    // marked as not visible.
    gone->exists = false;
    window_->Ide().DesktopServices()->RegisterDesktopForm("NeverMade", gone);
    QVERIFY(form->loaded.empty());  // no desktop yet
    window_->close();
    auto written = support::ini::read_ini_file(ini);
    QVERIFY(written.ok());
    // The default is the opposite of the expected value, so a missing key fails the check. The one
    // for "NeverMade" below uses true for the same reason.
    QVERIFY(written->read_bool("DocumentationView", "Visible", false));
    QCOMPARE(written->read_string("DocumentationView", "Toolbar", ""), std::string("0"));
    QVERIFY(!written->read_bool("NeverMade", "Visible", true));
    window_->Ide().DesktopServices()->UnregisterDesktopForm(index);
    window_ = std::make_unique<THostWindow>(ini);
    window_->show();
    auto again = std::make_shared<Form>();
    window_->Ide().DesktopServices()->RegisterDesktopForm("DocumentationView", again);
    // Exactly one load, made at registration: the toolbar's false is stored as 0, and the window
    // was visible when the host closed.
    QCOMPARE(again->loaded, std::vector<std::string>{"DocumentationView 0 visible"});
  }

  // The host's About box shows each product's picture beside its text.
  void aboutShowsProductPictures() {
    const std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\"><rect width=\"48\" height=\"48\" "
        "fill=\"#2a6ebb\"/></svg>";
    const int entry = window_->Ide().AboutBoxServices()->AddPluginInfo("Product (Version 1.0)", "What it does.",
                                                                       {hide::TImage{""}, hide::TImage{svg}});
    // Without this flag the test would pass if the handler were never called. A failed check
    // inside the handler leaves only the handler, not the test function.
    bool shown = false;
    window_->OnAboutShown = [&](QDialog& about) {
      shown = true;
      auto* image = about.findChild<QLabel*>(QStringLiteral("PluginImage"));
      QVERIFY(image != nullptr);
      // The picture's own width, 48, so it was drawn from the SVG at its natural size.
      QCOMPARE(image->pixmap().width(), 48);
      auto* text = about.findChild<QLabel*>(QStringLiteral("PluginText"));
      QVERIFY(text != nullptr && text->text().contains(QStringLiteral("Product (Version 1.0)")));
    };
    window_->ShowAbout();
    QVERIFY(shown);
    window_->Ide().AboutBoxServices()->RemovePluginInfo(entry);
  }

  // Each page's frame is freed once, however its dialog ends: OK, Cancel,
  // or the dialog destroyed while still open (a modeless one whose window
  // goes first), which closes nothing. A frame that is its own widget and
  // one shown by its caption.
  void optionsFramesAreFreedOnceHoweverTheDialogEnds() {
    // Raised in the frames' destructors. A value of 0 means a leaked frame and 2 one that was
    // freed twice.
    struct Counts {
      int widget_frames = 0;
      int plain_frames = 0;
    };
    // Both a Qt widget and the host's frame type, so it has two possible owners: its Qt parent and
    // the pointer its page made it with. Only one of them may delete it.
    struct WidgetFrame final : QWidget, hide::TCustomFrame, extension::qt::INativeWidget {
      explicit WidgetFrame(Counts& counts) : counts_(counts) {}
      ~WidgetFrame() override { ++counts_.widget_frames; }
      QWidget* Widget() override { return this; }
      Counts& counts_;
    };
    // No widget of its own, so Qt's parent and child rules never free it; whoever took it from the
    // page has to.
    struct PlainFrame final : hide::TCustomFrame {
      explicit PlainFrame(Counts& counts) : counts_(counts) {}
      ~PlainFrame() override { ++counts_.plain_frames; }
      Counts& counts_;
    };
    struct Page final : hide::IAddInOptions {
      Page(std::string caption, hide::TCustomFrameClass frames)
          : caption_(std::move(caption)), frames_(std::move(frames)) {}
      std::string GetArea() const override { return ""; }
      std::string GetCaption() const override { return caption_; }
      hide::TCustomFrameClass GetFrameClass() const override { return frames_; }
      void FrameCreated(hide::TCustomFrame*) override {}
      void DialogClosed(bool) override {}
      bool ValidateContents() override { return true; }
      int GetHelpContext() override { return 0; }
      bool IncludeInIDEInsight() const override { return false; }
      std::string caption_;
      hide::TCustomFrameClass frames_;
    };
    enum class End { Ok, Cancel, Destroyed };
    for (const End end : {End::Ok, End::Cancel, End::Destroyed}) {
      // New for each ending and declared before the pages and the dialog, because the frames keep
      // a reference to it and write to it as they are destroyed.
      Counts counts;
      auto widget_page = std::make_shared<Page>("Lumenar.Widget", [&counts] {
        return std::unique_ptr<hide::TCustomFrame>(std::make_unique<WidgetFrame>(counts));
      });
      auto plain_page = std::make_shared<Page>("Lumenar.Plain", [&counts] {
        return std::unique_ptr<hide::TCustomFrame>(std::make_unique<PlainFrame>(counts));
      });
      auto* options = window_->Ide().EnvironmentOptionsServices();
      options->RegisterAddInOptions(widget_page);
      options->RegisterAddInOptions(plain_page);
      // Becomes null when the dialog is destroyed, whichever way that happens, so the pointer can
      // be tested after the dialog is gone.
      QPointer<QDialog> dialog = window_->ShowOptionsDialog(false);
      QVERIFY(dialog != nullptr);
      QCOMPARE(dialog->findChild<QStackedWidget*>()->count(), 2);
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      if (end == End::Ok) buttons->button(QDialogButtonBox::Ok)->click();
      if (end == End::Cancel) buttons->button(QDialogButtonBox::Cancel)->click();
      if (end == End::Destroyed) delete dialog.data();
      // After OK or Cancel the dialog may be freed by the event loop later on, so its end is
      // waited for before the frames are counted.
      QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), kWindowMs);
      QCOMPARE(counts.widget_frames, 1);
      QCOMPARE(counts.plain_frames, 1);
      // Taken out again so that the next round starts without them and its dialog has two pages,
      // not four.
      options->UnregisterAddInOptions(plain_page);
      options->UnregisterAddInOptions(widget_page);
    }
  }

  void optionsDialogPagesAndDispatcher() {
    struct Frame final : hide::TCustomFrame {};
    struct Page final : hide::IAddInOptions {
      std::string GetArea() const override { return ""; }
      std::string GetCaption() const override { return caption; }
      hide::TCustomFrameClass GetFrameClass() const override {
        return [] { return std::make_unique<Frame>(); };
      }
      void FrameCreated(hide::TCustomFrame* frame) override { created = frame != nullptr; }
      void DialogClosed(bool accepted) override { closed.push_back(accepted); }
      // Refuses the first time and accepts afterwards: the first call compares 1 > 1, the second 2
      // > 1.
      bool ValidateContents() override { return ++validated > 1; }
      int GetHelpContext() override { return 0; }
      bool IncludeInIDEInsight() const override { return false; }
      std::string caption = "Lumenar.Test";
      bool created = false;
      int validated = 0;
      std::vector<bool> closed;
    };
    auto page = std::make_shared<Page>();
    window_->Ide().EnvironmentOptionsServices()->RegisterAddInOptions(page);
    QDialog* dialog = window_->ShowOptionsDialog(false);
    QVERIFY(dialog != nullptr);
    QVERIFY(page->created);
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    // The page refuses once: the dialog stays open.
    buttons->button(QDialogButtonBox::Ok)->click();
    QVERIFY(dialog->isVisible());
    // A refused OK does not tell the page that the dialog closed; that comes once, with true,
    // after the second click.
    QVERIFY(page->closed.empty());
    buttons->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(page->closed, std::vector<bool>{true});
    // Opened at a page by its caption; an unknown caption shows the first.
    auto second = std::make_shared<Page>();
    second->caption = "Lumenar.Second";
    window_->Ide().EnvironmentOptionsServices()->RegisterAddInOptions(second);
    for (const std::string& asked : {std::string("Lumenar.Second"), std::string("Lumenar.Nothing")}) {
      QDialog* at = window_->ShowOptionsDialog(false, asked);
      auto* tree = at->findChild<QTreeWidget*>();
      QVERIFY(tree != nullptr && tree->currentItem() != nullptr);
      QCOMPARE(tree->currentItem()->text(0).toStdString(), asked == "Lumenar.Second" ? asked : "Lumenar.Test");
      // Closed without OK, so neither page is asked to validate again.
      at->reject();
    }
    window_->Ide().EnvironmentOptionsServices()->UnregisterAddInOptions(second);
    window_->Ide().EnvironmentOptionsServices()->UnregisterAddInOptions(page);

    // A call queued from a worker runs on the event loop.
    extension::base::TMainThreadRegistration main_thread;
    extension::qt::BindMainThreadToEventLoop();
    bool ran_on_main = false;
    // Noted on the test's own thread. The queued call compares against it, so running on the
    // worker would leave the flag false.
    const auto main_id = std::this_thread::get_id();
    std::thread worker([&] {
      extension::base::QueueToMainThread([&] { ran_on_main = std::this_thread::get_id() == main_id; });
    });
    // The worker has ended before the wait begins, so the call has to have been kept in a queue.
    // It refers to local variables, which the wait keeps alive until it has run.
    worker.join();
    QTRY_VERIFY_WITH_TIMEOUT(ran_on_main, kWindowMs);
    extension::base::SetScreenCursor(extension::base::TCursor::crHourGlass);
    QVERIFY(QApplication::overrideCursor() != nullptr);
    QCOMPARE(extension::base::GetScreenCursor(), extension::base::TCursor::crHourGlass);
    extension::base::SetScreenCursor(extension::base::TCursor::crDefault);
    QVERIFY(QApplication::overrideCursor() == nullptr);
    // These hooks belong to the process and not to the window, so they are cleared here before the
    // tests that follow.
    extension::base::SetMainThreadWakeUp({});
    extension::base::BindScreenCursor({}, {});
  }

  // The program: opens the fixture from its command line, loads the test
  // extension named by --extension, and saves its picture.
  void programStartsWithExtension() {
    QTemporaryDir dir;
    const QString shot = dir.path() + QStringLiteral("/host.png");
    QProcessEnvironment env = host_install_root::HostProgramEnvironment();
    // Sends the program's settings into the temporary directory: the user's own desktop file stays
    // untouched, and the one written on exit can be looked for below.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
    const host_install_root::HostRun run = host_install_root::RunHostProgram(
        QStringLiteral(HOST_PROGRAM),
        {QStringLiteral("--extension"), QStringLiteral(HOST_TEST_EXTENSION), QStringLiteral("--screenshot"), shot,
         QString::fromStdString(kHostFixture + "/Group.groupproj")},
        env, 60000);
    QVERIFY(run.Finished);
    QVERIFY2(run.ExitCode == 0, run.Errors.constData());
    QVERIFY(QFile::exists(shot));
    QVERIFY(QFile::exists(dir.path() + QStringLiteral("/lumenar-ide-host/desktop.ini")));
  }

  // As the IDE's loader: the launcher's output names the library (by its
  // Windows name) and is handed to it whole.
  void programLoadsWhatTheLauncherResolves() {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    // The library is present under its Linux name only, while the script below names
    // Lumenar290.dll. The program has to turn the one into the other to find it.
    QVERIFY(QFile::link(QStringLiteral(HOST_TEST_EXTENSION), dir.path() + QStringLiteral("/libLumenar290.so")));
    const std::string shim = folder + "/lumenar-shim";
    host_write(shim, "#!/bin/sh\n"
                     "[ \"$1 $2\" = \"delphi resolve\" ] || exit 2\n"
                     "echo 'LUMENAR_TEST_VALUE=7'\n"
                     "echo 'HOST_TEST_RECORD=" + folder + "/record.txt'\n"
                     "echo 'LUMENAR_EXTENSION_PATH=" + folder + "/Lumenar290.dll'\n");
    // A newly written file is not executable, so the script needs the right added before the host
    // can start it.
    QFile::setPermissions(QString::fromStdString(shim), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                             QFileDevice::ExeOwner);
    QProcessEnvironment env = host_install_root::HostProgramEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
    // Removed so that the library's path can come only from the launcher's output and not from the
    // tester's environment.
    env.remove(QStringLiteral("LUMENAR_EXTENSION_PATH"));
    const host_install_root::HostRun run = host_install_root::RunHostProgram(
        QStringLiteral(HOST_PROGRAM),
        {QStringLiteral("--shim"), QString::fromStdString(shim), QStringLiteral("--screenshot"),
         dir.path() + QStringLiteral("/s.png")},
        env, 60000, [&] { std::filesystem::remove(folder + "/record.txt"); });
    QVERIFY(run.Finished);
    QVERIFY2(run.ExitCode == 0, run.Errors.constData());
    std::ifstream in(folder + "/record.txt");
    const std::string record((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The extension received all three lines unchanged and in order, the path still with its .dll
    // name, and then added "started".
    QCOMPARE(record, "LUMENAR_TEST_VALUE=7\nHOST_TEST_RECORD=" + folder + "/record.txt\nLUMENAR_EXTENSION_PATH=" +
                         folder + "/Lumenar290.dll\nstarted\n");
  }
};

// The initialiser runs before main and enters the class in the test registry; the integer is there
// to give it something to initialise. The lambda makes the test object when it is wanted.
static const int host_window_test_registered =
    extension::qt::testing::RegisterQtTest("HostWindowTest", [] { return std::make_unique<HostWindowTest>(); });

#include "host_window_test.moc"
