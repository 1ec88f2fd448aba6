/*
 * Shows a provider's node tree in a QTreeView and keeps a breadcrumb bar in step with its current
 * row. The model asks the provider for children as rows are opened and keeps them in its own Row
 * objects; the controller joins model and view, records the focused element and reveals elements
 * on request. The view owns the controller, styles the tree and routes errors. A change of the
 * current row flows through the selection model to the controller and to UpdatePath(), which
 * rebuilds the bar; clicks in the bar come back as Reveal() calls.
 */
#include "extension/qt/structure_view.h"

#include <QApplication>

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "extension/base/exceptions.h"
#include "extension/tessel/utils.h"

namespace extension::qt {

namespace {

QString sv_text(const std::string& s) { return QString::fromStdString(s); }

// A Delphi colour value (blue in the high byte) as a Qt colour.
QColor sv_color(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

constexpr int kStructureRowHeight = 22;

// Rows of a fixed height; the static text (the description) after the
// caption in grey.
class StructureRowDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // 22 pixels is the lower bound; a font or icon that needs more makes the row taller.
    size.setHeight(std::max(size.height(), kStructureRowHeight));
    return size;
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    const QString description = index.data(TStructureTreeModel::DescriptionRole).toString();
    if (description.isEmpty()) return;
    QStyleOptionViewItem opt = option;
    // The option passed in lacks the item's text, icon and font; without this call the text
    // rectangle and the caption width below would not match what the base class has just painted.
    initStyleOption(&opt, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : nullptr;
    if (!style) return;
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    // The description starts 8 pixels after the caption: with a caption 60 pixels wide it is drawn
    // 68 pixels from the left edge of the text rectangle.
    const int used = opt.fontMetrics.horizontalAdvance(opt.text) + 8;
    // The view uses the same painter for the following rows, so the changed pen must not stay in
    // it.
    painter->save();
    painter->setPen(option.palette.color(QPalette::Disabled, QPalette::Text));
    painter->drawText(text.adjusted(used, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, description);
    painter->restore();
  }
};

// The expanders drawn with the image list's "Collapsed" and "Expanded"
// pictures.
class StructureBranchStyle final : public QProxyStyle {
 public:
  StructureBranchStyle(QIcon collapsed, QIcon expanded)
      : QProxyStyle(), collapsed_(std::move(collapsed)), expanded_(std::move(expanded)) {}
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    // Branches without children fall through to the base style, which draws them as usual.
    if (element == PE_IndicatorBranch && (option->state & State_Children)) {
      const QIcon& icon = (option->state & State_Open) ? expanded_ : collapsed_;
      const int size = 16;
      // QRect::center() rounds down, hence the + 1: in a branch 20 pixels wide starting at 0 the
      // centre is 9, so the picture covers 2 to 17 and leaves 2 pixels on either side.
      const QRect r(option->rect.center().x() - size / 2 + 1, option->rect.center().y() - size / 2 + 1, size, size);
      icon.paint(painter, r);
      return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }

 private:
  QIcon collapsed_;
  QIcon expanded_;
};

}  // namespace

// A null pointer gives an empty string; otherwise base::ToError() turns the exception into an
// error whose report is shown.
QString ErrorText(std::exception_ptr error) {
  if (!error) return {};
  return QString::fromStdString(base::ToError(error).report());
}

// ---------------------------------------------------------------- model

struct TStructureTreeModel::Row {
  // Null for the root row, which is never shown and stands for the invalid index.
  Row* parent = nullptr;
  // Position in the parent's children, set once when the row is made. IndexOf() relies on it, so
  // code that inserts or removes single rows would have to renumber the siblings.
  int index = 0;
  // Points to the provider's node and is not owned by the row; null for the root.
  TStructureNode* element = nullptr;
  ide::TNodeData data;
  // What the provider claimed in InitNode(). It decides about the expander until the row is
  // fetched; from then on the children themselves do.
  bool hasChildren = false;
  bool fetched = false;
  // Counting failed: not asked again until the view has closed the row.
  bool failed = false;
  // Held by pointer so that a row's address stays the same: model indexes carry it as their
  // internal pointer.
  std::vector<std::unique_ptr<Row>> children;
};

TStructureTreeModel::TStructureTreeModel(std::shared_ptr<TStructureDataProvider> provider,
                                         std::shared_ptr<tessel::IImageListProvider> images, QObject* parent)
    : QAbstractItemModel(parent), provider_(std::move(provider)), images_(std::move(images)),
      root_(std::make_unique<Row>()) {
  // The root's rows are counted at once (no unit is loaded for that).
  Fetch(root_.get(), {});
}

// Defined here because destroying root_ needs the complete Row, which is declared in this source.
TStructureTreeModel::~TStructureTreeModel() = default;

// Maps an invalid index to the root row, so the methods taking a parent index need no special case
// for the top level.
TStructureTreeModel::Row* TStructureTreeModel::RowOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<Row*>(index.internalPointer()) : root_.get();
}

// The inverse of RowOf(): the root, and null, become the invalid index.
QModelIndex TStructureTreeModel::IndexOf(Row* row) const {
  if (row == nullptr || row == root_.get()) return {};
  return createIndex(row->index, 0, row);
}

QModelIndex TStructureTreeModel::index(int row, int column, const QModelIndex& parent) const {
  Row* p = RowOf(parent);
  // An unfetched parent has no indexes to give, in agreement with rowCount(), which reports 0 for
  // it.
  if (column != 0 || row < 0 || !p->fetched || row >= static_cast<int>(p->children.size())) return {};
  return createIndex(row, 0, p->children[static_cast<size_t>(row)].get());
}

QModelIndex TStructureTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  return IndexOf(RowOf(child)->parent);
}

int TStructureTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  Row* p = RowOf(parent);
  return p->fetched ? static_cast<int>(p->children.size()) : 0;
}

int TStructureTreeModel::columnCount(const QModelIndex&) const { return 1; }

// Answers without asking the provider, so drawing an expander loads nothing. An unfetched root
// counts as having children, which keeps it open to a later fetch.
bool TStructureTreeModel::hasChildren(const QModelIndex& parent) const {
  Row* p = RowOf(parent);
  if (p->fetched) return !p->children.empty();
  return p == root_.get() || p->hasChildren;
}

// The view asks this before fetchMore(). With the failed flag set the answer is no; otherwise the
// view would go on asking for a row that cannot be counted.
bool TStructureTreeModel::canFetchMore(const QModelIndex& parent) const {
  Row* p = RowOf(parent);
  return !p->fetched && !p->failed && (p == root_.get() || p->hasChildren);
}

void TStructureTreeModel::fetchMore(const QModelIndex& parent) {
  Row* p = RowOf(parent);
  if (!p->fetched && !p->failed) Fetch(p, parent);
}

// Lifts the block set by a failed count. Connected to the view's collapsed signal, it makes the
// next expansion call the provider again.
void TStructureTreeModel::Retry(const QModelIndex& parent) { RowOf(parent)->failed = false; }

bool TStructureTreeModel::IsFetched(const QModelIndex& parent) const { return RowOf(parent)->fetched; }

// Asks the provider for the children of a row and publishes them in one insertion. Returns false
// when counting threw; true does not promise children, since the count may be 0.
bool TStructureTreeModel::Fetch(Row* row, const QModelIndex& parentIndex) {
  const bool isRoot = row == root_.get();
  row->failed = false;
  int count = 0;
  try {
    count = provider_->GetChildCount(isRoot ? nullptr : row->element);
  } catch (...) {
    // The Qt boundary: a unit that could not be loaded is reported, and the
    // row stays unfetched so that the next expansion asks again.
    row->failed = true;
    // The handler is called inside the catch block because std::current_exception() gives the
    // exception just while it is being handled.
    if (OnError) OnError(std::current_exception());
    emit fetchFailed(parentIndex);
    return false;
  }
  if (count <= 0) {
    // No project group yet: the root is asked again next time.
    if (isRoot) return true;
    row->fetched = true;
    // The expander goes.
    emit layoutAboutToBeChanged({QPersistentModelIndex(parentIndex)});
    // The layout signals make the views ask hasChildren() again, which now answers false for this
    // row.
    emit layoutChanged({QPersistentModelIndex(parentIndex)});
    return true;
  }
  // The rows are built aside first. Views must still see the old state when beginInsertRows() is
  // called, and rowCount() stays 0 until children and fetched are set between the two calls.
  std::vector<std::unique_ptr<Row>> made;
  made.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto child = std::make_unique<Row>();
    child->parent = row;
    child->index = i;
    child->element = provider_->GetChild(isRoot ? nullptr : row->element, i);
    ide::TVirtualNodeInitStates states = 0;
    // A null element is kept as an empty row without an expander, so row numbers still match the
    // provider's child numbers.
    if (child->element != nullptr) provider_->InitNode(child->element, &child->data, states);
    child->hasChildren = ide::HasState(states, ide::TVirtualNodeInitState::ivsHasChildren);
    made.push_back(std::move(child));
  }
  beginInsertRows(parentIndex, 0, count - 1);
  row->children = std::move(made);
  row->fetched = true;
  endInsertRows();
  return true;
}

