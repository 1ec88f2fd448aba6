#pragma once
// Shared steps of the position request bodies: the document's position
// as a byte offset, the cursor walk, the cursor's scope guard and the
// catch that turns the engine's cancellation into CanceledError.

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "korvex/analysis/analysis_host.h"
#include "korvex/db/ids.h"
#include "korvex/db/kibitz.h"
#include "korvex/engine/unwind.h"
#include "korvex/server/server.h"
#include "support/error/error.h"
#include "support/lsp/types.h"

namespace korvex::server::insight {

// Where the cursor goes from the position: the start of the word being
// typed (completion) or the end of the word under the caret.
enum class CursorWalk : std::uint8_t { Start, End };

struct ResolvedPosition {
  analysis::FilePosition position;  // project, file, line, byte column
  std::uint32_t cursor = 0;         // byte offset after the identifier walk
  db::UnitInfo unit;                // the file's unit in the project
};

// The position of a client's request in the file's text: the column in the
// agreed encoding becomes a byte column, clamped to the end of its line.
// None for a line past the last one.
std::optional<std::uint32_t> byte_column(analysis::Analysis& a, db::SourceFile file,
                                         const support::lsp::Position& p, PositionEncoding encoding);

// Resolves the document and its unit and places the cursor. A line past
// the last one is "Invalid params. " (-32602). Runs on its own snapshot,
// dropped before it returns.
support::Result<ResolvedPosition> resolve_position(Server& s, std::string_view uri, const support::lsp::Position& p,
                                                   CursorWalk walk);

// Sets the cursor for one request and clears it when it goes, on every
// way out. Declare it before the request's snapshot so that the snapshot
// is dropped first: the clearing write waits for every snapshot.
class CursorScope {
 public:
  CursorScope(db::RootDatabase& db, const db::Kibitz& kibitz) : db_(&db) { db.set_kibitz(kibitz); }
  CursorScope(const CursorScope&) = delete;
  CursorScope& operator=(const CursorScope&) = delete;
  ~CursorScope() { clear(); }
  void clear() {
    if (db_) std::exchange(db_, nullptr)->set_kibitz(std::nullopt);
  }

 private:
  db::RootDatabase* db_;
};

// Runs `body` (which returns a Result) and answers the engine's
// cancellation, wherever it unwinds from, with CanceledError.
template <class F>
auto guarded(F&& body) -> std::invoke_result_t<F> {
  try {
    return std::forward<F>(body)();
  } catch (const engine::Cancelled&) {
    return canceled_error();
  }
}

}  // namespace korvex::server::insight
