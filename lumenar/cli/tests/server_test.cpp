// `lumenar server` driven over pipes by a client that frames messages: the
// handshake, the routed requests, registration traffic, and the streams that
// must end the server with an error.

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "lumenar/cli/tests/spawn.h"

namespace lumenar::cli {
namespace {

using test_support::Finished;
using test_support::spawn;
using test_support::SpawnOptions;

// Starts the real executable once per session, feeds it a complete input stream prepared in
// advance, and judges the finished process by exit status, standard output and standard error. The
// input is built by framing JSON bodies and joining them, or written by hand where the framing
// itself must be wrong. Where the answers matter, standard output is split back into bodies and
// checked by position, so the order of messages in the input fixes the indexes used in the
// assertions. Because nothing is sent in reaction to an answer, a client reply to a server request
// has to be placed in the input beforehand. Temporary files carry the process id in their names.
constexpr const char* kServerLumenar = LUMENAR_EXE;
constexpr const char* kServerDouble = LUMENAR_DOUBLE_EXE;

// The length counts the bytes of the body alone, not the header or the blank line, so non-ASCII
// text would count by its encoded size.
std::string frame(const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body; }

std::string frames(const std::vector<std::string>& bodies) {
  std::string out;
  for (const auto& b : bodies) out += frame(b);
  return out;
}

// Splits standard output into bodies; fails the test on anything that is
// not a frame.
std::vector<std::string> bodies_of(const std::string& out) {
  // For "Content-Length: 2\r\n\r\n{}" the header name takes 16 bytes, the blank line is found at
  // 17, the body starts at 21 and the next frame is looked for at 23. A bad header ends the loop,
  // since the start of the next frame is then unknown; the bodies collected so far are still
  // returned.
  std::vector<std::string> result;
  size_t at = 0;
  const std::string head = "Content-Length: ";
  while (at < out.size()) {
    if (out.compare(at, head.size(), head) != 0) {
      ADD_FAILURE() << "not a frame at " << at << ": " << out.substr(at, 80);
      break;
    }
    size_t end = out.find("\r\n\r\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "unterminated header";
      break;
    }
    size_t n = std::stoul(out.substr(at + head.size(), end - at - head.size()));
    result.push_back(out.substr(end + 4, n));
    at = end + 4 + n;
  }
  return result;
}

// An empty part is found in any text, which is what lets the tables below use "" for "nothing to
// check here".
bool server_has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Offers utf-16 before utf-8, yet the session test expects utf-8 to be chosen, so the order of the
// client's list must not decide. It uses id 1; later requests use other ids where their answers
// have to be told apart.
const std::string kInit =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{"general":{"positionEncodings":["utf-16","utf-8"]},"textDocument":{"documentSymbol":{"dynamicRegistration":true}}}}})";
const std::string kInitialized = R"({"jsonrpc":"2.0","method":"initialized","params":{}})";
const std::string kShutdown = R"({"jsonrpc":"2.0","id":99,"method":"shutdown"})";
const std::string kExit = R"({"jsonrpc":"2.0","method":"exit"})";

// Writes a copy of the registry test data with the placeholder replaced by the real test data
// folder and returns its path; the caller removes it.
std::string registry_file() {
  std::ifstream in(std::string(LUMENAR_TESTDATA_DIR) + "/toolchains.reg");
  std::stringstream buf;
  buf << in.rdbuf();
  std::string text = buf.str();
  const std::string token = "@TESTDATA@";
  // The search resumes where the replacement was just inserted, so the folder's own path must not
  // contain the token or the loop would not end.
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at))
    text.replace(at, token.size(), LUMENAR_TESTDATA_DIR);
  auto path = std::filesystem::temp_directory_path() / ("lumenar-server-test-" + std::to_string(getpid()) + ".reg");
  // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
  // closed before its path is handed to a child process.
  std::ofstream(path) << text;
  return path.string();
}

