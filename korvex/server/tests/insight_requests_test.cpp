// The position and symbol request bodies in process, over the fixture
// group in testdata/insight, with a scripted code-insight layer: what each
// body hands the layer (cursor, mode, position), what it answers, and that
// no cursor and no snapshot outlive a request on any way out.

#include "korvex/server/insight_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "korvex/db/project_model.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/views.h"
#include "korvex/engine/unwind.h"
#include "korvex/server/code_insight.h"
#include "korvex/server/tests/harness.h"
#include "support/json/write.h"
#include "support/log/log.h"

namespace korvex::server {
namespace {

namespace json = support::json;
using testing::Harness;
using testing::parse_json;

const std::string kFixture = std::string(LUMENAR_TESTDATA_DIR) + "/insight";

// Binary mode keeps every byte, so offsets found in the result match the offsets the server
// reports. A file that cannot be opened gives an empty text and no error here; position_of then
// reports the needle it could not find.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Nothing is percent-encoded, so `rel` and the fixture path must consist of characters that may
// stand in a URI as they are.
std::string file_uri(const std::string& rel) { return "file://" + kFixture + "/" + rel; }

// The zero-based line and byte column of `needle` in `text`, plus `delta`.
support::lsp::Position position_of(std::string_view text, std::string_view needle, std::uint32_t delta = 0) {
  // Only the first occurrence counts, so a needle has to be long enough to be unique up to the
  // place meant: `Radius * Radius` picks the expression, where `Radius` alone could match an
  // earlier declaration.
  const std::size_t at = text.find(needle);
  EXPECT_NE(at, std::string_view::npos) << needle;
  std::size_t offset = at + delta;
  std::uint32_t line = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < offset; ++i)
    if (text[i] == '\n') {
      ++line;
      start = i + 1;
    }
  // The column counts bytes. It can be sent as `character` to a server that agreed on utf-8, or on
  // a line that is ASCII up to that point.
  return {line, static_cast<std::uint32_t>(offset - start)};
}

std::string position_params(const std::string& uri, support::lsp::Position p) {
  // The doubled braces are fmt's escape for literal ones. The URI goes in without JSON escaping,
  // so it must hold no quotes or backslashes.
  return fmt::format(R"({{"textDocument":{{"uri":"{}"}},"position":{{"line":{},"character":{}}}}})", uri, p.line,
                     p.character);
}

std::string text_of(const json::Value& v) { return json::to_text(v); }

// One question put to the layer. Only the fields that the asked operation receives are filled; the
// others keep their default values.
struct Call {
  std::string op;
  std::optional<db::Kibitz> kibitz;  // the cursor the snapshot saw
  // Operations that work on a whole file or project use this for their project and file with line
  // and column 0; those that name a symbol by key leave it default.
  analysis::FilePosition position;
  db::UnitInfo unit;
  types::SymKey key;
  db::Package package;
  std::string query;
  std::optional<size_t> limit;
};

// Answers as scripted and records what it was asked.
class FakeInsight final : public CodeInsight {
 public:
  // The call is still recorded when this is set, so a test can check both what was asked and how
  // the cancelled answer is passed on.
  bool cancel = false;
  // Unwinds with the engine's cancellation instead of answering, as a
  // query outside the layer's catch (a conversion reading the snapshot)
  // would.
  bool unwind = false;
  // In the order asked, over all requests since the last clear(). Tests clear it or count on from
  // earlier requests.
  std::vector<Call> calls;
  std::optional<std::string> hover_text;
  std::vector<analysis::NavTarget> targets;
  // Empty means that nothing was found under the cursor. An item that is present but has no unit
  // is a separate case, which the implementation test covers.
  std::optional<analysis::HierarchyItem> item;
  std::vector<analysis::HierarchyItem> related;
  std::vector<analysis::OutlineItem> outline;
  db::SymbolRange declaration;

