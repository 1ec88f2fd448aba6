/*
 * Runs an extension library inside a Qt main window by standing in for the IDE the extension
 * expects. THostIde implements the service interfaces and holds the shared state: modules,
 * editors, notifiers, menus, message groups and option pages. THostWindow owns that object and the
 * widgets, and the two call each other freely. An extension receives the services through its
 * entry point, registers objects under integer indexes and is called back, mostly through Guarded,
 * which turns an exception into an error message. Files go from disk to an editor, a module and a
 * tab; keys go from an application-wide event filter to bindings, then to actions.
 */
#include "platform/ide-host/qt/host_window.h"

#include <dlfcn.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <exception>
#include <stdexcept>

#include "extension/base/exceptions.h"
#include "extension/base/main_thread.h"
#include "extension/qt/native_widget.h"
#include "extension/qt/theme_palette.h"
#include "platform/fs/linux_file_system.h"
#include "platform/ide-host/project_loader.h"
#include "platform/process/open_path.h"
#include "support/ini/ini.h"

namespace platform::ide_host {

namespace {

// Holds an item's position in its message group's vector; AddCustomMessage writes it and MessageOf
// reads it back.
constexpr int kHostMessageRole = Qt::UserRole + 1;
// Holds the full path of a project tree item, whose visible text is just the base name.
constexpr int kHostFileRole = Qt::UserRole + 2;

// Gives the extension in lower case with its dot, or an empty string. A dot before the last slash
// belongs to a directory: in "/a.b/Unit" the dot is at 2 and the slash at 4, so the result is
// empty, while "/a/Unit.PAS" gives ".pas".
std::string host_window_extension(const std::string& file_name) {
  const size_t dot = file_name.find_last_of('.');
  const size_t slash = file_name.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = file_name.substr(dot);
  // Folds ASCII letters and nothing else, so the bytes of a UTF-8 sequence pass unchanged and the
  // result does not depend on the locale.
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// Without a slash the whole name comes back; a name ending in a slash gives an empty string.
std::string host_window_base_name(const std::string& file_name) {
  const size_t slash = file_name.find_last_of('/');
  return slash == std::string::npos ? file_name : file_name.substr(slash + 1);
}

// Rethrows the exception to sort it by type. The pointer must not be null; both callers pass
// current_exception() from inside a catch block. The handlers are tried from top to bottom, so the
// extension's own exception type comes before the standard one.
std::string host_window_exception_text(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const extension::base::Exception& x) {
    return x.Message();
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "Unknown exception";
  }
}

// The light palette is taken from the style and not from the application, whose current palette
// may be the dark one set by an earlier theme change.
QPalette host_window_palette(bool dark) {
  return dark ? extension::qt::DarkThemePalette() : QApplication::style()->standardPalette();
}

// The largest of a product's pictures (PNG or SVG bytes); none when none
// loads.
QPixmap host_window_largest_picture(const ide::TGraphicArray& icons) {
  QPixmap best;
  for (const auto& icon : icons) {
    QPixmap pixmap;
    if (!pixmap.loadFromData(QByteArray::fromStdString(icon.Bytes))) continue;
    // Only widths are compared, and an equal width keeps the earlier picture: of widths 16, 32 and
    // 32 the second is returned.
    if (best.isNull() || pixmap.width() > best.width()) best = pixmap;
  }
  return best;
}

// The one host of this process: the register procedure handed to an
// extension is a plain function.
THostIde* g_host_ide = nullptr;

}  // namespace

// ---- keys ----

QKeySequence ShortCutToKeySequence(ide::TShortCut shortcut) {
  // The low byte is the key and the higher bits are modifiers. For scCtrl | 'S' the key is 'S', 18
  // places after 'A', so the result is Qt::Key_A + 18 with Qt::CTRL, shown as Ctrl+S.
  const int vk = shortcut & 0xFF;
  int key = 0;
  // Letters, digits and function keys are consecutive in both numberings, so an offset is enough:
  // 0x74 lies 4 after 0x70 and gives F5, and the last one, 0x87, gives F24.
  if (vk >= 'A' && vk <= 'Z') key = Qt::Key_A + (vk - 'A');
  else if (vk >= '0' && vk <= '9') key = Qt::Key_0 + (vk - '0');
  else if (vk >= 0x70 && vk <= 0x87) key = Qt::Key_F1 + (vk - 0x70);
  else {
    // The remaining keys follow no common order and need a table, which is built once at the first
    // use.
    static const std::map<int, int> table{
        {0x08, Qt::Key_Backspace}, {0x09, Qt::Key_Tab},      {0x0D, Qt::Key_Return},  {0x1B, Qt::Key_Escape},
        {0x20, Qt::Key_Space},     {0x21, Qt::Key_PageUp},   {0x22, Qt::Key_PageDown}, {0x23, Qt::Key_End},
        {0x24, Qt::Key_Home},      {0x25, Qt::Key_Left},     {0x26, Qt::Key_Up},      {0x27, Qt::Key_Right},
        {0x28, Qt::Key_Down},      {0x2D, Qt::Key_Insert},   {0x2E, Qt::Key_Delete},  {0xBA, Qt::Key_Semicolon},
        {0xBB, Qt::Key_Equal},     {0xBC, Qt::Key_Comma},    {0xBD, Qt::Key_Minus},   {0xBE, Qt::Key_Period},
        {0xBF, Qt::Key_Slash},     {0xC0, Qt::Key_QuoteLeft}, {0xDB, Qt::Key_BracketLeft},
        {0xDC, Qt::Key_Backslash}, {0xDD, Qt::Key_BracketRight}, {0xDE, Qt::Key_Apostrophe}};
    auto it = table.find(vk);
    // A key outside the ranges and the table gives an empty sequence, even when modifier bits are
    // set. A shortcut of 0 ends here too.
    if (it == table.end()) return {};
    key = it->second;
  }
  int mods = 0;
  if (shortcut & ide::scShift) mods |= Qt::SHIFT;
  if (shortcut & ide::scCtrl) mods |= Qt::CTRL;
  if (shortcut & ide::scAlt) mods |= Qt::ALT;
  return QKeySequence(key | mods);
}

// ---- the IDE services ----

class THostTimer final : public ide::ITimer {
 public:
  // Starts out stopped with an interval of 1000 ms; nothing fires until SetEnabled(true). A
  // timeout without a handler does nothing, and a handler's exception is caught by Guarded before
  // it can reach Qt's event loop.
  explicit THostTimer(THostWindow& window) : window_(window) {
    timer_.setInterval(1000);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (handler_) window_.Guarded(handler_);
    });
  }
  uint32_t Interval() const override { return static_cast<uint32_t>(timer_.interval()); }
  void SetInterval(uint32_t ms) override {
    timer_.setInterval(static_cast<int>(ms));
    // A running timer counts the new interval in full from now; a stopped one stays stopped and
    // just remembers the interval.
    if (timer_.isActive()) timer_.start();
  }
  bool Enabled() const override { return timer_.isActive(); }
  void SetEnabled(bool enabled) override {
    if (enabled) timer_.start();
    else timer_.stop();
  }
  void SetOnTimer(std::function<void()> handler) override { handler_ = std::move(handler); }

 private:
  // Must outlive the timer, since each timeout with a handler goes through the window.
  THostWindow& window_;
  QTimer timer_;
  std::function<void()> handler_;
};

