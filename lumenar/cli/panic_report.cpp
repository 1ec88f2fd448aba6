#include "lumenar/cli/panic_report.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "support/log/log.h"

namespace lumenar::cli {
namespace {

void report_description(const std::string& description) {
  const std::string line = description + "\n";
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
  support::log::error("lumenar", "{}", description);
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

void install_panic_hook() { std::set_terminate(on_terminate); }

}  // namespace lumenar::cli