TStructureNode* TStructureTreeModel::ElementOf(const QModelIndex& index) const {
  return index.isValid() ? RowOf(index)->element : nullptr;
}

// The data belongs to the row. Rows are made once and kept until the model is destroyed, so the
// pointer holds that long.
const ide::TNodeData* TStructureTreeModel::RowData(const QModelIndex& index) const {
  return index.isValid() ? &RowOf(index)->data : nullptr;
}

// Finds the index of an element, fetching the levels on the way that were not opened yet. The path
// is collected upwards with GetParent() and then walked from the top: for a file in a folder of a
// project the chain is file, folder, project, and the search goes project, folder, file.
QModelIndex TStructureTreeModel::FindNode(TStructureNode* element) {
  if (element == nullptr) return {};
  std::vector<TStructureNode*> chain;
  for (TStructureNode* e = element; e != nullptr; e = provider_->GetParent(e)) chain.push_back(e);
  Row* current = nullptr;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    Row* parent = current != nullptr ? current : root_.get();
    // Fetch() is called directly, past the failed flag, so a search asks the provider again even
    // for a row that failed before. If counting throws, the search ends with an invalid index.
    if (!parent->fetched && !Fetch(parent, IndexOf(parent))) return {};
    current = nullptr;
    for (const auto& child : parent->children) {
      if (child->element == *it) {
        current = child.get();
        break;
      }
    }
  }
  return IndexOf(current);
}

QIcon TStructureTreeModel::IconOf(const std::string& iconId) const {
  if (iconId.empty() || !images_) return {};
  const int index = images_->GetImageIndex(iconId);
  if (index < 0) return {};
  // Icons are cached by image index, so ids that share a picture share one decoded icon.
  if (auto it = icons_.constFind(index); it != icons_.constEnd()) return *it;
  QIcon icon;
  if (const platform::ide::TImage* image = images_->GetImage(index)) {
    QByteArray bytes = QByteArray::fromStdString(image->Bytes);
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    const auto& list = images_->GetImageList();
    // The reader scales while decoding, so the picture arrives in the image list's size and needs
    // no second scaling.
    reader.setScaledSize(QSize(list.Width, list.Height));
    const QImage picture = reader.read();
    if (!picture.isNull()) icon = QIcon(QPixmap::fromImage(picture));
  }
  // An icon that could not be read is stored too, as a null icon, so that it is not decoded again
  // at each repaint.
  icons_.insert(index, icon);
  return icon;
}

QVariant TStructureTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Row* row = RowOf(index);
  switch (role) {
    case Qt::DisplayRole:
      return sv_text(row->data.Caption);
    case Qt::ToolTipRole:
      return row->data.Hint.empty() ? QVariant() : QVariant(sv_text(row->data.Hint));
    case Qt::DecorationRole:
      return IconOf(row->data.IconId);
    case Qt::FontRole:
      if (ide::HasStyle(row->data.CaptionStyles, ide::TFontStyle::fsBold)) {
        // Just the weight is set on this font; the delegate resolves it against the view's font,
        // which supplies family and size.
        QFont bold;
        bold.setBold(true);
        return bold;
      }
      return {};
    case ElementRole:
      // The node pointer travels as an integer, so a reader of this role has to cast it back to
      // TStructureNode*.
      return QVariant::fromValue(reinterpret_cast<quintptr>(row->element));
    case IdRole:
      return sv_text(row->data.Id);
    case DescriptionRole:
      return sv_text(row->data.Description);
    default:
      return {};
  }
}

