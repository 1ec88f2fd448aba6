// The Documentation Navigator over the fake IDE's project group: the page
// follows the tree's selection, a page link reveals its node, and the
// placement goes to LastRun.ini when the window closes.
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <fstream>
#include <memory>
#include <sstream>

#include "extension/base/main_thread.h"
#include "extension/doceditor/history_adapter.h"
#include "extension/doceditor/presenter.h"
#include "extension/doceditor/tests/doceditor_fakes.h"
#include "extension/qt/doc_editor_frame.h"
#include "extension/qt/doc_navigator.h"
#include "extension/qt/structure_view.h"
#include "extension/qt/tests/page_wait.h"
#include "extension/qt/tests/qt_test_registry.h"
#include "extension/qt/tests/structure_fixture.h"

using extension::qt::testing::kWindowMs;

namespace doc_navigator_test {

using namespace extension;

class DocNavigatorTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<base::TMainThreadRegistration> main_thread_;
  std::unique_ptr<qt::testing::StructureFixture> fx_;
  std::shared_ptr<doceditor::testing::FakeDocProvider> docs_;
  std::unique_ptr<QTemporaryDir> dir_;
  QPointer<qt::TfrmDocNavigator> navigator_;
  QTimer pump_;
  size_t answered_ = 0;

  qt::TfrmDocNavigator* Open(const std::string& last_run) {
    auto* window = new qt::TfrmDocNavigator(fx_->ide, std::make_unique<doceditor::TDocHistoryAdapter>(),
                                            dir_->path().toStdString() + "/", last_run);
    window->fStructureView->Initialize(fx_->NewProvider(), fx_->list);
    window->ConnectSelection();
    window->GetPresenter().SetDocProvider(docs_);
    window->show();
    return window;
  }
  // Answers the loads asked for so far as the server would (the newest
  // last): a page naming the element, with a link to another one.
  bool AnswerLoad() {
    if (!QTest::qWaitFor([&] { return docs_->LoadCount() > answered_; }, kWindowMs)) return false;
    for (const size_t count = docs_->LoadCount(); answered_ < count; ++answered_) {
      const lsp::TLoadDocumentationParams load = docs_->loads[answered_];
      std::ofstream(load.OutputPath, std::ios::binary)
          << "<!DOCTYPE html><html><head><title>" << load.ElementId << "</title></head>"
          << "<body style=\"font-family:sans-serif\"><h1>" << load.ElementId << "</h1><p>Shown in the <b>"
          << load.Layout << "</b> layout. See <a href=\"#\">M:Shapes.TShape.Move</a>.</p></body></html>";
      docs_->ReleaseLoad(answered_);
    }
    return true;
  }
  ide::TFileNode* Shapes() {
    auto provider = navigator_->fStructureView->TreeController->DataProvider();
    if (provider->GetChildCount(nullptr) < 1) return nullptr;
    auto* app = static_cast<ide::TProjectNode*>(provider->GetChild(nullptr, 0));
    ide::TFileNode* shapes = app->FindFileByName("Shapes");
    if (shapes != nullptr) provider->GetChildCount(shapes);
    return shapes;
  }

 private slots:
  void init() {
    main_thread_ = std::make_unique<base::TMainThreadRegistration>();
    connect(&pump_, &QTimer::timeout, [] { base::CheckSynchronize(); });
    pump_.start(2);
    fx_ = std::make_unique<qt::testing::StructureFixture>();
    docs_ = std::make_shared<doceditor::testing::FakeDocProvider>();
    dir_ = std::make_unique<QTemporaryDir>();
    answered_ = 0;
  }
  void cleanup() {
    delete navigator_.data();
    pump_.stop();
    pump_.disconnect();
    docs_.reset();
    fx_.reset();
    dir_.reset();
    main_thread_.reset();
  }

  void selectionShowsItsPageAndALinkRevealsItsNode() {
    navigator_ = Open(dir_->filePath("LastRun.ini").toStdString());
    QVERIFY(QTest::qWaitForWindowExposed(navigator_.data(), kWindowMs));
    navigator_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(navigator_.data(), kWindowMs));
    QCOMPARE(navigator_->windowTitle(), QString("Documentation Navigator"));
    ide::TFileNode* shapes = Shapes();
    QVERIFY(shapes != nullptr);
    auto* draw = shapes->FindNodeById("Shapes.TShape.Draw");
    auto* move = shapes->FindNodeById("Shapes.TShape.Move");
    QVERIFY(draw != nullptr && move != nullptr);
    auto& tree = *navigator_->fStructureView->TreeController;

