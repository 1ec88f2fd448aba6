// The documentation windows as the loaded extension drives them, on the
// fake IDE with the real `lumenar server` started by the bootstrapper: the
// lens and the Navigator open from their commands, and a restart of the
// server reaches both (new provider for the presenters and the lens's caret
// follower, a new data provider for the open structure view), while the old
// provider fails instead of reaching the freed client. Unloading frees them.
#include <QMainWindow>
#include <csignal>
#include <unistd.h>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "extension/base/exceptions.h"
#include "extension/base/main_thread.h"
#include "extension/base/threading.h"
#include "extension/doceditor/lens_controller.h"
#include "extension/doceditor/presenter.h"
#include "extension/ide/bootstrap.h"
#include "extension/ide/entry_point.h"
#include "extension/jsonrpc/file_uri.h"
#include "extension/qt/doc_forms.h"
#include "extension/qt/doc_navigator.h"
#include "extension/qt/doc_views.h"
#include "extension/qt/structure_view.h"
#include "extension/qt/tests/qt_test_registry.h"
#include "platform/fs/temp_dir.h"
#include "platform/ide/fake_ide.h"
#include "support/ini/ini.h"

namespace doc_views_test {

using namespace extension;
using namespace std::chrono_literals;
namespace pide = platform::ide;

#ifdef LUMENAR_EXE
constexpr const char* kViewsServer = LUMENAR_EXE;
#else
constexpr const char* kViewsServer = nullptr;
#endif

constexpr const char* kViewsUnit =
    "unit Shapes;\n\ninterface\n\ntype\n  /// <summary>A shape.</summary>\n  TShape = class\n  public\n"
    "    /// <summary>Draws the shape.</summary>\n    procedure Draw;\n"
    "    /// <summary>Moves the shape.</summary>\n    procedure Move;\n  end;\n\n"
    "implementation\n\nprocedure TShape.Draw;\nbegin\nend;\n\nprocedure TShape.Move;\nbegin\nend;\n\nend.\n";

std::vector<std::shared_ptr<pide::IWizard>>& views_wizards() {
  static std::vector<std::shared_ptr<pide::IWizard>> wizards;
  return wizards;
}

void views_write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The `lumenar` processes this process started.
std::vector<pid_t> views_server_children() {
  std::vector<pid_t> pids;
  if (kViewsServer == nullptr) return pids;
  const std::string server = std::filesystem::canonical(kViewsServer).string();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path() / "exe", ec).string() != server || ec) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string field;
    for (int i = 0; i < 4 && stat >> field; ++i) {
    }
    if (field == std::to_string(getpid())) pids.push_back(static_cast<pid_t>(std::stoi(pid)));
  }
  return pids;
}

int32_t views_line_of(const std::string& text, const std::string& line) {
  const size_t at = text.find(line);
  return static_cast<int32_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
}

