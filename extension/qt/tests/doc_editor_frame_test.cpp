// The documentation editor frame and the Documentation Lens on the real
// web engine and the real `lumenar server`: the lens follows the caret of
// the fake IDE, the page is the server's own design page, and a summary
// typed into it comes back into the IDE's buffer as one undo step.
#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "extension/base/main_thread.h"
#include "extension/doceditor/lens_controller.h"
#include "extension/doceditor/tests/doceditor_fakes.h"
#include "extension/jsonrpc/connection.h"
#include "extension/jsonrpc/file_uri.h"
#include "extension/jsonrpc/testing/test_servers.h"
#include "extension/lsp/doc_provider.h"
#include "extension/lsp/lumenar_client.h"
#include "extension/qt/doc_editor_frame.h"
#include "extension/qt/doc_forms.h"
#include "extension/qt/tests/page_wait.h"
#include "extension/qt/tests/qt_test_registry.h"
#include "extension/tessel/active_editor_provider.h"
#include "extension/tessel/server_texts.h"
#include "extension/tessel/utils.h"
#include "extension/tessel/workspace_edit.h"
#include "platform/fs/linux_file_system.h"
#include "platform/fs/temp_dir.h"
#include "platform/ide/fake_ide.h"
#include "support/ini/ini.h"
#include "support/xmldom/document.h"

using extension::qt::testing::kWindowMs;

namespace doc_editor_frame_test {

using namespace extension;
using namespace std::chrono_literals;

namespace {

#ifdef LUMENAR_EXE
constexpr const char* kFrameLumenar = LUMENAR_EXE;
#else
constexpr const char* kFrameLumenar = nullptr;
#endif

const char* const kFrameShapes =
    "/// <summary>Shapes to draw.</summary>\r\n"
    "unit Shapes;\r\n"
    "\r\n"
    "interface\r\n"
    "\r\n"
    "type\r\n"
    "  /// <summary>A shape.</summary>\r\n"
    "  TShape = class\r\n"
    "  public\r\n"
    "    /// <summary>Draws the shape.</summary>\r\n"
    "    procedure Draw;\r\n"
    "    /// <summary>Moves the shape.</summary>\r\n"
    "    /// <param name=\"DX\">How far.</param>\r\n"
    "    /// <remarks>Uses <see cref=\"TShape.Draw\"/>.</remarks>\r\n"
    "    procedure Move(DX: Integer);\r\n"
    "  end;\r\n"
    "\r\n"
    "implementation\r\n"
    "\r\n"
    "procedure TShape.Draw;\r\n"
    "begin\r\n"
    "  Move(1);\r\n"
    "end;\r\n"
    "\r\n"
    "procedure TShape.Move(DX: Integer);\r\n"
    "begin\r\n"
    "end;\r\n"
    "\r\n"
    "end.\r\n";

void frame_write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

int32_t frame_line_of(const std::string& text, const std::string& needle) {
  const size_t at = text.find(needle);
  if (at == std::string::npos) return 0;
  return 1 + static_cast<int32_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

// The provider of the real client, counting the pages it is asked for.
class FrameCountingProvider final : public lsp::IDocProvider {
 public:
  explicit FrameCountingProvider(std::shared_ptr<lsp::IDocProvider> inner) : inner_(std::move(inner)) {}
  std::atomic<int> loads{0};
  std::shared_ptr<base::ITask<std::vector<lsp::TDocumentStructureNode>>> GetStructure(
      const lsp::TTextDocumentIdentifier& d, base::TCancellationToken t) override {
    return inner_->GetStructure(d, t);
  }
  std::shared_ptr<base::ITask<lsp::TEnclosingElementResponse>> GetEnclosingElement(
      const jsonrpc::TTextDocumentPositionParams& p, base::TCancellationToken t) override {
    return inner_->GetEnclosingElement(p, t);
  }
  std::shared_ptr<base::ITask<>> LoadDocumentation(const lsp::TLoadDocumentationParams& p,
                                                   base::TCancellationToken t) override {
    ++loads;
    return inner_->LoadDocumentation(p, t);
  }
  std::shared_ptr<base::ITask<lsp::TWorkspaceEdit>> SaveDocumentation(const lsp::TSaveDocumentationParams& p,
                                                                      base::TCancellationToken t) override {
    return inner_->SaveDocumentation(p, t);
  }
  std::shared_ptr<base::ITask<std::optional<lsp::TSymbolLocation>>> ResolveElement(
      const lsp::TResolveElementParams& p, base::TCancellationToken t) override {
    return inner_->ResolveElement(p, t);
  }
  std::shared_ptr<base::ITask<std::vector<lsp::TRange>>> GetDocCommentRanges(const lsp::TTextDocumentIdentifier& d,
                                                                              base::TCancellationToken t) override {
    return inner_->GetDocCommentRanges(d, t);
  }
  std::shared_ptr<base::ITask<std::vector<lsp::TDocumentDiagnostics>>> CheckDoc(const lsp::TScope& s,
                                                                                base::TCancellationToken t) override {
    return inner_->CheckDoc(s, t);
  }
  std::shared_ptr<base::ITask<lsp::TWorkspaceEdit>> FormatDoc(const lsp::TScope& s, lsp::TDocCommentFormat f,
                                                              base::TCancellationToken t) override {
    return inner_->FormatDoc(s, f, t);
  }

 private:
  std::shared_ptr<lsp::IDocProvider> inner_;
};

}  // namespace

class DocEditorFrameTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<base::TMainThreadRegistration> main_thread_;
  QTimer pump_;
  platform::fs::TempDir dir_{"lumenar-doc-frame"};
  std::string shapes_;
  std::string original_;
  platform::ide::FakeIde ide_;
  platform::fs::LinuxFileSystem disk_;
  std::unique_ptr<tessel::TServerDocumentTexts> texts_;
  jsonrpc::TTestServerFactory factory_;
  std::unique_ptr<lsp::TLumenarClient> client_;
  std::shared_ptr<FrameCountingProvider> provider_;
  std::shared_ptr<tessel::TActiveEditorProvider> editor_provider_;
  std::shared_ptr<platform::ide::FakeSourceEditor> buffer_;
  QMainWindow* window_ = nullptr;
  qt::TfrmDocumentationViewHost* lens_ = nullptr;
  std::unique_ptr<doceditor::TDocLensController> controller_;
  std::vector<std::pair<bool, bool>> enabled_events_;
  QStringList errors_;

