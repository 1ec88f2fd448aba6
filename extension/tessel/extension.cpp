/*
 * Connects the extension to the IDE and takes it out again. TExtensionLoader creates the extension
 * and activates it with a context, which collects the disposables of what was registered and
 * disposes them at the end. The functions here register menus, action lists, key bindings,
 * notifiers, about box entries and options pages, and return the disposable that undoes each.
 * These disposables refer to the IDE services object, which must outlive them; most look the
 * particular service up again when disposed and do nothing if it is gone.
 */
#include "extension/tessel/extension.h"

#include <exception>

#include "extension/base/exceptions.h"
#include "extension/base/string_comparer.h"
#include "extension/tessel/ide_versions.h"
#include "extension/tessel/utils.h"
#include "platform/registry/registry.h"

namespace extension::tessel {

namespace pide = platform::ide;

// ------------------------------------------------------------------ context

TExtensionContext::~TExtensionContext() { Dispose(); }

void TExtensionContext::Dispose() {
  // Taken first: a disposal that attaches or disposes again finds no list.
  std::vector<IDisposablePtr> items = std::move(items_);
  // A moved-from vector has no guaranteed content; this makes it empty for certain.
  items_.clear();
  // Last attached, first undone: A, B, C are disposed as C, B, A, so an item can rely on those
  // attached before it.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    try {
      (*it)->Dispose();
    } catch (const std::exception&) {
      // One failed undo does not keep the others from running.
    }
  }
}

void TExtensionContext::Attach(IDisposablePtr disposable) {
  // Refused here because Dispose calls each item without a null check.
  if (!disposable) throw base::EAssertionFailed("Assertion failure");
  items_.push_back(std::move(disposable));
}

void TExtensionContext::Attach(const std::vector<IDisposablePtr>& disposables) {
  // Stops at the first null; the disposables before it stay attached.
  for (const auto& d : disposables) Attach(d);
}

// ------------------------------------------------------------------- loader

TExtensionLoader::~TExtensionLoader() {
  if (context_) {
    try {
      // Before extension_ is released, so that the registrations are undone while the loader still
      // holds the extension.
      context_->Dispose();
    } catch (const std::exception&) {
      // The context swallows its items' failures; nothing else can raise.
    }
    context_.reset();
  }
  extension_.reset();
}

void TExtensionLoader::Execute() {
  // Activates once; later calls do nothing.
  if (extension_) return;
  extension_ = class_.Create(ide_);
  context_ = std::make_shared<TExtensionContext>();
  // If this raises, what was attached so far stays in context_, and the destructor undoes it.
  extension_->Activate(context_);
}

// --------------------------------------------------------------- about box

TAboutBoxUpdater::~TAboutBoxUpdater() {
  try {
    Dispose();
  } catch (const std::exception&) {
  }
}

void TAboutBoxUpdater::UpdateAboutBox(const TPluginInfo& info) {
  // The old entry goes first, so that the updater never has two in the box; if adding then raises,
  // it has none.
  Dispose();
  entry_ = AddAboutBoxEntry(ide_, info);
}

void TAboutBoxUpdater::Dispose() {
  if (!entry_) return;
  // Emptied before the removal, so a failure is not tried again by the destructor.
  IDisposablePtr entry = std::move(entry_);
  entry_.reset();
  entry->Dispose();
}

void AddSplashScreenEntry(pide::IIdeServices& ide, const TPluginInfo& info) {
  // The splash screen is optional: without its service nothing is shown and nothing raised, unlike
  // the about box below.
  if (auto* splash = ide.SplashScreenServices()) splash->AddPluginBitmap(info.Title, info.Icons);
}

IDisposablePtr AddAboutBoxEntry(pide::IIdeServices& ide, const TPluginInfo& info) {
  auto& about = RequireService(ide.AboutBoxServices());
  const int index = about.AddPluginInfo(info.Title, info.Description, info.Icons);
  return std::make_shared<TNotifierDisposer>(index, [&ide](TNotifierIndex i) {
    // Asked for again rather than kept from the registration, since the service may be gone by the
    // time of disposal.
    if (auto* services = ide.AboutBoxServices()) services->RemovePluginInfo(i);
  });
}

