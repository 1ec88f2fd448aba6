#pragma once
// The engine's expected conditions leave a query only by unwinding with
// these payloads. They do not derive from std::exception so that no generic
// handler swallows them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "korvex/engine/keys.h"

namespace korvex::engine {

struct Cancelled {
  enum Reason : uint8_t {
    PendingWrite = 0,     // a writer waits for exclusive access
    PropagatedPanic = 1,  // the query this thread waited for failed
  };
  Reason value;

  [[noreturn]] static void raise(Reason reason);
};

// A runtime that asked not to wait for some queries (Runtime::defer_waits_on)
// yields what it was computing with this when another runtime holds one of
// them. The claims it lets go of on the way are released as completed, not
// failed: whoever waits on them looks again and computes them itself.
struct Yielded {
  DatabaseKeyIndex key;  // the query another runtime was computing

  [[noreturn]] static void raise(DatabaseKeyIndex key);
  // To be called where it is caught: claims released after that unwind as
  // failed again.
  static void caught();
  // Whether this thread unwinds with one now.
  static bool unwinding();
};

struct Cycle {
  std::vector<DatabaseKeyIndex> participants;
};

struct CycleError {
  std::shared_ptr<const Cycle> cycle;
  // What the program was doing when the cycle unwound past it ("while
  // checking unit X"), added by the first frame that knows; empty until then.
  std::string context;
};

// "cycle in the queries a(3) -> b(7) -> a(3)" and, when there is one, " "
// and the context: the text a cycle that reaches the top is reported with.
std::string describe(const CycleError& error);
// "the query was canceled: a write is pending" / "... the query it waited for failed".
std::string describe(const Cancelled& cancelled);

// Logs "throwing cycle ..." (debug, korvex_engine::cycle) and unwinds.
[[noreturn]] void throw_cycle(std::shared_ptr<const Cycle> cycle);

// How a query on a cycle recovers. No ingredient of this database does, so
// every cycle is an error.
enum class CycleRecoveryStrategy : uint8_t { NoRecovery = 0 };

// Panics "Invalid ingredient kind N" for a kind of 5 or more.
CycleRecoveryStrategy cycle_recovery_strategy(IngredientIndex ingredient);

}  // namespace korvex::engine

template <>
struct fmt::formatter<korvex::engine::Cycle> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const korvex::engine::Cycle& c, Ctx& ctx) const {
    auto out = fmt::format_to(ctx.out(), "Cycle {{ participants: [");
    for (size_t i = 0; i < c.participants.size(); ++i)
      out = fmt::format_to(out, "{}{}", i == 0 ? "" : ", ", c.participants[i]);
    return fmt::format_to(out, "] }}");
  }
};
