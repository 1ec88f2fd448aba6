// The presenter's Insert Link through the real hyperlink dialog: what the
// presenter fills in shows in the dialog, and what the user picks there is
// the link that reaches the page.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <functional>
#include <memory>
#include <unistd.h>

#include "extension/base/main_thread.h"
#include "extension/doceditor/history_adapter.h"
#include "extension/doceditor/presenter.h"
#include "extension/doceditor/tests/doceditor_fakes.h"
#include "extension/jsonrpc/file_uri.h"
#include "extension/qt/hyperlink_adapter.h"
#include "extension/qt/hyperlink_form.h"
#include "extension/qt/structure_view.h"
#include "extension/qt/tests/page_wait.h"
#include "extension/qt/tests/qt_test_registry.h"
#include "extension/qt/tests/structure_fixture.h"

using extension::qt::testing::kWindowMs;

namespace hyperlink_adapter_test {

using namespace extension;

// Drives the presenter's link insertion against a fake page and a real dialog, and reads the
// outcome from the fake browser's pasted list. init brings the presenter into design mode; each
// test then sets a selection on the browser and calls InsertLink, where a timer plays the user
// while the presenter's call is still running. The dialog hook stores the new dialog in dialog_,
// which is how the timer's code finds the form. pump_ keeps calling CheckSynchronize whenever
// events are processed, so the waits in init can see work queued for the main thread.
class HyperlinkAdapterTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<base::TMainThreadRegistration> main_thread_;
  std::unique_ptr<qt::testing::StructureFixture> fx_;
  doceditor::testing::FakeDocBrowser browser_;
  std::shared_ptr<doceditor::testing::FakeDocProvider> provider_;
  std::unique_ptr<doceditor::TDocEditorPresenter> presenter_;
  std::filesystem::path dir_;
  // Borrowed: ownership goes to the presenter with the returned unique_ptr, so this is usable only
  // while that dialog lives.
  qt::THyperlinkDialogAdapter* dialog_ = nullptr;
  QTimer pump_;

  // A function of its own because a failed QtTest check returns from the function it stands in:
  // after a failure here the timer's lambda still goes on to close the dialog, and acted stays
  // false.
  void ActInDialog(const std::function<void(qt::TfrmHyperlink&)>& user, bool& acted) {
    QTRY_VERIFY_WITH_TIMEOUT(dialog_ != nullptr && dialog_->Form().isVisible(), kWindowMs);
    user(dialog_->Form());
    acted = true;
  }

