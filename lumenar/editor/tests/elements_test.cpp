// The structure, enclosing-element, resolve-element and folding requests
// through their routes, over a fixture project parsed by the real front end.

#include "lumenar/editor/elements.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "korvex/db/input_ops.h"
#include "korvex/db/views.h"
#include "korvex/engine/unwind.h"
#include "korvex/server/routing.h"
#include "korvex/server/workspace.h"
#include "lumenar/editor/routes.h"
#include "platform/fs/temp_dir.h"
#include "support/json/parse.h"
#include "support/json/write.h"

namespace lumenar::editor {
namespace {

namespace db = korvex::db;
namespace json = support::json;
namespace ks = korvex::server;

const std::string kDir = std::string(LUMENAR_TESTDATA_DIR) + "/editor";
const std::string kGolden = std::string(LUMENAR_TESTDATA_DIR) + "/editor-golden";
// Serves both to build document URIs and as the text that masked() takes out of an answer, so the
// golden files do not depend on where the test data lies.
const std::string kDirUrl = "file://" + kDir;

// Reports malformed text as a test failure and still returns a value, a default one, because a
// function with a result cannot use the fatal ASSERT macros.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(v).value() : json::Value();
}

// The search resumes behind the inserted text, so a replacement that itself contains `from` is not
// replaced again. `from` must not be empty: it would match at each position and the loop would not
// end.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// The fixture folder's URL as file:///FIXTURE.
std::string masked(const json::Value& v) { return replace_all(json::to_pretty_text(v), kDirUrl, "file:///FIXTURE"); }

// With the update variable set to exactly "1" the golden is rewritten and nothing is compared.
// Both branches add one line break to the text, so a written file matches on the next run. A
// golden that is missing reads as empty and fails, since the expected side holds at least that
// line break.
void compare_golden(const std::string& name, const std::string& text) {
  const std::string path = kGolden + "/" + name;
  if (const char* update = std::getenv("LUMENAR_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << text << "\n";
    return;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(text + "\n", golden.str()) << "golden " << path;
}

// Runs requests in process, without a transport. structure() and enclosing() go through ok(),
// which goes through call() to call_value() and the router; resolve() enters at call_value().
// Tests that expect an error use call(), since ok() counts an error as a test failure.
struct EditorProject {
  ks::Server server{ks::ServerConfig{}};
  ks::Router router;
  db::Project project;
  std::int32_t next_id = 1;

  // Without a project the routes and environment options are still set up, but no project group
  // is. Tests use that state to see the requests fail, or to register a project of their own from
  // a temporary folder.
  explicit EditorProject(bool with_project = true) {
    add_editor_routes(router);
    db::env_options::set(server.db(), db::EnvOptions{});
    if (!with_project) return;
    const db::SourceFile main = *server.db().intern_existing_file(kDir + "/Editor.dpr");
    project = db::project::create(server.db(), db::ProjectData{"Editor", {}, main, main});
    db::project_group::set_projects(server.db(), {project});
  }

  static std::string uri(const std::string& name) { return kDirUrl + "/" + name; }

  // Takes a fresh id for each request, so no two requests of one EditorProject share an id.
  ks::Response call_value(std::string method, const json::Value& params) {
    return router.dispatch_message(server, ks::Request{ks::RequestId{next_id++}, std::move(method), params});
  }
  ks::Response call(std::string method, std::string_view params) {
    return call_value(std::move(method), parse(params));
  }

  // A handler may answer with ready-made text or with a JSON value. The text is parsed back here,
  // so callers see the same type either way. After an error the expectation has already failed,
  // and with no result the caller gets a default value.
  json::Value ok(std::string method, const std::string& params) {
    ks::Response r = call(method, params);
    EXPECT_FALSE(r.error) << method << " " << params << ": " << (r.error ? r.error->message : "");
    if (r.result_text) return parse(*r.result_text);  // an answer written as text
    return r.result ? *r.result : json::Value();
  }

  // Leaves the outer object open: the caller appends further fields, each led by a comma, and the
  // closing brace. For instance doc("Plain.pas") + "}" is a complete parameter object.
  std::string doc(const std::string& name) const { return R"({"textDocument": {"uri": ")" + uri(name) + R"("})"; }

  json::Value structure(const std::string& name) { return ok("lumenar/structure", doc(name) + "}"); }

  json::Value enclosing(const std::string& name, std::uint32_t line, std::uint32_t character) {
    return ok("lumenar/enclosingElement", doc(name) + R"(, "position": {"line": )" + std::to_string(line) +
                                              R"(, "character": )" + std::to_string(character) + "}}");
  }

  // Builds the parameters as a JSON object instead of pasting text, so an id needs no escaping by
  // hand. An id that matches nothing is not an error here: the answer is null, which callers test
  // with is_null().
  json::Value resolve(const std::string& name, const std::string& id) {
    json::Object params;
    params.set("textDocument", parse(R"({"uri": ")" + uri(name) + R"("})"));
    params.set("elementId", id);
    ks::Response r = call_value("lumenar/resolveElement", json::Value(std::move(params)));
    EXPECT_FALSE(r.error) << id;
    return r.result ? *r.result : json::Value();
  }
};

// Every element id of a structure answer, depth first, without recursion.
std::vector<std::string> element_ids(const json::Value& nodes) {
  std::vector<std::string> out;
  std::vector<const json::Value*> stack;
  // Pushed last to first so that the first node is popped first. For top-level nodes A and B, B
  // goes on before A; A comes off and its children land above B, which gives the order of the
  // document.
  for (auto it = nodes.as_array().rbegin(); it != nodes.as_array().rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    // Refers to the object inside `nodes`, not to the stack slot, so it stays valid after the pop
    // and after the pushes below. A node without an id adds nothing to the result, but its
    // children are still visited.
    const json::Object& node = stack.back()->as_object();
    stack.pop_back();
    if (const json::Value* id = node.find("elementId")) out.push_back(id->as_string());
    if (const json::Value* children = node.find("children"))
      for (auto it = children->as_array().rbegin(); it != children->as_array().rend(); ++it) stack.push_back(&*it);
  }
  return out;
}

// Accepts both integer kinds of a JSON value. A missing field becomes -1000, which none of the
// expected values equals, so the comparison fails with a readable number instead of reading
// through a null pointer.
std::int64_t number(const json::Value* v) {
  if (v == nullptr) return -1000;
  return v->kind() == json::Kind::Unsigned ? static_cast<std::int64_t>(v->as_unsigned()) : v->as_signed();
}

// Each step is dereferenced unchecked, so the argument must be an object with range, start and
// line. Callers that may hold a null answer check it first.
std::uint32_t start_line(const json::Value& location) {
  return static_cast<std::uint32_t>(
      location.as_object().find("range")->as_object().find("start")->as_object().find("line")->as_unsigned());
}

TEST(EditorElements, StructureMatchesGolden) {
  EditorProject p;
  const json::Value nodes = p.structure("Widgets.pas");
  compare_golden("structure.json", masked(nodes));
  // Kinds, members as children, and the sections after every declaration.
  std::map<std::string, const json::Object*> by_id;
  // Here the visiting order does not matter, as the nodes are gathered by id. The map keeps
  // pointers into `nodes`, which therefore has to stay alive and unchanged until the end of the
  // test.
  std::vector<const json::Value*> stack;
  for (const json::Value& n : nodes.as_array()) stack.push_back(&n);
  while (!stack.empty()) {
    const json::Object& node = stack.back()->as_object();
    stack.pop_back();
    if (const json::Value* id = node.find("elementId")) by_id[id->as_string()] = &node;
    if (const json::Value* children = node.find("children"))
      for (const json::Value& c : children->as_array()) stack.push_back(&c);
  }
  // Pairs of element id and the number expected in the node's "kind". The ids reach into types as
  // well, which is why the whole tree was flattened above.
  const std::pair<const char*, std::int64_t> kinds[] = {
      {"Widgets.TPoint.&op_Addition(TPoint,TPoint)", 25}, {"Widgets.TWidget.Create", 9},
      {"Widgets.Twice", 12}, {"Widgets.TPoint", 23}, {"Widgets.TColour.clRed", 22}, {"Widgets.TColour", 10},
      {"Widgets.TWidget", 5}, {"Widgets.TWidget.Draw", 6}, {"Widgets.TWidget.Name", 7},
      {"Widgets.TWidget.FName", 8}, {"Widgets.Limit", 14}, {"Widgets.Current", 13},
  };
  for (const auto& [id, kind] : kinds) {
    // Must come before the indexing below: operator[] would insert a null pointer for an id that
    // is missing, and the next line would read through it. The fatal form ends the test there.
    ASSERT_TRUE(by_id.count(id)) << id;
    EXPECT_EQ(number(by_id[id]->find("kind")), kind) << id;
  }
  // The parameter types in the id tell this Draw from the plain "Widgets.TWidget.Draw" checked
  // above; it must be flagged as an overload.
  EXPECT_TRUE(by_id["Widgets.TWidget.Draw(Integer,Boolean)"]->find("isOverload")->as_bool());
  EXPECT_EQ(by_id["Widgets.TWidget"]->find("children")->as_array().size(), 6u);
  EXPECT_EQ(by_id["Widgets.TWidget.Create"]->find("children"), nullptr);
  // The forward declaration gives way to the full one.
  EXPECT_EQ(start_line(*by_id["Widgets.TWidget"]->find("location")), 17u);
  // Turns true at the first section and stays true. With declaration, section, declaration the
  // third node finds it set and fails, so the loop proves that sections come last and not merely
  // that they are present.
  bool in_sections = false;
  std::vector<std::string> sections;
  for (const json::Value& n : nodes.as_array()) {
    const json::Object& node = n.as_object();
    // A missing element id is what marks a section here. Such nodes cannot be resolved later, and
    // they must not carry the "cref" or "detail" fields either.
    const bool section = node.find("elementId") == nullptr;
    EXPECT_TRUE(section || !in_sections) << "a declaration after a section";
    in_sections = in_sections || section;
    if (!section) continue;
    sections.push_back(node.find("name")->as_string());
    EXPECT_EQ(number(node.find("kind")), 3);
    EXPECT_EQ(number(node.find("visibility")), 4);
    EXPECT_EQ(node.find("cref"), nullptr);
    EXPECT_EQ(node.find("detail"), nullptr);
  }
  // Compares names and order at once: a section that is added, lost or moved fails here.
  EXPECT_EQ(sections, (std::vector<std::string>{"unit Widgets", "interface section", "implementation section",
                                                "implementation uses", "Plain", "initialization section",
                                                "finalization section"}));
  // No node carries "tags"; a node without members has no "children".
  const std::string text = json::to_text(nodes);
  // Searching the serialised text covers nodes at every depth in one go. The second pattern relies
  // on to_text writing no space after a colon, as the range text in the next test does too.
  EXPECT_EQ(text.find("\"tags\""), std::string::npos);
  EXPECT_EQ(text.find("\"children\":[]"), std::string::npos);
}

TEST(EditorElements, EnclosingElementAtCarets) {
  EditorProject p;
  struct Case {
    std::uint32_t line, character;
    const char* expected;  // element id, or "null"
  };
  // Each row is a caret and the element it should give. Line and column go into the request
  // unchanged, so an edit to Widgets.pas that shifts lines means renumbering these rows.
  const Case cases[] = {
      // Between declarations: no element, still the whole line's range.
      {5, 17, "null"},
      {5, 0, "null"},
      // The parameter list of a method declaration gives the method.
      {28, 20, "Widgets.TWidget.Draw(Integer,Boolean)"},
      // A method name in the class.
      {27, 15, "Widgets.TWidget.Draw"},
      // A field of the class; a member of a nested record.
      {20, 5, "Widgets.TWidget.FName"},
      {24, 9, "Widgets.TWidget.TPart.Size"},
      {25, 7, "Widgets.TWidget.TPart"},
      // The class heading gives the class.
      {18, 3, "Widgets.TWidget"},
      // A class operator, an enumeration element.
      {14, 22, "Widgets.TPoint.&op_Addition(TPoint,TPoint)"},
      {9, 14, "Widgets.TColour.clRed"},
      // A local variable gives its routine; so does a statement of its body.
      {62, 4, "Widgets.TWidget.Draw(Integer,Boolean)"},
      {64, 4, "Widgets.TWidget.Draw(Integer,Boolean)"},
      {67, 15, "Widgets.Twice"},
      {69, 3, "Widgets.Twice"},
      // Main-file lines whose numbers fall in the include file's declaration:
      // nothing of the main file encloses them.
      {1, 0, "null"},
      {3, 0, "null"},
      // Columns are bytes: "Wide" follows a two-byte character on its line.
      {38, 19, "Widgets.Wide"},
      {38, 18, "null"},
      // A caret past its line's end stays on its line; past the last line.
      {5, 400, "null"},
      {30, 90, "Widgets.TWidget"},
      {5000, 0, "null"},
  };
  for (const Case& c : cases) {
    const json::Value answer = p.enclosing("Widgets.pas", c.line, c.character);
    const json::Object& o = answer.as_object();
    // The answer has exactly two fields, and the range is there even when the element is null. It
    // covers the caret's whole line whatever the column: caret 5:400 gives 5:0 to 6:0, and 5000:0
    // gives 5000:0 to 5001:0 although the file ends earlier.
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(json::to_text(*o.find("range")),
              "{\"start\":{\"line\":" + std::to_string(c.line) + ",\"character\":0},\"end\":{\"line\":" +
                  std::to_string(c.line + 1) + ",\"character\":0}}");
    const json::Value& element = *o.find("element");
    // Maps a JSON null to the word "null", so one column of the table can hold both outcomes.
    const std::string got = element.is_null() ? "null" : element.as_object().find("elementId")->as_string();
    EXPECT_EQ(got, c.expected) << c.line << ":" << c.character;
  }
}

TEST(EditorElements, EnclosingElementLocationIsTheLatestOne) {
  EditorProject p;
  // A method caret in the class answers the method with the location of its
  // implementation; both ends of a declaration's span count.
  const json::Value in_class = p.enclosing("Widgets.pas", 29, 6);
  // A reference into in_class. The answer has to be kept in a named variable, since a temporary
  // would be gone after its statement and leave this dangling.
  const json::Value& element = *in_class.as_object().find("element");
  ASSERT_FALSE(element.is_null());
  EXPECT_EQ(element.as_object().find("elementId")->as_string(), "Widgets.TWidget.Name");

  const json::Value draw = p.enclosing("Widgets.pas", 28, 6);
  ASSERT_FALSE(draw.as_object().find("element")->is_null());
  const json::Value& loc = *draw.as_object().find("element")->as_object().find("location");
  EXPECT_EQ(start_line(loc), 60u);

  // A round trip: resolve the id to a range, then ask which element encloses each end of that
  // range. Both must give the id back, so the end position counts as inside the declaration
  // although it lies just where the range stops.
  for (const char* id : {"Widgets.TColour", "Widgets.Limit", "Widgets.TPoint.&op_Addition(TPoint,TPoint)"}) {
    const json::Value located = p.resolve("Widgets.pas", id);
    ASSERT_FALSE(located.is_null()) << id;
    const json::Object& range = located.as_object().find("range")->as_object();
    for (const char* end : {"start", "end"}) {
      const json::Object& pos = range.find(end)->as_object();
      const auto line = static_cast<std::uint32_t>(pos.find("line")->as_unsigned());
      const auto character = static_cast<std::uint32_t>(pos.find("character")->as_unsigned());
      const json::Value at = p.enclosing("Widgets.pas", line, character);
      const json::Value& e = *at.as_object().find("element");
      ASSERT_FALSE(e.is_null()) << id << " " << end;
      EXPECT_EQ(e.as_object().find("elementId")->as_string(), id) << end;
    }
  }
}

TEST(EditorElements, EveryStructureIdResolves) {
  EditorProject p;
  const std::vector<std::string> ids = element_ids(p.structure("Widgets.pas"));
  // Guards the loop below, which would pass without checking anything if the structure came back
  // empty or without ids.
  ASSERT_GT(ids.size(), 15u);
  for (const std::string& id : ids) EXPECT_FALSE(p.resolve("Widgets.pas", id).is_null()) << id;

  // Methods and routines resolve to their implementations.
  EXPECT_EQ(start_line(p.resolve("Widgets.pas", "Widgets.TWidget.Create")), 51u);
  EXPECT_EQ(start_line(p.resolve("Widgets.pas", "Widgets.Twice")), 67u);
  // The include's declaration lies in the include file.
  const json::Value included = p.resolve("Widgets.pas", "Widgets.TIncluded");
  ASSERT_FALSE(included.is_null());
  EXPECT_EQ(included.as_object().find("uri")->as_string(), EditorProject::uri("Widgets.inc"));

  // A changed letter case, another unit's id, and no such id: null.
  EXPECT_TRUE(p.resolve("Widgets.pas", "widgets.TWidget").is_null());
  EXPECT_TRUE(p.resolve("Widgets.pas", "Plain.Nothing").is_null());
  EXPECT_TRUE(p.resolve("Widgets.pas", "").is_null());
  // The same id that gave null above resolves when it is asked of its own unit's document. So the
  // null came from the document asked, not from a missing declaration.
  EXPECT_FALSE(p.resolve("Plain.pas", "Plain.Nothing").is_null());
}

TEST(EditorElements, FoldingRangesOfComments) {
  EditorProject p;
  // With nothing to fold the answer is an empty array, not null.
  EXPECT_EQ(json::to_text(p.ok("lumenar/foldingRange", p.doc("Plain.pas") + "}")), "[]");
  const json::Value ranges = p.ok("lumenar/foldingRange", p.doc("Widgets.pas") + "}");
  std::vector<std::uint32_t> lines;
  for (const json::Value& r : ranges.as_array())
    lines.push_back(static_cast<std::uint32_t>(r.as_object().find("start")->as_object().find("line")->as_unsigned()));
  // Only the set of start lines is checked. Sorting removes any dependence on the order in which
  // the ranges are sent.
  std::sort(lines.begin(), lines.end());
  // The include file's comment lies in another file.
  EXPECT_EQ(lines, (std::vector<std::uint32_t>{8, 11, 17, 34}));
}

TEST(EditorElements, FailuresAnswerErrors) {
  EditorProject p;
  struct Case {
    std::string method;
    std::string params;
    std::int32_t code;
    std::string message;
  };
  // The rows cover parameters of the wrong type, a missing field, a method name that differs only
  // in letter case, and a URI that is no file path. Codes and messages are compared in full, so
  // rewording a message means changing its row.
  const Case cases[] = {
      {"lumenar/structure", "null", -32602,
       "Invalid params. invalid type: null, expected struct DocumentStructureParams"},
      {"lumenar/resolveElement", p.doc("Widgets.pas") + "}", -32602, "Invalid params. missing field `elementId`"},
      {"lumenar/Structure", p.doc("Widgets.pas") + "}", -32601, "Method not found: lumenar/Structure"},
      {"lumenar/structure", R"({"textDocument": {"uri": "untitled:Untitled-1"}})", -32603,
       "Failed to convert url to file path: `untitled:Untitled-1`"},
      {"lumenar/foldingRange", R"({"textDocument": {"uri": "untitled:Untitled-1"}})", -32603,
       "Failed to convert url to file path: `untitled:Untitled-1`"},
  };
  for (const Case& c : cases) {
    ks::Response r = p.call(c.method, c.params);
    ASSERT_TRUE(r.error) << c.method;
    EXPECT_EQ(r.error->code, c.code) << c.method;
    EXPECT_EQ(r.error->message, c.message) << c.method;
  }
  // An extra key naming no field is read over.
  EXPECT_TRUE(p.ok("lumenar/structure", p.doc("Plain.pas") + R"(, "trace": 1})").is_array());

  EditorProject none(false);
  // One parameter text serves all four methods: it holds the fields each of them needs, and keys a
  // method does not know are read over, as checked above. The error therefore comes from the
  // absent project and not from the parameters.
  for (const char* method : {"lumenar/structure", "lumenar/enclosingElement", "lumenar/resolveElement",
                             "lumenar/foldingRange"}) {
    ks::Response r = none.call(method, none.doc("Plain.pas") + R"(, "elementId": "Nothing",
                                                                   "position": {"line": 0, "character": 0}})");
    ASSERT_TRUE(r.error) << method;
    EXPECT_EQ(r.error->code, -32603);
    EXPECT_EQ(r.error->message, "No active project.");
  }
}

// A unit of many declarations: its structure answer is written without a
// record or JSON value per node, and past the cap it is an error naming the
// unit instead of an answer as large as the unit allows.
TEST(EditorElements, StructureOfLargeUnitsIsCapped) {
  // Declared before the project, so it is destroyed after it and the folder object outlives the
  // server that reads from it.
  platform::fs::TempDir dir;
  std::string unit = "unit Big;\ninterface\ntype\n  TWide = class\n";
  for (int i = 0; i < 1500; ++i) unit += fmt::format("    F{}: Integer;\n", i);
  unit += "  end;\nconst\n";
  for (int i = 0; i < 1500; ++i) unit += fmt::format("  C{} = {};\n", i, i);
  unit += "implementation\nend.\n";
  std::ofstream(dir / "Big.pas") << unit;
  std::ofstream(dir / "P.dpr") << "program P;\nuses Big in 'Big.pas';\nbegin\nend.\n";
  // Starts without the fixture project; the program written above is registered in its place.
  EditorProject p(false);
  const db::SourceFile main = *p.server.db().intern_existing_file(dir / "P.dpr");
  p.project = db::project::create(p.server.db(), db::ProjectData{"P", {}, main, main});
  db::project_group::set_projects(p.server.db(), {p.project});
  const db::SourceFile big = *p.server.db().intern_existing_file(dir / "Big.pas");

  // 1 class, 1,500 fields, 1,500 constants and the unit's 3 sections.
  auto a = p.server.analysis();
  // Calls the function directly to choose the cap. The unit has 1 + 1500 + 1500 + 3 = 3004 nodes,
  // so a cap of 3004 still passes: the limit itself is allowed. The snapshot `a` is ended before
  // the request through the route further down.
  auto under = document_structure_json(a, p.project, big, 3004);
  ASSERT_TRUE(under) << under.error().message();
  const json::Value nodes = parse(under->text);
  // Fields are children of the class, so the top level holds the class, the 1,500 constants and
  // the 3 sections: 1504 nodes.
  EXPECT_EQ(nodes.as_array().size(), 1 + 1500 + 3u);
  EXPECT_EQ(nodes.as_array()[0].as_object().find("children")->as_array().size(), 1500u);
  // One below the node count. Nested fields must count towards the cap for this to fail, as the
  // top level alone has 1504 nodes.
  auto over = document_structure_json(a, p.project, big, 3003);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "The structure of unit `" + (dir / "Big.pas") +
                                        "` has more than 3003 declarations; it is too large to send");
  { auto dropped = std::move(a); }
  // Through the route, with the real cap.
  const std::string params = R"({"textDocument": {"uri": "file://)" + (dir / "Big.pas") + R"("}})";
  // The cap used by the route lets the 3004 nodes through, and the answer has the same top level
  // as the direct call.
  EXPECT_EQ(p.ok("lumenar/structure", params).as_array().size(), 1504u);
}

// A unit past the analysed size is not parsed (some 25 bytes of memory per
// byte of text): its structure is an error naming it and why.
TEST(EditorElements, StructureOfAnOversizedUnitIsRefused) {
  platform::fs::TempDir dir;
  std::string unit = "unit Huge;\ninterface\nconst\n";
  while (unit.size() <= db::kMaxSourceBytes) unit += "  C = 1;\n";
  // The loop above stops once the text is longer than the limit, so the finished file is over it
  // whatever value the limit has.
  unit += "implementation\nend.\n";
  std::ofstream(dir / "Huge.pas") << unit;
  std::ofstream(dir / "P.dpr") << "program P;\nuses Huge in 'Huge.pas';\nbegin\nend.\n";
  EditorProject p(false);
  const db::SourceFile main = *p.server.db().intern_existing_file(dir / "P.dpr");
  p.project = db::project::create(p.server.db(), db::ProjectData{"P", {}, main, main});
  db::project_group::set_projects(p.server.db(), {p.project});
  const std::string params = R"({"textDocument": {"uri": "file://)" + (dir / "Huge.pas") + R"("}})";
  ks::Response r = p.call("lumenar/structure", params);
  ASSERT_TRUE(r.error);
  // rfind with position 0 looks at the very start, so this is a test for a prefix. The wording
  // that follows the prefix is left open, apart from the limit, which must be named.
  EXPECT_EQ(r.error->message.rfind("The unit `" + (dir / "Huge.pas") + "` cannot be read: ", 0), 0u) << r.error->message;
  EXPECT_NE(r.error->message.find(std::to_string(db::kMaxSourceBytes)), std::string::npos) << r.error->message;
}

// The same for a text the editor sent: the structure and a check of the
// document are errors naming it, and nothing of it is parsed. A whole-text
// change back within the size makes it readable again.
TEST(EditorElements, AnOversizedEditorTextIsRefusedUntilItShrinks) {
  platform::fs::TempDir dir;
  const std::string small = "unit Huge;\ninterface\nconst\n  C = 1;\nimplementation\nend.\n";
  // The file on disk stays small throughout. The oversized text exists only in the editor's
  // message, so the refusal below cannot come from the file's size.
  std::ofstream(dir / "Huge.pas") << small;
  std::ofstream(dir / "P.dpr") << "program P;\nuses Huge in 'Huge.pas';\nbegin\nend.\n";
  EditorProject p(false);
  // The constructor adds only the editor routes; the document notifications and the check request
  // used here need the workspace routes as well.
  ks::add_workspace_routes(p.router);
  const db::SourceFile main = *p.server.db().intern_existing_file(dir / "P.dpr");
  p.project = db::project::create(p.server.db(), db::ProjectData{"P", {}, main, main});
  db::project_group::set_projects(p.server.db(), {p.project});
  const std::string uri = "file://" + (dir / "Huge.pas");
  std::string huge = small;
  // One byte over the limit is the smallest size that is refused. Padding with spaces leaves a
  // well-formed unit, so size is the one thing wrong with it.
  huge.resize(db::kMaxSourceBytes + 1, ' ');
  // Assembles a document notification. `doc_fields` lands inside the textDocument object and
  // `rest` behind it, so each must be empty or begin with a comma.
  auto send = [&](const std::string& method, const std::string& doc_fields, const std::string& rest) {
    p.router.dispatch_notification(p.server, ks::Notification{method, parse(R"({"textDocument":{"uri":")" + uri +
                                                                            R"(","version":1)" + doc_fields + "}" +
                                                                            rest + "}")});
  };
  // Serialising the text as a JSON string supplies the quotes and escapes its line breaks.
  send("textDocument/didOpen", R"(,"languageId":"pascal","text":)" + json::to_text(json::Value(huge)), "");
  const db::SourceFile unit = *p.server.db().intern_existing_file(dir / "Huge.pas");
  // The stored text is empty: neither the refused text nor the small one on disk is put in its
  // place.
  EXPECT_EQ(db::source_file::text(p.server.db(), unit), "");

  const std::string why = fmt::format("The unit `{}` cannot be read: too large: the editor's text is {} bytes, at most {}",
                                      dir / "Huge.pas", db::kMaxSourceBytes + 1, db::kMaxSourceBytes);
  const std::string structure = R"({"textDocument": {"uri": ")" + uri + R"("}})";
  const std::string check = R"({"scope":{"documents":[{"uri":")" + uri + R"("}]}})";
  // Both requests must give the identical message, which names the actual size, limit + 1, as well
  // as the limit.
  for (const auto& [method, params] : {std::pair{"lumenar/structure", structure}, std::pair{"lumenar/check", check}}) {
    ks::Response r = p.call(method, params);
    ASSERT_TRUE(r.error) << method;
    EXPECT_EQ(r.error->message, why) << method;
  }

  // The change carries text and no range, so it replaces the whole document and does not depend on
  // the refused content.
  send("textDocument/didChange", "", R"(,"contentChanges":[{"text":)" + json::to_text(json::Value(small)) + "}]");
  // One constant and three sections, since this unit has no uses clause and no initialization
  // part.
  EXPECT_EQ(p.ok("lumenar/structure", structure).as_array().size(), 4u);
  EXPECT_FALSE(p.call("lumenar/check", check).error);
}

