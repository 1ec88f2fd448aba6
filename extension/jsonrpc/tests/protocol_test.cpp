/*
 * Pins the JSON text of the protocol records and the mapping between file paths and file URIs.
 * Each golden row pairs a value with its expected text, and one loop checks both directions: the
 * value must serialize to that text, and the text, read into a fresh record and written again,
 * must come out unchanged. A second test covers what reading tolerates, such as unknown, missing
 * and null members. The last test converts paths to URIs and back, and compares the result with
 * the korvex spelling of the same path.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "extension/jsonrpc/file_uri.h"
#include "extension/jsonrpc/protocol_methods.h"
#include "extension/jsonrpc/tests/jsonrpc_test_support.h"
#include "korvex/env/file_uri.h"

namespace protocol_test {

using namespace extension::jsonrpc;
using extension::base::TJsonNamingPolicy;
using extension::base::TJsonSerializer;

// One serializer serves the whole test program, built on first use. Its policy lowers only the
// first letter of a member name, so ProjectGuid is written as "projectGuid".
const TJsonSerializer& protocol_serializer() {
  static const TJsonSerializer serializer(TJsonNamingPolicy::LowerFirst);
  return serializer;
}

// A record's text, and the text of the record read back from it.
struct GoldenRow {
  std::string name;
  // Serializes the value captured when the row was built.
  std::function<std::string()> write;
  // Reads the text into a default-constructed record and serializes that record again.
  std::function<std::string(const std::string&)> reread;
  std::string want;
};

// Hides the record type T behind two std::function members, so rows of different types fit into
// one vector. The value is captured by copy because the rows run only after the whole table is
// built. T must be default-constructible, since reading back starts from T{}. Comparing texts
// rather than records means T needs no equality operator.
template <class T>
GoldenRow golden(std::string name, T value, std::string want) {
  return GoldenRow{std::move(name),
                   [value] { return protocol_serializer().SerializeToText(value); },
                   [](const std::string& text) {
                     T back{};
                     protocol_serializer().DeserializeText(back, text);
                     return protocol_serializer().SerializeToText(back);
                   },
                   jsonrpc_test::Wire(std::move(want))};
}

TRange protocol_range() { return TRange::Create(1, 0, 2, 4); }
const char* const kRange = R"({"start":{"line":0,"character":0},"end":{"line":1,"character":4}})";

// Expands each RANGE marker into kRange; the 5 is the marker's length. The search is
// case-sensitive, so keys such as "range" and "targetRange" stay as they are. The loop ends
// because kRange does not itself contain the marker; a replacement that did would make it run
// forever.
std::string with_range(std::string text) {
  for (size_t at; (at = text.find("RANGE")) != std::string::npos;) text.replace(at, 5, kRange);
  return text;
}

// The unset third member must appear as "tags":null in kItem, not be left out, and skClass is
// written as the number 5.
TTypeHierarchyItem protocol_item() {
  return TTypeHierarchyItem{"TFoo", TSymbolKind::skClass, std::nullopt, "class", "file:///a.pas",
                            protocol_range(), protocol_range(), "7"};
}
// Still holds RANGE markers, so a row that uses it has to pass the finished text through
// with_range.
const char* const kItem =
    R"({"name":"TFoo","kind":5,"tags":null,"detail":"class","uri":"file:///a.pas","range":RANGE,"selectionRange":RANGE,"data":"7"})";

// Gives every member in kProject a value other than its default, so a member lost in writing or
// reading changes the text. The "TProjectInfo empty" row covers the opposite case.
TProjectInfo protocol_project() {
  TProjectInfo p;
  p.Name = "App";
  p.Uri = "file:///p/App.dproj";
  p.Personality = "Delphi.Personality.12";
  p.ProjectGuid = "{1}";
  p.ProjectType = "Application";
  p.ApplicationType = "Application";
  p.FrameworkType = "VCL";
  p.MainSource = "file:///p/App.dpr";
  p.MainSourceDocument = TTextDocumentItem{"file:///p/App.dpr", "pascal", 3, "program App;"};
  p.Configurations = {"Debug", "Release"};
  p.Platforms = {"Win32"};
  p.CurrentConfig = "Debug";
  p.CurrentPlatform = "Win32";
  // Property names are data, not member names: "DCC_Define" keeps its capital D although the
  // naming policy lowers the first letter of members. The pairs become one JSON object, not an
  // array of pairs.
  p.ActiveConfiguration = TBuildConfigurationInfo{"Debug", "Win32", {{"DCC_Define", "DEBUG"}, {"X", "1"}}};
  return p;
}
// Contains no RANGE marker, so rows splice it in as it stands. Any change to protocol_project must
// be made here too, as several rows build on both.
const char* const kProject =
    R"({"name":"App","uri":"file:///p/App.dproj","personality":"Delphi.Personality.12","projectGuid":"{1}",)"
    R"("projectType":"Application","applicationType":"Application","frameworkType":"VCL","mainSource":"file:///p/App.dpr",)"
    R"("mainSourceDocument":{"uri":"file:///p/App.dpr","languageId":"pascal","version":3,"text":"program App;"},)"
    R"("configurations":["Debug","Release"],"platforms":["Win32"],"currentConfig":"Debug","currentPlatform":"Win32",)"
    R"("activeConfiguration":{"name":"Debug","platform":"Win32","properties":{"DCC_Define":"DEBUG","X":"1"}}})";

// The file size is 2 to the power of 32, one more than an unsigned 32-bit integer can hold. If it
// were narrowed to 32 bits anywhere on the way, the text would show 0 instead of 4294967296.
TUpdateInfo protocol_update() { return TUpdateInfo{"2.1", "2026-01-02", "https://n", "https://d", "x.exe", 4294967296ull, "ab"}; }
const char* const kUpdate =
    R"({"version":"2.1","releaseDate":"2026-01-02","releaseNotesUrl":"https://n","downloadUrl":"https://d","fileName":"x.exe","fileSize":4294967296,"checksum":"ab"})";

// Checks the exact text, so member order, the numbers of enum values, null for an unset optional
// and [] for an empty list are all part of the expectation. A new record needs one more golden row
// here.
TEST(ProtocolRecords, GoldenJson) {
  // The selection range is left unset and must be written as null.
  const TSymbolLocation location{"file:///a.pas", protocol_range(), std::nullopt};
  const std::string location_text = R"({"uri":"file:///a.pas","range":RANGE,"selectionRange":null})";
  // Visibility svPrivate goes out as 1 and kind skFunction as 12; the tag list {1} is a plain
  // array of numbers.
  TSymbolInfo symbol{"Foo", "procedure Foo;", TSymbolKind::skFunction, TSymbolVisibility::svPrivate, {1},
                     location, TMarkupContent{"markdown", "**Foo**"}, "Unit1"};
  // Keeps the RANGE marker from location_text unexpanded, because the TSymbolNode row inserts this
  // text twice and expands all markers in one go.
  const std::string symbol_text =
      R"({"name":"Foo","detail":"procedure Foo;","kind":12,"visibility":1,"tags":[1],"location":)" + location_text +
      R"(,"documentation":{"kind":"markdown","value":"**Foo**"},"containerName":"Unit1"})";
  TMergedDocumentSymbol merged{"TFoo", "", TSymbolKind::skClass, {}, "file:///a.pas", protocol_range(), protocol_range(), {}};
  // Appends a copy of the record to its own child list. The copy is taken while that list is still
  // empty, so the result is exactly one level deep: the outer item has one child, and the child's
  // "children" is [].
  merged.Children.push_back(merged);
  // Client info, root path and root URI stay unset here, which the TInitializeParams row expects
  // as three nulls. Single parts of this object also serve the rows for TClientCapabilities,
  // TToolchainOptions and TInitializationOptions.
  TInitializeParams init;
  init.Capabilities.General.PositionEncodings = {"utf-8"};
  // The C++ literal holds one backslash, which JSON escapes. The raw strings below therefore show
  // two, as in BDS\\23.0.
  init.InitializationOptions.Toolchain = TToolchainOptions{"delphi", "23.0", "x86", "BDS\\23.0"};
  init.InitializationOptions.EnvironmentVariables = {{"BDS", "C:\\RAD"}, {"PATH", "x"}};

  // The first argument of each row only labels failures. Where a type has two rows, they cover
  // different states, such as a version that is set and one that is null.
  const std::vector<GoldenRow> rows = {
      golden("TPosition", TPosition::Create(1, 0), R"({"line":0,"character":0})"),
      golden("TRange", protocol_range(), kRange),
      golden("TLocation", TLocation{"file:///a.pas", protocol_range()}, with_range(R"({"uri":"file:///a.pas","range":RANGE})")),
      golden("TLocationLink", TLocationLink{std::nullopt, "file:///b.pas", protocol_range(), protocol_range()},
             with_range(R"({"originSelectionRange":null,"targetUri":"file:///b.pas","targetRange":RANGE,"targetSelectionRange":RANGE})")),
      golden("TDiagnosticRelatedInformation", TDiagnosticRelatedInformation{TLocation{"u", protocol_range()}, "m"},
             with_range(R"({"location":{"uri":"u","range":RANGE},"message":"m"})")),
      golden("TDiagnostic", TDiagnostic{protocol_range(), TDiagnosticSeverity::Warning, "W1000", std::nullopt, "careful", std::nullopt},
             with_range(R"({"range":RANGE,"severity":2,"code":"W1000","source":null,"message":"careful","relatedInformation":null})")),
      golden("TTextEdit", TTextEdit{protocol_range(), "/// <summary>\r\n"},
             with_range(R"({"range":RANGE,"newText":"/// <summary>\r\n"})")),
      golden("TTextDocumentIdentifier", TTextDocumentIdentifier::Create("file:///a.pas"), R"({"uri":"file:///a.pas"})"),
      golden("TVersionedTextDocumentIdentifier", TVersionedTextDocumentIdentifier::Create("u", 5), R"({"uri":"u","version":5})"),
      golden("TVersionedTextDocumentIdentifier without version", TVersionedTextDocumentIdentifier{"u", std::nullopt},
             R"({"uri":"u","version":null})"),
      golden("TTextDocumentEdit", TTextDocumentEdit{TVersionedTextDocumentIdentifier::Create("u", 1), {TTextEdit{protocol_range(), "x"}}},
             with_range(R"({"textDocument":{"uri":"u","version":1},"edits":[{"range":RANGE,"newText":"x"}]})")),
      golden("TWorkspaceEdit", TWorkspaceEdit{}, R"({"documentChanges":[]})"),
      golden("TTextDocumentItem", TTextDocumentItem{"u", "pascal", 2, "unit A;"},
             R"({"uri":"u","languageId":"pascal","version":2,"text":"unit A;"})"),
      golden("TMarkupContent", TMarkupContent{"plaintext", "x"}, R"({"kind":"plaintext","value":"x"})"),
      golden("TTextDocumentContentChangeEvent", TTextDocumentContentChangeEvent{std::nullopt, std::nullopt, "all"},
             R"({"range":null,"rangeLength":null,"text":"all"})"),
      golden("TProjectGroupIdentifier", TProjectGroupIdentifier{"g"}, R"({"uri":"g"})"),
      golden("TProjectIdentifier", TProjectIdentifier::Create("p"), R"({"uri":"p"})"),
      golden("TBuildConfigurationInfo", TBuildConfigurationInfo{"Release", "Win64", {}},
             R"({"name":"Release","platform":"Win64","properties":{}})"),
      golden("TProjectInfo", protocol_project(), kProject),
      golden("TProjectInfo empty", TProjectInfo{},
             R"({"name":"","uri":"","personality":"","projectGuid":"","projectType":"","applicationType":"","frameworkType":"",)"
             R"("mainSource":"","mainSourceDocument":null,"configurations":[],"platforms":[],"currentConfig":"","currentPlatform":"",)"
             R"("activeConfiguration":null})"),
      golden("TProjectDependencyList", TProjectDependencyList{TProjectIdentifier{"a"}, {TProjectIdentifier{"b"}}},
             R"({"project":{"uri":"a"},"dependencies":[{"uri":"b"}]})"),
      golden("TProjectGroupInfo", TProjectGroupInfo{"G", "file:///g.groupproj", {protocol_project()}, {}},
             std::string(R"({"name":"G","uri":"file:///g.groupproj","projects":[)") + kProject + R"(],"dependencies":[]})"),
      golden("THover", THover{TMarkupContent{"markdown", "h"}, std::nullopt},
             R"({"contents":{"kind":"markdown","value":"h"},"range":null})"),
      golden("TSymbolLocation", location, with_range(location_text)),
      golden("TSymbolInfo", symbol, with_range(symbol_text)),
      golden("TMergedDocumentSymbol", merged,
             with_range(R"({"name":"TFoo","detail":"","kind":5,"tags":[],"uri":"file:///a.pas","range":RANGE,"selectionRange":RANGE,"children":[)"
                        R"({"name":"TFoo","detail":"","kind":5,"tags":[],"uri":"file:///a.pas","range":RANGE,"selectionRange":RANGE,"children":[]}]})")),
      golden("TSymbolNode", TSymbolNode{symbol, {TSymbolNode{symbol, {}}}},
             with_range(R"({"symbol":)" + symbol_text + R"(,"childNodes":[{"symbol":)" + symbol_text + R"(,"childNodes":[]}]})")),
      golden("TTypeHierarchyItem", protocol_item(), with_range(kItem)),
      golden("TDidOpenTextDocumentParams", TDidOpenTextDocumentParams{TTextDocumentItem{"u", "pascal", 1, "t"}},
             R"({"textDocument":{"uri":"u","languageId":"pascal","version":1,"text":"t"}})"),
      golden("TDidCloseTextDocumentParams", TDidCloseTextDocumentParams{TTextDocumentIdentifier{"u"}}, R"({"textDocument":{"uri":"u"}})"),
      golden("TDidChangeTextDocumentParams",
             TDidChangeTextDocumentParams{TVersionedTextDocumentIdentifier::Create("u", 9), {TTextDocumentContentChangeEvent{std::nullopt, std::nullopt, "new"}}},
             R"({"textDocument":{"uri":"u","version":9},"contentChanges":[{"range":null,"rangeLength":null,"text":"new"}]})"),
      golden("TDocumentSymbolParams", TDocumentSymbolParams{TTextDocumentIdentifier{"u"}}, R"({"textDocument":{"uri":"u"}})"),
      golden("TWorkspaceSymbolParams", TWorkspaceSymbolParams{"Fo"}, R"({"query":"Fo"})"),
      golden("TTextDocumentPositionParams", TTextDocumentPositionParams{TTextDocumentIdentifier{"u"}, TPosition::Create(3, 7)},
             R"({"textDocument":{"uri":"u"},"position":{"line":2,"character":7}})"),
      golden("TClientCapabilities", init.Capabilities, R"({"general":{"positionEncodings":["utf-8"]}})"),
      golden("TServerCapabilities", TServerCapabilities{TTextDocumentSyncKind::Full}, R"({"textDocumentSync":1})"),
      golden("TToolchainOptions", *init.InitializationOptions.Toolchain,
             R"({"kind":"delphi","version":"23.0","arch":"x86","regKey":"BDS\\23.0"})"),
      golden("TInitializationOptions", init.InitializationOptions,
             R"({"toolchain":{"kind":"delphi","version":"23.0","arch":"x86","regKey":"BDS\\23.0"},"delphiVersion":"","baseRegKey":"",)"
             R"("envVars":{"BDS":"C:\\RAD","PATH":"x"}})"),
      golden("TClientInfo", TClientInfo{"Lumenar", "2.0"}, R"({"name":"Lumenar","version":"2.0"})"),
      // Without root path and root URI: both null.
      golden("TInitializeParams", init,
             R"({"clientInfo":null,"rootPath":null,"rootUri":null,"capabilities":{"general":{"positionEncodings":["utf-8"]}},)"
             R"("initializationOptions":{"toolchain":{"kind":"delphi","version":"23.0","arch":"x86","regKey":"BDS\\23.0"},)"
             R"("delphiVersion":"","baseRegKey":"","envVars":{"BDS":"C:\\RAD","PATH":"x"}}})"),
      golden("TInitializeResult", TInitializeResult{TServerCapabilities{TTextDocumentSyncKind::Incremental}},
             R"({"capabilities":{"textDocumentSync":2}})"),
      golden("TInitializeError", TInitializeError{true}, R"({"retry":true})"),
      golden("TCancelParams", TCancelParams{"12"}, R"({"id":"12"})"),
      golden("TTypeHierarchySupertypesParams", TTypeHierarchySupertypesParams{protocol_item()}, with_range(std::string(R"({"item":)") + kItem + "}")),
      golden("TTypeHierarchySubtypesParams", TTypeHierarchySubtypesParams{protocol_item()}, with_range(std::string(R"({"item":)") + kItem + "}")),
      // Without active project: null.
      golden("TDidOpenProjectGroupParams", TDidOpenProjectGroupParams{TProjectGroupInfo{"G", "g", {}, {}}, std::nullopt},
             R"({"projectGroup":{"name":"G","uri":"g","projects":[],"dependencies":[]},"activeProject":null})"),
      golden("TDidCloseProjectGroupParams", TDidCloseProjectGroupParams{TProjectGroupIdentifier{"g"}}, R"({"projectGroup":{"uri":"g"}})"),
      golden("TDidChangeProjectParams", TDidChangeProjectParams{TProjectIdentifier{"p"}, protocol_project()},
             std::string(R"({"project":{"uri":"p"},"new":)") + kProject + "}"),
      golden("TDidActivateProjectParams", TDidActivateProjectParams{TProjectIdentifier{"p"}}, R"({"project":{"uri":"p"}})"),
      golden("TUpdateCheckRequestParams manual", TUpdateCheckRequestParams{TUpdateCheckMode::Manual, true, "C:\\U"},
             R"({"mode":1,"autoDownload":true,"updatesDir":"C:\\U"})"),
      golden("TUpdateCheckRequestParams automatic", TUpdateCheckRequestParams{}, R"({"mode":0,"autoDownload":false,"updatesDir":""})"),
      golden("TUpdateInfo", protocol_update(), kUpdate),
      // The server reads "releaseNotesUrl" as an optional URL: "" would fail
      // the whole download request.
      golden("TUpdateInfo without release notes", TUpdateInfo{"2.1", "d", "", "https://d", "x.exe", 1, "ab"},
             R"({"version":"2.1","releaseDate":"d","releaseNotesUrl":null,"downloadUrl":"https://d","fileName":"x.exe","fileSize":1,"checksum":"ab"})"),
      golden("TUpdateCheckResponse", TUpdateCheckResponse{"Lumenar", "2.0", protocol_update(), std::nullopt, "notes.html", std::nullopt},
             std::string(R"({"appName":"Lumenar","currentVersion":"2.0","minorUpdate":)") + kUpdate +
                 R"(,"majorUpdate":null,"releaseNotesHtmlPath":"notes.html","verifiedInstallerPath":null})"),
      golden("TUpdateDownloadParams", TUpdateDownloadParams{"d", protocol_update()},
             std::string(R"({"updatesDir":"d","update":)") + kUpdate + "}"),
      golden("TUpdateDownloadResponse", TUpdateDownloadResponse{"C:\\U\\x.exe"}, R"({"verifiedInstallerPath":"C:\\U\\x.exe"})"),
  };
  // Uses EXPECT rather than ASSERT, so one wrong record does not hide the results of the rows
  // after it.
  for (const GoldenRow& row : rows) {
    const std::string written = row.write();
    EXPECT_EQ(written, row.want) << row.name;
    // Reads the expected text, not the written one, so reading is checked on its own even when
    // writing has failed. A member that reading drops falls back to its default and shows up as a
    // difference. Rows made of default values, such as TWorkspaceEdit{}, cannot reveal such a
    // loss.
    EXPECT_EQ(row.reread(row.want), row.want) << row.name << " read back";
  }
}

// Reading fills an existing object, so what the object held before matters for members that the
// text leaves out.
TEST(ProtocolRecords, ReadingIsLenientAboutMembers) {
  TPosition p;
  protocol_serializer().DeserializeText(p, R"({"line":0,"character":3,"unknown":{"deep":[1]}})");
  EXPECT_TRUE(TPosition::Equal(p, TPosition::Create(1, 3)));
  TSymbolInfo s;
  protocol_serializer().DeserializeText(s, R"({"name":"x"})");
  EXPECT_EQ(s.Visibility, TSymbolVisibility::svPublic) << "a missing member keeps its default";
  // An explicit null differs from a missing member: it clears the optional, where the text without
  // "visibility" left svPublic in place.
  protocol_serializer().DeserializeText(s, R"({"name":"x","visibility":null})");
  EXPECT_FALSE(s.Visibility.has_value());
  TUpdateCheckResponse r;
  // Names only the major update, and of that only the version, so the two getters below see one
  // absent and one partly filled record.
  protocol_serializer().DeserializeText(r, R"({"majorUpdate":{"version":"3.0"}})");
  // Starts with a stale version to show that a getter returning false still resets its output:
  // Version is "" afterwards, not "stale".
  TUpdateInfo info{"stale"};
  EXPECT_FALSE(r.TryGetMinorUpdate(info));
  EXPECT_EQ(info.Version, "");
  EXPECT_TRUE(r.TryGetMajorUpdate(info));
  EXPECT_EQ(info.Version, "3.0");
}

// The first table holds pairs that convert cleanly both ways; the second lists URIs for the way
// back only, including those that yield no path.
TEST(FileUris, PathsAndUrisAsTheServerSpellsThem) {
  struct Row {
    std::string path;
    std::string uri;
  };
  // A space, % and # are escaped as %20, %25 and %23, a + stays literal, and other bytes are
  // escaped one by one from their UTF-8 form. In a \\server\share path the server becomes the
  // authority part of the URI. The literal with \x9C is split before "ber" because a hex escape
  // takes in all hex digits that follow, and b and e are hex digits.
  const Row rows[] = {
      {"C:\\Program Files\\Unit1.pas", "file:///C:/Program%20Files/Unit1.pas"},
      {"C:\\a%b\\#1+2\\\xC3\x9C" "ber.pas", "file:///C:/a%25b/%231+2/%C3%9Cber.pas"},
      {"\\\\server\\share\\a b\\x.pas", "file://server/share/a%20b/x.pas"},
      {"\\\\server\\share\\100%\\#\\+\\\xE6\x97\xA5.pas", "file://server/share/100%25/%23/+/%E6%97%A5.pas"},
      {"/home/x/a.pas", "file:///home/x/a.pas"},
      {"/home/x y/100%/#1+2/\xC3\xA9t\xC3\xA9.pas", "file:///home/x%20y/100%25/%231+2/%C3%A9t%C3%A9.pas"},
  };
  // Each row is checked in both directions, then against the second implementation. Both sides
  // must spell a document's URI identically, or the same file would go by two names.
  for (const Row& row : rows) {
    EXPECT_EQ(FilePathToUri(row.path), row.uri) << row.path;
    EXPECT_EQ(UriToFilePath(row.uri), row.path) << row.uri;
    // The very text `lumenar server` puts on the wire for that path.
    EXPECT_EQ(korvex::env::file_uri_from_path(row.path), row.uri) << row.path;
  }
  struct Back {
    std::string uri;
    std::string path;
  };
  // A + is not decoded to a space, and the scheme matches in any letter case. Another scheme, text
  // that is no URI, empty input and a file URI with a query all give an empty path rather than an
  // exception.
  const Back back[] = {
      {"file:///a+b.pas", "/a+b.pas"},
      {"FILE:///C:/x/y.pas", "C:\\x\\y.pas"},
      {"file:///C:/a%20b", "C:\\a b"},
      {"http://example.com/a.pas", ""},
      {"untitled:Unit1.pas", ""},
      {"not a uri at all", ""},
      {"", ""},
      {"file:///a/b.pas?x=1", ""},
  };
  for (const Back& row : back) EXPECT_EQ(UriToFilePath(row.uri), row.path) << row.uri;
  // None of these names a full location: "\\Unit1.pas" lacks the drive, and "C:Unit1.pas" depends
  // on the current folder of drive C. A file URI cannot express that, so the conversion throws
  // instead of guessing.
  for (const char* relative : {"Unit1.pas", "src\\Unit1.pas", "\\Unit1.pas", "C:Unit1.pas"}) {
    EXPECT_THROW(FilePathToUri(relative), extension::base::EArgumentException) << relative;
  }
}

}  // namespace protocol_test
