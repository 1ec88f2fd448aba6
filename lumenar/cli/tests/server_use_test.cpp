// `lumenar server` under the use an editor puts it to, one message at a
// time over its pipes: files changing on disk between requests, buffers
// with a byte-order mark, the same group loaded again and again, a client
// that stops reading, hostile HTML, hierarchy items, pages saved back
// unchanged and the log of code-insight requests. Projects are generated
// into a temporary folder.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "lumenar/cli/tests/lsp_child.h"
#include "support/json/write.h"

namespace lumenar::cli {
namespace {

namespace fs = std::filesystem;
namespace json = support::json;
using test_support::apply_edits;
using test_support::edits_for;
using test_support::LspChild;
using test_support::read_file_text;
using test_support::write_file_text;

constexpr const char* kUseLumenar = LUMENAR_EXE;

struct UseFolder {
  fs::path dir;
  UseFolder() {
    dir = fs::temp_directory_path() /
          fmt::format("lumenar-use-{}-{}", getpid(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~UseFolder() { fs::remove_all(dir); }
  std::string path(std::string_view name) const { return (dir / name).string(); }
  std::string uri(std::string_view name) const { return "file://" + path(name); }
};

std::string use_quoted(std::string_view text) {
  std::string out;
  json::append_quoted(out, text);
  return out;
}

// A program project `name` whose main source uses every unit given.
void use_write_project(const UseFolder& f, std::string_view name,
                       const std::vector<std::pair<std::string, std::string>>& units) {
  write_file_text(f.path(fmt::format("{}.dproj", name)),
                  fmt::format("<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\n"
                              "  <PropertyGroup>\n    <MainSource>{}.dpr</MainSource>\n"
                              "    <AppType>Console</AppType>\n  </PropertyGroup>\n</Project>\n",
                              name));
  std::string uses;
  for (const auto& [unit, text] : units) {
    uses += fmt::format("{}  {} in '{}.pas'", uses.empty() ? "" : ",\n", unit, unit);
    write_file_text(f.path(unit + ".pas"), text);
  }
  write_file_text(f.path(fmt::format("{}.dpr", name)),
                  fmt::format("program {};\n\n{}begin\nend.\n", name, uses.empty() ? "" : "uses\n" + uses + ";\n\n"));
}

// What the child's memory is measured with: a sanitizer build keeps freed
// memory in quarantine (a quarter of a gigabyte), which would hide what the
// server itself keeps.
std::map<std::string, std::string> use_measured_env() {
  const char* inherited = std::getenv("ASAN_OPTIONS");
  std::string options = inherited ? inherited : "";
  return {{"ASAN_OPTIONS", options + (options.empty() ? "" : ":") + "quarantine_size_mb=0"}};
}

// A started server, initialized with byte columns.
struct UseSession {
  LspChild child;
  explicit UseSession(const UseFolder& f, std::vector<std::string> args = {"server"},
                      const std::map<std::string, std::string>& env = {})
      : child(kUseLumenar, args, f.path("stderr.txt"), env) {
    child.request("initialize", R"({"capabilities":{"general":{"positionEncodings":["utf-8"]}}})");
    child.notify("initialized", "{}");
  }
  json::Value load(const std::string& uri) { return child.request("tarnwell/workspace/load", R"({"uris":[")" + uri + R"("]})"); }
};

const json::Value* use_member(const json::Value& v, std::string_view key) {
  return v.is_object() ? v.as_object().find(key) : nullptr;
}
std::string use_text(const json::Value& v) { return json::to_text(v); }

const char* const kUseLicensed =
    "// Licence: this header must survive every edit.\n"
    "// Second line of the licence.\n"
    "unit Lic;\n"
    "\n"
    "interface\n"
    "\n"
    "type\n"
    "  /// <summary>\n"
    "  ///   A thing.\n"
    "  /// </summary>\n"
    "  TThing = class\n"
    "  public\n"
    "    /// <summary>\n"
    "    ///   Does it.\n"
    "    /// </summary>\n"
    "    procedure DoIt;\n"
    "  end;\n"
    "\n"
    "implementation\n"
    "\n"
    "procedure TThing.DoIt;\n"
    "begin\n"
    "end;\n"
    "\n"
    "end.\n";

std::string use_format_params(const UseFolder& f, std::string_view file) {
  return R"({"scope":{"documents":[{"uri":")" + f.uri(file) + R"("}]},"format":{"maxWidth":80,"lineEnding":"lf"}})";
}

// Edits answered after the file changed on disk must fit the file as it is
// now: a format of comments already formatted changes nothing, and a
// summary save replaces exactly that summary.
TEST(ServerUse, EditsFollowTheFileOnDisk) {
  UseFolder f;
  use_write_project(f, "Stale", {{"Lic", kUseLicensed}});
  UseSession s(f);
  ASSERT_TRUE(use_member(s.load(f.uri("Stale.dproj")), "result"));
  const std::string file = f.path("Lic.pas");

  auto format_applied = [&] {
    json::Value answer = s.child.request("lumenar/format", use_format_params(f, "Lic.pas"));
    const json::Value* result = use_member(answer, "result");
    EXPECT_TRUE(result) << use_text(answer);
    std::vector<test_support::WireEdit> edits;
    if (result) edits = edits_for(*result, f.uri("Lic.pas"));
    return apply_edits(read_file_text(file), std::move(edits));
  };
  EXPECT_EQ(format_applied(), kUseLicensed);

  std::string added;
  for (int i = 0; i < 20; ++i) added += fmt::format("// added line {}\n", i);
  const std::string grown = added + kUseLicensed;
  write_file_text(file, grown);
  EXPECT_EQ(format_applied(), grown);

  const std::string regrown = "// one\n// two\n// three\n" + grown;
  write_file_text(file, regrown);
  json::Value saved = s.child.request(
      "lumenar/save", R"({"textDocument":{"uri":")" + f.uri("Lic.pas") +
                          R"(","version":3},"elementId":"Lic.TThing","html":"A new thing.","isSummary":true,)"
                          R"("format":{"maxWidth":80,"lineEnding":"lf"}})");
  const json::Value* result = use_member(saved, "result");
  ASSERT_TRUE(result) << use_text(saved);
  std::string expected = regrown;
  expected.replace(expected.find("///   A thing."), std::string("///   A thing.").size(), "///   A new thing.");
  EXPECT_EQ(apply_edits(regrown, edits_for(*result, f.uri("Lic.pas"))), expected);
  EXPECT_EQ(s.child.finish(), 0);
}

// An editor's buffer that starts with a byte-order mark is the same unit
// as the file on disk that starts with one: same structure, same checks,
// same edits, and saving into it works.
TEST(ServerUse, AByteOrderMarkedBufferIsTheFileItsDiskTextIs) {
  UseFolder f;
  const std::string marked = std::string("\xEF\xBB\xBF") + kUseLicensed;
  use_write_project(f, "Marked", {{"Lic", marked}});
  UseSession s(f);
  ASSERT_TRUE(use_member(s.load(f.uri("Marked.dproj")), "result"));
  const std::string doc = R"({"textDocument":{"uri":")" + f.uri("Lic.pas") + R"("}})";
  auto answers = [&] {
    std::vector<std::string> out;
    out.push_back(use_text(s.child.request("lumenar/structure", doc)));
    out.push_back(use_text(s.child.request(
        "lumenar/check", R"({"scope":{"documents":[{"uri":")" + f.uri("Lic.pas") + R"("}]}})")));
    out.push_back(use_text(s.child.request("lumenar/format", use_format_params(f, "Lic.pas"))));
    out.push_back(use_text(s.child.request(
        "lumenar/save", R"({"textDocument":{"uri":")" + f.uri("Lic.pas") +
                            R"(","version":1},"elementId":"Lic.TThing.DoIt","html":"Runs.","isSummary":true,)"
                            R"("format":{"maxWidth":80,"lineEnding":"lf"}})")));
    // The ids of the answers differ; everything else must not.
    for (std::string& text : out) text.erase(0, text.find(",", text.find("\"id\"")));
    return out;
  };
  const std::vector<std::string> from_disk = answers();
  EXPECT_NE(from_disk[0].find("Lic.TThing.DoIt"), std::string::npos) << from_disk[0];
  EXPECT_NE(from_disk[3].find("Runs."), std::string::npos) << from_disk[3];

  s.child.notify("textDocument/didOpen", R"({"textDocument":{"uri":")" + f.uri("Lic.pas") +
                                             R"(","languageId":"pascal","version":1,"text":)" + use_quoted(marked) +
                                             "}}");
  EXPECT_EQ(answers(), from_disk);
  s.child.notify("textDocument/didChange", R"({"textDocument":{"uri":")" + f.uri("Lic.pas") +
                                               R"(","version":2},"contentChanges":[{"text":)" + use_quoted(marked) +
                                               "}]}");
  EXPECT_EQ(answers(), from_disk);
  EXPECT_EQ(s.child.finish(), 0);
}

