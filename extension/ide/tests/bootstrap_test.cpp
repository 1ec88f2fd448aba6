// The extension object on the fake IDE over a scripted server: what it puts
// into the IDE and takes out again, the key bindings, restarts, the check
// results in the message view and the wizard's arguments.

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "extension/base/main_thread.h"
#include "extension/base/xml.h"
#include "extension/ide/bootstrap.h"
#include "extension/ide/endpoints.h"
#include "extension/ide/entry_point.h"
#include "extension/jsonrpc/file_uri.h"
#include "extension/ide/shortcuts_page.h"
#include "extension/jsonrpc/tests/jsonrpc_test_support.h"
#include "extension/jsonrpc/tests/scripted_server/scripted_server.h"
#include "platform/fs/temp_dir.h"
#include "extension/tessel/ide_versions.h"
#include "platform/ide/fake_ide.h"
#include "support/url/url.h"

namespace bootstrap_test {

using namespace extension::ide;
using extension::base::TLogLevel;
namespace scripted = extension::jsonrpc::scripted;
namespace pide = platform::ide;
namespace tessel = extension::tessel;

// The list of wizards the extension registers, kept in a function-local static so that the plain
// callback below can reach it. The loaded extension hangs off entry 0, and the tests unload it by
// clearing this vector, so code that clears it must not use the TBootstrapper pointer afterwards.
std::vector<std::shared_ptr<pide::IWizard>>& bootstrap_wizards() {
  static std::vector<std::shared_ptr<pide::IWizard>> wizards;
  return wizards;
}
// Handed to InitWizard as a plain function pointer, which cannot carry a fixture, hence the shared
// list above. It accepts whatever it is given; Load later picks out entry 0.
bool bootstrap_register(const std::shared_ptr<pide::IWizard>& wizard) {
  bootstrap_wizards().push_back(wizard);
  return true;
}

// A whole ordinary session: the handshake, then an orderly shutdown. Fixtures whose server must
// misbehave, or answer requests, put their own script into script_ instead.
std::vector<std::string> bootstrap_script() {
  std::vector<std::string> script = scripted::HandshakeScript();
  for (const std::string& line : scripted::ShutdownScript()) script.push_back(line);
  return script;
}

// The update windows are never asked for here (no check is answered).
class BootstrapNoWindows final : public IUpdateWindowFactory {
 public:
  std::unique_ptr<IUpdateAvailableWindow> CreateUpdateAvailableWindow() override { return nullptr; }
  std::unique_ptr<IDownloadWindow> CreateDownloadWindow() override { return nullptr; }
};
class BootstrapNoDialogs final : public IMessageDialogs {
 public:
  void ShowMessage(const std::string&) override {}
  // Answers no, so a question that reaches the fixture is declined and no test waits for a person.
  bool Confirm(const std::string&) override { return false; }
};

// One loaded extension: the server is the scripted one (LUMENAR_CLI_PATH
// in the environment dictionary), the settings in a fresh folder.
class BootstrapFixture : public ::testing::Test {
 protected:
  // Declared first, so it is constructed before the other members and destroyed after them; the
  // fake IDE and the server object live entirely within the registration.
  extension::base::TMainThreadRegistration main_thread_;
  platform::fs::TempDir dir_{"bootstrap-test"};
  // SetUp reads this once, when it creates the server. A derived fixture therefore changes it in
  // its constructor; a test body that changes it must call TearDown and SetUp again before Load.
  std::vector<std::string> script_ = bootstrap_script();
  std::unique_ptr<scripted::ScriptedServer> server_;
  pide::FakeIde ide_;
  // The order in which the documentation view was docked and undocked, written by the hook that
  // SetUp installs.
  std::vector<std::string> events_;
  // The keys passed to the lens switch hook, in order. The last entry is the one in force, and 0
  // means no key.
  std::vector<pide::TShortCut> lens_keys_;
  BootstrapNoWindows windows_;
  BootstrapNoDialogs dialogs_;

  // Prepares all that Load reads: the server object, then the environment dictionary, the settings
  // and the UI hooks. The server comes first because its own environment pairs go into the
  // dictionary. Nothing is loaded here, so a test can still change a hook or a setting before it
  // calls Load.
  void SetUp() override {
    server_ = std::make_unique<scripted::ScriptedServer>(script_);
    // The dictionary is reached through a function and outlives one fixture, so it is emptied
    // before this test's entries go in.
    EnvVars().clear();
    EnvVars()["LUMENAR_CLI_PATH"] = scripted::ScriptedServerPath();
    // These pairs tie the process that the extension starts to this server object. A test that
    // replaces server_ repeats this loop before it restarts, otherwise the new process would still
    // be given the former pairs.
    for (const auto& [name, value] : server_->EnvironmentPairs()) EnvVars()[name] = value;
    // Positional: the install root, the version shown in titles, the settings file, the logs
    // folder, the server's log, then the update paths. The logs folder keeps its trailing slash
    // because the client log's path is made by plain concatenation, "…/Logs/" +
    // "lumenar-client.log".
    TBootstrapper::Settings() = {dir_ / "root", "1.2.3.4", dir_ / "Settings.ini", dir_ / "Logs/",
                                 dir_ / "Logs/lumenar-server.log", dir_ / "Updates", dir_ / "UpdateSchedule.ini"};
    TBootstrapUi& ui = TBootstrapper::Ui();
    // Drops hooks set by an earlier test; their lambdas capture that test's fixture or its locals.
    ui = {};
    // The options pages are registered and their captions read, but no test needs their contents,
    // so both frame factories return null.
    ui.ShortcutsFrameClass = [] { return std::unique_ptr<pide::TCustomFrame>(); };
    ui.UpdateFrameClass = [] { return std::unique_ptr<pide::TCustomFrame>(); };
    ui.RegisterDocumentationView = [this] {
      events_.push_back("dock DocumentationView");
      // The returned disposable is the undocking: it records its event when the extension disposes
      // of it. It captures the fixture, so it has to be disposed of while the fixture still lives,
      // which TearDown sees to by unloading.
      return tessel::MakeDisposable([this] { events_.push_back("undock DocumentationView"); });
    };
    ui.SetLensSwitchShortcut = [this](pide::TShortCut key) { lens_keys_.push_back(key); };
    // Raw pointers to members of the fixture; TearDown resets the hooks before those members are
    // destroyed.
    ui.UpdateWindows = &windows_;
    ui.Dialogs = &dialogs_;
  }
  // The unload comes first, because it still uses the hooks and the fake IDE. The hooks are reset
  // last, once no extension is left to call them. Clearing an empty list does nothing, so a test
  // may have unloaded already, and this also runs when SetUp skipped the test.
  void TearDown() override {
    bootstrap_wizards().clear();
    EnvVars().clear();
    TBootstrapper::Ui() = {};
  }

  // The lines a child wrote into `path` (moved there whole), waited for.
  static std::vector<std::string> ReadLinesWhenWritten(const std::string& path) {
    // Waits up to 500 × 10 ms, about 5 seconds. If the file never appears, the stream below fails
    // to open and the result is an empty list, so the caller's comparison fails instead of the
    // test hanging.
    for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Removed so that a second call for the same path waits for the next run's output rather than
    // reading this one again.
    std::filesystem::remove(path);
    return lines;
  }

  // An executable shell script `name` in `dir` that writes its folder (with
  // `with_folder`) and its arguments, one a line, into `out`.
  static void WriteRecordingScript(const std::filesystem::path& dir, const std::string& name, const std::string& out,
                                   bool with_folder) {
    std::filesystem::create_directories(dir);
    {
      // The inner block closes the stream before the script can be run: the text is flushed, and
      // Linux refuses to execute a file that is still open for writing.
      std::ofstream script(dir / name);
      // The output goes to "<out>.tmp" and is then renamed within the same folder, so a reader
      // that sees `out` sees all of it. "pwd -P" resolves symbolic links, which is why callers
      // compare with a canonical path. Without arguments the loop prints nothing, leaving just the
      // folder's line.
      script << "#!/bin/sh\n{ " << (with_folder ? "pwd -P; " : "") << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" << out
             << ".tmp' && mv '" << out << ".tmp' '" << out << "'\n";
    }
    // Replaces the permissions with read, write and execute for the owner; the script could not be
    // started without the execute bit.
    std::filesystem::permissions(dir / name, std::filesystem::perms::owner_all);
  }

