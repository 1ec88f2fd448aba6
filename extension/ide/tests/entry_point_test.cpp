// The library's entry points and the server start: the environment
// dictionary, the wizard entry on the fake IDE, and the server's command
// line, folder and environment as a started (scripted) server sees them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "extension/base/exceptions.h"
#include "extension/base/main_thread.h"
#include "extension/ide/entry_point.h"
#include "extension/ide/server_start.h"
#include "extension/jsonrpc/tests/scripted_server/scripted_server.h"
#include "extension/lsp/lumenar_client.h"
#include "platform/fs/temp_dir.h"
#include "platform/ide/fake_ide.h"

namespace entry_point_test {

using namespace extension::ide;
using extension::base::TLogLevel;
using Pairs = std::map<std::string, std::string>;
namespace scripted = extension::jsonrpc::scripted;
namespace pide = platform::ide;

// Each case starts from the pairs in before and compares the whole map afterwards, so an
// unexpected extra entry fails as well as a missing one. Skipped lines are not errors: the call
// still answers 0. The NUL case passes its length, 11, explicitly, since a string built from the
// bare literal would stop at the NUL and never carry "C=3". The UTF-8 literals are split before
// the "e" because it would otherwise be read as another digit of the hex escape.
TEST(EntryEnvVars, LinesBecomePairs) {
  struct Case {
    const char* name;
    std::string text;
    Pairs before;
    Pairs want;
  };
  const std::vector<Case> cases = {
      {"only the first '=' splits", "PATH=C:\\a=b", {}, {{"PATH", "C:\\a=b"}}},
      {"blanks around name and value go", " \tNAME \t= \tvalue x\t ", {}, {{"NAME", "value x"}}},
      {"an empty value is kept", "EMPTY=", {}, {{"EMPTY", ""}}},
      {"'=' first, no '=', empty lines are skipped", "=x\nNOEQ\n\n  \nA=1", {}, {{"A", "1"}}},
      {"the later duplicate wins", "A=1\nB=2\nA=3", {}, {{"A", "3"}, {"B", "2"}}},
      {"LF", "A=1\nB=2\nC=3", {}, {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
      {"CR LF", "A=1\r\nB=2\r\nC=3\r\n", {}, {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
      {"CR", "A=1\rB=2\rC=3", {}, {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
      {"CR CR is an empty line between", "A=1\r\rB=2", {}, {{"A", "1"}, {"B", "2"}}},
      {"NUL ends the text", std::string("A=1\nB=2\0C=3", 11), {}, {{"A", "1"}, {"B", "2"}}},
      {"UTF-8 values", "NAME=Gr\xc3\xbc\xc3\x9f" "e", {}, {{"NAME", "Gr\xc3\xbc\xc3\x9f" "e"}}},
      {"earlier calls' pairs stay or are replaced", "B=new", {{"A", "old"}, {"B", "old"}},
       {{"A", "old"}, {"B", "new"}}},
  };
  for (const Case& c : cases) {
    Pairs vars = c.before;
    EXPECT_EQ(InitEnvVars(vars, c.text.data(), static_cast<int32_t>(c.text.size())), 0) << c.name;
    EXPECT_EQ(vars, c.want) << c.name;
  }
}

// Two kinds of refusal are told apart by the result: a null pointer or a zero length is simply
// nothing to do and gives 0, while a negative length or malformed text gives -1. In both, the map
// must keep exactly what it held.
TEST(EntryEnvVars, RefusedBlocksChangeNothing) {
  const Pairs before = {{"KEEP", "1"}};
  struct Case {
    const char* name;
    const char* data;
    int32_t length;
    int32_t want;
  };
  const char bad_utf8[] = "A=1\nB=\xff\xfe\nC=3";
  const char good[] = "A=1";
  const std::vector<Case> cases = {
      {"null", nullptr, 5, 0},
      {"length 0", good, 0, 0},
      {"negative length", good, -1, -1},
      {"invalid UTF-8 stores nothing, not even the good lines", bad_utf8, int32_t(sizeof bad_utf8 - 1), -1},
  };
  for (const Case& c : cases) {
    Pairs vars = before;
    EXPECT_EQ(InitEnvVars(vars, c.data, c.length), c.want) << c.name;
    EXPECT_EQ(vars, before) << c.name;
  }
}

// ---------------------------------------------------------------- wizard

struct EntryWizardState {
  bool accept = true;
  bool fail_activation = false;
  int created = 0;
  int activated = 0;
  std::vector<std::shared_ptr<pide::IWizard>> registered;
};
// One static instance, because entry_register is a plain function and the extension is constructed
// inside InitWizard, so neither can be handed a test's local object. It outlives each test, hence
// every user resets it first.
EntryWizardState& entry_state() {
  static EntryWizardState state;
  return state;
}

class EntryTestExtension final : public extension::tessel::TExtension {
 public:
  explicit EntryTestExtension(pide::IIdeServices& ide) : TExtension(ide) { ++entry_state().created; }
  static std::string ExtensionId() { return "Test.Entry"; }
  static std::string ExtensionName() { return "Entry"; }
  void Activate(const std::shared_ptr<extension::tessel::IExtensionContext>&) override {
    // Thrown before the count goes up, so a failed activation shows as created 1, activated 0.
    if (entry_state().fail_activation) throw std::runtime_error("server missing");
    ++entry_state().activated;
  }
};

// Stands in for the IDE's registration function. A refusal keeps no reference to the wizard.
bool entry_register(const std::shared_ptr<pide::IWizard>& wizard) {
  if (!entry_state().accept) return false;
  entry_state().registered.push_back(wizard);
  return true;
}

// The created count shows how far InitWizard got: a refused registration must stop it before the
// extension is constructed, while a failing activation comes after construction. The exception
// must then arrive at the callback instead of leaving InitWizard.
TEST(EntryWizard, RegistersActivatesRefusesAndReports) {
  struct Case {
    const char* name;
    bool accept;
    bool fail_activation;
    bool want;
    int want_created;
    int want_activated;
    size_t want_reported;
  };
  const std::vector<Case> cases = {
      {"taken: created and activated inside the call", true, false, true, 1, 1, 0},
      {"refused: nothing created", false, false, false, 0, 0, 0},
      {"failing activation: false, reported", true, true, false, 1, 0, 1},
  };
  for (const Case& c : cases) {
    pide::FakeIde ide;
    // Clears the counts and wizards of the previous case before this case's switches are set.
    entry_state() = {};
    entry_state().accept = c.accept;
    entry_state().fail_activation = c.fail_activation;
    std::vector<std::string> reported;
    pide::TWizardTerminateProc terminate = nullptr;
    const bool answer = InitWizard(
        &ide, &ide, &entry_register, &terminate, extension::tessel::ExtensionClassOf<EntryTestExtension>(),
        [&](std::exception_ptr e) {
          // An exception_ptr gives no access to its message, so it is rethrown here to read
          // what().
          try {
            std::rethrow_exception(e);
          } catch (const std::exception& ex) {
            reported.emplace_back(ex.what());
          }
        });
    EXPECT_EQ(answer, c.want) << c.name;
    EXPECT_EQ(entry_state().created, c.want_created) << c.name;
    EXPECT_EQ(entry_state().activated, c.want_activated) << c.name;
    ASSERT_EQ(reported.size(), c.want_reported) << c.name;
    if (!reported.empty()) {
      EXPECT_EQ(reported[0], "server missing") << c.name;
    }
    // No terminate procedure is handed out, whether the wizard was taken, refused or failed.
    EXPECT_EQ(terminate, nullptr) << c.name;
    // The static state would otherwise keep the wizards alive past this case's FakeIde, which is
    // destroyed at the end of the iteration.
    entry_state().registered.clear();
  }
}

// The services passed in must be the very object the process already uses; another instance and
// null both raise the assertion. It leaves InitWizard as an exception, and the zero count and
// empty list below show that it comes before registration and construction.
TEST(EntryWizard, ForeignServicesFailTheAssertion) {
  pide::FakeIde process_ide;
  pide::FakeIde other;
  entry_state() = {};
  for (pide::IIdeServices* services : {static_cast<pide::IIdeServices*>(&other), static_cast<pide::IIdeServices*>(nullptr)}) {
    try {
      InitWizard(&process_ide, services, &entry_register, nullptr,
                 extension::tessel::ExtensionClassOf<EntryTestExtension>(), {});
      ADD_FAILURE() << "no assertion";
    } catch (const extension::base::EAssertionFailed& e) {
      EXPECT_STREQ(e.what(), "Assertion failure");
    }
  }
  EXPECT_EQ(entry_state().created, 0);
  EXPECT_TRUE(entry_state().registered.empty());
}

// ----------------------------------------------------------- server start

// Starts the server as the extension does and returns what it recorded.
scripted::ScriptedServerRecord entry_run_server(const TServerStart& start, const scripted::ScriptedServer& server) {
  // The registration, IDE, factory and error list are declared before the client, so they outlive
  // it.
  extension::base::TMainThreadRegistration main_thread;
  pide::FakeIde ide;
  extension::jsonrpc::TPipeJsonRpcConnectionFactory factory;
  std::vector<std::exception_ptr> reported;
  {
    extension::lsp::TLumenarClient client(std::make_shared<extension::lsp::TLanguageServerLauncher>(&factory),
                                          start.CommandLine, start.Options, ide, ide.Disk(),
                                          [&](std::exception_ptr e) { reported.push_back(e); });
    // The client is destroyed at the end of this block, so the check on reported covers its
    // teardown as well as its start, and WaitForExit is asked only once the client is gone.
    client.Start();
  }
  EXPECT_TRUE(reported.empty());
  return server.WaitForExit();
}

// Runs a real child process per case. Both program paths are symlinks to the scripted server, so
// the start code sees the names it expects while the child records its arguments, folder and
// environment.
TEST(EntryServerStart, CommandLineFolderAndEnvironmentReachTheServer) {
  platform::fs::TempDir dir("entry-server");
  const std::string root = dir / "install root";
  const std::string bin = root + "/bin";
  std::filesystem::create_directories(bin);
  std::filesystem::create_symlink(scripted::ScriptedServerPath(), bin + "/lumenar");
  const std::string other_dir = dir / "other cli";
  std::filesystem::create_directories(other_dir);
  const std::string other_cli = other_dir + "/my lumenar";
  std::filesystem::create_symlink(scripted::ScriptedServerPath(), other_cli);
  // The space in the folder name matters: if the path were not passed as one word, the recorded
  // arguments would hold an extra element.
  const std::string log = dir / "log dir/lumenar-server.log";
  ::setenv("LUMENAR_ENTRY_TEST_VAR", "host", 1);

  struct Case {
    const char* name;
    Pairs extra;
    TLogLevel level;
    std::vector<std::string> want_args;  // after argv[0]
    std::string want_program;
    std::string want_cwd;
  };
  const std::vector<Case> cases = {
      {"Off: default path under the root, ends with -v", {}, TLogLevel::Off, {"server", "-v"}, bin + "/lumenar", bin},
      {"Trace: log file as one word, last option trace",
       {},
       TLogLevel::Trace,
       {"server", "-v", "--log-file", log, "--log-level", "trace"},
       bin + "/lumenar",
       bin},
      {"LUMENAR_CLI_PATH with spaces, run in its folder",
       {{"LUMENAR_CLI_PATH", other_cli}},
       TLogLevel::Info,
       {"server", "-v", "--log-file", log, "--log-level", "info"},
       other_cli,
       other_dir},
  };
  for (const Case& c : cases) {
    // The script is the handshake followed by the shutdown, one whole session with nothing
    // between.
    scripted::ScriptedServer server([] {
      std::vector<std::string> script = scripted::HandshakeScript();
      for (const std::string& line : scripted::ShutdownScript()) script.push_back(line);
      return script;
    }());
    Pairs vars = c.extra;
    // The scripted server's own pairs travel in the dictionary given to GetServerStart, the same
    // way as the variables under test.
    for (const auto& [name, value] : server.EnvironmentPairs()) vars[name] = value;
    // This process has the same variable set to "host", so the child seeing "dictionary" proves
    // that the dictionary wins over the inherited environment.
    vars["LUMENAR_ENTRY_TEST_VAR"] = "dictionary";
    const TServerStart start = GetServerStart(root, vars, c.level, log);
    EXPECT_EQ(start.CommandLine.Program, c.want_program) << c.name;
    const scripted::ScriptedServerRecord record = entry_run_server(start, server);
    // Must stop the test here, as begin() + 1 below is not valid on an empty list.
    ASSERT_FALSE(record.Argv.empty()) << c.name;
    EXPECT_EQ(std::vector<std::string>(record.Argv.begin() + 1, record.Argv.end()), c.want_args) << c.name;
    // Both sides are made canonical because the temporary folder may itself be reached through a
    // symlink, which would make equal folders differ as text.
    EXPECT_EQ(std::filesystem::canonical(record.Cwd), std::filesystem::canonical(c.want_cwd)) << c.name;
    EXPECT_EQ(record.EnvValue("LUMENAR_ENTRY_TEST_VAR"), "dictionary") << c.name;
    EXPECT_TRUE(record.Errors.empty()) << c.name;
  }
  ::unsetenv("LUMENAR_ENTRY_TEST_VAR");
}

TEST(EntryServerStart, RootOfTheLibrary) {
  // The root here is three levels up: the file name, "290" and "lib" are dropped.
  EXPECT_EQ(RootDirOfLibrary("/opt/lumenar/lib/290/libLumenar290.so"), "/opt/lumenar");
}

}  // namespace entry_point_test
