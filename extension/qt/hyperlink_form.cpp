/*
 * Builds the hyperlink dialog in code and keeps three things in step: the checked link button, the
 * visible page and the state of OK. A click and SetLinkType both end in ShowPage, and a changed
 * target ends in UpdateOkButton, which looks only at the chosen kind. Once FollowTreeSelection has
 * subscribed, the selection in the structure view is written to the reference edit. An event
 * filter on the child widgets sees key presses first, and HandleKey decides whether they go any
 * further.
 */
#include "extension/qt/hyperlink_form.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "extension/qt/structure_view.h"

namespace extension::qt {

namespace {

// Strings are UTF-8 on the way in, matching what toStdString gives on the way out.
QString hl_text(const std::string& s) { return QString::fromStdString(s); }

QToolButton* hl_link_button(const QString& caption, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText(caption);
  button->setCheckable(true);
  button->setAutoRaise(true);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  button->setMinimumHeight(28);
  return button;
}

}  // namespace

// The order matters: the controls, then the connections, then the event filter over the finished
// controls, and last the first click, which works through the connections.
TfrmHyperlink::TfrmHyperlink(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Hyperlink"));
  resize(617, 465);
  // Changing the flags hides a window that is already shown, so it is done here, before the first
  // show.
  setWindowFlags((windowFlags() | Qt::WindowStaysOnTopHint) & ~Qt::WindowContextHelpButtonHint &
                 ~Qt::WindowMinMaxButtonsHint);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  pnlDisplayName = new QWidget(this);
  pnlDisplayName->setFixedHeight(43);
  auto* top = new QHBoxLayout(pnlDisplayName);
  Label1 = new QLabel(QStringLiteral("Link to:"), pnlDisplayName);
  auto* displayLabel = new QLabel(QStringLiteral("Display Name:"), pnlDisplayName);
  edtDisplayName = new QLineEdit(pnlDisplayName);
  displayLabel->setBuddy(edtDisplayName);
  top->addWidget(Label1);
  top->addSpacing(20);
  top->addWidget(displayLabel);
  top->addSpacing(10);
  top->addWidget(edtDisplayName, 1);
  outer->addWidget(pnlDisplayName);

  auto* middle = new QHBoxLayout;
  middle->setSpacing(0);
  pnlButtons = new QWidget(this);
  pnlButtons->setFixedWidth(100);
  auto* buttons = new QVBoxLayout(pnlButtons);
  btnReference = hl_link_button(QStringLiteral("Reference"), pnlButtons);
  btnLangword = hl_link_button(QStringLiteral("Langword"), pnlButtons);
  btnURI = hl_link_button(QStringLiteral("URI"), pnlButtons);
  // LinkType relies on this group: checking one button unchecks the other two, and clicking the
  // checked one again leaves it checked.
  linkButtons_ = new QButtonGroup(this);
  linkButtons_->setExclusive(true);
  for (QToolButton* b : {btnReference, btnLangword, btnURI}) {
    linkButtons_->addButton(b);
    buttons->addWidget(b);
  }
  buttons->addStretch(1);
  middle->addWidget(pnlButtons);

  pgcMain = new QStackedWidget(this);
  // Member: the reference and the structure.
  tsMember = new QWidget(pgcMain);
  auto* member = new QVBoxLayout(tsMember);
  auto* referenceRow = new QHBoxLayout;
  referenceRow->addWidget(new QLabel(QStringLiteral("Reference:"), tsMember));
  edtReference = new QLineEdit(tsMember);
  referenceRow->addWidget(edtReference, 1);
  member->addLayout(referenceRow);
  pnlStructure = new QWidget(tsMember);
  auto* structure = new QVBoxLayout(pnlStructure);
  structure->setContentsMargins(0, 0, 0, 0);
  member->addWidget(pnlStructure, 1);
  pgcMain->addWidget(tsMember);
  // Langword: the five words.
  tsLangword = new QWidget(pgcMain);
  auto* words = new QVBoxLayout(tsLangword);
  lstLangWords = new QListWidget(tsLangword);
  QFont tahoma(QStringLiteral("Tahoma"));
  tahoma.setPixelSize(14);
  lstLangWords->setFont(tahoma);
  // The item texts are the values themselves: LangWord returns them and SetLangWord compares with
  // them, so changing a text here changes the link target.
  lstLangWords->addItems({QStringLiteral("nil"), QStringLiteral("sealed"), QStringLiteral("static"),
                          QStringLiteral("abstract"), QStringLiteral("virtual")});
  words->addWidget(lstLangWords);
  pgcMain->addWidget(tsLangword);
  // URI: the address (without the shell's auto-completion).
  tsURI = new QWidget(pgcMain);
  auto* uri = new QHBoxLayout(tsURI);
  uri->setAlignment(Qt::AlignTop);
  uri->addWidget(new QLabel(QStringLiteral("Address:"), tsURI));
  edtUri = new QLineEdit(tsURI);
  uri->addWidget(edtUri, 1);
  pgcMain->addWidget(tsURI);
  middle->addWidget(pgcMain, 1);
  outer->addLayout(middle, 1);

  auto* pnl2 = new QWidget(this);
  pnl2->setFixedHeight(48);
  auto* bottom = new QHBoxLayout(pnl2);
  bottom->addStretch(1);
  btnOK = new QPushButton(QStringLiteral("OK"), pnl2);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), pnl2);
  btnOK->setDefault(true);
  bottom->addWidget(btnOK);
  bottom->addWidget(btnCancel);
  outer->addWidget(pnl2);

  // FormCreate: the hidden path bar and the structure view in the member
  // page.
  NavigationPath = new TfrmNavigationPath(pnlStructure);
  NavigationPath->hide();
  structure->addWidget(NavigationPath);
  StructureView = new TfrmStructureView(pnlStructure);
  structure->addWidget(StructureView, 1);
  StructureView->SetNavigationPath(NavigationPath);
  StructureView->tvStructure->setFrameShape(QFrame::StyledPanel);
  StructureView->tvStructure->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  StructureView->tvStructure->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  // `clicked` is also emitted by click(), so SetLinkType takes the same path as the mouse.
  // ShowPage uses setChecked, which does not emit it, so the two do not call each other in a loop.
  connect(btnReference, &QToolButton::clicked, this, [this] { ShowPage(btnReference); });
  connect(btnLangword, &QToolButton::clicked, this, [this] { ShowPage(btnLangword); });
  connect(btnURI, &QToolButton::clicked, this, [this] { ShowPage(btnURI); });
  // textChanged also fires when setText changes the text, which is why SetUri can do without an
  // update call of its own.
  connect(edtReference, &QLineEdit::textChanged, this, [this] { UpdateOkButton(); });
  connect(edtUri, &QLineEdit::textChanged, this, [this] { UpdateOkButton(); });
  connect(lstLangWords, &QListWidget::itemSelectionChanged, this, [this] { UpdateOkButton(); });
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  // Every key reaches the dialog first (Enter and Tab are its own).
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
  // Starts on the Reference page, so that one button is checked from the beginning; the reference
  // is still empty, which leaves OK disabled.
  btnReference->click();
  UpdateOkButton();
}