// One generated unit of `classes` classes, each with two documented methods
// whose bodies call one another.
std::string use_generated_unit(int k, int classes) {
  std::string t = fmt::format("unit G{};\n\ninterface\n\ntype\n", k);
  for (int j = 0; j < classes; ++j)
    t += fmt::format(
        "  /// <summary>Node {0}.</summary>\n  TNode{0} = class\n  public\n    Value: Integer;\n"
        "    /// <summary>Steps.</summary>\n    procedure Step(A: Integer); virtual;\n"
        "    /// <summary>Computes.</summary>\n    function Calc(B: Integer): Integer;\n  end;\n\n",
        j);
  t += "implementation\n\n";
  for (int j = 0; j < classes; ++j)
    t += fmt::format(
        "procedure TNode{0}.Step(A: Integer);\nbegin\n  if A > 0 then\n    Value := Calc(A) + Value\n  else\n"
        "    Value := A;\nend;\n\nfunction TNode{0}.Calc(B: Integer): Integer;\nbegin\n  Result := B * Value + {0};\n"
        "end;\n\n",
        j);
  return t + "end.\n";
}

// Loading the same group again reuses its projects: nothing is analysed
// again and the memory after the tenth load is that after the first.
TEST(ServerUse, ReloadingAGroupKeepsMemoryFlat) {
  UseFolder f;
  std::string group = "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\n  <ItemGroup>\n";
  std::vector<std::string> projects;
  for (int p = 0; p < 2; ++p) {
    std::vector<std::pair<std::string, std::string>> units;
    for (int k = 0; k < 40; ++k) units.emplace_back(fmt::format("G{}", p * 40 + k), use_generated_unit(p * 40 + k, 12));
    const std::string name = fmt::format("P{}", p);
    use_write_project(f, name, units);
    projects.push_back(f.uri(name + ".dproj"));
    group += fmt::format("    <Projects Include=\"{}.dproj\"><Dependencies/></Projects>\n", name);
  }
  write_file_text(f.path("Group.groupproj"), group + "  </ItemGroup>\n</Project>\n");
  UseSession s(f, {"server"}, use_measured_env());
  auto load_and_check = [&] {
    ASSERT_TRUE(use_member(s.load(f.uri("Group.groupproj")), "result"));
    std::string scope;
    for (const std::string& p : projects) scope += std::string(scope.empty() ? "" : ",") + R"({"uri":")" + p + R"("})";
    const json::Value checked = s.child.request("lumenar/check", R"({"scope":{"projects":[)" + scope + "]}}");
    ASSERT_TRUE(use_member(checked, "result")) << use_text(checked);
  };
  load_and_check();
  const long first = s.child.memory_kib("VmRSS");
  for (int i = 0; i < 9; ++i) load_and_check();
  const long tenth = s.child.memory_kib("VmRSS");
  EXPECT_LE(tenth, first + first / 10) << "after the first load " << first << " KiB, after the tenth " << tenth;
  EXPECT_EQ(s.child.finish(), 0);
}