TEST(Server, SessionOverPipes) {
  SpawnOptions o;
  const std::string reg = registry_file();
  o.env["LUMENAR_REGISTRY_FILE"] = reg;
  // The first two messages come before initialize: the request must be answered with an error,
  // while the notification gets no answer. The two scans differ only in "params": leaving it out
  // works, an empty object is invalid. The result for id 0 is the client's reply to the server's
  // first registration request, queued before that request has been seen.
  o.input = frames({
      R"({"jsonrpc":"2.0","id":"early","method":"textDocument/hover","params":{}})",
      R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{}})",
      kInit,
      kInitialized,
      R"({"jsonrpc":"2.0","id":"h","method":"textDocument/hover","params":{}})",
      R"({"jsonrpc":"2.0","id":3,"method":"tarnwell/toolchain/scan"})",
      R"({"jsonrpc":"2.0","id":4,"method":"tarnwell/toolchain/scan","params":{}})",
      R"({"jsonrpc":"2.0","id":5,"method":"tarnwell/workspace/load","params":{}})",
      R"({"jsonrpc":"2.0","id":0,"result":null})",
      R"({"jsonrpc":"2.0","method":"tarnwell/workspace/didChangeActiveProject","params":{"project":{"uri":"file:///p.dproj"}}})",
      R"({"jsonrpc":"2.0","method":"tarnwell/workspace/didOpenProjectGroup","params":{}})",
      kShutdown,
      kExit,
  });
  Finished r = spawn(kServerLumenar, {"server", "-v"}, o);
  // The child needs this file while it runs, so it is removed only after spawn has returned the
  // exit status.
  std::filesystem::remove(reg);
  EXPECT_EQ(r.status, 0) << r.err;
  auto b = bodies_of(r.out);
  // Seven answers (early hover, initialize, hover, two scans, load, shutdown) and three requests
  // from the server make ten. This must be an ASSERT, because the indexes below would otherwise
  // run past the end.
  ASSERT_EQ(b.size(), 10u) << r.out;
  EXPECT_TRUE(server_has(b[0], R"("id":"early","error":{"code":-32002,"message":"expected initialize request, got )")) << b[0];
  EXPECT_EQ(b[1],
            R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{"positionEncoding":"utf-8","textDocumentSync":1},"serverInfo":{"name":"Lumenar","version":"2026.1.0.1062"}}})");
  EXPECT_EQ(b[2], R"({"jsonrpc":"2.0","id":"h","error":{"code":-32601,"message":"Method not found: textDocument/hover"}})");
  // Delphi 12 x86 then x64, Delphi 11 x86, nothing for 2006.
  EXPECT_TRUE(server_has(b[3], R"("id":3,"result":[{"id":"delphi-12-x86")")) << b[3];
  // A failed find gives npos, the largest value, so the order check alone would pass if the Delphi
  // 11 entry were absent; both positions are therefore checked first.
  size_t x64 = b[3].find(R"("id":"delphi-12-x64")"), d11 = b[3].find(R"("id":"delphi-11-x86")");
  EXPECT_NE(x64, std::string::npos) << b[3];
  EXPECT_NE(d11, std::string::npos) << b[3];
  EXPECT_LT(x64, d11);
  EXPECT_FALSE(server_has(b[3], "2006")) << b[3];
  EXPECT_TRUE(server_has(b[4], R"("id":4,"error":{"code":-32602,"message":"Invalid params. )")) << b[4];
  // Only the id is checked, so either a result or an error is accepted for a load without uris.
  EXPECT_TRUE(server_has(b[5], R"("id":5,)")) << b[5];
  // The server numbers its own requests from 0, independently of the client's ids: id 1 is both
  // the answer to initialize and the unregister request here.
  EXPECT_TRUE(server_has(b[6], R"("id":0,"method":"client/registerCapability")")) << b[6];
  EXPECT_TRUE(server_has(b[7], R"("id":1,"method":"client/unregisterCapability","params":{"unregisterations":)")) << b[7];
  EXPECT_TRUE(server_has(b[8], R"("id":2,"method":"client/registerCapability")")) << b[8];
  EXPECT_EQ(b[9], R"({"jsonrpc":"2.0","id":99,"result":null})");
  EXPECT_TRUE(server_has(r.err, "Starting LSP Server...")) << r.err;
  EXPECT_TRUE(server_has(r.err, "Shutting down...")) << r.err;
}