    // A unit shows its own page, named by its base name.
    tree.Reveal(shapes, qt::TRevealOption::roSelect | qt::TRevealOption::roFocus);
    QVERIFY(AnswerLoad());
    QCOMPARE(docs_->loads.back().ElementId, std::string("Shapes"));
    // A declaration shows its page, laid out for the big window.
    tree.Reveal(draw, qt::TRevealOption::roSelect | qt::TRevealOption::roFocus);
    QVERIFY(AnswerLoad());
    QCOMPARE(docs_->loads.back().ElementId, std::string("Shapes.TShape.Draw"));
    QCOMPARE(docs_->loads.back().Layout, std::string("normal"));
    QCOMPARE(docs_->loads.back().TextDocument.fUri, jsonrpc::FilePathToUri("C:\\src\\App\\Shapes.pas"));

    // A link of the page reveals the declaration it names, and the page
    // follows.
    navigator_->GetPresenter().RequestNavigate("M:Shapes.TShape.Move");
    QTRY_VERIFY_WITH_TIMEOUT(!tree.Selection().empty() && tree.Selection().front() == move, kWindowMs);
    QVERIFY(AnswerLoad());
    QCOMPARE(docs_->loads.back().ElementId, std::string("Shapes.TShape.Move"));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(navigator_->fStructureView->tvStructure));
    // A link naming nothing in the unit changes nothing.
    const size_t loads = docs_->LoadCount();
    navigator_->GetPresenter().RequestNavigate("M:Shapes.Nowhere");
    QTest::qWait(50);
    QCOMPARE(tree.Selection().front(), static_cast<ide::TStructureNode*>(move));
    QCOMPARE(docs_->LoadCount(), loads);
    // The page shown is the last element's.
    QTRY_COMPARE_WITH_TIMEOUT(navigator_->fEditorFrame->Editor().title(), QString("Shapes.TShape.Move"), kWindowMs);
    qt::testing::structure_screenshot("extension_qt_doc_navigator");
  }

  // The placement is written on closing and read by the next window; a
  // folder that cannot be made does not keep the window open.
  void placementInLastRunAndClosingWithoutIt() {
    const std::string last_run = dir_->filePath("data/LastRun.ini").toStdString();
    navigator_ = Open(last_run);
    QVERIFY(QTest::qWaitForWindowExposed(navigator_.data(), kWindowMs));
    navigator_->setGeometry(120, 90, 700, 500);
    QTest::qWait(50);
    const QRect placed = navigator_->geometry();
    navigator_->close();
    QTRY_VERIFY_WITH_TIMEOUT(navigator_.isNull(), kWindowMs);
    std::ifstream in(last_run);
    std::stringstream text;
    text << in.rdbuf();
    QVERIFY2(text.str().find("[TfrmDocNavigator]") != std::string::npos, text.str().c_str());
    navigator_ = Open(last_run);
    QVERIFY(QTest::qWaitForWindowExposed(navigator_.data(), kWindowMs));
    QTRY_COMPARE_WITH_TIMEOUT(navigator_->geometry().size(), placed.size(), kWindowMs);
    delete navigator_.data();

    // LastRun.ini's folder would be below a plain file.
    std::ofstream(dir_->filePath("blocker").toStdString()) << "x";
    navigator_ = Open(dir_->filePath("blocker/LastRun.ini").toStdString());
    QVERIFY(QTest::qWaitForWindowExposed(navigator_.data(), kWindowMs));
    navigator_->close();
    QTRY_VERIFY_WITH_TIMEOUT(navigator_.isNull(), kWindowMs);
  }
};

namespace {
const int kDocNavigatorTest = extension::qt::testing::RegisterQtTest(
    "DocNavigatorTest", [] { return std::make_unique<DocNavigatorTest>(); });
}  // namespace

}  // namespace doc_navigator_test

#include "doc_navigator_test.moc"
