#pragma once
// The IDE's services as the extension reaches them: one IIdeServices object
// per IDE, whose service getters answer null for a service the IDE does not
// offer. Registrations answer an index that removes them again. Everything
// here belongs to the IDE's main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/ide/editor.h"
#include "platform/ide/project.h"
#include "platform/ide/types.h"
#include "platform/ide/ui.h"

namespace extension::base {
class TComponent;
}
namespace support::ini {
class IniFile;
}

namespace platform::ide {

// A wizard: how the IDE sees a loaded extension.
enum TWizardState : uint8_t { wsEnabled = 1, wsChecked = 2 };
class IWizard : public virtual INotifier {
 public:
  virtual std::string GetIDString() const = 0;
  virtual std::string GetName() const = 0;
  virtual uint8_t GetState() const = 0;  // TWizardState flags
  virtual void Execute() = 0;
};

class IIdeNotifier : public virtual INotifier {
 public:
  virtual void FileNotification(TOTAFileNotification code, const std::string& file_name, bool& cancel) = 0;
  virtual void BeforeCompile(const std::shared_ptr<IProject>& project, bool& cancel) {
    (void)project;
    (void)cancel;
  }
  virtual void AfterCompile(bool succeeded) { (void)succeeded; }
  // Before the IDE looks for modified buffers to save or to ask about (a
  // save, closing a file, the project group or the IDE): a window that
  // holds edits not yet in a buffer writes them into it now.
  virtual void BeforeSaveQuery() {}
};

class IEditServicesNotifier : public virtual INotifier {
 public:
  virtual void EditorViewActivated(const std::shared_ptr<IEditView>& view) = 0;
  virtual void EditorViewModified(const std::shared_ptr<IEditView>& view) = 0;
};

class IEditorServices {
 public:
  virtual ~IEditorServices() = default;
  // The view of the topmost edit window; null when none.
  virtual std::shared_ptr<IEditView> TopView() const = 0;
  virtual int AddNotifier(std::shared_ptr<IEditServicesNotifier> notifier) = 0;
  virtual void RemoveNotifier(int index) = 0;
  // The right margin of the named edit options ("Borland.EditOptions.Pascal");
  // none when the IDE has no such options.
  virtual std::optional<int> RightMargin(std::string_view options_id) const = 0;
};

enum class TKeyBindingResult : uint8_t { krUnhandled, krHandled, krNextProc };
using TKeyBindingProc = std::function<void(TShortCut key, TKeyBindingResult& result)>;
// Implicit shift, modifier and keypad: the IDE's default binding flags.
inline constexpr uint32_t kfImplicitShift = 1;
inline constexpr uint32_t kfImplicitModifier = 2;
inline constexpr uint32_t kfImplicitKeypad = 4;

class IKeyBindingServices {
 public:
  virtual ~IKeyBindingServices() = default;
  virtual void AddKeyBinding(const std::vector<TShortCut>& keys, TKeyBindingProc proc, uint32_t flags,
                             const std::string& keyboard, const std::string& menu_item_name) = 0;
};

enum class TBindingType : uint8_t { btComplete, btPartial };

class IKeyboardBinding : public virtual INotifier {
 public:
  virtual TBindingType GetBindingType() const = 0;
  virtual std::string GetDisplayName() const = 0;
  virtual std::string GetName() const = 0;
  virtual void BindKeyboard(IKeyBindingServices& services) = 0;
};

class IKeyboardServices {
 public:
  virtual ~IKeyboardServices() = default;
  // Adds the binding (which binds its keys at once) and answers its index.
  virtual int AddKeyboardBinding(std::shared_ptr<IKeyboardBinding> binding) = 0;
  virtual void RemoveKeyboardBinding(int index) = 0;
};

// A page of the IDE's options dialog.
class IAddInOptions {
 public:
  virtual ~IAddInOptions() = default;
  virtual std::string GetArea() const = 0;
  virtual std::string GetCaption() const = 0;
  virtual TCustomFrameClass GetFrameClass() const = 0;
  // The IDE created the page's frame (it owns it).
  virtual void FrameCreated(TCustomFrame* frame) = 0;
  virtual void DialogClosed(bool accepted) = 0;
  virtual bool ValidateContents() = 0;
  virtual int GetHelpContext() = 0;
  virtual bool IncludeInIDEInsight() const = 0;
};

class IEnvironmentOptionsServices {
 public:
  virtual ~IEnvironmentOptionsServices() = default;
  virtual void RegisterAddInOptions(std::shared_ptr<IAddInOptions> options) = 0;
  virtual void UnregisterAddInOptions(const std::shared_ptr<IAddInOptions>& options) = 0;
  // Shows the options dialog, modally, at the page of this caption (the
  // first page when none has it).
  virtual void EditOptions(const std::string& page) = 0;
};

class IAboutBoxServices {
 public:
  virtual ~IAboutBoxServices() = default;
  virtual int AddPluginInfo(const std::string& title, const std::string& description, const TGraphicArray& icons) = 0;
  virtual void RemovePluginInfo(int index) = 0;
};

class ISplashScreenServices {
 public:
  virtual ~ISplashScreenServices() = default;
  virtual void AddPluginBitmap(const std::string& title, const TGraphicArray& icons) = 0;
};

// The IDE's main window: its main menu and its action lists.
class IMainWindowServices {
 public:
  virtual ~IMainWindowServices() = default;
  // The main menu's root item; null when the IDE has none.
  virtual std::shared_ptr<TMenuItem> MainMenu() const = 0;
  virtual int RegisterActionList(std::shared_ptr<TActionList> list, const std::string& category) = 0;
  virtual void UnregisterActionList(int index) = 0;
};

// A message of the message view, with children.
class ICustomMessage {
 public:
  virtual ~ICustomMessage() = default;
  virtual std::string GetFileName() const = 0;
  virtual int GetLineNumber() const = 0;
  virtual int GetColumnNumber() const = 0;
  virtual std::string GetLineText() const = 0;
  virtual int GetChildCount() const = 0;
  virtual std::shared_ptr<ICustomMessage> GetChild(int index) const = 0;
  // Drawn in bold (a node of its own drawing).
  virtual bool IsBold() const { return false; }
};

class IMessageServices {
 public:
  virtual ~IMessageServices() = default;
  // A new group of the message view; answers its id.
  virtual int AddMessageGroup(const std::string& name) = 0;
  virtual void RemoveMessageGroup(int group) = 0;
  virtual void ClearMessageGroup(int group) = 0;
  virtual void AddCustomMessage(std::shared_ptr<ICustomMessage> message, int group) = 0;
  virtual void ShowMessageView(int group) = 0;
};

class IThemingNotifier : public virtual INotifier {
 public:
  virtual void ChangingTheme() {}
  virtual void ChangedTheme() {}
};

class IThemingServices {
 public:
  virtual ~IThemingServices() = default;
  virtual bool IsThemingEnabled() const = 0;
  virtual std::string ActiveTheme() const = 0;
  virtual TStyleServices StyleServices() const = 0;
  // Themes one form or control of the extension.
  virtual void ApplyTheme(extension::base::TComponent& component) = 0;
  virtual void RegisterFormClass(std::type_index form_class) = 0;
  virtual int AddNotifier(std::shared_ptr<IThemingNotifier> notifier) = 0;
  virtual void RemoveNotifier(int index) = 0;
};

// A timer on the IDE's main thread. Setting the interval of an enabled
// timer starts its wait anew; enabling starts it.
class ITimer {
 public:
  virtual ~ITimer() = default;
  virtual uint32_t Interval() const = 0;
  virtual void SetInterval(uint32_t milliseconds) = 0;
  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual void SetOnTimer(std::function<void()> handler) = 0;
};

// A window kept in the IDE's desktop: the desktop file has a section of its
// name, where the IDE itself writes the key "Visible".
class IDesktopForm {
 public:
  virtual ~IDesktopForm() = default;
  virtual bool Exists() const = 0;
  virtual bool IsVisible() const = 0;
  // A desktop holding the section is loaded: the window is made when it does
  // not exist, then reads its state (and shows itself when it was visible).
  virtual void LoadWindowState(const support::ini::IniFile& desktop, const std::string& section) = 0;
  // The desktop is saved while the window exists.
  virtual void SaveWindowState(support::ini::IniFile& desktop, const std::string& section, bool is_project) = 0;
};

class IDesktopServices {
 public:
  virtual ~IDesktopServices() = default;
  // Keeps the window under `name`; when the desktop already loaded holds
  // its section, the window loads from it at once.
  virtual int RegisterDesktopForm(const std::string& name, std::shared_ptr<IDesktopForm> form) = 0;
  virtual void UnregisterDesktopForm(int index) = 0;
};

class IIdeServices {
 public:
  virtual ~IIdeServices() = default;

