#pragma once
// FakeIde: the IDE for tests. It keeps modules, editors and views in memory
// with a "disk" (a MemoryFileSystem) behind them, a manual clock that drives
// its main-thread timers and time stamps, records what the extension
// registers, and lets a test play the user (typing, moving the caret,
// switching views, pressing keys, opening and closing files and the options
// dialog, switching the theme) and inject failures of the IDE.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs/memory_file_system.h"
#include "platform/ide/services.h"
#include "support/ini/ini.h"

namespace platform::ide {

class FakeIde;
class FakeEditView;
class FakeSourceEditor;

class FakeEditControl final : public IEditControl {
 public:
  explicit FakeEditControl(std::weak_ptr<FakeEditView> view) : view_(std::move(view)) {}

  int32_t CaretX() const override;
  int32_t CaretY() const override;
  int AddCaretHandler(std::function<void()> handler) override;
  void RemoveCaretHandler(int id) override;
  bool Elide(int32_t line) override;
  bool Unelide(int32_t line) override;
  bool BlockIsElided(int32_t line) const override;
  bool LineIsElided(int32_t line) const override;
  bool IsInElisionBlock(int32_t line) const override;
  int32_t GetPreviousUnElidedLine(int32_t line) const override;
  bool CanFocus() const override { return can_focus; }
  void SetFocus() override { focused = true; }

  // Test side.
  void AddFoldableBlock(int32_t first_line, int32_t last_line);
  int CaretHandlerCount() const { return static_cast<int>(handlers_.size()); }
  // Runs the caret handlers once (the control's caret event).
  void FireCaretEvent();
  bool can_focus = true;
  bool focused = false;

 private:
  struct Block {
    int32_t first;
    int32_t last;
    bool elided;
  };
  const Block* BlockAt(int32_t first_line) const;

  std::weak_ptr<FakeEditView> view_;
  std::map<int, std::function<void()>> handlers_;
  int next_handler_ = 1;
  std::vector<Block> blocks_;
};

class FakeEditView final : public IEditView, public std::enable_shared_from_this<FakeEditView> {
 public:
  FakeEditView(FakeIde& ide, std::weak_ptr<FakeSourceEditor> buffer) : ide_(&ide), buffer_(std::move(buffer)) {}

  std::shared_ptr<ISourceEditor> Buffer() const override;
  TOTAEditPos CursorPos() const override { return cursor_; }
  // Moves the caret: the control's handlers run once for a new line and
  // once for a new column.
  void SetCursorPos(TOTAEditPos position) override;
  void MoveViewToCursor() override;
  int32_t TopRow() const override { return top_row_; }
  void SetTopLeft(int32_t top_row, int32_t left_col) override;
  TOTAEditPos ViewSize() const override { return view_size; }
  void Paint() override { ++paint_count; }
  TOTAEditPos CharPosToEditPos(TOTACharPos position) const override;
  TOTACharPos EditPosToCharPos(TOTAEditPos position) const override;
  std::shared_ptr<IEditControl> EditControl() const override { return control_; }
  void ShowWindow() override;

  // Test side.
  std::shared_ptr<FakeEditControl> Control() const { return control_; }
  void RemoveControl() { control_.reset(); }
  void MoveCaret(int32_t line, int32_t col) { SetCursorPos({col, line}); }
  int32_t LeftCol() const { return left_col_; }
  TOTAEditPos view_size{80, 30};
  int tab_width = 8;
  int paint_count = 0;
  int window_shown = 0;

 private:
  friend class FakeSourceEditor;
  friend class FakeIde;
  std::string LineText(int32_t line) const;

  FakeIde* ide_;
  std::weak_ptr<FakeSourceEditor> buffer_;
  std::shared_ptr<FakeEditControl> control_;
  TOTAEditPos cursor_{1, 1};
  int32_t top_row_ = 1;
  int32_t left_col_ = 1;
};

class FakeSourceEditor final : public ISourceEditor, public std::enable_shared_from_this<FakeSourceEditor> {
 public:
  FakeSourceEditor(FakeIde& ide, std::string file_name, std::string text);

