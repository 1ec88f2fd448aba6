/*
 * Checks how the project and project group records exchanged with an IDE extension are read from
 * JSON, written back and printed for diagnostics. Tables pair a reader with an input and the exact
 * text expected back, which is either the record written again in compact form or the error
 * message. The shared texts kProject and kMinimal feed those tables and also build the sample
 * records for the later tests, which compare written forms with golden files, read them back, and
 * check the debug strings. A change to a key name, key order, default or error wording therefore
 * shows up here as a text difference.
 */
#include "korvex/server/protocol_project.h"

#include <gtest/gtest.h>

#include "korvex/server/tests/golden.h"
#include "korvex/server/tests/read_helpers.h"

namespace korvex::server {
namespace {

using testing::read_shown;
using testing::ReadCase;

// Each name stands for the reader of one record type. ReadCase accepts them all, so a single table
// can mix record types and the loop needs no knowledge of which one it runs.
constexpr auto identifier = read_shown<ProjectIdentifier>;
constexpr auto configuration = read_shown<BuildConfiguration>;
constexpr auto project = read_shown<ProjectInfo>;
constexpr auto dependencies = read_shown<ProjectDependencyList>;
constexpr auto group = read_shown<ProjectGroupInfo>;
constexpr auto load = read_shown<LoadWorkspaceParams>;
constexpr auto open_group = read_shown<DidOpenProjectGroupParams>;
constexpr auto close_group = read_shown<DidCloseProjectGroupParams>;
constexpr auto active = read_shown<DidChangeActiveProjectParams>;
constexpr auto change_group = read_shown<DidChangeProjectGroupParams>;
constexpr auto change_config = read_shown<DidChangeProjectConfigurationParams>;

// A project as the IDE extension sends it: three keys the record does not have.
const std::string kProject =
    R"({"uri": "file:///C:/P/App.dproj", "name": "App", "applicationType": "Application",
        "frameworkType": "VCL", "mainSource": "file:///C:/P/App.dpr", "configurations": ["Debug", "Release"],
        "platforms": ["Win32"], "currentConfig": "Debug", "currentPlatform": "Win32",
        "personality": "Delphi.Personality", "projectGuid": "{0}", "projectType": "Application"})";
// Keys come out in the record's own order without spaces. The extension's "personality",
// "projectGuid" and "projectType" are accepted on input but not kept, so they do not come back.
const std::string kProjectWritten =
    R"({"uri":"file:///C:/P/App.dproj","name":"App","applicationType":"Application","frameworkType":"VCL",)"
    R"("mainSource":"file:///C:/P/App.dpr","configurations":["Debug","Release"],"platforms":["Win32"],)"
    R"("currentConfig":"Debug","currentPlatform":"Win32"})";
// Leaves out all three optional keys and keeps its lists empty. project_without relies on this
// shape: no value may contain a comma or a closing brace, and "currentPlatform" must stay last for
// its last-key branch to be exercised.
const std::string kMinimal =
    R"({"uri": "file:///a.dproj", "name": "A", "applicationType": "Library", "mainSource": "file:///a.dpr",
        "configurations": [], "platforms": [], "currentConfig": "Release", "currentPlatform": "Win64"})";
// The optional fields are not treated alike when unset: "frameworkType" is written as null, while
// "mainSourceDocument" and "activeConfiguration" are left out altogether.
const std::string kMinimalWritten =
    R"({"uri":"file:///a.dproj","name":"A","applicationType":"Library","frameworkType":null,)"
    R"("mainSource":"file:///a.dpr","configurations":[],"platforms":[],"currentConfig":"Release",)"
    R"("currentPlatform":"Win64"})";