// A client that sends many requests with large answers and reads none of
// them: the server holds back instead of keeping every answer, and the
// answers all come, whole and in order, once the client reads.
TEST(ServerUse, AClientThatStopsReadingHoldsTheServerBack) {
  UseFolder f;
  std::string big = "unit Big;\n\ninterface\n\nconst\n";
  for (int i = 0; i < 3000; ++i) big += fmt::format("  /// <summary>Constant {0}.</summary>\n  Constant{0} = {0};\n", i);
  big += "\nimplementation\n\nend.\n";
  use_write_project(f, "Wide", {{"Big", big}});
  UseSession s(f, {"server"}, use_measured_env());
  ASSERT_TRUE(use_member(s.load(f.uri("Wide.dproj")), "result"));
  const std::string doc = R"({"textDocument":{"uri":")" + f.uri("Big.pas") + R"("}})";
  const json::Value first = s.child.request("lumenar/structure", doc);
  const size_t answer_bytes = use_text(first).size();
  ASSERT_GT(answer_bytes, 500000u);
  const long before = s.child.memory_kib("VmRSS");

  // About 50 MB of answers, then a request whose body leaves a file
  // behind: it has run once every answer before it was made.
  constexpr int kRequests = 48;
  std::vector<int> ids;
  for (int i = 0; i < kRequests; ++i) ids.push_back(s.child.send_request("lumenar/structure", doc));
  const std::string page = f.path("page.html");
  ids.push_back(s.child.send_request(
      "lumenar/load", R"({"textDocument":{"uri":")" + f.uri("Big.pas") +
                          R"("},"elementId":"Big.Constant1","mode":"preview","layout":"compact","outputPath":)" +
                          use_quoted(page) + "}"));
  // Wait until the server has made every answer, or has stopped working
  // (it waits for the client) for a second.
  long ticks = -1;
  for (int idle = 0; idle < 10 && !fs::exists(page);) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long now = s.child.cpu_ticks();
    idle = now == ticks ? idle + 1 : 0;
    ticks = now;
  }
  const long peak_while_unread = s.child.memory_kib("VmHWM");
  EXPECT_LT(peak_while_unread - before, 200 * 1024)
      << "the server kept the unread answers: " << before << " KiB before, peak " << peak_while_unread << " KiB";

  const std::string structure = use_text(*use_member(first, "result"));
  for (int id : ids) {
    const json::Value answer = s.child.answer(id);
    ASSERT_TRUE(use_member(answer, "result")) << id << ": " << use_text(answer).substr(0, 300);
    if (id != ids.back()) {
      EXPECT_EQ(use_text(*use_member(answer, "result")), structure) << id;
    }
  }
  EXPECT_TRUE(fs::exists(page));
  EXPECT_EQ(s.child.finish(), 0);
}

