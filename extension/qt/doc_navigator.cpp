/*
 * Builds the navigator window and keeps its tree and its page in step. A tree selection is turned
 * into a documentation element and handed to the presenter; a link followed on the page goes the
 * other way, is looked up from the selected node and revealed in the tree. The tree must be
 * initialised before ConnectSelection is called, and until then the selection and link handlers
 * return without doing anything. Errors from both directions meet in ReportError, and the window
 * placement is read on construction and written on close.
 */
#include "extension/qt/doc_navigator.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

#include "extension/base/log.h"
#include "extension/doceditor/navigator.h"
#include "extension/doceditor/presenter.h"
#include "extension/doceditor/structure_navigator.h"
#include "extension/qt/doc_editor_frame.h"
#include "extension/qt/hyperlink_adapter.h"
#include "extension/qt/hyperlink_form.h"
#include "extension/qt/window_placement_qt.h"

namespace extension::qt {

namespace {

// Gives a panel with a borderless vertical layout; the constructor adds children through
// panel->layout(), so the layout has to exist from the start.
QWidget* navigator_panel(QWidget* parent) {
  auto* panel = new QWidget(parent);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return panel;
}

}  // namespace

// Qt::Window makes this a window of its own even when a parent is given. With WA_DeleteOnClose an
// accepted close also deletes the object, so holders need a pointer that notices this.
TfrmDocNavigator::TfrmDocNavigator(platform::ide::IIdeServices& ide, std::unique_ptr<doceditor::IDocHistory> history,
                                   const std::string& data_dir, std::string last_run_path, QWidget* parent)
    : QWidget(parent, Qt::Window), last_run_path_(std::move(last_run_path)) {
  setObjectName("frmDocNavigator");
  setWindowTitle("Documentation Navigator");
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  splMain = new QSplitter(Qt::Horizontal, this);
  splMain->setHandleWidth(4);
  splMain->setChildrenCollapsible(false);
  layout->addWidget(splMain);
  pnlStructureView = navigator_panel(splMain);
  pnlMain = navigator_panel(splMain);
  splMain->addWidget(pnlStructureView);
  splMain->addWidget(pnlMain);
  // Extra width goes to index 1, the editor side; the tree keeps its width when the window grows.
  splMain->setStretchFactor(1, 1);

  fStructureView = new TfrmStructureView(pnlStructureView);
  pnlStructureView->layout()->addWidget(fStructureView);
  pmNavigation = new QMenu(this);
  GoToDefinition1 = pmNavigation->addAction("Go To Declaration");
  GoToDefinition1->setObjectName("GoToDefinition1");
  connect(GoToDefinition1, &QAction::triggered, this, [this] {
    // Exceptions must not pass through a Qt slot, so whatever the presenter throws is turned into
    // a report here.
    try {
      GetPresenter().GoToDeclaration();
    } catch (...) {
      ReportError(std::current_exception());
    }
  });
  fStructureView->tvStructure->setContextMenuPolicy(Qt::CustomContextMenu);
  // Scroll areas such as the tree report this position relative to their viewport, so it is mapped
  // from there and not from the tree widget, whose frame and header would shift the menu.
  connect(fStructureView->tvStructure, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    pmNavigation->popup(fStructureView->tvStructure->viewport()->mapToGlobal(at));
  });

  pnlNavigationBar = navigator_panel(pnlMain);
  pnlNavigationBar->setFixedHeight(24);
  pnlMain->layout()->addWidget(pnlNavigationBar);
  fEditorFrame = new TDocumentationEditorFrame(ide, std::move(history), data_dir, pnlMain);
  pnlMain->layout()->addWidget(fEditorFrame);
  fNavigationPath = new TfrmNavigationPath(pnlNavigationBar);
  pnlNavigationBar->layout()->addWidget(fNavigationPath);
  fStructureView->SetNavigationPath(fNavigationPath);
  pnlNavigationBar->hide();
  setTabOrder(fStructureView, fEditorFrame);

  fEditorFrame->SetCompact(true);
  doceditor::TDocEditorPresenter& presenter = GetPresenter();
  presenter.Layout = doceditor::TEditorLayout::elNormal;
  // OnNavigate stays as set here, but the two hyperlink hooks below are defaults: WirePresenter
  // assigns both again when TDocumentationViews opens the window.
  presenter.OnNavigate = [this](const std::string& link) { NavigateToElement(link); };
  presenter.CreateHyperlinkDialog = [this] { return std::make_unique<THyperlinkDialogAdapter>(this); };
  presenter.OnInitStructureView = [this](void* dialog) {
    // A void pointer may only be cast back to the type it was made from, here the interface. The
    // dynamic_cast then finds the adapter, or null for another kind of dialog.
    auto* adapter = dynamic_cast<THyperlinkDialogAdapter*>(static_cast<doceditor::IHyperlinkDialog*>(dialog));
    if (adapter == nullptr || !NewDialogProvider || !DialogImages) return;
    adapter->Form().StructureView->Initialize(NewDialogProvider(), DialogImages);
    adapter->Form().FollowTreeSelection();
  };

