// Operation outcomes as JSON-RPC payloads.

#include "lumenar/editor/response.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/server/server.h"
#include "lumenar/editor/structure.h"
#include "lumenar/editor/tests/fixture.h"
#include "support/json/write.h"

namespace lumenar::editor {
namespace {

namespace json = support::json;
namespace db = korvex::db;

// Flattens a payload into one comparable string: a JSON value becomes "result " and its text, an
// error becomes "error ", its code and its message, as in "error -32603 Outer". std::get is
// reached only when get_if found no json::Value, so the payload must then hold the ResponseError.
std::string show(const ResponsePayload& p) {
  if (const json::Value* v = std::get_if<json::Value>(&p)) return "result " + json::to_text(*v);
  const korvex::server::ResponseError& e = std::get<korvex::server::ResponseError>(p);
  // The returned string has no place for error data, so its absence is checked here for each error
  // that passes through.
  EXPECT_FALSE(e.data.has_value());
  return "error " + std::to_string(e.code) + " " + e.message;
}

TEST(ResultConversion, OutcomesBecomePayloads) {
  using support::Error;
  const support::Error canceled = korvex::server::canceled_error();
  struct Case {
    ResponsePayload payload;
    const char* expected;
  };
  // The conversions run while this table is built. An absent optional turns into null, an empty
  // list into []. A cancellation, bare or as the direct cause, gives -32800 and drops the
  // wrapper's message; other errors give -32603 with the outermost message only, so the cause text
  // "0x80004005: Unspecified error" does not reach the client.
  const Case cases[] = {
      {resolve_element_result_to_response(std::optional<SymbolLocation>()), "result null"},
      {folding_range_result_to_response(std::optional<std::vector<support::lsp::Range>>()), "result null"},
      {folding_range_result_to_response(std::optional(std::vector<support::lsp::Range>{{{0, 0}, {2, 5}}})),
       R"(result [{"start":{"line":0,"character":0},"end":{"line":2,"character":5}}])"},
      {structure_result_to_response(std::vector<StructureNode>{}), "result []"},
      {check_result_to_response(std::vector<DocumentDiagnostic>{}), "result []"},
      {structure_result_to_response(canceled), "error -32800 Request canceled"},
      {structure_result_to_response(Error::with_cause("Failed to compute structure", canceled)),
       "error -32800 Request canceled"},
      // Only the direct cause counts.
      {structure_result_to_response(
           Error::with_cause("Outer", Error::with_cause("Failed to compute structure", canceled))),
       "error -32603 Outer"},
      // A cancellation's text without its kind is an ordinary failure.
      {structure_result_to_response(Error("x").context(std::string(korvex::server::kCanceledText))),
       "error -32603 The operation was canceled"},
      {result_to_response(support::Result<std::optional<std::string>>(Error::with_cause("Failed to transform data", Error("0x80004005: Unspecified error")))),
       "error -32603 Failed to transform data"},
      {enclosing_element_result_to_response(Error("Document not found")), "error -32603 Document not found"},
      // The encoder's failure: a path that is not UTF-8.
      {result_to_response(support::Result<std::filesystem::path>(std::filesystem::path("/tmp/\xff"))),
       "error -32603 path contains invalid UTF-8 characters"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(c.payload), c.expected);
}

// A write on the host while a request's query runs on a snapshot: the query
// unwinds, and the request answers -32800.
TEST(ResultConversion, RealWriteCancelsQuery) {
  testing::ShapesGroup g;
  const db::SourceFile unit_file = g.file("ShapeUnit.pas");
  // The worker sets these and the main thread polls them, hence atomics. Waiting for either one
  // keeps the polling loop from spinning forever if the query ends before it sets started.
  std::atomic<bool> started{false}, finished{false};
  // A plain variable is enough: the worker assigns it and the main thread reads it only after
  // join(). The initial empty list would show as "result []", so the final check cannot pass on an
  // outcome that was not replaced.
  support::Result<std::vector<StructureNode>> outcome = std::vector<StructureNode>{};
  // The snapshot is taken on the main thread, before the worker exists, and is then owned by the
  // closure as a; mutable lets the body use it as non-const.
  std::thread worker([&, a = g.host.snapshot()]() mutable {
    outcome = korvex::server::with_analysis([&]() -> std::vector<StructureNode> {
      db::RootDatabase& database = a.db();
      (void)db::unit_module::unit(database, db::resolve_project_unit(database, g.project, unit_file));
      // Set only once the unit query has returned, so the write below meets a query that is
      // already at work on the snapshot.
      started = true;
      // The loop has no exit of its own: it ends only when the cancellation check unwinds, which
      // is why the lambda needs no return statement.
      for (;;) database.unwind_if_cancelled();
    });
    finished = true;
  });
  while (!started && !finished) std::this_thread::yield();
  ASSERT_TRUE(started) << "the query ended before the write";
  db::open_files::add(g.host.db(), unit_file);  // cancels, then waits for the snapshot
  worker.join();
  EXPECT_EQ(show(structure_result_to_response(std::move(outcome))), "error -32800 Request canceled");
}

}  // namespace
}  // namespace lumenar::editor