  Cancellable<std::optional<std::string>> hover(analysis::Analysis& a, const analysis::FilePosition& p) override {
    record(a, "hover", p);
    return answer(hover_text);
  }
  Cancellable<std::vector<analysis::NavTarget>> goto_definition(analysis::Analysis& a,
                                                                const analysis::FilePosition& p) override {
    // Definition and type definition both arrive here with the same position. Only the mode of the
    // recorded cursor tells them apart.
    record(a, "goto_definition", p);
    return answer(targets);
  }
  Cancellable<std::optional<analysis::HierarchyItem>> prepare_type_hierarchy(
      analysis::Analysis& a, const analysis::FilePosition& p) override {
    // Serves both the implementation request, as its first step, and the type hierarchy request;
    // again the cursor's mode is the difference.
    record(a, "prepare_type_hierarchy", p);
    return answer(item);
  }
  Cancellable<std::vector<completion::CompletionEntry>> completions(analysis::Analysis& a,
                                                                    const analysis::FilePosition& p) override {
    record(a, "completions", p);
    return answer(std::vector<completion::CompletionEntry>{});
  }
  Cancellable<db::SymbolRange> containing_declaration(analysis::Analysis& a,
                                                      const analysis::FilePosition& p) override {
    record(a, "containing_declaration", p);
    return answer(declaration);
  }
  Cancellable<std::vector<analysis::NavTarget>> goto_implementation(analysis::Analysis& a, db::UnitInfo unit,
                                                                    types::SymKey key, db::Package package) override {
    // No position is passed, since the symbol is named by unit and key. The reference from
    // record() is used to add these arguments and must not be kept past the next call, because a
    // growing vector moves its elements.
    Call& c = record(a, "goto_implementation", {});
    c.unit = unit;
    c.key = key;
    c.package = package;
    return answer(targets);
  }
  Cancellable<std::vector<analysis::HierarchyItem>> supertypes(analysis::Analysis& a, db::UnitInfo unit,
                                                               types::SymKey key) override {
    // This operation receives no package, unlike subtypes, so the recorded package stays default.
    Call& c = record(a, "supertypes", {});
    c.unit = unit;
    c.key = key;
    return answer(related);
  }
  Cancellable<std::vector<analysis::HierarchyItem>> subtypes(analysis::Analysis& a, db::UnitInfo unit,
                                                             types::SymKey key, db::Package package) override {
    Call& c = record(a, "subtypes", {});
    c.unit = unit;
    c.key = key;
    c.package = package;
    return answer(related);
  }
  Cancellable<std::vector<analysis::OutlineItem>> document_symbols(analysis::Analysis& a, db::Project project,
                                                                   db::SourceFile file) override {
    // The file and project travel in the position field, which saves separate members in Call.
    record(a, "document_symbols", {project, file, 0, 0});
    return answer(outline);
  }
  std::optional<std::vector<db::SymbolEntry>> workspace_symbols(analysis::Analysis& a, db::Project project,
                                                                const analysis::SymbolSearch& search,
                                                                const analysis::CancelHandle&) override {
    Call& c = record(a, "workspace_symbols", {project, {}, 0, 0});
    c.query = search.query;
    c.limit = search.limit;
    // This operation returns a plain optional and no Cancellable, so an empty optional is how it
    // says cancelled. A search without hits is an empty vector instead.
    if (cancel) return std::nullopt;
    return std::vector<db::SymbolEntry>{};
  }

 private:
  // Every operation goes through here first, which makes it the one place where the unwinding can
  // be scripted.
  Call& record(analysis::Analysis& a, std::string op, analysis::FilePosition p) {
    // Raised before the push, so an unwound request leaves no entry in `calls`.
    if (unwind) engine::Cancelled::raise(engine::Cancelled::PendingWrite);
    // The cursor is read through the snapshot the body handed over, at the moment of the query.
    // Reading the server's database after the request would only show that it had been cleared.
    calls.push_back(Call{std::move(op), a.db().kibitz(), p, {}, {}, {}, {}, {}});
    return calls.back();
  }
  // Takes the scripted value by copy, so the script stays in place and answers the next request in
  // the same way.
  template <class T>
  Cancellable<T> answer(T value) {
    if (cancel) return Cancellable<T>::cancelled();
    return Cancellable<T>(std::move(value));
  }
};

// Builds on the harness's plain configuration and replaces its capabilities whole. The type
// hierarchy is not declared here, yet the tests send its requests and expect full answers, so
// those answers do not depend on the declaration.
ServerConfig config_with(std::shared_ptr<FakeInsight> fake) {
  ServerConfig c = testing::plain_config();
  c.capabilities = parse_json(R"({"textDocumentSync":1,"hoverProvider":true,"completionProvider":{},
      "definitionProvider":true,"typeDefinitionProvider":true,"implementationProvider":true,
      "documentSymbolProvider":true,"workspaceSymbolProvider":true})")
                       .as_object();
  // The caller keeps its own reference to the same object, which lets a test change the script and
  // read the calls while the server is using it.
  c.code_insight = std::move(fake);
  return c;
}

// Gives each test its own server and its own scripted layer, with no project loaded until
// load_group() is called. That leaves room for tests of the state before loading.
class InsightRequests : public ::testing::Test {
 protected:
  // fake_ is declared before h_ and so is built first; config_with needs it. The client offers
  // only utf-8, so the byte columns of position_of can be sent unchanged.
  InsightRequests() : fake_(std::make_shared<FakeInsight>()), h_(config_with(fake_), R"(["utf-8"])") {}

  void load_group() {
    // The request has to be answered with a result before a test goes on. A fatal assertion in a
    // helper returns from the helper only, so the test body itself would continue after a failed
    // load.
    auto r = h_.request("tarnwell/workspace/load", R"({"uris":[")" + file_uri("Insight.groupproj") + R"("]})");
    ASSERT_TRUE(r && r->result) << (r && r->error ? r->error->message : "no answer");
  }
  // The server holds no cursor and no snapshot between requests.
  void expect_clean(std::string_view what) {
    // Both checks are non-fatal, so a leftover cursor does not hide a leftover snapshot. `what`
    // names the request in the failure text.
    EXPECT_FALSE(h_.server().db().kibitz().has_value()) << what;
    EXPECT_EQ(h_.server().db().engine().live_snapshots(), 0u) << what;
  }
  // Flattens the three outcomes to one text, so a test can compare a whole answer with a literal:
  // "no answer", "error <code> <message>", or the result as JSON.
  std::string answer(std::string method, std::string_view params) {
    auto r = h_.request(std::move(method), params);
    if (!r) return "no answer";
    if (r->error) return fmt::format("error {} {}", r->error->code, r->error->message);
    return text_of(*r->result);
  }