// A save whose HTML hides ever deeper nesting behind ">" in attribute
// values is refused with an error, and the server goes on answering.
TEST(ServerUse, HostileHtmlIsRefusedAndTheServerLives) {
  UseFolder f;
  use_write_project(f, "Hostile", {{"Lic", kUseLicensed}});
  UseSession s(f);
  ASSERT_TRUE(use_member(s.load(f.uri("Hostile.dproj")), "result"));
  std::string html;
  for (int i = 0; i < 100000; ++i) html += "<div title=\"/>\">";
  const json::Value refused = s.child.request(
      "lumenar/save", R"({"textDocument":{"uri":")" + f.uri("Lic.pas") +
                          R"(","version":1},"elementId":"Lic.TThing","html":)" + use_quoted(html) +
                          R"(,"format":{"maxWidth":80}})");
  const json::Value* error = use_member(refused, "error");
  ASSERT_TRUE(error) << use_text(refused).substr(0, 300);
  EXPECT_EQ(use_member(*error, "code")->as_signed(), -32603);
  EXPECT_TRUE(use_member(*error, "message")->as_string().starts_with("Failed to tidy html:\n<div title="));
  const json::Value after = s.child.request(
      "lumenar/resolveElement", R"({"textDocument":{"uri":")" + f.uri("Lic.pas") + R"("},"elementId":"Lic.TThing"})");
  EXPECT_TRUE(use_member(after, "result") && use_member(after, "result")->is_object()) << use_text(after);
  EXPECT_EQ(s.child.finish(), 0);
}