TEST(Server, StreamsThatEndTheServer) {
  struct Case {
    std::string name;
    std::string input;
    int status;
    std::string err_has;
    std::string out_has;  // "" : no frame expected beyond what the server must send
  };
  const std::string session = frame(kInit) + frame(kInitialized);
  // These 300 nested arrays are well-formed JSON, so the parse error expected for them can only
  // come from their depth.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  // Exit status 0 needs either a shutdown or input that closes once the session is running;
  // closing before initialize gives 1. The length over the cap is 512 MiB plus one byte and has no
  // body behind it, so the header alone must cause the refusal. In the truncated body, the 10
  // bytes reported are exactly the characters sent. The last four cases put a bad body before
  // initialize and still complete a whole session, which shows that the error did not use up the
  // handshake.
  const Case cases[] = {
      {"exit first", frame(kExit), 1, "Error: expected initialize request, got Notification", ""},
      {"second initialize", frame(kInit) + frame(kInit), 1, "Error: Expect initialized, got Request", ""},
      {"request after shutdown", session + frame(kShutdown) + frame(R"({"jsonrpc":"2.0","id":7,"method":"x"})"), 1,
       "Error: unexpected message during shutdown: Request", R"("id":99,"result":null)"},
      {"closed input while running", session, 0, "Shutting down...", ""},
      {"closed input before initialize", "", 1, "Error: disconnected channel", ""},
      {"exit while running is dropped", session + frame(kExit) + frame(kShutdown) + frame(kExit), 0,
       "Shutting down...", ""},
      {"bad length", "Content-Length: 12x\r\n\r\n{}", 1, "Error: invalid Content-Length header", ""},
      {"no length", "Content-Type: x\r\n\r\n{}", 1, "Error: message header without Content-Length", ""},
      {"length over the cap", "Content-Length: 536870913\r\n\r\n", 1, "exceeds the limit", ""},
      {"input ends in a body", "Content-Length: 100\r\n\r\n{\"jsonrpc\"", 1, "Read only 10 of 100 bytes", ""},
      {"input ends in a header", "Content-Length: 1", 1, "input ended inside a message header", ""},
      // Bodies that are not JSON-RPC are answered and the server goes on.
      {"not json", frame("{oops") + session + frame(kShutdown) + frame(kExit), 0, "",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,)"},
      {"not json-rpc", frame(R"({"id":1})") + session + frame(kShutdown) + frame(kExit), 0, "",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,)"},
      {"too deep", frame(deep) + session + frame(kShutdown) + frame(kExit), 0, "", R"("error":{"code":-32700,)"},
      {"lower-case header name", "content-length: 2\r\n\r\n{}" + session + frame(kShutdown) + frame(kExit), 0, "",
       R"("code":-32600)"},
  };
  for (const Case& c : cases) {
    SpawnOptions o;
    o.input = c.input;
    Finished r = spawn(kServerLumenar, {"server", "-v"}, o);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    EXPECT_TRUE(server_has(r.err, c.err_has)) << c.name << "\n" << r.err;
    // The returned bodies are not needed; the call is made for the test failure it records on
    // malformed output.
    bodies_of(r.out);  // frames only
    EXPECT_TRUE(server_has(r.out, c.out_has)) << c.name << "\n" << r.out;
  }
}

TEST(Server, StrayPrintsAndAPanickingHandler) {
  SpawnOptions o;
  // Selects the behaviour of the test double, which provides the two test methods requested below.
  o.env["CLI_DOUBLE"] = "server-panic";
  o.input = frame(kInit) + frame(kInitialized) + frame(R"({"jsonrpc":"2.0","id":1,"method":"test/print"})") +
            frame(R"({"jsonrpc":"2.0","id":2,"method":"test/panic"})");
  Finished r = spawn(kServerDouble, {"server"}, o);
  EXPECT_EQ(r.status, 101) << r.err;
  EXPECT_TRUE(server_has(r.err, "handler panicked")) << r.err;
  // The print went to standard error; standard output holds frames only.
  EXPECT_TRUE(server_has(r.err, "stray print")) << r.err;
  // The panic ends the process at once, so answers still queued for the
  // writer may never be written; whatever was written is whole frames.
  bodies_of(r.out);
  EXPECT_FALSE(server_has(r.out, "stray print"));
}

}  // namespace
}  // namespace lumenar::cli