  std::shared_ptr<FakeInsight> fake_;
  Harness h_;
};

// Each cursor request sets its mode with the cursor at the end of the word
// under the caret (completion: its start), asks on a snapshot that sees
// the cursor, and clears it afterwards, also when the query was cancelled.
TEST_F(InsightRequests, CursorModeIsSetForTheQueryAndClearedOnEveryWayOut) {
  load_group();
  const std::string text = read_text(kFixture + "/App/Shapes.pas");
  // Three bytes into the first `Radius`, between its "d" and its "i". The caret thus differs from
  // both the start and the end of the word, and a body that passed the raw caret as the cursor
  // would fail.
  const support::lsp::Position caret = position_of(text, "Radius * Radius", 3);
  const std::uint32_t word_start = static_cast<std::uint32_t>(text.find("Radius * Radius"));
  // Six is the length of `Radius`.
  const std::uint32_t word_end = word_start + 6;
  struct Case {
    std::string method;
    std::string op;
    db::KibitzMode mode;
    std::uint32_t cursor;
    // The JSON answer when the layer finds nothing: null for hover, an empty list for the lookups,
    // and a list object with no items for completion.
    std::string empty;
  };
  const Case cases[] = {
      {"textDocument/hover", "hover", db::KibitzMode::Hover, word_end, "null"},
      {"textDocument/definition", "goto_definition", db::KibitzMode::Definition, word_end, "[]"},
      {"textDocument/typeDefinition", "goto_definition", db::KibitzMode::TypeDefinition, word_end, "[]"},
      {"textDocument/implementation", "prepare_type_hierarchy", db::KibitzMode::Implementation, word_end, "[]"},
      {"textDocument/prepareTypeHierarchy", "prepare_type_hierarchy", db::KibitzMode::TypeHierarchy, word_end, "[]"},
      {"textDocument/completion", "completions", db::KibitzMode::Completion, word_start,
       R"({"isIncomplete":false,"items":[]})"},
  };
  const std::string params = position_params(file_uri("App/Shapes.pas"), caret);
  for (const Case& c : cases) {
    // All cases run against one server, the cancelled run straight after the answered one, so a
    // cursor left by one request would also show up in the following ones.
    for (bool cancel : {false, true}) {
      fake_->cancel = cancel;
      fake_->calls.clear();
      const std::string got = answer(c.method, params);
      EXPECT_EQ(got, cancel ? "error -32800 Request canceled" : c.empty) << c.method;
      // Implementation asks once here too, because no item is scripted and there is no symbol to
      // look up in a second step. The assertion is fatal since the next line indexes the vector.
      ASSERT_EQ(fake_->calls.size(), 1u) << c.method;
      const Call& call = fake_->calls[0];
      EXPECT_EQ(call.op, c.op);
      ASSERT_TRUE(call.kibitz.has_value()) << c.method;
      EXPECT_EQ(call.kibitz->mode, c.mode) << c.method;
      EXPECT_EQ(call.kibitz->pos.offset, c.cursor) << c.method;
      // The layer is given the caret as the client sent it. Only the cursor offset is moved to an
      // end of the word.
      EXPECT_EQ(call.position.line, caret.line);
      EXPECT_EQ(call.position.column, caret.character);
      expect_clean(c.method);
    }
  }
}