// One message larger than the server can take now is refused unread, with
// an error naming its size and the limit, and the server goes on: under an
// address-space limit 450 MiB above what the server uses once started
// (about 600 MB for a release build), a 150 MB request and a 150 MB
// didChange, each of which costs a multiple of its size once parsed.
TEST(ServerUse, AMessageTooLargeForTheServersMemoryIsRefused) {
  UseFolder f;
  use_write_project(f, "Huge", {{"Lic", kUseLicensed}});
  UseSession s(f);
  ASSERT_TRUE(use_member(s.load(f.uri("Huge.dproj")), "result"));
  const std::string lic = f.uri("Lic.pas");
  s.child.notify("textDocument/didOpen", R"({"textDocument":{"uri":")" + lic +
                                             R"(","languageId":"pascal","version":1,"text":)" +
                                             use_quoted(kUseLicensed) + "}}");
  const std::string resolve = R"({"textDocument":{"uri":")" + lic + R"("},"elementId":"Lic.TThing"})";
  ASSERT_TRUE(use_member(s.child.request("lumenar/resolveElement", resolve), "result"));

  const long used_kib = s.child.memory_kib("VmSize");
  ASSERT_GT(used_kib, 0);
  const rlimit limit{static_cast<rlim_t>(used_kib) * 1024 + (rlim_t{450} << 20),
                     static_cast<rlim_t>(used_kib) * 1024 + (rlim_t{450} << 20)};
  ASSERT_EQ(::prlimit(s.child.pid(), RLIMIT_AS, &limit, nullptr), 0) << std::strerror(errno);

  const std::string element(150'000'000, 'x');
  const std::string request = R"({"jsonrpc":"2.0","id":41,"method":"lumenar/resolveElement","params":{"textDocument":)"
                              R"({"uri":")" + lic + R"("},"elementId":")" + element + R"("}})";
  ASSERT_TRUE(s.child.write_body(request));
  const json::Value refused = s.child.answer(41);
  const json::Value* error = use_member(refused, "error");
  ASSERT_TRUE(error) << use_text(refused).substr(0, 300);
  EXPECT_EQ(use_member(*error, "code")->as_signed(), -32600);
  const std::string message = use_member(*error, "message")->as_string();
  EXPECT_TRUE(message.starts_with(fmt::format("Message too large: {} bytes, above the limit of ", request.size())))
      << message;
  EXPECT_TRUE(message.ends_with(" bytes for one message")) << message;

  // A notification has no id to answer: the refusal goes out with id null,
  // and the document keeps its text.
  s.child.others.clear();
  s.child.notify("textDocument/didChange", R"({"textDocument":{"uri":")" + lic +
                                               R"(","version":2},"contentChanges":[{"text":")" + element + R"("}]})");
  const json::Value after = s.child.request("lumenar/resolveElement", resolve);
  ASSERT_TRUE(use_member(after, "result") && use_member(after, "result")->is_object()) << use_text(after);
  EXPECT_EQ(s.child.others.size(), 1u);
  for (const std::string& other : s.child.others) {
    EXPECT_TRUE(other.starts_with(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Message too large: )"))
        << other.substr(0, 300);
  }
  EXPECT_EQ(s.child.finish(), 0);
}

