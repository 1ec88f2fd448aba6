// The hyperlink dialog with its structure view over the IDE fake.
#include <QLineEdit>
#include <QStackedWidget>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <memory>

#include "extension/qt/hyperlink_form.h"
#include "extension/qt/structure_view.h"
#include "extension/qt/tests/page_wait.h"
#include "extension/qt/tests/qt_test_registry.h"
#include "extension/qt/tests/structure_fixture.h"

using extension::qt::testing::kWindowMs;
using extension::qt::TfrmHyperlink;
using extension::qt::TLinkType;
using extension::qt::TStructureTreeModel;
using extension::qt::testing::StructureFixture;

// Exercises the dialog form directly, with no presenter in between. Each test starts from a fresh
// fixture and a shown dialog, acts through setters, keys or tree clicks, and reads back the
// target, the focus or the state of the OK button. The rule checked throughout is that OK is
// enabled only while the current page has a target. The key and focus tests rely on init having
// left the window active.
class HyperlinkDialogTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<StructureFixture> fx_;
  std::unique_ptr<TfrmHyperlink> dialog_;

  QTreeView* Tree() { return dialog_->StructureView->tvStructure; }
  TStructureTreeModel* Model() { return dialog_->StructureView->TreeController->Model(); }
  // Looks at the direct children of parent only and gives an invalid index when none has the
  // caption, which lets a caller poll for a row that is still to come.
  QModelIndex Row(const QModelIndex& parent, const QString& caption) {
    for (int i = 0; i < Model()->rowCount(parent); ++i) {
      const QModelIndex index = Model()->index(i, 0, parent);
      if (index.data().toString() == caption) return index;
    }
    return {};
  }
  // Focuses a row as a click would.
  void ClickRow(const QModelIndex& index) {
    // The click goes to a point in the viewport, so the row has to be inside the visible part
    // first. visualRect is in viewport coordinates too, hence the click on the viewport and not on
    // the tree.
    Tree()->scrollTo(index);
    const QRect rect = Tree()->visualRect(index);
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, rect.center());
  }

 private slots:
  void init() {
    fx_ = std::make_unique<StructureFixture>();
    dialog_ = std::make_unique<TfrmHyperlink>();
    // As the host sets it up: a fresh provider for each dialog.
    dialog_->StructureView->Initialize(fx_->NewProvider(), fx_->list);
    dialog_->FollowTreeSelection();
    dialog_->show();
    // Exposure, activation and focus come from the window system in their own time, so each is
    // waited for. Keyboard focus needs an active window.
    QVERIFY(QTest::qWaitForWindowExposed(dialog_.get(), kWindowMs));
    dialog_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog_.get(), kWindowMs));
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(Tree()), kWindowMs);
  }
  void cleanup() {
    // The dialog goes first, since its tree works over the fixture's list and provider.
    dialog_.reset();
    fx_.reset();
  }

  void okIsDisabledForAnEmptyReferenceAndEnterDoesNothing() {
    QCOMPARE(dialog_->LinkType(), TLinkType::ltReference);
    QVERIFY(!dialog_->btnOK->isEnabled());
    // Enter is tried from the box and from the tree, as both can pass it on to OK.
    for (QWidget* target : {static_cast<QWidget*>(dialog_->edtReference), static_cast<QWidget*>(Tree())}) {
      target->setFocus();
      QTest::keyClick(target, Qt::Key_Return);
      QVERIFY(dialog_->isVisible());
      // Zero is also the result of a rejected dialog, so the visibility check above is what shows
      // that it was not closed.
      QCOMPARE(dialog_->result(), 0);
    }
    dialog_->SetReference("T:Shapes.TShape");
    QVERIFY(dialog_->btnOK->isEnabled());
    QCOMPARE(dialog_->LinkTarget(), std::string("T:Shapes.TShape"));
    dialog_->SetReference("");
    QVERIFY(!dialog_->btnOK->isEnabled());
  }

  void unknownLangWordSelectsNothing() {
    dialog_->SetLinkType(TLinkType::ltLangWord);
    QCOMPARE(dialog_->LinkType(), TLinkType::ltLangWord);
    QCOMPARE(dialog_->pgcMain->currentWidget(), dialog_->tsLangword);
    dialog_->SetLangWord("virtual");
    QCOMPARE(dialog_->LangWord(), std::string("virtual"));
    QVERIFY(dialog_->btnOK->isEnabled());
    dialog_->SetLangWord("override");
    // A word missing from the list clears the earlier choice: "virtual" does not stay selected,
    // and OK goes off with it.
    QCOMPARE(dialog_->LangWord(), std::string());
    QVERIFY(dialog_->lstLangWords->selectedItems().isEmpty());
    QVERIFY(!dialog_->btnOK->isEnabled());
    // The address page follows its own text.
    dialog_->SetLinkType(TLinkType::ltUri);
    QVERIFY(!dialog_->btnOK->isEnabled());
    QTest::keyClicks(dialog_->edtUri, "https://example.org/");
    QVERIFY(dialog_->btnOK->isEnabled());
    QCOMPARE(dialog_->LinkTarget(), std::string("https://example.org/"));
  }

  void selectingAUnitOrADeclarationFillsTheReference() {
    const QModelIndex app = Row({}, "App.exe");
    Tree()->expand(app);
    const QModelIndex shapes = Row(app, "Shapes");
    ClickRow(shapes);
    QCOMPARE(dialog_->Reference(), std::string("Shapes"));
    QVERIFY(dialog_->btnOK->isEnabled());
    Tree()->expand(shapes);
    // The unit's declarations arrive after the expansion, so the row is looked up again on each
    // round. The project's units, by contrast, are expected at once.
    QTRY_VERIFY_WITH_TIMEOUT(Row(shapes, "TShape").isValid(), kWindowMs);
    const QModelIndex shape = Row(shapes, "TShape");
    Tree()->expand(shape);
    ClickRow(Row(shape, "Draw"));
    // A unit gives its bare name, "Shapes", while a declaration gets the prefix and its full path.
    QCOMPARE(dialog_->Reference(), std::string("T:Shapes.TShape.Draw"));
    // A project is neither: the reference is cleared.
    ClickRow(app);
    QCOMPARE(dialog_->Reference(), std::string());
    QVERIFY(!dialog_->btnOK->isEnabled());
    // Selected again so that the screenshot shows a filled reference.
    ClickRow(Row(shape, "Draw"));
    extension::qt::testing::structure_screenshot("extension_qt_hyperlink_dialog");
  }

  void tabInTheReferenceBoxMovesToTheTree() {
    dialog_->edtReference->setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(dialog_->edtReference), kWindowMs);
    QTest::keyClick(dialog_->edtReference, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Tree()));
    // Shift+Tab goes its usual way.
    dialog_->edtReference->setFocus();
    // Qt reports Shift+Tab as a key of its own, Backtab, not as Tab with a modifier.
    QTest::keyClick(dialog_->edtReference, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(QApplication::focusWidget() != static_cast<QWidget*>(Tree()));
  }

  void enterWithoutShiftOrCtrlPressesAnEnabledOk() {
    // OK must be enabled here; otherwise the dialog would stay open whatever the modifiers were.
    dialog_->SetReference("T:Shapes.Area");
    dialog_->edtReference->setFocus();
    QTest::keyClick(dialog_->edtReference, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(dialog_->edtReference, Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(dialog_->isVisible());
    // The keypad's Enter carries a modifier of its own, so the form may not insist on no modifiers
    // at all. It works from the tree although the reference was set in the box.
    QTest::keyClick(Tree(), Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(!dialog_->isVisible());
    QCOMPARE(dialog_->result(), static_cast<int>(QDialog::Accepted));
  }

  void hidingPartsAndTheDisplayName() {
    dialog_->SetDisplayName("Area");
    QCOMPARE(dialog_->DisplayName(), std::string("Area"));
    dialog_->HideLangWord();
    dialog_->HideUri();
    dialog_->HideDisplayName();
    QVERIFY(!dialog_->btnLangword->isVisible());
    QVERIFY(!dialog_->btnURI->isVisible());
    QVERIFY(!dialog_->pnlDisplayName->isVisible());
    // A widget in a hidden window is never visible, so this positive check shows that the negative
    // ones above mean something.
    QVERIFY(dialog_->btnReference->isVisible());
    // Hidden without a call from this test.
    QVERIFY(!dialog_->NavigationPath->isVisible());
  }
};

namespace {
// The name is the key in the registry: main runs the classes in its order, and a second class
// under the same name would be dropped.
const int kHyperlinkDialogTest = extension::qt::testing::RegisterQtTest(
    "HyperlinkDialogTest", [] { return std::make_unique<HyperlinkDialogTest>(); });
}  // namespace

#include "hyperlink_dialog_test.moc"