// Cuts one key and its value out of kMinimal by text search, so that the result is still valid
// JSON and the reader's complaint is about the missing field, not the syntax. The key must be one
// that kMinimal has, since the search result is used unchecked.
std::string project_without(const std::string& key) {
  std::string text = kMinimal;
  // The quotes are part of the search, so a key matches only as a whole name and not as a piece of
  // a longer one or of a value.
  const std::size_t at = text.find("\"" + key + "\"");
  const std::size_t end = text.find_first_of(",}", text.find(':', at));
  if (text[end] == '}') {
    // The last key: drop the comma before it instead.
    const std::size_t comma = text.rfind(',', at);
    // The brace at `end` is kept. For "currentPlatform" the cut starts at the comma after
    // "Release", leaving a text that ends in "currentConfig": "Release"}.
    text.erase(comma, end - comma);
  } else {
    // The +1 takes the comma after the value along. Without "name", the "uri" entry with its own
    // comma is followed directly by "applicationType".
    text.erase(at, end + 1 - at);
  }
  return text;
}

// Pins the reading rules record by record. Keys match by exact case and unknown ones are skipped,
// so "URI" or "ApplicationType" leaves the real field missing. A record may also come as an array
// in field order, but then optional fields need a place too: a project takes 11 elements, with
// null for the unset ones, and 10 are refused.
TEST(ProjectRecords, Read) {
  // Some rows hold more than one defect and so fix which is reported: with "configurations":
  // "Debug" the type error wins although "platforms" and later keys are missing as well. The
  // default for "dependencies" covers absence only, in the object and in the array form; an
  // explicit null is an error. For "uris", null and absence both end up unset, while an empty list
  // stays an empty list.
  const ReadCase cases[] = {
      {identifier, R"({"uri": "file:///C:/P/App.dproj"})", R"({"uri":"file:///C:/P/App.dproj"})"},
      {identifier, "{}", "missing field `uri`"},
      {identifier, "null", "invalid type: null, expected struct ProjectIdentifier"},
      {identifier, R"({"uri": null})", "invalid type: null, expected a string representing an URL"},
      {identifier, R"({"URI": "file:///a"})", "missing field `uri`"},
      {identifier, "[]", "invalid length 0, expected struct ProjectIdentifier with 1 element"},
      {identifier, R"(["file:///a", "file:///b"])", "invalid length 2, expected fewer elements in array"},
      {identifier, R"(["file:///a"])", R"({"uri":"file:///a"})"},
      {identifier, R"({"uri": "App.dproj"})", "relative URL without a base: \"App.dproj\""},
      {identifier, R"({"uri": "file://exa mple/a"})", "invalid domain character: \"file://exa mple/a\""},
      {identifier, R"({"uri": "http://[::1/"})", "invalid IPv6 address: \"http://[::1/\""},
      {identifier, R"({"uri": "http://999.1.1.1/"})", "invalid IPv4 address: \"http://999.1.1.1/\""},
      {identifier, R"({"uri": "http:///"})", "empty host: \"http:///\""},
      {identifier, R"({"uri": "http://xn--a/"})", "invalid international domain name: \"http://xn--a/\""},
      // Build configurations.
      {configuration, R"({"name": "Debug", "platform": "Win32", "properties": null})",
       R"({"name":"Debug","platform":"Win32","properties":null})"},
      {configuration, R"({"name": "Debug", "platform": "Win32", "properties": {"DCC_Define": "A", "X": "1", "X": "2"}})",
       "ok"},
      {configuration, R"({"name": "Debug", "platform": "Win32", "properties": {"A": 1}})",
       "invalid type: integer `1`, expected a string"},
      {configuration, R"({"name": "Debug", "platform": "Win32", "properties": []})",
       "invalid type: sequence, expected a map"},
      {configuration, R"({"platform": "Win32"})", "missing field `name`"},
      {configuration, R"(["Debug", "Win32"])", "invalid length 2, expected struct BuildConfiguration with 3 elements"},
      // Projects.
      {project, kProject, kProjectWritten},
      {project, kMinimal, kMinimalWritten},
      {project, kMinimalWritten, kMinimalWritten},
      {project, project_without("name"), "missing field `name`"},
      {project, project_without("currentPlatform"), "missing field `currentPlatform`"},
      {project, project_without("uri"), "missing field `uri`"},
      {project,
       R"({"uri": "file:///a", "name": "A", "ApplicationType": "Library", "mainSource": "file:///a.dpr",
           "configurations": [], "platforms": [], "currentConfig": "R", "currentPlatform": "W"})",
       "missing field `applicationType`"},
      {project,
       R"({"uri": "file:///a", "name": "A", "application_type": "Library", "applicationType": "Library",
           "mainSource": "file:///a.dpr", "configurations": "Debug"})",
       "invalid type: string \"Debug\", expected a sequence"},
      {project,
       R"({"kind": "project", "uri": "file:///a", "name": "A", "applicationType": "L", "mainSource": "file:///b",
           "mainSourceDocument": {"uri": "file:///b", "languageId": "pascal", "version": 3, "text": "program B;"},
           "configurations": ["Debug"], "platforms": ["Win32"], "currentConfig": "Debug", "currentPlatform": "Win32",
           "activeConfiguration": {"name": "Debug", "platform": "Win32"}})",
       R"({"uri":"file:///a","name":"A","applicationType":"L","frameworkType":null,"mainSource":"file:///b",)"
       R"("mainSourceDocument":{"uri":"file:///b","languageId":"pascal","version":3,"text":"program B;"},)"
       R"("configurations":["Debug"],"platforms":["Win32"],"currentConfig":"Debug","currentPlatform":"Win32",)"
       R"("activeConfiguration":{"name":"Debug","platform":"Win32","properties":null}})"},
      {project, R"(["file:///a", "A", "L", null, "file:///b", null, [], [], "D", "W", null])",
       R"({"uri":"file:///a","name":"A","applicationType":"L","frameworkType":null,"mainSource":"file:///b",)"
       R"("configurations":[],"platforms":[],"currentConfig":"D","currentPlatform":"W"})"},
      {project, R"(["file:///a", "A", "L", null, "file:///b", null, [], [], "D", "W"])",
       "invalid length 10, expected struct ProjectInfo with 11 elements"},
      // Dependency lists: the one default.
      {dependencies, R"({"project": {"uri": "file:///a"}})", R"({"project":{"uri":"file:///a"},"dependencies":[]})"},
      {dependencies, R"([{"uri": "file:///a"}])", R"({"project":{"uri":"file:///a"},"dependencies":[]})"},
      {dependencies, R"([["file:///a"], [["file:///b"]]])",
       R"({"project":{"uri":"file:///a"},"dependencies":[{"uri":"file:///b"}]})"},
      {dependencies, R"({"project": {"uri": "file:///a"}, "dependencies": null})",
       "invalid type: null, expected a sequence"},
      {dependencies, R"({"dependencies": []})", "missing field `project`"},
      {dependencies, "[]", "invalid length 0, expected struct ProjectDependencyList with 2 elements"},
      // Groups.
      {group, R"({"uri": "file:///g.groupproj", "name": "G", "projects": [)" + kMinimal + R"(], "dependencies": []})",
       R"({"uri":"file:///g.groupproj","name":"G","projects":[)" + kMinimalWritten + R"(],"dependencies":[]})"},
      {group, R"({"uri": "file:///g", "name": "G", "projects": []})", "missing field `dependencies`"},
      {group, R"({"uri": "file:///g", "name": "G", "projects": null, "dependencies": []})",
       "invalid type: null, expected a sequence"},
      {group, R"(["file:///g", "G", []])", "invalid length 3, expected struct ProjectGroupInfo with 4 elements"},
      // Workspace load.
      {load, "{}", "{}"},
      {load, R"({"uris": null})", "{}"},
      {load, R"({"uris": []})", R"({"uris":[]})"},
      {load, R"({"uris": ["file:///a.dproj", "FILE:///b.dproj"]})", R"({"uris":["file:///a.dproj","file:///b.dproj"]})"},
      {load, R"({"uris": ["a.dproj"]})", "relative URL without a base: \"a.dproj\""},
      {load, R"({"uris": "file:///a"})", "invalid type: string \"file:///a\", expected a sequence"},
      {load, "[]", "invalid length 0, expected struct LoadWorkspaceParams with 1 element"},
      {load, "null", "invalid type: null, expected struct LoadWorkspaceParams"},
  };
  for (const ReadCase& c : cases) {
    // Gives either the rewritten record or the error message as one string, so good and bad inputs
    // go through the same comparison.
    const std::string got = c.read(c.text);
    // "ok" marks the row with several properties, where the exact text is not compared, only that
    // no "invalid ..." message came back. What such a map holds is checked after the loop.
    if (c.outcome == "ok")
      EXPECT_EQ(got.find("invalid"), std::string::npos) << c.text << ": " << got;
    else
      EXPECT_EQ(got, c.outcome) << c.text;
  }

  // "frameworkType" absent and null read alike; a repeated key keeps its last value.
  EXPECT_EQ(*support::json::from_text<ProjectInfo>(kMinimal), *support::json::from_text<ProjectInfo>(kMinimalWritten));
  // Property names are case-sensitive, so "X" and "x" are separate entries. Of the two values for
  // "X" the later "2" replaces "1", even with "x" in between, which leaves two entries from three.
  auto props = support::json::from_text<BuildConfiguration>(
      R"({"name": "D", "platform": "W", "properties": {"X": "1", "x": "3", "X": "2"}})");
  // Must stop the test on failure, because the next line dereferences the result and then the
  // optional map inside it.
  ASSERT_TRUE(props.ok());
  EXPECT_EQ(*props->properties, (std::unordered_map<std::string, std::string>{{"X", "2"}, {"x", "3"}}));
}

// The same rules for the notification parameters, which nest the records above. An error deep
// inside comes out without a path: a project lacking "currentConfig" within a group is reported by
// that field alone. Optional members such as "activeProject" or "removed" may be null and are then
// not written, but "configuration" is required and refuses null. The array form again needs every
// place filled: [null] fails for a group change where [null, null] reads as an empty one.
TEST(ProjectGroupNotifications, Read) {
  const ReadCase cases[] = {
      {open_group,
       R"({"projectGroup": {"uri": "file:///g", "name": "G", "projects": [], "dependencies": []}})",
       R"({"projectGroup":{"uri":"file:///g","name":"G","projects":[],"dependencies":[]}})"},
      {open_group,
       R"({"projectGroup": {"uri": "file:///g", "name": "G", "projects": [], "dependencies": []}, "activeProject": null})",
       R"({"projectGroup":{"uri":"file:///g","name":"G","projects":[],"dependencies":[]}})"},
      {open_group,
       R"({"projectGroup": {"uri": "file:///g", "name": "G", "projects": [)" + project_without("currentConfig") +
           R"(], "dependencies": []}, "activeProject": {"uri": "file:///a.dproj"}})",
       "missing field `currentConfig`"},
      {open_group, R"({"ProjectGroup": {"uri": "file:///g", "name": "G", "projects": [], "dependencies": []}})",
       "missing field `projectGroup`"},
      {open_group, R"([{"uri": "file:///g", "name": "G", "projects": [], "dependencies": []}])",
       "invalid length 1, expected struct DidOpenProjectGroupParams with 2 elements"},
      {close_group, R"({"projectGroup": {"uri": "file:///g"}})", R"({"projectGroup":{"uri":"file:///g"}})"},
      {close_group, R"([{"uri": "file:///g"}])", R"({"projectGroup":{"uri":"file:///g"}})"},
      {close_group, R"(["file:///g"])", "invalid type: string \"file:///g\", expected struct ProjectGroupIdentifier"},
      {close_group, "[]", "invalid length 0, expected struct DidCloseProjectGroupParams with 1 element"},
      {active, R"({"project": {"uri": "file:///a"}})", R"({"project":{"uri":"file:///a"}})"},
      {active, R"({"project": "file:///a"})", "invalid type: string \"file:///a\", expected struct ProjectIdentifier"},
      {active, "null", "invalid type: null, expected struct DidChangeActiveProjectParams"},
      {change_group, "{}", "{}"},
      {change_group, R"({"added": [], "removed": null})", R"({"added":[]})"},
      {change_group, R"({"added": [)" + kMinimal + R"(], "removed": [{"uri": "file:///b"}]})",
       R"({"added":[)" + kMinimalWritten + R"(],"removed":[{"uri":"file:///b"}]})"},
      {change_group, R"({"removed": ["file:///b"]})",
       "invalid type: string \"file:///b\", expected struct ProjectIdentifier"},
      {change_group, R"([null])", "invalid length 1, expected struct DidChangeProjectGroupParams with 2 elements"},
      {change_group, R"([null, null])", "{}"},
      {change_config, "{}", "missing field `project`"},
      {change_config, R"({"project": {"uri": "file:///a"}, "configuration": null})",
       "invalid type: null, expected struct BuildConfiguration"},
      {change_config, R"({"configuration": {"name": "D", "platform": "W"}})", "missing field `project`"},
      {change_config,
       R"({"project": {"uri": "file:///a"}, "configuration": {"name": "Release", "platform": "Win64", "properties": {}}})",
       R"({"project":{"uri":"file:///a"},"configuration":{"name":"Release","platform":"Win64","properties":{}}})"},
      {change_config, R"([{"uri": "file:///a"}])",
       "invalid length 1, expected struct DidChangeProjectConfigurationParams with 2 elements"},
  };
  // No row here uses "ok", so every outcome is compared in full.
  for (const ReadCase& c : cases) EXPECT_EQ(c.read(c.text), c.outcome) << c.text;
}

// Parses anew on each call, so a caller can change its copy without affecting other tests. The
// unchecked dereference rests on kMinimal being readable, which the Read test covers.
ProjectInfo minimal_project() { return *support::json::from_text<ProjectInfo>(kMinimal); }

// A group of two projects in which the second depends on the first. Each call builds an equal but
// separate value, which the round trip in WrittenForms uses to compare against a fresh copy.
ProjectGroupInfo sample_group() {
  ProjectGroupInfo g;
  g.uri = *support::url::Url::parse("file:///C:/G/Group.groupproj");
  g.name = "Group";
  g.projects = {minimal_project(), *support::json::from_text<ProjectInfo>(kProject)};
  g.dependencies = {ProjectDependencyList{ProjectIdentifier{g.projects[1].uri}, {ProjectIdentifier{g.projects[0].uri}}}};
  return g;
}

// Covers the written forms at both extremes, a project with every optional field set and one with
// none, then the same records wrapped as workspace items and in load responses.
TEST(ProjectRecords, WrittenForms) {
  ProjectInfo full = *support::json::from_text<ProjectInfo>(kProject);
  // Set by hand because kProject lacks it, and an unset document would not appear in the output at
  // all.
  full.main_source_document =
      support::lsp::TextDocumentItem{*support::url::Url::parse("file:///C:/P/App.dpr"), "pascal", 7, "program App;"};
  // An empty map differs from an unset one: the first is written as {}, the second as null.
  full.active_configuration = BuildConfiguration{"Debug", "Win32", std::unordered_map<std::string, std::string>{}};
  EXPECT_GOLDEN("workspace_item_project.json", WorkspaceItem(full));
  EXPECT_GOLDEN("workspace_item_project_group.json", WorkspaceItem(sample_group()));
  EXPECT_GOLDEN("project_info_minimal.json", minimal_project());

  // Leaves the active project and the failures unset, to pin the response's plainest form; the
  // next one sets both.
  LoadWorkspaceResponse response;
  response.workspace.projects = {WorkspaceItem(sample_group())};
  EXPECT_GOLDEN("load_workspace_response.json", response);

  LoadWorkspaceResponse with_active;
  with_active.workspace.projects = {WorkspaceItem(minimal_project())};
  with_active.workspace.active_project = ProjectIdentifier{minimal_project().uri};
  // Failures stand beside the projects that did load, so one bad file does not mean an empty
  // response.
  with_active.failures = std::vector<ProjectLoadFailure>{
      {*support::url::Url::parse("file:///C:/Bad.dproj"), "Failed to read file `C:\\Bad.dproj`"}};
  EXPECT_GOLDEN("load_workspace_response_with_failures.json", with_active);

  // A written project reads back as the same record, the tagged items too.
  EXPECT_EQ(*support::json::from_value<ProjectInfo>(*support::json::to_value(full)), full);
  // Goes through WorkspaceItem rather than the group type, so reading must also pick the right
  // alternative, project or group, for the comparison to hold.
  EXPECT_EQ(*support::json::from_value<WorkspaceItem>(*support::json::to_value(WorkspaceItem(sample_group()))),
            WorkspaceItem(sample_group()));
}

// The debug form differs from the JSON one: field names are in snake case, set optionals are
// wrapped in Some(...), and every unset one is shown as None, including those the JSON leaves out.
TEST(ProjectRecords, DiagnosticForm) {
  ProjectInfo p = minimal_project();
  EXPECT_EQ(debug_string(p),
            "ProjectInfo { uri: \"file:///a.dproj\", name: \"A\", application_type: \"Library\", framework_type: None, "
            "main_source: \"file:///a.dpr\", main_source_document: None, configurations: [], platforms: [], "
            "current_config: \"Release\", current_platform: \"Win64\", active_configuration: None }");
  p.framework_type = "FMX";
  // The entries are given as b, a but expected as a, b. An unordered map has no fixed iteration
  // order, so the printer must sort by key for its output to be repeatable.
  p.active_configuration = BuildConfiguration{"D", "W", std::unordered_map<std::string, std::string>{{"b", "2"}, {"a", "1"}}};
  EXPECT_NE(debug_string(p).find("framework_type: Some(\"FMX\")"), std::string::npos);
  EXPECT_NE(debug_string(p).find("active_configuration: Some(BuildConfiguration { name: \"D\", platform: \"W\", "
                                 "properties: Some({\"a\": \"1\", \"b\": \"2\"}) })"),
            std::string::npos);
  WorkspaceInfo w;
  w.projects = {WorkspaceItem(sample_group())};
  const std::string shown = debug_string(w);
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // that the text begins with this prefix.
  EXPECT_EQ(shown.rfind("WorkspaceInfo { projects: [ProjectGroup(ProjectGroupInfo { uri: \"file:///C:/G/Group.groupproj\", "
                        "name: \"Group\", projects: [ProjectInfo { ",
                        0),
            0u);
  // Confirms the direction of the dependency set up in sample_group: App.dproj is the project and
  // a.dproj is listed under it.
  EXPECT_NE(shown.find("dependencies: [ProjectDependencyList { project: ProjectIdentifier { uri: "
                       "\"file:///C:/P/App.dproj\" }, dependencies: [ProjectIdentifier { uri: \"file:///a.dproj\" }] }]"),
            std::string::npos);
  // 27 is the length of the expected ending and must change along with it. The ending closes the
  // group record, its ProjectGroup wrapper and the project list, then shows the unset active
  // project.
  EXPECT_EQ(shown.substr(shown.size() - 27), "})], active_project: None }");
}

}  // namespace
}  // namespace korvex::server
