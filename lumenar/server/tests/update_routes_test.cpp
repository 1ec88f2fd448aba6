// `lumenar server`'s update routes and toolchain change end to end: the
// server's loop over an in-memory connection, the update service a real
// HTTPS server on 127.0.0.1.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "https_test_server.h"
#include "korvex/db/root_database.h"
#include "korvex/server/connection.h"
#include "lumenar/server/doc_server.h"
#include "platform/fs/temp_dir.h"
#include "support/core/base64.h"
#include "support/json/parse.h"
#include "support/json/write.h"
#include "update/client_identity.h"
#include "update/update_response.h"

namespace lumenar::server {
namespace {

namespace json = support::json;
namespace ks = korvex::server;
using namespace std::chrono_literals;
using update::testing::HttpsTestServer;
using update::testing::SigningKey;
using update::testing::TestRequest;
using update::testing::TestResponse;

// The offer's size and digest are computed from this text, which is also what the service sends as
// the installer, so the two agree.
const std::string kInstaller = "the installer's bytes";
const std::string kClientKey = "MDEyMzQ1Njc4OWFiY2RlZmdo";

// A parse failure is recorded as a test failure, yet the helper still returns a default value so
// that the caller can go on.
json::Value J(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(v).value() : json::Value();
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The update service: one signed minor offer and its installer.
struct Service {
  // The key, mutex and body come before the server because its handler uses them through the
  // captured pointer: they are constructed before the first request can arrive and destroyed after
  // the server is gone.
  SigningKey key;
  std::mutex mutex;
  std::string check_body;  // the last check request's body
  HttpsTestServer https{[this](const TestRequest& r) {
    if (r.target == "/Setup-1.1.exe") return TestResponse{200, {}, kInstaller};
    if (r.target != "/v1/updates/check" || r.method != "POST") return TestResponse{404, {}, ""};
    // The test reads the recorded body under the same mutex. Installer requests return earlier and
    // do not take it.
    std::lock_guard lock(mutex);
    check_body = r.body;
    return TestResponse{200, {{"Content-Type", "application/json"}}, answer()};
  }};
  platform::fs::TempDir dir{"lumenar-server-update"};

  // Built anew for each check, because the download address contains the server's base URL, which
  // is known only once the server exists.
  std::string answer() const {
    update::UpdateRelease r;
    r.app_id = "lumenar";
    r.version = support::Version{1, 1, 0, 0};
    r.release_date = {2026, 12, 1};
    r.release_notes = "Fixes";
    r.package.download_url = *support::url::Url::parse(https.base_url() + "/Setup-1.1.exe");
    r.package.file_name = "Setup-1.1.exe";
    r.package.file_size = kInstaller.size();
    r.package.checksum =
        update::sha256(std::span(reinterpret_cast<const std::uint8_t*>(kInstaller.data()), kInstaller.size()));
    auto offer = J(update::serialize_release(r)).as_object();
    // The signature covers the serialized release as it stood before this field was appended, so
    // it does not include itself.
    offer.append("signature", support::base64_encode(key.sign(update::serialize_release(r))));
    json::Object answer;
    answer.append("app_id", "lumenar");
    answer.append("channel", "beta");
    answer.append("current_version", "1.0");
    answer.append("status", "available");
    answer.append("minor_update", json::Value(std::move(offer)));
    answer.append("major_update", nullptr);
    return json::to_text(json::Value(std::move(answer)));
  }

  // Passing no key gives settings for a server without a client-information key. The certificate
  // file is the test server's own, which lets its HTTPS connection be accepted, and the identity
  // paths point to files in the temporary directory that nothing here creates.
  update::UpdateSettings settings(std::optional<std::string> client_key = kClientKey) const {
    update::UpdateSettings s;
    s.base_url = https.base_url();
    s.client_info_key = std::move(client_key);
    s.public_key = key.public_key();
    s.ca_file = https.ca_file();
    s.check_timeout = 5s;
    s.download_timeout = 10s;
    s.identity = {dir.path() + "/no-machine-id", dir.path() + "/no-dmi"};
    return s;
  }
  std::filesystem::path updates() const { return std::filesystem::path(dir.path()) / "updates"; }
};

// Test routes, registered before the server's own: one sets a target
// platform the way a project load does, one reports the environment.
support::Result<ks::NullResult> use_win64(ks::Server& s, ks::NoParams) {
  // Sets version 12 together with Win64, so that the later change to version 11 can show which of
  // the two values moves.
  s.apply_toolchain({korvex::env::ToolchainKind::Delphi, "12", std::nullopt, std::nullopt}, std::nullopt,
                    korvex::env::Platform::Win64);
  return ks::NullResult{};
}
// Enums are reported as integers; the test casts the expected enumerators the same way before
// comparing.
support::Result<json::Value> environment(ks::Server& s, ks::NoParams) {
  const auto& env = s.db().env_options();
  json::Object out;
  out.append("platform", static_cast<int>(env.platform));
  out.append("version", static_cast<int>(env.version));
  return json::Value(std::move(out));
}

// `lumenar server`'s loop on a thread; the test is the client.
class Session {
 public:
  // Starts the server thread and completes the handshake, so a constructed session is ready for
  // requests. The handshake uses id 0, and the tests number theirs from 1.
  explicit Session(update::UpdateSettings settings) {
    ks::Router router;
    router.add_request_route("test/useWin64", ks::request_handler<&use_win64>);
    router.add_request_route("test/environment", ks::request_handler<&environment>);
    auto [server_end, client_end] = ks::Connection::memory();
    client_ = std::move(client_end);
    // The thread's function owns its settings, router and connection end, and writes the result
    // through the captured pointer. The destructor joins the thread, so the session is still there
    // when that happens.
    thread_ = std::thread([this, settings = std::move(settings), router = std::move(router),
                           end = std::move(server_end)]() mutable {
      result_ = run_doc_server(end, support::Version{1, 0, 0, 0}, std::move(router), settings);
      // Gives up the server's end of the connection as soon as the loop has returned.
      end = {};
    });
    send(ks::Request{ks::RequestId{0}, "initialize",
                     J(R"({"capabilities":{},"clientInfo":{"name":"Test Editor","version":"9.1"}})")});
    EXPECT_NE(next().find("\"result\""), std::string::npos);
    send(ks::Notification{"initialized", J("{}")});
  }
  ~Session() {
    // Dropping the client's sending end is what tells the server's loop to stop. It has to come
    // before the join, which would otherwise wait on a loop still expecting messages.
    client_.sender.reset();
    thread_.join();
  }
  void send(ks::Message m) { client_.sender.send(std::move(m)); }
  // Returns an empty string when no message comes within 30 seconds or the channel is closed. J
  // then fails to parse it, so a lost answer shows up as a test failure instead of a hang.
  std::string next() {
    ks::Message m;
    if (client_.receiver.recv_for(30s, m) != support::channel::RecvStatus::Ok) return "";
    return ks::to_text(m);
  }
  // The answer to a request, parsed.
  json::Value call(std::int32_t id, std::string method, const json::Value& params) {
    // The next message is taken as the answer without comparing ids, so calls must be made one at
    // a time and nothing else may arrive from the server in between.
    send(ks::Request{ks::RequestId{id}, std::move(method), params});
    return J(next());
  }

 private:
  ks::Connection client_;
  std::thread thread_;
  support::Status result_;
};

// Follows one offer through its life: a check without download, the download itself, a second
// check that finds the file on disk, and a download with a changed digest. The steps depend on
// each other, since the third needs the file written by the second.
TEST(UpdateRoutes, CheckThenDownloadAgainstTheService) {
  Service service;
  Session s(service.settings());
  json::Object check;
  check.append("mode", 0);
  check.append("autoDownload", false);
  check.append("updatesDir", service.updates().string());
  auto answer = s.call(1, "tarnwell/update/check", json::Value(check));
  ASSERT_TRUE(answer.as_object().find("result")) << json::to_text(answer);
  const auto& result = answer.as_object().find("result")->as_object();
  EXPECT_EQ(result.find("appName")->as_string(), "Lumenar - Beta");
  // The service's answer says 1.0; the expected text is the four-part form of the version the
  // session was started with.
  EXPECT_EQ(result.find("currentVersion")->as_string(), "1.0.0.0");
  // Refers into the first answer, which lives until the end of the test, and is later handed back
  // unchanged as the offer to download.
  const auto& minor = *result.find("minorUpdate");
  EXPECT_EQ(minor.as_object().find("version")->as_string(), "1.1.0.0");
  EXPECT_TRUE(result.find("majorUpdate")->is_null());
  EXPECT_TRUE(result.find("verifiedInstallerPath")->is_null());  // not asked to download
  EXPECT_NE(read_file(result.find("releaseNotesHtmlPath")->as_string()).find("Fixes"), std::string::npos);

  // The request named the editor from `initialize`, this build's app and
  // channel, and was signed with the configured key.
  {
    // The lock is confined to this block because the service's handler takes the same mutex; held
    // any longer, it would block the next check.
    std::lock_guard lock(service.mutex);
    auto sent = J(service.check_body).as_object();
    EXPECT_EQ(sent.find("app_id")->as_string(), "lumenar");
    EXPECT_EQ(sent.find("channel")->as_string(), "beta");
    EXPECT_EQ(sent.find("current_version")->as_string(), "1.0.0.0");
    const auto& info = sent.find("client_info")->as_object();
    EXPECT_EQ(info.find("name")->as_string(), "Test Editor");
    EXPECT_EQ(info.find("version")->as_string(), "9.1");
    // Only the signature's length is compared, not its value.
    EXPECT_EQ(info.find("signature")->as_string().size(), 44u);
  }

  // The extension hands the offer back to download it.
  json::Object download;
  download.append("updatesDir", service.updates().string());
  download.append("update", minor);
  auto downloaded = s.call(2, "tarnwell/update/download", json::Value(download));
  ASSERT_TRUE(downloaded.as_object().find("result")) << json::to_text(downloaded);
  const std::string path = downloaded.as_object().find("result")->as_object().find("verifiedInstallerPath")->as_string();
  EXPECT_EQ(std::filesystem::path(path), service.updates() / "Setup-1.1.exe");
  // Compares the saved file with the served text byte for byte; the helper reads in binary mode,
  // so line endings are not converted.
  EXPECT_EQ(read_file(path), kInstaller);

  // Now the check finds the verified installer without fetching it again.
  const int requests = service.https.requests();
  // The count was taken just before this call. The check itself accounts for the one added
  // request; fetching the installer again would make it two.
  auto again = s.call(3, "tarnwell/update/check", json::Value(check));
  EXPECT_EQ(again.as_object().find("result")->as_object().find("verifiedInstallerPath")->as_string(), path);
  EXPECT_EQ(service.https.requests(), requests + 1);

  // A download whose digest does not match names no installer.
  auto tampered = minor;
  // The change is made to a copy, so the original offer keeps its real digest. The replacement has
  // the length of a SHA-256 digest in hex, but the wrong value.
  tampered.as_object().set("checksum", std::string(64, '0'));
  download.set("update", tampered);
  // A separate folder keeps the installer saved earlier out of the way, so the check for the file
  // below shows what this download alone left behind.
  download.set("updatesDir", (service.updates() / "other").string());
  auto refused = s.call(4, "tarnwell/update/download", json::Value(download));
  // This is JSON-RPC's code for an internal error.
  EXPECT_EQ(refused.as_object().find("error")->as_object().find("code")->as_signed(), -32603) << json::to_text(refused);
  EXPECT_FALSE(std::filesystem::exists(service.updates() / "other" / "Setup-1.1.exe"));
}

// Each case changes one setting of an otherwise working configuration and expects the check to
// fail with a message that tells the cause.
TEST(UpdateRoutes, Failures) {
  Service service;
  struct Case {
    std::string name;
    update::UpdateSettings settings;
    std::string message_contains;
  };
  update::UpdateSettings closed = service.settings();
  closed.base_url = "https://127.0.0.1:" + std::to_string(update::testing::closed_port());
  update::UpdateSettings untrusted = service.settings();
  // Without the certificate file the client has no reason to accept the test server's certificate,
  // though the server itself is running and reachable.
  untrusted.ca_file.reset();
  const Case cases[] = {
      {"no client-information key", service.settings(std::nullopt), "LUMENAR_UPDATE_CLIENT_KEY is not set"},
      {"closed port", closed, "Failed to connect to update server"},
      {"untrusted certificate", untrusted, "Failed to check for updates: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made inside the loop so that each case gets a server with its own settings; it is shut down
    // and joined before the next case begins.
    Session s(c.settings);
    json::Object check;
    check.append("mode", 1);
    check.append("autoDownload", false);
    check.append("updatesDir", service.updates().string());
    auto answer = s.call(1, "tarnwell/update/check", json::Value(check));
    const auto* error = answer.as_object().find("error");
    // Has to stop the test here, as the lines below dereference the pointer.
    ASSERT_TRUE(error) << json::to_text(answer);
    EXPECT_EQ(error->as_object().find("code")->as_signed(), -32603);
    EXPECT_NE(error->as_object().find("message")->as_string().find(c.message_contains), std::string::npos)
        << error->as_object().find("message")->as_string();
    // The cases share one updates folder, so release notes written by any of them would fail this
    // check from then on.
    EXPECT_FALSE(std::filesystem::exists(service.updates() / "ReleaseNotes.html"));
  }
}

// Starts from version 12 on Win64 and announces version 11 with an x86 toolchain. The version must
// follow the notification while the platform stays Win64, so the toolchain's own architecture must
// not replace the target.
TEST(UpdateRoutes, ToolchainChangeKeepsTheTargetPlatform) {
  Service service;
  Session s(service.settings());
  EXPECT_TRUE(s.call(1, "test/useWin64", nullptr).as_object().find("result"));
  // A notification gets no answer, so its effect is observed through the request sent after it on
  // the same connection.
  s.send(ks::Notification{"tarnwell/workspace/didChangeToolchain",
                          J(R"({"toolchain":{"id":"d11","kind":"delphi","version":"11","arch":"x86"}})")});
  // This makes a copy of the result object, which is needed because the parsed answer is a
  // temporary that ends with the statement.
  auto env = s.call(2, "test/environment", nullptr).as_object().find("result")->as_object();
  EXPECT_EQ(env.find("platform")->as_unsigned(), static_cast<std::uint64_t>(korvex::env::Platform::Win64));
  EXPECT_EQ(env.find("version")->as_unsigned(), static_cast<std::uint64_t>(korvex::env::CompilerVersion::Delphi11));
}

}  // namespace
}  // namespace lumenar::server