// One object answers for the whole set of service interfaces, so the getters return this converted
// to the asked type, and the caller does not own the result. The members are public because the
// window reads and changes them directly.
class THostIde final : public ide::IIdeServices,
                       public ide::IModuleServices,
                       public ide::IEditorServices,
                       public ide::IKeyboardServices,
                       public ide::IKeyBindingServices,
                       public ide::IEnvironmentOptionsServices,
                       public ide::IAboutBoxServices,
                       public ide::ISplashScreenServices,
                       public ide::IMainWindowServices,
                       public ide::IMessageServices,
                       public ide::IThemingServices,
                       public ide::IPackageServices,
                       public ide::IDesktopServices {
 public:
  // Runs from the window's initializer list, before the tabs and docks exist. The constructor may
  // therefore keep the reference and capture it in menu handlers, but must not touch the window's
  // widgets.
  explicit THostIde(THostWindow& window) : window_(window) {
    main_menu_ = std::make_shared<ide::TMenuItem>("MainMenu");
    auto add_menu = [&](const char* name, const char* caption) {
      auto item = std::make_shared<ide::TMenuItem>(name, caption);
      main_menu_->Add(item);
      return item;
    };
    // Builds an action and the menu item that shows it. The item's name gets "Item" added, so the
    // action "FileOpen" sits in "FileOpenItem". The shortcut is stored on the action for
    // RunActionFor to find; no Qt shortcut is made.
    auto add_action = [&](const std::shared_ptr<ide::TMenuItem>& menu, const char* name, const char* caption,
                          std::function<void()> run, ide::TShortCut shortcut = 0) {
      auto action = std::make_shared<ide::TAction>();
      action->Name = name;
      action->Caption = caption;
      action->ShortCut = shortcut;
      action->OnExecute = [run](ide::TAction&) { run(); };
      auto item = std::make_shared<ide::TMenuItem>(std::string(name) + "Item", caption);
      item->Action = action;
      menu->Add(item);
    };
    auto file = add_menu("FileMenu", "&File");
    add_action(file, "FileOpen", "&Open...", [this] {
      const QString name = QFileDialog::getOpenFileName(&window_, QStringLiteral("Open"), {},
                                                        QStringLiteral("Delphi files (*.groupproj *.dproj *.pas *.inc *.dpr *.dfm);;All files (*)"));
      // The name is empty when the dialog was cancelled. The status is dropped because OpenFile
      // has already shown any error.
      if (!name.isEmpty()) (void)window_.OpenFile(name.toStdString());
    }, static_cast<ide::TShortCut>(ide::scCtrl | 'O'));
    add_action(file, "FileSave", "&Save", [this] {
      // Comes before Save, so that what the notifiers deliver to the buffer is part of what is
      // written.
      NotifyBeforeSaveQuery();
      // Null when no tab is open, and then nothing is saved.
      if (THostSourceEditor* editor = EditorOfWidget(window_.tabs_->currentWidget())) {
        if (auto status = editor->Save(); !status) window_.ShowError(status.error().report());
      }
    }, static_cast<ide::TShortCut>(ide::scCtrl | 'S'));
    add_action(file, "FileCloseGroup", "Close Project &Group", [this] { window_.CloseProjectGroup(); });
    add_action(file, "FileExit", "E&xit", [this] { window_.close(); });
    auto view = add_menu("ViewMenu", "&View");
    add_action(view, "ViewProjectManager", "&Project Manager", [this] {
      window_.project_dock_->show();
      window_.project_dock_->raise();
    });
    add_action(view, "ViewMessages", "&Messages", [this] {
      window_.message_dock_->show();
      window_.message_dock_->raise();
    });
    add_action(view, "ViewLightTheme", "&Light Theme", [this] { window_.SetTheme("Light"); });
    add_action(view, "ViewDarkTheme", "&Dark Theme", [this] { window_.SetTheme("Dark"); });
    auto tools = add_menu("ToolsMenu", "&Tools");
    add_action(tools, "ToolsOptions", "&Options...", [this] { window_.ShowOptionsDialog(); });
    auto help = add_menu("HelpMenu", "&Help");
    add_action(help, "HelpAbout", "&About...", [this] { ShowAbout(); });
  }

  ~THostIde() override = default;

  // IIdeServices
  ide::IModuleServices* ModuleServices() override { return this; }
  ide::IEditorServices* EditorServices() override { return this; }
  ide::IKeyboardServices* KeyboardServices() override { return this; }
  ide::IEnvironmentOptionsServices* EnvironmentOptionsServices() override { return this; }
  ide::IAboutBoxServices* AboutBoxServices() override { return this; }
  ide::ISplashScreenServices* SplashScreenServices() override { return this; }
  ide::IMainWindowServices* MainWindowServices() override { return this; }
  ide::IMessageServices* MessageServices() override { return this; }
  ide::IThemingServices* ThemingServices() override { return this; }
  // The host installs no packages: the list is known and empty.
  ide::IPackageServices* PackageServices() override { return this; }
  ide::IDesktopServices* DesktopServices() override { return this; }

  // IDesktopServices: the windows kept in the desktop file, loaded from the
  // desktop read at start (or when they register later).
  int RegisterDesktopForm(const std::string& name, std::shared_ptr<ide::IDesktopForm> form) override {
    // The form is filed before its state is loaded. Loading needs both a desktop that was read at
    // start and a section with the form's name; otherwise the form keeps the state it came with.
    const int index = next_index_++;
    desktop_forms_.emplace(index, std::make_pair(name, form));
    if (desktop_ && desktop_->section_exists(name)) window_.Guarded([&] { form->LoadWindowState(*desktop_, name); });
    return index;
  }
  void UnregisterDesktopForm(int index) override { desktop_forms_.erase(index); }
  void SaveDesktopForms(support::ini::IniFile& desktop) {
    // Works on a copy, because a form's callback may register or unregister forms while the loop
    // runs.
    auto forms = desktop_forms_;
    for (const auto& [index, entry] : forms) {
      const std::string& name = entry.first;
      const std::shared_ptr<ide::IDesktopForm>& form = entry.second;
      // A form that no longer exists is still written, as not visible, while its window state is
      // saved only when it does exist.
      const bool exists = form->Exists();
      (void)desktop.write_bool(name, "Visible", exists && form->IsVisible());
      if (exists) window_.Guarded([&] { form->SaveWindowState(desktop, name, false); });
    }
  }
  // Edits the extension's windows hold reach their buffers first.
  void NotifyBeforeSaveQuery() {
    // A notifier may add or remove notifiers while it is being called. The copy keeps the
    // iteration valid and the objects alive; one removed halfway through is still called this
    // time. The other notification loops copy their map for the same reason.
    auto copy = ide_notifiers_;
    for (auto& entry : copy) window_.Guarded([&] { entry.second->BeforeSaveQuery(); });
  }
  int PackageCount() const override { return 0; }
  ide::TInstalledPackage Packages(int) const override { return {}; }
  int AddNotifier(std::shared_ptr<ide::IIdeNotifier> notifier) override {
    // The key and the returned index are the same number: the counter moves on only after the
    // entry is filed. The other registrations that emplace with next_index_ rely on the same
    // order.
    ide_notifiers_.emplace(next_index_, std::move(notifier));
    return next_index_++;
  }
  // One index space for the IDE, editor and theme notifiers.
  void RemoveNotifier(int index) override { RemoveAny(index); }
  std::string RootDirectory() const override {
    // applicationDirPath() gives the directory without a closing slash, so one is added for
    // callers that append a file name.
    return QCoreApplication::applicationDirPath().toStdString() + "/";
  }
  std::string BaseRegistryKey() const override { return "Software\\Embarcadero\\BDS\\23.0"; }
  ide::TStyleServices SystemStyleServices() const override { return {false, {255, 255, 255}, {255, 255, 255}}; }
  std::optional<ide::TImage> IdeImage(std::string_view) const override { return std::nullopt; }
  // Renders the system's icon for the file at 16 by 16 and encodes it as PNG in memory. The result
  // is empty when there is no icon or the encoding fails.
  std::optional<ide::TImage> FileIcon(std::string_view file_name) override {
    const QIcon icon = QFileIconProvider().icon(QFileInfo(QString::fromUtf8(file_name.data(), file_name.size())));
    if (icon.isNull()) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!icon.pixmap(16, 16).save(&buffer, "PNG")) return std::nullopt;
    return ide::TImage{bytes.toStdString()};
  }
  // A failure is shown to the user and not thrown, so the extension that asked does not learn of
  // it.
  void ShellOpen(const std::string& target) override {
    auto status = platform::process::open_with_system_handler(target);
    if (!status) window_.ShowError(status.error().report());
  }
  std::unique_ptr<ide::ITimer> CreateTimer() override { return std::make_unique<THostTimer>(window_); }

  // IModuleServices
  std::shared_ptr<ide::IProjectGroup> MainProjectGroup() const override { return group_; }
  std::shared_ptr<ide::IModule> CurrentModule() const override { return current_module_; }
  int ModuleCount() const override { return static_cast<int>(modules_.size()); }
  // An index outside the list throws std::out_of_range. A negative one does too, because the cast
  // turns it into a very large number.
  std::shared_ptr<ide::IModule> Modules(int index) const override { return modules_.at(static_cast<size_t>(index)); }
  // Looks through the open modules first, then through the main sources of the group's projects.
  // Because of the second step, opening a project's main source finds the project instead of
  // making a second module for the same file.
  std::shared_ptr<ide::IModule> FindModule(const std::string& file_name) const override {
    for (const auto& m : modules_)
      if (HostSameFileName(m->FileName(), file_name)) return m;
    // A project is also found by its main source, as the IDE does.
    if (group_)
      for (const auto& p : group_->HostProjects())
        if (!p->Data().MainSource.empty() && HostSameFileName(p->Data().MainSource, file_name)) return p;
    return nullptr;
  }
  std::shared_ptr<ide::IModule> OpenModule(const std::string& file_name) override {
    // A module that is already open is returned as it is and its tab is not brought forward.
    // Callers that want it in view call Show on its editor, as ProjectItemActivated does. Failures
    // further down are thrown as std::runtime_error.
    if (auto found = FindModule(file_name)) return found;
    const std::string ext = host_window_extension(file_name);
    if (ext == ".groupproj" || ext == ".dproj") {
      auto status = OpenGroup(file_name, ext == ".dproj");
      if (!status) throw std::runtime_error(status.error().report());
      // Can be null after a success: when the user keeps the group that is already open, OpenGroup
      // returns without an error and without loading the file.
      return FindModule(file_name);
    }
    // Reading and checking come before the first notification, so a file that cannot be read or
    // fails the text check is never announced as opening.
    auto text = disk_.read_bytes(file_name);
    if (!text) throw std::runtime_error(text.error().report());
    if (auto utf8 = CheckEditorText(file_name, *text); !utf8) throw std::runtime_error(utf8.error().report());
    NotifyFile(ide::TOTAFileNotification::ofnFileOpening, file_name);
    auto module = std::make_shared<THostModule>(file_name);
    auto editor = MakeEditor(file_name, *text);
    // The link goes both ways: the editor must know its module for ViewActivated and
    // CloseModuleOf, and the module must list the editor for callers that walk its files.
    editor->SetModule(module);
    module->AddEditor(editor);
    // Listed and made current before ofnFileOpened goes out, so a notifier that asks for the
    // module by name finds it.
    modules_.push_back(module);
    current_module_ = module;
    // The IDE's order: opened, then the new view activated.
    NotifyFile(ide::TOTAFileNotification::ofnFileOpened, file_name);
    // Making the tab current fires the tab widget's signal, which goes through EditorTabChanged to
    // ViewActivated and so to the editor notifiers.
    window_.ShowEditorTab(*editor);
    return module;
  }

  // Creates the editor and files it in editors_, where EditorOfWidget looks it up. It has no
  // module and no tab yet: the caller must link the module, and the tab is made by ShowEditorTab.
  std::shared_ptr<THostSourceEditor> MakeEditor(const std::string& file_name, const std::string& text) {
    auto editor = THostSourceEditor::Create(file_name, text, [this](THostSourceEditor& e) { window_.ShowEditorTab(e); });
    editor->Guard = [this](const std::function<void()>& body) { window_.Guarded(body); };
    editor->OnModified = [this](THostSourceEditor& e) {
      // The view is taken once, so the notifiers in this round get the same one.
      auto view = e.View();
      auto copy = edit_notifiers_;
      for (auto& entry : copy) window_.Guarded([&] { entry.second->EditorViewModified(view); });
    };
    editors_.push_back(editor);
    return editor;
  }

  // Reads the whole group first: a file at fault changes nothing.
  support::Status OpenGroup(const std::string& file_name, bool single_project) {
    THostGroupData data;
    if (single_project) {
      auto project = LoadHostProject(file_name, disk_);
      if (!project) return project.error();
      // A project opened alone gets a group name in its own directory: "/p/App.dproj" gives
      // "/p/ProjectGroup1.groupproj". Without a slash find_last_of returns npos, npos + 1 wraps to
      // 0, and the name has no directory part.
      data.FileName = file_name.substr(0, file_name.find_last_of('/') + 1) + "ProjectGroup1.groupproj";
      data.Projects.push_back(std::move(*project));
    } else {
      auto group = LoadHostGroup(file_name, disk_);
      if (!group) return group.error();
      data = std::move(*group);
    }
    // The user may keep the open group (its unsaved main sources).
    if (group_ && !CloseGroup()) return {};
    // For a project opened alone the events name the project file, not the made-up group: opening,
    // then opened in the loop below. For a group file they are the group's opening and opened,
    // followed by an opening and an opened for each project.
    NotifyFile(ide::TOTAFileNotification::ofnFileOpening, single_project ? file_name : data.FileName);
    group_ = std::make_shared<THostProjectGroup>(data.FileName);
    modules_.push_back(group_);
    std::vector<std::shared_ptr<THostProject>> projects;
    // Projects and their editors are complete and in the group before any of them is announced as
    // opened.
    for (auto& p : data.Projects) {
      auto project = std::make_shared<THostProject>(std::move(p));
      const std::string main = project->Data().MainSource;
      if (!main.empty()) {
        // A main source that cannot be read or fails the check does not stop the load; the project
        // is simply left without an editor.
        if (auto text = disk_.read_bytes(main); text && CheckEditorText(main, *text).ok()) {
          auto editor = MakeEditor(main, *text);
          editor->SetModule(project);
          project->AddEditor(editor);
        }
      }
      group_->AddProject(project);
      projects.push_back(project);
    }
    if (!single_project) NotifyFile(ide::TOTAFileNotification::ofnFileOpened, data.FileName);
    for (const auto& project : projects) {
      // A project joins the module list just before its own opened event, in the group's order,
      // although the group already lists them together.
      modules_.push_back(project);
      if (!single_project) NotifyFile(ide::TOTAFileNotification::ofnFileOpening, project->FileName());
      NotifyFile(ide::TOTAFileNotification::ofnFileOpened, project->FileName());
    }
    if (group_->ActiveProject())
      NotifyFile(ide::TOTAFileNotification::ofnActiveProjectChanged, group_->ActiveProject()->FileName());
    // The tree comes after the notifications, so it shows the active project as they left it.
    window_.BuildProjectTree();
    return {};
  }

  // False when the user keeps a modified main source open.
  bool CloseGroup() {
    if (!group_) return true;
    // A second reference keeps the group alive through the loops and past group_.reset(), whatever
    // the notifiers release.
    auto group = group_;
    // The sources of all projects are collected first and asked about in one call. A Cancel on any
    // of them therefore leaves the group, its modules and its editors in place.
    std::vector<THostSourceEditor*> sources;
    for (const auto& p : group->HostProjects())
      for (int i = 0; i < p->ModuleFileCount(); ++i)
        if (auto e = std::dynamic_pointer_cast<THostSourceEditor>(p->ModuleFileEditors(i))) sources.push_back(e.get());
    if (!window_.ConfirmClose(sources)) return false;
    // Sent while the group, its projects and their editors are still reachable, so a notifier can
    // look them up for the last time.
    NotifyFile(ide::TOTAFileNotification::ofnFileClosing, group->FileName());
    for (const auto& p : group->HostProjects()) {
      for (int i = 0; i < p->ModuleFileCount(); ++i)
        if (auto e = std::dynamic_pointer_cast<THostSourceEditor>(p->ModuleFileEditors(i))) CloseEditor(e);
      std::erase(modules_, std::static_pointer_cast<ide::IModule>(p));
    }
    std::erase(modules_, std::static_pointer_cast<ide::IModule>(group));
    group_.reset();
    window_.BuildProjectTree();
    return true;
  }

  void CloseEditor(const std::shared_ptr<THostSourceEditor>& editor) {
    // The tab is found through the editor's widget, so it goes before Close. removeTab does not
    // delete the page. Callers pass a pointer of their own and not an element of editors_, because
    // the erase below shifts the elements.
    const int tab = window_.tabs_->indexOf(editor->Widget());
    if (tab >= 0) window_.tabs_->removeTab(tab);
    editor->Close();
    std::erase(editors_, editor);
  }

  // Closes a source module (its tab was closed).
  void CloseModuleOf(THostSourceEditor& editor) {
    // For a project's main source this is the project itself, as set in OpenGroup, and that
    // decides between the two ways of closing.
    auto module = editor.Module();
    if (module && std::dynamic_pointer_cast<ide::IProject>(module)) {
      // A project's main source stays with its project: only the tab goes.
      const int tab = window_.tabs_->indexOf(editor.Widget());
      if (tab >= 0) window_.tabs_->removeTab(tab);
      return;
    }
    if (!window_.ConfirmClose({&editor})) return;
    // Nothing is announced until the user has agreed, and the name is copied while the editor is
    // certainly still there.
    const std::string file = editor.FileName();
    NotifyFile(ide::TOTAFileNotification::ofnFileClosing, file);
    // Keeps the editor alive until the method returns, since CloseEditor takes it out of editors_
    // and the next line drops the module.
    auto self = std::dynamic_pointer_cast<THostSourceEditor>(editor.shared_from_this());
    CloseEditor(self);
    if (module) std::erase(modules_, module);
    // Removing the tab may have activated another one, and ViewActivated has then set a new
    // current module. Only a reference still pointing to the closed module is cleared.
    if (current_module_ == module) current_module_.reset();
  }

  void NotifyFile(ide::TOTAFileNotification code, const std::string& file_name) {
    auto copy = ide_notifiers_;
    for (auto& entry : copy) {
      auto& n = entry.second;
      // Each notifier gets a fresh flag, and the host goes on whatever it is set to.
      bool cancel = false;
      window_.Guarded([&] { n->FileNotification(code, file_name, cancel); });
    }
  }

  // Null when the page belongs to no open editor, which callers use as the answer for "no editor
  // here".
  THostSourceEditor* EditorOfWidget(QWidget* widget) const {
    for (const auto& e : editors_)
      if (e->Widget() == widget) return e.get();
    return nullptr;
  }

  void ViewActivated(THostSourceEditor* editor) {
    if (!editor) return;
    // Set before the notifiers run, so that one asking for CurrentModule gets the module of the
    // tab just activated.
    current_module_ = editor->Module();
    auto view = editor->View();
    auto copy = edit_notifiers_;
    for (auto& entry : copy) window_.Guarded([&] { entry.second->EditorViewActivated(view); });
  }

  // IEditorServices
  std::shared_ptr<ide::IEditView> TopView() const override {
    THostSourceEditor* editor = EditorOfWidget(window_.tabs_->currentWidget());
    return editor ? editor->View() : nullptr;
  }
  int AddNotifier(std::shared_ptr<ide::IEditServicesNotifier> notifier) override {
    edit_notifiers_.emplace(next_index_, std::move(notifier));
    return next_index_++;
  }
  std::optional<int> RightMargin(std::string_view options_id) const override {
    if (options_id == "Borland.EditOptions.Pascal") return 80;
    return std::nullopt;
  }

  // IKeyboardServices / IKeyBindingServices
  int AddKeyboardBinding(std::shared_ptr<ide::IKeyboardBinding> binding) override {
    const int index = next_index_++;
    // BindKeyboard calls back into AddKeyBinding, which gets no index of its own and files the
    // keys under binding_index_. It must therefore be set before the call.
    binding_index_ = index;
    bindings_[index].binding = binding;
    binding->BindKeyboard(*this);
    return index;
  }
  void RemoveKeyboardBinding(int index) override { bindings_.erase(index); }
  void AddKeyBinding(const std::vector<ide::TShortCut>& keys, ide::TKeyBindingProc proc, uint32_t,
                     const std::string&, const std::string&) override {
    // Adds to the binding registered last, which is the right one for calls made from inside
    // BindKeyboard.
    bindings_[binding_index_].keys.push_back({keys, std::move(proc)});
  }
  // An enabled action with the shortcut runs: the registered action lists
  // first, then the main menu's items. True when one ran.
  bool RunActionFor(ide::TShortCut key) {
    std::shared_ptr<ide::TAction> found;
    // The lists are visited in the order they were registered and the first match is kept, so of
    // two actions with the same shortcut the older list's wins.
    for (const auto& entry : action_lists_) {
      for (const auto& a : entry.second.first->Actions)
        if (a && a->ShortCut == key && !found) found = a;
    }
    // Iterative: the menu's depth is the extension's.
    std::vector<std::shared_ptr<ide::TMenuItem>> stack{main_menu_};
    while (!found && !stack.empty()) {
      auto item = std::move(stack.back());
      stack.pop_back();
      if (item->Action && item->Action->ShortCut == key) found = item->Action;
      // Pushed from last to first, so that the stack gives them back in menu order: everything
      // under File is examined before anything under View.
      for (int i = item->Count() - 1; i >= 0; --i) stack.push_back(item->Items(i));
    }
    if (!found) return false;
    bool ran = false;
    // The search stops at one action. If it is not visible, or if it throws, ran stays false and
    // the key goes on to Qt; no other action with the same shortcut is tried.
    window_.Guarded([&] {
      if (found->Visible) ran = found->Execute();
    });
    return ran;
  }

  // The newest binding first; true when one handled the key.
  bool PressKey(ide::TShortCut key) {
    // The map is ordered by index and indexes only grow, so going backwards starts with the
    // binding added last.
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
      for (const auto& [keys, proc] : it->second.keys) {
        // The pressed key is compared with the first shortcut of the list; an empty list matches
        // nothing.
        if (keys.empty() || keys.front() != key) continue;
        ide::TKeyBindingResult result = ide::TKeyBindingResult::krUnhandled;
        // A copy is called, so the procedure and what it captured stay alive even if it removes
        // its own binding while running.
        auto copy = proc;
        window_.Guarded([&] { copy(key, result); });
        // An unhandled result, which is also the starting value, lets the next older binding have
        // the key.
        if (result == ide::TKeyBindingResult::krHandled) return true;
      }
    }
    return false;
  }

  // IEnvironmentOptionsServices
  void RegisterAddInOptions(std::shared_ptr<ide::IAddInOptions> options) override {
    options_pages_.push_back(std::move(options));
  }
  void UnregisterAddInOptions(const std::shared_ptr<ide::IAddInOptions>& options) override {
    std::erase(options_pages_, options);
  }
  // The page is named as the options list shows it: the caption alone, or area, dot and caption.
  // The call returns when the dialog has closed.
  void EditOptions(const std::string& page) override { window_.ShowOptionsDialog(true, page); }

  // IAboutBoxServices / ISplashScreenServices
  int AddPluginInfo(const std::string& title, const std::string& description, const ide::TGraphicArray& icons) override {
    // Decoded once, not at every opening of the box.
    about_.emplace(next_index_, TPluginEntry{title, description, icons, host_window_largest_picture(icons)});
    return next_index_++;
  }
  void RemovePluginInfo(int index) override { about_.erase(index); }
  void AddPluginBitmap(const std::string& title, const ide::TGraphicArray& icons) override {
    splash_.push_back(TPluginEntry{title, {}, icons});
  }
  // The host's About box: each product with its largest picture.
  void ShowAbout() {
    // The dialog lives on the stack and owns the widgets created below through their parent, so
    // they go with it when the method returns.
    QDialog dialog(&window_);
    dialog.setObjectName(QStringLiteral("HostAboutBox"));
    dialog.setWindowTitle(QStringLiteral("About"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("<b>lumenar-ide-host</b>"), &dialog));
    for (const auto& [i, entry] : about_) {
      auto* row = new QHBoxLayout();
      const QPixmap& picture = entry.picture;
      if (!picture.isNull()) {
        auto* image = new QLabel(&dialog);
        image->setObjectName(QStringLiteral("PluginImage"));
        image->setPixmap(picture);
        image->setAlignment(Qt::AlignTop);
        row->addWidget(image);
      }
      auto* text = new QLabel(QString::fromStdString(entry.title + "\n" + entry.description), &dialog);
      text->setObjectName(QStringLiteral("PluginText"));
      text->setWordWrap(true);
      row->addWidget(text, 1);
      layout->addLayout(row);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    // With a handler set, the finished box is handed over without being run, and it is destroyed
    // when this method returns. The handler must not keep the reference.
    if (window_.OnAboutShown) {
      window_.OnAboutShown(dialog);
      return;
    }
    dialog.exec();
  }

  // IMainWindowServices
  std::shared_ptr<ide::TMenuItem> MainMenu() const override { return main_menu_; }
  int RegisterActionList(std::shared_ptr<ide::TActionList> list, const std::string& category) override {
    action_lists_.emplace(next_index_, std::make_pair(std::move(list), category));
    return next_index_++;
  }
  void UnregisterActionList(int index) override { action_lists_.erase(index); }

  // IMessageServices
  int AddMessageGroup(const std::string& name) override {
    auto* tree = new QTreeWidget();
    tree->setHeaderHidden(true);
    tree->setObjectName(QString::fromStdString("messages:" + name));
    QObject::connect(tree, &QTreeWidget::itemDoubleClicked, &window_,
                     [this](QTreeWidgetItem* item, int) { window_.MessageItemActivated(item); });
    // The tree was made without a parent; adding it as a tab gives it one.
    window_.message_tabs_->addTab(tree, QString::fromStdString(name));
    // The identifier comes from the shared counter, which starts at 1, so 0 is free to mean "not
    // made yet" in host_group_.
    const int id = next_index_++;
    message_groups_.emplace(id, MessageGroup{name, tree, {}});
    return id;
  }
  void RemoveMessageGroup(int group) override {
    auto it = message_groups_.find(group);
    if (it == message_groups_.end()) return;
    // Deleting the tree also removes its tab and its items. The entry is erased afterwards, as it
    // holds the pointer.
    delete it->second.tree;
    message_groups_.erase(it);
  }
  void ClearMessageGroup(int group) override {
    auto it = message_groups_.find(group);
    if (it == message_groups_.end()) return;
    // Items store positions in the messages vector, so both are emptied together and the next
    // message starts again at position 0.
    it->second.tree->clear();
    it->second.messages.clear();
  }
  void AddCustomMessage(std::shared_ptr<ide::ICustomMessage> message, int group) override {
    // An unknown or already removed group and a null message are ignored without an error.
    auto it = message_groups_.find(group);
    if (it == message_groups_.end() || !message) return;
    MessageGroup& g = it->second;
    // Iterative: a message's depth is the extension's.
    std::vector<std::pair<std::shared_ptr<ide::ICustomMessage>, QTreeWidgetItem*>> stack;
    auto* top = new QTreeWidgetItem(g.tree);
    stack.push_back({message, top});
    while (!stack.empty()) {
      auto [m, item] = stack.back();
      stack.pop_back();
      item->setText(0, QString::fromStdString(m->GetLineText()));
      if (m->IsBold()) {
        QFont font = item->font(0);
        font.setBold(true);
        item->setFont(0, font);
      }
      // The position is taken just before the message is appended. For a message with children A
      // and B the parent gets 0, B gets 1 and A gets 2, because the stack returns the last child
      // first. The tree still shows A above B, as the items were created in that order when they
      // were pushed.
      item->setData(0, kHostMessageRole, static_cast<qulonglong>(g.messages.size()));
      g.messages.push_back(m);
      for (int i = 0; i < m->GetChildCount(); ++i)
        if (auto child = m->GetChild(i)) stack.push_back({child, new QTreeWidgetItem(item)});
    }
    // Only the message itself is opened; deeper levels stay folded until the user unfolds them.
    top->setExpanded(true);
  }
  void ShowMessageView(int group) override {
    window_.message_dock_->show();
    window_.message_dock_->raise();
    auto it = message_groups_.find(group);
    if (it != message_groups_.end()) window_.message_tabs_->setCurrentWidget(it->second.tree);
  }
  // Finds the group by the tree the item sits in, then the message by the position stored on the
  // item. A position past the end or a foreign tree gives null.
  std::shared_ptr<ide::ICustomMessage> MessageOf(QTreeWidgetItem* item) const {
    for (const auto& [id, g] : message_groups_)
      if (g.tree == item->treeWidget()) {
        const size_t index = item->data(0, kHostMessageRole).toULongLong();
        return index < g.messages.size() ? g.messages[index] : nullptr;
      }
    return nullptr;
  }
  // The host's own group, made when first needed.
  int HostMessageGroup() {
    if (host_group_ == 0) host_group_ = AddMessageGroup("Host");
    return host_group_;
  }

  // IThemingServices
  bool IsThemingEnabled() const override { return true; }
  std::string ActiveTheme() const override { return theme_; }
  ide::TStyleServices StyleServices() const override {
    // Uses the same palette rule as ChangeTheme, so the colour reported to the extension is that
    // of the window background on screen.
    const QColor c = host_window_palette(theme_ == "Dark").color(QPalette::Window);
    return {true,
            {static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue())},
            {255, 255, 255}};
  }
  void ApplyTheme(extension::base::TComponent& component) override {
    // A component that is no native widget, or whose widget is null, is left alone.
    if (auto* native = dynamic_cast<extension::qt::INativeWidget*>(&component); native && native->Widget())
      native->Widget()->setPalette(host_window_palette(theme_ == "Dark"));
  }
  void RegisterFormClass(std::type_index form_class) override { form_classes_.push_back(form_class); }
  int AddNotifier(std::shared_ptr<ide::IThemingNotifier> notifier) override {
    theme_notifiers_.emplace(next_index_, std::move(notifier));
    return next_index_++;
  }
  void ChangeTheme(const std::string& name) {
    // One copy serves both rounds, so a notifier told that the theme is changing is also told that
    // it has changed. During the first round ActiveTheme still answers the old name, during the
    // second the new one. Any name other than "Dark" gets the standard palette.
    auto copy = theme_notifiers_;
    for (auto& entry : copy) window_.Guarded([&] { entry.second->ChangingTheme(); });
    theme_ = name;
    qApp->setPalette(host_window_palette(name == "Dark"));
    for (auto& entry : copy) window_.Guarded([&] { entry.second->ChangedTheme(); });
  }

  // The shared index space: each registration answers a new index, and a
  // removal finds it wherever it is.
  void RemoveAny(int index) {
    // An index is given out once, so at most one of the maps holds it and the other calls do
    // nothing; an unknown index is ignored.
    ide_notifiers_.erase(index);
    edit_notifiers_.erase(index);
    theme_notifiers_.erase(index);
  }

  THostWindow& window_;
  platform::fs::LinuxFileSystem disk_;
  std::shared_ptr<ide::TMenuItem> main_menu_;
  // The group, its projects and the separately opened source files, together in one list.
  std::vector<std::shared_ptr<ide::IModule>> modules_;
  // Includes the editors of the projects' main sources, which may have no tab.
  std::vector<std::shared_ptr<THostSourceEditor>> editors_;
  // Follows the active tab through ViewActivated; empty when its module was closed and no other
  // tab took over.
  std::shared_ptr<ide::IModule> current_module_;
  // Null when no group is open. The group is also an entry of modules_, so the two are set and
  // cleared together.
  std::shared_ptr<THostProjectGroup> group_;
  std::map<int, std::shared_ptr<ide::IIdeNotifier>> ide_notifiers_;
  std::map<int, std::shared_ptr<ide::IEditServicesNotifier>> edit_notifiers_;
  std::map<int, std::shared_ptr<ide::IThemingNotifier>> theme_notifiers_;
  struct Binding {
    std::shared_ptr<ide::IKeyboardBinding> binding;
    std::vector<std::pair<std::vector<ide::TShortCut>, ide::TKeyBindingProc>> keys;
  };
  std::map<int, Binding> bindings_;
  // The binding that AddKeyBinding adds to, set by AddKeyboardBinding.
  int binding_index_ = 0;
  std::vector<std::shared_ptr<ide::IAddInOptions>> options_pages_;
  struct TPluginEntry {
    std::string title;
    std::string description;
    ide::TGraphicArray icons;
    // The About box's: the largest of the icons.
    QPixmap picture;
  };
  std::map<int, TPluginEntry> about_;
  std::vector<TPluginEntry> splash_;
  std::map<int, std::pair<std::string, std::shared_ptr<ide::IDesktopForm>>> desktop_forms_;
  // The desktop read at start; windows registered later load from it.
  std::optional<support::ini::IniFile> desktop_;
  std::map<int, std::pair<std::shared_ptr<ide::TActionList>, std::string>> action_lists_;
  struct MessageGroup {
    std::string name;
    QTreeWidget* tree;
    std::vector<std::shared_ptr<ide::ICustomMessage>> messages;
  };
  std::map<int, MessageGroup> message_groups_;
  int host_group_ = 0;
  std::string theme_ = "Light";
  std::vector<std::type_index> form_classes_;
  // In order of registration, which UnloadExtensions follows backwards.
  std::vector<std::shared_ptr<ide::IWizard>> wizards_;
  std::vector<void*> libraries_;
  // One counter for every kind of registration that answers an index. It starts at 1 and is never
  // reset, so an index is not reused after a removal.
  int next_index_ = 1;
};

