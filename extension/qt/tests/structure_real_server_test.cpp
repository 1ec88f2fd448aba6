// The structure view against `lumenar server` of this tree on the example
// project group, read in place: expanding a unit lists its documented
// declarations with the ids the server gives them.
#include <QMainWindow>
#include <QTest>
#include <QTreeView>

#include <memory>
#include <set>
#include <string>

#include "extension/base/main_thread.h"
#include "extension/jsonrpc/file_uri.h"
#include "extension/jsonrpc/pipes.h"
#include "extension/lsp/doc_provider.h"
#include "extension/lsp/language_client.h"
#include "extension/lsp/lumenar_client.h"
#include "extension/qt/structure_view.h"
#include "extension/qt/tests/page_wait.h"
#include "extension/qt/tests/qt_test_registry.h"
#include "extension/qt/tests/structure_fixture.h"
#include "platform/fs/linux_file_system.h"

using extension::qt::testing::kWindowMs;
using extension::qt::TfrmStructureView;
using extension::qt::TStructureTreeModel;

namespace {

#ifdef LUMENAR_EXE
// Runs the structure view against the real server program and compares the rows under one unit
// with the ids the server gives for the same unit. initTestCase builds the chain from the bottom
// up: main thread, fake IDE with the example projects, client, opened project group, documentation
// provider. The test then lays a window over it, and cleanupTestCase takes it apart. Where
// LUMENAR_EXE is not defined the paths are null and the whole case is skipped.
constexpr const char* kStructureServer = LUMENAR_EXE;
constexpr const char* kStructureExamples = LUMENAR_EXAMPLES_DIR;
#else
constexpr const char* kStructureServer = nullptr;
constexpr const char* kStructureExamples = nullptr;
#endif

// Every element id below the records, top-level namespaces left out as the
// tree leaves them out.
void structure_ids(const std::vector<extension::lsp::TDocumentStructureNode>& nodes, bool top,
                   std::set<std::string>& out) {
  for (const auto& node : nodes) {
    // The continue also passes over the namespace's children, so nothing below a top-level
    // namespace is expected. Children are visited with top false, so a namespace deeper down is
    // kept.
    if (top && node.Kind == extension::jsonrpc::TSymbolKind::skNamespace) continue;
    out.insert(node.ElementId);
    structure_ids(node.Children, false, out);
  }
}

}  // namespace

class StructureRealServerTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<extension::base::TMainThreadRegistration> main_thread_;
  std::unique_ptr<extension::qt::testing::StructureFixture> fx_;
  platform::fs::LinuxFileSystem disk_;
  // The launcher inside client_ gets this as a raw pointer, so the factory has to stay alive until
  // client_ is gone.
  std::unique_ptr<extension::jsonrpc::TPipeJsonRpcConnectionFactory> factory_;
  std::unique_ptr<extension::lsp::TLumenarClient> client_;
  std::shared_ptr<extension::lsp::IDocProvider> docs_;
  std::unique_ptr<QMainWindow> window_;
  std::vector<QString> errors_;

 private slots:
  void initTestCase() {
    // This has to come first: root below is built from kStructureExamples, and a std::string may
    // not be made from a null pointer. A skip here keeps the test methods from running.
    if (kStructureServer == nullptr) QSKIP("the lumenar program is not built in this configuration");
    main_thread_ = std::make_unique<extension::base::TMainThreadRegistration>();
    fx_ = std::make_unique<extension::qt::testing::StructureFixture>();
    auto& ide = fx_->ide;
    const std::string root = kStructureExamples;
    // The fixture has already opened a group of its own with App and Lib. They must not show up
    // here; the check for two projects in info, and later for two root rows, depends on it.
    auto group = ide.OpenProjectGroup(root + "/Shapes.groupproj");
    auto geometry = ide.AddProject(root + "/Geometry/Geometry.dproj");
    geometry->project_type = "Package";
    geometry->target_name = root + "/out/Geometry.bpl";
    geometry->modules = {{root + "/Geometry/Geometry.Shapes.pas", ""}, {root + "/Geometry/Geometry.Core.pas", ""}};
    auto viewer = ide.AddProject(root + "/Viewer/Viewer.dproj");
    viewer->target_name = root + "/out/Viewer.exe";
    viewer->modules = {{root + "/Viewer/Viewer.Report.pas", ""}};
    ide.SetActiveProject(geometry);

    factory_ = std::make_unique<extension::jsonrpc::TPipeJsonRpcConnectionFactory>();
    std::vector<std::exception_ptr> reported;
    client_ = std::make_unique<extension::lsp::TLumenarClient>(
        std::make_shared<extension::lsp::TLanguageServerLauncher>(factory_.get()),
        extension::lsp::TServerCommandLine{kStructureServer, {"server", "-v"}}, extension::jsonrpc::TCommandOptions{},
        ide, disk_, [&](std::exception_ptr e) { reported.push_back(e); });
    client_->Start();
    QVERIFY2(reported.empty(), qPrintable(reported.empty() ? QString() : extension::qt::ErrorText(reported.front())));
    const auto info = extension::lsp::TLumenarClient::CreateProjectGroupInfo(group, disk_);
    QCOMPARE(info.Projects.size(), size_t(2));
    auto opened = extension::lsp::SendDidOpenProjectGroup(client_->LanguageClient()->Connection(), info,
                                                          extension::jsonrpc::TProjectIdentifier{info.Projects[0].Uri});
    QVERIFY(opened != nullptr);
    // Blocks until the request has finished, so that the view's first question about a unit does
    // not overtake the opening of the group.
    opened->Wait();
    docs_ = std::make_shared<extension::lsp::TDocProvider>(client_.get());
  }

  void expandingAUnitListsItsDeclarationsWithTheServersIds() {
    const std::string unit = std::string(kStructureExamples) + "/Geometry/Geometry.Shapes.pas";
    window_ = std::make_unique<QMainWindow>();
    window_->setWindowTitle("Structure of the example group");
    auto* view = new TfrmStructureView;
    view->OnError = [this](std::exception_ptr e) { errors_.push_back(extension::qt::ErrorText(e)); };
    window_->setCentralWidget(view);
    window_->resize(520, 780);
    // The tree comes from the fixture's IDE, but the documentation from the real client through
    // docs_, not from the fixture's counting provider. OnError is set beforehand so that no
    // failure of the first load is missed.
    view->Initialize(std::make_shared<extension::ide::TStructureTreeDataProvider>(fx_->ide, docs_), fx_->list);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get(), kWindowMs));

    TStructureTreeModel* model = view->TreeController->Model();
    QCOMPARE(model->rowCount({}), 2);
    const QModelIndex geometry = model->index(0, 0, {});
    QCOMPARE(geometry.data().toString(), QString("Geometry.bpl"));
    QVERIFY(geometry.data(Qt::FontRole).value<QFont>().bold());
    view->tvStructure->expand(geometry);
    QCOMPARE(model->rowCount(geometry), 2);
    const QModelIndex core = model->index(0, 0, geometry);
    const QModelIndex shapes = model->index(1, 0, geometry);
    QCOMPARE(core.data().toString(), QString("Geometry.Core"));
    QCOMPARE(shapes.data().toString(), QString("Geometry.Shapes"));
    QCOMPARE(shapes.data(TStructureTreeModel::IdRole).toString().toStdString(), unit);

    // Expanding the unit loads it from the server; every row below it, all
    // levels expanded, carries the id the server gave.
    view->tvStructure->expand(shapes);
    QTRY_VERIFY_WITH_TIMEOUT(model->rowCount(shapes) > 0, kWindowMs);
    QVERIFY2(errors_.empty(), qPrintable(errors_.empty() ? QString() : errors_.front()));
    std::set<std::string> shown;
    // Walks the tree with a stack instead of recursion. The unit itself is the starting point and
    // is not put into shown, which matches expected, where only declarations are collected. Levels
    // that are not loaded yet would count as 0 rows, hence the fetchMore before rowCount.
    std::vector<QModelIndex> pending{shapes};
    while (!pending.empty()) {
      const QModelIndex at = pending.back();
      pending.pop_back();
      if (model->canFetchMore(at)) model->fetchMore(at);
      for (int i = 0; i < model->rowCount(at); ++i) {
        const QModelIndex row = model->index(i, 0, at);
        shown.insert(row.data(TStructureTreeModel::IdRole).toString().toStdString());
        pending.push_back(row);
      }
    }
    const auto direct =
        docs_->GetStructure(extension::jsonrpc::TTextDocumentIdentifier{extension::jsonrpc::FilePathToUri(unit)},
                            extension::base::TCancellationTokenSource::Never()->GetToken())
            ->GetResult();
    std::set<std::string> expected;
    structure_ids(direct, true, expected);
    QVERIFY(!expected.empty());
    QCOMPARE(shown, expected);
    // Known names, in case the view and the direct answer should agree on ids of another form.
    for (const char* id : {"Geometry.Shapes.TShape", "Geometry.Shapes.TCircle", "Geometry.Shapes.TPolygon"}) {
      QVERIFY2(shown.count(id) == 1, id);
    }
    // The rows of the unit come in name order.
    QStringList names;
    for (int i = 0; i < model->rowCount(shapes); ++i) names << model->index(i, 0, shapes).data().toString();
    QStringList sorted = names;
    // A stable sort leaves rows with equal captions in their shown order, so ties cannot fail the
    // comparison.
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
      return extension::ide::CompareText(a.toStdString(), b.toStdString()) < 0;
    });
    QCOMPARE(names, sorted);

    // The classes open, for the screenshot.
    for (int i = 0; i < model->rowCount(shapes); ++i) {
      const QModelIndex row = model->index(i, 0, shapes);
      if (row.data().toString() == "TShape" || row.data().toString() == "TCircle") view->tvStructure->expand(row);
    }
    view->tvStructure->setCurrentIndex(model->index(0, 0, shapes));
    // Comes after setCurrentIndex, which may scroll on its own and would undo this position.
    view->tvStructure->scrollTo(geometry, QAbstractItemView::PositionAtTop);
    view->tvStructure->setFocus();
    extension::qt::testing::structure_screenshot("extension_qt_structure_real_server");
  }

  void cleanupTestCase() {
    // Users go before what they use: the window before the provider and the image list its view
    // was given, the client before the factory, and the main thread registration last. After a
    // skip the pointers are null and the resets do nothing.
    window_.reset();
    client_.reset();
    docs_.reset();
    factory_.reset();
    fx_.reset();
    main_thread_.reset();
  }
};

namespace {
const int kStructureRealServerTest = extension::qt::testing::RegisterQtTest(
    "StructureRealServerTest", [] { return std::make_unique<StructureRealServerTest>(); });
}  // namespace

#include "structure_real_server_test.moc"