TEST(EditorElements, WriteDuringStructureCancelsIt) {
  EditorProject p;
  (void)p.structure("Widgets.pas");
  // A snapshot held here keeps the write waiting, so the request below runs
  // while the write is pending.
  auto hold = p.server.analysis();
  // Interned before the writer thread starts, so that thread has nothing to do but the write.
  const db::SourceFile file = *p.server.db().intern_existing_file(kDir + "/Plain.pas");
  // Marking a file as open serves as the write. It blocks in this thread for as long as `hold`
  // exists.
  std::thread writer([&] { db::open_files::add(p.server.db(), file); });
  // Spins until the held snapshot reports cancellation, which shows that the write has arrived and
  // is waiting. Without this wait the request could run before the write and be answered normally.
  for (;;) {
    try {
      hold.db().unwind_if_cancelled();
      std::this_thread::yield();
    } catch (const korvex::engine::Cancelled&) {
      break;
    }
  }
  // Sent while `hold` still blocks the write, so the request meets a pending write. Releasing the
  // snapshot first would let the write finish, and there would be nothing left to cancel the
  // request.
  ks::Response r = p.call("lumenar/structure", p.doc("Widgets.pas") + "}");
  { auto dropped = std::move(hold); }
  // Has to follow the release of the snapshot: joining while it is held would wait for a writer
  // that is itself waiting for the snapshot.
  writer.join();
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, -32800);
  EXPECT_EQ(r.error->message, "Request canceled");
  // The next request is answered normally.
  EXPECT_TRUE(p.structure("Widgets.pas").is_array());
}

}  // namespace
}  // namespace lumenar::editor
