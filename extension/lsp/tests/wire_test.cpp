// The records the client writes, byte for byte, and how it reads the
// server's answers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "extension/base/exceptions.h"
#include "extension/jsonrpc/protocol_methods.h"
#include "extension/jsonrpc/tests/jsonrpc_test_support.h"
#include "extension/lsp/doc_protocol.h"
#include "extension/lsp/lumenar_client.h"
#include "extension/tessel/utils.h"
#include "platform/fs/temp_dir.h"
#include "platform/ide/fake_ide.h"
#include "support/json/parse.h"
#include "support/json/write.h"

namespace lsp_wire_test {

using namespace extension::lsp;
using namespace extension::jsonrpc;
using extension::base::TJsonNamingPolicy;
using extension::base::TJsonSerializer;

// The one serializer behind wire_text and the reading test, built on first use. LowerFirst is what
// turns a field such as ElementId into "elementId", so the expected texts below depend on it in
// both directions.
const TJsonSerializer& wire_serializer() {
  static const TJsonSerializer serializer(TJsonNamingPolicy::LowerFirst);
  return serializer;
}

// Gives the record as text, which the tests compare as a plain string. Member order, null members
// and omitted members therefore all count, not merely the values.
template <class T>
std::string wire_text(const T& value) {
  return wire_serializer().SerializeToText(value);
}

// Stands in for the word RANGE in an expected text, so that a row can name a range without
// spelling it out.
const char* const kWireRange = R"({"start":{"line":0,"character":2},"end":{"line":3,"character":0}})";
std::string wire_fill(std::string text) {
  // The search restarts from the beginning after each replacement. It ends because the inserted
  // text has no upper-case RANGE in it; a replacement that contained the word would loop forever.
  // The 5 is the length of the word.
  for (size_t at; (at = text.find("RANGE")) != std::string::npos;) text.replace(at, 5, kWireRange);
  return jsonrpc_test::Wire(std::move(text));
}

// One expected record. The write function hides the record's type, so that rows of many different
// parameter types fit in one vector; name appears in the failure message.
struct WireRow {
  std::string name;
  std::function<std::string()> write;
  std::string want;
};
template <class T>
WireRow wire_row(std::string name, T value, std::string want) {
  // The lambda holds its own copy of value, because it runs later, in the loop of the test, when
  // the argument is gone. The expected text is filled in at once.
  return WireRow{std::move(name), [value] { return wire_text(value); }, wire_fill(std::move(want))};
}

TEST(WireRecords, WhatTheClientWrites) {
  // Shared by most rows; its fUri also feeds the versioned identifiers, so the same address is
  // expected with and without a version.
  const TTextDocumentIdentifier doc{"file:///w/A/Unit1.pas"};
  TScope projects;
  projects.Projects = {TProjectIdentifier{"file:///w/A/App.dproj"}, TProjectIdentifier{"file:///w/B/Lib.dproj"}};
  projects.Documents = {doc};  // not written beside projects
  TScope documents;
  documents.Documents = {doc};
  const std::vector<WireRow> rows = {
      wire_row("structure", TDocumentStructureParams{doc}, R"({"textDocument":{"uri":"file:///w/A/Unit1.pas"}})"),
      wire_row("enclosing element, line 3 of the editor",
               TTextDocumentPositionParams{doc, TPosition::Create(3, 7)},
               R"({"textDocument":{"uri":"file:///w/A/Unit1.pas"},"position":{"line":2,"character":7}})"),
      wire_row("resolve", TResolveElementParams{TVersionedTextDocumentIdentifier::Create(doc.fUri, 7), "Unit1.TFoo"},
               R"({"textDocument":{"uri":"file:///w/A/Unit1.pas","version":7},"elementId":"Unit1.TFoo"})"),
      wire_row("load, flat", TLoadDocumentationParams{doc, "Unit1.TFoo", "design", "normal", true, "/tmp/p/Start.html"},
               R"({"textDocument":{"uri":"file:///w/A/Unit1.pas"},"elementId":"Unit1.TFoo","mode":"design",)"
               R"("layout":"normal","contentEditable":true,"outputPath":"/tmp/p/Start.html"})"),
      wire_row("save with version",
               TSaveDocumentationParams{TVersionedTextDocumentIdentifier::Create(doc.fUri, 1735689600), "Unit1.TFoo",
                                        "<p>Adds.</p>", true, TDocCommentFormat{80}},
               R"({"textDocument":{"uri":"file:///w/A/Unit1.pas","version":1735689600},"elementId":"Unit1.TFoo",)"
               R"("html":"<p>Adds.</p>","isSummary":true,"format":{"maxWidth":80}})"),
      wire_row("folding ranges", TDocCommentFoldingRangeParams{doc}, R"({"textDocument":{"uri":"file:///w/A/Unit1.pas"}})"),
      wire_row("check, projects only", TCheckDocParams{projects},
               R"({"scope":{"projects":[{"uri":"file:///w/A/App.dproj"},{"uri":"file:///w/B/Lib.dproj"}]}})"),
      wire_row("check, documents", TCheckDocParams{documents},
               R"({"scope":{"documents":[{"uri":"file:///w/A/Unit1.pas"}]}})"),
      wire_row("format, the {} scope", TFormatDocParams{TScope{}, TDocCommentFormat{0}},
               R"({"scope":{},"format":{"maxWidth":0}})"),
      wire_row("update check, automatic", TUpdateCheckRequestParams{TUpdateCheckMode::Auto, true, "/u"},
               R"({"mode":0,"autoDownload":true,"updatesDir":"/u"})"),
      wire_row("update check, manual", TUpdateCheckRequestParams{TUpdateCheckMode::Manual, false, "/u"},
               R"({"mode":1,"autoDownload":false,"updatesDir":"/u"})"),
      wire_row("update info sent back without release notes",
               TUpdateDownloadParams{"/u", TUpdateInfo{"2.0", "2026-01-02", "", "https://d/x.exe", "x.exe", 5, "ab"}},
               R"({"updatesDir":"/u","update":{"version":"2.0","releaseDate":"2026-01-02","releaseNotesUrl":null,)"
               R"("downloadUrl":"https://d/x.exe","fileName":"x.exe","fileSize":5,"checksum":"ab"}})"),
      wire_row("cancel", TCancelParams{"12"}, R"({"id":"12"})"),
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each wrong row under its
  // name.
  for (const WireRow& row : rows) EXPECT_EQ(row.write(), row.want) << row.name;
}

// Sets an environment variable for the length of a scope. The destructor removes the variable and
// does not bring back an earlier value, so use a name that nothing else in the process relies on.
class LspWireEnv {
 public:
  LspWireEnv(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
  ~LspWireEnv() { ::unsetenv(name_); }

 private:
  // The pointer is kept, not the characters, so the name must outlive the object; a string literal
  // does.
  const char* name_;
};

TEST(WireRecords, InitializeParamsOfThisBuild) {
  platform::ide::FakeIde ide;
  ide.base_registry_key = "Software\\Embarcadero\\BDS\\23.0";
  // Must be set before CreateInitializeParams runs, since that call is what collects the
  // environment.
  LspWireEnv env("LUMENAR_LSP_WIRE_TEST", "a=b");
  // Nothing in this test starts the client; it is asked just for the parameters it would send.
  TLumenarClient client(nullptr, {}, {}, ide, ide.Disk());
  TInitializeParams params = client.CreateInitializeParams();
  // Every variable of this process, as one object.
  bool found = false;
  // The environment differs between machines, so the test looks for its own variable here and then
  // compares the number of entries with GetEnvironmentPairs, which would show variables dropped on
  // the way.
  for (const auto& [name, value] : params.InitializationOptions.EnvironmentVariables) {
    found = found || (name == "LUMENAR_LSP_WIRE_TEST" && value == "a=b");
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(params.InitializationOptions.EnvironmentVariables.size(), extension::base::GetEnvironmentPairs().size());
  // Replaced by a single known entry, because the complete text below has to be the same on each
  // machine.
  params.InitializationOptions.EnvironmentVariables = {{"PATH", "/bin"}};
  // The 23.0 at the end of the registry key comes out as version "12" and as "Delphi 12 (x64)",
  // while the key itself is passed on unchanged. The first raw string needs the delimiter j
  // because the text holds a closing bracket followed by a quote, which would end a plain raw
  // string early.
  EXPECT_EQ(wire_text(params),
            jsonrpc_test::Wire(R"j({"clientInfo":{"name":"Delphi 12 (x64)","version":""},"rootPath":null,"rootUri":null,)j"
                               R"("capabilities":{"general":{"positionEncodings":["utf-8"]}},"initializationOptions":)"
                               R"({"toolchain":{"kind":"delphi","version":"12","arch":"x64",)"
                               R"("regKey":"Software\\Embarcadero\\BDS\\23.0"},"delphiVersion":"","baseRegKey":"",)"
                               R"("envVars":{"PATH":"/bin"}}})"));
}

TEST(WireRecords, IdeVersionFromBdsExe) {
  platform::fs::TempDir dir;
  // No bds.exe; a Windows root that names nothing here; a bds.exe that is
  // no executable: no version in each case.
  EXPECT_EQ(TLumenarClient::IdeFileVersion(dir.path()), "");
  EXPECT_EQ(TLumenarClient::IdeFileVersion("C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0\\"), "");
  // The file starts with MZ, the two letters that open a Windows executable, but nothing valid
  // follows. The reader must therefore get past the signature, find no version and still answer
  // with an empty text.
  std::FILE* f = std::fopen((dir / "bds.exe").c_str(), "wb");
  // An assertion that stops the test, since writing through a null file pointer would crash it.
  ASSERT_NE(f, nullptr);
  std::fputs("MZ not really", f);
  std::fclose(f);
  // Here the directory ends in a slash, in the first call it does not; the test passes a root in
  // both forms.
  EXPECT_EQ(TLumenarClient::IdeFileVersion(dir.path() + "/"), "");
}

// A group of three projects: one open with a source editor and build
// configurations, one without editor, platform information or
// configurations, one whose project file names no main source.
struct WireGroup {
  platform::ide::FakeIde ide;
  std::shared_ptr<platform::ide::FakeProjectGroup> group;
  std::shared_ptr<platform::ide::FakeProject> app;

  // The properties are laid out so that each level of inheritance shows in the result. DCC_Define
  // is set on Base, on Base for Win64 and on Debug; DCC_Optimize just on Debug for Win64; BaseOnly
  // just on Base.
  WireGroup() {
    group = ide.OpenProjectGroup("/w/Group.groupproj");
    // Giving a main source and its text also opens an editor for it; the group test finds that
    // editor by its path and expects its text in mainSourceDocument.
    app = ide.AddProject("/w/A/App.dproj", "/w/A/App.dpr", "program App;\r\nbegin\r\nend.\r\n");
    app->platforms = std::vector<std::string>{"Win32", "Win64"};
    app->current_platform = "Win64";
    auto configs = std::make_shared<platform::ide::FakeConfigurations>();
    auto base = configs->Add("Base");
    base->SetValue("DCC_Define", "BASE");
    base->SetValue("BaseOnly", "b");
    // A competing value for the same platform. The expected result is DEBUG, so what Debug itself
    // says goes before the platform value of its parent.
    base->AddPlatform("Win64")->SetValue("DCC_Define", "BASE64");
    auto debug = configs->Add("Debug");
    debug->SetValue("DCC_Define", "DEBUG");
    debug->AddPlatform("Win64")->SetValue("DCC_Optimize", "false");
    // Left without a child for Win64 on purpose: the edge test asks for that pair and expects the
    // empty record.
    configs->Add("Release");
    configs->active = debug;
    configs->active_platform = "Win64";
    app->configurations = configs;

    ide.Disk().add_file("/w/B/Lib.dproj",
                        "<Project><PropertyGroup><MainSource>src\\Lib.dpk</MainSource></PropertyGroup></Project>");
    // Added without a source text, so there is no editor and mainSourceDocument is expected to be
    // null. The framework type is changed to tell it from the first project's VCL.
    ide.AddProject("/w/B/Lib.dproj")->framework_type = "None";
    // The project file is well formed but has no MainSource element, which is the reason this
    // project is left out and a warning is logged.
    ide.Disk().add_file("/w/C/None.dproj", "<Project><PropertyGroup><ProjectGuid>{1}</ProjectGuid></PropertyGroup></Project>");
    ide.AddProject("/w/C/None.dproj");
  }
};

TEST(WireRecords, ProjectGroupFromTheIde) {
  WireGroup fixture;
  // Must exist before the group is built, or the messages checked at the end are missed. The level
  // is Debug because one of them is a debug message.
  jsonrpc_test::LogCapture log(extension::base::TLogLevel::Debug);
  const TProjectGroupInfo group = TLumenarClient::CreateProjectGroupInfo(fixture.group, fixture.ide.Disk());
  // The document version is the editor's modification time, which is not known beforehand, so it
  // is worked out the same way and spliced into the expected text.
  const std::string version =
      std::to_string(extension::tessel::ModificationUnixTime(*fixture.ide.FindEditor("/w/A/App.dpr")));
  // The properties come in the order DCC_Optimize, DCC_Define, BaseOnly: first those of Debug for
  // Win64, then of Debug, then of Base. Base itself is missing from the list of configurations.
  // Lib, which has no platform information or configurations, still gets Win32 and Debug as its
  // current values, with activeConfiguration null.
  EXPECT_EQ(
      wire_text(group),
      jsonrpc_test::Wire(
          R"({"name":"Group","uri":"file:///w/Group.groupproj","projects":[)"
          R"({"name":"App","uri":"file:///w/A/App.dproj","personality":"Delphi.Personality",)"
          R"("projectGuid":"{00000000-0000-0000-0000-000000000000}","projectType":"Application",)"
          R"("applicationType":"Application","frameworkType":"VCL","mainSource":"file:///w/A/App.dpr",)"
          R"("mainSourceDocument":{"uri":"file:///w/A/App.dpr","languageId":"pascal","version":)" +
          version +
          R"(,"text":"program App;\r\nbegin\r\nend.\r\n"},"configurations":["Debug","Release"],)"
          R"("platforms":["Win32","Win64"],"currentConfig":"Debug","currentPlatform":"Win64",)"
          R"("activeConfiguration":{"name":"Debug","platform":"Win64","properties":)"
          R"({"DCC_Optimize":"false","DCC_Define":"DEBUG","BaseOnly":"b"}}},)"
          R"({"name":"Lib","uri":"file:///w/B/Lib.dproj","personality":"Delphi.Personality",)"
          R"("projectGuid":"{00000000-0000-0000-0000-000000000000}","projectType":"Application",)"
          R"("applicationType":"Application","frameworkType":"None","mainSource":"file:///w/B/src/Lib.dpk",)"
          R"("mainSourceDocument":null,"configurations":[],"platforms":["Win32"],"currentConfig":"Debug",)"
          R"("currentPlatform":"Win32","activeConfiguration":null}],"dependencies":[]})"));
  EXPECT_TRUE(log.Has(extension::base::TLogLevel::Debug, "CreateProjectGroupInfo: /w/Group.groupproj"));
  EXPECT_TRUE(log.Has(extension::base::TLogLevel::Warn,
                      "Project file:///w/C/None.dproj left out of the project group: it has no main source"));

  // Without a group: the empty record, which is never sent.
  const TProjectGroupInfo none = TLumenarClient::CreateProjectGroupInfo(nullptr, fixture.ide.Disk());
  EXPECT_EQ(wire_text(none), R"({"name":"","uri":"","projects":[],"dependencies":[]})");
}

TEST(WireRecords, BuildConfigurationEdges) {
  WireGroup fixture;
  // The list keeps the order in which the fixture added them: Base is 0, Debug 1 and Release 2,
  // which the lookup by name below relies on.
  const auto configs = fixture.app->configurations;
  // Empty platform and name take the active ones.
  EXPECT_EQ(wire_text(TLumenarClient::CreateBuildConfigurationInfo(configs, "", "")),
            R"({"name":"Debug","platform":"Win64","properties":{"DCC_Optimize":"false","DCC_Define":"DEBUG","BaseOnly":"b"}})");
  // Names ignore case; a configuration without a child for the platform
  // gives the empty record.
  EXPECT_EQ(TLumenarClient::FindBuildConfiguration(configs, "release"), configs->all[2]);
  EXPECT_EQ(TLumenarClient::FindBuildConfiguration(configs, "Nope"), nullptr);
  // The platform comes before the configuration name in this call; both are strings, so swapping
  // them would compile.
  EXPECT_EQ(wire_text(TLumenarClient::CreateBuildConfigurationInfo(configs, "Win64", "Release")),
            R"({"name":"","platform":"","properties":{}})");
  // Null is an error for these three functions, unlike CreateProjectGroupInfo, which answers null
  // with an empty record.
  EXPECT_THROW(TLumenarClient::CreateBuildConfigurationInfo(nullptr, "", ""),
               extension::base::EArgumentNilException);
  EXPECT_THROW(TLumenarClient::CreateProjectInfo(nullptr, fixture.ide.Disk()), extension::base::EArgumentNilException);
  EXPECT_THROW(TLumenarClient::CreateTextDocumentItem(nullptr), extension::base::EArgumentNilException);
  // A parent chain that loops is walked once.
  auto a = std::make_shared<platform::ide::FakeBuildConfiguration>("A", "A");
  auto b = std::make_shared<platform::ide::FakeBuildConfiguration>("B", "B");
  a->SetValue("x", "1");
  b->SetValue("y", "2");
  a->SetParent(b);
  // Closes the loop: a leads to b and b back to a. Collecting from a takes x, moves on to b for y,
  // meets a again and stops, so the names come in the order x, y.
  b->SetParent(a);
  TPropertyNameSet names;
  TLumenarClient::CollectPropertyNames(names, a);
  EXPECT_EQ(names.Names(), (std::vector<std::string>{"x", "y"}));
}

TEST(WireReading, TheServersAnswers) {
  // Wire line 0 is line 1; "element" null or absent is no element.
  for (const char* text : {R"({"element":null,"range":{"start":{"line":0,"character":0},"end":{"line":1,"character":0}}})",
                           R"({"range":{"start":{"line":0,"character":0},"end":{"line":1,"character":0}}})"}) {
    // The record starts with a stale element, so the test fails if null or an absent member merely
    // leaves the old value standing.
    TEnclosingElementResponse r;
    r.Element = TElementInfo{"stale", {}};
    wire_serializer().DeserializeText(r, text);
    EXPECT_FALSE(r.Element.has_value()) << text;
    EXPECT_EQ(r.Range.fStartPos.fLine, 1) << text;
    EXPECT_EQ(r.Range.fEndPos.fLine, 2) << text;
  }
  TEnclosingElementResponse in;
  wire_serializer().DeserializeText(
      in, R"({"element":{"elementId":"U.TFoo.Draw","location":{"uri":"file:///u.pas","range":)"
          R"({"start":{"line":9,"character":2},"end":{"line":12,"character":6}},"selectionRange":)"
          R"({"start":{"line":9,"character":12},"end":{"line":9,"character":16}}}},)"
          R"("range":{"start":{"line":9,"character":0},"end":{"line":13,"character":0}}})");
  ASSERT_TRUE(in.Element.has_value());
  EXPECT_EQ(in.Element->ElementId, "U.TFoo.Draw");
  EXPECT_EQ(in.Element->Location.Range.fStartPos.fLine, 10);
  ASSERT_TRUE(in.Element->Location.SelectionRange.has_value());
  EXPECT_EQ(in.Element->Location.SelectionRange->fStartPos.fCharIndex, 12);

  // A structure node reads the same with and without "tags"; what the
  // server leaves out keeps its default.
  const std::string node =
      R"({"name":"TFoo","kind":5,"visibility":4,"location":{"uri":"file:///u.pas","range":)"
      R"({"start":{"line":4,"character":2},"end":{"line":8,"character":6}},"selectionRange":)"
      R"({"start":{"line":4,"character":2},"end":{"line":4,"character":6}}},"elementId":"U.TFoo",)"
      R"("isOverload":false,TAGS"children":[{"name":"Draw","kind":6,"visibility":5,"detail":"procedure",)"
      R"("location":{"uri":"file:///u.pas","range":{"start":{"line":5,"character":4},"end":{"line":5,"character":19}},)"
      R"("selectionRange":{"start":{"line":5,"character":14},"end":{"line":5,"character":18}}},"cref":"M:U.TFoo.Draw",)"
      R"("isOverload":true}]})";
  // TAGS in the template is a placeholder of four characters. One copy gets a "tags" member in its
  // place and the other gets nothing, so the two inputs differ in that alone.
  std::string with_tags = node;
  with_tags.replace(with_tags.find("TAGS"), 4, R"("tags":[1],)");
  std::string without_tags = node;
  without_tags.replace(without_tags.find("TAGS"), 4, "");
  TDocumentStructureNode a;
  TDocumentStructureNode b;
  wire_serializer().DeserializeText(a, with_tags);
  wire_serializer().DeserializeText(b, without_tags);
  // Writing both nodes out again compares the whole tree, children included, in one step.
  EXPECT_EQ(wire_text(a), wire_text(b));
  // Kinds and visibilities arrive as plain numbers: kind 5 is skClass, visibility 4 is svPublic
  // and, on the child, 5 is svPublished. Reordering either enumeration would break this.
  EXPECT_EQ(a.Kind, TSymbolKind::skClass);
  EXPECT_EQ(a.Visibility, TSymbolVisibility::svPublic);
  EXPECT_EQ(a.Detail, "");
  EXPECT_EQ(a.Location.Range.fStartPos.fLine, 5);
  // Stops the test here if the child is missing, because the next checks index into the list.
  ASSERT_EQ(a.Children.size(), 1u);
  EXPECT_EQ(a.Children[0].Visibility, TSymbolVisibility::svPublished);
  EXPECT_EQ(a.Children[0].Cref, "M:U.TFoo.Draw");
  EXPECT_TRUE(a.Children[0].IsOverload);

  // Check diagnostics as the server writes them (no severity, no code).
  std::vector<TDocumentDiagnostics> diagnostics;
  // The answer is a bare array, so it is read straight into a vector and not into a record.
  wire_serializer().DeserializeText(
      diagnostics, R"([{"textDocument":{"uri":"file:///u.pas"},"diagnostics":[{"range":)"
                   R"({"start":{"line":9,"character":34},"end":{"line":9,"character":34}},"message":"Cref unresolved"}]}])");
  ASSERT_EQ(diagnostics.size(), 1u);
  ASSERT_EQ(diagnostics[0].Diagnostics.size(), 1u);
  // An absent severity stays absent; it does not turn into some default level.
  EXPECT_FALSE(diagnostics[0].Diagnostics[0].Severity.has_value());
  EXPECT_EQ(diagnostics[0].Diagnostics[0].Range.fStartPos.fLine, 10);
}

}  // namespace lsp_wire_test
