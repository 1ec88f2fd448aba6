// Workspace and document notifications through the server's loop: the
// database inputs after each message sequence.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "korvex/db/input_ops.h"
#include "korvex/db/project_model.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/views.h"
#include "korvex/engine/storage.h"
#include "korvex/env/file_uri.h"
#include "korvex/msbuild/property_eval.h"
#include "korvex/server/tests/harness.h"
#include "korvex/server/workspace.h"
#include "platform/fs/temp_dir.h"
#include "support/json/write.h"
#include "support/log/log.h"

namespace korvex::server {
namespace {

using testing::Harness;

// Has to stay above kUrl: globals of one source file are initialized in the order they are
// written, and kUrl is computed from this string.
const std::string kWorkspaceFixture = LUMENAR_TESTDATA_DIR "/workspace";
const std::string kUrl = *env::file_uri_from_path(kWorkspaceFixture);

// Keeps the expected lines free of the checkout's location: the fixture's "/App/App.dpr" comes out
// as "App/App.dpr". A path outside the fixture stays whole and so shows up in a failed comparison.
std::string relative(const std::string& path) {
  return path.starts_with(kWorkspaceFixture + "/") ? path.substr(kWorkspaceFixture.size() + 1) : path;
}

// "$" in a template stands for the fixture folder's URL.
std::string fill(std::string_view text) {
  // Every dollar sign is replaced, with no way to escape one. Text that needs a literal "$", such
  // as an MSBuild "$(Name)", must not pass through here.
  std::string out;
  for (char c : text) {
    if (c == '$')
      out += kUrl;
    else
      out += c;
  }
  return out;
}

// The inputs as one line: projects (id, name, files, framework, the one
// configuration and its client-given properties), the active project, the
// open files and the environment's platform.
std::string inputs(Server& server) {
  // The handle is kept until the line is complete, because the database reference below is taken
  // from it.
  auto a = server.analysis();
  db::RootDatabase& db = a.db();
  std::string out = "projects=[";
  bool first = true;
  for (db::Project p : db::project_group::projects(db)) {
    const db::ProjectData& d = db::project::data(db, p);
    // The number after "fw=" is the framework's enum value: the expected lines have 1 for a
    // client's "vcl" and 2 for its "FMX", whatever the letter case. Reordering that enum changes
    // them.
    out += fmt::format("{}#{} {} {} {} fw={}", first ? "" : ", ", p.value, d.name,
                       relative(db::source_file::path(db, d.project_file)),
                       relative(db::source_file::path(db, d.main_source)), static_cast<int>(d.framework));
    first = false;
    for (const db::BuildConfiguration& c : d.configurations) {
      out += fmt::format(" {}/{}", c.name.view(), env::variant_name(c.platform));
      // Larger property sets are left out to keep the line short, so a line without properties
      // does not prove that there are none. The one property sent with the Alpha project is
      // printed; the "A" sent in the Win64 configuration change is not expected in its line.
      if (c.properties.size() <= 2) {
        // Copied into a map so that the printed order follows the names and not the order in which
        // the configuration holds them.
        std::map<std::string, std::string> sorted(c.properties.begin(), c.properties.end());
        for (const auto& [k, v] : sorted) out += fmt::format(" {}={}", k, v);
      }
    }
  }
  std::vector<std::string> open;
  for (db::SourceFile f : db::open_files::get(db)) open.push_back(relative(db::source_file::path(db, f)));
  // The order of the open set is not part of what is compared, so the paths are sorted. The
  // projects above keep their order, since their ids and positions are being tested.
  std::sort(open.begin(), open.end());
  // This platform belongs to the environment and can differ from that of the active project: the
  // row that opens a group with Beta active expects Release/Win64 for the project and Win32 here.
  out += fmt::format("] active={} open=[{}] platform={}", server.active_project(), fmt::join(open, ","),
                     env::variant_name(db::env_options::platform(db)));
  return out;
}

// Gives the text the database holds, which is the editor's while a document is open and the disk's
// otherwise. A path that does not exist gives a marker, so a comparison fails with a readable
// value instead of reading an empty optional.
std::string text_of(Server& server, const std::string& rel) {
  auto file = server.db().intern_existing_file(kWorkspaceFixture + "/" + rel);
  if (!file) return "<no file>";
  auto a = server.analysis();
  return db::source_file::text(a.db(), *file);
}

// One message of a sequence. The loop that sends them takes every kind other than 'r' for a
// notification, so a mistyped kind would be sent without waiting for an answer.
struct Step {
  char kind;  // 'r' request, 'n' notification
  std::string method;
  std::string params;  // with "$" for the fixture URL
};

// Carries three things a project file does not give: a platform the server does not know, which
// must come out as Win32, an edited main source, which must count as an open document, and a
// client-given property, which must appear in the configuration.
constexpr std::string_view kAlphaInfo =
    R"({"uri":"$/Alpha/Alpha.dproj","name":"Alpha","applicationType":"Application","frameworkType":"vcl",)"
    R"("mainSource":"$/Alpha/Alpha.dpr","configurations":["Debug"],"platforms":["Win32"],)"
    R"("currentConfig":"Debug","currentPlatform":"Android",)"
    R"("mainSourceDocument":{"uri":"$/Alpha/Alpha.dpr","languageId":"pascal","version":1,"text":"program Edited;"},)"
    R"("activeConfiguration":{"name":"Debug","platform":"Android","properties":{"OutputFileName":"x.exe"}}})";
// Has no activeConfiguration, so "Release" and the lower-case "win64" must be taken from the
// current names and come out as Release/Win64 although both lists are empty.
constexpr std::string_view kBetaInfo =
    R"({"uri":"$/Beta/Beta.dproj","name":"Beta","applicationType":"Application","frameworkType":"FMX",)"
    R"("mainSource":"$/Beta/BetaMain.dpr","configurations":[],"platforms":[],"currentConfig":"Release",)"
    R"("currentPlatform":"win64"})";
// Its main source does not exist, so the project must be skipped without using up an id: Beta,
// listed after it, is expected as #1.
constexpr std::string_view kGoneInfo =
    R"({"uri":"$/NoMain/NoMain.dproj","name":"NoMain","applicationType":"Application",)"
    R"("mainSource":"$/NoMain/Gone.dpr","configurations":[],"platforms":[],"currentConfig":"Debug","currentPlatform":"Win32"})";

// `active` is a path below the fixture without the leading "$/", and an empty one leaves the
// activeProject key out altogether. The result still holds "$" signs and has to go through fill()
// before it is sent.
std::string open_group(std::vector<std::string_view> projects, std::string_view active) {
  std::string list;
  // The comma goes before every project but the first; an empty list gives "[]".
  for (auto p : projects) list += (list.empty() ? "" : ",") + std::string(p);
  std::string out = R"({"projectGroup":{"uri":"$/Group.groupproj","name":"Group","projects":[)" + list +
                    R"(],"dependencies":[]})";
  if (!active.empty()) out += R"(,"activeProject":{"uri":"$/)" + std::string(active) + R"("})";
  return out + "}";
}

const Step kLoadGroup{'r', "tarnwell/workspace/load", R"({"uris":["$/Group.groupproj"]})"};
const Step kLoadApp{'r', "tarnwell/workspace/load", R"({"uris":["$/App/App.DPROJ"]})"};

TEST(Workspace, InputsAfterMessages) {
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::string expected;
  };
  // The ids are part of these strings, so alpha_loaded fits only where Alpha is the first project
  // of its database and beta_loaded only where Beta is the second.
  const std::string alpha_loaded = "#1 Alpha Alpha/Alpha.dproj Alpha/Alpha.dpr fw=1 Debug/Win32";
  // Loading from disk names this project BetaMain, after its main source, and starts it at
  // Debug/Win32. Opened by the client, the same project is called Beta and has Release/Win64, so
  // the two kinds of rows cannot share one string.
  const std::string beta_loaded = "#2 BetaMain Beta/Beta.dproj Beta/BetaMain.dpr fw=2 Debug/Win32";
  const std::string alpha_opened = "#1 Alpha Alpha/Alpha.dproj Alpha/Alpha.dpr fw=1 Debug/Win32 OutputFileName=x.exe";
  // Rows that look alike differ on purpose. Opening a group accepts the main source as the active
  // project, while didChangeActiveProject with a .dpr gives 0 and an unconvertible URI keeps the
  // former one. A configuration change of the active App project to Win64 moves the environment's
  // platform too; the same change for a project outside the group moves nothing.
  const Case cases[] = {
      {"before any load", {}, "projects=[] active=0 open=[] platform=Win32"},
      {"group load: the two good projects, the first active",
       {kLoadGroup},
       "projects=[" + alpha_loaded + ", " + beta_loaded + "] active=1 open=[] platform=Win32"},
      {"group whose every entry fails",
       {{'r', "tarnwell/workspace/load", R"({"uris":["$/Failing.groupproj"]})"}},
       "projects=[] active=0 open=[] platform=Win32"},
      {"a nested group's own entries", {{'r', "tarnwell/workspace/load", R"({"uris":["$/Nested/Nested.groupproj"]})"}},
       "projects=[" + alpha_loaded + "] active=1 open=[] platform=Win32"},
      // Loads reuse the projects whose data are unchanged; one that drops a
      // project starts over with a new database (ids from 1 again).
      {"the same group loaded again keeps its projects",
       {kLoadGroup, kLoadGroup},
       "projects=[" + alpha_loaded + ", " + beta_loaded + "] active=1 open=[] platform=Win32"},
      {"a load that drops projects starts over", {kLoadGroup, kLoadApp},
       "projects=[#1 App App/App.DPROJ App/App.dpr fw=0 Debug/Win32] active=1 open=[] platform=Win32"},
      {"a load that only adds projects keeps the ones before",
       {{'r', "tarnwell/workspace/load", R"({"uris":["$/Alpha/Alpha.dproj"]})"}, kLoadGroup},
       "projects=[" + alpha_loaded + ", " + beta_loaded + "] active=1 open=[] platform=Win32"},
      {"upper-case extension", {kLoadApp}, "projects=[#1 App App/App.DPROJ App/App.dpr fw=0 Debug/Win32] active=1 open=[] platform=Win32"},
      {"a failed load changes nothing",
       {kLoadApp, {'r', "tarnwell/workspace/load", R"({"uris":["$/Lib/Lib.dpk"]})"}},
       "projects=[#1 App App/App.DPROJ App/App.dpr fw=0 Debug/Win32] active=1 open=[] platform=Win32"},
      {"group open: main-source document open, unknown platform gives Win32, client properties",
       {{'n', "tarnwell/workspace/didOpenProjectGroup", open_group({kAlphaInfo, kBetaInfo}, "Beta/Beta.dproj")}},
       "projects=[" + alpha_opened + ", #2 Beta Beta/Beta.dproj Beta/BetaMain.dpr fw=2 Release/Win64] active=2 open=[Alpha/Alpha.dpr] platform=Win32"},
      {"group open without an active project leaves none",
       {{'n', "tarnwell/workspace/didOpenProjectGroup", open_group({kAlphaInfo}, "")}},
       "projects=[" + alpha_opened + "] active=0 open=[Alpha/Alpha.dpr] platform=Win32"},
      {"group open names the active project by its main source",
       {{'n', "tarnwell/workspace/didOpenProjectGroup", open_group({kBetaInfo}, "Beta/BetaMain.dpr")}},
       "projects=[#1 Beta Beta/Beta.dproj Beta/BetaMain.dpr fw=2 Release/Win64] active=1 open=[] platform=Win32"},
      {"group open skips a project whose main source is missing",
       {{'n', "tarnwell/workspace/didOpenProjectGroup", open_group({kGoneInfo, kBetaInfo}, "Beta/Beta.dproj")}},
       "projects=[#1 Beta Beta/Beta.dproj Beta/BetaMain.dpr fw=2 Release/Win64] active=1 open=[] platform=Win32"},
      {"active project by a .dpr gives 0",
       {kLoadGroup, {'n', "tarnwell/workspace/didChangeActiveProject", R"({"project":{"uri":"$/Beta/BetaMain.dpr"}})"}},
       "projects=[" + alpha_loaded + ", " + beta_loaded + "] active=0 open=[] platform=Win32"},
      {"active project by its project file",
       {kLoadGroup, {'n', "tarnwell/workspace/didChangeActiveProject", R"({"project":{"uri":"$/Beta/Beta.dproj"}})"}},
       "projects=[" + alpha_loaded + ", " + beta_loaded + "] active=2 open=[] platform=Win32"},
      {"active project by an unknown URI changes nothing",
       {kLoadGroup, {'n', "tarnwell/workspace/didChangeActiveProject", R"({"project":{"uri":"untitled:x"}})"}},
       "projects=[" + alpha_loaded + ", " + beta_loaded + "] active=1 open=[] platform=Win32"},
      {"configuration change to Win64 rewrites the environment",
       {kLoadApp,
        {'n', "tarnwell/project/didChangeConfiguration",
         R"({"project":{"uri":"$/App/App.DPROJ"},"configuration":{"name":"Release","platform":"Win64","properties":{"A":"1"}}})"}},
       "projects=[#1 App App/App.DPROJ App/App.dpr fw=0 Release/Win64] active=1 open=[] platform=Win64"},
      {"configuration change with an unknown platform counts as Win32",
       {kLoadApp,
        {'n', "tarnwell/project/didChangeConfiguration",
         R"({"project":{"uri":"$/App/App.DPROJ"},"configuration":{"name":"Release","platform":"Android"}})"}},
       "projects=[#1 App App/App.DPROJ App/App.dpr fw=0 Release/Win32] active=1 open=[] platform=Win32"},
      {"configuration change of a project not in the group",
       {kLoadApp,
        {'n', "tarnwell/project/didChangeConfiguration",
         R"({"project":{"uri":"$/Alpha/Alpha.dproj"},"configuration":{"name":"Release","platform":"Win64"}})"}},
       "projects=[#1 App App/App.DPROJ App/App.dpr fw=0 Debug/Win32] active=1 open=[] platform=Win32"},
      {"closing the group empties the open files only",
       {{'n', "tarnwell/workspace/didOpenProjectGroup", open_group({kAlphaInfo}, "Alpha/Alpha.dproj")},
        {'n', "tarnwell/workspace/didCloseProjectGroup", R"({"projectGroup":{"uri":"$/Group.groupproj"}})"}},
       "projects=[" + alpha_opened + "] active=1 open=[] platform=Win32"},
      {"a project-group change changes nothing",
       {kLoadApp, {'n', "tarnwell/workspace/didChangeProjectGroup", R"({"added":[],"removed":[{"uri":"$/App/App.DPROJ"}]})"}},
       "projects=[#1 App App/App.DPROJ App/App.dpr fw=0 Debug/Win32] active=1 open=[] platform=Win32"},
      {"a document of the active project is open",
       {kLoadApp, {'n', "textDocument/didOpen", R"({"textDocument":{"uri":"$/App/App.dpr","languageId":"pascal","version":1,"text":"program App; begin end."}})"}},
       "projects=[#1 App App/App.DPROJ App/App.dpr fw=0 Debug/Win32] active=1 open=[App/App.dpr] platform=Win32"},
      {"a document outside every project with none active is not open",
       {{'n', "textDocument/didOpen", R"({"textDocument":{"uri":"$/Lib/Lib.dpk","languageId":"pascal","version":1,"text":"package Lib2;"}})"}},
       "projects=[] active=0 open=[] platform=Win32"},
      {"closing a document",
       {kLoadApp,
        {'n', "textDocument/didOpen", R"({"textDocument":{"uri":"$/App/App.dpr","languageId":"pascal","version":1,"text":"x"}})"},
        {'n', "textDocument/didClose", R"({"textDocument":{"uri":"$/App/App.dpr"}})"}},
       "projects=[#1 App App/App.DPROJ App/App.dpr fw=0 Debug/Win32] active=1 open=[] platform=Win32"},
  };
  for (const auto& c : cases) {
    // A new server for each row: ids start from 1 again, and no row sees another's projects or
    // open files.
    Harness h;
    for (const Step& s : c.steps) {
      if (s.kind == 'r')
        h.request(s.method, fill(s.params));
      else
        h.notify(s.method, fill(s.params));
    }
    // Only the state after the last step is compared, and the answers to requests are not looked
    // at. That lets a row include a load that fails and check what it left behind.
    EXPECT_EQ(inputs(h.server()), c.expected) << c.name;
  }
}

// A repeated load writes nothing, so nothing computed before is computed
// again. Starting over keeps what the client told the server: the
// environment, the open files and the editor's texts.
TEST(Workspace, ReloadsWriteNothingAndStartingOverKeepsTheClientsState) {
  Harness h;
  h.request("tarnwell/workspace/load", fill(R"({"uris":["$/Group.groupproj"]})"));
  // The address identifies the database object: it must be the same after a repeated load and
  // another one after a load that drops projects.
  const db::RootDatabase* first = &h.server().db();
  // The revision moves with each input write, so an equal number before and after shows that the
  // second load wrote nothing, not merely that it wrote equal values.
  const std::uint64_t before = h.server().db().runtime().current_revision().value;
  h.request("tarnwell/workspace/load", fill(R"({"uris":["$/Group.groupproj"]})"));
  EXPECT_EQ(&h.server().db(), first);
  EXPECT_EQ(h.server().db().runtime().current_revision().value, before);

  // Sets up the client's state before the restart: an edited text in an open document, and Win64
  // as the environment's platform, which the change to the active project brings along.
  h.notify("textDocument/didOpen",
           fill(R"({"textDocument":{"uri":"$/Alpha/Alpha.dpr","languageId":"pascal","version":1,"text":"program Edited;"}})"));
  h.notify("tarnwell/project/didChangeConfiguration",
           fill(R"({"project":{"uri":"$/Alpha/Alpha.dproj"},"configuration":{"name":"Release","platform":"Win64"}})"));
  // The new list lacks Alpha and Beta, which forces the server to start over.
  h.request("tarnwell/workspace/load", fill(R"({"uris":["$/App/App.DPROJ"]})"));
  EXPECT_NE(&h.server().db(), first);
  // App is #1 of the new database with its own Debug/Win32, while Win64 and the open Alpha
  // document come from the client's messages. The document stays open although its project is
  // gone.
  EXPECT_EQ(inputs(h.server()),
            "projects=[#1 App App/App.DPROJ App/App.dpr fw=0 Debug/Win32] active=1 open=[Alpha/Alpha.dpr] platform=Win64");
  EXPECT_EQ(text_of(h.server(), "Alpha/Alpha.dpr"), "program Edited;");
  // Still the editor's text: closing brings the disk's back.
  h.notify("textDocument/didClose", fill(R"({"textDocument":{"uri":"$/Alpha/Alpha.dpr"}})"));
  EXPECT_NE(text_of(h.server(), "Alpha/Alpha.dpr"), "program Edited;");
}

TEST(Workspace, LoadAnswers) {
  Harness h;
  // The group has an entry that cannot be loaded. The request still succeeds with the other
  // projects and reports that entry under "failures".
  auto r = h.request("tarnwell/workspace/load", fill(R"({"uris":["$/Group.groupproj"]})"));
  ASSERT_TRUE(r && r->result);
  const auto& result = r->result->as_object();
  // The project named by its OutputFileName in the answer only.
  const std::string text = support::json::to_text(*r->result);
  // The database calls this project BetaMain, as the expected lines above show; the output file's
  // name appears in the answer to the client and must not leak into the inputs.
  EXPECT_NE(text.find(R"("name":"BetaTool.exe")"), std::string::npos) << text;
  const auto* failures = result.find("failures");
  ASSERT_TRUE(failures && failures->is_array());
  ASSERT_EQ(failures->as_array().size(), 1u);
  EXPECT_EQ(failures->as_array()[0].as_object().find("uri")->as_string(), kUrl + "/Missing/Missing.dproj");

  struct Case {
    std::string params;
    int code;
    std::string message;
  };
  // -32603 is JSON-RPC's internal error and -32602 its invalid params. "untitled:Untitled-1" is a
  // well-formed URI that has no file path and gives the first; "relative.dproj" has no scheme and
  // is turned down as a parameter. The messages quote the URI as it was sent, with "%00" still
  // encoded.
  const Case errors[] = {
      {"{}", -32603, "Single project file is required."},
      {R"({"uris":null})", -32603, "Single project file is required."},
      {R"({"uris":[]})", -32603, "Single project file is required."},
      {R"({"uris":["$/App/App.DPROJ","$/Beta/Beta.dproj"]})", -32603, "Single project file is required."},
      {R"({"uris":["$/Lib/Lib.dpk"]})", -32603, "Unsupported project file type. '" + kWorkspaceFixture + "/Lib/Lib.dpk'"},
      {R"({"uris":["untitled:Untitled-1"]})", -32603, "Failed to convert uri to file path. `untitled:Untitled-1`"},
      {R"({"uris":["http://host/App.dproj"]})", -32603, "Failed to convert uri to file path. `http://host/App.dproj`"},
      {R"({"uris":["file://host/share/App.dproj"]})", -32603, "Failed to convert uri to file path. `file://host/share/App.dproj`"},
      {R"({"uris":["$/App/App%00.DPROJ"]})", -32603, "Failed to convert uri to file path. `" + kUrl + "/App/App%00.DPROJ`"},
      {R"({"uris":["relative.dproj"]})", -32602, ""},
  };
  for (const auto& c : errors) {
    // All rows use the server that loaded the group above, so each refused request must leave it
    // able to answer the next one.
    auto e = h.request("tarnwell/workspace/load", fill(c.params));
    ASSERT_TRUE(e && e->error) << c.params;
    EXPECT_EQ(e->error->code, c.code) << c.params;
    // An empty message means that the wording is not checked, only the code.
    if (!c.message.empty()) {
      EXPECT_EQ(e->error->message, c.message) << c.params;
    }
  }
}

// Project files without build configurations keep their search path in an
// unconditional PropertyGroup: the repository's own example, and the same
// shape without a configuration or platform name, with Configuration in
// place of Config, and with the path after a conditional group.
TEST(Workspace, FlatProjectFilesGetTheirUnitSearchPath) {
  const std::string examples = std::string(LUMENAR_SOURCE_DIR) + "/examples";
  platform::fs::TempDir dir;
  // Reproduces the example's layout: the search path "..\Geometry" is relative to the project
  // file, so Geometry has to lie beside Viewer. A link is enough there, as nothing in it is
  // changed.
  std::filesystem::create_directories(dir / "Viewer");
  std::filesystem::copy_file(examples + "/Viewer/Viewer.dpr", dir / "Viewer/Viewer.dpr");
  std::filesystem::copy_file(examples + "/Viewer/Viewer.Report.pas", dir / "Viewer/Viewer.Report.pas");
  std::filesystem::create_directory_symlink(examples + "/Geometry", dir / "Geometry");
  // Leaves the PropertyGroup open; the text of each row adds its own properties and has to close
  // both elements.
  const std::string head =
      R"(<Project xmlns="http://schemas.microsoft.com/developer/msbuild/2003"><PropertyGroup>)"
      R"(<MainSource>Viewer.dpr</MainSource>)";
  struct Case {
    const char* what;
    std::string project;  // the file's path; "" writes `text` to Viewer/Viewer.dproj
    std::string text;
  };
  // Each row must end with one search path. In the second, $(DCC_UnitSearchPath) refers to a
  // property not set before and must not add an entry of its own. In the last, Config is Debug, so
  // the Release group does not apply, and the path in the group after it must still be read.
  const Case cases[] = {
      {"the example", examples + "/Viewer/Viewer.dproj", ""},
      {"no configuration or platform", "",
       head + R"(<DCC_UnitSearchPath>..\Geometry;$(DCC_UnitSearchPath)</DCC_UnitSearchPath></PropertyGroup></Project>)"},
      {"Configuration in place of Config", "",
       head + R"(<Configuration>Debug</Configuration><DCC_UnitSearchPath>..\Geometry</DCC_UnitSearchPath>)"
              R"(</PropertyGroup></Project>)"},
      {"the path after a conditional group", "",
       head + R"(<Config Condition="'$(Config)'==''">Debug</Config></PropertyGroup>)"
              R"(<PropertyGroup Condition="'$(Config)'=='Release'"><DCC_Define>X</DCC_Define></PropertyGroup>)"
              R"(<PropertyGroup><DCC_UnitSearchPath>../Geometry</DCC_UnitSearchPath></PropertyGroup></Project>)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string project = c.project;
    if (project.empty()) {
      project = dir / "Viewer/Viewer.dproj";
      // Truncating replaces the file of the row before, and the temporary stream is closed at the
      // end of the statement, before the server reads the file.
      std::ofstream(project, std::ios::trunc) << c.text;
    }
    Harness h;
    // Built from the path directly, without fill(), because the project lies outside the workspace
    // fixture.
    auto r = h.request("tarnwell/workspace/load", R"({"uris":[")" + *env::file_uri_from_path(project) + R"("]})");
    ASSERT_TRUE(r && r->result) << (r && r->error ? r->error->message : "no answer");
    auto a = h.server().analysis();
    db::RootDatabase& db = a.db();
    const db::ProjectList projects = db::project_group::projects(db);
    ASSERT_EQ(projects.size(), 1u);
    const std::vector<std::string>& paths = db::project_compiler_options(db, projects.front()).unit_search_paths;
    ASSERT_EQ(paths.size(), 1u) << fmt::format("{}", fmt::join(paths, " | "));
    // The part before the folder differs between the temporary copy and the repository, so only
    // the end of the path is compared.
    EXPECT_TRUE(paths[0].ends_with("/Geometry")) << paths[0];
    // The program's units resolve through it.
    const db::Package package = db::project_package(db, projects.front());
    const db::UnitOrigin origin = db::unit_info::origin(db, db::resolve_unit_name(db, package, "Geometry.Core"));
    // Checked before the origin's file is used, since the next lines read that file's path.
    ASSERT_EQ(origin.tag, db::UnitOrigin::Source);
    EXPECT_TRUE(db::source_file::path(db, origin.file).ends_with("/Geometry/Geometry.Core.pas"))
        << db::source_file::path(db, origin.file);
  }
}

TEST(Workspace, FailuresAreNamedAndLogged) {
  // Created before the server, so that everything the load logs is captured.
  support::log::Capture log;
  Harness h;
  auto r = h.request("tarnwell/workspace/load", fill(R"({"uris":["$/Failing.groupproj"]})"));
  ASSERT_TRUE(r && r->result);
  const auto& result = r->result->as_object();
  const auto& workspace = result.find("workspace")->as_object();
  // With no project loaded the key is left out, which is different from a null value.
  EXPECT_EQ(workspace.find("activeProject"), nullptr);
  const auto& failures = result.find("failures")->as_array();
  ASSERT_EQ(failures.size(), 3u);
  std::vector<std::string> uris;
  // Cuts off the fixture's URL and the slash after it, leaving the path as the group names it. The
  // order of the failures is compared as well.
  for (const auto& f : failures) uris.push_back(f.as_object().find("uri")->as_string().substr(kUrl.size() + 1));
  EXPECT_EQ(uris, (std::vector<std::string>{"Missing/Missing.dproj", "Broken/Broken.dproj", "NoMain/NoMain.dproj"}));
  EXPECT_EQ(log.messages(support::log::Level::Warn).size(), 3u);
}

TEST(Workspace, DocumentTexts) {
  Harness h;
  h.request("tarnwell/workspace/load", fill(R"({"uris":["$/App/App.DPROJ"]})"));
  // The text before any edit, kept to show at the end that closing the document brings it back.
  const std::string disk = text_of(h.server(), "App/App.dpr");
  // Only the head goes through fill(); the change list is appended as it is, so the lists of
  // several megabytes below are not scanned for "$". The version is 2 in every call, and the
  // changes are still expected to apply.
  auto change = [&](std::string_view changes) {
    h.notify("textDocument/didChange",
             fill(R"({"textDocument":{"uri":"$/App/App.dpr","version":2},"contentChanges":)") + std::string(changes) + "}");
    return text_of(h.server(), "App/App.dpr");
  };
  // A byte-order mark leads the editor's text as it leads the file: the
  // text is stored as the file's would be read, without it.
  h.notify("textDocument/didOpen",
           fill(R"({"textDocument":{"uri":"$/App/App.dpr","languageId":"pascal","version":1,"text":"\ufeffprogram B;"}})"));
  EXPECT_EQ(text_of(h.server(), "App/App.dpr"), "program B;");
  EXPECT_EQ(change(R"([{"text":"\ufeffprogram C;"}])"), "program C;");
  // Opens the same document again without closing it: the new text replaces the old.
  h.notify("textDocument/didOpen",
           fill(R"({"textDocument":{"uri":"$/App/App.dpr","languageId":"pascal","version":1,"text":"program A;\nbegin\nend."}})"));
  EXPECT_EQ(text_of(h.server(), "App/App.dpr"), "program A;\nbegin\nend.");
  // In order: each range applies to the text the one before left.
  EXPECT_EQ(change(R"([{"range":{"start":{"line":0,"character":8},"end":{"line":0,"character":9}},"text":"Bee"},)"
                   R"({"range":{"start":{"line":0,"character":8},"end":{"line":0,"character":9}},"rangeLength":1,"text":"C"},)"
                   R"({"range":{"start":{"line":2,"character":0},"end":{"line":2,"character":0}},"text":"  \n"}])"),
            "program Cee;\nbegin\n  \nend.");
  EXPECT_EQ(change("[]"), "program Cee;\nbegin\n  \nend.");
  // A change without a range replaces the whole text, and the next one counts from there: "whole"
  // has five characters, so column 5 is its end.
  EXPECT_EQ(change(R"([{"text":"whole"},{"range":{"start":{"line":0,"character":5},"end":{"line":0,"character":5}},"text":"!"}])"),
            "whole!");
  // A range well past the last line: the whole notification is dropped.
  EXPECT_EQ(change(R"([{"text":"lost"},{"range":{"start":{"line":9,"character":0},"end":{"line":9,"character":0}},"text":"x"}])"),
            "whole!");
  // A column past its line stops at the line's end.
  EXPECT_EQ(change(R"([{"range":{"start":{"line":0,"character":99},"end":{"line":0,"character":99}},"text":"?"}])"), "whole!?");
  // A ranged change inside a line longer than a chunk moves the whole line:
  // many of them are dropped with a warning, before the work passes 1 GiB.
  {
    support::log::Capture log;
    // 4 << 20 is 4194304 bytes on a single line. Moving it 300 times makes 1200 MiB, past the
    // bound of 1024 MiB. The first change, which sets the text, is counted too, hence 301 in the
    // warning.
    std::string many = R"([{"text":")" + std::string(4 << 20, 'a') + R"("})";
    for (int i = 0; i < 300; ++i) many += R"(,{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"text":"b"})";
    // The list is dropped as a whole: not even the first change, which needs no moving, may show
    // in the text.
    EXPECT_EQ(change(many + "]"), "whole!?");
    EXPECT_TRUE(log.contains("Ignoring 301 changes of a 4194304-byte text")) << log.messages(support::log::Level::Warn).size();
    // As many changes over a text as large, of ordinary lines, move only the
    // lines they land in: they apply.
    std::string lines;
    // 524288 lines of 8 bytes are again 4194304 bytes. The line break is written as a JSON escape,
    // two characters here and one byte in the text.
    for (int i = 0; i < (1 << 19); ++i) lines += "abcdefg\\n";
    many = R"([{"text":")" + lines + R"("})";
    for (int i = 0; i < 300; ++i)
      many += fmt::format(R"(,{{"range":{{"start":{{"line":{0},"character":0}},"end":{{"line":{0},"character":1}}}},"text":"b"}})",
                          i * 1000);
    const std::string applied = change(many + "]");
    // One byte replaces one byte, so the size must be unchanged. The checks after it look at the
    // first line edited, its untouched neighbour and the last line edited, which starts at byte
    // 299000 * 8.
    EXPECT_EQ(applied.size(), size_t{4} << 20);
    EXPECT_EQ(applied.substr(0, 16), "bbcdefg\nabcdefg\n");
    EXPECT_EQ(applied.substr(1000 * 8 * 299, 8), "bbcdefg\n");
    // Under the bound, they apply.
    EXPECT_EQ(change(R"([{"text":")" + std::string(1 << 20, 'a') +
                     R"("},{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"text":"b"}])"),
              "b" + std::string((1 << 20) - 1, 'a'));
    // Puts the short text back for the checks that follow.
    EXPECT_EQ(change(R"([{"text":"whole!?"}])"), "whole!?");
  }
  // A URI that has no file path must not reach the open document, although it ends in the same
  // file name.
  h.notify("textDocument/didChange", R"({"textDocument":{"uri":"http://host/App.dpr","version":3},"contentChanges":[{"text":"x"}]})");
  EXPECT_EQ(text_of(h.server(), "App/App.dpr"), "whole!?");
  h.notify("textDocument/didClose", fill(R"({"textDocument":{"uri":"$/App/App.dpr"}})"));
  EXPECT_EQ(text_of(h.server(), "App/App.dpr"), disk);

  // A file opened outside every project keeps its text until it is closed.
  h.notify("textDocument/didOpen",
           fill(R"({"textDocument":{"uri":"$/Lib/Lib.dpk","languageId":"pascal","version":1,"text":"package Other;"}})"));
  // Lib.dpk belongs to no loaded project, so it does not count among the open files, but its text
  // must still be the editor's.
  EXPECT_EQ(text_of(h.server(), "Lib/Lib.dpk"), "package Other;");
  h.notify("textDocument/didClose", fill(R"({"textDocument":{"uri":"$/Lib/Lib.dpk"}})"));
  EXPECT_EQ(text_of(h.server(), "Lib/Lib.dpk"), "package Lib;\nend.\n");
}

TEST(Workspace, Utf16ClientsEditByCodeUnits) {
  // The argument is the client's list of position encodings; with UTF-16 alone in it, columns have
  // to be counted in 16-bit units, not in bytes.
  Harness h(R"(["utf-16"])");
  EXPECT_EQ(h.server().position_encoding(), PositionEncoding::Utf16);
  h.notify("textDocument/didOpen",
           fill(R"({"textDocument":{"uri":"$/App/App.dpr","languageId":"pascal","version":1,"text":"\u00e9\u4e2d\ud83d\ude00x"}})"));
  // Units: é 0, 中 1, 😀 2-3, x 4. Column 3 falls inside 😀 and means its start.
  h.notify("textDocument/didChange",
           fill(R"({"textDocument":{"uri":"$/App/App.dpr","version":2},"contentChanges":[)"
                R"({"range":{"start":{"line":0,"character":4},"end":{"line":0,"character":5}},"text":"y"},)"
                R"({"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":3}},"text":"-"}]})"));
  // The first edit is at the end and leaves the columns before it in place. The second ends at
  // column 3, which is moved back to 2, so only the second character becomes "-" and the four
  // bytes of the emoji stay whole. Taking column 3 literally would split its surrogate pair.
  EXPECT_EQ(text_of(h.server(), "App/App.dpr"), "\xC3\xA9-\xF0\x9F\x98\x80y");
}

TEST(Workspace, BadDocumentUrisChangeNothing) {
  support::log::Capture log;
  Harness h;
  h.request("tarnwell/workspace/load", fill(R"({"uris":["$/App/App.DPROJ"]})"));
  const std::string before = inputs(h.server());
  // Each of these fails to name a usable local file in its own way: another scheme, a host, an
  // encoded NUL, a relative path.
  const std::string uris[] = {"untitled:Untitled-1", "http://host/a.pas", "file://host/share/a.pas", "$/App/App%00.dpr",
                              "file:relative.pas"};
  for (const std::string& uri : uris) {
    log.clear();
    h.notify("textDocument/didOpen",
             fill(R"({"textDocument":{"uri":")" + uri + R"(","languageId":"pascal","version":1,"text":"x"}})"));
    // The relative file URI is exempt from the check for this message; the checks for it are that
    // the later messages cause no warning and that the inputs stay as they were.
    EXPECT_TRUE(log.contains("Failed to convert text document uri to file path.") || uri == "file:relative.pas") << uri;
    // Cleared so that the check below covers the change and the close alone: for a document that
    // never opened they must pass without a warning.
    log.clear();
    h.notify("textDocument/didChange",
             fill(R"({"textDocument":{"uri":")" + uri + R"(","version":1},"contentChanges":[{"text":"y"}]})"));
    h.notify("textDocument/didClose", fill(R"({"textDocument":{"uri":")" + uri + R"("}})"));
    EXPECT_TRUE(log.messages(support::log::Level::Warn).empty()) << uri;
    EXPECT_EQ(inputs(h.server()), before) << uri;
  }
}

TEST(Workspace, UnreadableAndHostileProjectFiles) {
  platform::fs::TempDir dir;
  const std::string fifo = dir / "Pipe.dproj";
  // Opening a pipe for reading normally waits until someone opens it for writing, and nobody does
  // here. A server that opened it like a regular file would hang, so the request must fail without
  // waiting.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A folder carrying a project's extension: the name passes for a project file, the content
  // cannot be read.
  std::filesystem::create_directory(dir / "Folder.dproj");
  {
    // 50 MB of every byte value.
    std::ofstream big(dir / "Big.dproj", std::ios::binary);
    std::string block(1 << 20, '\0');
    // 131 is odd, so its multiples modulo 256 go through all 256 values before repeating: 0, 131,
    // 6 and so on.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) & 0xFF);
    for (int i = 0; i < 50; ++i) big.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  const std::string url = *env::file_uri_from_path(dir.path());
  Harness h;
  // One server gets all three, so it must still answer after each failure.
  for (const char* name : {"Pipe.dproj", "Folder.dproj", "Big.dproj"}) {
    auto r = h.request("tarnwell/workspace/load", R"({"uris":[")" + url + "/" + name + R"("]})");
    ASSERT_TRUE(r && r->error) << name;
    EXPECT_EQ(r->error->code, -32603) << name;
    EXPECT_FALSE(r->error->message.empty()) << name;
  }
  EXPECT_EQ(inputs(h.server()), "projects=[] active=0 open=[] platform=Win32");
}

// A group of many copies of a project whose properties double line after
// line, one of them named three times: each project file is evaluated
// once, and the evaluations together stay within one budget (each had
// its own before, so the group multiplied it).
TEST(Workspace, GroupsOfCopiesShareOneBudget) {
  platform::fs::TempDir dir;
  std::string dproj = "<Project><PropertyGroup><MainSource>M.dpr</MainSource>";
  // Each property starts with 16 characters and doubles 16 times: 16 * 65536 is 1 MiB. With 40 of
  // them a project expands to 40 MiB, and the 24 copies together would reach 960 MiB if each were
  // expanded in full.
  for (int p = 0; p < 40; ++p) {
    dproj += fmt::format("<P{0}>xxxxxxxxxxxxxxxx</P{0}>", p);
    for (int i = 0; i < 16; ++i) dproj += fmt::format("<P{0}>$(P{0})$(P{0})</P{0}>", p);
  }
  dproj += "</PropertyGroup></Project>";
  constexpr int kCopies = 24;
  std::string group = "<Project><ItemGroup>";
  for (int i = 0; i < kCopies; ++i) {
    const std::string folder = dir / fmt::format("C{}", i);
    std::filesystem::create_directory(folder);
    std::ofstream(folder + "/C.dproj") << dproj;
    std::ofstream(folder + "/M.dpr") << "program M;\nbegin\nend.\n";
    group += fmt::format(R"(<Projects Include="C{}\C.dproj"/>)", i);
  }
  // Names the first copy twice more, the second time in other letter case. Both must be recognized
  // as the project already listed, which is why 24 projects are expected and not 26.
  group += R"(<Projects Include="C0\C.dproj"/><Projects Include="c0\c.DPROJ"/></ItemGroup></Project>)";
  std::ofstream(dir / "G.groupproj") << group;

  support::log::Capture log;
  Harness h;
  auto r = h.request("tarnwell/workspace/load",
                     R"({"uris":[")" + *env::file_uri_from_path(dir.path()) + R"(/G.groupproj"]})");
  ASSERT_TRUE(r && !r->error);
  auto a = h.server().analysis();
  db::RootDatabase& db = a.db();
  const db::ProjectList& projects = db::project_group::projects(db);
  ASSERT_EQ(projects.size(), static_cast<size_t>(kCopies));
  // Adds up the bytes of the values that were really stored, so the budget is checked by its
  // effect and not by the server's own count.
  size_t total = 0;
  for (db::Project p : projects)
    for (const db::BuildConfiguration& c : db::project::data(db, p).configurations)
      for (const auto& [name, value] : c.properties) total += value.size();
  // On top of the shared budget 40 MiB are allowed, as much as one copy expanded in full. A budget
  // per project would let the sum grow with the number of copies.
  EXPECT_LE(total, msbuild::kMaxLoadExpansion + (size_t{40} << 20));
  // Values beyond the budget are kept as written, and the log has to say so; the load itself still
  // succeeds.
  EXPECT_TRUE(log.contains("kept unexpanded"));
  EXPECT_TRUE(log.contains("The project is listed more than once; loaded once"));
}

}  // namespace
}  // namespace korvex::server

namespace korvex::server {
namespace {

// How many input writes each message makes, by the database's revision.
TEST(Workspace, WritesPerMessage) {
  // All rows share this server and build on each other, so their order matters: it starts with App
  // at Debug/Win32 and its main source open.
  Harness h;
  h.request("tarnwell/workspace/load", fill(R"({"uris":["$/App/App.DPROJ"]})"));
  h.notify("textDocument/didOpen",
           fill(R"({"textDocument":{"uri":"$/App/App.dpr","languageId":"pascal","version":1,"text":"x"}})"));
  struct Case {
    std::string name;
    std::string method;
    std::string params;
    std::uint64_t writes;
  };
  // "WIN32" is the platform already set, so only the configuration is written; Win64 also rewrites
  // the environment, making 2. The three changes end in "bc" and are stored once, not step by
  // step. Closing writes 2, and closing again finds nothing left to undo, so it writes 0.
  const Case cases[] = {
      {"same platform: the configuration only", "tarnwell/project/didChangeConfiguration",
       R"({"project":{"uri":"$/App/App.DPROJ"},"configuration":{"name":"Release","platform":"WIN32"}})", 1},
      {"another platform: the environment too", "tarnwell/project/didChangeConfiguration",
       R"({"project":{"uri":"$/App/App.DPROJ"},"configuration":{"name":"Release","platform":"Win64"}})", 2},
      {"an empty change list", "textDocument/didChange",
       R"({"textDocument":{"uri":"$/App/App.dpr","version":2},"contentChanges":[]})", 0},
      {"three changes, one write", "textDocument/didChange",
       R"({"textDocument":{"uri":"$/App/App.dpr","version":3},"contentChanges":[{"text":"a"},{"text":"b"},)"
       R"({"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":1}},"text":"c"}]})", 1},
      {"closing an edited open document: the open set and the text", "textDocument/didClose",
       R"({"textDocument":{"uri":"$/App/App.dpr"}})", 2},
      {"closing it again", "textDocument/didClose", R"({"textDocument":{"uri":"$/App/App.dpr"}})", 0},
      {"an unknown active project", "tarnwell/workspace/didChangeActiveProject", R"({"project":{"uri":"$/Nope.dproj"}})",
       0},
  };
  for (const auto& c : cases) {
    // Read anew for each row, so a row counts its own writes and not those of the rows before.
    const std::uint64_t before = h.server().db().runtime().current_revision().value;
    h.notify(c.method, fill(c.params));
    EXPECT_EQ(h.server().db().runtime().current_revision().value - before, c.writes) << c.name;
  }
}

// Every edit parses the unit again and every hover parses it up to the
// cursor; what the parses before made and no memo keeps any more is freed,
// so the records and memos of the database stay as many as after the first
// rounds however long the session goes on.
TEST(Workspace, EditsAndHoversLeaveNoRecordsBehind) {
  platform::fs::TempDir dir;
  // The hover positions further down depend on the lines of this text: five lines of head, eight
  // for each class, two around "implementation", then ten for each pair of bodies. A line added
  // here moves them.
  std::string unit = "unit Grow;\n\ninterface\n\ntype\n";
  for (int j = 0; j < 6; ++j)
    unit += fmt::format(
        "  /// <summary>Node.</summary>\n  TNode{0} = class\n  public\n    Value: Integer;\n"
        "    procedure Step{0}(A: Integer); virtual;\n    function Calc{0}(B: Integer): Integer;\n  end;\n\n",
        j);
  unit += "implementation\n\n";
  for (int j = 0; j < 6; ++j)
    unit += fmt::format(
        "procedure TNode{0}.Step{0}(A: Integer);\nbegin\n  Value := Calc{0}(A);\nend;\n\n"
        "function TNode{0}.Calc{0}(B: Integer): Integer;\nbegin\n  Result := B * Value;\nend;\n\n",
        j);
  unit += "end.\n";
  std::ofstream(dir / "Grow.pas") << unit;
  std::ofstream(dir / "Grow.dpr") << "program Grow;\nuses Grow in 'Grow.pas';\nbegin\nend.\n";
  std::ofstream(dir / "Grow.dproj")
      << "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\"><PropertyGroup>"
         "<MainSource>Grow.dpr</MainSource></PropertyGroup></Project>\n";
  ServerConfig config = testing::plain_config();
  // Hover is switched on explicitly, and the texts are sent whole.
  config.capabilities = testing::parse_json(R"({"textDocumentSync":1,"hoverProvider":true})").as_object();
  Harness h(config, R"(["utf-8"])");
  const std::string url = *env::file_uri_from_path(dir.path());
  const std::string uri = url + "/Grow.pas";
  ASSERT_TRUE(h.request("tarnwell/workspace/load", R"({"uris":[")" + url + R"(/Grow.dproj"]})"));
  std::string quoted;
  // Adds the quotes and escapes, so the result goes into the message as a complete JSON string.
  support::json::append_quoted(quoted, unit);
  h.notify("textDocument/didOpen",
           R"({"textDocument":{"uri":")" + uri + R"(","languageId":"pascal","version":1,"text":)" + quoted + "}}");
  // Sums over all kinds of tracked records and all queries, so something left behind by any one of
  // them shows in the totals.
  auto counts = [&] {
    engine::DatabaseStorage& st = h.server().db().storage();
    std::pair<size_t, size_t> n{0, 0};
    for (int i = 0; i < engine::kTrackedCount; ++i) n.first += st.tracked(static_cast<engine::Tracked>(i)).live_records();
    for (int i = 0; i < engine::kQueryCount; ++i) n.second += st.query(static_cast<engine::Query>(i)).memo_map().size();
    return n;
  };
  // A hover in a body (the head is the ordinary one) and one in the head.
  const std::pair<int, int> places[] = {{57, 14}, {10, 15}};
  std::pair<size_t, size_t> settled;
  for (int round = 0; round < 24; ++round) {
    quoted.clear();
    // The comment goes after the unit's last line: the text differs in every round and has to be
    // parsed again, while the hover positions stay valid.
    support::json::append_quoted(quoted, unit + fmt::format("{{ edit {} }}\n", round));
    h.notify("textDocument/didChange", R"({"textDocument":{"uri":")" + uri + R"(","version":)" +
                                           std::to_string(round + 2) + R"(},"contentChanges":[{"text":)" + quoted +
                                           "}]}");
    for (auto [line, character] : places) {
      auto r = h.request("textDocument/hover", R"({"textDocument":{"uri":")" + uri + R"("},"position":{"line":)" +
                                                   std::to_string(line) + R"(,"character":)" +
                                                   std::to_string(character) + "}}");
      ASSERT_TRUE(r && !r->error) << line;
      // A null result would mean that the position hit nothing, and the counts would then say
      // little about hovers.
      ASSERT_TRUE(r->result && r->result->is_object()) << line << ": no hover text";
    }
    // The first four rounds may still fill caches. The counts are taken after their hovers, and
    // the 20 rounds that follow must not add to them.
    if (round == 3) settled = counts();
  }
  const std::pair<size_t, size_t> last = counts();
  // Compared for equality and not against a limit, so that even a single record kept over those
  // rounds fails the test.
  EXPECT_EQ(last.first, settled.first) << "records";
  EXPECT_EQ(last.second, settled.second) << "memos";
}

}  // namespace
}  // namespace korvex::server