// Hierarchy items name their types as a type list shows them.
TEST(ServerUse, HierarchyItemsCarryTheirTypesNames) {
  UseFolder f;
  const std::string lists =
      "unit Lists;\n\ninterface\n\ntype\n"
      "  TCollectionBase<T> = class\n  end;\n\n"
      "  TLinkedList<T> = class(TCollectionBase<T>)\n  public\n    type\n      TNode = class\n      end;\n  end;\n\n"
      "  TIntList = class(TLinkedList<Integer>)\n  end;\n\n"
      "implementation\n\nend.\n";
  use_write_project(f, "Hier", {{"Lists", lists}});
  UseSession s(f);
  ASSERT_TRUE(use_member(s.load(f.uri("Hier.dproj")), "result"));
  auto prepare = [&](uint32_t line, uint32_t character) {
    return s.child.request("textDocument/prepareTypeHierarchy",
                           fmt::format(R"({{"textDocument":{{"uri":"{}"}},"position":{{"line":{},"character":{}}}}})",
                                       f.uri("Lists.pas"), line, character));
  };
  const json::Value linked = prepare(8, 4);
  const json::Value* items = use_member(linked, "result");
  ASSERT_TRUE(items && items->is_array() && items->as_array().size() == 1) << use_text(linked);
  const json::Value& item = items->as_array()[0];
  EXPECT_EQ(use_member(item, "name")->as_string(), "TLinkedList<T>");
  EXPECT_EQ(use_member(item, "detail")->as_string(), " = class(TCollectionBase<T>)");

  const json::Value subtypes = s.child.request("typeHierarchy/subtypes", "{\"item\":" + use_text(item) + "}");
  ASSERT_TRUE(use_member(subtypes, "result")) << use_text(subtypes);
  ASSERT_EQ(use_member(subtypes, "result")->as_array().size(), 1u) << use_text(subtypes);
  EXPECT_EQ(use_member(use_member(subtypes, "result")->as_array()[0], "name")->as_string(), "TIntList");
  const json::Value supertypes = s.child.request("typeHierarchy/supertypes", "{\"item\":" + use_text(item) + "}");
  ASSERT_TRUE(use_member(supertypes, "result")) << use_text(supertypes);
  ASSERT_EQ(use_member(supertypes, "result")->as_array().size(), 1u) << use_text(supertypes);
  EXPECT_EQ(use_member(use_member(supertypes, "result")->as_array()[0], "name")->as_string(), "TCollectionBase<T>");

  const json::Value node = prepare(11, 8);
  ASSERT_TRUE(use_member(node, "result") && use_member(node, "result")->as_array().size() == 1) << use_text(node);
  EXPECT_EQ(use_member(use_member(node, "result")->as_array()[0], "name")->as_string(), "TNode");
  EXPECT_EQ(use_member(use_member(node, "result")->as_array()[0], "detail")->as_string(), "Lists.TLinkedList<T>");
  EXPECT_EQ(s.child.finish(), 0);
}

// A code-insight request ends its cursor parse by design: the log shows a
// trace line for it, never an error about a panic.
TEST(ServerUse, CodeInsightStopsAreNoPanics) {
  UseFolder f;
  use_write_project(f, "Logged", {{"Lic", kUseLicensed}});
  const std::string log = f.path("server.log");
  {
    UseSession s(f, {"server", "--log-file", log, "--log-level", "trace"});
    ASSERT_TRUE(use_member(s.load(f.uri("Logged.dproj")), "result"));
    const json::Value prepared = s.child.request(
        "textDocument/prepareTypeHierarchy",
        R"({"textDocument":{"uri":")" + f.uri("Lic.pas") + R"("},"position":{"line":10,"character":4}})");
    ASSERT_TRUE(use_member(prepared, "result")) << use_text(prepared);
    EXPECT_EQ(s.child.finish(), 0);
  }
  const std::string text = read_file_text(log);
  EXPECT_NE(text.find("code-insight stop at "), std::string::npos) << text.substr(0, 2000);
  const size_t panicked = text.find("panicked");
  EXPECT_EQ(panicked, std::string::npos) << text.substr(panicked > 200 ? panicked - 200 : 0, 400);
}

