// The client against `lumenar server` of this tree: every record the client
// sends must be one the server reads, and every answer one the client reads.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "extension/base/exceptions.h"
#include "extension/base/main_thread.h"
#include "extension/jsonrpc/connection.h"
#include "extension/jsonrpc/file_uri.h"
#include "extension/jsonrpc/protocol_methods.h"
#include "extension/jsonrpc/testing/test_servers.h"
#include "extension/lsp/doc_provider.h"
#include "extension/lsp/lumenar_client.h"
#include "extension/lsp/workspace_client.h"
#include "extension/tessel/workspace_sync.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/linux_file_system.h"
#include "platform/fs/temp_dir.h"
#include "platform/ide/fake_ide.h"
#include "platform/process/spawn.h"

namespace lsp_real_server_test {

using namespace extension::lsp;
using namespace extension::jsonrpc;

#ifdef LUMENAR_EXE
// Null when the build defines no LUMENAR_EXE; each test then skips itself before it touches
// anything else.
constexpr const char* kRealLumenar = LUMENAR_EXE;
#else
constexpr const char* kRealLumenar = nullptr;
#endif

// Binary mode keeps every "\r\n" as given, which the line and edit checks rely on. The temporary
// stream closes at the end of the statement, so the file is complete when the call returns.
void real_write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A file that can't be opened reads as an empty string, so a missing file shows up as a failed
// search or comparison in the caller.
std::string real_read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The 1-based line of the first line of `text` holding `needle`.
int32_t real_line_of(const std::string& text, const std::string& needle) {
  // 0 means not found; it can't be mistaken for a real line, as those start at 1.
  const size_t at = text.find(needle);
  if (at == std::string::npos) return 0;
  return 1 + static_cast<int32_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

// Both the file on disk and the source of the expected lines, so most checks follow an edit made
// here. The fixed values don't: two methods in TShape, the name at column 2 and four documentation
// comments. Area has its body here but its declaration in Shapes.inc.
const char* const kRealShapes =
    "/// <summary>Shapes to draw.</summary>\r\n"
    "unit Shapes;\r\n"
    "\r\n"
    "interface\r\n"
    "\r\n"
    "type\r\n"
    "  /// <summary>A shape.</summary>\r\n"
    "  TShape = class\r\n"
    "  public\r\n"
    "    /// <summary>Draws the shape.</summary>\r\n"
    "    procedure Draw;\r\n"
    "    /// <summary>Moves the shape.</summary>\r\n"
    "    /// <param name=\"DX\">How far.</param>\r\n"
    "    procedure Move(DX: Integer);\r\n"
    "  end;\r\n"
    "\r\n"
    "{$I Shapes.inc}\r\n"
    "\r\n"
    "implementation\r\n"
    "\r\n"
    "procedure TShape.Draw;\r\n"
    "begin\r\n"
    "  Move(1);\r\n"
    "end;\r\n"
    "\r\n"
    "procedure TShape.Move(DX: Integer);\r\n"
    "begin\r\n"
    "end;\r\n"
    "\r\n"
    "function Area: Integer;\r\n"
    "begin\r\n"
    "  Result := 0;\r\n"
    "end;\r\n"
    "\r\n"
    "end.\r\n";

// Two projects: App open in the IDE with its main source in an editor, Lib
// closed (its main source comes from its project file).
struct RealFixture {
  // Must stay the first member: the paths below are initialised from it, and members are
  // initialised in the order of their declaration.
  platform::fs::TempDir dir{"lumenar-lsp-real"};
  std::string app_dir = dir / "App";
  std::string lib_dir = dir / "Lib";
  std::string shapes = app_dir + "/Shapes.pas";
  std::string tools = lib_dir + "/Tools.pas";

  // Uses EXPECT because gtest's fatal ASSERT macros return from the function and can't be used in
  // a constructor.
  RealFixture() {
    EXPECT_TRUE(platform::fs::create_dir_all(app_dir).ok());
    EXPECT_TRUE(platform::fs::create_dir_all(lib_dir).ok());
    real_write(shapes, kRealShapes);
    // Pulled into the interface of Shapes by its {$I} line. Its comment belongs to this file, so
    // it must not count among the folding ranges of Shapes.pas.
    real_write(app_dir + "/Shapes.inc",
               "/// <summary>The area of everything.</summary>\r\nfunction Area: Integer;\r\n");
    real_write(app_dir + "/App.dpr",
               "/// <summary>The program.</summary>\r\nprogram App;\r\n\r\nuses\r\n  Shapes in 'Shapes.pas';\r\n\r\n"
               "begin\r\nend.\r\n");
    real_write(app_dir + "/App.dproj",
               "<Project><PropertyGroup><MainSource>App.dpr</MainSource></PropertyGroup></Project>\r\n");
    real_write(lib_dir + "/Lib.dproj",
               "<Project><PropertyGroup><MainSource>Lib.dpr</MainSource></PropertyGroup></Project>\r\n");
    real_write(lib_dir + "/Lib.dpr", "program Lib;\r\n\r\nuses\r\n  Tools in 'Tools.pas';\r\n\r\nbegin\r\nend.\r\n");
    real_write(tools,
               "unit Tools;\r\n\r\ninterface\r\n\r\n/// <summary>Broken <b>comment.</summary>\r\nprocedure Tool;\r\n\r\n"
               "implementation\r\n\r\nprocedure Tool;\r\nbegin\r\nend;\r\n\r\nend.\r\n");
  }
};

// What the server's "initialize" answer holds beyond the client's record.
struct RealCapabilities {
  std::string PositionEncoding;
  // Starts as None so that an answer without this field can't pass for the Full the test expects.
  TTextDocumentSyncKind TextDocumentSync = TTextDocumentSyncKind::None;
};
struct RealInitializeResult {
  RealCapabilities Capabilities;
};
// The parameter carries no data and only selects the overload. It has to stay in the namespace of
// the record, where argument-dependent lookup finds it through the template argument.
constexpr auto JsonContract(std::type_identity<RealCapabilities>) {
  return std::tuple{extension::base::JsonField("PositionEncoding", &RealCapabilities::PositionEncoding),
                    extension::base::JsonField("TextDocumentSync", &RealCapabilities::TextDocumentSync)};
}
constexpr auto JsonContract(std::type_identity<RealInitializeResult>) {
  return std::tuple{extension::base::JsonField("Capabilities", &RealInitializeResult::Capabilities)};
}
// Same method name on the wire as the usual handshake, but the answer is read into the records
// above, so that the test can see the encoding and the sync kind.
class RealInitializeRequest final : public TRequestType<TInitializeParams, RealInitializeResult> {
 public:
  std::string_view Method() const override { return "initialize"; }
};

// Unwraps aggregates recursively as long as each holds exactly one inner exception, so the text is
// that of the real cause. With none or several inner exceptions the aggregate's own message is
// used.
std::string real_message(const std::exception_ptr& e) {
  try {
    if (e) std::rethrow_exception(e);
  } catch (const extension::base::EAggregateException& x) {
    return x.InnerExceptionCount() == 1 ? real_message(x.InnerExceptions(0)) : x.Message();
  } catch (const std::exception& x) {
    return x.what();
  }
  // Reached only for a null pointer, as a rethrow ends in one of the handlers or leaves the
  // function.
  return "(none)";
}

template <class T>
T real_result(const std::shared_ptr<extension::base::ITask<T>>& task) {
  // Turns a failed task into a non-fatal test failure plus a default T, so the caller goes on. T
  // must be default constructible, and callers have to check sizes and optionals before they index
  // or dereference.
  try {
    return task->GetResult();
  } catch (...) {
    ADD_FAILURE() << real_message(std::current_exception());
    return T{};
  }
}

TEST(RealServer, InitializeAnswersUtf8AndFullSync) {
  if (kRealLumenar == nullptr) GTEST_SKIP() << "the lumenar program is not built in this configuration";
  extension::base::TMainThreadRegistration main_thread;
  platform::ide::FakeIde ide;
  TTestServerFactory factory;
  // Never started and given no launcher: it serves only to build the same initialize parameters
  // the real client would send.
  TLumenarClient facade(nullptr, {}, {}, ide, ide.Disk());
  TLanguageServerLauncher launcher(&factory);
  std::unique_ptr<TLanguageClient> client = launcher.Launch(TServerCommandLine{kRealLumenar, {"server", "-v"}});
  // The descriptor is registered before listening starts and before the request that uses it is
  // sent.
  client->Connection().RegisterProtocol(DescriptorOf<RealInitializeRequest>());
  client->Listen();
  const RealInitializeResult result = real_result(client->Connection().SendRequestAsync<TInitializeParams, RealInitializeResult>(
      DescriptorOf<RealInitializeRequest>(), facade.CreateInitializeParams()));
  EXPECT_EQ(result.Capabilities.PositionEncoding, "utf-8");
  EXPECT_EQ(result.Capabilities.TextDocumentSync, TTextDocumentSyncKind::Full);
  // The order is that of the protocol: initialized follows the answer to initialize, and exit
  // follows shutdown. A server told to exit without a shutdown has to end with status 1, which
  // would fail the last check.
  client->Initialized();
  client->Shutdown();
  client->Exit();
  const auto ending = factory.Ending(0);
  ASSERT_TRUE(ending.has_value()) << "the server did not end";
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(*ending, (platform::process::ExitStatus{0, 0}));
}

TEST(RealServer, GroupAndEveryDocumentationRequest) {
  if (kRealLumenar == nullptr) GTEST_SKIP() << "the lumenar program is not built in this configuration";
  extension::base::TMainThreadRegistration main_thread;
  RealFixture fx;
  platform::ide::FakeIde ide;
  platform::fs::LinuxFileSystem disk;
  auto ide_group = ide.OpenProjectGroup(fx.dir / "Group.groupproj");
  // App is given with the text of its main source, Lib below with its project path alone, so the
  // two ways of finding a main source are both covered.
  ide.AddProject(fx.app_dir + "/App.dproj", fx.app_dir + "/App.dpr", real_read(fx.app_dir + "/App.dpr"));
  ide.AddProject(fx.lib_dir + "/Lib.dproj");
  TTestServerFactory factory;
  // Declared before the client, whose callback holds a reference to it, so it outlives the client.
  std::vector<std::exception_ptr> reported;
  auto client = std::make_unique<TLumenarClient>(std::make_shared<TLanguageServerLauncher>(&factory),
                                                 TServerCommandLine{kRealLumenar, {"server", "-v"}},
                                                 TCommandOptions{}, ide, disk,
                                                 [&](std::exception_ptr e) { reported.push_back(e); });
  client->Start();
  // The message is built only when the assertion fails, so front() is not called on an empty
  // vector.
  ASSERT_TRUE(reported.empty()) << real_message(reported.front());
  // A reference into the client's connection; it must not be used after client.reset() below.
  TJsonRpcConnection& connection = client->LanguageClient()->Connection();

  // The group opens: both projects, the active one first.
  const TProjectGroupInfo group = TLumenarClient::CreateProjectGroupInfo(ide_group, disk);
  // Fatal, because both entries are indexed from here on.
  ASSERT_EQ(group.Projects.size(), 2u);
  EXPECT_EQ(group.Projects[1].MainSource, FilePathToUri(fx.lib_dir + "/Lib.dpr"));
  auto opened = SendDidOpenProjectGroup(connection, group, TProjectIdentifier{group.Projects[0].Uri});
  ASSERT_NE(opened, nullptr);
  // Waits for the send to finish, so the requests below follow the notification that names the
  // projects.
  opened->Wait();

  TDocProvider provider(client.get());
  const TTextDocumentIdentifier shapes{FilePathToUri(fx.shapes)};
  const TTextDocumentIdentifier main_source{FilePathToUri(fx.app_dir + "/App.dpr")};
  const std::string text = kRealShapes;

  // Structure: the main source's is not empty; the unit's holds the class
  // with its two methods.
  EXPECT_FALSE(real_result(provider.GetStructure(main_source, {})).empty());
  const std::vector<TDocumentStructureNode> structure = real_result(provider.GetStructure(shapes, {}));
  const TDocumentStructureNode* shape = nullptr;
  // A std::function rather than a plain lambda, because the body calls itself by name to go down
  // into the children. The pointer it stores points into `structure`, which must stay alive and
  // unchanged while `shape` is used.
  std::function<void(const std::vector<TDocumentStructureNode>&)> find = [&](const auto& nodes) {
    for (const TDocumentStructureNode& n : nodes) {
      if (n.ElementId == "Shapes.TShape") shape = &n;
      find(n.Children);
    }
  };
  find(structure);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->Kind, TSymbolKind::skClass);
  EXPECT_EQ(shape->Location.Uri, shapes.fUri);
  // The declaration's range begins with its comment; its name is selected.
  EXPECT_EQ(shape->Location.Range.fStartPos.fLine, real_line_of(text, "/// <summary>A shape."));
  ASSERT_TRUE(shape->Location.SelectionRange.has_value());
  EXPECT_EQ(shape->Location.SelectionRange->fStartPos.fLine, real_line_of(text, "TShape = class"));
  // Lines count from 1 but characters from 0: two blanks stand before TShape, so its name starts
  // at 2.
  EXPECT_EQ(shape->Location.SelectionRange->fStartPos.fCharIndex, 2);
  ASSERT_EQ(shape->Children.size(), 2u);
  EXPECT_EQ(shape->Children[0].Visibility, TSymbolVisibility::svPublic);

  // Enclosing element inside a routine's body: the routine, at its
  // implementation.
  const int32_t body = real_line_of(text, "  Move(1);");
  const TEnclosingElementResponse enclosing =
      real_result(provider.GetEnclosingElement(TTextDocumentPositionParams{shapes, TPosition::Create(body, 3)}, {}));
  ASSERT_TRUE(enclosing.Element.has_value());
  EXPECT_EQ(enclosing.Element->ElementId, "Shapes.TShape.Draw");
  EXPECT_EQ(enclosing.Element->Location.Range.fStartPos.fLine, real_line_of(text, "procedure TShape.Draw;"));
  EXPECT_LE(enclosing.Range.fStartPos.fLine, body);
  EXPECT_GE(enclosing.Range.fEndPos.fLine, body);

  // Resolve: a known id finds its declaration, an unknown one nothing.
  const std::optional<TSymbolLocation> resolved = real_result(provider.ResolveElement(
      TResolveElementParams{TVersionedTextDocumentIdentifier::Create(shapes.fUri, 1), "Shapes.TShape"}, {}));
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(resolved->Uri, shapes.fUri);
  EXPECT_EQ(resolved->Range.fStartPos.fLine, real_line_of(text, "/// <summary>A shape."));
  // An unknown id must give an empty optional and not an error, since real_result would record an
  // error as a failure.
  EXPECT_FALSE(real_result(provider.ResolveElement(
                               TResolveElementParams{TVersionedTextDocumentIdentifier::Create(shapes.fUri, 1), "Shapes.Nope"},
                               {}))
                   .has_value());

  // Load writes the page.
  const std::string page = fx.dir / "pages/Start.html";
  auto load = provider.LoadDocumentation(
      TLoadDocumentationParams{shapes, "Shapes.TShape.Draw", "preview", "compact", false, page}, {});
  // Catching here records the cause and lets the status and page checks below still run.
  try {
    load->Wait();
  } catch (...) {
    ADD_FAILURE() << real_message(std::current_exception());
  }
  EXPECT_EQ(load->GetStatus(), extension::base::TTaskStatus::tsRanToCompletion);
  EXPECT_NE(real_read(page).find("Draws the shape."), std::string::npos);

  // Save of a summary: one edit over exactly the summary's line.
  const TWorkspaceEdit saved = real_result(provider.SaveDocumentation(
      TSaveDocumentationParams{TVersionedTextDocumentIdentifier::Create(shapes.fUri, 1), "Shapes.TShape.Draw",
                               "Draws it anew.", true, TDocCommentFormat{80}},
      {}));
  ASSERT_EQ(saved.DocumentChanges.size(), 1u);
  EXPECT_EQ(saved.DocumentChanges[0].TextDocument.fUri, shapes.fUri);
  ASSERT_EQ(saved.DocumentChanges[0].Edits.size(), 1u);
  const TTextEdit& edit = saved.DocumentChanges[0].Edits[0];
  const int32_t summary = real_line_of(text, "Draws the shape.");
  EXPECT_EQ(edit.fRange.fStartPos.fLine, summary);
  EXPECT_EQ(edit.fRange.fStartPos.fCharIndex, 0);
  EXPECT_EQ(edit.fRange.fEndPos.fLine, summary + 1);
  EXPECT_EQ(edit.fRange.fEndPos.fCharIndex, 0);
  // One line becomes three, each with the four blanks of indentation the old comment had.
  EXPECT_EQ(edit.fNewText, "    /// <summary>\r\n    ///   Draws it anew.\r\n    /// </summary>\r\n");

  // One folding range per documentation comment of the file (the include
  // file's comment is not in it).
  const std::vector<TRange> folds = real_result(provider.GetDocCommentRanges(shapes, {}));
  // The comments of the unit, of TShape, of Draw and of Move; the two lines above Move make one
  // comment.
  EXPECT_EQ(folds.size(), 4u);

  // Check of the closed project finds its broken comment; format answers.
  TScope lib;
  lib.Projects = {TProjectIdentifier{group.Projects[1].Uri}};
  const std::vector<TDocumentDiagnostics> checked = real_result(provider.CheckDoc(lib, {}));
  ASSERT_FALSE(checked.empty());
  EXPECT_EQ(checked[0].TextDocument.fUri, FilePathToUri(fx.tools));
  ASSERT_FALSE(checked[0].Diagnostics.empty());
  EXPECT_EQ(checked[0].Diagnostics[0].Range.fStartPos.fLine, 5);
  TScope documents;
  documents.Documents = {shapes};
  // The edits are not looked at; real_result still reports a failure if the request ends in an
  // error.
  real_result(provider.FormatDoc(documents, TDocCommentFormat{80}, {}));
  // The {} scope is refused as the server's Part says.
  auto empty_scope = provider.CheckDoc(TScope{}, {});
  // The task wraps the server's error in an aggregate, so the inner exception is rethrown to reach
  // its code. -32602 is JSON-RPC's "invalid params". An answer without an error is recorded as a
  // failure.
  try {
    empty_scope->GetResult();
    ADD_FAILURE() << "answered";
  } catch (const extension::base::EAggregateException& e) {
    try {
      std::rethrow_exception(e.InnerExceptions(0));
    } catch (const EJsonRpcResponseError& x) {
      EXPECT_EQ(x.ErrorCode(), -32602);
    } catch (...) {
      ADD_FAILURE() << real_message(std::current_exception());
    }
  }

  // A method without a route.
  auto hover = connection.SendRequestAsync<TTextDocumentPositionParams, std::optional<THover>>(
      DescriptorOf<THoverRequestType>(), TTextDocumentPositionParams{shapes, TPosition::Create(1, 0)});
  try {
    hover->GetResult();
    ADD_FAILURE() << "answered";
  } catch (const extension::base::EAggregateException& e) {
    try {
      std::rethrow_exception(e.InnerExceptions(0));
    } catch (const EJsonRpcResponseError& x) {
      EXPECT_EQ(x.ErrorCode(), -32601);
    } catch (...) {
      ADD_FAILURE() << real_message(std::current_exception());
    }
  }

  // Shutdown and exit: the process ends with status 0.
  client.reset();
  const auto ending = factory.Ending(0);
  ASSERT_TRUE(ending.has_value()) << "the server did not end";
  EXPECT_EQ(*ending, (platform::process::ExitStatus{0, 0}));
}

// The workspace synchronisation on the client itself: a routine typed into
// an open unit is in the unit's structure at once, though the disk never
// saw it (the request's task has the pending change sent first).
TEST(RealServer, SynchronisedEditReachesStructureWithoutSave) {
  if (kRealLumenar == nullptr) GTEST_SKIP() << "the lumenar program is not built in this configuration";
  using namespace std::chrono_literals;
  extension::base::TMainThreadRegistration main_thread;
  platform::fs::TempDir dir{"lumenar-lsp-sync"};
  const std::string unit_path = dir / "U.pas";
  const std::string unit_text = "unit U;\r\n\r\ninterface\r\n\r\nimplementation\r\n\r\nend.\r\n";
  const std::string program_text = "program P;\r\n\r\nuses\r\n  U in 'U.pas';\r\n\r\nbegin\r\nend.\r\n";
  real_write(unit_path, unit_text);
  real_write(dir / "P.dpr", program_text);
  real_write(dir / "P.dproj", "<Project><PropertyGroup><MainSource>P.dpr</MainSource></PropertyGroup></Project>\r\n");
  platform::ide::FakeIde ide;
  platform::fs::LinuxFileSystem disk;
  ide.OpenProjectGroup(dir / "G.groupproj");
  ide.AddProject(dir / "P.dproj", dir / "P.dpr", program_text);
  // The editor starts with the same text as the disk, so any later difference comes from the
  // typing alone.
  auto unit = ide.OpenFile(unit_path, unit_text);

  TTestServerFactory factory;
  std::vector<std::exception_ptr> reported;
  auto client = std::make_unique<TLumenarClient>(std::make_shared<TLanguageServerLauncher>(&factory),
                                                 TServerCommandLine{kRealLumenar, {"server", "-v"}},
                                                 TCommandOptions{}, ide, disk,
                                                 [&](std::exception_ptr e) { reported.push_back(e); });
  client->Start();
  ASSERT_TRUE(reported.empty()) << real_message(reported.front());
  TLumenarWorkspaceClient sync_client(*client);
  // Lives outside the block below, as it is checked after the synchronisation and the client are
  // gone.
  std::vector<std::string> names;
  {
    // The block ends the synchronisation before client.reset(), since it works through the client.
    extension::tessel::TWorkspaceSync sync(ide, sync_client);
    auto registration = sync.Start();
    ASSERT_TRUE(extension::base::WaitOnMainThread(sync.StartupTask(), 10000));
    TDocProvider provider(client.get());
    const TTextDocumentIdentifier unit_id{FilePathToUri(unit_path)};
    // Before the edit the unit declares nothing.
    std::function<void(const std::vector<TDocumentStructureNode>&)> collect = [&](const auto& nodes) {
      for (const TDocumentStructureNode& n : nodes) {
        names.push_back(n.Name);
        collect(n.Children);
      }
    };
    collect(real_result(provider.GetStructure(unit_id, {})));
    // Shows that a later hit comes from the edit; the list is then cleared so that it holds only
    // the second answer.
    EXPECT_EQ(std::find(names.begin(), names.end(), "AddIt"), names.end());
    names.clear();

    unit->Type("unit U;\r\n\r\ninterface\r\n\r\n/// <summary>Adds it.</summary>\r\nprocedure AddIt;\r\n\r\n"
               "implementation\r\n\r\nprocedure AddIt;\r\nbegin\r\nend;\r\n\r\nend.\r\n");
    ide.AdvanceTime(500ms);
    // The timer must still be running after the 500 ms, which shows that the change is pending
    // when the structure is requested. Had it been sent already, the test would not show that the
    // request itself brings it along.
    ASSERT_TRUE(sync.TimerEnabled());
    auto structure = provider.GetStructure(unit_id, {});
    ASSERT_TRUE(extension::base::WaitOnMainThread(structure, 30000));
    collect(real_result(structure));
    // The change went with the request: the timer has nothing left to send.
    EXPECT_FALSE(sync.TimerEnabled());
    registration->Dispose();
  }
  client.reset();
  EXPECT_NE(std::find(names.begin(), names.end(), "AddIt"), names.end()) << ::testing::PrintToString(names);
  // The file still holds the text written at the start, so AddIt can't have reached the server by
  // way of the disk.
  EXPECT_EQ(real_read(unit_path), unit_text);
}

}  // namespace lsp_real_server_test