  qt::TDocumentationEditorFrame& Frame() { return lens_->EditorFrame(); }
  doceditor::TDocEditorPresenter& Presenter() { return lens_->GetPresenter(); }
  QWidget* Target() {
    auto& editor = Frame().Editor();
    return editor.focusProxy() ? editor.focusProxy() : &editor;
  }
  QVariant Js(const QString& script) { return Frame().Editor().Evaluate(script); }
  QString PageText() { return Js("document.body ? document.body.innerText : ''").toString(); }
  // Waits until the page of the presenter's last load is complete.
  bool WaitForPage(const QString& text) {
    return qt::testing::WaitForFramePage(Frame(), text, "typeof notifyModified === 'function'");
  }
  void Screenshot(const QString& name) {
    const QString out = qEnvironmentVariable("LUMENAR_SCREENSHOT_DIR");
    if (out.isEmpty()) return;
    QTest::qWait(300);
    window_->grab().save(out + "/" + name + ".png");
  }
  // The centre of the first occurrence of `word` in the page, in the
  // control's coordinates.
  QPoint WordCentre(const QString& word) {
    const QVariantMap m =
        Js(QStringLiteral(
               "(function (w) { var it = document.createNodeIterator(document.body, NodeFilter.SHOW_TEXT);"
               " for (var n = it.nextNode(); n; n = it.nextNode()) { var i = n.data.indexOf(w); if (i < 0) continue;"
               " var r = document.createRange(); r.setStart(n, i); r.setEnd(n, i + w.length);"
               " var b = r.getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 }; }"
               " return null; })('%1')")
               .arg(word))
            .toMap();
    return QPoint(qRound(m.value("x").toDouble()), qRound(m.value("y").toDouble()));
  }
  QString SelectionText() { return Js("window.getSelection().toString()").toString(); }

  // A new frame of its own (its pages in `data`), shown in a window, its
  // errors collected (kept until the window and its frame are gone).
  struct OwnFrame {
    QStringList errors;
    QMainWindow window;
    qt::TDocumentationEditorFrame* frame = nullptr;
  };
  std::unique_ptr<OwnFrame> NewFrame(const std::string& data) {
    std::filesystem::create_directories(data);
    auto own = std::make_unique<OwnFrame>();
    own->window.resize(600, 400);
    own->frame = new qt::TDocumentationEditorFrame(ide_, std::make_unique<doceditor::testing::FakeHistory>(), data,
                                                   &own->window);
    own->window.setCentralWidget(own->frame);
    own->frame->OnError = [errors = &own->errors](const QString& text) { *errors << text; };
    own->window.show();
    return own;
  }

