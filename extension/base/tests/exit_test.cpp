// What a worker thread reaches while the process exits. Something may call
// exit while the extension's threads still run (the web engine does, at its
// start, when it cannot run): exit destroys static objects, in the reverse
// order of their making, under the running threads. A handler registered
// before a facility's first use runs after that facility's objects are
// destroyed, as a late worker would, and finds them whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>

#include "extension/base/json_serializer.h"
#include "extension/base/log.h"
#include "extension/base/main_thread.h"

namespace exit_test {

using namespace extension::base;

struct TAtExit {
  int A = 7;
  std::string B = "exit";
};
constexpr auto JsonContract(std::type_identity<TAtExit>) {
  return std::tuple{JsonField("A", &TAtExit::A), JsonField("B", &TAtExit::B)};
}

bool exit_write_message() {
  return TJsonSerializer(TJsonNamingPolicy::LowerFirst).SerializeToText(TAtExit{}) == R"({"a":7,"b":"exit"})";
}

// What the late worker's log line reaches; a sink that only the facility
// holds (the bootstrapper that installed it never ends on this path).
int exit_lines = 0;
void exit_install_sink() {
  SetLogSink(std::make_shared<const TLogSink>([](const TLogRecord&) { ++exit_lines; }));
}
bool exit_log_line() {
  const int before = exit_lines;
  LogError("Exit", "a line at exit");
  return exit_lines == before + 1;
}

// The main thread stays registered to the end, as the extension library's
// registration does.
void exit_register_main_thread() {
  static TMainThreadRegistration* const registration = new TMainThreadRegistration();
  (void)registration;
  QueueToMainThread([] {});
}
bool exit_queue_call() {
  QueueToMainThread([] {});
  return true;
}

TEST(ProcessExit, AWorkersFacilitiesOutliveTheStaticObjects) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    void (*first_use)();
    bool (*at_exit)();
  };
  const Case cases[] = {
      {"a message written", [] { (void)exit_write_message(); }, exit_write_message},
      {"a line logged", exit_install_sink, exit_log_line},
      {"a call queued to the main thread", exit_register_main_thread, exit_queue_call},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    static bool (*at_exit)() = nullptr;
    at_exit = c.at_exit;
    EXPECT_EXIT(
        {
          std::atexit([] { std::_Exit(at_exit() ? 0 : 3); });
          c.first_use();
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace exit_test