// ---- the window ----

THostWindow::THostWindow(std::string desktop_file)
    : ide_(std::make_unique<THostIde>(*this)), desktop_file_(std::move(desktop_file)) {
  setWindowTitle(QStringLiteral("lumenar-ide-host"));
  setObjectName(QStringLiteral("HostMainWindow"));
  tabs_ = new QTabWidget(this);
  tabs_->setTabsClosable(true);
  tabs_->setDocumentMode(true);
  setCentralWidget(tabs_);
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) { EditorTabChanged(index); });
  connect(tabs_, &QTabWidget::tabCloseRequested, this, [this](int index) { CloseEditorTab(index); });

  project_tree_ = new QTreeWidget();
  project_tree_->setHeaderHidden(true);
  project_tree_->setObjectName(QStringLiteral("ProjectTree"));
  connect(project_tree_, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item, int) { ProjectItemActivated(item); });
  project_dock_ = new QDockWidget(QStringLiteral("Projects"), this);
  // saveState and restoreState recognise docks by object name; changing this one or the message
  // dock's would lose the placement kept in existing desktop files.
  project_dock_->setObjectName(QStringLiteral("ProjectManager"));
  project_dock_->setWidget(project_tree_);
  addDockWidget(Qt::RightDockWidgetArea, project_dock_);

  message_tabs_ = new QTabWidget();
  message_tabs_->setObjectName(QStringLiteral("MessageTabs"));
  message_tabs_->setTabPosition(QTabWidget::South);
  message_dock_ = new QDockWidget(QStringLiteral("Messages"), this);
  message_dock_->setObjectName(QStringLiteral("MessageView"));
  message_dock_->setWidget(message_tabs_);
  addDockWidget(Qt::BottomDockWidgetArea, message_dock_);
  resize(1200, 760);
  resizeDocks({project_dock_, message_dock_}, {260, 170}, Qt::Horizontal);
  resizeDocks({message_dock_}, {170}, Qt::Vertical);

  RebuildMenus();
  // Looks for changes of the main menu twice a second; the window owns the timer.
  auto* menu_check = new QTimer(this);
  connect(menu_check, &QTimer::timeout, this, [this] { MenuSignatureCheck(); });
  menu_check->start(500);
  // A filter on the application sees a key before the widget it is meant for, which lets bindings
  // take keys from the editor.
  qApp->installEventFilter(this);
  g_host_ide = ide_.get();
  // Comes last because restoreState can place only docks that already exist, and the theme is set
  // through the services.
  RestoreDesktop();
}

