// `lumenar` with doubles in place of the four command bodies, for the tests
// that run the program as a user would. CLI_DOUBLE says what the command
// does: "server-panic" (the real server with a route "test/panic" whose
// handler panics and "test/print", which prints to standard output),
// "server-test-update" (the real server trusting a test's update service:
// LUMENAR_TEST_UPDATE_PUBLIC_KEY, the Base64 of its release key, and
// LUMENAR_TEST_UPDATE_CA_FILE, its certificate), "records" (emit log records to several targets), "error", "errors"
// (one or two causes), "panic", "throw", "thread-panic", "out-of-memory"
// (a worker thread's allocation fails: the process's new handler runs, as
// operator new runs it; the sanitizers' allocator never calls it);
// default success.
// With LUMENAR_FAKE_SCRIPT naming a file, the real `build`, `check` and
// `open` run instead, over the scripted generator that file describes
// (testprog/fake_generator.h).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "korvex/server/server.h"
#include "lumenar/cli/commands.h"
#include "lumenar/cli/testprog/fake_generator.h"
#include "lumenar/cli/run.h"
#include "lumenar/cli/server_cmd.h"
#include "support/core/base64.h"
#include "support/error/panic.h"
#include "support/log/log.h"

namespace {

support::Status act(std::string_view command) {
  const char* env = std::getenv("CLI_DOUBLE");
  const std::string what = env ? env : "";
  if (what == "records") {
    namespace log = support::log;
    const std::string value = "value";
    log::info("lumenar::cli", {{"key", value}, {"command", command}}, "message");
    log::debug("lumenar::cli", "debug record");
    log::trace("lumenar::cli", "trace record");
    log::warn("lumenar::cli::reporter", "warning record");
    log::error("korvex_engine::runtime", "engine record");
    log::error("support::handlebars", "template record");
    log::info("korvex_server::stdio", "connection record");
    return {};
  }
  if (what == "error")
    return support::Error("No such file or directory (os error 2)").context("Failed to load manifest file `Docs.lmproj`");
  if (what == "errors")
    return support::Error("invalid digit")
        .context("Failed to read file `a.lmproj`")
        .context("Failed to load manifest file `a.lmproj`");
  if (what == "panic") support::panic("query stack taken");
  if (what == "throw") throw std::runtime_error("boom");
  if (what == "thread-panic") {
    std::thread t([] { support::panic("finish_node called without start_node"); });
    t.join();
  }
  if (what == "out-of-memory") {
    std::thread t([] {
      std::new_handler handler = std::get_new_handler();
      if (handler == nullptr) std::abort();  // what the allocator does without one
      handler();
    });
    t.join();
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* script = std::getenv("LUMENAR_FAKE_SCRIPT")) {
    std::ifstream in(script);
    std::stringstream text;
    text << in.rdbuf();
    lumenar::cli::CommandContext context = lumenar::cli::program_context();
    context.generator = lumenar::cli::testing::scripted_generator(text.str());
    return lumenar::cli::lumenar_main(argc, argv, lumenar::cli::commands_with(std::move(context)));
  }
  lumenar::cli::CommandTable doubles{
      [](const lumenar::cli::BuildCmd&) { return act("build"); },
      [](const lumenar::cli::CheckCmd&) { return act("check"); },
      [](const lumenar::cli::OpenCmd&) { return act("open"); },
      [](const lumenar::cli::ServerCmd& cmd) {
        const char* env = std::getenv("CLI_DOUBLE");
        if (env && std::string(env) == "server-panic") {
          // The real server with one extra route whose handler panics.
          korvex::server::Router router;
          router.add_request_route("test/panic", [](korvex::server::Server&, korvex::server::Request) -> korvex::server::Response {
            support::panic("handler panicked");
          });
          // A stray print must not reach the protocol stream.
          router.add_request_route("test/print", [](korvex::server::Server&, korvex::server::Request r) {
            std::printf("stray print\n");
            std::fflush(stdout);
            return korvex::server::Response::ok(std::move(r.id), nullptr);
          });
          return lumenar::cli::run_server_command(cmd, std::move(router));
        }
        if (env && std::string(env) == "server-test-update") {
          update::UpdateSettings settings = lumenar::cli::update_service_settings();
          if (const char* key = std::getenv("LUMENAR_TEST_UPDATE_PUBLIC_KEY")) {
            auto bytes = support::base64_decode(key);
            if (!bytes || bytes->size() != settings.public_key.size()) support::panic("bad test update key");
            std::copy(bytes->begin(), bytes->end(), settings.public_key.begin());
          }
          if (const char* ca = std::getenv("LUMENAR_TEST_UPDATE_CA_FILE")) settings.ca_file = ca;
          return lumenar::cli::run_server_command(cmd, {}, std::move(settings));
        }
        return act("server");
      },
  };
  int status = lumenar::cli::lumenar_main(argc, argv, doubles);
  if (lumenar::cli::exit_without_cleanup()) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
