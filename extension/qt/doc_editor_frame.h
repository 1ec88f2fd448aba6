#pragma once
// The documentation editor frame: tool bars, the page in a browser control,
// the Preview/Design tabs, the page's context menu and the history menu,
// and the mouse and keyboard plumbing that makes the page behave like an
// editor. The presenter (extension/doceditor) does the work; the frame
// forwards its commands and shows the presenter's state.

#include <QTabBar>
#include <QWidget>
#include <memory>

#include "extension/doceditor/frame_logic.h"
#include "extension/doceditor/presenter.h"
#include "extension/qt/web_browser.h"

class QAction;
class QActionGroup;
class QMenu;
class QToolBar;
class QToolButton;

namespace platform::ide {
class IIdeServices;
}  // namespace platform::ide

namespace extension::qt {

// The browser control of the editor: focusing it focuses the page too.
class TDocEditorControl : public TWebBrowserEx {
  Q_OBJECT
 public:
  using TWebBrowserEx::TWebBrowserEx;
  void SetFocus();
};

// The page as the presenter drives it, over the browser control.
class TDocBrowserAdapter final : public doceditor::IDocBrowser {
 public:
  TDocBrowserAdapter(TDocEditorControl& control, QString page_file);
  void Navigate(const std::string& url) override;
  bool IsBusy() override;
  void WaitWhileBusy(uint32_t timeout_ms) override;
  void ExecuteScript(const std::string& script) override;
  bool HasDocument() override;
  std::optional<std::string> DocumentHtml() override;
  bool TakePageEdits() override;
  std::optional<std::string> MemberHtml(const std::string& id) override;
  bool FocusElement(const std::string& id) override;
  void RefocusActiveElement() override;
  bool Focused() override;
  void PasteHtml(const std::string& html) override;
  std::optional<doceditor::TPageSelection> Selection() override;
  bool HasSelection() override;
  std::optional<std::string> SelectedControlBlock() override;
  void RemoveSelectedControlBlock() override;
  void SelectControlBlock() override;
  void SelectEditableCell() override;
  void RemoveSelectedLink() override;
  bool HasCommandTarget() override;
  doceditor::TCommandStatus QueryCommand(int command) override;
  void ExecCommand(int command) override;
  void PasteWithFormatting() override;
  std::string ClipboardText() override;

 private:
  TDocEditorControl& control_;
  QString page_file_;
};

class TDocumentationEditorFrame : public QWidget, public doceditor::IDocEditorView {
  Q_OBJECT
 public:
  TDocumentationEditorFrame(platform::ide::IIdeServices& ide, std::unique_ptr<doceditor::IDocHistory> history,
                            const std::string& data_dir, QWidget* parent = nullptr);
  ~TDocumentationEditorFrame() override;

  doceditor::TDocEditorPresenter& Presenter() { return *presenter_; }
  TDocEditorControl& Editor() { return *editor_; }
  TDocBrowserAdapter& Browser() { return *browser_; }

  // IDocEditorView.
  void ModeChanged() override;
  void PostNavigate() override;

  bool GetTabsVisible() const;
  void SetTabsVisible(bool visible);
  void SetToolbarVisible(bool visible);
  bool ToolbarVisible() const { return toolbar_visible_; }
  void SetCompact(bool compact);
  void UpdateToolbars();
  bool IsFocusedFrame() const;

  QMenu* PageMenu() const { return page_menu_; }
  QMenu* HistoryMenu() const { return history_menu_; }
  QTabBar* ModeTabs() const { return tabs_; }
  QWidget* TabsPanel() const { return tabs_panel_; }
  // The frame's actions by their names ("actReload", "actInsertNote", ...).
  QAction* Action(const char* name) const;
  QList<QAction*> Actions() const;
  // The history menu as it shows now (filled as on popup).
  void FillHistoryMenu();
  // The page's context menu items shown now (as on popup).
  void UpdatePageMenu();
  // Failures of commands go here (the host's error box); logged by default.
  std::function<void(const QString&)> OnError;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAction* AddAction(const char* name, const QString& caption, const QString& hint, const QKeySequence& key,
                     std::function<void()> run);
  QAction* AddEditorAction(const char* name, const QString& caption, const QString& hint, const QKeySequence& key,
                           int command);
  void Guard(const std::function<void()>& run);
  void UpdateActions();
  void PageLoaded(bool ok);
  void SelectAtCursor(const QPoint& position);
  void WatchPageWidget(QObject* child);

  std::unique_ptr<doceditor::TDocEditorPresenter> presenter_;
  TDocEditorControl* editor_ = nullptr;
  std::unique_ptr<TDocBrowserAdapter> browser_;
  QToolBar* general_bar_ = nullptr;
  QToolBar* inline_bar_ = nullptr;
  QWidget* bars_ = nullptr;
  QTabBar* tabs_ = nullptr;
  QWidget* tabs_panel_ = nullptr;
  QMenu* page_menu_ = nullptr;
  QMenu* history_menu_ = nullptr;
  QMenu* note_menu_ = nullptr;
  QList<QAction*> editor_actions_;
  QList<QPair<doceditor::TPageMenuItem, QAction*>> page_items_;
  bool toolbar_visible_ = true;
  bool compact_ = false;
  doceditor::TClickTracker clicks_;
  bool have_press_ = false;
  bool after_double_ = false;
  uint32_t last_press_ = 0;
};

}  // namespace extension::qt