THostWindow::~THostWindow() {
  // Removed first, so no key press can reach the services while they are being taken down.
  qApp->removeEventFilter(this);
  // Does no harm after closeEvent, which has already released the wizards: the loop then finds an
  // empty list.
  UnloadExtensions();
  // Another window may have taken over the pointer since, so it is cleared only when it is still
  // this window's.
  if (g_host_ide == ide_.get()) g_host_ide = nullptr;
  // Editors first: their widgets live in the tabs.
  for (auto& e : ide_->editors_) e->Close();
  ide_->editors_.clear();
}

ide::IIdeServices& THostWindow::Ide() { return *ide_; }

void THostWindow::ShowAbout() { ide_->ShowAbout(); }

void THostWindow::ShowError(const std::string& message) {
  // A set handler replaces the message box, and with it the wait for the user.
  if (OnError) {
    OnError(message);
    return;
  }
  QMessageBox::critical(this, QStringLiteral("Error"), QString::fromStdString(message));
}

// Whatever the body throws is shown and goes no further, and the caller continues. Callers that
// need a result capture a variable set to the failing value beforehand, as LoadExtension does with
// loaded.
void THostWindow::Guarded(const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    ShowError(host_window_exception_text(std::current_exception()));
  }
}

support::Status THostWindow::OpenFile(const std::string& file_name) {
  // The two ways of opening fail differently, OpenGroup by status and OpenModule by exception.
  // Both are brought to one status here, which is shown once and also returned, so callers need
  // not show it again.
  const std::string ext = host_window_extension(file_name);
  support::Status status;
  if (ext == ".groupproj" || ext == ".dproj") {
    status = ide_->OpenGroup(file_name, ext == ".dproj");
  } else {
    try {
      ide_->OpenModule(file_name);
    } catch (...) {
      status = support::Error(host_window_exception_text(std::current_exception()));
    }
  }
  if (!status) ShowError(status.error().report());
  return status;
}

