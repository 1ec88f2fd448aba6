/*
 * Runs the language client against the real lumenar program rather than a scripted peer.
 * RealServer starts the process, registers the protocols and begins to listen; the tests then send
 * requests through the connection and wait on the returned results. One test walks the orderly
 * path from initialize to exit. The other sends a request the server does not route, then closes
 * the connection without a shutdown. Both are skipped when the build provides no program path.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "extension/jsonrpc/connection.h"
#include "extension/jsonrpc/pipes.h"
#include "extension/jsonrpc/protocol_methods.h"
#include "extension/jsonrpc/testing/test_servers.h"

namespace real_server_test {

using namespace extension::jsonrpc;

#ifdef LUMENAR_EXE
constexpr const char* kLumenarProgram = LUMENAR_EXE;
#else
// A null path marks a build without the program. Each test checks it before it constructs
// RealServer, which would otherwise pass null as the program to start.
constexpr const char* kLumenarProgram = nullptr;
#endif

// `lumenar server -v` of this tree on two pipes, in a job of the test's own.
struct RealServer {
  // Must stay declared before the connection: members are initialized in this order and the
  // connection is created by the factory. Destruction runs in reverse, so the connection goes
  // first.
  TTestServerFactory factory;
  std::unique_ptr<TJsonRpcConnection> connection;

  RealServer() : connection(factory.CreateConnection(kLumenarProgram, {"server", "-v"}, TCommandOptions{})) {
    connection->RegisterProtocols<TLanguageServerProtocols>();
    connection->Listen();
  }
  // How the server ended, once it has (at most 30 s).
  std::optional<platform::process::ExitStatus> Ending() { return factory.Ending(0); }
};

TEST(RealServer, HandshakeOneRequestShutdownAndExit) {
  if (kLumenarProgram == nullptr) GTEST_SKIP() << "the lumenar program is not built in this configuration";
  RealServer server;
  TInitializeParams params;
  params.ClientInfo = TClientInfo{"jsonrpc_tests", "1"};
  params.Capabilities.General.PositionEncodings = {"utf-8"};
  auto init = server.connection->SendRequestAsync<TInitializeParams, TInitializeResult>(
      DescriptorOf<TInitializeRequestType>(), params);
  // GetResult waits for the answer, so "initialized" is not sent before the server has replied.
  EXPECT_EQ(init->GetResult().Capabilities.TextDocumentSync, TTextDocumentSyncKind::Full);
  server.connection->SendNotificationAsync(DescriptorOf<TInitializedNotificationType>())->Wait();

  // Only the name is set; such an item is expected to give an empty list, not an error.
  TTypeHierarchyItem item;
  item.Name = "TFoo";
  auto supertypes = server.connection->SendRequestAsync<TTypeHierarchySupertypesParams, std::vector<TTypeHierarchyItem>>(
      DescriptorOf<TTypeHierarchySupertypesRequestType>(), TTypeHierarchySupertypesParams{item});
  EXPECT_TRUE(supertypes->GetResult().empty());

  EXPECT_TRUE(server.connection->SendRequestAsync(DescriptorOf<TShutdownRequestType>(), {})->GetResult().IsEmpty());
  server.connection->SendNotificationAsync(DescriptorOf<TExitNotificationType>())->Wait();
  const auto ending = server.Ending();
  // Stops the test here, because the next line dereferences the optional.
  ASSERT_TRUE(ending.has_value()) << "the server did not end";
  EXPECT_EQ(*ending, (platform::process::ExitStatus{0, 0}));
}

TEST(RealServer, UnroutedMethodsAndTheEndOfInput) {
  if (kLumenarProgram == nullptr) GTEST_SKIP() << "the lumenar program is not built in this configuration";
  RealServer server;
  auto init = server.connection->SendRequestAsync<TInitializeParams, TInitializeResult>(
      DescriptorOf<TInitializeRequestType>(), TInitializeParams{});
  init->GetResult();
  server.connection->SendNotificationAsync(DescriptorOf<TInitializedNotificationType>())->Wait();
  auto hover = server.connection->SendRequestAsync<TTextDocumentPositionParams, std::optional<THover>>(
      DescriptorOf<THoverRequestType>(), TTextDocumentPositionParams{TTextDocumentIdentifier{"file:///a.pas"}, {}});
  try {
    hover->GetResult();
    // Reached only if the server answers the request, which counts as a failure.
    ADD_FAILURE() << "answered";
  } catch (const extension::base::EAggregateException& e) {
    try {
      // The request's error arrives wrapped in an aggregate, so the first inner exception is
      // rethrown to reach its code and message. An inner exception of another type leaves both
      // handlers and fails the test.
      std::rethrow_exception(e.InnerExceptions(0));
    } catch (const EJsonRpcResponseError& x) {
      // -32601 is the JSON-RPC code for a method that does not exist.
      EXPECT_EQ(x.ErrorCode(), -32601);
      EXPECT_EQ(x.Message(), "Method not found: textDocument/hover");
    }
  }
  // A host that goes away without a word: the server ends at the end of
  // its input.
  server.connection->Close();
  EXPECT_TRUE(server.Ending().has_value()) << "the server outlived its input";
}

}  // namespace real_server_test
