#pragma once
// The windows around the documentation editor frame: the Documentation Lens
// (a dock of the host window), and the About, Format and Check dialogs.

#include <QDialog>
#include <QDockWidget>
#include <functional>
#include <memory>
#include <string>

#include "extension/qt/doc_editor_frame.h"

class QButtonGroup;
class QMainWindow;
class QLabel;
class QPlainTextEdit;

namespace support::ini {
class IniFile;
}  // namespace support::ini

namespace extension::qt {

// The Documentation Lens: a dock holding one editor frame whose page follows
// the caret. Showing, hiding and focus changes go to the two events.
class TfrmDocumentationViewHost : public QDockWidget {
  Q_OBJECT
 public:
  TfrmDocumentationViewHost(platform::ide::IIdeServices& ide, std::unique_ptr<doceditor::IDocHistory> history,
                            const std::string& data_dir, QWidget* parent = nullptr);
  ~TfrmDocumentationViewHost() override;

  // (enabled, designMode): shown (true, true), hidden or closed (false,
  // true), restored visible from a desktop (true, false).
  static std::function<void(bool enabled, bool design_mode)> OnDocumentationLensEnabled;
  // (form, activated).
  static std::function<void(TfrmDocumentationViewHost* form, bool activated)> OnDocumentationLensActivation;

  TDocumentationEditorFrame& EditorFrame() { return *frame_; }
  doceditor::TDocEditorPresenter& GetPresenter() { return frame_->Presenter(); }
  void ReloadDocumentation(bool design_mode);
  bool FocusEditor();
  void SetSwitchShortcut(const QKeySequence& shortcut);
  void SetSwitchHandler(std::function<void()> handler);

  // The desktop section: "Visible" (default false), "Toolbar" and "Tabs"
  // (default true); Save writes "Toolbar" and "Tabs".
  void LoadWindowState(const support::ini::IniFile& desktop, const std::string& section);
  void SaveWindowState(support::ini::IniFile& desktop, const std::string& section) const;

  // Docks into `site` where the site's restored layout had the lens (true),
  // else nowhere (false); stays hidden and raises no event either way.
  bool RestoreDocked(QMainWindow* site);

  QAction* ToolbarAction() const { return act_toolbar_; }
  QAction* TabsAction() const { return act_tabs_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void Activated(bool active);
  TDocumentationEditorFrame* frame_ = nullptr;
  // Undone first when the lens goes: the focus leaves its children while
  // the widget below it frees them.
  QMetaObject::Connection focus_watch_;
  QMenu* view_menu_ = nullptr;
  QAction* act_toolbar_ = nullptr;
  QAction* act_tabs_ = nullptr;
  bool restoring_ = false;
  bool active_ = false;
};

class TfrmAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmAbout(QWidget* parent = nullptr);
  void SetVersionText(const QString& title);
  // The product's picture (SVG or PNG bytes) beside the title; none when
  // the bytes are no picture.
  void SetProductImage(const QByteArray& bytes);
  QLabel* ProductImage() const { return image_; }
  // The acknowledgements from the notices file, when it exists.
  void LoadCredits(const QString& file_name);
  QPlainTextEdit* Credits() const { return credits_; }
  std::function<void(const QString&)> OnOpenUrl;

 private:
  QLabel* version_ = nullptr;
  QLabel* image_ = nullptr;
  QPlainTextEdit* credits_ = nullptr;
};

// The scope of a format or check: 0 Current File, 1 Open Files, 2 Active
// Project, 3 Project Group.
class TfrmScopeDialog : public QDialog {
  Q_OBJECT
 public:
  // `options`: the format dialog's Options button runs it; none for check.
  TfrmScopeDialog(const QString& caption, std::function<void()> options, QWidget* parent = nullptr);
  uint8_t GetScopeIndex() const;

 private:
  QButtonGroup* scope_ = nullptr;
};

// "Format Documentation" and "Check Documentation".
std::unique_ptr<TfrmScopeDialog> CreateFormatDocDialog(std::function<void()> options, QWidget* parent = nullptr);
std::unique_ptr<TfrmScopeDialog> CreateCheckDocDialog(QWidget* parent = nullptr);

}  // namespace extension::qt