void THostWindow::CloseProjectGroup() { (void)ide_->CloseGroup(); }

void THostWindow::BuildProjectTree() {
  // Deletes all items, so an item pointer from before this call must not be used after it. Without
  // a group the tree stays empty.
  project_tree_->clear();
  if (!ide_->group_) return;
  auto* root = new QTreeWidgetItem(project_tree_, {QString::fromStdString(host_window_base_name(ide_->group_->FileName()))});
  root->setData(0, kHostFileRole, QString::fromStdString(ide_->group_->FileName()));
  auto file_item = [](QTreeWidgetItem* parent, const std::string& file) {
    auto* item = new QTreeWidgetItem(parent, {QString::fromStdString(host_window_base_name(file))});
    item->setData(0, kHostFileRole, QString::fromStdString(file));
    item->setToolTip(0, QString::fromStdString(file));
    return item;
  };
  // The levels are group, project, then main source and units, with a form file below its unit.
  for (const auto& project : ide_->group_->HostProjects()) {
    auto* p = file_item(root, project->FileName());
    if (project == ide_->group_->ActiveProject()) {
      QFont font = p->font(0);
      font.setBold(true);
      p->setFont(0, font);
    }
    if (!project->Data().MainSource.empty()) file_item(p, project->Data().MainSource);
    for (const auto& f : project->Data().Files) {
      auto* unit = file_item(p, f.FileName);
      if (!f.FormFile.empty()) file_item(unit, f.FormFile);
    }
    p->setExpanded(true);
  }
  root->setExpanded(true);
  project_tree_->expandAll();
}