// Members go before the base class deletes the child widgets, so the form lets go of
// selectionSubscription_ while StructureView still exists.
TfrmHyperlink::~TfrmHyperlink() = default;

void TfrmHyperlink::ShowPage(QToolButton* button) {
  button->setChecked(true);
  if (button == btnReference) {
    pgcMain->setCurrentWidget(tsMember);
    edtReference->setFocus();
  } else if (button == btnLangword) {
    pgcMain->setCurrentWidget(tsLangword);
    lstLangWords->setFocus();
  } else {
    pgcMain->setCurrentWidget(tsURI);
    edtUri->setFocus();
  }
  UpdateOkButton();
}

// The URI is the remaining case and is not tested: it is also the answer if no button were
// checked, which the constructor's first click rules out.
TLinkType TfrmHyperlink::LinkType() const {
  if (btnReference->isChecked()) return TLinkType::ltReference;
  if (btnLangword->isChecked()) return TLinkType::ltLangWord;
  return TLinkType::ltUri;
}

// click() also works on a hidden button, so a kind can still be set after its Hide method was
// called.
void TfrmHyperlink::SetLinkType(TLinkType value) {
  switch (value) {
    case TLinkType::ltReference:
      btnReference->click();
      break;
    case TLinkType::ltLangWord:
      btnLangword->click();
      break;
    case TLinkType::ltUri:
      btnURI->click();
      break;
  }
}

// The other two kinds keep what was entered for them, but it is not returned: with "static"
// selected and an address typed, the Langword page gives "static".
std::string TfrmHyperlink::LinkTarget() const {
  switch (LinkType()) {
    case TLinkType::ltReference:
      return Reference();
    case TLinkType::ltLangWord:
      return LangWord();
    case TLinkType::ltUri:
      return Uri();
  }
  return {};
}

std::string TfrmHyperlink::DisplayName() const { return edtDisplayName->text().toStdString(); }
void TfrmHyperlink::SetDisplayName(const std::string& text) {
  edtDisplayName->setText(hl_text(text));
  UpdateOkButton();
}
std::string TfrmHyperlink::Reference() const { return edtReference->text().toStdString(); }
void TfrmHyperlink::SetReference(const std::string& text) {
  edtReference->setText(hl_text(text));
  UpdateOkButton();
}

std::string TfrmHyperlink::LangWord() const {
  const QList<QListWidgetItem*> selected = lstLangWords->selectedItems();
  return selected.isEmpty() ? std::string() : selected.front()->text().toStdString();
}