// A provider that answers at once and counts what it is asked: the caret's
// element is Shapes.TShape.Draw, structures are empty, loads succeed.
class DocViewsProvider final : public lsp::IDocProvider {
 public:
  std::atomic<int> enclosing{0}, loads{0}, structures{0};
  std::shared_ptr<base::ITask<std::vector<lsp::TDocumentStructureNode>>> GetStructure(
      const lsp::TTextDocumentIdentifier&, base::TCancellationToken token) override {
    ++structures;
    return base::TTask<>::Run([] { return std::vector<lsp::TDocumentStructureNode>{}; }, token);
  }
  std::shared_ptr<base::ITask<lsp::TEnclosingElementResponse>> GetEnclosingElement(
      const lsp::TTextDocumentPositionParams& params, base::TCancellationToken token) override {
    ++enclosing;
    const std::string uri = params.TextDocument.fUri;
    return base::TTask<>::Run(
        [uri] { return lsp::TEnclosingElementResponse{lsp::TElementInfo{"Shapes.TShape.Draw", {uri, {}, {}}}, {}}; },
        token);
  }
  std::shared_ptr<base::ITask<>> LoadDocumentation(const lsp::TLoadDocumentationParams&,
                                                   base::TCancellationToken token) override {
    ++loads;
    return base::TTask<>::Run([] {}, token);
  }
  std::shared_ptr<base::ITask<lsp::TWorkspaceEdit>> SaveDocumentation(const lsp::TSaveDocumentationParams&,
                                                                       base::TCancellationToken token) override {
    return base::TTask<>::Run([] { return lsp::TWorkspaceEdit{}; }, token);
  }
  std::shared_ptr<base::ITask<std::optional<lsp::TSymbolLocation>>> ResolveElement(
      const lsp::TResolveElementParams&, base::TCancellationToken token) override {
    return base::TTask<>::Run([] { return std::optional<lsp::TSymbolLocation>{}; }, token);
  }
  std::shared_ptr<base::ITask<std::vector<lsp::TRange>>> GetDocCommentRanges(const lsp::TTextDocumentIdentifier&,
                                                                              base::TCancellationToken token) override {
    return base::TTask<>::Run([] { return std::vector<lsp::TRange>{}; }, token);
  }
  std::shared_ptr<base::ITask<std::vector<lsp::TDocumentDiagnostics>>> CheckDoc(const lsp::TScope&,
                                                                                base::TCancellationToken token) override {
    return base::TTask<>::Run([] { return std::vector<lsp::TDocumentDiagnostics>{}; }, token);
  }
  std::shared_ptr<base::ITask<lsp::TWorkspaceEdit>> FormatDoc(const lsp::TScope&, lsp::TDocCommentFormat,
                                                              base::TCancellationToken token) override {
    return base::TTask<>::Run([] { return lsp::TWorkspaceEdit{}; }, token);
  }
};

class DocViewsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<base::TMainThreadRegistration> main_thread_;
  QTimer pump_;
  std::unique_ptr<platform::fs::TempDir> dir_;
  std::unique_ptr<pide::FakeIde> ide_;
  std::shared_ptr<pide::FakeSourceEditor> buffer_;
  QMainWindow* window_ = nullptr;
  qt::TDocumentationViews* views_ = nullptr;
  ide::TBootstrapper* boot_ = nullptr;
  QStringList errors_;

  // The extension as the IDE loads it, over the real server.
  bool Load() {
    views_wizards().clear();
    const bool loaded = ide::InitWizard(
        ide_.get(), ide_.get(),
        [](const std::shared_ptr<pide::IWizard>& wizard) {
          views_wizards().push_back(wizard);
          return true;
        },
        nullptr, tessel::ExtensionClassOf<ide::TBootstrapper>(),
        [this](std::exception_ptr e) {
          try {
            std::rethrow_exception(e);
          } catch (const std::exception& ex) {
            errors_ << ex.what();
          }
        });
    if (!loaded) return false;
    auto* loader = dynamic_cast<tessel::TExtensionLoader*>(views_wizards().at(0).get());
    boot_ = dynamic_cast<ide::TBootstrapper*>(loader->Extension());
    return boot_ != nullptr && views_ != nullptr;
  }


  qt::TfrmDocumentationViewHost* Lens() { return views_->LensForm(); }
  // The lens command at `line` shows `element`.
  bool LensOpensAt(const std::string& line, const std::string& element) {
    buffer_->View(0)->MoveCaret(views_line_of(kViewsUnit, line), 10);
    if (!boot_->DataModule().actDocumentationLens->Execute()) return false;
    return QTest::qWaitFor(
        [&] {
          const auto& active = Lens()->GetPresenter().GetActiveElement();
          return active && active->ElementId == element;
        },
        20000);
  }
  // The lens shows `element` after the caret rested at `line`.
  bool LensFollowsTo(const std::string& line, const std::string& element) {
    buffer_->View(0)->MoveCaret(views_line_of(kViewsUnit, line), 10);
    ide_->AdvanceTime(10ms);
    ide_->AdvanceTime(400ms);
    return QTest::qWaitFor(
        [&] {
          const auto& active = Lens()->GetPresenter().GetActiveElement();
          return active && active->ElementId == element;
        },
        20000);
  }

 private slots:
  void initTestCase() {
    main_thread_ = std::make_unique<base::TMainThreadRegistration>();
    connect(&pump_, &QTimer::timeout, [] { base::CheckSynchronize(); });
    pump_.start(2);
  }

  void init() {
    errors_.clear();
    dir_ = std::make_unique<platform::fs::TempDir>("lumenar-doc-views");
    ide_ = std::make_unique<pide::FakeIde>();
    const std::string app = *dir_ / "App";
    const std::string dpr = "program App;\n\nuses\n  Shapes in 'Shapes.pas';\n\nbegin\nend.\n";
    views_write(app + "/Shapes.pas", kViewsUnit);
    views_write(app + "/App.dpr", dpr);
    views_write(app + "/App.dproj", "<Project><PropertyGroup><MainSource>App.dpr</MainSource></PropertyGroup></Project>\n");
    ide_->OpenProjectGroup(*dir_ / "Group.groupproj");
    auto project = ide_->AddProject(app + "/App.dproj", app + "/App.dpr", dpr);
    project->modules = {{app + "/Shapes.pas", ""}};
    ide_->SetActiveProject(project);
    buffer_ = ide_->OpenFile(app + "/Shapes.pas", kViewsUnit);

    ide::EnvVars().clear();
    if (kViewsServer != nullptr) ide::EnvVars()["LUMENAR_CLI_PATH"] = kViewsServer;
    ide::TBootstrapper::Settings() = {*dir_ / "root",         "1.0.0.0", *dir_ / "data/Settings.ini",
                                      *dir_ / "data/Logs/",   *dir_ / "data/Logs/lumenar-server.log",
                                      *dir_ / "data/Updates", *dir_ / "data/UpdateSchedule.ini"};
    window_ = new QMainWindow;
    window_->setCentralWidget(new QWidget);
    window_->resize(1000, 640);
    window_->show();
    ide::TBootstrapUi& ui = ide::TBootstrapper::Ui();
    ui = {};
    ui.ShortcutsFrameClass = [] { return std::unique_ptr<pide::TCustomFrame>(); };
    ui.UpdateFrameClass = [] { return std::unique_ptr<pide::TCustomFrame>(); };
    ui.ShowError = [this](const std::string& text) { errors_ << QString::fromStdString(text); };
    ui.CreateDocumentationViews = [this](ide::TBootstrapper& boot) -> std::unique_ptr<ide::IDocumentationViews> {
      auto views = std::make_unique<qt::TDocumentationViews>(boot, [this] { return window_; });
      views_ = views.get();
      return views;
    };
  }

  void cleanup() {
    views_wizards().clear();
    boot_ = nullptr;
    views_ = nullptr;
    delete window_;
    window_ = nullptr;
    ide::TBootstrapper::Ui() = {};
    ide::EnvVars().clear();
    buffer_.reset();
    ide_.reset();
    dir_.reset();
  }

  // Without a server: the views made by a bootstrapper that was not
  // activated take each provider they are handed; every window, the lens's
  // caret follower and the Navigator's tree ask the newest one only.
  void newProviderReachesEveryWindow() {
    ide::TBootstrapper boot(*ide_);
    QVERIFY(views_ != nullptr);
    auto first = std::make_shared<DocViewsProvider>();
    auto second = std::make_shared<DocViewsProvider>();
    views_->SetDocProvider(first);
    buffer_->View(0)->MoveCaret(views_line_of(kViewsUnit, "    procedure Draw;"), 10);
    views_->ShowDocumentationLens();
    QCOMPARE(first->enclosing.load(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(first->loads.load() >= 1, 10000);
    views_->ShowDocumentationNavigator();
    const auto first_tree = views_->Navigator()->fStructureView->TreeController->DataProvider();

    views_->SetDocProvider(second);
    const int first_enclosing = first->enclosing.load();
    const int first_loads = first->loads.load();
    QVERIFY(views_->Navigator()->fStructureView->TreeController->DataProvider() != first_tree);
    QVERIFY(views_->Navigator()->fStructureView->TreeController->Model()->rowCount(QModelIndex()) > 0);
    // The caret follower asks the new provider.
    buffer_->View(0)->MoveCaret(views_line_of(kViewsUnit, "    procedure Move;"), 10);
    ide_->AdvanceTime(10ms);
    ide_->AdvanceTime(400ms);
    QTRY_COMPARE_WITH_TIMEOUT(second->enclosing.load(), 1, 10000);
    // Both presenters load through it.
    views_->LensForm()->GetPresenter().Reload();
    views_->Navigator()->GetPresenter().SetActiveElement(views_->LensForm()->GetPresenter().GetActiveElement());
    QTRY_VERIFY_WITH_TIMEOUT(second->loads.load() >= 2, 10000);
    QCOMPARE(first->enclosing.load(), first_enclosing);
    QCOMPARE(first->loads.load(), first_loads);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join("\n")));
  }

  // Typed into the lens and the IDE asks about modified buffers at once,
  // before the save timer and the page's own report: the edit is in the
  // buffer when the IDE looks.
  void pageEditIsInTheBufferWhenTheIdeAsks() {
    if (kViewsServer == nullptr) QSKIP("the lumenar program is not built in this configuration");
    QVERIFY2(Load(), qPrintable(errors_.join("\n")));
    buffer_->View(0)->MoveCaret(views_line_of(kViewsUnit, "    procedure Draw;"), 10);
    QVERIFY(boot_->DataModule().actDocumentationLens->Execute());
    QTRY_VERIFY_WITH_TIMEOUT(Lens()->GetPresenter().GetActiveElement().has_value(), 20000);
    auto js = [this](const QString& script) { return Lens()->EditorFrame().Editor().Evaluate(script); };
    QTRY_VERIFY_WITH_TIMEOUT(js("!!document.getElementById('summaryContent') && window.__lumenarFrame === true").toBool(),
                             20000);
    QVERIFY(Lens()->GetPresenter().IsDesignMode());
    QVERIFY(js("var e = document.getElementById('summaryContent'); var r = document.createRange();"
               " r.selectNodeContents(e); r.collapse(false); var s = window.getSelection(); s.removeAllRanges();"
               " s.addRange(r); document.execCommand('insertText', false, ' Quickly'); true")
                .toBool());
    ide_->QuerySave();
    QVERIFY2(buffer_->Text().find("Draws the shape. Quickly") != std::string::npos, buffer_->Text().c_str());
    QVERIFY(!Lens()->GetPresenter().IsModified());
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join("\n")));
  }

  // The lens in the IDE's desktop: a desktop that had it visible without
  // its tool bar shows it so, and it follows the caret; the desktop saved
  // then holds "Visible", "Toolbar" and "Tabs" as the lens has them.
  void lensStateIsKeptInTheDesktop() {
    if (kViewsServer == nullptr) QSKIP("the lumenar program is not built in this configuration");
    QVERIFY2(Load(), qPrintable(errors_.join("\n")));
    QVERIFY(Lens() == nullptr);
    ide_->LoadDesktop(support::ini::IniFile::parse("[DocumentationView]\nVisible=1\nToolbar=0\n"));
    QVERIFY(Lens() != nullptr);
    QTRY_VERIFY(Lens()->isVisible());
    QVERIFY(!Lens()->EditorFrame().ToolbarVisible());
    QVERIFY(Lens()->EditorFrame().GetTabsVisible());
    QVERIFY(LensFollowsTo("    procedure Draw;", "Shapes.TShape.Draw"));
    Lens()->TabsAction()->setChecked(false);
    support::ini::IniFile saved = ide_->SaveDesktop();
    QVERIFY(saved.read_bool("DocumentationView", "Visible", false));
    QCOMPARE(saved.read_string("DocumentationView", "Toolbar", ""), std::string("0"));
    QCOMPARE(saved.read_string("DocumentationView", "Tabs", ""), std::string("0"));
    Lens()->hide();
    QVERIFY(!ide_->SaveDesktop().read_bool("DocumentationView", "Visible", true));
    // A desktop without the lens's keys shows nothing new.
    ide_->LoadDesktop(support::ini::IniFile::parse("[DocumentationView]\n"));
    QVERIFY(!Lens()->isVisible());
    QVERIFY(Lens()->EditorFrame().ToolbarVisible());
    // Unloaded, the lens is no longer kept.
    views_wizards().clear();
    QVERIFY(ide_->desktop_forms.empty());
  }

  // The server killed under the lens: the user is told how it ended and how
  // to restart it, the lens shows that instead of its stale page, later
  // requests fail "Pipe closed.", and a restart brings the lens back.
  void aDeadServerIsReported() {
    if (kViewsServer == nullptr) QSKIP("the lumenar program is not built in this configuration");
    const std::vector<pid_t> before = views_server_children();
    QVERIFY2(Load(), qPrintable(errors_.join("\n")));
    QVERIFY(LensOpensAt("    procedure Draw;", "Shapes.TShape.Draw"));
    std::vector<pid_t> now;
    QTRY_VERIFY_WITH_TIMEOUT((now = views_server_children()).size() == before.size() + 1, 10000);
    pid_t server = 0;
    for (pid_t pid : now)
      if (std::find(before.begin(), before.end(), pid) == before.end()) server = pid;
    QVERIFY(server > 0);
    ::kill(server, SIGKILL);
    const QString told = QStringLiteral(
        "The Lumenar server stopped (ended by signal 9). Restart it with Lumenar > Tools > Restart Lumenar Server.");
    QTRY_VERIFY_WITH_TIMEOUT(errors_.contains(told), 20000);
    QCOMPARE(errors_.size(), 1);
    auto js = [this](const QString& script) { return Lens()->EditorFrame().Editor().Evaluate(script); };
    QTRY_VERIFY_WITH_TIMEOUT(js("document.body ? document.body.innerText : ''").toString().contains(told), 10000);
    std::shared_ptr<base::ITask<>> later =
        boot_->SharedDocProvider()->GetStructure({jsonrpc::FilePathToUri(buffer_->FileName())}, {});
    QVERIFY(base::WaitOnMainThread(later, 10000));
    QVERIFY(later->GetException() != nullptr);
    try {
      std::rethrow_exception(later->GetException()->InnerExceptions(0));
    } catch (const std::exception& e) {
      QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Pipe closed."));
    }
    QVERIFY(boot_->DataModule().actRestartLumenarServer->Execute());
    QVERIFY(LensFollowsTo("    procedure Move;", "Shapes.TShape.Move"));
    QCOMPARE(errors_.size(), 1);
  }

  // The lens command shows the element at the caret; after a restart the
  // caret follower and the presenter talk to the new server, the open
  // Navigator's tree is rebuilt over it, and the old provider fails.
  void restartReachesEveryOpenWindow() {
    if (kViewsServer == nullptr) QSKIP("the lumenar program is not built in this configuration");
    QVERIFY2(Load(), qPrintable(errors_.join("\n")));
    buffer_->View(0)->MoveCaret(views_line_of(kViewsUnit, "    procedure Draw;"), 10);
    QVERIFY(boot_->DataModule().actDocumentationLens->Execute());
    QVERIFY(Lens() != nullptr);
    QVERIFY(Lens()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(Lens()->GetPresenter().GetActiveElement().has_value(), 20000);
    QCOMPARE(QString::fromStdString(Lens()->GetPresenter().GetActiveElement()->ElementId),
             QStringLiteral("Shapes.TShape.Draw"));

    QVERIFY(boot_->DataModule().actDocumentationNavigator->Execute());
    QPointer<qt::TfrmDocNavigator> navigator = views_->Navigator();
    QVERIFY(!navigator.isNull());
    QVERIFY(navigator->isVisible());
    const auto first_tree = navigator->fStructureView->TreeController->DataProvider();
    QVERIFY(first_tree != nullptr);
    // The active file is revealed: the unit's row is selected.
    QTRY_VERIFY_WITH_TIMEOUT(!navigator->fStructureView->TreeController->Selection().empty(), 20000);

    const std::shared_ptr<lsp::TDocProvider> old_provider = boot_->SharedDocProvider();
    QVERIFY(boot_->DataModule().actRestartLumenarServer->Execute());
    QVERIFY(boot_->SharedDocProvider() != old_provider);
    QVERIFY(old_provider->Closed());
    // A window that kept the old provider gets a failed task, not a crash.
    std::shared_ptr<base::ITask<>> stale =
        old_provider->GetStructure({jsonrpc::FilePathToUri(buffer_->FileName())}, {});
    QVERIFY(base::WaitOnMainThread(stale, 10000));
    const base::EAggregateException* error = stale->GetException();
    QVERIFY2(error != nullptr && error->InnerExceptionCount() == 1, "the stale request answered");
    try {
      std::rethrow_exception(error->InnerExceptions(0));
    } catch (const std::exception& e) {
      QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Pipe closed."));
    }

    // The Navigator's tree is built again over the new server, and its
    // selection still drives its page.
    QVERIFY(navigator->fStructureView->TreeController->DataProvider() != first_tree);
    QVERIFY(navigator->fStructureView->TreeController->Model()->rowCount(QModelIndex()) > 0);
    // The lens follows the caret through the new server.
    QVERIFY(LensFollowsTo("    procedure Move;", "Shapes.TShape.Move"));
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join("\n")));

    // Both presenters took the library's note configuration: Insert Note
    // runs for every kind instead of stopping at a missing configuration,
    // and in the lens's design page the note carries the configured title.
    QVERIFY(boot_->XmlDocConfiguration() != nullptr);
    for (doceditor::TDocEditorPresenter* presenter : {&Lens()->GetPresenter(), &navigator->GetPresenter()}) {
      for (int kind = 0; kind <= 10; ++kind) {
        try {
          presenter->InsertNote(kind);
        } catch (const std::exception& e) {
          QFAIL(e.what());
        }
      }
    }
    QVERIFY(Lens()->GetPresenter().IsDesignMode());
    auto js = [this](const QString& script) { return Lens()->EditorFrame().Editor().Evaluate(script); };
    QVERIFY(js("var e = document.querySelector('[contenteditable=true]'); if (e) { var r = document.createRange();"
               " r.selectNodeContents(e); r.collapse(false); var s = window.getSelection(); s.removeAllRanges();"
               " s.addRange(r); } !!e")
                .toBool());
    Lens()->GetPresenter().InsertNote(3);  // "caller"
    QTRY_COMPARE_WITH_TIMEOUT(
        js("var l = document.querySelector('[data-a-type=caller] .label'); l ? l.textContent : ''").toString(),
        QStringLiteral("Notes to Callers"), 10000);

    // Unloading frees both windows.
    QPointer<qt::TfrmDocumentationViewHost> lens = Lens();
    views_wizards().clear();
    QVERIFY(lens.isNull());
    QVERIFY(navigator.isNull());
  }
};

namespace {
const int kDocViewsTest =
    extension::qt::testing::RegisterQtTest("DocViewsTest", [] { return std::make_unique<DocViewsTest>(); });
}  // namespace

}  // namespace doc_views_test

#include "doc_views_test.moc"
