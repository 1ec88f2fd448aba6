// The structure view and its path bar over the IDE fake and a counting
// documentation provider.
#include <QMainWindow>
#include <QMenu>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <cstdlib>
#include <memory>

#include "extension/qt/structure_view.h"
#include "extension/qt/theme_palette.h"
#include "extension/qt/tests/qt_test_registry.h"
#include "extension/qt/tests/structure_fixture.h"

using extension::qt::TActiveFileInfo;
using extension::qt::TfrmNavigationPath;
using extension::qt::TfrmStructureView;
using extension::qt::TRevealOption;
using extension::qt::TStructureTreeModel;
using extension::qt::testing::StructureFixture;

namespace {

// The colour in the middle of a row's icon.
QColor structure_icon_colour(const QModelIndex& index) {
  const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
  if (icon.isNull()) return {};
  return icon.pixmap(16, 16).toImage().pixelColor(8, 8);
}

}  // namespace

class StructureViewTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<StructureFixture> fx_;
  std::unique_ptr<QMainWindow> window_;
  TfrmStructureView* view_ = nullptr;
  TfrmNavigationPath* path_ = nullptr;
  std::vector<QString> errors_;

  TStructureTreeModel* Model() { return view_->TreeController->Model(); }
  QModelIndex Row(const QModelIndex& parent, const QString& caption) {
    for (int i = 0; i < Model()->rowCount(parent); ++i) {
      const QModelIndex index = Model()->index(i, 0, parent);
      if (index.data().toString() == caption) return index;
    }
    return {};
  }
  QModelIndex Selected() {
    const QModelIndexList rows = view_->tvStructure->selectionModel()->selectedIndexes();
    return rows.size() == 1 ? rows.front() : QModelIndex();
  }

 private slots:
  void init() {
    fx_ = std::make_unique<StructureFixture>();
    errors_.clear();
    window_ = std::make_unique<QMainWindow>();
    window_->setWindowTitle("Structure");
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    path_ = new TfrmNavigationPath(central);
    view_ = new TfrmStructureView(central);
    layout->addWidget(path_);
    layout->addWidget(view_, 1);
    window_->setCentralWidget(central);
    window_->resize(480, 560);
    view_->OnError = [this](std::exception_ptr e) { errors_.push_back(extension::qt::ErrorText(e)); };
    view_->Initialize(fx_->NewProvider(), fx_->list);
    view_->SetNavigationPath(path_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }
  void cleanup() {
    window_.reset();
    fx_.reset();
  }

  // The selected row stays readable in both themes, also when the theme
  // changes while the view is open and for a view made under the dark one.
  void selectedRowIsReadableInEitherTheme() {
    const QPalette light = QApplication::palette();
    const QPalette dark = extension::qt::DarkThemePalette();
    auto readable = [](const QTreeView* tree) {
      for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const int back = tree->palette().color(group, QPalette::Highlight).lightness();
        const int text = tree->palette().color(group, QPalette::HighlightedText).lightness();
        if (std::abs(back - text) < 100) return false;
      }
      return true;
    };
    QVERIFY(readable(view_->tvStructure));
    QApplication::setPalette(dark);
    QTRY_VERIFY(readable(view_->tvStructure));
    TfrmStructureView made_dark;
    QVERIFY(readable(made_dark.tvStructure));
    QApplication::setPalette(light);
    QTRY_VERIFY(readable(view_->tvStructure));
    // Light again: the light theme's own pale blue.
    QCOMPARE(view_->tvStructure->palette().color(QPalette::Active, QPalette::Highlight), QColor(145, 194, 234));
  }

  void unitRowsHaveExpandersBeforeLoading() {
    QCOMPARE(Model()->rowCount({}), 2);
    const QModelIndex app = Row({}, "App.exe");
    QVERIFY(app.isValid());
    view_->tvStructure->expand(app);
    QCOMPARE(Model()->rowCount(app), 2);
    const QModelIndex main = Model()->index(0, 0, app);
    const QModelIndex shapes = Model()->index(1, 0, app);
    QCOMPARE(main.data().toString(), QString("Main"));
    QCOMPARE(shapes.data().toString(), QString("Shapes"));
    // Expanders, and nothing asked yet.
    QVERIFY(Model()->hasChildren(shapes));
    QVERIFY(Model()->hasChildren(main));
    QCOMPARE(Model()->rowCount(shapes), 0);
    QVERIFY(fx_->docs->requested.empty());
    // The active project is bold, the package is not.
    QVERIFY(app.data(Qt::FontRole).value<QFont>().bold());
    QVERIFY(!Row({}, "Lib290.bpl").data(Qt::FontRole).value<QFont>().bold());
    // Expanding the unit asks once; its rows come in name order.
    view_->tvStructure->expand(shapes);
    QTRY_COMPARE(Model()->rowCount(shapes), 2);
    QCOMPARE(fx_->docs->requested.size(), size_t(1));
    QCOMPARE(Model()->index(0, 0, shapes).data().toString(), QString("Area"));
    const QModelIndex shape = Model()->index(1, 0, shapes);
    view_->tvStructure->expand(shape);
    QCOMPARE(Model()->rowCount(shape), 3);
    QCOMPARE(Model()->index(1, 0, shape).data().toString(), QString("Move(DX: Integer)"));
    // A unit whose answer is empty loses its expander and is not asked again.
    view_->tvStructure->expand(main);
    QTRY_VERIFY(!Model()->hasChildren(main));
    view_->tvStructure->collapse(main);
    view_->tvStructure->expand(main);
    QCOMPARE(fx_->docs->requested.size(), size_t(2));
    extension::qt::testing::structure_screenshot("extension_qt_structure_view");
  }

  void iconsResolveByIdThroughTheImageService() {
    const QModelIndex app = Row({}, "App.exe");
    const QModelIndex lib = Row({}, "Lib290.bpl");
    QCOMPARE(structure_icon_colour(app), QColor("#ff0000"));
    QCOMPARE(structure_icon_colour(lib), QColor("#00a000"));  // runtime-only package
    view_->tvStructure->expand(app);
    QCOMPARE(structure_icon_colour(Row(app, "Shapes")), QColor("#0000ff"));     // the system's ".pas" icon
    QCOMPARE(structure_icon_colour(Row(app, "Main")), QColor("#ff00ff"));       // "ModuleWithForm"
    view_->tvStructure->expand(Row(app, "Shapes"));
    QTRY_VERIFY(Row(Row(app, "Shapes"), "TShape").isValid());
    // The extension's own symbol picture of a class (its orange square).
    const QColor cls = structure_icon_colour(Row(Row(app, "Shapes"), "TShape"));
    QCOMPARE(cls, QColor("#d1711a"));
    // The list of the view holds the names it was asked for, once each.
    const auto& list = fx_->list->GetImageList();
    QVERIFY(list.IndexOf("Project") >= 0);
    QVERIFY(list.IndexOf("symbol-class") >= 0);
    QVERIFY(view_->CollapsedImageIndex >= 0);
    QVERIFY(view_->ExpandedImageIndex >= 0);
  }

  void pathBarClicksRevealTheSelectedNodeOrItsAncestor() {
    auto* provider = view_->TreeController->DataProvider().get();
    QVERIFY(provider->GetChildCount(nullptr) == 2);
    auto* app = static_cast<extension::ide::TProjectNode*>(provider->GetChild(nullptr, 0));
    auto* shapes = app->FindFileByName("Shapes");
    QVERIFY(shapes != nullptr);
    // Revealing a declaration loads its unit on the way.
    QVERIFY(provider->GetChildCount(shapes) == 2);
    extension::ide::TStructureNode* draw = shapes->FindNodeById("Shapes.TShape.Draw");
    QVERIFY(draw != nullptr);
    view_->TreeController->Reveal(draw, TRevealOption::roSelect | TRevealOption::roFocus);
    QCOMPARE(Model()->ElementOf(Selected()), draw);
    QCOMPARE(view_->TreeController->Selection().front(), draw);
    // The path: project, unit, class, routine.
    QCOMPARE(path_->Path().size(), size_t(4));
    QCOMPARE(path_->Path()[0].Caption, QString("App.exe"));
    QCOMPARE(path_->Path()[3].Caption, QString("Draw"));
    QCOMPARE(path_->Path()[3].Siblings.size(), size_t(3));
    // The last segment: the selected node itself.
    view_->tvStructure->selectionModel()->clearSelection();
    QTest::mouseClick(path_->SegmentButton(3), Qt::LeftButton);
    QCOMPARE(Model()->ElementOf(Selected()), draw);
    // The first: its ancestor at the top of the path.
    QTest::mouseClick(path_->SegmentButton(0), Qt::LeftButton);
    QCOMPARE(Model()->ElementOf(Selected()), static_cast<extension::ide::TStructureNode*>(app));
    // The third: the class.
    QTest::mouseClick(path_->SegmentButton(2), Qt::LeftButton);
    QCOMPARE(Model()->ElementOf(Selected()), draw->Parent());
    // A sibling from a segment's menu.
    QMenu* menu = path_->MenuButton(1)->menu();
    QVERIFY(menu != nullptr);
    QCOMPARE(menu->actions().size(), 2);
    menu->actions().at(0)->trigger();  // "Main"
    QCOMPARE(Selected().data().toString(), QString("Main"));
    extension::qt::testing::structure_screenshot("extension_qt_structure_path");
  }

  void revealActiveFileOutsideTheProjectSelectsAndFocusesTheProject() {
    view_->RevealActiveFile(TActiveFileInfo{"c:\\SRC\\app\\app.DPROJ", "C:\\elsewhere\\Other.pas"});
    const QModelIndex current = view_->tvStructure->selectionModel()->currentIndex();
    QCOMPARE(current.data().toString(), QString("App.exe"));
    QCOMPARE(Selected(), current);
    QVERIFY(fx_->docs->requested.empty());
    // A unit of the project is revealed itself, its project expanded.
    view_->RevealActiveFile(TActiveFileInfo{"C:\\src\\App\\App.dproj", "c:\\src\\app\\SHAPES.pas"});
    QCOMPARE(view_->tvStructure->selectionModel()->currentIndex().data().toString(), QString("Shapes"));
    QVERIFY(view_->tvStructure->isExpanded(Row({}, "App.exe")));
    // An unknown project: nothing changes.
    view_->RevealActiveFile(TActiveFileInfo{"C:\\src\\Nope.dproj", ""});
    QCOMPARE(view_->tvStructure->selectionModel()->currentIndex().data().toString(), QString("Shapes"));
  }

  void failedLoadIsReportedAndRetriedAtTheNextExpansion() {
    const QModelIndex app = Row({}, "App.exe");
    view_->tvStructure->expand(app);
    const QModelIndex shapes = Row(app, "Shapes");
    fx_->docs->fail_next = 1;
    view_->tvStructure->expand(shapes);
    QTRY_COMPARE(errors_.size(), size_t(1));
    QVERIFY(errors_[0].contains("Pipe closed."));
    QTRY_VERIFY(!view_->tvStructure->isExpanded(shapes));
    QTest::qWait(50);
    // Asked once: the view does not retry on its own.
    QCOMPARE(fx_->docs->requested.size(), size_t(1));
    QCOMPARE(Model()->rowCount(shapes), 0);
    QVERIFY(Model()->hasChildren(shapes));
    view_->tvStructure->expand(shapes);
    QTRY_COMPARE(Model()->rowCount(shapes), 2);
    QCOMPARE(fx_->docs->requested.size(), size_t(2));
    QCOMPARE(errors_.size(), size_t(1));
  }

  void noProjectGroupGivesNoRowsAndIsTriedAgain() {
    fx_->ide.CloseProjectGroup();
    TfrmStructureView view;
    view.OnError = [this](std::exception_ptr e) { errors_.push_back(extension::qt::ErrorText(e)); };
    view.Initialize(fx_->NewProvider(), fx_->list);
    auto* model = view.TreeController->Model();
    QCOMPARE(model->rowCount({}), 0);
    QVERIFY(model->canFetchMore({}));
    fx_->ide.OpenProjectGroup("C:\\src\\Later.groupproj");
    fx_->ide.AddProject("C:\\src\\Later.dproj");
    model->fetchMore({});
    QCOMPARE(model->rowCount({}), 1);
    QVERIFY(!model->canFetchMore({}));
  }
};

namespace {
const int kStructureViewTest = extension::qt::testing::RegisterQtTest(
    "StructureViewTest", [] { return std::make_unique<StructureViewTest>(); });
}  // namespace

#include "structure_view_test.moc"