 private slots:
  void initTestCase() {
    if (kFrameLumenar == nullptr) QSKIP("the lumenar program is not built in this configuration");
    main_thread_ = std::make_unique<base::TMainThreadRegistration>();
    connect(&pump_, &QTimer::timeout, [] { base::CheckSynchronize(); });
    pump_.start(2);
    texts_ = std::make_unique<tessel::TServerDocumentTexts>(disk_);
    const std::string app = dir_ / "App";
    std::filesystem::create_directories(app);
    shapes_ = app + "/Shapes.pas";
    original_ = kFrameShapes;
    frame_write(shapes_, original_);
    frame_write(app + "/App.dpr", "program App;\r\n\r\nuses\r\n  Shapes in 'Shapes.pas';\r\n\r\nbegin\r\nend.\r\n");
    frame_write(app + "/App.dproj",
                "<Project><PropertyGroup><MainSource>App.dpr</MainSource></PropertyGroup></Project>\r\n");
    ide_.OpenProjectGroup(dir_ / "Group.groupproj");
    ide_.AddProject(app + "/App.dproj", app + "/App.dpr", "program App;\r\n\r\nuses\r\n  Shapes in 'Shapes.pas';\r\n\r\nbegin\r\nend.\r\n");
    buffer_ = ide_.OpenFile(shapes_, original_);

    client_ = std::make_unique<lsp::TLumenarClient>(
        std::make_shared<lsp::TLanguageServerLauncher>(&factory_), lsp::TServerCommandLine{kFrameLumenar, {"server"}},
        jsonrpc::TCommandOptions{}, ide_, disk_, [this](std::exception_ptr) { errors_ << "client"; });
    client_->Start();
    QVERIFY(errors_.isEmpty());
    auto& connection = client_->LanguageClient()->Connection();
    const auto group = lsp::TLumenarClient::CreateProjectGroupInfo(
        tessel::GetProjectGroup(ide_), disk_);
    auto opened = lsp::SendDidOpenProjectGroup(connection, group, jsonrpc::TProjectIdentifier{group.Projects[0].Uri});
    QVERIFY(opened != nullptr);
    opened->Wait();
    provider_ = std::make_shared<FrameCountingProvider>(std::make_shared<lsp::TDocProvider>(client_.get()));

    window_ = new QMainWindow;
    window_->setWindowTitle("Lumenar");
    window_->resize(1000, 640);
    window_->setCentralWidget(new QWidget);
    qt::TfrmDocumentationViewHost::OnDocumentationLensEnabled = [this](bool enabled, bool design) {
      enabled_events_.push_back({enabled, design});
    };
    lens_ = new qt::TfrmDocumentationViewHost(ide_, std::make_unique<doceditor::testing::FakeHistory>(),
                                              (dir_ / "data") + "/", window_);
    window_->addDockWidget(Qt::RightDockWidgetArea, lens_);
    window_->resizeDocks({lens_}, {640}, Qt::Horizontal);
    Frame().OnError = [this](const QString& text) { errors_ << text; };
    Presenter().SetDocProvider(provider_);
    Presenter().SetApplyEdit([this](const jsonrpc::TWorkspaceEdit& edit) {
      tessel::ApplyWorkspaceEdit(ide_, edit, *texts_);
    });
    auto config = support::xmldom::Document::parse(
        "<configuration><notes><note><title>Note</title><iconUri></iconUri></note></notes></configuration>");
    QVERIFY(config.ok());
    Presenter().SetXmlDocConfiguration(std::make_shared<support::xmldom::Document>(std::move(*config)));
    // Preview first, for the screenshot of the preview page.
    Presenter().DesignOnNextReload = false;
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_, kWindowMs));
    editor_provider_ = std::make_shared<tessel::TActiveEditorProvider>(ide_);
    controller_ = std::make_unique<doceditor::TDocLensController>(ide_, Presenter(), provider_, editor_provider_);
  }

  void cleanupTestCase() {
    controller_.reset();
    delete window_;
    window_ = nullptr;
    qt::TfrmDocumentationViewHost::OnDocumentationLensEnabled = nullptr;
    client_.reset();
    main_thread_.reset();
  }

  // The caret rests in a routine's body: the lens shows its page.
  void lensShowsTheRoutineAtTheCaret() {
    const int32_t body = frame_line_of(original_, "  Move(1);");
    buffer_->View(0)->MoveCaret(body, 3);
    controller_->SetEnabled(true);
    ide_.AdvanceTime(10ms);
    ide_.AdvanceTime(100ms);
    QTRY_VERIFY_WITH_TIMEOUT(Presenter().GetActiveElement().has_value(), qt::testing::kServerAnswerMs);
    QCOMPARE(QString::fromStdString(Presenter().GetActiveElement()->ElementId), QString("Shapes.TShape.Draw"));
    QVERIFY(WaitForPage("Draws the shape."));
    QVERIFY(!Presenter().IsDesignMode());
    QCOMPARE(Frame().ModeTabs()->currentIndex(), 0);
    Screenshot("extension_qt_lens_preview");
  }

  // The context menu in preview shows Back, Forward and Go to Declaration
  // only; the mode switch by the middle button.
  void previewMenuAndMiddleClick() {
    Js("window.getSelection().removeAllRanges(); true");
    Frame().UpdatePageMenu();
    QStringList shown;
    for (QAction* a : Frame().PageMenu()->actions()) {
      if (a->isVisible() && !a->isSeparator() && !a->menu()) shown << a->text();
    }
    QCOMPARE(shown, (QStringList{"Back", "Forward", "Go to Declaration"}));
    const int loads = provider_->loads;
    QTest::mouseClick(Target(), Qt::MiddleButton, {}, WordCentre("shape"));
    QTRY_VERIFY_WITH_TIMEOUT(Presenter().IsDesignMode(), qt::testing::kPageAnswerMs);
    QCOMPARE(Frame().ModeTabs()->currentIndex(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(provider_->loads > loads, qt::testing::kPageAnswerMs);
    QVERIFY(WaitForPage("Draws the shape."));
    Frame().UpdatePageMenu();
    shown.clear();
    for (QAction* a : Frame().PageMenu()->actions()) {
      if (a->isVisible() && !a->isSeparator() && !a->menu()) shown << a->text();
    }
    QCOMPARE(shown, (QStringList{"Go to Declaration", "Undo", "Redo", "Cut", "Copy", "Paste", "Paste with Formatting",
                                 "Delete", "Inline Code", "Parameter Reference", "Hyperlink..."}));
  }

  // A summary typed into the design page replaces its comment lines in the
  // buffer as one undo step, and nothing else in the file.
  void typedSummaryReplacesItsLinesAsOneUndoStep() {
    QVERIFY(Presenter().IsDesignMode());
    QTRY_VERIFY_WITH_TIMEOUT(Js("!!document.getElementById('summaryContent')").toBool(),
                             qt::testing::kPageAnswerMs);
    QVERIFY(Presenter().FocusSummary());
    QTest::keyClicks(Target(), " Quickly");
    QTRY_VERIFY_WITH_TIMEOUT(Presenter().IsModified(), qt::testing::kPageAnswerMs);
    QTRY_VERIFY_WITH_TIMEOUT(PageText().contains("Draws the shape. Quickly"), qt::testing::kPageAnswerMs);
    Screenshot("extension_qt_lens_design");
    ide_.AdvanceTime(400ms);
    QTRY_VERIFY_WITH_TIMEOUT(!Presenter().IsModified(), qt::testing::kServerAnswerMs);
    const std::string text = buffer_->Text();
    QVERIFY2(text.find("Draws the shape. Quickly") != std::string::npos, text.c_str());
    QVERIFY(text.find("/// <summary>Draws the shape.</summary>") == std::string::npos);
    // Everything before the summary and from the declaration on is as it was.
    const size_t start = original_.find("    /// <summary>Draws the shape.</summary>");
    QCOMPARE(QString::fromStdString(text.substr(0, start)), QString::fromStdString(original_.substr(0, start)));
    const std::string tail = original_.substr(original_.find("    procedure Draw;"));
    QVERIFY(text.size() >= tail.size());
    QCOMPARE(QString::fromStdString(text.substr(text.size() - tail.size())), QString::fromStdString(tail));
    buffer_->Undo();
    QCOMPARE(QString::fromStdString(buffer_->Text()), QString::fromStdString(original_));
    QVERIFY(errors_.isEmpty());
  }

  // F5 and Ctrl+N go to the frame's actions, never to the browser.
  void frameKeysReachTheFrame() {
    const int loads = provider_->loads;
    QTest::keyClick(Target(), Qt::Key_F5);
    QTRY_VERIFY_WITH_TIMEOUT(provider_->loads > loads, qt::testing::kPageAnswerMs);
    QVERIFY(WaitForPage("Draws the shape."));
    QVERIFY(Presenter().FocusSummary());
    QTest::keyClick(Target(), Qt::Key_N, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(Js("document.querySelectorAll('div.note[data-a-type=note]').length").toInt() == 1,
                             qt::testing::kPageAnswerMs);
    Presenter().DiscardChanges();
  }

  // Enter inside a code snippet breaks the line; a page call of
  // NavigateLangWord does nothing and raises nothing.
  void codeSnippetEnterAndLangWord() {
    QVERIFY(Presenter().FocusSummary());
    Presenter().InsertCode();
    QTRY_VERIFY_WITH_TIMEOUT(Js("!!document.querySelector('pre.codeSnippetCode')").toBool(),
                             qt::testing::kPageAnswerMs);
    Js("(function () { var p = document.querySelector('pre.codeSnippetCode'); var r = document.createRange();"
       " r.selectNodeContents(p); r.collapse(false); var s = window.getSelection(); s.removeAllRanges();"
       " s.addRange(r); p.closest('[contenteditable=true]').focus(); return true; })()");
    const int blocks = Js("document.querySelectorAll('pre.codeSnippetCode').length").toInt();
    QTest::keyClick(Target(), Qt::Key_Return);
    // The line breaks inside the snippet (a line end or a <br>), no new block.
    QTRY_VERIFY_WITH_TIMEOUT(Js("(function () { var p = document.querySelector('pre.codeSnippetCode');"
                                " return p.innerHTML.indexOf('<br>') >= 0 || p.textContent.indexOf('\\n') >= 0; })()")
                                 .toBool(),
                             qt::testing::kPageAnswerMs);
    QCOMPARE(Js("document.querySelectorAll('pre.codeSnippetCode').length").toInt(), blocks);
    QCOMPARE(Js("(function () { try { window.external.NavigateLangWord('nil'); return 'ok'; }"
                " catch (e) { return 'error ' + e; } })()")
                 .toString(),
             QString("ok"));
    QTest::qWait(100);
    QVERIFY(errors_.isEmpty());
    Presenter().DiscardChanges();
  }

  // Left-button presses at `at`, each `offsets` ms after the first, with
  // their own time stamps.
  void Clicks(const QPoint& at, const std::vector<int>& offsets) {
    static quint64 base_time = 1'000'000;
    base_time += 10'000;
    const QPointF local(at);
    const QPointF global = Target()->mapToGlobal(local);
    for (size_t i = 0; i < offsets.size(); ++i) {
      // The time passes for the page and the frame's timers too.
      if (i > 0) QTest::qWait(offsets[i] - offsets[i - 1]);
      const quint64 t = base_time + static_cast<quint64>(offsets[i]);
      QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, {});
      press.setTimestamp(t);
      QApplication::sendEvent(Target(), &press);
      QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, {});
      release.setTimestamp(t + 5);
      QApplication::sendEvent(Target(), &release);
    }
  }

  // Double click: a word without its blank, a whole link text in a link;
  // triple click keeps the page's paragraph, but not 400 ms after.
  void clicksSelect() {
    Presenter().DiscardChanges();
    Presenter().Reload();  // a fresh page
    QVERIFY(WaitForPage("Draws the shape."));
    Js("(function () { var s = document.getElementById('summaryContent'); var a = document.createElement('a');"
       " a.className = 'seecref'; a.href = '#'; a.title = 'T:X'; a.textContent = 'two words';"
       " s.appendChild(document.createTextNode(' ')); s.appendChild(a); return true; })()");
    Clicks(WordCentre("Draws"), {0, 100});
    QTRY_COMPARE_WITH_TIMEOUT(SelectionText(), QString("Draws"), qt::testing::kPageAnswerMs);
    Clicks(WordCentre("two"), {0, 100});
    QTRY_COMPARE_WITH_TIMEOUT(SelectionText(), QString("two words"), qt::testing::kPageAnswerMs);
    const QPoint at = WordCentre("shape");
    Clicks(at, {0, 100, 300});
    QTRY_VERIFY_WITH_TIMEOUT(SelectionText().contains("Draws the shape."), qt::testing::kPageAnswerMs);
    Clicks(at, {0, 100, 600});
    QTRY_VERIFY_WITH_TIMEOUT(!SelectionText().contains("Draws the shape."), qt::testing::kPageAnswerMs);
    Presenter().DiscardChanges();
  }

  // The history menu: separators only on the side that has entries.
  void historyMenu() {
    Frame().FillHistoryMenu();
    QStringList rows;
    for (QAction* a : Frame().HistoryMenu()->actions()) rows << (a->isSeparator() ? "-" : a->text());
    QCOMPARE(rows, (QStringList{"Shapes.TShape.Draw"}));
    QVERIFY(!Frame().HistoryMenu()->actions().front()->isEnabled());
  }

  // Docking and undocking keep the page and its pending edits.
  void dockingKeepsThePage() {
    QVERIFY(Presenter().FocusSummary());
    QTest::keyClicks(Target(), " Again");
    QTRY_VERIFY_WITH_TIMEOUT(Presenter().IsModified(), qt::testing::kPageAnswerMs);
    const QUrl page = Frame().Editor().url();
    lens_->setFloating(true);
    QTest::qWait(300);
    lens_->setFloating(false);
    QTest::qWait(300);
    QCOMPARE(Frame().Editor().url(), page);
    QVERIFY(Presenter().IsModified());
    QVERIFY(PageText().contains("Again"));
    Presenter().DiscardChanges();
    buffer_->Undo();
  }

  // The lens losing the focus to another widget of the window saves its
  // pending edits and tells the activation event.
  void leavingTheLensSaves() {
    std::vector<bool> activations;
    qt::TfrmDocumentationViewHost::OnDocumentationLensActivation = [&](qt::TfrmDocumentationViewHost*, bool active) {
      activations.push_back(active);
    };
    window_->activateWindow();
    if (!QTest::qWaitForWindowActive(window_, kWindowMs)) QSKIP("the display gives no window the focus");
    auto* other = new QLineEdit(window_->centralWidget());
    other->show();
    QVERIFY(Presenter().FocusSummary());
    QTest::keyClicks(Target(), " Later");
    QTRY_VERIFY_WITH_TIMEOUT(Presenter().IsModified(), qt::testing::kPageAnswerMs);
    other->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(!Presenter().IsModified(), qt::testing::kServerAnswerMs);
    QVERIFY(buffer_->Text().find("Later") != std::string::npos);
    QVERIFY(!activations.empty());
    QCOMPARE(activations.back(), false);
    qt::TfrmDocumentationViewHost::OnDocumentationLensActivation = nullptr;
    buffer_->Undo();
    QCOMPARE(QString::fromStdString(buffer_->Text()), QString::fromStdString(original_));
    delete other;
  }

  // Showing and hiding the lens, and a desktop that restores it.
  void lensVisibilityEvents() {
    enabled_events_.clear();
    lens_->hide();
    lens_->show();
    QCOMPARE(enabled_events_, (std::vector<std::pair<bool, bool>>{{false, true}, {true, true}}));
    lens_->hide();
    enabled_events_.clear();
    const auto desktop = support::ini::IniFile::parse("[DocumentationView]\nVisible=1\n");
    lens_->LoadWindowState(desktop, "DocumentationView");
    QCOMPARE(enabled_events_, (std::vector<std::pair<bool, bool>>{{true, false}}));
    // Without "Toolbar" and "Tabs" both show.
    QVERIFY(Frame().ToolbarVisible());
    QVERIFY(Frame().GetTabsVisible());
    const auto hidden = support::ini::IniFile::parse("[DocumentationView]\nToolbar=0\nTabs=0\n");
    lens_->LoadWindowState(hidden, "DocumentationView");
    QVERIFY(!Frame().ToolbarVisible());
    QVERIFY(!Frame().GetTabsVisible());
    auto saved = support::ini::IniFile::parse("");
    lens_->SaveWindowState(saved, "DocumentationView");
    QCOMPARE(saved.read_bool("DocumentationView", "Toolbar", true), false);
    lens_->LoadWindowState(support::ini::IniFile::parse(""), "DocumentationView");
    QVERIFY(Frame().ToolbarVisible());
  }

  // Enter in the Format or Check dialog, untouched: OK with Current File.
  void scopeDialogsEnter() {
    for (int i = 0; i < 2; ++i) {
      auto dialog = i == 0 ? qt::CreateFormatDocDialog([] {}) : qt::CreateCheckDocDialog();
      QTimer::singleShot(200, dialog.get(), [d = dialog.get()] { QTest::keyClick(d, Qt::Key_Return); });
      QCOMPARE(dialog->exec(), int(QDialog::Accepted));
      QCOMPARE(int(dialog->GetScopeIndex()), 0);
    }
  }

  // A new frame's page whose load ends without the page (the page file
  // gone before the engine reads it, as a load fails while the engine's
  // page process is not up yet): asked for again, so a page back by then
  // is shown; one that never loads is reported once, naming the file.
  void aPageLoadEndingWithoutThePageIsRetriedOrReported() {
    struct Case {
      const char* name;
      bool back_after_first_failure;
    };
    const Case cases[] = {{"fails once, then loads", true}, {"never loads", false}};
    for (const Case& c : cases) {
      const auto own = NewFrame((dir_ / "frames") + "/" + c.name + "/");
      QMainWindow& window = own->window;
      qt::TDocumentationEditorFrame* frame = own->frame;
      const QStringList& errors = own->errors;
      const QString text = QStringLiteral("Shown after a load that ended without it.");
      frame->Presenter().ShowMessagePage(text.toStdString());
      const std::string page_file = frame->Presenter().PageFile();
      std::string page;
      {
        std::ifstream in(page_file, std::ios::binary);
        page.assign(std::istreambuf_iterator<char>(in), {});
      }
      // Before any event: the engine has not read it yet.
      std::filesystem::remove(page_file);
      int failed = 0;
      connect(&frame->Editor(), &qt::TWebBrowserEx::documentComplete, &window, [&](bool ok) {
        if (ok || ++failed > 1 || !c.back_after_first_failure) return;
        frame_write(page_file, page);
      });
      if (c.back_after_first_failure) {
        QVERIFY2(qt::testing::WaitForFramePage(*frame, text), c.name);
        QCOMPARE(failed, 1);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join("\n")));
        continue;
      }
      QTRY_VERIFY2_WITH_TIMEOUT(!errors.isEmpty(), c.name, qt::testing::kPageLoadMs);
      QVERIFY2(errors[0].contains("did not load") && errors[0].contains(QString::fromStdString(page_file)),
               qPrintable(errors[0]));
      QVERIFY(!frame->Presenter().IsDocumentReady());
      QCOMPARE(failed, doceditor::TDocEditorPresenter::kPageLoadAttempts);
    }
  }

  // Pages of one frame asked for in quick succession, from its start on:
  // the last is shown and nothing is reported. A load the next page
  // replaces has no end of its own. A load that fails (its page file gone)
  // and is replaced a moment later may be reported as failed after the
  // next page was asked for, and that page's own end then never comes: the
  // page is asked for again, and shown.
  void quickSuccessivePagesShowTheLast() {
    struct Case {
      const char* name;
      int gap_ms;
      bool failing_load_between;
    };
    const Case cases[] = {{"at once", 0, false}, {"30 ms apart", 30, false}, {"after a failing load", 20, true}};
    for (const Case& c : cases) {
      const auto own = NewFrame((dir_ / "quick") + "/" + c.name + "/");
      qt::TDocumentationEditorFrame* frame = own->frame;
      const QStringList& errors = own->errors;
      const auto page_text = [](int n) { return QStringLiteral("Quick page %1 of five.").arg(n); };
      for (int n = 1; n <= 5; ++n) {
        if (c.failing_load_between && n > 1) {
          QVERIFY2(qt::testing::WaitForFramePage(*frame, page_text(n - 1)), c.name);
          std::filesystem::remove(frame->Presenter().PageFile());
          frame->Editor().NavigateToPageFile();
        }
        if (c.gap_ms > 0) QTest::qWait(c.gap_ms);
        frame->Presenter().ShowMessagePage(page_text(n).toStdString());
      }
      QVERIFY2(qt::testing::WaitForFramePage(*frame, page_text(5)), c.name);
      QVERIFY2(errors.isEmpty(), qPrintable(errors.join("\n")));
    }
  }
};

}  // namespace doc_editor_frame_test

namespace {
const int kDocEditorFrameTestRegistered = extension::qt::testing::RegisterQtTest(
    "DocEditorFrameTest", [] { return std::make_unique<doc_editor_frame_test::DocEditorFrameTest>(); });
}  // namespace

#include "doc_editor_frame_test.moc"