// A client counting UTF-16 units: a column on a line with non-ASCII
// letters lands on the same identifier, and ranges go back in its units.
TEST(InsightRequestsUtf16, ColumnsOnANonAsciiLineLandOnTheRightIdentifier) {
  // This test stands outside the fixture because the fixture's harness settles on utf-8, and the
  // encoding is fixed when the harness is built.
  auto fake = std::make_shared<FakeInsight>();
  Harness h(config_with(fake), R"(["utf-16"])");
  auto loaded = h.request("tarnwell/workspace/load", R"({"uris":[")" + file_uri("Insight.groupproj") + R"("]})");
  ASSERT_TRUE(loaded && loaded->result);
  const std::string text = read_text(kFixture + "/App/Shapes.pas");
  // "  Result := Größe * Größe;": the second Größe starts at UTF-16 column
  // 20 (byte column 22); the caret sits after its "r".
  const std::size_t second = text.find("Größe", text.find("Result := Größe") + 12);
  // Only the line of this position is used. Its column would be in bytes, while the request below
  // needs UTF-16 units.
  const support::lsp::Position caret = position_of(text, "Result := Größe * Größe");
  const std::string uri = file_uri("App/Shapes.pas");
  // UTF-16 column 22 is two units into the second word, which starts at 20. The first word has two
  // letters of two bytes each, so the same place is byte column 24.
  auto r = h.request("textDocument/hover", position_params(uri, {caret.line, 22}));
  ASSERT_TRUE(r && r->result);
  ASSERT_EQ(fake->calls.size(), 1u);
  // size() counts bytes: five letters, two of them two bytes long, make 7. The cursor therefore
  // has to be 7 bytes past the start of the word, which is its end.
  EXPECT_EQ(fake->calls[0].kibitz->pos.offset, second + std::string_view("Größe").size());
  EXPECT_EQ(fake->calls[0].position.column, 24u) << "the byte column of the caret";

  // The field's name "Größe" spans UTF-16 columns 4 to 9 (bytes 4 to 11).
  const db::SourceFile shapes = *h.server().db().intern_existing_file(kFixture + "/App/Shapes.pas");
  const support::lsp::Position field = position_of(text, "Größe: Integer");
  analysis::OutlineItem e;
  e.name = wisp::WispText("Größe");
  e.kind = 26;
  // The layer speaks in byte columns. The selection from 4 to 11 has to come back as 4 to 9,
  // because the two-byte letters count as one unit each.
  e.location = db::SymbolRange{shapes, {field.line, 4, field.line, 19}, {field.line, 4, field.line, 11}};
  fake->outline = {e};
  r = h.request("textDocument/documentSymbol", R"({"textDocument":{"uri":")" + uri + R"("}})");
  ASSERT_TRUE(r && r->result);
  EXPECT_EQ(text_of(*r->result->as_array()[0].as_object().find("selectionRange")),
            fmt::format(R"({{"start":{{"line":{0},"character":4}},"end":{{"line":{0},"character":9}}}})", field.line));
}

// The engine's cancellation unwinding past the layer's own catch is
// answered -32800 as well, with the cursor cleared and no snapshot left.
TEST_F(InsightRequests, CancellationUnwindingThroughABodyIsAnsweredCanceled) {
  load_group();
  // From here on each operation of the fake throws instead of returning, so no request below ever
  // receives a value from the layer.
  fake_->unwind = true;
  const std::string uri = file_uri("App/Shapes.pas");
  const std::string at = position_params(uri, {20, 4});
  const std::string doc = R"({"textDocument":{"uri":")" + uri + R"("}})";
  // Each request must get as far as the layer for the unwinding to happen. That is why the
  // subtypes item carries a text that decodes as a key; one that does not would be answered []
  // without asking.
  const std::pair<std::string, std::string> requests[] = {
      {"textDocument/hover", at},
      {"textDocument/completion", at},
      {"textDocument/implementation", at},
      {"textDocument/prepareTypeHierarchy", at},
      {"tarnwell/textDocument/containingDeclaration", at},
      {"typeHierarchy/subtypes", R"({"item":{"data":"App:Shapes|Shapes.TShape"}})"},
      {"textDocument/documentSymbol", doc},
      {"tarnwell/textDocument/mergedDocumentSymbol", doc},
      {"workspace/symbol", R"({"query":"T"})"},
  };
  for (const auto& [method, params] : requests) {
    EXPECT_EQ(answer(method, params), "error -32800 Request canceled") << method;
    expect_clean(method);
  }
}

// Errors before any cursor is set, answered with the texts of the lookups.
TEST_F(InsightRequests, DocumentErrorsEndTheRequestBeforeAnyCursor) {
  const std::string scratch = file_uri("App/Scratch.pas");
  const std::string methods[] = {"textDocument/hover",          "textDocument/definition",
                                 "textDocument/typeDefinition", "textDocument/implementation",
                                 "textDocument/completion",     "textDocument/prepareTypeHierarchy",
                                 "tarnwell/textDocument/containingDeclaration"};
  for (const std::string& m : methods) {
    // No project is loaded: nothing holds the file and none is active.
    EXPECT_EQ(answer(m, position_params(scratch, {0, 0})), "error -32603 No active project.") << m;
    // The URI is converted before any project is looked for: with none active, this message still
    // comes out and not the one above.
    EXPECT_EQ(answer(m, position_params("untitled:Untitled-1", {0, 0})),
              "error -32603 Failed to convert url to file path: `untitled:Untitled-1`")
        << m;
    expect_clean(m);
  }
  for (const char* m : {"textDocument/documentSymbol", "tarnwell/textDocument/mergedDocumentSymbol"})
    EXPECT_EQ(answer(m, R"({"textDocument":{"uri":")" + scratch + R"("}})"), "error -32603 No active project.");
  EXPECT_TRUE(fake_->calls.empty());
}