  virtual IModuleServices* ModuleServices() = 0;
  virtual IEditorServices* EditorServices() = 0;
  virtual IKeyboardServices* KeyboardServices() = 0;
  virtual IEnvironmentOptionsServices* EnvironmentOptionsServices() = 0;
  virtual IAboutBoxServices* AboutBoxServices() = 0;
  virtual ISplashScreenServices* SplashScreenServices() = 0;
  virtual IMainWindowServices* MainWindowServices() = 0;
  virtual IMessageServices* MessageServices() = 0;
  virtual IThemingServices* ThemingServices() = 0;
  // The installed packages; null when the IDE does not list them.
  virtual IPackageServices* PackageServices() { return nullptr; }
  // The desktop's windows; null when the IDE keeps no desktop.
  virtual IDesktopServices* DesktopServices() { return nullptr; }

  virtual int AddNotifier(std::shared_ptr<IIdeNotifier> notifier) = 0;
  virtual void RemoveNotifier(int index) = 0;

  // The IDE's installation folder and its registry key below
  // HKEY_CURRENT_USER ("Software\\Embarcadero\\BDS\\23.0").
  virtual std::string RootDirectory() const = 0;
  virtual std::string BaseRegistryKey() const = 0;

  // The style of the extension's own windows when the IDE does not theme them.
  virtual TStyleServices SystemStyleServices() const = 0;
  // A picture of the IDE's image collection by its name; none when missing.
  virtual std::optional<TImage> IdeImage(std::string_view name) const = 0;
  // The system's icon for files of this name (it need not exist); none when
  // the system has none.
  virtual std::optional<TImage> FileIcon(std::string_view file_name) = 0;
  // Opens a file, folder or address with the system's handler.
  virtual void ShellOpen(const std::string& target) = 0;
  virtual std::unique_ptr<ITimer> CreateTimer() = 0;
};

}  // namespace platform::ide