std::shared_ptr<IAboutBoxUpdater> CreateAboutBoxUpdater(pide::IIdeServices& ide, const TPluginInfo& info) {
  return std::make_shared<TAboutBoxUpdater>(ide, AddAboutBoxEntry(ide, info));
}

// -------------------------------------------------------------------- menus

void TMenuItemDisposer::Dispose() {
  // An item that has already left its menu has nothing to undo.
  if (!item_ || item_->Parent() == nullptr) return;
  item_->Parent()->Remove(item_.get());
  item_.reset();
}

std::shared_ptr<pide::TMenuItem> FindMenuItem(const pide::TMenuItem* parent, std::string_view name) {
  if (parent == nullptr) return nullptr;
  const auto& comparer = base::DefaultStringComparer();
  for (int i = 0; i < parent->Count(); ++i) {
    // Looks at direct children only; the first match wins.
    if (comparer.Equals(parent->Items(i)->Name, name)) return parent->Items(i);
  }
  return nullptr;
}

std::shared_ptr<pide::TMenuItem> GetToolsMenu(pide::IIdeServices& ide) {
  auto* window = ide.MainWindowServices();
  auto menu = window ? window->MainMenu() : nullptr;
  return FindMenuItem(menu.get(), "ToolsMenu");
}

IDisposablePtr AddToMainMenu(pide::IIdeServices& ide, std::shared_ptr<pide::TMenuItem> item) {
  auto& window = RequireService(ide.MainWindowServices());
  auto menu = window.MainMenu();
  if (!menu) throw base::EAssertionFailed("INTAServices.MainMenu should not be nil.");
  auto tools = FindMenuItem(menu.get(), "ToolsMenu");
  // With the tools menu at index 5 the item is inserted at 5, in front of it; without a tools menu
  // it goes to the end.
  menu->Insert(tools ? menu->IndexOf(tools.get()) : menu->Count(), item);
  return std::make_shared<TMenuItemDisposer>(std::move(item));
}

IDisposablePtr AddPopupMenuToMainMenu(pide::IIdeServices& ide, const std::string& name, const std::string& caption,
                                      pide::TPopupMenu& menu) {
  // The popup's own root item becomes the main menu entry, so both show the same items, not
  // copies.
  menu.Items->Name = name;
  menu.Items->Caption = caption;
  return AddToMainMenu(ide, menu.Items);
}

// ------------------------------------------------------ other registrations

IDisposablePtr RegisterActionList(pide::IIdeServices& ide, std::shared_ptr<pide::TActionList> list,
                                  const std::string& category) {
  auto& window = RequireService(ide.MainWindowServices());
  const int index = window.RegisterActionList(std::move(list), category);
  return std::make_shared<TNotifierDisposer>(index, [&ide](TNotifierIndex i) {
    if (auto* services = ide.MainWindowServices()) services->UnregisterActionList(i);
  });
}

void THostKeyboardBinding::BindKeyboard(pide::IKeyBindingServices& services) {
  // The handlers below capture this shared pointer, not the binding object, so the provider lives
  // as long as any of them.
  const auto provider = provider_;
  for (const pide::TShortCut shortcut : provider->GetShortCuts()) {
    try {
      services.AddKeyBinding(
          {shortcut},
          [provider](pide::TShortCut key, pide::TKeyBindingResult& result) {
            // A key the provider declines is reported as unhandled, not swallowed.
            result = provider->HandleShortCut(key) ? pide::TKeyBindingResult::krHandled
                                                   : pide::TKeyBindingResult::krUnhandled;
          },
          pide::kfImplicitShift | pide::kfImplicitModifier | pide::kfImplicitKeypad, {}, {});
    } catch (const std::exception&) {
      // A shortcut the IDE refuses leaves the others bound.
    }
  }
}

