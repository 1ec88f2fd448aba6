/*
 * Checks how the protocol records are read from JSON and written back. Each row names a record
 * type, a JSON text and either the rewritten JSON or the exact error message, and all rows go
 * through read<T>.
 */
#include "support/lsp/types_json.h"

#include <gtest/gtest.h>

#include <string>

#include "support/json/parse.h"
#include "support/json/write.h"

namespace support::lsp {
namespace {

using support::json::from_value;
using support::json::parse;
using support::json::to_text;
using support::json::to_value;

// Parses the text, converts it to T and writes T out again, stopping at the first failure and
// returning its message. Only syntax errors carry the "parse: " prefix, which tells them apart
// from conversion errors.
template <class T>
std::string read(const char* text) {
  auto v = parse(text);
  if (!v.ok()) return "parse: " + v.error().message();
  auto r = from_value<T>(*v);
  if (!r.ok()) return r.error().message();
  return to_text(*to_value(*r));
}

TEST(LspTypes, ReadAndWrite) {
  struct Case {
    // A pointer to one instantiation of read, so a single table can mix record types.
    std::string (*read)(const char*);
    const char* text;
    const char* result;
  };
  const Case cases[] = {
      {read<Position>, R"({"character": 3, "line": 1})", R"({"line":1,"character":3})"},
      {read<Position>, R"({"line": -1, "character": 0})", "invalid value: integer `-1`, expected u32"},
      {read<Position>, R"({"line": 4294967296, "character": 0})", "invalid value: integer `4294967296`, expected u32"},
      {read<Position>, R"({"line": 1})", "missing field `character`"},
      {read<Position>, R"([1, 2])", R"({"line":1,"character":2})"},
      {read<Range>, R"({"start": {"line": 0, "character": 1}, "end": null})",
       "invalid type: null, expected struct Position"},
      {read<TextDocumentItem>,
       R"({"uri": "FILE:///C:/a.pas", "languageId": "pascal", "version": -3, "text": "x", "extra": 1})",
       R"({"uri":"file:///C:/a.pas","languageId":"pascal","version":-3,"text":"x"})"},
      {read<TextDocumentItem>, R"({"uri": "a.pas", "languageId": "pascal", "version": 1, "text": ""})",
       "relative URL without a base: \"a.pas\""},
      {read<TextDocumentItem>, R"({"uri": "file:///a", "languageId": "p", "version": 2147483648, "text": ""})",
       "invalid value: integer `2147483648`, expected i32"},
      {read<TextDocumentItem>, R"({"uri": "file:///a", "languageId": "p", "version": 1.5, "text": ""})",
       "invalid type: floating point `1.5`, expected i32"},
      {read<MarkupContent>, R"({"kind": "markdown", "value": "*x*"})", R"({"kind":"markdown","value":"*x*"})"},
      {read<MarkupContent>, R"({"kind": "html", "value": ""})",
       "unknown variant `html`, expected `plaintext` or `markdown`"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(c.text), c.result) << c.text;
}

}  // namespace
}  // namespace support::lsp