  std::string FileName() const override { return file_name_; }
  std::shared_ptr<IModule> Module() const override { return module_.lock(); }
  void Show() override;
  std::string Text() const override { return text_; }
  std::chrono::system_clock::time_point ModificationTime() const override { return modified_; }
  int AddNotifier(std::shared_ptr<IEditorNotifier> notifier) override;
  void RemoveNotifier(int index) override;
  int EditViewCount() const override { return static_cast<int>(views_.size()); }
  std::shared_ptr<IEditView> EditViews(int index) const override;
  std::unique_ptr<IEditWriter> CreateUndoableWriter() override;
  void Undo() override;

  // Test side.
  // The user changes the text: one undoable step, notifiers told.
  void Type(std::string text);
  std::shared_ptr<FakeEditView> AddView(bool with_control = true);
  std::shared_ptr<FakeEditView> View(int index) const { return views_.at(static_cast<size_t>(index)); }
  const std::string& TextRef() const { return text_; }
  int NotifierCount() const { return static_cast<int>(notifiers_.size()); }
  int UndoDepth() const { return static_cast<int>(undo_.size()); }
  bool Closed() const { return closed_; }
  // Steps kept for Undo (older ones are dropped).
  size_t max_undo = 64;
  // Undoable steps written through writers.
  int writes = 0;
  // The next writer cannot be created / the next commit fails (with this
  // message).
  std::optional<std::string> fail_next_writer;
  std::optional<std::string> fail_next_commit;

 private:
  friend class FakeIde;
  friend class FakeEditWriter;
  void Replace(std::string text, bool undoable);
  void Close();

  FakeIde* ide_;
  std::weak_ptr<IModule> module_;
  std::string file_name_;
  std::string text_;
  uint64_t generation_ = 0;
  std::chrono::system_clock::time_point modified_;
  std::vector<std::string> undo_;
  std::map<int, std::shared_ptr<IEditorNotifier>> notifiers_;
  int next_notifier_ = 1;
  std::vector<std::shared_ptr<FakeEditView>> views_;
  bool closed_ = false;
};

// An editor that is no source editor (a form).
class FakeFormEditor final : public IEditor {
 public:
  explicit FakeFormEditor(std::string file_name) : file_name_(std::move(file_name)) {}
  std::string FileName() const override { return file_name_; }
  std::shared_ptr<IModule> Module() const override { return module_.lock(); }
  void Show() override { ++shown; }
  int shown = 0;

 private:
  friend class FakeIde;
  std::string file_name_;
  std::weak_ptr<IModule> module_;
};

// What every fake module shares: its file and editors.
template <class Interface>
class FakeModuleBase : public Interface {
 public:
  explicit FakeModuleBase(std::string file_name) : file_name_(std::move(file_name)) {}
  std::string FileName() const override { return file_name_; }
  int ModuleFileCount() const override { return static_cast<int>(editors_.size()); }
  std::shared_ptr<IEditor> ModuleFileEditors(int index) const override { return editors_.at(static_cast<size_t>(index)); }
  std::shared_ptr<IEditor> CurrentEditor() const override { return current_; }
  void ShowFilename(const std::string& file_name) override;

  // Test side.
  const std::vector<std::shared_ptr<IEditor>>& Editors() const { return editors_; }
  std::vector<std::string> shown_files;