// A line past the end has no byte offset: the cursor requests answer
// -32602, the containing declaration []. A column past the end of its
// line stays on that line.
TEST_F(InsightRequests, PositionsOutsideTheText) {
  load_group();
  const std::string uri = file_uri("App/SysTools.pas");
  const std::string past_end = answer("textDocument/hover", position_params(uri, {400, 0}));
  // Only the start of the message is compared; what follows it is left open.
  EXPECT_TRUE(past_end.starts_with("error -32602 Invalid params. position 400:0 lies past the last line")) << past_end;
  EXPECT_EQ(answer("tarnwell/textDocument/containingDeclaration", position_params(uri, {400, 0})), "[]");
  // Neither request may reach the layer, not even the one that answers an empty list and no error.
  EXPECT_TRUE(fake_->calls.empty());
  expect_clean("past the end");

  // "function Twice(Value: Integer): Integer;" is line 4, 40 bytes long.
  EXPECT_EQ(answer("textDocument/hover", position_params(uri, {4, 500})), "null");
  ASSERT_EQ(fake_->calls.size(), 1u);
  EXPECT_EQ(fake_->calls[0].position.line, 4u);
  // The requested column 500 is cut to 40, the length of the line, and the layer is given the cut
  // value.
  EXPECT_EQ(fake_->calls[0].position.column, 40u);
  const std::string text = read_text(kFixture + "/App/SysTools.pas");
  // `Integer;` is 8 bytes, so this is the offset of the newline. The caret follows a semicolon and
  // not a word, so the cursor stays where the caret was clamped to.
  EXPECT_EQ(fake_->calls[0].kibitz->pos.offset, text.find("Integer;\n") + 8) << "clamped to the line's end";
  expect_clean("past the line's end");
}

// An editor's text past the analysed size is not analysed: the position
// requests answer why, naming the unit, and reach no code insight. Its
// ranged changes still apply to the editor's text: cutting the excess makes
// the unit readable again, with the text it had.
TEST_F(InsightRequests, AnOversizedEditorTextIsRefusedUntilItShrinks) {
  load_group();
  const std::string uri = file_uri("App/Shapes.pas");
  const std::string text = read_text(kFixture + "/App/Shapes.pas");
  // The final newline makes the last line empty, so the padding appended below starts at column 0
  // of a line of its own. The ranged deletion later depends on that.
  ASSERT_TRUE(text.ends_with("\n"));
  const std::uint32_t last_line = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
  // Brings the total to exactly one byte over the limit, the smallest text that must be refused.
  const std::string padding(db::kMaxSourceBytes + 1 - text.size(), '/');
  // The text goes through to_text because it holds line breaks and must be escaped as a JSON
  // string.
  h_.notify("textDocument/didOpen",
            R"({"textDocument":{"uri":")" + uri + R"(","languageId":"pascal","version":1,"text":)" +
                json::to_text(json::Value(text + padding)) + "}}");
  const db::SourceFile file = *h_.server().db().intern_existing_file(kFixture + "/App/Shapes.pas");
  // The refused text reads as empty, not as the copy on disk, so the analysis cannot answer from a
  // text that differs from the editor's.
  EXPECT_EQ(db::source_file::text(h_.server().db(), file), "") << "the analysis reads nothing of it";
  const support::lsp::Position caret = position_of(text, "Radius * Radius", 3);
  const std::string refused = fmt::format(
      "The unit `{}/App/Shapes.pas` cannot be read: too large: the editor's text is {} bytes, at most {}", kFixture,
      db::kMaxSourceBytes + 1, db::kMaxSourceBytes);
  for (const char* m : {"textDocument/hover", "textDocument/definition", "textDocument/completion"}) {
    const std::string got = answer(m, position_params(uri, caret));
    // The error code is left open; the message has to end with the full reason.
    EXPECT_TRUE(got.starts_with("error ") && got.ends_with(refused)) << m << ": " << got;
    expect_clean(m);
  }
  EXPECT_TRUE(fake_->calls.empty());

  // Deletes from column 0 of the last line to the end of the padding. This works only if the
  // server has kept the full editor text, since the range does not exist in the empty text that
  // the analysis sees. The padding is ASCII, so its byte size is also its column count.
  h_.notify("textDocument/didChange",
            fmt::format(R"({{"textDocument":{{"uri":"{}","version":2}},"contentChanges":[{{"range":{{"start":{{"line":{},)"
                        R"("character":0}},"end":{{"line":{},"character":{}}}}},"text":""}}]}})",
                        uri, last_line, last_line, padding.size()));
  EXPECT_EQ(db::source_file::text(h_.server().db(), file), text);
  EXPECT_EQ(answer("textDocument/hover", position_params(uri, caret)), "null");
  // The one call comes from the hover just above; the three refused requests added none.
  EXPECT_EQ(fake_->calls.size(), 1u);
}

