#pragma once
// The kit's core: the extension base class and the loader the IDE sees as a
// wizard, the extension context that undoes every registration in reverse
// order, and the registrations of the extension's pieces with the IDE
// (splash screen, about box, main menu, action list, key bindings, editor
// services notifier, options pages). Each registration answers a disposable
// that undoes it. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "extension/base/component.h"
#include "extension/tessel/disposing.h"
#include "platform/ide/services.h"

namespace platform::registry {
class Registry;
}

namespace extension::tessel {

class IExtensionContext : public IDisposable {
 public:
  // A null disposable is an assertion failure ("Assertion failure").
  virtual void Attach(IDisposablePtr disposable) = 0;
  virtual void Attach(const std::vector<IDisposablePtr>& disposables) = 0;
};

// Collects disposables; Dispose undoes them last first, goes on past one
// that raises and ends empty. Destruction disposes.
class TExtensionContext final : public IExtensionContext {
 public:
  TExtensionContext() = default;
  ~TExtensionContext() override;
  TExtensionContext(const TExtensionContext&) = delete;
  TExtensionContext& operator=(const TExtensionContext&) = delete;

  void Dispose() override;
  void Attach(IDisposablePtr disposable) override;
  void Attach(const std::vector<IDisposablePtr>& disposables) override;
  size_t Count() const { return items_.size(); }

 private:
  std::vector<IDisposablePtr> items_;
};

// The base of an extension; the loader makes one through its class.
class TExtension {
 public:
  explicit TExtension(platform::ide::IIdeServices& ide) : ide_(ide) {}
  virtual ~TExtension() = default;
  TExtension(const TExtension&) = delete;
  TExtension& operator=(const TExtension&) = delete;

  virtual void Activate(const std::shared_ptr<IExtensionContext>& context) = 0;
  platform::ide::IIdeServices& Ide() const { return ide_; }

 private:
  platform::ide::IIdeServices& ide_;
};

// What the loader knows of an extension class before an instance exists: a
// subclass T provides static ExtensionId and ExtensionName and a
// constructor taking the IDE.
struct TExtensionClass {
  std::string (*ExtensionId)() = nullptr;
  std::string (*ExtensionName)() = nullptr;
  std::function<std::unique_ptr<TExtension>(platform::ide::IIdeServices&)> Create;
};

template <class T>
TExtensionClass ExtensionClassOf() {
  return {&T::ExtensionId, &T::ExtensionName,
          [](platform::ide::IIdeServices& ide) -> std::unique_ptr<TExtension> { return std::make_unique<T>(ide); }};
}

// The wizard the IDE sees. Execute makes the extension and its context once
// and activates it; releasing the loader disposes the context (undoing all
// registrations), then frees the extension.
class TExtensionLoader final : public platform::ide::IWizard {
 public:
  TExtensionLoader(platform::ide::IIdeServices& ide, TExtensionClass extension_class)
      : ide_(ide), class_(std::move(extension_class)) {}
  ~TExtensionLoader() override;
  TExtensionLoader(const TExtensionLoader&) = delete;
  TExtensionLoader& operator=(const TExtensionLoader&) = delete;

  std::string GetIDString() const override { return class_.ExtensionId(); }
  std::string GetName() const override { return class_.ExtensionName(); }
  uint8_t GetState() const override { return platform::ide::wsEnabled; }
  void Execute() override;

  TExtension* Extension() const { return extension_.get(); }
  const std::shared_ptr<IExtensionContext>& Context() const { return context_; }

 private:
  platform::ide::IIdeServices& ide_;
  TExtensionClass class_;
  std::unique_ptr<TExtension> extension_;
  std::shared_ptr<IExtensionContext> context_;
};

template <class T>
std::shared_ptr<platform::ide::IWizard> CreateLoader(platform::ide::IIdeServices& ide) {
  return std::make_shared<TExtensionLoader>(ide, ExtensionClassOf<T>());
}

// The extension as the splash screen and about box show it.
struct TPluginInfo {
  std::string Title;
  std::string Description;
  platform::ide::TGraphicArray Icons;
};

class IAboutBoxUpdater : public IDisposable {
 public:
  virtual void UpdateAboutBox(const TPluginInfo& info) = 0;
};

// Holds the about-box entry shown now; a new info replaces it.
class TAboutBoxUpdater final : public IAboutBoxUpdater {
 public:
  TAboutBoxUpdater(platform::ide::IIdeServices& ide, IDisposablePtr entry) : ide_(ide), entry_(std::move(entry)) {}
  ~TAboutBoxUpdater() override;
  void UpdateAboutBox(const TPluginInfo& info) override;
  void Dispose() override;

 private:
  platform::ide::IIdeServices& ide_;
  IDisposablePtr entry_;
};

// Takes a menu item from its parent once; the item lives on only when an
// owner still holds it.
class TMenuItemDisposer final : public IDisposable {
 public:
  explicit TMenuItemDisposer(std::shared_ptr<platform::ide::TMenuItem> item) : item_(std::move(item)) {}
  void Dispose() override;