  // Runs the library's entry point against the fake IDE and digs the bootstrapper out of the
  // wizard it registered. The pointer returned is not owned and ends with
  // bootstrap_wizards().clear(). It is null when nothing was registered or the wizard is of
  // another type, so tests check it before using it. Loading again unloads the former extension
  // first.
  TBootstrapper* Load() {
    bootstrap_wizards().clear();
    const bool loaded = InitWizard(&ide_, &ide_, &bootstrap_register, nullptr,
                                   tessel::ExtensionClassOf<TBootstrapper>(), [](std::exception_ptr e) {
                                     // The entry point reports an activation failure as an
                                     // exception_ptr; rethrowing is the way to get at its text,
                                     // which then appears in the test's failure.
                                     try {
                                       std::rethrow_exception(e);
                                     } catch (const std::exception& ex) {
                                       ADD_FAILURE() << ex.what();
                                     }
                                   });
    EXPECT_TRUE(loaded);
    if (bootstrap_wizards().empty()) return nullptr;
    // The registered wizard is a generic loader that holds the extension, so two casts are needed:
    // from the wizard to the loader, then from the loader's extension to the bootstrapper.
    auto* loader = dynamic_cast<tessel::TExtensionLoader*>(bootstrap_wizards()[0].get());
    return loader ? dynamic_cast<TBootstrapper*>(loader->Extension()) : nullptr;
  }
};

TEST_F(BootstrapFixture, SetsUpTheHostAndTakesEverythingOutAgain) {
  TBootstrapper* boot = Load();
  ASSERT_NE(boot, nullptr);
  ASSERT_NE(boot->Client(), nullptr);
  ASSERT_NE(boot->Client()->LanguageClient(), nullptr);

  // "Lumenar" right before Tools.
  const auto& menu = *ide_.main_menu;
  // Both start at -1 for "not found", a value the order check below cannot tell from a real
  // position by itself.
  int lumenar = -1, tools = -1;
  for (int i = 0; i < menu.Count(); ++i) {
    if (menu.Items(i)->Name == "LumenarMenu") lumenar = i;
    if (menu.Items(i)->Name == "ToolsMenu") tools = i;
  }
  // Must precede the order check: without the Lumenar menu and with Tools at 0, -1 + 1 == 0 would
  // pass.
  ASSERT_GE(lumenar, 0);
  EXPECT_EQ(lumenar + 1, tools);
  EXPECT_EQ(menu.Items(lumenar)->Caption, "Lumenar");
  // Compared whole, so docking twice, or an undocking before the unload, fails here.
  EXPECT_EQ(events_, std::vector<std::string>{"dock DocumentationView"});
  ASSERT_EQ(ide_.action_lists.size(), 1u);
  EXPECT_EQ(ide_.action_lists.begin()->second.second, "Lumenar");
  std::vector<std::string> pages;
  for (const auto& page : ide_.OptionsPages()) pages.push_back(page->GetCaption());
  EXPECT_EQ(pages, (std::vector<std::string>{"Lumenar.Shortcuts", "Lumenar.Update"}));
  EXPECT_EQ(ide_.KeyboardBindingCount(), 1);
  EXPECT_EQ(ide_.about_entries.size(), 1u);
  ASSERT_EQ(ide_.splash_entries.size(), 1u);
  EXPECT_EQ(ide_.splash_entries[0].title, "Lumenar (Version 1.2.3.4)");
  // The product's two pictures, 24 and 48 pixels, with both entries.
  for (const auto& icons : {ide_.splash_entries[0].icons, ide_.about_entries.begin()->second.icons}) {
    ASSERT_EQ(icons.size(), 2u);
    EXPECT_NE(icons[0].Bytes.find("<svg"), std::string::npos);
    EXPECT_NE(icons[0].Bytes.find("width=\"24\""), std::string::npos);
    EXPECT_NE(icons[1].Bytes.find("width=\"48\""), std::string::npos);
  }
  // The page class reaches the options through a static pointer. It has to name the loaded
  // extension's options now and be null after the unload, when those options are gone.
  EXPECT_EQ(TShortcutsPage::OptionsProvider(), boot->Options());

  // Unload: every registration goes, the server is shut down.
  bootstrap_wizards().clear();
  for (int i = 0; i < ide_.main_menu->Count(); ++i) EXPECT_NE(ide_.main_menu->Items(i)->Name, "LumenarMenu");
  // Disposing of the registration is what writes this event, so its presence proves that the
  // unload released the disposable.
  EXPECT_EQ(events_.back(), "undock DocumentationView");
  EXPECT_TRUE(ide_.action_lists.empty());
  EXPECT_TRUE(ide_.OptionsPages().empty());
  EXPECT_EQ(ide_.KeyboardBindingCount(), 0);
  EXPECT_TRUE(ide_.about_entries.empty());
  EXPECT_EQ(TShortcutsPage::OptionsProvider(), nullptr);
  // Waits for the process to end before judging it. An empty error list means that the
  // conversation matched the script, and exit status "0" means the server reached the script's end
  // rather than being killed.
  const scripted::ScriptedServerRecord record = server_->WaitForExit();
  EXPECT_TRUE(record.Errors.empty());
  EXPECT_EQ(record.Exit, "0");
}

// A server that takes its time to end after "exit" (a loaded machine) ends
// by itself: the unload waits for it instead of killing it mid-exit.
class BootstrapSlowExitFixture : public BootstrapFixture {
 protected:
  // Replaces the ordinary script. The base class is already constructed here, but SetUp has not
  // yet run, so the server is created from this version.
  BootstrapSlowExitFixture() {
    script_ = scripted::HandshakeScript();
    script_.insert(script_.end(), {"expect shutdown", "reply null", "expect exit", "sleep 600", "exit 0"});
  }
};

TEST_F(BootstrapSlowExitFixture, AServerSlowToEndAfterExitEndsByItself) {
  ASSERT_NE(Load(), nullptr);
  // The unload sends shutdown and exit while the server still has its sleep ahead; a kill during
  // that sleep would show in the record as a status other than "0".
  bootstrap_wizards().clear();
  const scripted::ScriptedServerRecord record = server_->WaitForExit();
  EXPECT_TRUE(record.Errors.empty());
  EXPECT_EQ(record.Exit, "0");
}

// A restart does not wait for the server it stopped: that one, held after
// "exit" until the test lets it go (which the test does only once the
// restart is back), still ends by itself, with its own status, instead of
// being killed when a wait on the IDE's thread gave up on it.
class BootstrapHeldExitFixture : public BootstrapFixture {
 protected:
  BootstrapHeldExitFixture() {
    // The server will stay at "await-file" until the named file exists. The path can be built here
    // because dir_, a base class member, is constructed before this body runs.
    script_ = scripted::HandshakeScript();
    script_.insert(script_.end(),
                   {"expect shutdown", "reply null", "expect exit", "await-file " + (dir_ / "released"), "exit 0"});
  }
};

TEST_F(BootstrapHeldExitFixture, ARestartDoesNotWaitForTheServerItStopped) {
  TBootstrapper* boot = Load();
  ASSERT_NE(boot, nullptr);
  // Moved aside, not replaced, so that the first server's record can still be read after server_
  // has been given to the process the restart starts.
  const std::unique_ptr<scripted::ScriptedServer> held = std::move(server_);
  server_ = std::make_unique<scripted::ScriptedServer>(bootstrap_script());
  for (const auto& [name, value] : server_->EnvironmentPairs()) EnvVars()[name] = value;
  // The old server cannot end during this call, since the file it awaits is written on the next
  // line. A restart that waited for it would hang here, or give up and kill it, which the status
  // checked below would reveal.
  EXPECT_TRUE(boot->DataModule().actRestartLumenarServer->Execute());
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // wait begins.
  std::ofstream(dir_ / "released") << "go\n";
  const scripted::ScriptedServerRecord record = held->WaitForExit();
  EXPECT_TRUE(record.Errors.empty());
  EXPECT_EQ(record.Exit, "0");
  bootstrap_wizards().clear();
  EXPECT_EQ(server_->WaitForExit().Exit, "0");
}

// The library's own configuration: every note kind of the editor's menu
// has its title and an icon element (Insert Note needs both).
TEST(BootstrapResources, TheDocConfigurationHasEveryNoteKind) {
  const auto doc = extension::base::LoadXmlFromResource(LibraryResources(), "XMLDOCCONFIGURATION");
  // The element name under "notes", paired with the title that the menu shows for it.
  const std::vector<std::pair<std::string, std::string>> kinds = {
      {"note", "Note"},           {"tip", "Tip"},
      {"implement", "Notes to Implementers"}, {"caller", "Notes to Callers"},
      {"inherit", "Notes to Inheritors"},     {"caution", "Caution"},
      {"warning", "Warning"},     {"important", "Important"},
      {"security", "Security"},   {"delphi", "Delphi Note"},
      {"bcb", "C++ Builder Note"}};
  for (const auto& [kind, title] : kinds) {
    auto titles = doc.select_nodes("//configuration/notes/" + kind + "/title");
    ASSERT_TRUE(titles.ok()) << kind;
    // Exactly one, so a kind listed twice in the configuration fails as well as one that is
    // absent. The assertion also guards the [0] below.
    ASSERT_EQ(titles->size(), 1u) << kind;
    EXPECT_EQ((*titles)[0].text(), title) << kind;
    auto icons = doc.select_nodes("//configuration/notes/" + kind + "/iconUri");
    ASSERT_TRUE(icons.ok()) << kind;
    EXPECT_EQ(icons->size(), 1u) << kind;
  }
}

// A configuration that is missing or does not parse fails the activation,
// reported by the wizard entry, before anything reaches the IDE.
TEST_F(BootstrapFixture, ABadDocConfigurationFailsTheActivation) {
  struct Case {
    const char* name;
    std::vector<extension::base::TResource> resources;
    std::string want;
  };
  // The malformed text opens "notes" and closes "configuration" on its second line. That line has
  // 7 + 16 = 23 characters, so the parser reports column 24, just past the closing bracket. The
  // second case holds a resource, but under another name.
  const std::vector<Case> cases = {
      {"malformed",
       {{"XmlDocConfiguration", extension::base::RT_RCDATA, "<configuration>\n<notes></configuration>\n"}},
       "Opening and ending tag mismatch: notes line 2 and configuration at line 2 column 24"},
      {"missing", {{"Other", extension::base::RT_RCDATA, "<a/>"}}, "Resource XmlDocConfiguration not found"},
  };
  for (const Case& c : cases) {
    const extension::base::TResourceModule module{c.resources};
    // The setting keeps a pointer, not a copy, so the module must outlive the activation below. It
    // is a local of this pass of the loop.
    TBootstrapper::Settings().Resources = &module;
    bootstrap_wizards().clear();
    std::vector<std::string> reported;
    // Calls the entry point directly, because Load would turn the very error expected here into a
    // test failure.
    const bool loaded = InitWizard(&ide_, &ide_, &bootstrap_register, nullptr,
                                   tessel::ExtensionClassOf<TBootstrapper>(), [&](std::exception_ptr e) {
                                     try {
                                       std::rethrow_exception(e);
                                     } catch (const std::exception& ex) {
                                       reported.emplace_back(ex.what());
                                     }
                                   });
    EXPECT_FALSE(loaded) << c.name;
    // The whole list is compared, so the error has to be reported once, not repeated at each level
    // it passes through.
    EXPECT_EQ(reported, std::vector<std::string>{c.want}) << c.name;
    bootstrap_wizards().clear();
    // Nothing may have been docked or registered: a failure halfway through would otherwise leave
    // entries in the IDE with no extension behind them.
    EXPECT_TRUE(events_.empty()) << c.name;
    EXPECT_TRUE(ide_.OptionsPages().empty()) << c.name;
    EXPECT_TRUE(ide_.about_entries.empty()) << c.name;
    EXPECT_EQ(ide_.KeyboardBindingCount(), 0) << c.name;
  }
  // The module that the setting last pointed to ended with the loop, so the pointer goes back to
  // the library's own resources.
  TBootstrapper::Settings().Resources = &LibraryResources();
}

TEST_F(BootstrapFixture, ShortcutChangesRebindAtOnceAndTheFirstActionRuns) {
  TBootstrapper* boot = Load();
  ASSERT_NE(boot, nullptr);
  auto& dm = boot->DataModule();
  std::vector<std::string> ran;
  // The handlers are replaced by recorders, so a key press shows which action it reached without
  // running the real command.
  dm.actDocumentationLens->OnExecute = [&](pide::TAction&) { ran.push_back("lens"); };
  dm.actCheckDoc->OnExecute = [&](pide::TAction&) { ran.push_back("check"); };
  dm.actFoldDoc->OnExecute = [&](pide::TAction&) { ran.push_back("fold"); };
  // No action has a key by default, although the binding object itself is registered, as the count
  // of 1 in the first test shows.
  EXPECT_TRUE(ide_.BoundKeys().empty());
  ASSERT_FALSE(lens_keys_.empty());
  // Loading already passes the lens key on once, as 0 when none is set, so the list is not empty
  // even before a change.
  EXPECT_EQ(lens_keys_.back(), 0);

  const pide::TShortCut ctrl_l = pide::scCtrl | 'L';
  const pide::TShortCut shift_f7 = pide::scShift | 0x76;
  TShortcutOptions keys;
  keys.DocLens = ctrl_l;
  keys.CheckDoc = ctrl_l;  // the same key twice: the lens comes first
  keys.FoldDoc = shift_f7;
  // Setting the options is all the test does; the bootstrapper hears of the change and rebinds
  // within this call.
  boot->Options()->SetShortcuts(keys);

  EXPECT_EQ(ide_.KeyboardBindingCount(), 1);
  // Both lists are sorted, so the order of binding does not matter while duplicates still count:
  // Ctrl+L has to appear twice.
  std::vector<pide::TShortCut> bound = ide_.BoundKeys();
  std::sort(bound.begin(), bound.end());
  std::vector<pide::TShortCut> want = {ctrl_l, ctrl_l, shift_f7};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(bound, want);
  EXPECT_EQ(lens_keys_.back(), ctrl_l);
  EXPECT_EQ(dm.actFoldDoc->ShortCut, shift_f7);
  EXPECT_EQ(ide_.PressKey(ctrl_l), pide::TKeyBindingResult::krHandled);
  EXPECT_EQ(ide_.PressKey(shift_f7), pide::TKeyBindingResult::krHandled);
  // Two presses gave two entries. "check" is absent although it shares Ctrl+L, so the first action
  // handled the key and the second was not run as well.
  EXPECT_EQ(ran, (std::vector<std::string>{"lens", "fold"}));

  // Cleared again: nothing bound, the old binding is gone.
  boot->Options()->SetShortcuts({});
  // Still 1 after two changes: the binding is replaced each time. If the old one were left behind,
  // the count would grow.
  EXPECT_EQ(ide_.KeyboardBindingCount(), 1);
  EXPECT_TRUE(ide_.BoundKeys().empty());
  EXPECT_EQ(lens_keys_.back(), 0);
}

TEST_F(BootstrapFixture, DebugLoggingTwiceReturnsToOffWithTwoRestarts) {
  TBootstrapper* boot = Load();
  ASSERT_NE(boot, nullptr);
  auto& action = *boot->DataModule().actDebugLogging;
  // Update sets the tick from the current options, so it is called before Checked is read.
  action.Update();
  EXPECT_FALSE(action.Checked);
  // Kept for comparing addresses, not for use: a restart frees the client that an earlier entry
  // points to. Just neighbours are compared, because a freed address may be given out again.
  std::vector<const extension::lsp::TLumenarClient*> clients = {boot->Client()};
  // Copied out while the client exists, as the next restart takes the client and its command line
  // away.
  std::vector<std::vector<std::string>> arguments = {boot->Client()->CommandLine().Arguments};

  // The first pass turns the level to debug, the second back to off. Each one restarts the server,
  // because the level travels in its command line.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(action.Execute());
    clients.push_back(boot->Client());
    arguments.push_back(boot->Client()->CommandLine().Arguments);
  }
  action.Update();
  EXPECT_FALSE(action.Checked);
  EXPECT_EQ(boot->Options()->GetOptions().LogLevel, TLogLevel::Off);
  EXPECT_EQ(extension::base::GlobalLogLevel.load(), TLogLevel::Off);
  EXPECT_NE(clients[0], clients[1]);
  EXPECT_NE(clients[1], clients[2]);
  // Without logging the command line has no log options at all; the debug run adds the path and
  // the level, and the last run must equal this one again.
  EXPECT_EQ(arguments[0], (std::vector<std::string>{"server", "-v"}));
  EXPECT_EQ(arguments[1], (std::vector<std::string>{"server", "-v", "--log-file",
                                                    TBootstrapper::Settings().ServerLogPath, "--log-level", "debug"}));
  EXPECT_EQ(arguments[2], (std::vector<std::string>{"server", "-v"}));
}

