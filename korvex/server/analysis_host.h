#pragma once
// The server's hold on the semantic database: one writer handle for the
// whole run and read-only snapshots for requests. Stands in for the
// code-insight host until it lands; its two calls keep their shape.

#include <cstdint>
#include <type_traits>

#include "korvex/db/root_database.h"
#include "korvex/engine/unwind.h"
#include "korvex/server/routing.h"

namespace korvex::server {

class AnalysisHost {
 public:
  AnalysisHost() : db_(db::RootDatabase::create()) {}
  // A read-only snapshot for one request; drop it before writing inputs.
  db::RootDatabase snapshot() { return db_.snapshot(); }
  db::RootDatabase& raw_database() { return db_; }

 private:
  db::RootDatabase db_;
};

// Package membership of a file. Until the code-insight host lands no
// package reports any file, so lookups fall back to the active project.
inline bool package_contains_file(db::RootDatabase&, std::uint32_t /*package*/, std::uint32_t /*file*/) {
  return false;
}
// Runs one analysis call for a body: the engine's cancellation (a pending
// input write) becomes `canceled_error()`, answered -32800; anything else
// unwinds on.
template <class F>
auto with_analysis(F&& call) -> support::Result<std::invoke_result_t<F>> {
  try {
    return std::forward<F>(call)();
  } catch (const engine::Cancelled&) {
    return canceled_error();
  }
}

inline std::uint32_t find_package_of_file(db::RootDatabase&, std::uint32_t /*file*/) { return 0; }

}  // namespace korvex::server