 private:
  std::shared_ptr<platform::ide::TMenuItem> item_;
};

// The extension's keyboard shortcuts.
class IKeyBindingProvider : public IDisposable {
 public:
  virtual std::vector<platform::ide::TShortCut> GetShortCuts() = 0;
  // Runs the shortcut's command; true when it handled the key.
  virtual bool HandleShortCut(platform::ide::TShortCut shortcut) = 0;
};

// The IDE keyboard binding over a provider: one key binding per shortcut,
// a shortcut the IDE refuses is skipped.
class THostKeyboardBinding final : public platform::ide::IKeyboardBinding {
 public:
  THostKeyboardBinding(std::string name, std::string display_name, std::shared_ptr<IKeyBindingProvider> provider)
      : name_(std::move(name)), display_name_(std::move(display_name)), provider_(std::move(provider)) {}
  platform::ide::TBindingType GetBindingType() const override { return platform::ide::TBindingType::btPartial; }
  std::string GetDisplayName() const override { return display_name_; }
  std::string GetName() const override { return name_; }
  void BindKeyboard(platform::ide::IKeyBindingServices& services) override;

 private:
  std::string name_;
  std::string display_name_;
  std::shared_ptr<IKeyBindingProvider> provider_;
};

// Implemented by the frames of the extension's options pages.
class IOptionsPage {
 public:
  virtual ~IOptionsPage() = default;
  virtual void Load() = 0;
  virtual void Save() = 0;
  virtual bool Validate() = 0;
};

// One page of the IDE's options dialog over a frame class.
class THostAddinOptions final : public platform::ide::IAddInOptions {
 public:
  THostAddinOptions(std::string caption, platform::ide::TCustomFrameClass frame_class);
  ~THostAddinOptions() override;

  std::string GetArea() const override { return {}; }
  std::string GetCaption() const override { return caption_; }
  platform::ide::TCustomFrameClass GetFrameClass() const override { return frame_class_; }
  void FrameCreated(platform::ide::TCustomFrame* frame) override;
  void DialogClosed(bool accepted) override;
  bool ValidateContents() override;
  // The frame's help context; without a frame: "fFrame must not be nil.".
  int GetHelpContext() override;
  bool IncludeInIDEInsight() const override { return true; }

 private:
  IOptionsPage* Page() const;
  std::string caption_;
  platform::ide::TCustomFrameClass frame_class_;
  platform::ide::TCustomFrame* frame_ = nullptr;  // the IDE's; forgotten when it is freed
  base::TComponentNotificationHelper frame_watch_;
};

struct TIdeProductInfo {
  std::string Version;
  std::string Language;
  std::string App;
};

// Registrations.
void AddSplashScreenEntry(platform::ide::IIdeServices& ide, const TPluginInfo& info);
// EIntfCastError without about-box services; the disposer removes the entry
// while the services are there.
IDisposablePtr AddAboutBoxEntry(platform::ide::IIdeServices& ide, const TPluginInfo& info);
std::shared_ptr<IAboutBoxUpdater> CreateAboutBoxUpdater(platform::ide::IIdeServices& ide, const TPluginInfo& info);
// Before the main menu's "ToolsMenu", else at its end. No main menu:
// assertion failure "INTAServices.MainMenu should not be nil.".
IDisposablePtr AddToMainMenu(platform::ide::IIdeServices& ide, std::shared_ptr<platform::ide::TMenuItem> item);
IDisposablePtr AddPopupMenuToMainMenu(platform::ide::IIdeServices& ide, const std::string& name,
                                      const std::string& caption, platform::ide::TPopupMenu& menu);
IDisposablePtr RegisterActionList(platform::ide::IIdeServices& ide, std::shared_ptr<platform::ide::TActionList> list,
                                  const std::string& category);
IDisposablePtr RegisterKeyBinding(platform::ide::IIdeServices& ide, const std::string& name,
                                  const std::string& display_name, std::shared_ptr<IKeyBindingProvider> provider);
IDisposablePtr RegisterEditServicesNotifier(platform::ide::IIdeServices& ide,
                                            std::shared_ptr<platform::ide::IEditServicesNotifier> notifier);
IDisposablePtr RegisterAddInOptions(platform::ide::IIdeServices& ide, const std::string& caption,
                                    platform::ide::TCustomFrameClass frame_class);

// Queries.
std::shared_ptr<platform::ide::TMenuItem> GetToolsMenu(platform::ide::IIdeServices& ide);
std::shared_ptr<platform::ide::TMenuItem> FindMenuItem(const platform::ide::TMenuItem* parent, std::string_view name);
// This build's version name, and the install language and executable from
// the IDE's registry key under HKEY_CURRENT_USER (empty when it is missing).
TIdeProductInfo GetIdeProductInfo(platform::ide::IIdeServices& ide, const platform::registry::Registry& registry);

}  // namespace extension::tessel