namespace lumenar::cli {
namespace {

// The update service comes from the environment; the key is never logged.
TEST(Server, UpdateServiceFromTheEnvironment) {
  const std::string key = "MDEyMzQ1Njc4OWFiY2RlZmdo";
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    std::string message;
  };
  // An empty key must be reported just like a missing one. The last case has a key and so gets as
  // far as connecting, which fails on a loopback port where nothing is expected to listen.
  const Case cases[] = {
      {"no key", {{"LUMENAR_UPDATE_URL", "https://127.0.0.1:1"}}, "LUMENAR_UPDATE_CLIENT_KEY is not set"},
      {"empty key", {{"LUMENAR_UPDATE_URL", "https://127.0.0.1:1"}, {"LUMENAR_UPDATE_CLIENT_KEY", ""}},
       "LUMENAR_UPDATE_CLIENT_KEY is not set"},
      {"nothing listening",
       {{"LUMENAR_UPDATE_URL", "https://127.0.0.1:1"}, {"LUMENAR_UPDATE_CLIENT_KEY", key}},
       R"("message":"Failed to connect to update server")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpawnOptions o;
    o.env = c.env;
    // Values inherited from the developer's shell would change the outcome of the first case. The
    // last case still expects its key to arrive, so this relies on the entries in env taking
    // effect despite being listed here.
    o.unset.push_back("LUMENAR_UPDATE_URL");
    o.unset.push_back("LUMENAR_UPDATE_CLIENT_KEY");
    // The test does not create this folder. Its path goes into the JSON below unescaped, so it
    // must contain no quotes or backslashes.
    const auto dir = std::filesystem::temp_directory_path() / ("lumenar-update-" + std::to_string(getpid()));
    o.input = frames({
        kInit,
        kInitialized,
        R"({"jsonrpc":"2.0","id":2,"method":"tarnwell/update/check","params":{"mode":1,"autoDownload":false,"updatesDir":")" +
            dir.string() + R"("}})",
        kShutdown,
        kExit,
    });
    Finished r = spawn(kServerLumenar, {"server", "-v", "-v"}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    auto b = bodies_of(r.out);
    // The answers to initialize, the update check and shutdown. No registration request appears,
    // although the client declares dynamic registration: the handshake alone does not cause one.
    ASSERT_EQ(b.size(), 3u) << r.out;
    EXPECT_TRUE(server_has(b[1], R"("id":2,"error":{"code":-32603,)")) << b[1];
    EXPECT_TRUE(server_has(b[1], c.message)) << b[1];
    EXPECT_FALSE(server_has(r.err, key)) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "ReleaseNotes.html"));
  }
}

// The client's environment ("initializationOptions"."envVars") reaches two
// records: the dump of "initialize" on the console and the environment the
// library paths were read with, also in the log file users attach to bug
// reports. Neither shows the update client's key or another secret.
TEST(Server, ClientEnvironmentKeyIsNeverLogged) {
  const std::string key = "U2VjcmV0S2V5MDEyMzQ1Njc4OWFiY2Q=";
  const auto dir = std::filesystem::temp_directory_path() / ("lumenar-server-env-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string log = (dir / "lumenar-server.log").string();
  SpawnOptions o;
  // Leaves the client's initialize message as the only source of the key, so what the logs show
  // must come from there.
  o.unset.push_back("LUMENAR_UPDATE_CLIENT_KEY");
  o.input = frames({
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{},"initializationOptions":{)"
      R"("envVars":{"BDS":"/opt/rad","LUMENAR_UPDATE_CLIENT_KEY":")" +
          key + R"(","SERVICE_TOKEN":"tok-1618"}}}})",
      kInitialized,
      kShutdown,
      kExit,
  });
  // Both outputs are made verbose, because a quiet run would hold no secret simply by recording
  // nothing.
  Finished r = spawn(kServerLumenar, {"server", "-vv", "--log-file", log, "--log-level", "debug"}, o);
  std::ifstream in(log);
  std::stringstream file;
  file << in.rdbuf();
  // The log has to be copied into memory before this, as it lies in the folder being removed.
  std::filesystem::remove_all(dir);
  EXPECT_EQ(r.status, 0) << r.err;
  // The positive checks prove that the environment was really recorded, without which the absence
  // checks below would mean little. The console shows compact JSON with a quoted placeholder, the
  // log file a different form with a space after the colon and no quotes around it.
  EXPECT_TRUE(server_has(r.err, R"("BDS":"/opt/rad","LUMENAR_UPDATE_CLIENT_KEY":"<not logged>")")) << r.err;
  EXPECT_TRUE(server_has(file.str(), "Environment variables: {")) << file.str();
  EXPECT_TRUE(server_has(file.str(), R"("LUMENAR_UPDATE_CLIENT_KEY": <not logged>)")) << file.str();
  EXPECT_TRUE(server_has(file.str(), R"("BDS": "/opt/rad")")) << file.str();
  // The second value belongs to a variable unrelated to the update client, so hiding one known
  // name would not be enough to pass.
  for (const std::string& secret : {key, std::string("tok-1618")}) {
    EXPECT_FALSE(server_has(r.err, secret)) << r.err;
    EXPECT_FALSE(server_has(file.str(), secret)) << file.str();
  }
}

}  // namespace
}  // namespace lumenar::cli