// The comparison is exact and case-sensitive: "static" selects the third item, while "Static"
// matches nothing and leaves LangWord empty.
void TfrmHyperlink::SetLangWord(const std::string& word) {
  const QString wanted = hl_text(word);
  QListWidgetItem* match = nullptr;
  for (int i = 0; i < lstLangWords->count(); ++i) {
    if (lstLangWords->item(i)->text() == wanted) match = lstLangWords->item(i);
  }
  lstLangWords->clearSelection();
  lstLangWords->setCurrentItem(match, QItemSelectionModel::ClearAndSelect);
  // Without a match the current row is dropped as well, so no earlier word stays behind as the
  // current item.
  if (match == nullptr) lstLangWords->setCurrentRow(-1);
  UpdateOkButton();
}

std::string TfrmHyperlink::Uri() const { return edtUri->text().toStdString(); }
void TfrmHyperlink::SetUri(const std::string& text) { edtUri->setText(hl_text(text)); }

void TfrmHyperlink::HideDisplayName() { pnlDisplayName->hide(); }
// Removes the choice from view but does not switch the kind: if Langword is the checked button,
// LinkType keeps returning it until another kind is set.
void TfrmHyperlink::HideLangWord() {
  btnLangword->hide();
  tsLangword->hide();
}
void TfrmHyperlink::HideUri() {
  btnURI->hide();
  tsURI->hide();
}

// Needs the view's TreeController to exist already; without one nothing is subscribed and the call
// has to be repeated later. A repeated call replaces the form's earlier subscription.
void TfrmHyperlink::FollowTreeSelection() {
  if (StructureView->TreeController) {
    selectionSubscription_ = StructureView->TreeController->OnSelectionChanged([this] { TreeSelectionChanged(); });
  }
}

// Only the first selected node counts. With an empty selection `first` is null, both casts give
// null and the reference is cleared. Text typed into the edit by hand is overwritten by the next
// change in the tree.
void TfrmHyperlink::TreeSelectionChanged() {
  const auto& selection = StructureView->TreeController->Selection();
  TStructureNode* first = selection.empty() ? nullptr : selection.front();
  if (auto* symbol = dynamic_cast<ide::TSymbolNode*>(first)) {
    edtReference->setText(hl_text(symbol->Cref));
  } else if (auto* file = dynamic_cast<ide::TFileNode*>(first)) {
    edtReference->setText(hl_text(file->Name));
  } else {
    edtReference->clear();
  }
  UpdateOkButton();
}

// Judges the chosen kind alone: with an address typed but the Reference page open and its edit
// empty, OK is disabled. The display name plays no part.
void TfrmHyperlink::UpdateOkButton() {
  bool enabled = false;
  switch (LinkType()) {
    case TLinkType::ltReference:
      enabled = !edtReference->text().isEmpty();
      break;
    case TLinkType::ltLangWord:
      enabled = !lstLangWords->selectedItems().isEmpty();
      break;
    case TLinkType::ltUri:
      enabled = !edtUri->text().isEmpty();
      break;
  }
  btnOK->setEnabled(enabled);
}

// Called from the event filter for the child widgets and from keyPressEvent for the dialog itself.
// Since the filter comes first, Enter accepts an enabled OK even while Cancel has the focus.
bool TfrmHyperlink::HandleKey(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter) {
    // With Shift or Ctrl the key goes on to the focused control as usual.
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) return false;
    if (btnOK->isEnabled()) btnOK->click();
    return true;  // never the default button of a disabled OK
  }
  // Tab in the reference edit jumps straight to the tree; returning true keeps Qt from moving the
  // focus once more.
  if (event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier) &&
      QApplication::focusWidget() == edtReference) {
    StructureView->tvStructure->setFocus(Qt::TabFocusReason);
    return true;
  }
  return false;
}

bool TfrmHyperlink::eventFilter(QObject* watched, QEvent* event) {
  // Returning true ends the event here, so the watched control never gets the key. The type is
  // tested first because the cast is valid only for key events.
  if (event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent*>(event))) return true;
  return QDialog::eventFilter(watched, event);
}

void TfrmHyperlink::keyPressEvent(QKeyEvent* event) {
  if (HandleKey(event)) return;
  QDialog::keyPressEvent(event);
}

void TfrmHyperlink::showEvent(QShowEvent* event) {
  // The zero timer runs once control is back in the event loop, so this focus replaces the one
  // ShowPage gave to an edit. With `this` as context the call is dropped if the dialog is
  // destroyed before that.
  QDialog::showEvent(event);
  // FormActivate: the structure tree becomes the active control.
  QTimer::singleShot(0, this, [this] { StructureView->tvStructure->setFocus(Qt::ActiveWindowFocusReason); });
}

}  // namespace extension::qt