TEST_F(BootstrapFixture, TheUpdateScheduleRunsOnAfterARestartAndHearsItsOptions) {
  TBootstrapper* boot = Load();
  ASSERT_NE(boot, nullptr);
  const TUpdateManager* first = boot->UpdateManager();
  ASSERT_NE(first, nullptr);
  // The count may include timers other than the update schedule's, so the later checks compare
  // with this number instead of a fixed one.
  const int running = ide_.ActiveTimerCount();
  EXPECT_GE(running, 1);
  boot->DataModule().actRestartLumenarServer->Execute();
  ASSERT_NE(boot->UpdateManager(), nullptr);
  EXPECT_NE(boot->UpdateManager(), first);
  // An equal count means that the old manager's timer went and the new one's came. A leaked timer
  // would give running + 1, a schedule that did not resume running - 1.
  EXPECT_EQ(ide_.ActiveTimerCount(), running);
  // Turning automatic checks off reaches the new manager at once.
  TUpdateOptions options = boot->Options()->GetOptions().UpdateOptions;
  options.AutoCheck = false;
  boot->Options()->SetUpdateOptions(options);
  // One timer fewer, without a restart in between: the options' change reached the manager created
  // by the restart, not the one it replaced.
  EXPECT_EQ(ide_.ActiveTimerCount(), running - 1);
}