Qt::ItemFlags TStructureTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// ---------------------------------------------------------------- controller

TTreeController::TTreeController(QTreeView* tree, std::shared_ptr<TStructureDataProvider> provider,
                                 std::shared_ptr<tessel::IImageListProvider> images)
    : fTreeView(tree), fDataProvider(std::move(provider)), fImageList(std::move(images)) {
  model_ = new TStructureTreeModel(fDataProvider, fImageList, this);
  // setModel() gives the view a new selection model, so the connection to currentChanged has to be
  // made after it.
  fTreeView->setModel(model_);
  fDataChanged = fDataProvider->OnChange([](TStructureNode*) {});
  connect(fTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) { FocusChanged(current); });
}

TTreeController::~TTreeController() {
  if (fDataChanged) fDataChanged->Dispose();
  // The view is detached just if it still shows this model. When Initialize() replaces a
  // controller, the new one has already set its own model before the old one is destroyed, and
  // that model must stay.
  if (fTreeView != nullptr && fTreeView->model() == model_) fTreeView->setModel(nullptr);
}

void TTreeController::FocusChanged(const QModelIndex& current) {
  // Holds at most one element, that of the current row. It follows the focus and not the
  // highlight: a row that is selected without becoming current does not appear here.
  fSelection.clear();
  if (current.isValid()) fSelection.push_back(model_->ElementOf(current));
  if (fOnSelectionChanged) fOnSelectionChanged();
}

tessel::IDisposablePtr TTreeController::OnSelectionChanged(std::function<void()> handler) {
  // There is room for one handler: a second call replaces the first, and an empty function
  // switches the notification off.
  fOnSelectionChanged = std::move(handler);
  return tessel::EmptyDisposable();
}