  // Tree, handle and editor add up to the designed width: 292 + 4 + 741 = 1037.
  splMain->setSizes({292, 1037 - 292 - 4});
  LoadWindowPlacement();
}

// The members are destroyed before the QWidget base deletes the child widgets, so the selection
// subscription is let go while the tree still exists.
TfrmDocNavigator::~TfrmDocNavigator() = default;

doceditor::TDocEditorPresenter& TfrmDocNavigator::GetPresenter() { return fEditorFrame->Presenter(); }

// Needs the controller that comes with an initialised tree, and does nothing without one. It may
// be called again after another initialisation: the new subscription takes the place of the old.
void TfrmDocNavigator::ConnectSelection() {
  if (!fStructureView->TreeController) return;
  selection_subscription_ = fStructureView->TreeController->OnSelectionChanged([this] { SelectionChanged(); });
}

void TfrmDocNavigator::FocusStructureView() {
  QTreeView* tree = fStructureView->tvStructure;
  if (tree->isVisible() && tree->isEnabled() && tree->focusPolicy() != Qt::NoFocus) tree->setFocus(Qt::OtherFocusReason);
}

// Shows the first selected node; further ones are ignored. An empty selection, or a node that
// yields no element, leaves the page as it is.
void TfrmDocNavigator::SelectionChanged() {
  if (!fStructureView->TreeController) return;
  const auto& selection = fStructureView->TreeController->Selection();
  if (selection.empty()) return;
  // The shared pointer is copied into the callback, so the provider stays alive during loading
  // even if the tree is given another one meanwhile.
  const std::shared_ptr<TStructureDataProvider> provider = fStructureView->TreeController->DataProvider();
  // Selecting a unit loads its declarations first (from the server, while
  // the window waits); a failure keeps the page and the next selection
  // tries again.
  doceditor::TStructureNavigatorNodes nodes([provider](ide::TStructureNode* node) { provider->GetChildCount(node); });
  try {
    if (auto element = doceditor::NavigatorElementFor(*nodes.Wrap(selection.front()))) {
      GetPresenter().SetActiveElement(element);
    }
  } catch (...) {
    ReportError(std::current_exception());
  }
}

// The link is resolved relative to the first selected node, this time without a loading callback.
// The presenter is not called here: revealing with roSelect moves the selection, and the page
// follows through SelectionChanged. An unknown link changes nothing.
void TfrmDocNavigator::NavigateToElement(const std::string& link) {
  if (!fStructureView->TreeController) return;
  const auto& selection = fStructureView->TreeController->Selection();
  if (selection.empty()) return;
  doceditor::TStructureNavigatorNodes nodes(nullptr);
  doceditor::INavigatorNode* target = doceditor::NavigatorLinkTarget(nodes.Wrap(selection.front()), link);
  if (target == nullptr) return;
  fStructureView->tvStructure->setFocus(Qt::OtherFocusReason);
  fStructureView->TreeController->Reveal(doceditor::TStructureNavigatorNodes::Unwrap(target),
                                         TRevealOption::roSelect | TRevealOption::roFocus);
}

// A stored placement wins, and the default below serves only when none could be loaded.
void TfrmDocNavigator::LoadWindowPlacement() {
  if (auto placement = doceditor::LoadNavigatorPlacement(last_run_path_)) {
    ApplyWindowPlacement(*placement, *this);
    return;
  }
  // The designed size, centred on the screen.
  resize(1037 + 2, 749 + 2);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = geometry();
    // availableGeometry leaves out task bars and docks, so the window is centred in the usable
    // area.
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

void TfrmDocNavigator::SaveWindowPlacement() {
  // A failure is logged: the window closes all the same.
  (void)doceditor::SaveNavigatorPlacement(last_run_path_, WindowPlacementFrom(*this));
}

// The placement is taken before the event is accepted, because the accepted close leads to the
// deletion of the window.
void TfrmDocNavigator::closeEvent(QCloseEvent* event) {
  SaveWindowPlacement();
  event->accept();
}

void TfrmDocNavigator::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Pending edits are saved when the window loses the focus.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
    try {
      GetPresenter().FlushChanges();
    } catch (...) {
      ReportError(std::current_exception());
    }
  }
}

// The structure view's OnError has precedence. Without it the text is logged and shown in a
// message box that is queued, because callers may be inside an event handler where a modal box
// would start a nested event loop. With `this` as context, Qt drops the queued call if the window
// is deleted first.
void TfrmDocNavigator::ReportError(std::exception_ptr error) {
  if (fStructureView->OnError) {
    fStructureView->OnError(std::move(error));
    return;
  }
  const QString text = ErrorText(error);
  base::LogError("Documentation Navigator", "{}", text.toStdString());
  QMetaObject::invokeMethod(
      this, [this, text] { QMessageBox::critical(this, windowTitle(), text); }, Qt::QueuedConnection);
}

}  // namespace extension::qt
