/*
 * Tests the life of an extension and the registrations it makes with the IDE, using the fake IDE
 * and an in-memory registry. A loader creates and activates the extension, whose context collects
 * disposables and releases them in reverse when the loader goes. The registration tests follow one
 * pattern: register, look at the fake's lists, dispose, and look again. They also repeat Dispose,
 * let removals throw and switch services off, since a registration has to end once and adding to a
 * missing service has to raise.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "extension/base/exceptions.h"
#include "extension/tessel/extension.h"
#include "extension/tessel/utils.h"
#include "platform/ide/fake_ide.h"
#include "platform/registry/memory_registry.h"

namespace extension_test {

using namespace extension::tessel;
namespace pide = platform::ide;

// Records what happens to it in a shared journal.
class JournalDisposable final : public IDisposable {
 public:
  // The journal is held by reference and must outlive this object.
  JournalDisposable(std::vector<std::string>& journal, std::string name, bool fail = false)
      : journal_(journal), name_(std::move(name)), fail_(fail) {}
  void Dispose() override {
    // The name is recorded before the throw, so a failing disposal still shows its place in the
    // order.
    journal_.push_back(name_);
    if (fail_) throw extension::base::Exception("dispose failed: " + name_);
  }

 private:
  std::vector<std::string>& journal_;
  std::string name_;
  bool fail_;
};

TEST(ExtensionContext, DisposesInReverseOrderPastFailures) {
  std::vector<std::string> journal;
  auto context = std::make_shared<TExtensionContext>();
  context->Attach(std::make_shared<JournalDisposable>(journal, "A"));
  context->Attach({std::make_shared<JournalDisposable>(journal, "B", true),
                   std::make_shared<JournalDisposable>(journal, "C")});
  EXPECT_THROW(context->Attach(IDisposablePtr()), extension::base::EAssertionFailed);

  // B throws in the middle, yet A is still disposed after it and the exception does not reach the
  // caller.
  context->Dispose();
  EXPECT_EQ(journal, (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_EQ(context->Count(), 0u);
  // The first call emptied the context, so the journal stays at three entries.
  context->Dispose();
  EXPECT_EQ(journal.size(), 3u);
}

// An extension whose activation registers a menu item and records itself.
class ProbeExtension : public TExtension {
 public:
  explicit ProbeExtension(pide::IIdeServices& ide) : TExtension(ide) { ++created; }
  ~ProbeExtension() override { journal->push_back("extension freed"); }
  static std::string ExtensionId() { return "Probe.Id"; }
  static std::string ExtensionName() { return "Probe"; }
  void Activate(const std::shared_ptr<IExtensionContext>& context) override {
    ++activated;
    // Handing the menu disposer to the context is what takes the item out of the menu again when
    // the loader is released.
    context->Attach(AddToMainMenu(Ide(), std::make_shared<pide::TMenuItem>("ProbeMenu")));
    context->Attach(std::make_shared<JournalDisposable>(*journal, "context disposed"));
  }
  // Static because the loader creates the extension itself and the test gets no pointer to it. The
  // test resets the counters, and `journal` must be set before an extension is destroyed.
  static inline int created = 0;
  static inline int activated = 0;
  static inline std::vector<std::string>* journal = nullptr;
};

TEST(ExtensionLoader, ActivatesOnceAndUndoesOnRelease) {
  pide::FakeIde ide;
  std::vector<std::string> journal;
  ProbeExtension::journal = &journal;
  ProbeExtension::created = ProbeExtension::activated = 0;

  auto wizard = CreateLoader<ProbeExtension>(ide);
  EXPECT_EQ(wizard->GetIDString(), "Probe.Id");
  EXPECT_EQ(wizard->GetName(), "Probe");
  EXPECT_EQ(wizard->GetState(), pide::wsEnabled);
  wizard->Execute();
  // The second call must neither create nor activate again: both counters stay at 1.
  wizard->Execute();
  EXPECT_EQ(ProbeExtension::created, 1);
  EXPECT_EQ(ProbeExtension::activated, 1);
  // The item is named "ProbeMenu"; the lookup ignores case.
  EXPECT_NE(FindMenuItem(ide.main_menu.get(), "probemenu"), nullptr);

  wizard.reset();
  // The registrations go before the extension.
  EXPECT_EQ(journal, (std::vector<std::string>{"context disposed", "extension freed"}));
  EXPECT_EQ(FindMenuItem(ide.main_menu.get(), "ProbeMenu"), nullptr);
}

TEST(Registrations, MainMenuPlacementAndRemoval) {
  pide::FakeIde ide;
  // Reads the menu anew at each call, so each check sees the current order.
  auto names = [&] {
    std::vector<std::string> out;
    for (int i = 0; i < ide.main_menu->Count(); ++i) out.push_back(ide.main_menu->Items(i)->Name);
    return out;
  };
  auto item = std::make_shared<pide::TMenuItem>("Mine");
  auto disposer = AddToMainMenu(ide, item);
  // The item is placed directly before "ToolsMenu".
  EXPECT_EQ(names(), (std::vector<std::string>{"FileMenu", "ViewMenu", "Mine", "ToolsMenu", "HelpMenu"}));
  EXPECT_EQ(GetToolsMenu(ide)->Name, "ToolsMenu");

  // An owner keeps the item alive after its removal; a second removal does nothing.
  std::weak_ptr<pide::TMenuItem> watch = item;
  disposer->Dispose();
  disposer->Dispose();
  EXPECT_EQ(item->Parent(), nullptr);
  // The disposer is still alive here, so the expiry shows that it gave up its hold on the item
  // when it was disposed.
  item.reset();
  EXPECT_TRUE(watch.expired());

  // Without "ToolsMenu" (any case) the item goes to the end.
  ide.main_menu->Items(2)->Name = "toolsmenu";
  pide::TPopupMenu popup;
  popup.Items->Add(std::make_shared<pide::TMenuItem>("Child"));
  auto popup_disposer = AddPopupMenuToMainMenu(ide, "LumenarMenu", "Lumenar", popup);
  EXPECT_EQ(names(), (std::vector<std::string>{"FileMenu", "ViewMenu", "LumenarMenu", "toolsmenu", "HelpMenu"}));
  // Index 3 is "toolsmenu". Once it is gone there is nothing to insert before, so "Last" lands
  // after "HelpMenu".
  ide.main_menu->Remove(ide.main_menu->Items(3).get());
  auto last = AddToMainMenu(ide, std::make_shared<pide::TMenuItem>("Last"));
  EXPECT_EQ(names().back(), "Last");
  EXPECT_EQ(ide.main_menu->Items(2)->Caption, "Lumenar");
  popup_disposer->Dispose();
  EXPECT_EQ(popup.Items->Count(), 1);  // the popup still owns its items

  // Without a main menu, adding an item raises an assertion, while asking for the tools menu just
  // gives null.
  ide.main_menu.reset();
  try {
    (void)AddToMainMenu(ide, std::make_shared<pide::TMenuItem>("X"));
    FAIL();
  } catch (const extension::base::EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "INTAServices.MainMenu should not be nil.");
  }
  EXPECT_EQ(GetToolsMenu(ide), nullptr);
}

TEST(Registrations, IndexDisposersRemoveOnce) {
  pide::FakeIde ide;
  int calls = 0;
  {
    // Two calls to Dispose and the destructor at the end of the block hand back index 4 once.
    // Index -1 stands for no registration, so `never` does not call its function at all.
    TNotifierDisposer disposer(4, [&](TNotifierIndex index) {
      EXPECT_EQ(index, 4);
      ++calls;
    });
    disposer.Dispose();
    disposer.Dispose();
    TNotifierDisposer never(-1, [&](TNotifierIndex) { ++calls; });
  }
  EXPECT_EQ(calls, 1);
  // A raising removal still counts as done.
  {
    TNotifierDisposer failing(1, [&](TNotifierIndex) {
      ++calls;
      throw extension::base::Exception("gone");
    });
    // The call is counted before it throws, and the destructor does not try again: the total goes
    // from 1 to 2 and stays there.
    EXPECT_THROW(failing.Dispose(), extension::base::Exception);
  }
  EXPECT_EQ(calls, 2);
  int delegated = 0;
  // Unlike the index disposers, this one runs its function on each Dispose, so two calls give 2. A
  // function passed here must bear being repeated.
  auto d = MakeDisposable([&] { ++delegated; });
  d->Dispose();
  d->Dispose();
  EXPECT_EQ(delegated, 2);
  // Both calls return the same shared object.
  EXPECT_EQ(EmptyDisposable(), EmptyDisposable());

  auto list = std::make_shared<pide::TActionList>();
  auto reg = RegisterActionList(ide, list, "Lumenar");
  ASSERT_EQ(ide.action_lists.size(), 1u);
  EXPECT_EQ(ide.action_lists.begin()->second.second, "Lumenar");
  reg->Dispose();
  reg->Dispose();
  EXPECT_TRUE(ide.action_lists.empty());
}

TEST(Registrations, AboutBoxAndSplash) {
  pide::FakeIde ide;
  const TPluginInfo info{"Lumenar (Version 1.2.3.4)", "text", {{"<svg/>"}}};
  AddSplashScreenEntry(ide, info);
  ASSERT_EQ(ide.splash_entries.size(), 1u);
  EXPECT_EQ(ide.splash_entries[0].icons.size(), 1u);

  auto updater = CreateAboutBoxUpdater(ide, info);
  ASSERT_EQ(ide.about_entries.size(), 1u);
  // The update takes the place of the old entry: the title changes while the number of entries
  // stays 1.
  updater->UpdateAboutBox({"Lumenar (Version 2)", "new", {}});
  ASSERT_EQ(ide.about_entries.size(), 1u);
  EXPECT_EQ(ide.about_entries.begin()->second.title, "Lumenar (Version 2)");
  // Removes the entry in its updated form, so an update leaves nothing behind.
  updater->Dispose();
  EXPECT_TRUE(ide.about_entries.empty());

  // The removal is skipped once the services are gone; adding needs them.
  auto entry = AddAboutBoxEntry(ide, info);
  ide.offers.about_box = false;
  entry->Dispose();
  EXPECT_EQ(ide.about_entries.size(), 1u);
  EXPECT_THROW((void)AddAboutBoxEntry(ide, info), EIntfCastError);
  AddSplashScreenEntry(ide, info);  // without a splash screen: nothing happens
  ide.offers.splash_screen = false;
  AddSplashScreenEntry(ide, info);
  // The first entry and the one added before the splash screen was switched off; the last call
  // added none.
  EXPECT_EQ(ide.splash_entries.size(), 2u);
}

// Handles each key but the last of its list, so one provider produces both results. HandleShortCut
// needs a non-empty list because it reads back(); with an empty list no key is bound.
class ProbeKeys final : public IKeyBindingProvider {
 public:
  explicit ProbeKeys(std::vector<pide::TShortCut> keys) : keys_(std::move(keys)) {}
  std::vector<pide::TShortCut> GetShortCuts() override { return keys_; }
  bool HandleShortCut(pide::TShortCut shortcut) override {
    handled.push_back(shortcut);
    return shortcut != keys_.back();
  }
  void Dispose() override {}
  std::vector<pide::TShortCut> handled;

 private:
  std::vector<pide::TShortCut> keys_;
};

TEST(Registrations, KeyBindings) {
  pide::FakeIde ide;
  const pide::TShortCut ctrl_d = pide::scCtrl | 'D', ctrl_e = pide::scCtrl | 'E', ctrl_f = pide::scCtrl | 'F';
  ide.failing_keys = {ctrl_e};
  auto keys = std::make_shared<ProbeKeys>(std::vector<pide::TShortCut>{ctrl_d, ctrl_e, ctrl_f});
  auto reg = RegisterKeyBinding(ide, "Lumenar", "Lumenar", keys);
  // The refused key is skipped, the others are bound.
  EXPECT_EQ(ide.BoundKeys(), (std::vector<pide::TShortCut>{ctrl_d, ctrl_f}));
  EXPECT_EQ(ide.PressKey(ctrl_d), pide::TKeyBindingResult::krHandled);
  EXPECT_EQ(ide.PressKey(ctrl_f), pide::TKeyBindingResult::krUnhandled);
  EXPECT_EQ(ide.PressKey(ctrl_e), pide::TKeyBindingResult::krUnhandled);
  // Ctrl+F reached the provider and was declined, whereas Ctrl+E was not bound and did not get
  // there, though both came back as krUnhandled.
  EXPECT_EQ(keys->handled, (std::vector<pide::TShortCut>{ctrl_d, ctrl_f}));
  reg->Dispose();
  EXPECT_EQ(ide.KeyboardBindingCount(), 0);

  auto none = RegisterKeyBinding(ide, "Empty", "Empty", std::make_shared<ProbeKeys>(std::vector<pide::TShortCut>{}));
  // A provider without keys is still registered as a binding.
  EXPECT_EQ(ide.KeyboardBindingCount(), 1);
  EXPECT_TRUE(ide.BoundKeys().empty());
}

// The journal and the validation result are static because the factory makes a new frame for each
// dialog and the IDE frees it; the record has to outlive the frames.
class PageFrame final : public pide::TCustomFrame, public IOptionsPage {
 public:
  void Load() override { journal.push_back("load"); }
  void Save() override { journal.push_back("save"); }
  bool Validate() override {
    journal.push_back("validate");
    return valid;
  }
  static inline std::vector<std::string> journal;
  static inline bool valid = true;
};

TEST(Registrations, OptionsPages) {
  pide::FakeIde ide;
  PageFrame::journal.clear();
  auto page = RegisterAddInOptions(ide, "Lumenar.Shortcuts", [] {
    auto frame = std::make_unique<PageFrame>();
    frame->HelpContext = 7;
    return frame;
  });
  // This frame does not implement IOptionsPage, which lets the test see how a page treats a frame
  // it cannot load, validate or save.
  auto plain = RegisterAddInOptions(ide, "Lumenar.Plain", [] { return std::make_unique<pide::TCustomFrame>(); });
  const auto pages = ide.OptionsPages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0]->GetCaption(), "Lumenar.Shortcuts");
  EXPECT_EQ(pages[0]->GetArea(), "");
  EXPECT_TRUE(pages[0]->IncludeInIDEInsight());
  // The frame is made when the dialog opens, so before that there is no help context to ask for;
  // afterwards the factory's 7 comes through.
  try {
    (void)pages[0]->GetHelpContext();
    FAIL();
  } catch (const extension::base::EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "fFrame must not be nil.");
  }

  ide.OpenOptionsDialog();
  EXPECT_EQ(pages[0]->GetHelpContext(), 7);
  // A frame that is no options page validates false and is neither loaded nor saved.
  EXPECT_FALSE(pages[1]->ValidateContents());
  // Closing with true validates first. The plain page answers false, so the dialog stays open and
  // "save" is missing from the journal.
  EXPECT_FALSE(ide.CloseOptionsDialog(true));
  EXPECT_EQ(PageFrame::journal, (std::vector<std::string>{"load", "validate"}));

  plain->Dispose();
  plain->Dispose();
  // With the plain page gone the close succeeds. The journal gains "validate" and "save" but no
  // second "load", as the dialog had remained open with the same frame.
  EXPECT_TRUE(ide.CloseOptionsDialog(true));
  EXPECT_EQ(PageFrame::journal, (std::vector<std::string>{"load", "validate", "validate", "save"}));
  // The IDE freed the frame: the page no longer reaches it.
  EXPECT_THROW((void)pages[0]->GetHelpContext(), extension::base::EAssertionFailed);

  ide.OpenOptionsDialog();
  // Closing with false neither validates nor saves, so "load" remains the last entry.
  EXPECT_TRUE(ide.CloseOptionsDialog(false));
  EXPECT_EQ(PageFrame::journal.back(), "load");
  page->Dispose();
  EXPECT_TRUE(ide.OptionsPages().empty());
}

TEST(Registrations, EditServicesNotifierAndMissingServices) {
  pide::FakeIde ide;
  class Quiet final : public pide::IEditServicesNotifier {
   public:
    void EditorViewActivated(const std::shared_ptr<pide::IEditView>&) override {}
    void EditorViewModified(const std::shared_ptr<pide::IEditView>&) override {}
  };
  auto reg = RegisterEditServicesNotifier(ide, std::make_shared<Quiet>());
  EXPECT_EQ(ide.EditServicesNotifierCount(), 1);
  reg->Dispose();
  EXPECT_EQ(ide.EditServicesNotifierCount(), 0);

  // Starts from the default offers, so just the services switched off below are missing.
  ide.offers = {};
  ide.offers.editor_services = false;
  ide.offers.keyboard_services = false;
  ide.offers.environment_options = false;
  ide.offers.main_window = false;
  EXPECT_THROW((void)RegisterEditServicesNotifier(ide, std::make_shared<Quiet>()), EIntfCastError);
  EXPECT_THROW((void)RegisterKeyBinding(ide, "a", "a", std::make_shared<ProbeKeys>(std::vector<pide::TShortCut>{})),
               EIntfCastError);
  // The missing service raises although the factory passed here is empty too.
  EXPECT_THROW((void)RegisterAddInOptions(ide, "a", {}), EIntfCastError);
  EXPECT_THROW((void)RegisterActionList(ide, std::make_shared<pide::TActionList>(), "a"), EIntfCastError);
}

TEST(ProductInfo, ReadsTheIdeKey) {
  pide::FakeIde ide;
  platform::registry::MemoryRegistry registry;
  // With no values under the key, language and application are empty strings, while the version is
  // still found.
  auto info = GetIdeProductInfo(ide, registry);
  EXPECT_EQ(info.Version, "Delphi 12");
  EXPECT_EQ(info.Language, "");
  EXPECT_EQ(info.App, "");
  registry.set_string(platform::registry::Root::CurrentUser, ide.base_registry_key, "InstallLanguage", "EN");
  registry.set_string(platform::registry::Root::CurrentUser, ide.base_registry_key, "App",
                      "C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0\\bin\\bds.exe");
  // A second call picks up the new values, so nothing is kept from the first reading.
  info = GetIdeProductInfo(ide, registry);
  EXPECT_EQ(info.Language, "EN");
  EXPECT_EQ(info.App, "C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0\\bin\\bds.exe");
}

}  // namespace extension_test