// The containing declaration asks without a cursor and answers one link
// with the declaration's ranges, or none for file 0.
TEST_F(InsightRequests, ContainingDeclarationAnswersZeroOrOneLink) {
  load_group();
  const std::string uri = file_uri("App/Shapes.pas");
  // Nothing is scripted yet, so the layer returns a default range, whose file is 0.
  EXPECT_EQ(answer("tarnwell/textDocument/containingDeclaration", position_params(uri, {60, 4})), "[]");
  ASSERT_EQ(fake_->calls.size(), 1u);
  EXPECT_FALSE(fake_->calls[0].kibitz.has_value());
  // Reuses the file recorded from the first request, so the link must point back to the URI that
  // was asked about. The first range is the whole declaration, the second its name.
  fake_->declaration = db::SymbolRange{fake_->calls[0].position.file, {58, 0, 61, 4}, {58, 14, 58, 18}};
  EXPECT_EQ(answer("tarnwell/textDocument/containingDeclaration", position_params(uri, {60, 4})),
            R"([{"targetUri":")" + uri +
                R"(","targetRange":{"start":{"line":58,"character":0},"end":{"line":61,"character":4}},)"
                R"("targetSelectionRange":{"start":{"line":58,"character":14},"end":{"line":58,"character":18}}}])");
  // The scripted declaration is still in place, so the error shows that cancellation wins over a
  // value that would be available.
  fake_->cancel = true;
  EXPECT_EQ(answer("tarnwell/textDocument/containingDeclaration", position_params(uri, {60, 4})),
            "error -32800 Request canceled");
  expect_clean("containing declaration");
}

// Implementation: the item found under the cursor is named by its key,
// the cursor cleared, and the key looked up again on a second snapshot in
// the active project's package.
TEST_F(InsightRequests, ImplementationLooksTheSymbolUpAgainWithoutTheCursor) {
  load_group();
  const std::string uri = file_uri("App/Shapes.pas");
  const std::string text = read_text(kFixture + "/App/Shapes.pas");
  const std::string params = position_params(uri, position_of(text, "Draw; virtual", 1));

  // No item, or one without a unit: nothing more is asked.
  EXPECT_EQ(answer("textDocument/implementation", params), "[]");
  // A default item has no unit, so there is nothing to look the symbol up in.
  fake_->item = analysis::HierarchyItem{};
  EXPECT_EQ(answer("textDocument/implementation", params), "[]");
  // Two requests with one call each: neither went on to goto_implementation.
  EXPECT_EQ(fake_->calls.size(), 2u);

  db::UnitInfo unit;
  db::Package package;
  types::SymKey key = h_.server().db().intern_sym_key(wisp::WispText("TShape.Draw"));
  {
    // The snapshot lives only in this block, and what the test needs is copied out of it. Held any
    // longer, it would be counted by expect_clean at the end.
    analysis::Analysis a = h_.server().analysis();
    const db::Project app(h_.server().active_project());
    auto file = h_.server().db().intern_existing_file(kFixture + "/App/Shapes.pas");
    unit = db::resolve_project_file(a.db(), app, *file);
    package = db::project_package(a.db(), app);
  }
  fake_->item->unit = unit;
  fake_->item->key = key;
  fake_->calls.clear();
  // The answer is still empty because no targets are scripted. That the second lookup happened
  // shows only in the recorded calls.
  EXPECT_EQ(answer("textDocument/implementation", params), "[]");
  ASSERT_EQ(fake_->calls.size(), 2u);
  EXPECT_EQ(fake_->calls[0].op, "prepare_type_hierarchy");
  EXPECT_TRUE(fake_->calls[0].kibitz.has_value());
  EXPECT_EQ(fake_->calls[1].op, "goto_implementation");
  EXPECT_FALSE(fake_->calls[1].kibitz.has_value()) << "the second snapshot sees no cursor";
  // Unit and key have to arrive as the first step returned them, although the snapshot they came
  // from has been given up in between.
  EXPECT_EQ(fake_->calls[1].unit, unit);
  EXPECT_EQ(fake_->calls[1].key, key);
  EXPECT_EQ(fake_->calls[1].package, package);
  expect_clean("implementation");
}

// Supertypes and subtypes read only the item's "data": missing or not a
// text answers [] silently; a text that is no key answers [] with an error
// log; a key is decoded and asked about.
TEST_F(InsightRequests, HierarchyWalksReadTheItemData) {
  load_group();
  support::log::Capture log;
  for (const char* method : {"typeHierarchy/supertypes", "typeHierarchy/subtypes"}) {
    EXPECT_EQ(answer(method, R"({"item":{"name":"TShape"}})"), "[]");
    EXPECT_EQ(answer(method, R"({"item":{"name":"TShape","data":42}})"), "[]");
    // Checked before the malformed key is sent, so a message at this point could only come from
    // the two silent cases.
    EXPECT_FALSE(log.contains("Failed to decode symbol key")) << method;
    EXPECT_EQ(answer(method, R"({"item":{"data":"no key here"}})"), "[]");
    EXPECT_TRUE(log.contains("Failed to decode symbol key: 'no key here'")) << method;
    // Without this the first method's message would fail the silent check of the second.
    log.clear();
    // Parameters without an item at all are an error, whereas an item without usable data is an
    // ordinary empty answer.
    EXPECT_TRUE(answer(method, R"({})").starts_with("error -32602 Invalid params. ")) << method;
  }
  EXPECT_TRUE(fake_->calls.empty());

  EXPECT_EQ(answer("typeHierarchy/subtypes", R"({"item":{"data":"App:Shapes|TShape"}})"), "[]");
  ASSERT_EQ(fake_->calls.size(), 1u);
  db::Package package;
  {
    analysis::Analysis a = h_.server().analysis();
    package = db::project_package(a.db(), db::Project(h_.server().active_project()));
  }
  // The package is not part of the item's data; the server supplies that of the active project.
  EXPECT_EQ(fake_->calls[0].package, package);
  fake_->cancel = true;
  EXPECT_EQ(answer("typeHierarchy/supertypes", R"({"item":{"data":"App:Shapes|TShape"}})"),
            "error -32800 Request canceled");
  expect_clean("hierarchy");
}

