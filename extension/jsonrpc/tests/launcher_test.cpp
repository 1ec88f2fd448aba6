/*
 * Starts real child processes through the pipe connection factory and checks what they were given
 * and how they end. A scripted server plays a short list of steps and leaves a record of its
 * arguments, environment, folder, standard error and received messages, which the tests compare
 * with the host's side. The factory governs the lifetime of its servers: destroying it ends those
 * still running, so the tests choose with care when it goes away. Failed starts are expected to
 * surface as system errors from CreateConnection itself.
 */
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "extension/jsonrpc/connection.h"
#include "extension/jsonrpc/pipes.h"
#include "extension/jsonrpc/protocol_methods.h"
#include "extension/jsonrpc/tests/scripted_server/scripted_server.h"
#include "platform/fs/temp_dir.h"

extern char** environ;

namespace launcher_test {

using namespace extension::jsonrpc;
using scripted::ScriptedServer;

// Copies the entries up to the null pointer that ends environ, so a later comparison does not
// depend on the live array.
std::vector<std::string> launcher_environ() {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

TEST(Launcher, EnvironmentFolderArgumentsAndStandardError) {
  platform::fs::TempDir folder("lumenar-launch");
  // An inherited variable the server may see changed (not one of the
  // sanitizers' or the loader's, which the server itself reads).
  std::string inherited;
  for (const std::string& entry : launcher_environ()) {
    // Takes the text before the first equals sign, so "PATH=/usr/bin" gives "PATH". The first name
    // that passes the filter below is used.
    const std::string name = entry.substr(0, entry.find('='));
    if (name.empty() || name.find("SAN_") != std::string::npos || name.rfind("LD_", 0) == 0) continue;
    inherited = name;
    break;
  }
  ASSERT_FALSE(inherited.empty());
  struct Row {
    const char* name;
    TCommandOptions options;
  };
  const Row rows[] = {
      {"no pairs", {}},
      {"pairs and a folder",
       {{{"LUMENAR_CLI_PATH", "/opt/lumenar/bin/lumenar"}, {inherited, "replaced"}, {"EMPTY", ""}}, folder.path()}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server({"stderr nothing reaches the host"});
    std::vector<std::string> arguments = server.Arguments();
    // A blank, quotation marks and an empty string show that arguments reach the server one by
    // one, with no shell splitting or unquoting them.
    arguments.insert(arguments.end(), {"server", "-v", "a b", "\"quoted\"", ""});
    const std::vector<std::string> host_env = launcher_environ();
    {
      TPipeJsonRpcConnectionFactory factory;
      auto connection = factory.CreateConnection(scripted::ScriptedServerPath(), arguments, row.options);
      connection->Listen();
      connection->Close();  // the server then ends at the end of its input
      // Waits while the factory still exists. Its destructor ends running servers, which could cut
      // this one off before it records its own exit with 0.
      server.WaitForExit();
    }
    const auto record = server.Record();
    EXPECT_EQ(record.Exit, "0");
    std::vector<std::string> argv = arguments;
    // The server sees the program path as its first argument, ahead of those passed to
    // CreateConnection.
    argv.insert(argv.begin(), scripted::ScriptedServerPath());
    EXPECT_EQ(record.Argv, argv);
    EXPECT_EQ(record.StandardError, "/dev/null");
    // Without pairs or a folder the server inherits the host's environment, in the same order, and
    // its current folder.
    if (row.options.Environments.empty()) {
      EXPECT_EQ(record.Env, host_env);
      EXPECT_EQ(record.Cwd, std::filesystem::current_path().string());
    } else {
      EXPECT_EQ(record.EnvValue("LUMENAR_CLI_PATH"), "/opt/lumenar/bin/lumenar");
      EXPECT_EQ(record.EnvValue("EMPTY"), "");
      // The pair takes the inherited variable's place: one entry, the new value.
      EXPECT_EQ(record.EnvValue(inherited), "replaced");
      EXPECT_EQ(std::count_if(record.Env.begin(), record.Env.end(),
                              [&](const std::string& e) { return e.rfind(inherited + "=", 0) == 0; }),
                1);
      // Of the three pairs one replaces an inherited entry and two are new, hence plus 2. This
      // presumes the host does not define those two names itself.
      EXPECT_EQ(record.Env.size(), host_env.size() + 2);
      // The folder is resolved first, because a process reports its current folder without
      // symbolic links while the temporary path may contain some.
      EXPECT_EQ(record.Cwd, std::filesystem::canonical(folder.path()).string());
    }
  }
}

TEST(Launcher, WhatCannotStartRaisesAndMakesNoConnection) {
  platform::fs::TempDir folder("lumenar-launch");
  struct Row {
    const char* name;
    std::string program;
    TCommandOptions options;
    int error;
  };
  // A missing working folder gives the same ENOENT as a missing program, and the message still has
  // to name the program. Executing a directory is refused with EACCES.
  const Row rows[] = {
      {"missing program", folder / "no-such-server", {}, ENOENT},
      {"missing folder", scripted::ScriptedServerPath(), {{}, folder / "gone"}, ENOENT},
      {"a folder as the program", folder.path(), {}, EACCES},
  };
  for (const Row& row : rows) {
    TPipeJsonRpcConnectionFactory factory;
    std::unique_ptr<TJsonRpcConnection> connection;
    try {
      connection = factory.CreateConnection(row.program, {}, row.options);
      ADD_FAILURE() << row.name << ": started";
    } catch (const extension::base::EOSError& e) {
      EXPECT_EQ(e.ErrorCode(), row.error) << row.name;
      EXPECT_NE(e.Message().find(row.program), std::string::npos) << e.Message();
    }
    // The exception leaves CreateConnection before the assignment, so the pointer keeps its
    // initial null.
    EXPECT_EQ(connection, nullptr);
  }
}

TEST(Launcher, DestroyingTheFactoryEndsServersThatIgnoreTheirInput) {
  ScriptedServer server({"read", "ignore-input"});
  auto factory = std::make_unique<TPipeJsonRpcConnectionFactory>();
  auto connection = factory->CreateConnection(scripted::ScriptedServerPath(), server.Arguments());
  connection->RegisterProtocols<TLanguageServerProtocols>();
  connection->Listen();
  auto waiting = connection->SendRequestAsync(DescriptorOf<TShutdownRequestType>(), {});
  // Waits until the request has been received, so the server is known to be running and its
  // process id is recorded.
  const auto record = server.WaitForRecord([](const auto& r) { return !r.Received.empty(); });
  const pid_t pid = static_cast<pid_t>(record.Pid);
  // An id of 0 would make kill address the test's own process group, and the checks below would
  // prove nothing.
  ASSERT_GT(pid, 0);
  connection->Close();  // closing the pipes does not end it
  // Signal 0 delivers nothing and just tests that the process exists. It is still there after
  // Close, so its end below is the factory's doing.
  ASSERT_EQ(::kill(pid, 0), 0);
  factory.reset();
  // Gone and reaped: the id names no process, not even a zombie.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  // The shutdown request was never answered; its waiter gets an exception instead of blocking for
  // good.
  EXPECT_THROW(waiting->GetResult(), extension::base::EAggregateException);
}

// The end of the last server, awaited from another thread: none while it
// runs, how it ended once it has (reaped then, so none on the next call),
// and none, not a crash, once the factory that ended it is gone.
TEST(Launcher, TheLastServersEndIsAwaitedOnAnyThread) {
  // Reads one message, the exit notification sent below, and then ends with code 7.
  ScriptedServer ending({"read", "exit 7"});
  ScriptedServer running({"ignore-input"});
  auto factory = std::make_unique<TPipeJsonRpcConnectionFactory>();
  EXPECT_EQ(factory->LastServer().Wait(0), std::nullopt) << "before the first start";
  auto first = factory->CreateConnection(scripted::ScriptedServerPath(), ending.Arguments());
  const TServerExit first_end = factory->LastServer();
  EXPECT_EQ(first_end.Wait(0), std::nullopt) << "still running";
  first->RegisterProtocols<TLanguageServerProtocols>();
  first->Listen();
  (void)first->SendNotificationAsync(DescriptorOf<TExitNotificationType>(), {});
  std::optional<platform::process::ExitStatus> status;
  std::thread waiter([&] { status = first_end.Wait(20000); });
  // Joining before status is read keeps the two threads from touching it at the same time.
  waiter.join();
  ASSERT_TRUE(status.has_value());
  EXPECT_FALSE(status->signaled());
  EXPECT_EQ(status->code, 7);
  EXPECT_EQ(first_end.Wait(0), std::nullopt) << "reaped already";
  auto second = factory->CreateConnection(scripted::ScriptedServerPath(), running.Arguments());
  // Taken while the factory exists and used after it is gone, which the handle has to survive.
  const TServerExit second_end = factory->LastServer();
  factory.reset();
  std::thread late([&] { status = second_end.Wait(1000); });
  late.join();
  // The variable still held the first server's exit, so an empty value shows that the late wait
  // really returned none.
  EXPECT_EQ(status, std::nullopt);
}

}  // namespace launcher_test