  // Runs the presenter's Insert Link; `user` acts in the open dialog.
  void InsertLink(const std::function<void(qt::TfrmHyperlink&)>& user) {
    // Forgets the dialog of an earlier call, so the wait in ActInDialog can only be met by the one
    // this call creates.
    dialog_ = nullptr;
    bool acted = false;
    // A timer of this scope: it cannot fire after the call when no dialog
    // opened.
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, [&] {
      ActInDialog(user, acted);
      // A failed check leaves the dialog open: close it so the test ends.
      if (dialog_ != nullptr && dialog_->Form().isVisible()) dialog_->Form().reject();
    });
    // Started before the call below, which has to process events until the dialog closes: acted is
    // checked straight after it returns.
    timer.start(0);
    presenter_->InsertLink();
    QVERIFY(acted);
  }

 private slots:
  void init() {
    main_thread_ = std::make_unique<base::TMainThreadRegistration>();
    // The browser is a member that lives across tests, unlike the objects rebuilt here. Old
    // navigations would satisfy the first wait below at once, and old pastes would spoil the
    // counts.
    browser_.pasted.clear();
    browser_.navigations.clear();
    connect(&pump_, &QTimer::timeout, [] { base::CheckSynchronize(); });
    pump_.start(2);
    fx_ = std::make_unique<qt::testing::StructureFixture>();
    provider_ = std::make_shared<doceditor::testing::FakeDocProvider>();
    provider_->auto_answer = true;
    // The process id keeps test runs at the same time out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("lumenar-hyperlink-adapter-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    presenter_ = std::make_unique<doceditor::TDocEditorPresenter>(
        fx_->ide, std::make_unique<doceditor::TDocHistoryAdapter>(), dir_.string() + "/");
    presenter_->SetView(nullptr, &browser_);
    presenter_->SetDocProvider(provider_);
    presenter_->CreateHyperlinkDialog = [this] {
      auto dialog = std::make_unique<qt::THyperlinkDialogAdapter>();
      dialog_ = dialog.get();
      return dialog;
    };
    // As the host does: the dialog's tree over a fresh provider.
    presenter_->OnInitStructureView = [this](void* dialog) {
      // A void pointer must first go back to the interface type; the dynamic_cast then finds the
      // adapter, even if the interface is not at its start.
      auto* adapter = dynamic_cast<qt::THyperlinkDialogAdapter*>(static_cast<doceditor::IHyperlinkDialog*>(dialog));
      QVERIFY(adapter != nullptr);
      adapter->Form().StructureView->Initialize(fx_->NewProvider(), fx_->list);
      adapter->Form().FollowTreeSelection();
    };
    doceditor::TDocElementInfo element;
    element.TextDocument =
        jsonrpc::TVersionedTextDocumentIdentifier::Create(jsonrpc::FilePathToUri("/src/Unit1.pas"), 1);
    element.ElementId = "T:Unit1.TFoo";
    element.Location.Uri = element.TextDocument.fUri;
    presenter_->SetActiveElement(element);
    QTRY_VERIFY_WITH_TIMEOUT(!browser_.navigations.empty(), kWindowMs);
    presenter_->SetDocumentReady();
    // Counted before the mode changes, so the wait asks for a further navigation: with one so far,
    // it ends at two. The design page is a new load and is reported ready again.
    const size_t shown = browser_.navigations.size();
    presenter_->SetMode(doceditor::TEditorMode::emDesign);
    QTRY_VERIFY_WITH_TIMEOUT(browser_.navigations.size() > shown, kWindowMs);
    presenter_->SetDocumentReady();
    QVERIFY(presenter_->IsDesignMode());
  }
  void cleanup() {
    // Stopped first, so no queued call runs into the teardown. The presenter goes before the
    // fixture whose IDE it was given, and the main thread registration goes last, as it came
    // first.
    pump_.stop();
    // init connects the timer anew for each test; without this the calls per tick would add up.
    pump_.disconnect();
    presenter_.reset();
    provider_.reset();
    fx_.reset();
    main_thread_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // A link the user turns from a reference into an address keeps its text.
  void referenceTurnedIntoAddress() {
    doceditor::TPageSelection selection;
    selection.Editable = true;
    selection.TagName = "a";
    selection.ClassName = "seecref";
    selection.Title = "T:Unit1.TFoo";
    selection.ElementText = selection.Text = "the foo";
    browser_.selection = selection;
    InsertLink([](qt::TfrmHyperlink& form) {
      QCOMPARE(form.edtReference->text(), QString("T:Unit1.TFoo"));
      QCOMPARE(form.edtDisplayName->text(), QString("the foo"));
      QTest::mouseClick(form.btnURI, Qt::LeftButton);
      form.edtUri->setFocus();
      QTest::keyClicks(form.edtUri, "https://example.org/");
      // A click on a disabled button does nothing and would leave the dialog open, so this is
      // checked first.
      QVERIFY(form.btnOK->isEnabled());
      QTest::mouseClick(form.btnOK, Qt::LeftButton);
    });
    QCOMPARE(browser_.pasted.size(), size_t(1));
    const QString html = QString::fromStdString(browser_.pasted[0]);
    // The display name was never typed, so "the foo" can only have come from the selection. Other
    // attributes are left unchecked.
    QVERIFY2(html.contains("href=\"https://example.org/\"") && html.endsWith(">the foo</a>"), qPrintable(html));
  }

  // An exceptions cell offers a reference only; Cancel inserts nothing.
  void exceptionsCellAndCancel() {
    doceditor::TPageSelection selection;
    selection.Editable = true;
    selection.TagName = "div";
    selection.TableId = "exceptions";
    browser_.selection = selection;
    InsertLink([](qt::TfrmHyperlink& form) {
      QVERIFY(!form.edtDisplayName->isVisible());
      QVERIFY(!form.btnLangword->isVisible());
      QVERIFY(!form.btnURI->isVisible());
      form.edtReference->setText("T:SysUtils.EConvertError");
      QTest::mouseClick(form.btnOK, Qt::LeftButton);
    });
    QCOMPARE(browser_.pasted.size(), size_t(1));
    // With no selected text and the name box hidden, the reference itself becomes the link's text.
    QCOMPARE(QString::fromStdString(browser_.pasted[0]),
             QString("<a class=\"seecref\" href=\"#\" title=\"T:SysUtils.EConvertError\">T:SysUtils.EConvertError</a>"));
    // Emptied so that the check after Cancel does not see the first link; the selection stays as
    // set above.
    browser_.pasted.clear();
    InsertLink([](qt::TfrmHyperlink& form) { QTest::mouseClick(form.btnCancel, Qt::LeftButton); });
    QVERIFY(browser_.pasted.empty());
  }
};

namespace {
// Initialized before main runs, which is what puts the class into the registry; the object itself
// is built only when main calls the factory.
const int kHyperlinkAdapterTest = extension::qt::testing::RegisterQtTest(
    "HyperlinkAdapterTest", [] { return std::make_unique<HyperlinkAdapterTest>(); });
}  // namespace

}  // namespace hyperlink_adapter_test

#include "hyperlink_adapter_test.moc"