TEST_F(BootstrapFixture, CheckResultsInTheLumenarGroup) {
  TBootstrapper* boot = Load();
  ASSERT_NE(boot, nullptr);
  // An empty list is a result too: it produces a single title line without children, so the user
  // sees that the check took place.
  boot->ShowDiagnostics({});
  ASSERT_EQ(ide_.message_groups.size(), 1u);
  const auto& [id, group] = *ide_.message_groups.begin();
  EXPECT_EQ(group.name, "Lumenar");
  ASSERT_EQ(group.messages.size(), 1u);
  EXPECT_EQ(group.messages[0]->GetLineText(), "The XML documentation check is complete with no issues detected.");
  EXPECT_EQ(group.messages[0]->GetChildCount(), 0);
  EXPECT_EQ(ide_.shown_message_group, id);

  extension::lsp::TDocumentDiagnostics document;
  document.TextDocument.fUri = "file:///p/Unit1.pas";
  // Two default diagnostics are enough, since the test counts the children and does not read them.
  document.Diagnostics.resize(2);
  boot->ShowDiagnostics({document});
  // The second result takes the place of the first: still one group, and below it one message, not
  // two.
  ASSERT_EQ(ide_.message_groups.size(), 1u);
  const auto& again = ide_.message_groups.begin()->second;
  ASSERT_EQ(again.messages.size(), 1u);
  EXPECT_EQ(again.messages[0]->GetChildCount(), 2);

  // The message group belongs to the extension, so unloading has to remove it as well.
  bootstrap_wizards().clear();
  EXPECT_TRUE(ide_.message_groups.empty());
}

TEST_F(BootstrapFixture, RequestsWaitShowProgressOnlyWhenSlowAndReportFailures) {
  TBootstrapper* boot = Load();
  ASSERT_NE(boot, nullptr);
  using extension::base::TTask;
  std::vector<std::string> progress, errors;
  // Plays the progress window. It normally returns when the task is done, as a window would close;
  // for the "cancel" case it cancels the source and returns at once, as if the user had pressed
  // the button.
  TBootstrapper::Ui().ShowProgress = [&](const std::string& caption,
                                         const std::shared_ptr<extension::base::ITask<>>& task,
                                         const std::shared_ptr<extension::base::ICancellationTokenSource>& source) {
    progress.push_back(caption);
    if (caption == "cancel") {
      source->Cancel();
      return;
    }
    extension::base::WaitOnMainThread(task, 20000);
  };
  TBootstrapper::Ui().ShowError = [&](const std::string& text) { errors.push_back(text); };
  struct Case {
    std::string caption;
    int sleep_ms;
    bool fail;
    bool proc_fails;
    bool want;
    size_t want_progress;
    std::vector<std::string> want_errors;
  };
  // The pauses of 0 and 700 ms lie on either side of the delay after which progress appears. A
  // failure in the task and a failure while applying its answer are reported alike, by their text,
  // and both give false. Cancelling also gives false but shows no error, since the user asked for
  // it.
  const std::vector<Case> cases = {
      {"quick", 0, false, false, true, 0, {}},
      {"slow", 700, false, false, true, 1, {}},
      {"failing", 0, true, false, false, 0, {"Pipe closed."}},
      {"applying the answer fails", 0, false, true, false, 0, {"The edit no longer fits."}},
      {"cancel", 700, false, false, false, 1, {}},
  };
  for (const Case& c : cases) {
    progress.clear();
    errors.clear();
    int got = 0;
    // Runs the work on another thread through the first function and hands its result to the
    // second. True means that both went through.
    const bool answer = boot->ExecuteTask<int>(
        c.caption,
        [&c](extension::base::TCancellationToken token) {
          return TTask<>::Run(
              [&c]() -> int {
                if (c.sleep_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.sleep_ms));
                if (c.fail) throw std::runtime_error("Pipe closed.");
                return 42;
              },
              token);
        },
        [&](int value) {
          if (c.proc_fails) throw std::runtime_error("The edit no longer fits.");
          // Reached just when the answer was applied without an error, so `got` stays 0 in the
          // failing and cancelled cases.
          got = value;
        });
    EXPECT_EQ(answer, c.want) << c.caption;
    EXPECT_EQ(got, c.want ? 42 : 0) << c.caption;
    EXPECT_EQ(progress.size(), c.want_progress) << c.caption;
    EXPECT_EQ(errors, c.want_errors) << c.caption;
  }
}

TEST_F(BootstrapFixture, ScopesOfTheChecks) {
  TBootstrapper* boot = Load();
  ASSERT_NE(boot, nullptr);
  ide_.OpenProjectGroup("/p/Group.groupproj");
  auto app = ide_.AddProject("/p/App.dproj");
  auto cpp = ide_.AddProject("/p/Cpp.cbproj");
  // Makes this a C++ project, which the scope of the whole group leaves out below.
  cpp->personality = "CBuilder.Personality";
  auto lib = ide_.AddProject("/p/Lib.dproj");
  // The active project is deliberately not the first one added, so scope 2 cannot pass by taking
  // the first.
  ide_.SetActiveProject(lib);
  // The include file, the form and the project file are open but are not documents to check.
  // Main.DPR is one despite its capitals, Hidden.pas is not because it has no view, and Unit1.pas,
  // opened last, is the current file.
  ide_.OpenFile("/p/Inc.inc", "x");
  ide_.OpenFile("/p/Form.dfm", "object F: TF end");
  ide_.OpenFile("/p/App.dproj", "<Project/>");
  ide_.OpenFile("/p/Main.DPR", "program Main; end.");
  ide_.OpenFileWithoutView("/p/Hidden.pas", "unit Hidden; end.");
  ide_.OpenFile("/p/Unit1.pas", "unit Unit1; end.");
  // Flattens a scope into one list, projects marked "P" and documents "D", so that one comparison
  // also catches entries of the wrong kind.
  auto uris = [](const extension::lsp::TScope& scope) {
    std::vector<std::string> out;
    for (const auto& p : scope.Projects) out.push_back("P " + p.Uri);
    for (const auto& d : scope.Documents) out.push_back("D " + d.fUri);
    return out;
  };
  using V = std::vector<std::string>;
  // The number is the choice made in the scope dialog: 0 the current file, 1 the open files, 2 the
  // active project, 3 the group's projects. A number beyond these gives an empty scope.
  EXPECT_EQ(uris(GetScope(ide_, 0)), (V{"D file:///p/Unit1.pas"}));
  EXPECT_EQ(uris(GetScope(ide_, 1)), (V{"D file:///p/Main.DPR", "D file:///p/Unit1.pas"}));
  EXPECT_EQ(uris(GetScope(ide_, 2)), (V{"P file:///p/Lib.dproj"}));
  EXPECT_EQ(uris(GetScope(ide_, 3)), (V{"P file:///p/App.dproj", "P file:///p/Lib.dproj"}));
  EXPECT_TRUE(uris(GetScope(ide_, 4)).empty());
  (void)app;
}

// A server that answers every request with the same ranges (lines 2 and
// 6 as the client counts them) or, for a check, with no diagnostics.
class BootstrapServeFixture : public BootstrapFixture {
 protected:
  BootstrapServeFixture() {
    script_ = scripted::HandshakeScript();
    script_.push_back(
        R"(serve [{"start":{"line":1,"character":0},"end":{"line":3,"character":0}},)"
        R"({"start":{"line":5,"character":0},"end":{"line":6,"character":0}}])");
  }
};

TEST_F(BootstrapServeFixture, FoldAndUnfoldTwiceChangeNothingMore) {
  TBootstrapper* boot = Load();
  ASSERT_NE(boot, nullptr);
  auto editor = ide_.OpenFile("/p/Unit1.pas", "unit Unit1;\n///a\n///b\n///c\nx\n///d\n///e\nend.\n");
  auto control = std::dynamic_pointer_cast<pide::FakeEditControl>(ide_.EditorServices()->TopView()->EditControl());
  ASSERT_NE(control, nullptr);
  // The blocks match the served ranges in the editor's own numbering; the fake control folds just
  // what has been declared foldable.
  control->AddFoldableBlock(2, 4);
  control->AddFoldableBlock(6, 7);
  struct Step {
    const char* name;
    int mode;
    bool want;
  };
  // Each command runs twice in a row. The second run must leave the state alone, so a command that
  // toggled the folds would fail on "fold again".
  const Step steps[] = {{"fold", 0, true}, {"fold again", 0, true}, {"unfold", 1, false}, {"unfold again", 1, false}};
  for (const Step& s : steps) {
    EXPECT_TRUE(boot->DataModule().FindAction(s.mode == 0 ? "actFoldDoc" : "actUnfoldDoc")->Execute()) << s.name;
    EXPECT_EQ(control->BlockIsElided(2), s.want) << s.name;
    EXPECT_EQ(control->BlockIsElided(6), s.want) << s.name;
  }
}

