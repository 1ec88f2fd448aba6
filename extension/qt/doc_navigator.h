#pragma once
// The Documentation Navigator: a window of its own with the project group's
// structure tree on the left and a documentation editor frame on the right
// whose page shows the element selected in the tree. Its placement lives in
// LastRun.ini; closing the window writes it and frees the window. The wheel
// needs no forwarding here: Qt gives wheel events to the widget under the
// pointer, not to the one with the focus.

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "extension/doceditor/history_port.h"
#include "extension/qt/structure_view.h"
#include "extension/tessel/disposing.h"

class QAction;
class QMenu;
class QSplitter;

namespace platform::ide {
class IIdeServices;
}

namespace extension::doceditor {
class TDocEditorPresenter;
}

namespace extension::qt {

class TDocumentationEditorFrame;

class TfrmDocNavigator final : public QWidget {
  Q_OBJECT

 public:
  // `last_run_path`: the LastRun.ini whose "TfrmDocNavigator" section holds
  // the placement; `data_dir` the page files' folder (ending with a
  // separator).
  TfrmDocNavigator(platform::ide::IIdeServices& ide, std::unique_ptr<doceditor::IDocHistory> history,
                   const std::string& data_dir, std::string last_run_path, QWidget* parent = nullptr);
  ~TfrmDocNavigator() override;

  doceditor::TDocEditorPresenter& GetPresenter();
  // Follows the tree's selection; call after the structure view is
  // initialised.
  void ConnectSelection();
  void FocusStructureView();

  // The data provider of a hyperlink dialog's own tree; none: the dialog's
  // tree stays empty.
  std::function<std::shared_ptr<TStructureDataProvider>()> NewDialogProvider;
  std::shared_ptr<tessel::IImageListProvider> DialogImages;

  // The controls, by their form names.
  QSplitter* splMain;
  QWidget* pnlStructureView;
  QWidget* pnlMain;
  QWidget* pnlNavigationBar;
  QMenu* pmNavigation;
  QAction* GoToDefinition1;
  TfrmStructureView* fStructureView;
  TfrmNavigationPath* fNavigationPath;
  TDocumentationEditorFrame* fEditorFrame;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void SelectionChanged();
  void NavigateToElement(const std::string& link);
  void LoadWindowPlacement();
  void SaveWindowPlacement();
  void ReportError(std::exception_ptr error);

  std::string last_run_path_;
  tessel::IDisposablePtr selection_subscription_;
};

}  // namespace extension::qt