 protected:
  friend class FakeIde;
  std::string file_name_;
  std::vector<std::shared_ptr<IEditor>> editors_;
  std::shared_ptr<IEditor> current_;
};

class FakeModule final : public FakeModuleBase<IModule> {
 public:
  using FakeModuleBase::FakeModuleBase;
};

class FakeBuildConfiguration final : public IBuildConfiguration,
                                     public std::enable_shared_from_this<FakeBuildConfiguration> {
 public:
  FakeBuildConfiguration(std::string name, std::string key, std::string platform = {})
      : name_(std::move(name)), key_(std::move(key)), platform_(std::move(platform)) {}

  std::string Name() const override { return name_; }
  std::string Key() const override { return key_; }
  std::string Platform() const override { return platform_; }
  std::shared_ptr<IBuildConfiguration> Parent() const override { return parent_.lock(); }
  int PropertyCount() const override { return static_cast<int>(properties_.size()); }
  std::string Properties(int index) const override { return properties_.at(static_cast<size_t>(index)).first; }
  std::string GetValue(const std::string& name) const override;
  std::shared_ptr<IBuildConfiguration> PlatformConfiguration(const std::string& platform) const override;

  // Test side.
  void SetValue(const std::string& name, const std::string& value);
  void SetParent(const std::shared_ptr<FakeBuildConfiguration>& parent) { parent_ = parent; }
  // A child configuration for the platform (its parent is this one).
  std::shared_ptr<FakeBuildConfiguration> AddPlatform(const std::string& platform);

 private:
  std::string name_;
  std::string key_;
  std::string platform_;
  std::weak_ptr<FakeBuildConfiguration> parent_;
  std::vector<std::pair<std::string, std::string>> properties_;
  std::vector<std::shared_ptr<FakeBuildConfiguration>> platforms_;
};

class FakeConfigurations final : public IProjectOptionsConfigurations {
 public:
  std::shared_ptr<IBuildConfiguration> BaseConfiguration() const override { return base; }
  int ConfigurationCount() const override { return static_cast<int>(all.size()); }
  std::shared_ptr<IBuildConfiguration> Configurations(int index) const override { return all.at(static_cast<size_t>(index)); }
  std::shared_ptr<IBuildConfiguration> ActiveConfiguration() const override { return active; }
  std::string ActivePlatformName() const override { return active_platform; }

  // Test side: a configuration named `name` (the first one made is the base;
  // later ones have `parent`, else the base, as parent).
  std::shared_ptr<FakeBuildConfiguration> Add(const std::string& name,
                                              const std::shared_ptr<FakeBuildConfiguration>& parent = nullptr);
  std::shared_ptr<FakeBuildConfiguration> base;
  std::vector<std::shared_ptr<FakeBuildConfiguration>> all;
  std::shared_ptr<FakeBuildConfiguration> active;
  std::string active_platform;
};

class FakeProject final : public FakeModuleBase<IProject> {
 public:
  using FakeModuleBase::FakeModuleBase;
  std::string Personality() const override { return personality; }
  std::string ProjectType() const override { return project_type; }
  std::string ApplicationType() const override { return application_type; }
  std::string FrameworkType() const override { return framework_type; }
  std::string ProjectGuid() const override { return guid; }
  std::string CurrentConfiguration() const override { return current_configuration; }
  std::string CurrentPlatform() const override { return current_platform; }
  std::optional<std::vector<std::string>> SupportedPlatforms() const override { return platforms; }
  std::shared_ptr<IProjectOptionsConfigurations> Configurations() const override { return configurations; }
  std::vector<TModuleInfo> ModuleInfos() const override { return modules; }
  std::string TargetName() const override { return target_name; }
  std::string OptionValue(const std::string& name) const override;

  std::string personality = "Delphi.Personality";
  std::string project_type = "Application";
  std::string application_type = "Application";
  std::string framework_type = "VCL";
  std::string guid = "{00000000-0000-0000-0000-000000000000}";
  std::string current_configuration = "Debug";
  std::string current_platform = "Win32";
  std::optional<std::vector<std::string>> platforms;
  std::shared_ptr<FakeConfigurations> configurations;
  std::vector<TModuleInfo> modules;
  std::string target_name;
  std::map<std::string, std::string> options;
};

class FakeProjectGroup final : public FakeModuleBase<IProjectGroup> {
 public:
  using FakeModuleBase::FakeModuleBase;
  int ProjectCount() const override { return static_cast<int>(projects.size()); }
  std::shared_ptr<IProject> Projects(int index) const override { return projects.at(static_cast<size_t>(index)); }
  std::shared_ptr<IProject> ActiveProject() const override { return active; }
  std::shared_ptr<IProject> FindProject(const std::string& file_name) const override;

  std::vector<std::shared_ptr<FakeProject>> projects;
  std::shared_ptr<FakeProject> active;
};

class FakeTimer;

class FakeIde final : public IIdeServices {
 public:
  FakeIde();
  ~FakeIde() override;
  FakeIde(const FakeIde&) = delete;
  FakeIde& operator=(const FakeIde&) = delete;