TEST_F(BootstrapServeFixture, CheckWithoutDiagnosticsWritesOneTitleMessage) {
  // SetUp has already created a server from the former script, so changing the text alone would
  // have no effect. TearDown and SetUp are called by hand to build the server and its environment
  // anew, and this must happen before Load.
  script_.back() = "serve []";
  TearDown();
  SetUp();
  TBootstrapper* boot = Load();
  ASSERT_NE(boot, nullptr);
  ide_.OpenFile("/p/Unit1.pas", "unit Unit1;\nend.\n");
  std::vector<std::string> dialogs;
  // Answers the dialog at once with scope 1, the open files, and notes the title it was asked
  // with.
  TBootstrapper::Ui().ShowScopeDialog = [&](const std::string& name) -> std::optional<int> {
    dialogs.push_back(name);
    return 1;
  };
  EXPECT_TRUE(boot->DataModule().actCheckDoc->Execute());
  EXPECT_EQ(dialogs, std::vector<std::string>{"Check Documentation"});
  ASSERT_EQ(ide_.message_groups.size(), 1u);
  const auto& group = ide_.message_groups.begin()->second;
  ASSERT_EQ(group.messages.size(), 1u);
  EXPECT_EQ(group.messages[0]->GetLineText(), "The XML documentation check is complete with no issues detected.");
}

// A failed check is no longer silent: its text is shown, and no message
// group is made.
TEST_F(BootstrapServeFixture, AFailedCheckShowsItsError) {
  script_.back() = "serve 5";  // no list of diagnostics: the answer cannot be read
  TearDown();
  SetUp();
  TBootstrapper* boot = Load();
  ASSERT_NE(boot, nullptr);
  ide_.OpenFile("/p/Unit1.pas", "unit Unit1;\nend.\n");
  std::vector<std::string> errors;
  TBootstrapper::Ui().ShowError = [&](const std::string& text) { errors.push_back(text); };
  TBootstrapper::Ui().ShowScopeDialog = [](const std::string&) -> std::optional<int> { return 0; };
  // True says that the action ran, not that the check succeeded; the failure is visible through
  // ShowError alone.
  EXPECT_TRUE(boot->DataModule().actCheckDoc->Execute());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_FALSE(errors[0].empty());
  EXPECT_TRUE(ide_.message_groups.empty());
  // Cancelling the dialog asks nothing and shows nothing.
  TBootstrapper::Ui().ShowScopeDialog = [](const std::string&) -> std::optional<int> { return std::nullopt; };
  EXPECT_TRUE(boot->DataModule().actFormatDoc->Execute());
  // Still the one error from the failed check: a dialog answered with no value ends the command
  // before a request is made.
  EXPECT_EQ(errors.size(), 1u);
}