// workspace/symbol: without an active project [] without asking; with one
// the query goes on unchanged with the limit 256.
TEST_F(InsightRequests, WorkspaceSymbolNeedsAnActiveProject) {
  // Runs before load_group on purpose, while no project is active.
  EXPECT_EQ(answer("workspace/symbol", R"({"query":"Sha"})"), "[]");
  EXPECT_TRUE(fake_->calls.empty());
  load_group();
  // An empty query is not cut short: it reaches the layer like any other text.
  EXPECT_EQ(answer("workspace/symbol", R"({"query":""})"), "[]");
  ASSERT_EQ(fake_->calls.size(), 1u);
  EXPECT_EQ(fake_->calls[0].query, "");
  EXPECT_EQ(fake_->calls[0].limit, std::optional<size_t>(256));
  EXPECT_EQ(fake_->calls[0].position.project.value, h_.server().active_project());
  fake_->cancel = true;
  EXPECT_EQ(answer("workspace/symbol", R"({"query":"x"})"), "error -32800 Request canceled");
  expect_clean("workspace symbol");
}

// ---- Outline conversions over a scripted outline.

analysis::OutlineItem entry(db::SourceFile file, std::string name, std::uint8_t kind, source::LineColRange at,
                            std::optional<source::LineColRange> impl = std::nullopt,
                            analysis::OutlineCategory category = analysis::OutlineCategory::Symbol) {
  analysis::OutlineItem e;
  e.name = wisp::WispText(name);
  e.kind = kind;
  e.category = category;
  // The selection is a single column at the start of the range, which keeps it apart from the full
  // range in the expected JSON: {5, 4, 5, 18} gets the selection {5, 4, 5, 5}.
  e.location = db::SymbolRange{file, at, {at.start_line, at.start_col, at.start_line, at.start_col + 1}};
  // A second location marks a routine implemented apart from its declaration, and the grouping
  // under test turns on it.
  if (impl) e.other_location = db::SymbolRange{file, *impl, {impl->start_line, impl->start_col, impl->start_line,
                                                             impl->start_col + 1}};
  return e;
}

// A unit with TFoo.Bar, TOuter.TInner.Baz, TBar.Qux and TFoo.Later
// implemented in that order, an interface, a plain routine implemented
// later, a section and a constant of an include file.
std::vector<analysis::OutlineItem> scripted_outline(db::SourceFile f, db::SourceFile inc) {
  using C = analysis::OutlineCategory;
  std::vector<analysis::OutlineItem> out;
  out.push_back(entry(f, "interface section", 1, {2, 0, 2, 9}, std::nullopt, C::Section));
  out.push_back(entry(inc, "DefaultRadius", 22, {1, 2, 1, 20}));
  analysis::OutlineItem foo = entry(f, "TFoo", 11, {4, 2, 8, 6});
  foo.children.push_back(entry(f, "Bar", 0, {5, 4, 5, 18}, source::LineColRange{20, 0, 22, 4}));
  foo.children.push_back(entry(f, "Later", 0, {6, 4, 6, 20}, source::LineColRange{40, 0, 42, 4}));
  // Has no second location, so it is the one child that stays under TFoo in the plain outline.
  foo.children.push_back(entry(f, "Field", 26, {7, 4, 7, 18}));
  out.push_back(std::move(foo));
  analysis::OutlineItem outer = entry(f, "TOuter", 11, {9, 2, 14, 6});
  analysis::OutlineItem inner = entry(f, "TInner", 11, {10, 4, 13, 8});
  // Two levels deep: its group is named after the outermost type, and the inner type moves into
  // the entry's own name as `TInner.Baz`.
  inner.children.push_back(entry(f, "Baz", 0, {12, 8, 12, 22}, source::LineColRange{25, 0, 27, 4}));
  outer.children.push_back(std::move(inner));
  out.push_back(std::move(outer));
  analysis::OutlineItem bar = entry(f, "TBar", 11, {15, 2, 17, 6});
  bar.children.push_back(entry(f, "Qux", 1, {16, 4, 16, 20}, source::LineColRange{30, 0, 32, 4}));
  out.push_back(std::move(bar));
  analysis::OutlineItem intf = entry(f, "IThing", 14, {18, 2, 19, 6});
  // Carries a second location like the methods above, yet the test expects it to remain under its
  // interface and form no group.
  intf.children.push_back(entry(f, "Draw", 0, {18, 4, 18, 18}, source::LineColRange{50, 0, 50, 4}));
  out.push_back(std::move(intf));
  out.push_back(entry(f, "Plain", 24, {19, 0, 19, 20}, source::LineColRange{35, 0, 37, 4}));
  out.push_back(entry(f, "implementation section", 2, {20, 0, 20, 14}, std::nullopt, C::Section));
  // Declared in the include file with a child in this file: left out whole.
  analysis::OutlineItem foreign = entry(inc, "TForeign", 11, {2, 0, 3, 0});
  foreign.children.push_back(entry(f, "Stray", 26, {44, 0, 44, 5}));
  out.push_back(std::move(foreign));
  return out;
}