void THostWindow::ProjectItemActivated(QTreeWidgetItem* item) {
  // The path is copied out at once, because BuildProjectTree below deletes the item.
  const std::string file = item->data(0, kHostFileRole).toString().toStdString();
  const std::string ext = host_window_extension(file);
  if (file.empty() || ext == ".groupproj") return;
  if (ext == ".dproj") {
    // A project in the tree is already loaded, so a double click makes it the active one instead
    // of opening a file. The tree is rebuilt to move the bold font.
    if (auto project = std::dynamic_pointer_cast<THostProject>(ide_->FindModule(file)); project && ide_->group_) {
      ide_->group_->SetActive(project);
      ide_->NotifyFile(ide::TOTAFileNotification::ofnActiveProjectChanged, file);
      BuildProjectTree();
    }
    return;
  }
  // OpenModule throws when the file cannot be read.
  Guarded([&] {
    auto module = ide_->OpenModule(file);
    // A project's main source: its editor is the project's.
    for (int i = 0; i < module->ModuleFileCount(); ++i)
      if (HostSameFileName(module->ModuleFileEditors(i)->FileName(), file)) module->ModuleFileEditors(i)->Show();
  });
}

void THostWindow::MessageItemActivated(QTreeWidgetItem* item) {
  auto message = ide_->MessageOf(item);
  // A message without a file, or with a line below 1, points nowhere, and the double click does
  // nothing.
  if (!message || message->GetFileName().empty() || message->GetLineNumber() <= 0) return;
  Guarded([&] {
    auto module = ide_->OpenModule(message->GetFileName());
    for (int i = 0; i < module->ModuleFileCount(); ++i) {
      auto editor = std::dynamic_pointer_cast<THostSourceEditor>(module->ModuleFileEditors(i));
      // A module may have several editors; only those of the message's file are moved.
      if (!editor || !HostSameFileName(editor->FileName(), message->GetFileName())) continue;
      editor->Show();
      // The message's column counts bytes of the line from 1.
      const ide::TOTAEditPos pos = editor->View()->CharPosToEditPos(
          {std::max(0, message->GetColumnNumber() - 1), message->GetLineNumber()});
      // Columns are turned from counting at 1 to counting at 0: column 5 becomes index 4, and
      // column 0 is held at index 0. The line number is passed unchanged.
      editor->View()->SetCursorPos(pos);
      editor->View()->MoveViewToCursor();
      editor->Widget()->setFocus();
    }
  });
}

// Brings the editor's tab forward and makes one if needed. An editor without a widget is ignored.
void THostWindow::ShowEditorTab(THostSourceEditor& editor) {
  TCodeEditor* widget = editor.Widget();
  if (!widget) return;
  int index = tabs_->indexOf(widget);
  if (index < 0) {
    index = tabs_->addTab(widget, QString::fromStdString(host_window_base_name(editor.FileName())));
    // The tab shows the base name alone, so the full path tells files of the same name apart.
    tabs_->setTabToolTip(index, QString::fromStdString(editor.FileName()));
  }
  // Sends the change signal only if another tab was current, so showing the active tab again does
  // not notify anyone.
  tabs_->setCurrentIndex(index);
}

void THostWindow::EditorTabChanged(int index) {
  // The index is -1 when the last tab has gone. CloseModuleOf clears the current module itself.
  if (index < 0) return;
  ide_->ViewActivated(ide_->EditorOfWidget(tabs_->widget(index)));
}

void THostWindow::CloseEditorTab(int index) {
  // A page that belongs to no known editor stays open.
  if (THostSourceEditor* editor = ide_->EditorOfWidget(tabs_->widget(index))) {
    Guarded([&] { ide_->CloseModuleOf(*editor); });
  }
}