// Format sends the scope with the editor's right margin and writes the
// answer's edit into the buffer.
TEST_F(BootstrapServeFixture, FormatDocumentationWritesTheEditIntoTheBuffer) {
  const std::string file = dir_ / "Unit1.pas";
  const std::string uri = extension::jsonrpc::FilePathToUri(file);
  script_.back() = R"(serve {"documentChanges":[{"textDocument":{"uri":")" + uri +
                   R"(","version":null},"edits":[{"range":{"start":{"line":1,"character":0},)"
                   R"("end":{"line":1,"character":6}},"newText":"/// A unit."}]}]})";
  TearDown();
  SetUp();
  TBootstrapper* boot = Load();
  ASSERT_NE(boot, nullptr);
  // The margin is kept per kind of source file; this one reappears as "maxWidth":72 in the request
  // checked below.
  ide_.right_margins["Borland.EditOptions.Pascal"] = 72;
  auto editor = ide_.OpenFile(file, "unit Unit1;\n///old\nend.\n");
  std::vector<std::string> dialogs, errors;
  TBootstrapper::Ui().ShowScopeDialog = [&](const std::string& name) -> std::optional<int> {
    dialogs.push_back(name);
    return 0;
  };
  TBootstrapper::Ui().ShowError = [&](const std::string& text) { errors.push_back(text); };
  EXPECT_TRUE(boot->DataModule().actFormatDoc->Execute());
  EXPECT_EQ(dialogs, std::vector<std::string>{"Format Documentation"});
  // The streamed errors[0] is evaluated just when the expectation fails, that is, when there is an
  // entry to read.
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_EQ(editor->Text(), "unit Unit1;\n/// A unit.\nend.\n");
  const scripted::ScriptedServerRecord record = server_->Record();
  // The writer escapes "/" in strings.
  std::string escaped_uri;
  for (char c : uri) escaped_uri += c == '/' ? std::string("\\/") : std::string(1, c);
  const std::string want =
      R"("params":{"scope":{"documents":[{"uri":")" + escaped_uri + R"("}]},"format":{"maxWidth":72}})";
  std::string format_request;
  // Searches all that the server received for the format request, past the handshake and the
  // notifications. If there is none, the string stays empty and the check below fails.
  for (const std::string& body : record.Received) {
    if (body.find(R"("method":"lumenar\/format")") != std::string::npos) format_request = body;
  }
  EXPECT_NE(format_request.find(want), std::string::npos) << format_request;
}

#ifdef LUMENAR_EXE
constexpr const char* kBootstrapLumenar = LUMENAR_EXE;
#else
// Null when the build has no server; the fixture below then skips its tests.
constexpr const char* kBootstrapLumenar = nullptr;
#endif

// A documented unit: nothing for the check to find; three comments of two
// lines to fold (a one-line comment is no fold in an editor).
const char* const kBootstrapShapes =
    "/// <summary>Shapes to draw.</summary>\n"
    "/// <remarks>Plain shapes.</remarks>\n"
    "unit Shapes;\n"
    "\n"
    "interface\n"
    "\n"
    "type\n"
    "  /// <summary>A shape.</summary>\n"
    "  /// <remarks>Drawn on a canvas.</remarks>\n"
    "  TShape = class\n"
    "  public\n"
    "    /// <summary>Draws the shape.</summary>\n"
    "    /// <remarks>Where it is.</remarks>\n"
    "    procedure Draw;\n"
    "  end;\n"
    "\n"
    "implementation\n"
    "\n"
    "procedure TShape.Draw;\n"
    "begin\n"
    "end;\n"
    "\n"
    "end.\n";

// The real `lumenar server` of this build, on a unit written to the disk
// and open in the IDE.
class BootstrapRealFixture : public BootstrapFixture {
 protected:
  void SetUp() override {
    // Skipping returns from SetUp before the base class has prepared anything. The test body is
    // not run, but TearDown is, and it copes with an empty wizard list.
    if (kBootstrapLumenar == nullptr) GTEST_SKIP() << "no lumenar server in this build";
    BootstrapFixture::SetUp();
    // Comes after the base SetUp, which pointed this entry at the scripted server.
    EnvVars()["LUMENAR_CLI_PATH"] = kBootstrapLumenar;
    std::filesystem::create_directories(dir_ / "App");
    // The same text goes to the disk and, in the tests, into the editor; binary mode keeps the two
    // identical to the byte.
    std::ofstream(shapes_, std::ios::binary) << kBootstrapShapes;
    std::ofstream(dir_ / "App/App.dproj", std::ios::binary)
        << "<Project><PropertyGroup><MainSource>App.dpr</MainSource></PropertyGroup></Project>\n";
    std::ofstream(dir_ / "App/App.dpr", std::ios::binary) << kBootstrapApp;
  }
  // The server knows a unit through the project that uses it.
  void OpenProject() {
    ide_.OpenProjectGroup(dir_ / "App/Group.groupproj");
    // Creates the project with its main source, whose uses clause names Shapes.pas, and makes it
    // active in the same step.
    ide_.SetActiveProject(ide_.AddProject(dir_ / "App/App.dproj", dir_ / "App/App.dpr", kBootstrapApp));
  }
  // A check of `scope` finds nothing: one title message, no error.
  void ExpectCheckFindsNothing(TBootstrapper& boot, int scope) {
    std::vector<std::string> errors;
    TBootstrapper::Ui().ShowError = [&](const std::string& text) { errors.push_back(text); };
    TBootstrapper::Ui().ShowScopeDialog = [scope](const std::string&) -> std::optional<int> { return scope; };
    EXPECT_TRUE(boot.DataModule().actCheckDoc->Execute());
    // Compared with an empty list rather than tested with empty(), so a failure prints the texts
    // that were shown.
    EXPECT_EQ(errors, std::vector<std::string>{});
    ASSERT_EQ(ide_.message_groups.size(), 1u);
    const auto& group = ide_.message_groups.begin()->second;
    ASSERT_EQ(group.messages.size(), 1u);
    EXPECT_EQ(group.messages[0]->GetLineText(), "The XML documentation check is complete with no issues detected.");
  }
  static constexpr const char* kBootstrapApp =
      "/// <summary>The program.</summary>\n/// <remarks>Draws.</remarks>\nprogram App;\n\nuses\n"
      "  Shapes in 'Shapes.pas';\n\nbegin\nend.\n";
  // May use dir_ here, because the base class and its temporary folder are constructed before this
  // member.
  std::string shapes_ = dir_ / "App/Shapes.pas";
};

TEST_F(BootstrapRealFixture, CheckOfADocumentedUnitWritesOneTitleMessage) {
  // The project is open before the extension loads, so the server has to learn of it from what the
  // IDE already holds. The last test of this fixture takes the opposite order.
  OpenProject();
  TBootstrapper* boot = Load();
  ASSERT_NE(boot, nullptr);
  ide_.OpenFile(shapes_, kBootstrapShapes);
  ExpectCheckFindsNothing(*boot, 0);
}

TEST_F(BootstrapRealFixture, FoldAndUnfoldTwiceChangeNothingMore) {
  OpenProject();
  TBootstrapper* boot = Load();
  ASSERT_NE(boot, nullptr);
  ide_.OpenFile(shapes_, kBootstrapShapes);
  auto control = std::dynamic_pointer_cast<pide::FakeEditControl>(ide_.EditorServices()->TopView()->EditControl());
  ASSERT_NE(control, nullptr);
  // First and last lines, counted from 1, of the three comments in kBootstrapShapes: above the
  // unit, above TShape and above Draw. They have to be kept in step with that text.
  const std::vector<std::pair<int32_t, int32_t>> comments = {{1, 2}, {8, 9}, {12, 13}};
  for (const auto& [first, last] : comments) control->AddFoldableBlock(first, last);
  control->AddFoldableBlock(19, 21);  // code, never folded by the command
  struct Step {
    const char* name;
    const char* action;
    bool want;
  };
  const Step steps[] = {{"fold", "actFoldDoc", true},
                        {"fold again", "actFoldDoc", true},
                        {"unfold", "actUnfoldDoc", false},
                        {"unfold again", "actUnfoldDoc", false}};
  for (const Step& s : steps) {
    EXPECT_TRUE(boot->DataModule().FindAction(s.action)->Execute()) << s.name;
    for (const auto& [first, last] : comments) EXPECT_EQ(control->BlockIsElided(first), s.want) << s.name << " " << first;
    // The control could fold this block, so it staying open shows that the command goes by the
    // server's ranges and not by all that is foldable.
    EXPECT_FALSE(control->BlockIsElided(19)) << s.name;
  }
}

// A group opened while the extension runs, in the IDE's order (the group,
// then each project opening and opened, then the active project): the
// server knows the active project, so a check of the active project and of
// the current file finds no problem.
TEST_F(BootstrapRealFixture, AGroupOpenedAfterLoadingIsChecked) {
  TBootstrapper* boot = Load();
  ASSERT_NE(boot, nullptr);
  ide_.OpenProjectGroup(dir_ / "App/Group.groupproj");
  ide_.SetActiveProject(ide_.OpenProject(dir_ / "App/App.dproj", dir_ / "App/App.dpr", kBootstrapApp));
  ide_.OpenFile(shapes_, kBootstrapShapes);
  // Scope 2, the active project, goes first, then scope 0, the current file. Both need the server
  // to have been told of a project that did not exist when it started.
  for (int scope : {2, 0}) {
    SCOPED_TRACE(scope);
    ExpectCheckFindsNothing(*boot, scope);
  }
}

// Debug Logging writes the client log: "lumenar-client.log" in the logs
// folder while the level is not Off, appended to by each new appender;
// nothing reaches it once logging is off again.
TEST_F(BootstrapFixture, DebugLoggingWritesTheClientLog) {
  TBootstrapper* boot = Load();
  ASSERT_NE(boot, nullptr);
  const std::string log = TBootstrapper::ClientLogPath();
  EXPECT_EQ(log, TBootstrapper::Settings().LogsDir + "lumenar-client.log");
  // Gives an empty string while the file does not exist, so the waiting loops can call it before
  // the first line has been written.
  auto read = [&] {
    std::ifstream in(log, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // Off by default: no file.
  extension::base::LogError("Main", "before logging");
  EXPECT_FALSE(std::filesystem::exists(log));
  auto& action = *boot->DataModule().actDebugLogging;
  EXPECT_TRUE(action.Execute());
  extension::base::LogDebug("Main", "first {}", 1);
  // The line may reach the file after the call has returned, so the file is read again for up to
  // 300 × 10 ms, about 3 seconds.
  for (int i = 0; i < 300 && read().find("first 1") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The leading space and the line break are part of the search: the level, the category and the
  // text have to form the whole end of one line.
  EXPECT_NE(read().find(" Debug Main: first 1\n"), std::string::npos) << read();
  EXPECT_TRUE(action.Execute());
  extension::base::LogError("Main", "while off");
  // Logging on again appends to the same file.
  EXPECT_TRUE(action.Execute());
  extension::base::LogError("Main", "second");
  for (int i = 0; i < 300 && read().find("second") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // One reading taken after "second" has arrived serves all the checks below, so they judge the
  // same contents.
  const std::string text = read();
  EXPECT_NE(text.find("first 1"), std::string::npos);
  EXPECT_NE(text.find(" Error Main: second\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("while off"), std::string::npos);
  EXPECT_EQ(text.find("before logging"), std::string::npos);
  // Switches logging off again; the level is global to the process and would otherwise stay on for
  // the tests that follow.
  EXPECT_TRUE(action.Execute());
}

// A server that ends by itself is reported once, with how it ended and how
// to restart it; the windows are told; later requests fail "Pipe closed.";
// a restart brings a server back. A server stopped by the extension is no
// news.
class BootstrapDyingFixture : public BootstrapFixture {
 protected:
  BootstrapDyingFixture() {
    script_ = scripted::HandshakeScript();
    // The server ends straight after the handshake, with a status other than 0 that the report
    // must repeat.
    script_.push_back("exit 3");
  }
};

TEST_F(BootstrapDyingFixture, AServerThatEndsIsReported) {
  std::vector<std::string> errors;
  // Set before Load, because this server may end as soon as the handshake is over.
  TBootstrapper::Ui().ShowError = [&](const std::string& text) { errors.push_back(text); };
  TBootstrapper* boot = Load();
  ASSERT_NE(boot, nullptr);
  // The report is delivered on the main thread, which is this one, so nothing would arrive unless
  // CheckSynchronize ran the queued calls. The loop gives up after 2000 × 5 ms, about 10 seconds.
  for (int i = 0; i < 2000 && errors.empty(); ++i) {
    extension::base::CheckSynchronize();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(errors, std::vector<std::string>{"The Lumenar server stopped (exit status 3). Restart it with Lumenar > "
                                             "Tools > Restart Lumenar Server."});
  auto later = boot->DocProvider()->GetDocCommentRanges({"file:///p/Unit1.pas"}, {});
  // A request to a server that has ended must finish with an error; one that waited for an answer
  // would use up these 10 seconds.
  ASSERT_TRUE(extension::base::WaitOnMainThread(later, 10000));
  ASSERT_NE(later->GetException(), nullptr);
  try {
    std::rethrow_exception(later->GetException()->InnerExceptions(0));
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Pipe closed.");
  }
  // A restart stops a running server (no news, even when its end reaches
  // the connection before the stop closes it) and then starts one that
  // ends by itself: the first report after the restart is that one's, and
  // the only one.
  errors.clear();
  server_ = std::make_unique<scripted::ScriptedServer>(bootstrap_script());
  for (const auto& [name, value] : server_->EnvironmentPairs()) EnvVars()[name] = value;
  EXPECT_TRUE(boot->DataModule().actRestartLumenarServer->Execute());
  std::vector<std::string> dying = scripted::HandshakeScript();
  // A status different from the first server's 3 and the stopped server's 0, so the text of the
  // report tells which of the three ended.
  dying.push_back("exit 5");
  server_ = std::make_unique<scripted::ScriptedServer>(dying);
  for (const auto& [name, value] : server_->EnvironmentPairs()) EnvVars()[name] = value;
  EXPECT_TRUE(boot->DataModule().actRestartLumenarServer->Execute());
  for (int i = 0; i < 2000 && errors.empty(); ++i) {
    extension::base::CheckSynchronize();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(errors, std::vector<std::string>{"The Lumenar server stopped (exit status 5). Restart it with Lumenar > "
                                             "Tools > Restart Lumenar Server."});
}

// A server that closed its output but still runs holds nothing: the main
// thread goes on while its end is awaited, and the report, once it ends,
// says how. It closes its output at the test's first request.
class BootstrapMuteFixture : public BootstrapFixture {
 protected:
  BootstrapMuteFixture() {
    script_ = scripted::HandshakeScript();
    // After its output is closed the process keeps running and ignores what it is sent, so it
    // takes a signal to end it.
    script_.insert(script_.end(), {"skip-to lumenar/foldingRange", "close-output", "ignore-input"});
  }
};

TEST_F(BootstrapMuteFixture, AServerThatClosedItsOutputIsAwaitedWithoutHoldingTheIde) {
  std::vector<std::string> errors;
  TBootstrapper::Ui().ShowError = [&](const std::string& text) { errors.push_back(text); };
  TBootstrapper* boot = Load();
  ASSERT_NE(boot, nullptr);
  // Captures at debug level, since the line that the loop below waits for is logged at that level.
  jsonrpc_test::LogCapture log(TLogLevel::Debug);
  // The process identifier is not known until the server has written its record, hence the wait
  // for a positive one; the signal below needs it.
  const long pid = server_->WaitForRecord([](const scripted::ScriptedServerRecord& r) { return r.Pid > 0; }).Pid;
  ASSERT_GT(pid, 0);
  // This request is what makes the server close its output. It stays unanswered and is looked at
  // again at the end.
  auto request = boot->DocProvider()->GetDocCommentRanges({"file:///p/Unit1.pas"}, {});
  // The end of the output has been seen on the main thread, or (blocking
  // there) it was reported before the server ended.
  for (int i = 0; i < 2000 && errors.empty() &&
                  !log.Has(TLogLevel::Debug, "The server's output ended; waiting for its exit");
       ++i) {
    extension::base::CheckSynchronize();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The output has ended but the process has not, so there must be no report yet: its text could
  // not say how the server ended.
  EXPECT_EQ(errors, std::vector<std::string>{});
  // SIGTERM is signal 15, the number that the report names in place of an exit status.
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
  for (int i = 0; i < 2000 && errors.empty(); ++i) {
    extension::base::CheckSynchronize();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(errors, std::vector<std::string>{"The Lumenar server stopped (ended by signal 15). Restart it with "
                                             "Lumenar > Tools > Restart Lumenar Server."});
  EXPECT_TRUE(extension::base::WaitOnMainThread(request, 10000));
  // The request that was never answered has to fail once the server is gone, not stay open.
  EXPECT_TRUE(request->GetIsFaulted());
}

TEST_F(BootstrapFixture, BuildDocumentationStartsTheWizard) {
  TBootstrapper* boot = Load();
  ASSERT_NE(boot, nullptr);
  const std::string out = dir_ / "wizard-args";
  // Puts a recorder where the extension looks for the wizard, "bin" below the install root, so the
  // arguments it is started with can be read back.
  WriteRecordingScript(TBootstrapper::Settings().RootDir + "/bin", "LumenarWizard", out, false);
  // The space in the folder's name checks that a path arrives as one argument.
  const std::string group_file = dir_ / "my group/Group.groupproj";
  std::filesystem::create_directories(dir_ / "my group");
  std::ofstream(group_file) << "<Project/>";
  ide_.OpenProjectGroup(group_file);
  const std::string doc_project = dir_ / "my group/Group.lmproj";
  boot->DataModule().actGenerateDoc->Execute();
  // There is no documentation project yet, so the wizard gets the path to create, the group to
  // import and the compiler's number.
  EXPECT_EQ(ReadLinesWhenWritten(out), (std::vector<std::string>{doc_project, "-import:" + group_file, "-compiler:27"}));
  // Now the documentation project exists, and its existence alone changes the arguments: nothing
  // is imported again.
  std::ofstream(doc_project) << "<x/>";
  boot->DataModule().actGenerateDoc->Execute();
  EXPECT_EQ(ReadLinesWhenWritten(out), (std::vector<std::string>{doc_project}));
}

// Each help link, the logs folder and the feature search open their own
// address with the system's handler; Options opens the shortcuts page.
TEST_F(BootstrapFixture, LinksLogsAndOptionsOpenTheirTargets) {
  TBootstrapper* boot = Load();
  ASSERT_NE(boot, nullptr);
  namespace ep = extension::ide::endpoints;
  auto& dm = boot->DataModule();
  struct Case {
    std::shared_ptr<pide::TAction> action;
    std::string want;
  };
  const std::vector<Case> cases = {
      {dm.actDocumentation, std::string(ep::kDocumentation)},
      {dm.actReleaseNotes, std::string(ep::kReleaseNotes)},
      {dm.actVisitWebsite, std::string(ep::kWebsite)},
      {dm.actCommunity, std::string(ep::kCommunity)},
      {dm.actEmailSupport, "mailto:" + std::string(ep::kSupportMail)},
      {dm.actSearchFeatureRequests,
       std::string(ep::kIssues) + "?q=is%3Aopen+is%3Aissue+label%3AC-enhancement,C-feature-request"},
      // The folder is made first: nothing may have been logged yet.
      {dm.actShowLogs, TBootstrapper::Settings().LogsDir},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so the comparison shows that the action opened one target and no
    // more.
    ide_.shell_opened.clear();
    EXPECT_TRUE(c.action->Execute()) << c.action->Name;
    EXPECT_EQ(ide_.shell_opened, std::vector<std::string>{c.want}) << c.action->Name;
  }
  EXPECT_TRUE(std::filesystem::is_directory(TBootstrapper::Settings().LogsDir));
  EXPECT_TRUE(dm.actOptions->Execute());
  EXPECT_EQ(ide_.EditedOptionsPages(), std::vector<std::string>{"Lumenar.Shortcuts"});
}

// Figures unlike the defaults of TMachineInfo, 96 and 1, so a report that shows 144 and 2 must
// have asked this host. The layout's name is empty, the answer for an unknown keyboard.
class BootstrapScreens final : public ISystemInfoHost {
 public:
  int PixelsPerInch() const override { return 144; }
  int MonitorCount() const override { return 2; }
  std::string KeyboardLayoutName() const override { return {}; }
};

TEST_F(BootstrapFixture, ReportIssueOpensANewIssueWithTheSystemInformation) {
  TBootstrapper* boot = Load();
  ASSERT_NE(boot, nullptr);
  BootstrapScreens screens;
  TBootstrapper::Ui().SystemInfo = &screens;
  EXPECT_TRUE(boot->DataModule().actReportIssue->Execute());
  ASSERT_EQ(ide_.shell_opened.size(), 1u);
  const std::string& url = ide_.shell_opened[0];
  const std::string prefix = std::string(extension::ide::endpoints::kNewIssue) + "?body=";
  EXPECT_EQ(url.substr(0, prefix.size()), prefix);
  const std::string labels = "&labels=C-bug";
  // Guards the subtraction below, which is unsigned and would wrap around for an address shorter
  // than the label part.
  ASSERT_GT(url.size(), labels.size());
  EXPECT_EQ(url.substr(url.size() - labels.size()), labels);
  const std::string ide_name(extension::tessel::IdeVersionDisplayName(extension::tessel::kBuildIdeVersion));
  EXPECT_EQ(boot->GetIdeDescription(), ide_name);
  // Each line is encoded by itself and looked for in the address. That works because the encoding
  // goes character by character, so an encoded line is also a piece of the encoded body. The line
  // breaks are part of the search.
  for (const std::string& line : {std::string("- App: Lumenar (Version 1.2.3.4)\r\n"), "- IDE: " + ide_name + "\r\n",
                                 std::string("- Screen.PixelsPerInch: 144\r\n"),
                                 std::string("- Screen.MonitorCount: 2\r\n")}) {
    EXPECT_NE(url.find(support::url::encode_query_value(line)), std::string::npos) << line;
  }
}

TEST_F(BootstrapFixture, AboutShowsTheTitleAndTheCreditsFileWhenThere) {
  TBootstrapper* boot = Load();
  ASSERT_NE(boot, nullptr);
  std::vector<std::pair<std::string, std::string>> shown;
  TBootstrapper::Ui().ShowAbout = [&](const std::string& title, const std::string& credits) {
    shown.emplace_back(title, credits);
  };
  auto& about = *boot->DataModule().actAbout;
  EXPECT_EQ(about.Caption, "About Lumenar");
  // The credits file does not exist yet, so the window gets an empty path; the second run below,
  // after the file is written, gets the full one.
  EXPECT_TRUE(about.Execute());
  const std::string credits = TBootstrapper::Settings().RootDir + "/legal/THIRD-PARTY-NOTICES.md";
  std::filesystem::create_directories(TBootstrapper::Settings().RootDir + "/legal");
  std::ofstream(credits) << "# Notices\n";
  EXPECT_TRUE(about.Execute());
  using Shown = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(shown, (Shown{{"Lumenar (Version 1.2.3.4)", ""}, {"Lumenar (Version 1.2.3.4)", credits}}));
}

// The prompt is `x-terminal-emulator` from PATH, no arguments, in the
// active project's folder or else the install root; without one on PATH
// the error names it.
TEST_F(BootstrapFixture, CommandPromptStartsTheTerminalInItsFolder) {
  TBootstrapper* boot = Load();
  ASSERT_NE(boot, nullptr);
  const std::string out = dir_ / "terminal-out";
  // A recorder in a folder of its own, with a space in its name, which is about to go first on
  // PATH. It writes its working folder, the thing to be checked.
  WriteRecordingScript(dir_ / "terminal bin", "x-terminal-emulator", out, true);
  const std::string root = TBootstrapper::Settings().RootDir;
  std::filesystem::create_directories(root);
  std::filesystem::create_directories(dir_ / "my proj");
  const char* old_path = std::getenv("PATH");
  // Copied, because changing the variable may invalidate the pointer that getenv returned. The
  // saved value is also appended to the new PATH, so the script still finds tools such as mv.
  const std::string saved_path = old_path ? old_path : "";
  ::setenv("PATH", ((dir_ / "terminal bin") + ":" + saved_path).c_str(), 1);
  std::vector<std::string> errors;
  TBootstrapper::Ui().ShowError = [&](const std::string& text) { errors.push_back(text); };
  auto& prompt = *boot->DataModule().actCommandLinePrompt;

  EXPECT_TRUE(prompt.Execute());
  // One line, the folder, also means that no arguments were passed. No project is open yet, so the
  // install root is used.
  EXPECT_EQ(ReadLinesWhenWritten(out), std::vector<std::string>{std::filesystem::canonical(root).string()});
  ide_.OpenProjectGroup(dir_ / "my proj/Group.groupproj");
  ide_.SetActiveProject(ide_.AddProject(dir_ / "my proj/App.dproj"));
  EXPECT_TRUE(prompt.Execute());
  EXPECT_EQ(ReadLinesWhenWritten(out),
            std::vector<std::string>{std::filesystem::canonical(dir_ / "my proj").string()});
  EXPECT_TRUE(errors.empty());

  ::setenv("PATH", (dir_ / "nothing here").c_str(), 1);
  EXPECT_TRUE(prompt.Execute());
  ::setenv("PATH", saved_path.c_str(), 1);
  // PATH has already been put back at this point, so an assertion that ends the test early cannot
  // leave the process with a useless one.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("x-terminal-emulator"), std::string::npos) << errors[0];
}

TEST(BootstrapCommands, BuildDocumentationArguments) {
  struct Case {
    const char* name;
    bool exists;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"documentation project exists: only it", true, {"/p/My App.lmproj"}},
      {"otherwise import the project", false, {"/p/My App.lmproj", "-import:/p/My App.groupproj", "-compiler:27"}},
  };
  for (const Case& c : cases) {
    // Whether the documentation project exists is passed in, so the choice of arguments is tested
    // without any files.
    EXPECT_EQ(BuildDocumentationArguments("/p/My App.groupproj", c.exists, kCompilerVersionId), c.want) << c.name;
  }
}

}  // namespace bootstrap_test

namespace bootstrap_views_test {

using namespace extension::ide;
namespace pide = platform::ide;
namespace tessel = extension::tessel;

// The documentation windows as calls: what the bootstrapper asks of them.
class BootstrapFakeViews final : public IDocumentationViews {
 public:
  // Refers to the fixture's list rather than owning one: the views are destroyed with the
  // extension, while the calls are read after the unload.
  explicit BootstrapFakeViews(std::vector<std::string>& calls) : calls_(calls) {}
  tessel::IDisposablePtr RegisterDocumentationView() override {
    calls_.push_back("register");
    // Captures the views object, so the registration has to be disposed of before the views are
    // destroyed. The test of the unload order relies on "unregister" coming first.
    return tessel::MakeDisposable([this] { calls_.push_back("unregister"); });
  }
  void SetLensSwitchShortcut(pide::TShortCut) override {}
  void SetDocProvider(const std::shared_ptr<extension::lsp::IDocProvider>& provider) override {
    // Kept apart from the calls, so the expected list of calls need not mention them. The shared
    // pointer keeps an old provider alive past a restart, as a window that still holds it would.
    providers.push_back(provider);
  }
  void ShowDocumentationLens() override { calls_.push_back("lens"); }
  void ShowDocumentationNavigator() override { calls_.push_back("navigator"); }
  void FreeLensController() override { calls_.push_back("free lens controller"); }
  void FreeNavigator() override { calls_.push_back("free navigator"); }
  void ServerStopped(const std::string& text) override { calls_.push_back("server stopped: " + text); }
  std::vector<std::shared_ptr<extension::lsp::IDocProvider>> providers;

 private:
  std::vector<std::string>& calls_;
};

class BootstrapViewsFixture : public bootstrap_test::BootstrapFixture {
 protected:
  std::vector<std::string> calls_;
  // Owned by the bootstrapper and set when it asks for the views; not to be used once the
  // extension is unloaded.
  BootstrapFakeViews* views_ = nullptr;
  void SetUp() override {
    // Has to come first: the base class resets all hooks, and would wipe out the factory set
    // below.
    BootstrapFixture::SetUp();
    TBootstrapper::Ui().CreateDocumentationViews = [this](TBootstrapper&) -> std::unique_ptr<IDocumentationViews> {
      auto views = std::make_unique<BootstrapFakeViews>(calls_);
      views_ = views.get();
      return views;
    };
  }
};

// A restart hands the new server's provider to the windows; the old one,
// which a window may still hold, fails its requests instead of reaching the
// freed client. Unloading unregisters the lens first, then frees the
// controller and the Navigator in that order.
TEST_F(BootstrapViewsFixture, RestartHandsTheWindowsTheNewProviderAndTheOldOneFails) {
  TBootstrapper* boot = Load();
  ASSERT_NE(boot, nullptr);
  ASSERT_NE(views_, nullptr);
  // Loading hands the provider over once; a second entry will therefore come from the restart.
  ASSERT_EQ(views_->providers.size(), 1u);
  const std::shared_ptr<extension::lsp::IDocProvider> first = views_->providers[0];
  EXPECT_EQ(first, boot->SharedDocProvider());
  EXPECT_TRUE(boot->DataModule().actDocumentationLens->Execute());
  EXPECT_TRUE(boot->DataModule().actDocumentationNavigator->Execute());

  boot->Restart();
  ASSERT_EQ(views_->providers.size(), 2u);
  EXPECT_NE(views_->providers[1], first);
  EXPECT_EQ(views_->providers[1], boot->SharedDocProvider());
  // Held as the plain task type, since the test wants to know how the request ended and not what
  // it returned.
  std::shared_ptr<extension::base::ITask<>> stale = first->GetEnclosingElement({}, {});
  ASSERT_TRUE(extension::base::WaitOnMainThread(stale, 10000));
  const extension::base::EAggregateException* error = stale->GetException();
  ASSERT_NE(error, nullptr) << "a request on the provider of the stopped server answered";
  // One inner error: the failure arrives directly, not wrapped together with others.
  ASSERT_EQ(error->InnerExceptionCount(), 1u);
  try {
    std::rethrow_exception(error->InnerExceptions(0));
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Pipe closed.");
  }

  // After this line views_ no longer points to a live object, and the checks use calls_ alone. The
  // exact list also shows that the restart was not reported to the windows as a stopped server.
  bootstrap_test::bootstrap_wizards().clear();
  EXPECT_EQ(calls_, (std::vector<std::string>{"register", "lens", "navigator", "unregister", "free lens controller",
                                              "free navigator"}));
}

TEST_F(BootstrapViewsFixture, ActiveFileInfoForTheStructureViews) {
  TBootstrapper* boot = Load();
  ASSERT_NE(boot, nullptr);
  using Info = std::pair<std::string, std::string>;
  auto info = [&] {
    // Reads both names from one call, so that each expectation compares the project and the file
    // as a pair.
    const TActiveFileInfo got = boot->GetActiveFileInfo();
    return Info{got.ProjectFileName, got.FileName};
  };
  EXPECT_EQ(info(), (Info{"", ""})) << "no project";
  ide_.OpenProjectGroup("/p/Group.groupproj");
  auto app = ide_.AddProject("/p/App.dproj", "/p/App.dpr", "program App;");
  app->modules = {{"/p/Shapes.pas", ""}};
  auto lib = ide_.AddProject("/p/Lib.dproj");
  lib->modules = {{"/p/Tools.pas", ""}};
  ide_.SetActiveProject(app);
  EXPECT_EQ(info(), (Info{"/p/App.dproj", ""})) << "no edit view";
  ide_.OpenFile("/p/TOOLS.PAS", "unit Tools; end.");
  // The active project is App, but the file is listed in Lib as "Tools.pas", so Lib is named
  // instead. The file's name comes back as it was opened, in capitals.
  EXPECT_EQ(info(), (Info{"/p/Lib.dproj", "/p/TOOLS.PAS"})) << "the project holding the file, names without case";
  ide_.OpenFile("/p/Other.pas", "unit Other; end.");
  // The file name is empty here although Other.pas is in view: a file that no project lists is not
  // reported, and just the active project remains.
  EXPECT_EQ(info(), (Info{"/p/App.dproj", ""})) << "a file of no project: the active project";
}

}  // namespace bootstrap_views_test
