// Decoding the editor's request values with their exact messages, and the
// wire form of its results.

#include "lumenar/editor/values.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/json/parse.h"
#include "support/json/write.h"

namespace lumenar::editor {
namespace {

namespace json = support::json;

// A typo in a test's JSON is recorded as a failure that quotes the text, and a default value is
// returned so that the remaining rows still run.
json::Value values_parse(std::string_view text) {
  support::Result<json::Value> v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(v).value() : json::Value();
}

// Mentions the editable flag only for design mode, so a flag sent along with preview does not show
// in the string.
std::string outcome(const support::Result<DocEditorMode>& r) {
  if (!r) return "error: " + r.error().message();
  return r->kind == DocEditorMode::Kind::Preview ? "preview" : (r->content_editable ? "design editable" : "design");
}

TEST(DocEditorModeDecoding, TagAndFieldBesideIt) {
  struct Case {
    const char* params;
    const char* expected;
  };
  // The tag may be a name or an index, so "design" and 1 are the same mode, and 2 is out of range.
  // A negative, fractional, boolean or null tag is refused by type instead. The field beside the
  // tag is looked at only for design: "yes" passes unnoticed under preview, while 1 under design
  // is a type error. Under design an absent flag means not editable, but an explicit null is
  // refused. Key order and unknown keys such as "other" make no difference.
  const Case cases[] = {
      {R"({"mode": "design"})", "design"},
      {R"({"mode": 1, "contentEditable": true})", "design editable"},
      {R"({"contentEditable": true, "mode": "design", "other": [1]})", "design editable"},
      {R"({"mode": "preview", "contentEditable": true})", "preview"},
      {R"({"mode": 0, "contentEditable": "yes"})", "preview"},
      {R"({"mode": 2})", "error: invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {R"({"mode": "Design"})", "error: unknown variant `Design`, expected `preview` or `design`"},
      {R"({"contentEditable": true})", "error: missing field `mode`"},
      {R"({"mode": null})", "error: invalid type: null, expected variant identifier"},
      {R"({"mode": -1})", "error: invalid type: integer `-1`, expected variant identifier"},
      {R"({"mode": 1.0})", "error: invalid type: floating point `1.0`, expected variant identifier"},
      {R"({"mode": true})", "error: invalid type: boolean `true`, expected variant identifier"},
      {R"({"mode": "design", "contentEditable": 1})", "error: invalid type: integer `1`, expected a boolean"},
      {R"({"mode": "design", "contentEditable": null})", "error: invalid type: null, expected a boolean"},
      {R"([])", "error: invalid type: sequence, expected internally tagged enum DocEditorMode"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(decode_doc_editor_mode(values_parse(c.params))), c.expected) << c.params;
}

// The leftover entries of a params object, as the params record hands them
// over: the record's own keys are not among them.
TEST(DocEditorModeDecoding, FromLeftoverEntries) {
  // Kept in a named variable because the list below holds pointers to its members, and these must
  // stay valid until the decoding is done.
  const json::Value params = values_parse(R"({"layout": "compact", "mode": "design", "contentEditable": true})");
  std::vector<const json::Member*> rest;
  for (const json::Member& m : params.as_object())
    if (m.key != "layout") rest.push_back(&m);
  EXPECT_EQ(outcome(decode_doc_editor_mode(rest)), "design editable");
  // With no entries at all the tag is missing, and the message is the same as for an object
  // without "mode".
  EXPECT_EQ(outcome(decode_doc_editor_mode(std::span<const json::Member* const>())), "error: missing field `mode`");
}

TEST(EnumerationDecoding, StringOrSingleKeyMap) {
  struct Case {
    const char* value;
    const char* layout;
    const char* line_ending;
  };
  // Each value is read as both enumerations, and the columns hold the enumerator's number or the
  // message. The rows also fix the order of checks in the map form: the key's name comes first,
  // then its content, then the number of keys. So {"compact": null, "normal": null} fails as a
  // layout for having two keys, but as a line ending for the unknown name "compact", and
  // {"compact": 0} complains about the content only where the name is known. Names are
  // case-sensitive: "CRLF" is unknown to both.
  const Case cases[] = {
      {R"("compact")", "0", "error: unknown variant `compact`, expected `lf` or `crLf`"},
      {R"({"compact": null})", "0", "error: unknown variant `compact`, expected `lf` or `crLf`"},
      {R"("normal")", "1", "error: unknown variant `normal`, expected `lf` or `crLf`"},
      {R"("crLf")", "error: unknown variant `crLf`, expected `compact` or `normal`", "1"},
      {R"({"lf": null})", "error: unknown variant `lf`, expected `compact` or `normal`", "0"},
      {R"("CRLF")", "error: unknown variant `CRLF`, expected `compact` or `normal`",
       "error: unknown variant `CRLF`, expected `lf` or `crLf`"},
      {R"({"compact": 0})", "error: invalid type: integer `0`, expected unit",
       "error: unknown variant `compact`, expected `lf` or `crLf`"},
      {R"({})", "error: invalid value: map, expected map with a single key",
       "error: invalid value: map, expected map with a single key"},
      {R"({"compact": null, "normal": null})", "error: invalid value: map, expected map with a single key",
       "error: unknown variant `compact`, expected `lf` or `crLf`"},
      {R"(0)", "error: invalid type: integer `0`, expected string or map",
       "error: invalid type: integer `0`, expected string or map"},
      {R"(null)", "error: invalid type: null, expected string or map",
       "error: invalid type: null, expected string or map"},
      {R"(["compact"])", "error: invalid type: sequence, expected string or map",
       "error: invalid type: sequence, expected string or map"},
  };
  // Generic so that one lambda prints both result types. Casting to int ties the table to the
  // enumerators' values: compact and lf are 0, normal and crLf are 1.
  auto show = [](const auto& r) { return r ? std::to_string(static_cast<int>(*r)) : "error: " + r.error().message(); };
  for (const Case& c : cases) {
    const json::Value v = values_parse(c.value);
    EXPECT_EQ(show(decode_layout(v)), c.layout) << c.value;
    EXPECT_EQ(show(decode_line_ending(v)), c.line_ending) << c.value;
  }
}

// Prints the variant that was chosen and then each URI after a space. An empty list leaves just
// the word, so an empty project scope still differs from an empty document scope.
std::string show_scope(const support::Result<Scope>& r) {
  if (!r) return "error: " + r.error().message();
  std::string out;
  if (const ProjectScope* p = std::get_if<ProjectScope>(&*r)) {
    out = "projects";
    for (const auto& id : p->projects) out += " " + id.uri.str();
  } else {
    out = "documents";
    for (const auto& id : std::get<DocumentScope>(*r).documents) out += " " + id.uri.str();
  }
  return out;
}

TEST(ScopeDecoding, VariantsInOrderAndOneMessageForBothFailing) {
  // Built at run time from the decoder's own constant, which is why the table's expected column
  // holds std::string and not a plain pointer.
  const std::string mismatch = "error: " + std::string(kScopeMismatch);
  struct Case {
    const char* value;
    std::string expected;
  };
  // The projects variant is tried first, so an empty "projects" list still wins over a filled
  // "documents" list. Extra keys are ignored, both beside the lists and inside an identifier. An
  // identifier may also be a one-element array, but not an empty one, one with two elements, or a
  // bare string. A relative URI such as "App.dproj" fails its variant, and the specific reason is
  // replaced by the common message.
  const Case cases[] = {
      {R"({"projects": [], "documents": [{"uri": "file:///a/B.pas"}]})", "projects"},
      {R"({"projects": [{"uri": "file:///a/App.dproj", "extra": 1}], "x": 0})", "projects file:///a/App.dproj"},
      {R"({"documents": [{"uri": "file:///a/B.pas"}]})", "documents file:///a/B.pas"},
      {R"({"documents": [["file:///a/B.pas"]]})", "documents file:///a/B.pas"},
      // A bad "projects" list falls through to the documents variant.
      {R"({"projects": 3, "documents": []})", "documents"},
      {R"({"projects": [{"uri": "App.dproj"}]})", mismatch},
      {R"({"documents": [[]]})", mismatch},
      {R"({"documents": [["file:///a", "file:///b"]]})", mismatch},
      {R"({"documents": ["file:///a/B.pas"]})", mismatch},
      {R"({"documents": [{"url": "file:///a/B.pas"}]})", mismatch},
      {R"({})", mismatch},
      {R"([])", mismatch},
      {R"(null)", mismatch},
      {R"("file:///a/App.dproj")", mismatch},
  };
  for (const Case& c : cases) EXPECT_EQ(show_scope(decode_scope(values_parse(c.value))), c.expected) << c.value;
}

// Read from text, the one message carries the value's position.
TEST(ScopeDecoding, MessageCarriesPosition) {
  // The two leading blanks put the bracket in the third column, counted from 1. The rows above
  // decode values that are already parsed, so their message has no position.
  auto bad = json::from_text<Scope>(R"(  [])");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), std::string(kScopeMismatch) + " at line 1 column 3");
}

SymbolLocation location(const char* uri, uint32_t line) {
  return SymbolLocation{*support::url::Url::parse(uri), {{line, 2}, {line + 1, 5}}, {{line, 4}, {line, 9}}};
}

std::string text(const json::Value& v) { return json::to_text(v); }

TEST(ResultEncoding, KeysInWireOrder) {
  // Only the required fields are set. The expected text shows what that leaves out: detail,
  // elementId, cref, tags and children have no key at all, while isOverload is written even when
  // it is false.
  StructureNode bare;
  bare.name = "TShape";
  bare.kind = 5;
  bare.visibility = 4;
  bare.location = location("file:///a/U.pas", 3);
  EXPECT_EQ(text(encode_structure_node(bare)),
            R"({"name":"TShape","kind":5,"visibility":4,"location":{"uri":"file:///a/U.pas",)"
            R"("range":{"start":{"line":3,"character":2},"end":{"line":4,"character":5}},)"
            R"("selectionRange":{"start":{"line":3,"character":4},"end":{"line":3,"character":9}}},"isOverload":false})");

  // Nested children, an empty detail kept, tags when present (even empty).
  StructureNode root = bare;
  root.detail = "";
  root.element_id = "ShapeUnit.TShape";
  root.cref = "T:ShapeUnit.TShape";
  root.is_overload = true;
  root.tags = std::vector<std::int32_t>{};
  // Child and grandchild start as copies of the bare node, which keeps their locations valid and
  // leaves only the fields under test to be set.
  StructureNode child = bare;
  child.name = "Draw";
  StructureNode grandchild = bare;
  grandchild.name = "X";
  grandchild.tags = std::vector<std::int32_t>{1};
  // push_back stores a copy, so each node must be complete before it is added to its parent: first
  // the grandchild, then the child, then the root.
  child.children.push_back(grandchild);
  root.children.push_back(child);
  // A second child without children of its own, used below to show that the key is dropped for a
  // leaf at any depth, not just for the root.
  root.children.push_back(bare);
  const json::Value v = encode_structure_node(root);
  std::vector<std::string> keys;
  // Collected by walking the members, so the comparison below checks their order as well as their
  // presence. Parsing text and looking keys up by name would not notice a reordering.
  for (const json::Member& m : v.as_object()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "kind", "visibility", "detail", "location", "elementId", "cref",
                                             "isOverload", "tags", "children"}));
  EXPECT_EQ(text(*v.as_object().find("detail")), R"("")");
  EXPECT_EQ(text(*v.as_object().find("tags")), "[]");
  const json::Array& kids = v.as_object().find("children")->as_array();
  // Guards the indexing of kids[0] and kids[1] below.
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(text(*kids[0].as_object().find("name")), R"("Draw")");
  EXPECT_EQ(text(*kids[0].as_object().find("children")->as_array()[0].as_object().find("tags")), "[1]");
  // find returns null for an absent key, so this tells a missing "children" from one written as an
  // empty array.
  EXPECT_EQ(kids[1].as_object().find("children"), nullptr);
  // The record encoder of a list goes through the same writer.
  EXPECT_EQ(text(*json::to_value(std::vector<StructureNode>{root})), "[" + text(v) + "]");

  // Here the absent element is written as an explicit null, unlike the optional fields of a
  // structure node, whose keys are left out.
  EnclosingElementResponse none{std::nullopt, {{1, 0}, {2, 0}}};
  EXPECT_EQ(text(*json::to_value(none)),
            R"({"element":null,"range":{"start":{"line":1,"character":0},"end":{"line":2,"character":0}}})");
  // With an element present, the object holds two different ranges: the one inside the element's
  // location and the response's own, which comes last.
  EnclosingElementResponse some{ElementInfo{"U.T", location("file:///a/U.pas", 0)}, {{0, 0}, {0, 1}}};
  EXPECT_EQ(text(*json::to_value(some)),
            R"({"element":{"elementId":"U.T","location":{"uri":"file:///a/U.pas",)"
            R"("range":{"start":{"line":0,"character":2},"end":{"line":1,"character":5}},)"
            R"("selectionRange":{"start":{"line":0,"character":4},"end":{"line":0,"character":9}}}},)"
            R"("range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}}})");

  // The fields are given by position: range, severity, an absent optional, source and message. The
  // absent one leaves no key between "severity" and "source" in the text.
  DocumentDiagnostic diag{{*support::url::Url::parse("file:///a/U.pas")},
                          {support::lsp::Diagnostic{{{4, 1}, {4, 3}}, 2, std::nullopt, "lumenar", "Bad cref"}}};
  EXPECT_EQ(text(*json::to_value(diag)),
            R"({"textDocument":{"uri":"file:///a/U.pas"},"diagnostics":[{"range":{"start":{"line":4,"character":1},)"
            R"("end":{"line":4,"character":3}},"severity":2,"source":"lumenar","message":"Bad cref"}]})");
}

// Every params record read from its JSON forms: the value read back, or the
// exact message of the first problem met.
TEST(ParamsDecoding, RecordsInEveryForm) {
  // Holds the whole identifier object, not just the address, so rows can splice it in as a
  // "textDocument" value or as the first element of an array.
  const std::string uri = R"({"uri": "file:///c:/p/Unit1.pas"})";
  // Each reader below decodes one record type and returns "ok" with a few telling fields, or
  // "error: " with the message. This common signature lets a single table drive them all.
  auto structure = [](const json::Value& v) -> std::string {
    auto r = json::from_value<DocumentStructureParams>(v);
    return r ? "ok " + r->text_document.uri.str() : "error: " + r.error().message();
  };
  // Reads the same shape as the structure reader, but the record's name appears in the length
  // message, so the two types need rows of their own.
  auto folding = [](const json::Value& v) -> std::string {
    auto r = json::from_value<DocCommentFoldingRangeParams>(v);
    return r ? "ok " + r->text_document.uri.str() : "error: " + r.error().message();
  };
  // Prints just the element id. The document must still decode for the result to be "ok", which is
  // how the row with an extra "version" key passes.
  auto resolve = [](const json::Value& v) -> std::string {
    auto r = json::from_value<ResolveElementParams>(v);
    return r ? "ok " + r->element_id : "error: " + r.error().message();
  };
  // Shows mode, layout and output path together, because the mode is not a nested object: its keys
  // lie in the same params object as the others.
  auto load = [](const json::Value& v) -> std::string {
    auto r = json::from_value<LoadDocumentationParams>(v);
    if (!r) return "error: " + r.error().message();
    std::string mode = r->mode.kind == DocEditorMode::Kind::Preview
                           ? "preview"
                           : (r->mode.content_editable ? "design editable" : "design");
    return "ok " + mode + (r->layout == DocEditorLayout::Compact ? " compact " : " normal ") + r->output_path.string();
  };
  // The width is printed in full, so the largest 64-bit value, 18446744073709551615, has to come
  // back digit for digit.
  auto format = [](const json::Value& v) -> std::string {
    auto r = json::from_value<DocCommentFormat>(v);
    if (!r) return "error: " + r.error().message();
    return "ok " + std::to_string(r->max_width) + (r->line_ending == DocCommentLineEnding::Lf ? " lf" : " crLf");
  };
  // The version is printed because this record requires it in its document identifier, whereas the
  // resolve record accepts an identifier without one. "whole" is also what an absent isSummary
  // gives.
  auto save = [](const json::Value& v) -> std::string {
    auto r = json::from_value<SaveDocumentationParams>(v);
    if (!r) return "error: " + r.error().message();
    return "ok v" + std::to_string(r->text_document.version) + (r->is_summary ? " summary " : " whole ") +
           std::to_string(r->format.max_width);
  };
  // Prints only the variant and the number of entries; the URIs themselves are compared in the
  // scope tests above.
  auto check = [](const json::Value& v) -> std::string {
    auto r = json::from_value<CheckDocParams>(v);
    if (!r) return "error: " + r.error().message();
    if (const auto* p = std::get_if<ProjectScope>(&r->scope))
      return "ok projects " + std::to_string(p->projects.size());
    return "ok documents " + std::to_string(std::get<DocumentScope>(r->scope).documents.size());
  };
  auto format_doc = [](const json::Value& v) -> std::string {
    auto r = json::from_value<FormatDocParams>(v);
    return r ? "ok " + std::to_string(r->format.max_width) : "error: " + r.error().message();
  };
  auto position = [](const json::Value& v) -> std::string {
    auto r = json::from_value<TextDocumentPositionParams>(v);
    if (!r) return "error: " + r.error().message();
    return "ok " + std::to_string(r->position.line) + ":" + std::to_string(r->position.character);
  };
  // A fragment without braces and without "mode": each row adds its own mode, or leaves it out,
  // and closes the object. The row that appends a second "layout" gets its error from that later
  // value, 0, and not from "compact".
  const std::string load_keys = R"("textDocument": )" + uri +
                                R"(, "elementId": "TFoo", "layout": "compact", "outputPath": "/tmp/page.html")";
  // Leaves out isSummary and format, so the rows can show that the first may be absent and the
  // second be given as an object or as an array.
  const std::string save_keys = R"("textDocument": {"uri": "file:///c:/p/Unit1.pas", "version": 3}, )"
                                R"("elementId": "TFoo", "html": "<p/>")";
  struct Case {
    // Each lambda has a type of its own, so std::function is what allows them to share one column.
    std::function<std::string(const json::Value&)> read;
    std::string params;
    std::string expected;
  };
  // Most records also accept an array with their fields in order; LoadDocumentationParams does
  // not. Too few elements name the record and its size, too many give "expected fewer elements".
  // The save row with three elements reports length 4: isSummary at index 3 has a default and is
  // passed over, so the first required gap is format at index 4. Likewise [80] is a full format,
  // as the line ending defaults to crLf, though an explicit null is refused. The mode is read
  // after the record's own keys, so {"mode": 7} with no elementId reports the missing field, not
  // the bad index.
  const Case cases[] = {
      {structure, R"({"textDocument": )" + uri + "}", "ok file:///c:/p/Unit1.pas"},
      {structure, "[" + uri + "]", "ok file:///c:/p/Unit1.pas"},
      {structure, "[]", "error: invalid length 0, expected struct DocumentStructureParams with 1 element"},
      {structure, "[" + uri + "," + uri + "]", "error: invalid length 2, expected fewer elements in array"},
      {structure, "null", "error: invalid type: null, expected struct DocumentStructureParams"},
      {structure, R"({"trace": 1, "textDocument": {"uri": "file:///a.pas", "x": [1]}})", "ok file:///a.pas"},
      {structure, R"({"TextDocument": )" + uri + "}", "error: missing field `textDocument`"},
      {structure, R"({"textDocument": {"uri": "Unit1.pas"}})",
       "error: relative URL without a base: \"Unit1.pas\""},
      {structure, R"({"textDocument": {"uri": 1}})",
       "error: invalid type: integer `1`, expected a string representing an URL"},
      {folding, "[]", "error: invalid length 0, expected struct DocCommentFoldingRangeParams with 1 element"},
      {folding, R"({"textDocument": {"uri": "untitled:Untitled-1"}})", "ok untitled:Untitled-1"},
      {resolve, R"({"textDocument": {"uri": "file:///a.pas", "version": 7}, "elementId": "TFoo.Bar"})",
       "ok TFoo.Bar"},
      {resolve, R"({"textDocument": {"uri": "file:///a.pas"}})", "error: missing field `elementId`"},
      {resolve, R"([{"uri": "file:///a.pas"}, "X"])", "ok X"},
      {resolve, R"([{"uri": "file:///a.pas"}])",
       "error: invalid length 1, expected struct ResolveElementParams with 2 elements"},
      {resolve, R"({"elementId": null, "textDocument": {"uri": "file:///a.pas"}})",
       "error: invalid type: null, expected a string"},
      {position, R"({"textDocument": {"uri": "file:///a.pas"}, "position": {"line": 5, "character": 17}})",
       "ok 5:17"},
      {load, "{" + load_keys + R"(, "mode": "preview", "contentEditable": true})", "ok preview compact /tmp/page.html"},
      {load, "{" + load_keys + R"(, "mode": "design"})", "ok design compact /tmp/page.html"},
      {load, "{" + load_keys + R"(, "mode": "design", "contentEditable": true})",
       "ok design editable compact /tmp/page.html"},
      {load, "{" + load_keys + R"(, "mode": 1})", "ok design compact /tmp/page.html"},
      {load, "{" + load_keys + R"(, "mode": 2})",
       "error: invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {load, "{" + load_keys + R"(, "mode": "Design"})",
       "error: unknown variant `Design`, expected `preview` or `design`"},
      {load, "{" + load_keys + R"(, "mode": null})", "error: invalid type: null, expected variant identifier"},
      {load, "{" + load_keys + R"(, "mode": -1})", "error: invalid type: integer `-1`, expected variant identifier"},
      {load, "{" + load_keys + "}", "error: missing field `mode`"},
      {load, "{" + load_keys + R"(, "mode": "design", "contentEditable": 1})",
       "error: invalid type: integer `1`, expected a boolean"},
      {load, R"({"textDocument": )" + uri + R"(, "elementId": "T", "mode": "preview", "outputPath": "/o"})",
       "error: missing field `layout`"},
      {load, R"({"textDocument": )" + uri + R"(, "elementId": "T", "mode": "design", "outputPath": "/o"})",
       "error: missing field `layout`"},
      {load, "{" + load_keys + R"(, "layout": 0, "mode": "preview"})",
       "error: invalid type: integer `0`, expected string or map"},
      {load, R"({"textDocument": )" + uri + R"(, "elementId": "T", "mode": "preview", "layout": "normal",
                 "outputPath": 5})",
       "error: invalid type: integer `5`, expected path string"},
      // A present key's bad value before an absent required key; the mode last.
      {load, R"({"layout": "wide"})", "error: unknown variant `wide`, expected `compact` or `normal`"},
      {load, R"({"mode": 7, "textDocument": )" + uri + "}", "error: missing field `elementId`"},
      {load, "{}", "error: missing field `textDocument`"},
      {load, "[" + uri + R"(, "T", "preview", "compact", "/o"])",
       "error: invalid type: sequence, expected struct LoadDocumentationParams"},
      {format, R"({"maxWidth": 80})", "ok 80 crLf"},
      {format, "[80]", "ok 80 crLf"},
      {format, R"([80, "lf"])", "ok 80 lf"},
      {format, R"({"maxWidth": 0, "lineEnding": {"lf": null}})", "ok 0 lf"},
      {format, R"({"maxWidth": 18446744073709551615})", "ok 18446744073709551615 crLf"},
      {format, R"({"maxWidth": -1})", "error: invalid value: integer `-1`, expected u64"},
      {format, R"({"maxWidth": 80.0})", "error: invalid type: floating point `80.0`, expected u64"},
      {format, R"({"lineEnding": "lf"})", "error: missing field `maxWidth`"},
      {format, R"({"maxWidth": 8, "lineEnding": null})", "error: invalid type: null, expected string or map"},
      {format, R"({"maxWidth": 8, "lineEnding": "LF"})", "error: unknown variant `LF`, expected `lf` or `crLf`"},
      {format, R"({"maxWidth": 8, "lineEnding": {"lf": 1}})", "error: invalid type: integer `1`, expected unit"},
      {format, R"({"maxWidth": 8, "lineEnding": {}})", "error: invalid value: map, expected map with a single key"},
      {save, "{" + save_keys + R"(, "format": {"maxWidth": 72}})", "ok v3 whole 72"},
      {save, "{" + save_keys + R"(, "isSummary": true, "format": [72]})", "ok v3 summary 72"},
      {save, "{" + save_keys + R"(, "isSummary": null, "format": [72]})",
       "error: invalid type: null, expected a boolean"},
      {save, R"([{"uri": "file:///a.pas", "version": 1}, "T", "<p/>"])",
       "error: invalid length 4, expected struct SaveDocumentationParams with 5 elements"},
      {save, R"([{"uri": "file:///a.pas", "version": 1}, "T", "<p/>", true, [1]])", "ok v1 summary 1"},
      {save, R"({"textDocument": {"uri": "file:///a.pas"}, "elementId": "T", "html": "", "format": [1]})",
       "error: missing field `version`"},
      {check, R"({"scope": {"projects": []}})", "ok projects 0"},
      {check, R"({"scope": {"documents": [{"uri": "file:///a.pas"}]}})", "ok documents 1"},
      {check, R"({"scope": {"documents": [["file:///a.pas"]]}})", "ok documents 1"},
      {check, R"({"scope": {"projects": [{"uri": "file:///a.dproj"}], "documents": [{"uri": "file:///a.pas"}]}})",
       "ok projects 1"},
      {check, R"({"scope": {}})", "error: data did not match any variant of untagged enum Scope"},
      {check, R"({"scope": [[{"uri": "file:///a.pas"}]]})",
       "error: data did not match any variant of untagged enum Scope"},
      {check, R"({"scope": {"projects": [{}]}})", "error: data did not match any variant of untagged enum Scope"},
      {check, R"({"scope": {"projects": [{"uri": "a.dproj"}]}})",
       "error: data did not match any variant of untagged enum Scope"},
      {check, "null", "error: invalid type: null, expected struct CheckDocParams"},
      {check, "[]", "error: invalid length 0, expected struct CheckDocParams with 1 element"},
      {format_doc, R"({"scope": {"projects": []}, "format": {"maxWidth": 100}})", "ok 100"},
      {format_doc, R"([{"projects": []}])",
       "error: invalid length 1, expected struct FormatDocParams with 2 elements"},
  };
  // The params text is printed on failure, since the comparison alone would not say which row
  // broke.
  for (const Case& c : cases) EXPECT_EQ(c.read(values_parse(c.params)), c.expected) << c.params;
}

// Edits are answered under "documentChanges" only, with the request's
// version.
TEST(ResultEncoding, WorkspaceEditUnderDocumentChanges) {
  WorkspaceEdit edit;
  TextDocumentEdit doc;
  doc.text_document.uri = *support::url::Url::parse("file:///c:/p/Unit1.pas");
  // Sent back beside the URI in the expected text, so the client can tell which state of the
  // document the ranges refer to.
  doc.text_document.version = 4;
  // The C++ literal holds a real carriage return and line feed, while the raw string below holds
  // backslash escapes: the encoder has to escape both characters and leave the slashes as they
  // are.
  doc.edits.push_back(TextEdit{{{1, 2}, {3, 0}}, "/// x\r\n"});
  edit.document_changes.push_back(std::move(doc));
  EXPECT_EQ(json::to_text(*json::to_value(edit)),
            R"({"documentChanges":[{"textDocument":{"uri":"file:///c:/p/Unit1.pas","version":4},)"
            R"("edits":[{"range":{"start":{"line":1,"character":2},"end":{"line":3,"character":0}},)"
            R"("newText":"/// x\r\n"}]}]})");
}

}  // namespace
}  // namespace lumenar::editor