// Reduces an outline to names with the children in parentheses, so that order and nesting can be
// compared in one line. Entries without a `children` member get no parentheses, which is how TBar
// shows once its only method has moved out.
std::string names_of(const json::Value& list) {
  std::string out;
  for (const json::Value& v : list.as_array()) {
    const json::Object& o = v.as_object();
    if (!out.empty()) out += ", ";
    std::string name = o.find("name")->as_string();
    // Shortens the group prefix to "#", which sets a group apart from the type of the same name.
    if (name.starts_with(kGroupPrefix)) name = "#" + name.substr(kGroupPrefix.size());
    out += name;
    if (const json::Value* c = o.find("children")) out += "(" + names_of(*c) + ")";
  }
  return out;
}

TEST_F(InsightRequests, DocumentSymbolsGroupRoutinesImplementedElsewhere) {
  load_group();
  const std::string uri = file_uri("App/Shapes.pas");
  const db::SourceFile shapes = *h_.server().db().intern_existing_file(kFixture + "/App/Shapes.pas");
  const db::SourceFile inc = *h_.server().db().intern_existing_file(kFixture + "/App/ShapeConsts.inc");
  fake_->outline = scripted_outline(shapes, inc);
  const std::string params = R"({"textDocument":{"uri":")" + uri + R"("}})";

  auto r = h_.request("textDocument/documentSymbol", params);
  ASSERT_TRUE(r && r->result);
  EXPECT_EQ(names_of(*r->result),
            "interface section, TFoo(Field), TOuter(TInner), TBar, IThing(Draw), implementation section, "
            "#TFoo(Bar), #TOuter(TInner.Baz), #TBar(Qux), Plain, #TFoo(Later)")
      << "sorted by the start of each entry's effective range";
  // Groups: Namespace kind, the members' span, an empty selection at the
  // first member's start; members carry their implementation ranges.
  const json::Array& top = r->result->as_array();
  // Index 6 is the first TFoo group, after the two sections and the four types.
  const json::Value& group = top[6];
  EXPECT_EQ(text_of(group),
            "{\"name\":\"" + std::string(kGroupPrefix) + R"(TFoo","kind":3,"range":{"start":{"line":20,"character":0},"end":{"line":22,"character":4}},)"
            R"("selectionRange":{"start":{"line":20,"character":0},"end":{"line":20,"character":0}},)"
            R"("children":[{"name":"Bar","kind":6,"range":{"start":{"line":20,"character":0},"end":{"line":22,"character":4}},)"
            R"("selectionRange":{"start":{"line":20,"character":0},"end":{"line":20,"character":1}}}]})")
        << "written without detail, and without children where there are none";
  // The plain routine keeps its name and its implementation's range.
  EXPECT_EQ(text_of(*top[9].as_object().find("range")),
            R"({"start":{"line":35,"character":0},"end":{"line":37,"character":4}})");

  r = h_.request("tarnwell/textDocument/mergedDocumentSymbol", params);
  ASSERT_TRUE(r && r->result);
  // The same script without regrouping: methods stay under their types, the entries of the include
  // file are kept, and the order is that of the script.
  EXPECT_EQ(names_of(*r->result),
            "interface section, DefaultRadius, TFoo(Bar, Later, Field), TOuter(TInner(Baz)), TBar(Qux), "
            "IThing(Draw), Plain, implementation section, TForeign(Stray)");
  const json::Array& merged = r->result->as_array();
  const std::string inc_uri = file_uri("App/ShapeConsts.inc");
  // Entries of this outline can come from different files, so each top-level entry checked here
  // names its own URI.
  EXPECT_EQ(merged[1].as_object().find("uri")->as_string(), inc_uri);
  EXPECT_EQ(merged[2].as_object().find("uri")->as_string(), uri);
  EXPECT_EQ(text_of(*merged[2].as_object().find("children")->as_array()[0].as_object().find("range")),
            R"({"start":{"line":20,"character":0},"end":{"line":22,"character":4}})");

  fake_->cancel = true;
  EXPECT_EQ(answer("textDocument/documentSymbol", params), "error -32800 Request canceled");
  expect_clean("outlines");
}

}  // namespace
}  // namespace korvex::server