// Include files that include each other twice over reach the inclusion
// cap, not the end of memory: the server answers the unit's requests and
// the next ones, and logs the include that crossed the cap.
TEST(ServerUse, AnIncludeFanOutIsCutOffAndTheServerAnswers) {
  UseFolder f;
  for (int i = 0; i < 28; ++i)
    write_file_text(f.path(fmt::format("b{:02}.inc", i)), fmt::format("{{$I b{0:02}.inc}}{{$I b{0:02}.inc}}", i + 1));
  write_file_text(f.path("b28.inc"), "");
  use_write_project(f, "Fan", {{"Fan", "unit Fan;\n\ninterface\n\n{$I b00.inc}\n\n/// <summary>S.</summary>\n"
                                       "procedure P;\n\nimplementation\n\nprocedure P; begin end;\n\nend.\n"}});
  const std::string log = f.path("server.log");
  {
    UseSession s(f, {"server", "--log-file", log, "--log-level", "info"});
    ASSERT_TRUE(use_member(s.load(f.uri("Fan.dproj")), "result"));
    const std::string doc = R"({"textDocument":{"uri":")" + f.uri("Fan.pas") + R"("}})";
    const json::Value structure = s.child.request("lumenar/structure", doc);
    ASSERT_TRUE(use_member(structure, "result")) << use_text(structure);
    EXPECT_NE(use_text(structure).find("\"P\""), std::string::npos) << use_text(structure);
    const json::Value checked =
        s.child.request("lumenar/check", R"({"scope":{"documents":[{"uri":")" + f.uri("Fan.pas") + R"("}]}})");
    EXPECT_TRUE(use_member(checked, "result")) << use_text(checked);
    EXPECT_EQ(s.child.finish(), 0);
  }
  const std::string text = read_file_text(log);
  EXPECT_NE(text.find("Too many include files in one unit (more than 16384): 'b"), std::string::npos)
      << text.substr(0, 2000);
}

// The element ids of a structure answer, members after their type.
void use_element_ids(const json::Value& nodes, std::vector<std::string>& out) {
  if (!nodes.is_array()) return;
  for (const json::Value& n : nodes.as_array()) {
    if (const json::Value* id = use_member(n, "elementId")) out.push_back(id->as_string());
    if (const json::Value* children = use_member(n, "children")) use_element_ids(*children, out);
  }
}