namespace {

void host_window_fill_menu(THostWindow& window, QMenu* menu, const std::shared_ptr<ide::TMenuItem>& item);

QAction* host_window_action(THostWindow& window, QObject* parent, const std::shared_ptr<ide::TMenuItem>& item) {
  // A line has no text: Qt draws a separator's text beside its line.
  if (item->IsLine()) {
    auto* line = new QAction(parent);
    line->setObjectName(QString::fromStdString(item->Name));
    line->setSeparator(true);
    return line;
  }
  // The item's own caption comes first; the action's is used where the item has none.
  auto* action = new QAction(QString::fromStdString(item->Action && item->Caption.empty() ? item->Action->Caption
                                                                                          : item->Caption),
                             parent);
  action->setObjectName(QString::fromStdString(item->Name));
  if (auto a = item->Action) {
    if (item->Caption.empty()) action->setText(QString::fromStdString(a->Caption));
    // Lets the action refresh itself before its flags are copied, because the QAction is a
    // snapshot taken when the menu is filled.
    a->Update();
    action->setEnabled(a->Enabled);
    action->setVisible(a->Visible);
    // Must come before setChecked, which has no effect on an action that is not checkable. A
    // checked action counts as checkable even without AutoCheck.
    action->setCheckable(a->AutoCheck || item->AutoCheck || a->Checked);
    action->setChecked(a->Checked);
    // The key itself is taken by the window's key filter (one place for
    // bindings and actions, no ambiguous Qt shortcuts); the menu shows it.
    if (a->ShortCut != 0)
      action->setText(action->text() + QLatin1Char('\t') +
                      ShortCutToKeySequence(a->ShortCut).toString(QKeySequence::NativeText));
    // The menu entry must not keep the extension's action alive; if the action has gone by the
    // time of the click, nothing happens.
    std::weak_ptr<ide::TAction> weak = a;
    // The item's AutoCheck is applied here only when the action has none of its own, so Checked is
    // not flipped for both.
    const bool auto_check = item->AutoCheck && !a->AutoCheck;
    QObject::connect(action, &QAction::triggered, &window, [&window, weak, auto_check] {
      window.Guarded([&] {
        if (auto act = weak.lock()) {
          // Flipped before Execute, so the handler sees the new state.
          if (auto_check) act->Checked = !act->Checked;
          act->Execute();
        }
      });
    });
  }
  return action;
}

void host_window_fill_menu(THostWindow& window, QMenu* menu, const std::shared_ptr<ide::TMenuItem>& item) {
  // The actions were created with the menu as parent, so clear() deletes them and a refill starts
  // from nothing.
  menu->clear();
  for (int i = 0; i < item->Count(); ++i) {
    const auto& child = item->Items(i);
    // An item with children becomes a submenu showing its caption; an action attached to it is not
    // used.
    if (child->Count() > 0) {
      QMenu* sub = menu->addMenu(QString::fromStdString(child->Caption));
      sub->setObjectName(QString::fromStdString(child->Name));
      std::weak_ptr<ide::TMenuItem> weak = child;
      // Refilled at each opening, so captions, enabled states and items changed by the extension
      // since then are shown.
      QObject::connect(sub, &QMenu::aboutToShow, &window, [&window, sub, weak] {
        if (auto c = weak.lock()) host_window_fill_menu(window, sub, c);
      });
      host_window_fill_menu(window, sub, child);
    } else {
      menu->addAction(host_window_action(window, menu, child));
    }
  }
}

}  // namespace

void THostWindow::RebuildMenus() {
  QMenuBar* bar = menuBar();
  bar->clear();
  menu_signature_.clear();
  const auto& root = ide_->main_menu_;
  for (int i = 0; i < root->Count(); ++i) {
    const auto& item = root->Items(i);
    // The bare addresses serve only for comparison in MenuSignatureCheck and are not followed, so
    // it does not matter if an item has gone meanwhile.
    menu_signature_.push_back(item.get());
    QMenu* menu = bar->addMenu(QString::fromStdString(item->Caption));
    menu->setObjectName(QString::fromStdString(item->Name));
    std::weak_ptr<ide::TMenuItem> weak = item;
    connect(menu, &QMenu::aboutToShow, this, [this, menu, weak] {
      if (auto c = weak.lock()) host_window_fill_menu(*this, menu, c);
    });
    host_window_fill_menu(*this, menu, item);
  }
}

// The main menu's items change only through the extension, which tells
// nobody: its top level is compared now and then.
void THostWindow::MenuSignatureCheck() {
  // Compares which items stand at the top level and in what order. Changes further down need no
  // rebuild, since a menu is filled again when it opens.
  std::vector<const void*> now;
  for (int i = 0; i < ide_->main_menu_->Count(); ++i) now.push_back(ide_->main_menu_->Items(i).get());
  if (now != menu_signature_) RebuildMenus();
}

void THostWindow::SetTheme(const std::string& name) { ide_->ChangeTheme(name); }