  IModuleServices* ModuleServices() override;
  IEditorServices* EditorServices() override;
  IKeyboardServices* KeyboardServices() override;
  IEnvironmentOptionsServices* EnvironmentOptionsServices() override;
  IAboutBoxServices* AboutBoxServices() override;
  ISplashScreenServices* SplashScreenServices() override;
  IMainWindowServices* MainWindowServices() override;
  IMessageServices* MessageServices() override;
  IThemingServices* ThemingServices() override;
  IPackageServices* PackageServices() override;
  IDesktopServices* DesktopServices() override;
  int AddNotifier(std::shared_ptr<IIdeNotifier> notifier) override;
  void RemoveNotifier(int index) override;
  std::string RootDirectory() const override { return root_directory; }
  std::string BaseRegistryKey() const override { return base_registry_key; }
  TStyleServices SystemStyleServices() const override { return system_style; }
  std::optional<TImage> IdeImage(std::string_view name) const override;
  std::optional<TImage> FileIcon(std::string_view file_name) override;
  void ShellOpen(const std::string& target) override { shell_opened.push_back(target); }
  std::unique_ptr<ITimer> CreateTimer() override;

  // ---- Test side ----

  // Services the IDE offers (a getter answers null for one switched off).
  struct Offers {
    bool module_services = true;
    bool editor_services = true;
    bool keyboard_services = true;
    bool environment_options = true;
    bool about_box = true;
    bool splash_screen = true;
    bool main_window = true;
    bool message_services = true;
    bool theming = true;
    bool package_services = true;
    bool desktop = true;
  } offers;

  // The disk behind OpenModule.
  platform::fs::MemoryFileSystem& Disk() { return disk_; }

  // The manual clock: time stamps of buffer changes, and the timers, which
  // fire only inside AdvanceTime, in the order they fall due.
  std::chrono::system_clock::time_point Now() const { return now_; }
  void AdvanceTime(std::chrono::milliseconds span);
  int ActiveTimerCount() const;

  // Modules. OpenFile puts the text on the disk too and opens it like
  // OpenModule: file notifications, a source editor with one view (with an
  // edit control), the view activated. A ".dfm" file of the same name on the
  // disk becomes the module's form editor.
  std::shared_ptr<FakeSourceEditor> OpenFile(const std::string& file_name, std::string text);
  // A module whose buffer has no view (the IDE holds it without showing
  // it); no notifications.
  std::shared_ptr<FakeSourceEditor> OpenFileWithoutView(const std::string& file_name, std::string text);
  std::shared_ptr<FakeModule> FindFakeModule(const std::string& file_name) const;
  std::shared_ptr<FakeSourceEditor> FindEditor(const std::string& file_name) const;
  // Closes a module: "file closing" notification, editor notifiers told
  // Destroyed, views gone; when its view was on top, the view of the last
  // module still open is activated.
  void CloseFile(const std::string& file_name);
  // OpenModule of this file raises with the message.
  std::map<std::string, std::string> open_failures;
  int opened_count = 0;

  // The project group (a module) and its projects.
  std::shared_ptr<FakeProjectGroup> OpenProjectGroup(const std::string& file_name);
  std::shared_ptr<FakeProject> AddProject(const std::string& file_name, const std::string& main_source = {},
                                          std::string main_text = {});
  void CloseProjectGroup();
  // A project opened into the open group as the IDE does it: AddProject
  // between its "file opening" and "file opened" notifications (AddProject
  // alone tells nobody, as when a group is built before the test looks).
  std::shared_ptr<FakeProject> OpenProject(const std::string& file_name, const std::string& main_source = {},
                                           std::string main_text = {});
  // Makes the project active and sends "active project changed".
  void SetActiveProject(const std::shared_ptr<FakeProject>& project);

  // Editor services.
  void ActivateView(const std::shared_ptr<FakeEditView>& view);
  int EditServicesNotifierCount() const;
  std::map<std::string, int> right_margins{{"Borland.EditOptions.Pascal", 80}};

  // IDE notifications.
  void NotifyFile(TOTAFileNotification code, const std::string& file_name);
  // The IDE is about to look for modified buffers (closing, saving): the
  // IDE notifiers are told BeforeSaveQuery.
  void QuerySave();

