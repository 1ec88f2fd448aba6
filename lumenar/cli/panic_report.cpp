#include "lumenar/cli/panic_report.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <fmt/format.h>

#include "korvex/engine/unwind.h"
#include "support/log/log.h"

namespace lumenar::cli {
namespace {

void report_description(const std::string& description) {
  const std::string line = description + "\n";
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
  support::log::error("lumenar", "{}", description);
}

// Released before the out-of-memory report, so that formatting and logging
// it can allocate a little.
void* panic_memory_reserve = nullptr;
constexpr size_t kPanicReserveBytes = size_t{1} << 20;
// The report as written when even the reserve is not enough.
std::string panic_out_of_memory_text;
std::atomic<bool> panic_out_of_memory_seen{false};
thread_local bool panic_reporting_out_of_memory = false;

void prepare_out_of_memory_text() {
  if (!panic_out_of_memory_text.empty()) return;
  const support::SourceLocation where = support::SourceLocation::current();
  panic_out_of_memory_text =
      fmt::format("panicked at {}:{}:{}:\nout of memory\n", where.file_name(), where.line, where.column);
}

[[noreturn]] void on_terminate() {
  if (std::exception_ptr e = std::current_exception()) {
    panic_report(e, support::SourceLocation::current());
    std::_Exit(101);
  }
  std::abort();
}

}  // namespace

void panic_report(const support::Panic& panic) { report_description(panic.describe()); }

void panic_report(std::exception_ptr error, support::SourceLocation where) {
  const std::string at = fmt::format("panicked at {}:{}:{}", where.file_name(), where.line, where.column);
  try {
    std::rethrow_exception(error);
  } catch (const support::Panic& p) {
    panic_report(p);
  } catch (const std::exception& e) {
    report_description(fmt::format("{}:\n{}", at, e.what()));
  } catch (...) {
    report_description(at);
  }
}

std::string report_unwound(std::exception_ptr error) {
  std::string text;
  try {
    std::rethrow_exception(error);
  } catch (const support::Panic& p) {
    panic_report(p);
    return p.message;
  } catch (const korvex::engine::CycleError& cycle) {
    text = korvex::engine::describe(cycle);
  } catch (const korvex::engine::Cancelled& cancelled) {
    text = korvex::engine::describe(cancelled);
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "the work ended on a failure of a type this program does not know";
  }
  // The command prints it after "Error: " (and logs it there, as any error).
  support::log::debug("lumenar", "{}", text);
  return text;
}

void report_out_of_memory() {
  if (panic_reporting_out_of_memory) {
    // The report itself ran out: the fixed text, nothing allocated.
    [[maybe_unused]] ssize_t n =
        ::write(STDERR_FILENO, panic_out_of_memory_text.data(), panic_out_of_memory_text.size());
    std::_Exit(101);
  }
  panic_reporting_out_of_memory = true;
  if (panic_out_of_memory_seen.exchange(true)) {
    // Another thread reports and ends the process.
    for (;;) ::pause();
  }
  std::free(panic_memory_reserve);
  panic_memory_reserve = nullptr;
  prepare_out_of_memory_text();
  // As any panic: standard error and an error-level record.
  report_description(panic_out_of_memory_text.substr(0, panic_out_of_memory_text.size() - 1));
  std::_Exit(101);
}

void install_panic_hook() {
  std::set_terminate(on_terminate);
  prepare_out_of_memory_text();
  if (panic_memory_reserve == nullptr) panic_memory_reserve = std::malloc(kPanicReserveBytes);
  std::set_new_handler([] { report_out_of_memory(); });
}

}  // namespace lumenar::cli