// Every page loaded and saved back unchanged leaves the file byte for byte
// as it was, whatever the layout of its comments, what the page cannot show
// (inheritdoc) and for undocumented members after others on their line; a
// format adds lines with the file's own line ending, and a second format
// changes nothing.
TEST(ServerUse, UnchangedPagesSaveBackToTheSameBytes) {
  UseFolder f;
  const std::string kept =
      "unit Kept;\n"
      "\n"
      "interface\n"
      "\n"
      "type\n"
      "  /// <summary>A list   of <c>Items</c> kept\n"
      "  ///   in order; see <see cref=\"TKept.Add\"/>.</summary>\n"
      "  /// <remarks>Call <c>Add</c>\n"
      "  /// then <c>Clear</c>.<br/>Twice.</remarks>\n"
      "  /// <seealso cref=\"TKept.Add\"/>\n"
      "  /// <seealso cref=\"TKept.Clear\"/>\n"
      "  TKept = class\n"
      "  public\n"
      "    Count: Integer; Spare: Integer;\n"
      "    /// <inheritdoc/>\n"
      "    procedure Reset; virtual;\n"
      "    ///<summary>Adds <paramref name=\"Item\"/>.</summary>\n"
      "    ///<param name=\"Item\">The item.</param>\n"
      "    ///<returns>The index, or <c>-1</c>.</returns>\n"
      "    function Add(Item: Integer): Integer;\n"
      "    /// <summary>\n"
      "    ///   Empties the list.\n"
      "    /// </summary>\n"
      "    /// <example>\n"
      "    ///   <code>\n"
      "    /// List.Clear;\n"
      "    ///   if List.Count = 0 then\n"
      "    ///     Done;\n"
      "    ///   </code>\n"
      "    /// </example>\n"
      "    procedure Clear;\n"
      "  end;\n"
      "\n"
      "implementation\n"
      "\n"
      "function TKept.Add(Item: Integer): Integer;\n"
      "begin\n"
      "  Result := Item;\n"
      "end;\n"
      "\n"
      "procedure TKept.Clear;\n"
      "begin\n"
      "end;\n"
      "\n"
      "procedure TKept.Reset;\n"
      "begin\n"
      "end;\n"
      "\n"
      "end.\n";
  use_write_project(f, "Pages", {{"Kept", kept}});
  UseSession s(f);
  ASSERT_TRUE(use_member(s.load(f.uri("Pages.dproj")), "result"));
  const std::string doc = R"({"textDocument":{"uri":")" + f.uri("Kept.pas") + R"("}})";
  std::vector<std::string> ids;
  use_element_ids(*use_member(s.child.request("lumenar/structure", doc), "result"), ids);
  ASSERT_GE(ids.size(), 3u);
  const std::string page = f.path("page.html");
  for (const std::string& id : ids) {
    for (const char* layout : {"compact", "normal"}) {
      SCOPED_TRACE(id + " " + layout);
      const json::Value loaded = s.child.request(
          "lumenar/load", R"({"textDocument":{"uri":")" + f.uri("Kept.pas") + R"("},"elementId":")" + id +
                              R"(","mode":"design","contentEditable":true,"layout":")" + layout +
                              R"(","outputPath":)" + use_quoted(page) + "}");
      ASSERT_TRUE(use_member(loaded, "result")) << use_text(loaded);
      const json::Value saved = s.child.request(
          "lumenar/save", R"({"textDocument":{"uri":")" + f.uri("Kept.pas") + R"(","version":1},"elementId":")" + id +
                              R"(","html":)" + use_quoted(read_file_text(page)) + R"(,"format":{"maxWidth":80}})");
      const json::Value* result = use_member(saved, "result");
      ASSERT_TRUE(result) << use_text(saved);
      EXPECT_EQ(apply_edits(kept, edits_for(*result, f.uri("Kept.pas"))), kept);
    }
  }

  // The default line ending is CR LF; this file's is LF.
  const json::Value formatted = s.child.request(
      "lumenar/format", R"({"scope":{"documents":[{"uri":")" + f.uri("Kept.pas") + R"("}]},"format":{"maxWidth":80}})");
  ASSERT_TRUE(use_member(formatted, "result")) << use_text(formatted);
  const std::string once = apply_edits(kept, edits_for(*use_member(formatted, "result"), f.uri("Kept.pas")));
  EXPECT_NE(once, kept);
  EXPECT_EQ(once.find('\r'), std::string::npos) << once;
  write_file_text(f.path("Kept.pas"), once);
  const json::Value again = s.child.request(
      "lumenar/format", R"({"scope":{"documents":[{"uri":")" + f.uri("Kept.pas") + R"("}]},"format":{"maxWidth":80}})");
  ASSERT_TRUE(use_member(again, "result")) << use_text(again);
  EXPECT_TRUE(edits_for(*use_member(again, "result"), f.uri("Kept.pas")).empty()) << use_text(again);
  EXPECT_EQ(s.child.finish(), 0);
}

}  // namespace
}  // namespace lumenar::cli