  // Desktop: the registered windows by index; LoadDesktop keeps the desktop
  // and lets every registered window whose section it holds load from it
  // (a window registered later loads at its registration); SaveDesktop
  // writes "Visible" and the state of every window that exists.
  std::map<int, std::pair<std::string, std::shared_ptr<IDesktopForm>>> desktop_forms;
  void LoadDesktop(const support::ini::IniFile& desktop);
  support::ini::IniFile SaveDesktop();
  std::optional<support::ini::IniFile> loaded_desktop;
  int IdeNotifierCount() const { return static_cast<int>(ide_notifiers_.size()); }

  // Keyboard: the handled state of the first binding, newest first, that
  // handles the key. AddKeyBinding raises for a key in `failing_keys`.
  TKeyBindingResult PressKey(TShortCut key);
  std::vector<TShortCut> BoundKeys() const;
  int KeyboardBindingCount() const;
  std::vector<TShortCut> failing_keys;

  // Options dialog: Open creates every page's frame; Close with OK asks each
  // page to validate and stays open (false) when one refuses.
  void OpenOptionsDialog();
  bool CloseOptionsDialog(bool accepted);
  std::vector<std::shared_ptr<IAddInOptions>> OptionsPages() const;
  TCustomFrame* OptionsFrame(int index) const;
  // The pages EditOptions was asked to show, in order.
  std::vector<std::string> EditedOptionsPages() const;

  // About box and splash screen.
  struct PluginEntry {
    std::string title;
    std::string description;
    TGraphicArray icons;
  };
  std::map<int, PluginEntry> about_entries;
  std::vector<PluginEntry> splash_entries;

  // Main window: the main menu ("FileMenu", "ViewMenu", "ToolsMenu",
  // "HelpMenu" at first) and action lists by index.
  std::shared_ptr<TMenuItem> main_menu;
  std::map<int, std::pair<std::shared_ptr<TActionList>, std::string>> action_lists;

  // Message view.
  struct MessageGroup {
    std::string name;
    std::vector<std::shared_ptr<ICustomMessage>> messages;
  };
  std::map<int, MessageGroup> message_groups;
  int shown_message_group = 0;

  // Theming: ChangeTheme tells the theme notifiers (changing, then changed).
  void ChangeTheme(const std::string& name, TRgb window_color);
  bool theming_enabled = true;
  std::string active_theme = "Light";
  TStyleServices theme_style{true, {255, 255, 255}, {255, 255, 255}};
  std::vector<extension::base::TComponent*> themed_components;
  std::vector<std::type_index> themed_form_classes;
  int ThemingNotifierCount() const;

  // Package services: the installed packages.
  std::vector<TInstalledPackage> installed_packages;

  TStyleServices system_style;
  std::map<std::string, TImage> ide_images;
  // File icons by extension (".pas"); FileIcon counts its calls.
  std::map<std::string, TImage> file_icons;
  int file_icon_requests = 0;
  std::vector<std::string> shell_opened;
  std::string root_directory = "C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0\\";
  std::string base_registry_key = "Software\\Embarcadero\\BDS\\23.0";

 private:
  friend class FakeSourceEditor;
  friend class FakeEditView;
  friend class FakeTimer;
  struct Services;

  std::shared_ptr<FakeModule> MakeModule(const std::string& file_name, std::string text);
  void AddModule(const std::shared_ptr<IModule>& module);
  void BufferModified(FakeSourceEditor& editor);
  void ForgetView(const FakeEditView* view);
  // After a close: when no view is on top, the last module's view is activated.
  void ActivateNextView();

  platform::fs::MemoryFileSystem disk_;
  std::chrono::system_clock::time_point now_;
  std::unique_ptr<Services> services_;
  std::vector<std::shared_ptr<IModule>> modules_;
  std::shared_ptr<IModule> current_module_;
  std::shared_ptr<FakeProjectGroup> group_;
  std::weak_ptr<FakeEditView> top_view_;
  std::map<int, std::shared_ptr<IIdeNotifier>> ide_notifiers_;
  int next_index_ = 1;
  std::vector<FakeTimer*> timers_;
};

}  // namespace platform::ide