QDialog* THostWindow::ShowOptionsDialog(bool modal, const std::string& page) {
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("OptionsDialog"));
  dialog->setWindowTitle(QStringLiteral("Options"));
  // The dialog deletes itself when closed. That is why the modal case returns null, and why the
  // pointer returned otherwise is good only until the dialog closes.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* pages = new QTreeWidget(dialog);
  pages->setHeaderHidden(true);
  auto* stack = new QStackedWidget(dialog);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  auto* row = new QHBoxLayout();
  row->addWidget(pages, 1);
  row->addWidget(stack, 3);
  auto* layout = new QVBoxLayout(dialog);
  layout->addLayout(row);
  layout->addWidget(buttons);
  // A frame that is its own widget belongs to the stack, and so to the
  // dialog, from the moment it is added; the others (shown by a caption)
  // are kept here until the dialog closes or goes.
  auto frames = std::make_shared<std::vector<std::unique_ptr<ide::TCustomFrame>>>();
  // A snapshot, so a page that is registered or unregistered while the frames are made does not
  // disturb the loop.
  auto shown_pages = std::make_shared<std::vector<std::shared_ptr<ide::IAddInOptions>>>(ide_->options_pages_);
  // The pages whose frames were made, in the order of the list and the
  // stack: a page whose frame fails is in neither.
  auto made_pages = std::make_shared<std::vector<std::shared_ptr<ide::IAddInOptions>>>();
  for (const auto& page : *shown_pages) {
    // Each page is guarded on its own: one that throws is reported and the others still appear.
    Guarded([&] {
      auto frame_class = page->GetFrameClass();
      std::unique_ptr<ide::TCustomFrame> frame = frame_class ? frame_class() : nullptr;
      // Told first: a page that fails here adds nothing to the list or the
      // stack, which stay in step.
      page->FrameCreated(frame.get());
      QWidget* widget = nullptr;
      if (auto* native = dynamic_cast<extension::qt::INativeWidget*>(frame.get())) widget = native->Widget();
      // A page without a native widget, or without a frame at all, is represented by its caption.
      if (widget == nullptr) widget = new QLabel(QString::fromStdString(page->GetCaption()));
      stack->addWidget(widget);
      // When the frame object is itself the widget, the stack now owns it, and keeping it in the
      // unique_ptr would delete it twice. Without a frame the cast gives null, which cannot equal
      // widget here, so nothing is released.
      if (dynamic_cast<QWidget*>(frame.get()) == widget) (void)frame.release();
      // The item adds itself to the list through its parent. Area "Tools" and caption "Format"
      // give "Tools.Format"; with no area the caption stands alone.
      new QTreeWidgetItem(pages, {QString::fromStdString(page->GetArea().empty() ? page->GetCaption()
                                                                                 : page->GetArea() + "." + page->GetCaption())});
      if (frame) frames->push_back(std::move(frame));
      made_pages->push_back(page);
    });
  }
  // The list shows whole page names.
  int widest = 0;
  for (int i = 0; i < pages->topLevelItemCount(); ++i)
    widest = std::max(widest, pages->fontMetrics().horizontalAdvance(pages->topLevelItem(i)->text(0)));
  // Text, indentation, both frame edges and 16 pixels of room. With a widest text of 120, an
  // indentation of 20 and a frame of 1 this makes 120 + 20 + 2 + 16 = 158.
  pages->setMinimumWidth(widest + pages->indentation() + 2 * pages->frameWidth() + 16);
  pages->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A row's number is also its page's number in the stack, as both grow together above. Connected
  // before the first setCurrentItem, so that the first selection switches the stack too.
  connect(pages, &QTreeWidget::currentItemChanged, stack, [pages, stack](QTreeWidgetItem* item) {
    if (item) stack->setCurrentIndex(pages->indexOfTopLevelItem(item));
  });
  if (pages->topLevelItemCount() > 0) {
    // An empty or unknown page name leaves the first page selected; if several rows carry the
    // name, the last one is.
    int at = 0;
    for (int i = 0; i < pages->topLevelItemCount(); ++i) {
      if (pages->topLevelItem(i)->text(0).toStdString() == page) at = i;
    }
    pages->setCurrentItem(pages->topLevelItem(at));
  }
  connect(buttons, &QDialogButtonBox::accepted, dialog, [this, dialog, made_pages] {
    bool valid = true;
    // After one page has refused, the && keeps the later ones from being asked, and the dialog
    // stays open for corrections.
    for (const auto& page : *made_pages) Guarded([&] { valid = valid && page->ValidateContents(); });
    if (valid) dialog->accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  // Sent for OK and Cancel alike. The pages are told while their frames still exist, and only then
  // are the frames kept here destroyed.
  connect(dialog, &QDialog::finished, this, [this, made_pages, frames](int result) {
    for (const auto& page : *made_pages) Guarded([&] { page->DialogClosed(result == QDialog::Accepted); });
    frames->clear();
  });
  if (modal) {
    dialog->exec();
    return nullptr;
  }
  dialog->show();
  return dialog;
}

bool THostWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Found among the live widgets, never asked itself: the engine's view,
    // freed with the focus, hands it on with a key of its own to an object
    // already gone.
    QWidget* widget = nullptr;
    for (QWidget* live : QApplication::allWidgets()) {
      // Compares addresses without reading anything through watched, which may no longer be a live
      // object.
      if (static_cast<QObject*>(live) == watched) {
        widget = live;
        break;
      }
    }
    // The main window and its docks, also floating ones (their window's
    // parent is this one); not dialogs.
    QWidget* top = widget ? widget->window() : nullptr;
    // top is null when watched is not a live widget. The cast then gives null as well, and the &&
    // stops before top is used.
    const bool ours = top == this || (qobject_cast<QDockWidget*>(top) != nullptr && top->parentWidget() == this);
    // Repeats of a held key are left to Qt, so holding a shortcut runs its action once.
    if (ours && !key->isAutoRepeat()) {
      const ide::TShortCut shortcut = QtKeyToShortCut(key->key(), key->modifiers());
      // Bindings come before actions, so a binding can override a menu shortcut. Returning true
      // ends the event; a key nobody took goes on to the widget.
      if (shortcut != 0 && (ide_->PressKey(shortcut) || ide_->RunActionFor(shortcut))) return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

bool THostWindow::ConfirmClose(const std::vector<THostSourceEditor*>& editors) {
  // An edit still in the extension's window is in its buffer before the
  // buffers are asked about.
  ide_->NotifyBeforeSaveQuery();
  // Asks about the modified editors one after the other and stops at the first refusal; those
  // saved before it stay saved. Nothing is closed here and Discard does not touch the buffer: the
  // callers close once the answer is true.
  for (THostSourceEditor* editor : editors) {
    if (editor == nullptr || !editor->Dirty()) continue;
    // Starts as the answer that keeps everything open.
    TSaveAnswer answer = TSaveAnswer::Cancel;
    if (OnAskSave) {
      answer = OnAskSave(editor->FileName());
    } else {
      const auto button = QMessageBox::question(
          this, QStringLiteral("Save"), QStringLiteral("Save the changes to %1?").arg(QString::fromStdString(editor->FileName())),
          QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
      answer = button == QMessageBox::Save ? TSaveAnswer::Save
               : button == QMessageBox::Discard ? TSaveAnswer::Discard
                                                : TSaveAnswer::Cancel;
    }
    if (answer == TSaveAnswer::Cancel) return false;
    if (answer == TSaveAnswer::Save) {
      if (auto status = editor->Save(); !status) {
        ShowError(status.error().report());
        // A failed save counts as a refusal, so the text that could not be written stays open.
        return false;
      }
    }
  }
  return true;
}

void THostWindow::closeEvent(QCloseEvent* event) {
  std::vector<THostSourceEditor*> editors;
  // Taken from editors_ and not from the tabs, so that a modified main source whose tab was closed
  // is asked about too.
  for (const auto& e : ide_->editors_) editors.push_back(e.get());
  if (!ConfirmClose(editors)) {
    event->ignore();
    return;
  }
  // Must run while the window is still shown and the extension's forms still exist, since it
  // records which of them are visible.
  SaveDesktop();
  QMainWindow::closeEvent(event);
  // The extensions go with the window, and with them every window they
  // made (a free-standing one would keep the program running).
  UnloadExtensions();
  if (OnClosed) OnClosed();
}

void THostWindow::SaveDesktop() {
  if (desktop_file_.empty()) return;
  support::ini::IniFile ini;
  // Starts from the existing file, so sections not written this time, such as those of forms not
  // registered in this session, are kept.
  if (auto existing = support::ini::read_ini_file(desktop_file_)) ini = std::move(*existing);
  (void)ini.write_string("MainWindow", "Geometry", saveGeometry().toBase64().toStdString());
  (void)ini.write_string("MainWindow", "State", saveState().toBase64().toStdString());
  (void)ini.write_string("MainWindow", "Theme", ide_->theme_);
  (void)ini.write_bool("ProjectManager", "Visible", project_dock_->isVisible());
  (void)ini.write_bool("ProjectManager", "Floating", project_dock_->isFloating());
  (void)ini.write_bool("MessageView", "Visible", message_dock_->isVisible());
  (void)ini.write_bool("MessageView", "Floating", message_dock_->isFloating());
  ide_->SaveDesktopForms(ini);
  if (auto status = support::ini::write_ini_file(desktop_file_, ini); !status)
    ShowError(status.error().report());
}

void THostWindow::RestoreDesktop() {
  if (desktop_file_.empty()) return;
  auto ini = support::ini::read_ini_file(desktop_file_);
  if (!ini) return;  // none yet
  // Geometry and state are binary data, stored as Base64 to fit into a text file.
  restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(ini->read_string("MainWindow", "Geometry", ""))));
  restoreState(QByteArray::fromBase64(QByteArray::fromStdString(ini->read_string("MainWindow", "State", ""))));
  const std::string theme = ini->read_string("MainWindow", "Theme", "Light");
  // The host starts in the light theme, so only the dark one needs a switch.
  if (theme == "Dark") SetTheme(theme);
  // Moved as the last step, after the reads above. RegisterDesktopForm loads later windows from
  // it.
  ide_->desktop_ = std::move(*ini);
}

// ---- the extension library ----

namespace {

bool host_window_register_wizard(const std::shared_ptr<ide::IWizard>& wizard) {
  // Called by the extension from inside its entry point as a plain function without a context, so
  // the host is found through g_host_ide. A null wizard is refused.
  if (g_host_ide == nullptr || !wizard) return false;
  g_host_ide->wizards_.push_back(wizard);
  return true;
}

}  // namespace

support::Status THostWindow::LoadExtension(const std::string& library, const std::string& env_block) {
  // RTLD_NOW makes unresolved symbols fail here and not in the middle of later work; RTLD_LOCAL
  // keeps the library's symbols from serving other libraries loaded afterwards.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // Read straight after the failure, because dlerror reports the latest error and clears it. It
    // may be null, and then the message stands without a cause.
    const char* why = dlerror();
    support::Error error(fmt::format("Cannot load the extension {}", library));
    if (why != nullptr) error = support::Error::with_cause(error.message(), support::Error(why));
    ShowError(error.report());
    return error;
  }
  ide_->libraries_.push_back(handle);
  // dlsym gives null for a missing entry. The environment entry is optional, while the wizard
  // entry is required.
  auto init_env = reinterpret_cast<ide::TInitEnvVarsEntry>(dlsym(handle, ide::kInitEnvVarsEntryName));
  auto init_wizard = reinterpret_cast<ide::TInitWizardEntry>(dlsym(handle, ide::kInitWizardEntryName));
  if (init_wizard == nullptr) {
    support::Error error(fmt::format("The extension {} has no entry point {}", library, ide::kInitWizardEntryName));
    ShowError(error.report());
    return error;
  }
  // The environment is handed over before the wizard starts, so it is in place when the extension
  // initialises. Any answer other than 0 ends the loading.
  if (init_env != nullptr && !env_block.empty()) {
    if (init_env(env_block.data(), static_cast<int32_t>(env_block.size())) != 0) {
      support::Error error(fmt::format("The extension {} refused its environment", library));
      ShowError(error.report());
      return error;
    }
  }
  ide::TWizardTerminateProc terminate = nullptr;
  bool loaded = false;
  // An exception is shown by Guarded and leaves loaded false, so the general message below follows
  // it.
  Guarded([&] { loaded = init_wizard(ide_.get(), &host_window_register_wizard, &terminate); });
  // Done before the result is looked at, because the extension may have added menu items even when
  // it then failed.
  RebuildMenus();
  if (!loaded) {
    support::Error error(fmt::format("The extension {} did not start", library));
    ShowError(error.report());
    return error;
  }
  return {};
}

void THostWindow::UnloadExtensions() {
  // Released newest first; a wizard's release disposes its registrations.
  while (!ide_->wizards_.empty()) {
    // Taken out of the list before it is told, so the loop moves on even if Destroyed throws, and
    // calls the wizard makes into the host no longer find it there.
    auto wizard = std::move(ide_->wizards_.back());
    ide_->wizards_.pop_back();
    Guarded([&] {
      wizard->Destroyed();
      wizard.reset();
    });
  }
  // The libraries stay mapped: objects they made may still be referenced
  // by Qt until the process ends.
  ide_->libraries_.clear();
  // Items the wizards removed from the main menu disappear at once, without waiting for the next
  // signature check.
  RebuildMenus();
}

}  // namespace platform::ide_host