IDisposablePtr RegisterKeyBinding(pide::IIdeServices& ide, const std::string& name, const std::string& display_name,
                                  std::shared_ptr<IKeyBindingProvider> provider) {
  auto& keyboard = RequireService(ide.KeyboardServices());
  const int index = keyboard.AddKeyboardBinding(
      std::make_shared<THostKeyboardBinding>(name, display_name, std::move(provider)));
  return std::make_shared<TNotifierDisposer>(index, [&ide](TNotifierIndex i) {
    if (auto* services = ide.KeyboardServices()) services->RemoveKeyboardBinding(i);
  });
}

IDisposablePtr RegisterEditServicesNotifier(pide::IIdeServices& ide,
                                            std::shared_ptr<pide::IEditServicesNotifier> notifier) {
  auto& editor = RequireService(ide.EditorServices());
  const int index = editor.AddNotifier(std::move(notifier));
  return std::make_shared<TNotifierDisposer>(index, [&ide](TNotifierIndex i) {
    if (auto* services = ide.EditorServices()) services->RemoveNotifier(i);
  });
}

// ------------------------------------------------------------ options pages

THostAddinOptions::THostAddinOptions(std::string caption, pide::TCustomFrameClass frame_class)
    : caption_(std::move(caption)), frame_class_(std::move(frame_class)) {
  // The frame is not owned here and can be destroyed at any time; this clears the pointer then,
  // and later calls see no frame.
  frame_watch_.OnNotification = [this](base::TComponent* component, base::TOperation operation) {
    if (operation == base::TOperation::opRemove && component == frame_) frame_ = nullptr;
  };
}

THostAddinOptions::~THostAddinOptions() {
  // A frame that outlives this object must not notify it any more.
  if (frame_ != nullptr) frame_watch_.RemoveFreeNotification(frame_);
}

// Null without a frame, and also for a frame that does not implement IOptionsPage; callers check
// for both at once.
IOptionsPage* THostAddinOptions::Page() const { return dynamic_cast<IOptionsPage*>(frame_); }

void THostAddinOptions::FrameCreated(pide::TCustomFrame* frame) {
  // A new frame replaces the old one, whose destruction no longer matters here.
  if (frame_ != nullptr) frame_watch_.RemoveFreeNotification(frame_);
  frame_ = frame;
  if (frame_ == nullptr) return;
  // Watched before Load runs, so the pointer is cleared even if loading destroys the frame.
  frame_watch_.FreeNotification(frame_);
  if (auto* page = Page()) page->Load();
}

void THostAddinOptions::DialogClosed(bool accepted) {
  // A cancelled dialog saves nothing.
  if (!accepted) return;
  if (auto* page = Page()) page->Save();
}

bool THostAddinOptions::ValidateContents() {
  auto* page = Page();
  // Without a page the contents count as invalid.
  return page != nullptr && page->Validate();
}

int THostAddinOptions::GetHelpContext() {
  if (frame_ == nullptr) throw base::EAssertionFailed("fFrame must not be nil.");
  return frame_->HelpContext;
}

IDisposablePtr RegisterAddInOptions(pide::IIdeServices& ide, const std::string& caption,
                                    pide::TCustomFrameClass frame_class) {
  auto& services = RequireService(ide.EnvironmentOptionsServices());
  auto options = std::make_shared<THostAddinOptions>(caption, std::move(frame_class));
  services.RegisterAddInOptions(options);
  // Holds the options object, because unregistering needs the very one that was registered.
  return MakeDisposable([&ide, options] {
    if (auto* s = ide.EnvironmentOptionsServices()) s->UnregisterAddInOptions(options);
  });
}

// ------------------------------------------------------------ product info

TIdeProductInfo GetIdeProductInfo(pide::IIdeServices& ide, const platform::registry::Registry& registry) {
  TIdeProductInfo info;
  // The version comes from the build, not the registry, so it is filled in even when the key can't
  // be opened.
  info.Version = std::string(IdeVersionDisplayName(kBuildIdeVersion));
  auto key = registry.open(platform::registry::Root::CurrentUser, ide.BaseRegistryKey(),
                           platform::registry::Access::Read);
  if (!key) return info;
  // A missing value leaves its field at the default.
  if (auto language = key->string_value("InstallLanguage")) info.Language = std::move(*language);
  if (auto app = key->string_value("App")) info.App = std::move(*app);
  return info;
}

}  // namespace extension::tessel
