#pragma once
// lumenar-ide-host's main window and its IDE services: project tree, editor
// tabs, message view, menus built from the main menu's item tree, options
// dialog, light and dark themes, key bindings, timers, and the loading of
// an extension library. Every failure that reaches the event loop's
// boundary is caught there and shown by the error box.

#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extension/qt/qt_keys.h"
#include "platform/ide-host/host_projects.h"
#include "platform/ide-host/qt/host_editor.h"
#include "platform/ide/services.h"
#include "platform/ide/wizard_entry.h"
#include "support/error/error.h"

class QDockWidget;
class QKeyEvent;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace platform::fs {
class FileSystem;
}

namespace platform::ide_host {

class THostIde;

using extension::qt::QtKeyToShortCut;
// A shortcut value as Qt's key sequence (empty for 0).
QKeySequence ShortCutToKeySequence(ide::TShortCut shortcut);


class THostWindow final : public QMainWindow {
 public:
  // `desktop_file`: where docks and window are kept ("" keeps nothing).
  explicit THostWindow(std::string desktop_file = {});
  ~THostWindow() override;

  // The IDE services the extension is handed.
  ide::IIdeServices& Ide();

  // Opens a group, project or source file. A group whose files cannot be
  // read changes nothing; the error goes to the error box and is answered.
  support::Status OpenFile(const std::string& file_name);
  void CloseProjectGroup();

  // Loads the extension library: hands `env_block` to its
  // InitLumenarEnvVars when it has one, then calls INITWIZARD0001.
  support::Status LoadExtension(const std::string& library, const std::string& env_block);
  // Releases the wizards of loaded extensions (their registrations go).
  void UnloadExtensions();

  // The menu bar again from the main menu's items.
  void RebuildMenus();
  void SetTheme(const std::string& name);
  // Shows the options dialog (modal unless `modal` is false; tests close it).
  // At the page of this caption, else the first.
  class QDialog* ShowOptionsDialog(bool modal = true, const std::string& page = {});
  // Whether a modified file is saved before its editor closes: a question
  // box unless replaced.
  enum class TSaveAnswer : uint8_t { Save, Discard, Cancel };
  std::function<TSaveAnswer(const std::string& file_name)> OnAskSave;
  // Asks about each modified editor; false when the user cancels or a
  // save fails (nothing is closed then).
  bool ConfirmClose(const std::vector<THostSourceEditor*>& editors);
  // Called when the window has closed (and unloaded its extensions): the
  // program ends then, also while other top-level windows are open.
  std::function<void()> OnClosed;
  // The host's About box, built: shown modally unless replaced (tests).
  std::function<void(class QDialog&)> OnAboutShown;
  void ShowAbout();
  // Where errors go: a message box unless replaced.
  std::function<void(const std::string&)> OnError;
  void ShowError(const std::string& message);
  // Runs `body`, showing anything it raises.
  void Guarded(const std::function<void()>& body);

  QTreeWidget* ProjectTree() const { return project_tree_; }
  QTabWidget* EditorTabs() const { return tabs_; }
  QTabWidget* MessageTabs() const { return message_tabs_; }
  QDockWidget* ProjectDock() const { return project_dock_; }
  QDockWidget* MessageDock() const { return message_dock_; }
  void SaveDesktop();
  void RestoreDesktop();

  // Key presses anywhere in the window reach the key bindings first.
  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  friend class THostIde;
  void BuildProjectTree();
  void ProjectItemActivated(QTreeWidgetItem* item);
  void MessageItemActivated(QTreeWidgetItem* item);
  void ShowEditorTab(THostSourceEditor& editor);
  void EditorTabChanged(int index);
  void CloseEditorTab(int index);
  void MenuSignatureCheck();

  std::unique_ptr<THostIde> ide_;
  std::string desktop_file_;
  QTabWidget* tabs_ = nullptr;
  QTreeWidget* project_tree_ = nullptr;
  QTabWidget* message_tabs_ = nullptr;
  QDockWidget* project_dock_ = nullptr;
  QDockWidget* message_dock_ = nullptr;
  std::vector<const void*> menu_signature_;
};

}  // namespace platform::ide_host
