#pragma once
// The structure view: a tree view over a lazy model of the structure tree
// data provider (a row's children are counted, and a unit's declarations
// fetched, when the row is first expanded; rows the provider marks as
// having children show an expander before that), its tree controller, and
// the navigation-path bar (segments with drop-down menus of their
// siblings). Main thread only.

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QTreeView>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "extension/ide/structure_tree_data_provider.h"
#include "extension/tessel/imaging.h"

class QHBoxLayout;
class QToolButton;

namespace extension::qt {

using TStructureNode = ide::TStructureNode;
using TStructureDataProvider = ide::ITreeDataProvider<TStructureNode>;

// What the host does with a failure that reaches a window (its error box).
using TErrorHandler = std::function<void(std::exception_ptr)>;

// The lazy model: one row record per shown node, made when its parent's
// children are first counted.
class TStructureTreeModel final : public QAbstractItemModel {
  Q_OBJECT

 public:
  static constexpr int ElementRole = Qt::UserRole + 1;
  static constexpr int IdRole = Qt::UserRole + 2;
  static constexpr int DescriptionRole = Qt::UserRole + 3;

  TStructureTreeModel(std::shared_ptr<TStructureDataProvider> provider,
                      std::shared_ptr<tessel::IImageListProvider> images, QObject* parent = nullptr);
  ~TStructureTreeModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  // Counts the children through the provider; a failure (a unit that could
  // not be loaded) goes to the error handler and the row stays unfetched,
  // so that the next expansion asks again.
  void fetchMore(const QModelIndex& parent) override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  TStructureNode* ElementOf(const QModelIndex& index) const;
  const ide::TNodeData* RowData(const QModelIndex& index) const;
  // The index of the element, fetching the children of its ancestors as
  // needed; invalid when it is not in the tree. An ancestor that is not a
  // row itself (the project group) stands for the top level.
  QModelIndex FindNode(TStructureNode* element);
  bool IsFetched(const QModelIndex& parent) const;
  // A row whose counting failed is asked again at its next fetch.
  void Retry(const QModelIndex& parent);

  TErrorHandler OnError;

 signals:
  // A row's children could not be counted (after OnError was told).
  void fetchFailed(const QModelIndex& parent);

 private:
  struct Row;
  Row* RowOf(const QModelIndex& index) const;
  QModelIndex IndexOf(Row* row) const;
  bool Fetch(Row* row, const QModelIndex& parentIndex);
  QIcon IconOf(const std::string& iconId) const;

  std::shared_ptr<TStructureDataProvider> provider_;
  std::shared_ptr<tessel::IImageListProvider> images_;
  std::unique_ptr<Row> root_;
  mutable QHash<int, QIcon> icons_;  // by image-list index
};

enum class TRevealOption : uint8_t { roSelect = 1, roFocus = 2, roExpand = 4 };
using TRevealOptions = uint8_t;
constexpr TRevealOptions operator|(TRevealOption a, TRevealOption b) {
  return static_cast<uint8_t>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr bool HasOption(TRevealOptions set, TRevealOption o) { return (set & static_cast<uint8_t>(o)) != 0; }

// Binds a tree view to a data provider and an image list.
class TTreeController final : public QObject {
  Q_OBJECT

 public:
  TTreeController(QTreeView* tree, std::shared_ptr<TStructureDataProvider> provider,
                  std::shared_ptr<tessel::IImageListProvider> images);
  ~TTreeController() override;

  void Reveal(TStructureNode* element, TRevealOptions options = static_cast<uint8_t>(TRevealOption::roSelect));
  // One handler; a later call replaces it. The empty disposable.
  tessel::IDisposablePtr OnSelectionChanged(std::function<void()> handler);

  // The focused row's element (at most one).
  const std::vector<TStructureNode*>& Selection() const { return fSelection; }
  const std::shared_ptr<TStructureDataProvider>& DataProvider() const { return fDataProvider; }
  TStructureTreeModel* Model() const { return model_; }
  QTreeView* Tree() const { return fTreeView; }

 private:
  void FocusChanged(const QModelIndex& current);

  QTreeView* fTreeView;
  std::shared_ptr<TStructureDataProvider> fDataProvider;
  std::shared_ptr<tessel::IImageListProvider> fImageList;
  tessel::IDisposablePtr fDataChanged;
  std::vector<TStructureNode*> fSelection;
  std::function<void()> fOnSelectionChanged;
  TStructureTreeModel* model_;
};

// The path bar: one segment per level of the selected element, separated by
// ".", each with a drop-down menu of its siblings.
class TfrmNavigationPath final : public QWidget {
  Q_OBJECT

 public:
  struct Segment {
    QString Caption;
    TStructureNode* Element = nullptr;
    std::vector<std::pair<QString, TStructureNode*>> Siblings;  // the menu, the element itself included
  };

  explicit TfrmNavigationPath(QWidget* parent = nullptr);
  void SetPath(std::vector<Segment> segments);
  const std::vector<Segment>& Path() const { return segments_; }
  // What a click on segment `index` or on a menu item does.
  std::function<void(int index)> OnPathClick;
  std::function<void(TStructureNode* element)> OnMenuItemClick;
  // The segment's button and its menu button (tests click them).
  QToolButton* SegmentButton(int index) const;
  QToolButton* MenuButton(int index) const;

 private:
  void Rebuild();

  std::vector<Segment> segments_;
  QHBoxLayout* layout_;
  std::vector<QToolButton*> buttons_;
  std::vector<QToolButton*> menus_;
};

using TActiveFileInfo = ide::TActiveFileInfo;

class TfrmStructureView final : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmStructureView(QWidget* parent = nullptr);
  ~TfrmStructureView() override;

  // The images must be given (an assertion otherwise).
  void Initialize(std::shared_ptr<TStructureDataProvider> provider, std::shared_ptr<tessel::IImageListProvider> images);
  // Selects and focuses the active file's row in the active project, or the
  // project's row when the file is not one of its units.
  void RevealActiveFile(const TActiveFileInfo& info);
  // Connects the path bar: clicks reveal, and the bar follows the focused
  // row. Null disconnects.
  void SetNavigationPath(TfrmNavigationPath* path);

  QTreeView* tvStructure = nullptr;
  std::unique_ptr<TTreeController> TreeController;
  QPointer<TfrmNavigationPath> NavigationPath;
  int CollapsedImageIndex = -1;
  int ExpandedImageIndex = -1;
  // The host's error box; by default a message box shown after the event.
  TErrorHandler OnError;
  // The selected row's colours for the theme now in use: the light theme's
  // own pale blue (grey without the focus) with the plain text colour; a
  // dark theme's highlight, so the text stays readable.
  void ApplySelectionColors();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void UpdatePath();
  void PathClick(int index);
  void ReportError(std::exception_ptr error);

  QMetaObject::Connection path_follow_;
};

// The text of a failure for the user: the message, and the causes of a
// task's failure.
QString ErrorText(std::exception_ptr error);

}  // namespace extension::qt