void TTreeController::Reveal(TStructureNode* element, TRevealOptions options) {
  const QModelIndex index = model_->FindNode(element);
  if (!index.isValid()) return;
  // Painting is held back while selection, expansion and scrolling change, so the steps show as
  // one. The destructor turns it on again on each way out, including an exception.
  struct UpdateGuard {
    QTreeView* tree;
    explicit UpdateGuard(QTreeView* t) : tree(t) { tree->setUpdatesEnabled(false); }
    ~UpdateGuard() { tree->setUpdatesEnabled(true); }
  } guard(fTreeView);
  QItemSelectionModel* selection = fTreeView->selectionModel();
  selection->clearSelection();
  if (HasOption(options, TRevealOption::roSelect)) selection->select(index, QItemSelectionModel::Select);
  // NoUpdate moves the current row and leaves the selection alone. This is the step that fires
  // currentChanged and so reaches FocusChanged() and the path bar.
  if (HasOption(options, TRevealOption::roFocus)) selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  if (HasOption(options, TRevealOption::roExpand)) {
    fTreeView->expand(index);
  } else if (index.parent().isValid()) {
    // Without roExpand the node keeps its own state and its parent is opened, which is enough to
    // make its row appear.
    fTreeView->expand(index.parent());
  }
  // scrollTo() also opens collapsed ancestors higher up, so the row is visible however deep it
  // lies.
  fTreeView->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

// ---------------------------------------------------------------- path bar

TfrmNavigationPath::TfrmNavigationPath(QWidget* parent) : QWidget(parent) {
  layout_ = new QHBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  QFont f(QStringLiteral("Segoe UI"));
  f.setPixelSize(24);
  setFont(f);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Gives null for an index outside the current path, as does MenuButton().
QToolButton* TfrmNavigationPath::SegmentButton(int index) const {
  return index >= 0 && index < static_cast<int>(buttons_.size()) ? buttons_[static_cast<size_t>(index)] : nullptr;
}

QToolButton* TfrmNavigationPath::MenuButton(int index) const {
  return index >= 0 && index < static_cast<int>(menus_.size()) ? menus_[static_cast<size_t>(index)] : nullptr;
}

void TfrmNavigationPath::SetPath(std::vector<Segment> segments) {
  segments_ = std::move(segments);
  Rebuild();
}

void TfrmNavigationPath::Rebuild() {
  while (QLayoutItem* item = layout_->takeAt(0)) {
    // The layout item does not own its widget, so both are released. The widget goes with
    // deleteLater() because a click handler may end in SetPath() while the clicked button is still
    // sending its signal.
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  buttons_.clear();
  menus_.clear();
  for (size_t i = 0; i < segments_.size(); ++i) {
    const Segment& segment = segments_[i];
    // Separators stand between segments: two segments A and B give A.B, with none in front of the
    // first.
    if (i > 0) layout_->addWidget(new QLabel(QStringLiteral("."), this));
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setText(segment.Caption);
    // The position is captured by value; the buttons live on after the loop variable has gone.
    const int at = static_cast<int>(i);
    connect(button, &QToolButton::clicked, this, [this, at] {
      if (OnPathClick) OnPathClick(at);
    });
    layout_->addWidget(button);
    buttons_.push_back(button);
    auto* menuButton = new QToolButton(this);
    menuButton->setAutoRaise(true);
    menuButton->setArrowType(Qt::DownArrow);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    // The button already shows a down arrow, so the indicator Qt adds for an attached menu is
    // hidden.
    menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    // As a child of the button the menu is destroyed with it on the next rebuild.
    auto* menu = new QMenu(menuButton);
    for (const auto& [caption, element] : segment.Siblings) {
      QAction* action = menu->addAction(caption);
      action->setData(QVariant::fromValue(reinterpret_cast<quintptr>(element)));
      // The segment's own element is among its siblings and is marked in bold.
      if (element == segment.Element) {
        QFont bold = action->font();
        bold.setBold(true);
        action->setFont(bold);
      }
      TStructureNode* target = element;  // a structured binding cannot be captured in C++20 by clang 14
      connect(action, &QAction::triggered, this, [this, target] {
        if (OnMenuItemClick) OnMenuItemClick(target);
      });
    }
    menuButton->setMenu(menu);
    layout_->addWidget(menuButton);
    menus_.push_back(menuButton);
  }
  // The stretch takes the spare width and keeps the segments at the left.
  layout_->addStretch(1);
}

// ---------------------------------------------------------------- view

TfrmStructureView::TfrmStructureView(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  tvStructure = new QTreeView(this);
  tvStructure->setObjectName(QStringLiteral("tvStructure"));
  tvStructure->setHeaderHidden(true);
  tvStructure->setFrameShape(QFrame::NoFrame);
  // Lets the view measure one row and use its height for all, which keeps large trees quick; a
  // delegate giving different heights per row would be drawn wrongly.
  tvStructure->setUniformRowHeights(true);
  tvStructure->setMouseTracking(true);
  tvStructure->setSelectionBehavior(QAbstractItemView::SelectRows);
  tvStructure->setSelectionMode(QAbstractItemView::SingleSelection);
  tvStructure->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The view does not take ownership of a delegate, so the tree is made its parent.
  tvStructure->setItemDelegate(new StructureRowDelegate(tvStructure));
  QFont font(QStringLiteral("Segoe UI"));
  font.setPixelSize(13);
  tvStructure->setFont(font);
  ApplySelectionColors();
  layout->addWidget(tvStructure);
}

void TfrmStructureView::ApplySelectionColors() {
  // From the theme's palette each time: the theme may have changed since.
  QPalette palette = QApplication::palette(tvStructure);
  // Lightness runs from 0 to 255, and a base colour in the upper half counts as a light theme.
  if (palette.color(QPalette::Base).lightness() >= 128) {
    // sv_color() takes red from the low byte: 15385233 is 0xEAC291 and gives red 145, green 194,
    // blue 234. The inactive colour 13421772 is 0xCCCCCC, a grey of 204 in all three.
    palette.setColor(QPalette::Active, QPalette::Highlight, sv_color(15385233));
    palette.setColor(QPalette::Inactive, QPalette::Highlight, sv_color(13421772));
  } else {
    // On a dark theme the active highlight is kept, and the inactive one has its brightness
    // divided by 1.25: a value of 200 becomes 160.
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight).darker(125));
  }
  // Selected rows keep the normal text colour, since the highlights above are chosen as a
  // background for it.
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
    palette.setColor(group, QPalette::HighlightedText, palette.color(group, QPalette::Text));
  if (palette != tvStructure->palette()) tvStructure->setPalette(palette);
}

void TfrmStructureView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A theme change reaches this frame (its palette is the theme's).
  if (event->type() == QEvent::PaletteChange && tvStructure != nullptr) ApplySelectionColors();
}

TfrmStructureView::~TfrmStructureView() {
  if (path_follow_) disconnect(path_follow_);
  // Released here while the tree still exists: the controller's destructor detaches its model from
  // the tree, and child widgets are deleted later, by the base class.
  TreeController.reset();
}

// Connects the view to a provider, and may be called again with another one. The controller comes
// first, because the error handler, the signals and the path bar all hang on its model or on the
// selection model it brings.
void TfrmStructureView::Initialize(std::shared_ptr<TStructureDataProvider> provider,
                                   std::shared_ptr<tessel::IImageListProvider> images) {
  if (!images) throw base::EAssertionFailed("The structure view needs an image list.");
  if (path_follow_) disconnect(path_follow_);
  TreeController = std::make_unique<TTreeController>(tvStructure, std::move(provider), images);
  TreeController->Model()->OnError = [this](std::exception_ptr e) { ReportError(std::move(e)); };
  // A row whose children could not be counted closes again; the next
  // expansion asks anew.
  connect(TreeController->Model(), &TStructureTreeModel::fetchFailed, tvStructure,
          [tree = tvStructure](const QModelIndex& index) {
            // The collapse runs later, when rows may have moved or the model may have been
            // replaced; a persistent index follows such changes or turns invalid.
            QPersistentModelIndex keep(index);
            // Deferred to the next pass of the event loop, because the failure is signalled while
            // the view may still be in the middle of expanding this row.
            QTimer::singleShot(0, tree, [tree, keep] {
              if (keep.isValid()) tree->collapse(keep);
            });
          });
  connect(tvStructure, &QTreeView::collapsed, TreeController->Model(), &TStructureTreeModel::Retry);
  const auto& list = images->GetImageList();
  tvStructure->setIconSize(QSize(list.Width, list.Height));
  CollapsedImageIndex = images->GetImageIndex("Collapsed");
  ExpandedImageIndex = images->GetImageIndex("Expanded");
  // Both pictures are needed; if one is missing or unreadable the tree keeps its usual expanders
  // and does not mix two kinds.
  if (CollapsedImageIndex >= 0 && ExpandedImageIndex >= 0) {
    auto picture = [&](int index) {
      QIcon icon;
      if (const platform::ide::TImage* image = images->GetImage(index)) {
        QByteArray bytes = QByteArray::fromStdString(image->Bytes);
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        reader.setScaledSize(QSize(16, 16));
        const QImage read = reader.read();
        if (!read.isNull()) icon = QIcon(QPixmap::fromImage(read));
      }
      return icon;
    };
    const QIcon collapsed = picture(CollapsedImageIndex);
    const QIcon expanded = picture(ExpandedImageIndex);
    if (!collapsed.isNull() && !expanded.isNull()) {
      auto* style = new StructureBranchStyle(collapsed, expanded);
      style->setParent(this);  // made after the tree, so freed after it
      tvStructure->setStyle(style);
    }
  }
  // A bar set before this call is attached now, or again: its connection must follow the tree's
  // new selection model.
  if (NavigationPath) SetNavigationPath(NavigationPath);
}

void TfrmStructureView::ReportError(std::exception_ptr error) {
  if (OnError) {
    OnError(std::move(error));
    return;
  }
  // The text is made now and the box shown later, since a modal box opened here would run an event
  // loop inside the model's fetch. With this as context, the box is dropped if the view is
  // destroyed first.
  const QString text = ErrorText(error);
  QTimer::singleShot(0, this, [this, text] { QMessageBox::critical(this, QStringLiteral("Lumenar"), text); });
}

// Looks among the top-level nodes for the project with the given file name and reveals the file in
// it. Nodes that are no projects are skipped, the first match ends the search, and without a match
// the tree stays as it is.
void TfrmStructureView::RevealActiveFile(const TActiveFileInfo& info) {
  if (!TreeController) return;
  const auto& provider = TreeController->DataProvider();
  const int count = provider->GetChildCount(nullptr);
  for (int i = 0; i < count; ++i) {
    auto* project = dynamic_cast<ide::TProjectNode*>(provider->GetChild(nullptr, i));
    if (project == nullptr || !tessel::SameFileName(project->FileName, info.ProjectFileName)) continue;
    TStructureNode* target = project->FindFileNode(info.FileName);
    // A file the project does not hold leads to the project's own node.
    if (target == nullptr) target = project;
    TreeController->Reveal(target, TRevealOption::roSelect | TRevealOption::roFocus);
    return;
  }
}

void TfrmStructureView::SetNavigationPath(TfrmNavigationPath* path) {
  if (path_follow_) disconnect(path_follow_);
  NavigationPath = path;
  if (path == nullptr) return;
  path->OnPathClick = [this](int index) { PathClick(index); };
  path->OnMenuItemClick = [this](TStructureNode* element) {
    // With roSelect alone the chosen node is highlighted and scrolled to, but the current row
    // stays, so the bar is not rebuilt by this call.
    if (TreeController) TreeController->Reveal(element, static_cast<uint8_t>(TRevealOption::roSelect));
  };
  // Before Initialize() there is no controller to follow; the bar is remembered, and Initialize()
  // calls this method again.
  if (TreeController) {
    path_follow_ = connect(tvStructure->selectionModel(), &QItemSelectionModel::currentChanged, this,
                           [this](const QModelIndex&, const QModelIndex&) { UpdatePath(); });
    // Fills the bar at once, without waiting for the next change of the current row.
    UpdatePath();
  }
}

// Builds the segments from the current row up to the top level, each with the captions and
// elements of all rows beside it. Without a current row the path becomes empty.
void TfrmStructureView::UpdatePath() {
  if (!NavigationPath || !TreeController) return;
  std::vector<TfrmNavigationPath::Segment> segments;
  TStructureTreeModel* model = TreeController->Model();
  QModelIndex index = tvStructure->selectionModel()->currentIndex();
  while (index.isValid()) {
    TfrmNavigationPath::Segment segment;
    segment.Caption = index.data(Qt::DisplayRole).toString();
    segment.Element = model->ElementOf(index);
    const QModelIndex parent = index.parent();
    for (int i = 0; i < model->rowCount(parent); ++i) {
      const QModelIndex sibling = model->index(i, 0, parent);
      segment.Siblings.emplace_back(sibling.data(Qt::DisplayRole).toString(), model->ElementOf(sibling));
    }
    segments.push_back(std::move(segment));
    index = parent;
  }
  // Collected from the bottom up, but segment 0 must be the top level, because PathClick() counts
  // levels from there.
  std::reverse(segments.begin(), segments.end());
  NavigationPath->SetPath(std::move(segments));
}

// Turns a segment number into an element by climbing from the focused one, which belongs to the
// last segment. With four segments and a click on segment 1, level runs over 3 and 2, so two steps
// to the parent are made; a click on the last segment makes none.
void TfrmStructureView::PathClick(int index) {
  if (!TreeController || !NavigationPath || TreeController->Selection().empty()) return;
  TStructureNode* element = TreeController->Selection().front();
  const auto& provider = TreeController->DataProvider();
  for (int level = static_cast<int>(NavigationPath->Path().size()) - 1; level > index && element != nullptr; --level) {
    element = provider->GetParent(element);
  }
  if (element != nullptr) TreeController->Reveal(element, static_cast<uint8_t>(TRevealOption::roSelect));
}

}  // namespace extension::qt
