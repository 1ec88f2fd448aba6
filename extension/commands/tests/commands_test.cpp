/*
 * Exercises the command layer against the fake IDE, real temporary folders and INI text held in
 * memory. The data module tests pin the menu tree and action table, and the helper tests cover
 * escaping, cref prefixes, margins, handler binding and starting the wizard program. The remaining
 * tests follow check results into the message view, page files to disk and window placements
 * through an INI round trip. Each test builds its own objects, and the two that touch the disk put
 * the process id into their folder names, so that parallel test processes keep apart.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "extension/commands/check_doc.h"
#include "extension/commands/command_utils.h"
#include "extension/commands/data_module.h"
#include "extension/commands/page_file.h"
#include "extension/commands/window_placement.h"
#include "extension/base/exceptions.h"
#include "extension/jsonrpc/file_uri.h"
#include "extension/tessel/utils.h"
#include "platform/ide/fake_ide.h"

namespace commands_test {

using namespace extension::commands;
using extension::lsp::TDocumentDiagnostics;
namespace rpc = extension::jsonrpc;
namespace pide = platform::ide;

// The menu as lines: "caption" per item, "-" per separator, children
// indented by two blanks; an auto-check item ends with " [auto]".
void commands_menu_lines(const pide::TMenuItem& item, int depth, std::vector<std::string>& out) {
  // Walks depth first, so a submenu's children follow directly after its own line, two blanks
  // deeper: "Tools >" at depth 0 is followed by "  Lumenar Command Prompt" at depth 1.
  for (int i = 0; i < item.Count(); ++i) {
    const auto& child = item.Items(i);
    std::string line(static_cast<size_t>(depth) * 2, ' ');
    // An item with an action is listed under the action's caption; one without is taken for a
    // submenu and gets its own caption plus " >".
    line += child->IsLine() ? "-" : child->Action ? child->Action->Caption : child->Caption + " >";
    if (child->AutoCheck) line += " [auto]";
    out.push_back(line);
    commands_menu_lines(*child, depth + 1, out);
  }
}

TEST(DataModule, MenuFollowsTheToolsTreeAndOrder) {
  TdmLumenarDataModule dm;
  std::vector<std::string> lines;
  commands_menu_lines(*dm.pmTools->Items, 0, lines);
  // The comparison is exact, so moving, adding or renaming a menu item, or dropping a separator,
  // means changing this list too.
  const std::vector<std::string> expected = {
      "Documentation Lens", "Documentation Navigator", "-",
      "Build Documentation...", "Check Documentation...", "Format Documentation...", "-",
      "Fold Documentation", "Unfold Documentation", "-",
      "Tools >",
      "  Lumenar Command Prompt", "  -", "  Restart Lumenar Server", "  Debug Logging [auto]", "  Show Logs",
      "-", "Options...", "-",
      "Help >",
      "  Documentation", "  Release Notes", "  -", "  Official Website", "  Community Forum", "  -",
      "  Report Issue", "  Suggest Feature", "  Email Support",
      "-", "Check for Updates...", "-", "About Lumenar"};
  EXPECT_EQ(lines, expected);
}

TEST(DataModule, ActionsCarryCategoriesCaptionsAndImages) {
  TdmLumenarDataModule dm;
  struct Row {
    const char* name;
    const char* category;
    const char* caption;
    int image;
  };
  // The rows stand in the order of the action list, since they are compared by index; a new action
  // needs its row at the same position.
  const std::vector<Row> rows = {
      {"actCommandLinePrompt", "Tools", "Lumenar Command Prompt", -1},
      {"actDocumentationLens", "General", "Documentation Lens", -1},
      {"actDocumentationNavigator", "General", "Documentation Navigator", -1},
      {"actFormatDoc", "General", "Format Documentation...", -1},
      {"actCheckDoc", "General", "Check Documentation...", -1},
      {"actOptions", "General", "Options...", -1},
      {"actAbout", "General", "About Lumenar", -1},
      {"actCheckForUpdates", "General", "Check for Updates...", -1},
      {"actGenerateDoc", "General", "Build Documentation...", -1},
      {"actFoldDoc", "General", "Fold Documentation", -1},
      {"actUnfoldDoc", "General", "Unfold Documentation", -1},
      {"actReportIssue", "Help", "Report Issue", 2},
      {"actSearchFeatureRequests", "Help", "Suggest Feature", 2},
      {"actShowLogs", "Tools", "Show Logs", -1},
      {"actRestartLumenarServer", "Tools", "Restart Lumenar Server", -1},
      {"actDocumentation", "Help", "Documentation", -1},
      {"actVisitWebsite", "Help", "Official Website", -1},
      {"actReleaseNotes", "Help", "Release Notes", -1},
      {"actEmailSupport", "Help", "Email Support", -1},
      {"actCommunity", "Help", "Community Forum", -1},
      {"actDebugLogging", "Tools", "Debug Logging", -1},
  };
  // A fatal check, because the loop below indexes the action list by row and would run past the
  // end of a shorter one.
  ASSERT_EQ(dm.actlstTools->Actions.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& a = *dm.actlstTools->Actions[i];
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(a.Name, rows[i].name);
    EXPECT_EQ(a.Category, rows[i].category);
    EXPECT_EQ(a.Caption, rows[i].caption);
    EXPECT_EQ(a.ImageIndex, rows[i].image);
    EXPECT_EQ(a.ShortCut, 0);
    // Holds in both directions: the debug logging action must be auto-check and the others must
    // not be.
    EXPECT_EQ(a.AutoCheck, a.Name == "actDebugLogging");
    // An index of -1 means no picture; a real index must point into ilCommon, so the 2 of "Report
    // Issue" needs at least three images there.
    if (a.ImageIndex >= 0) {
      EXPECT_LT(static_cast<size_t>(a.ImageIndex), dm.ilCommon.size());
    }
  }
  EXPECT_EQ(dm.FindAction("actCheckDoc"), dm.actCheckDoc);
  EXPECT_EQ(dm.FindAction("nothing"), nullptr);

  // The auto-check action flips its check on each run, handler or not.
  EXPECT_FALSE(dm.actDebugLogging->Checked);
  dm.actDebugLogging->Execute();
  EXPECT_TRUE(dm.actDebugLogging->Checked);
  dm.actDebugLogging->Execute();
  EXPECT_FALSE(dm.actDebugLogging->Checked);
}

TEST(CommandUtils, TextRoutines) {
  struct Case {
    std::string in;
    std::string escaped;
    std::string stripped;
  };
  // Each input goes through both routines independently: the stripped column comes from the raw
  // input, not from the escaped text.
  const std::vector<Case> cases = {
      {"plain", "plain", "plain"},
      {"T:Unit.TType", "T:Unit.TType", "Unit.TType"},
      {"M:A:B", "M:A:B", "A:B"},  // only the first colon
      {"<a href=\"x\">Tom & 'Jerry'</a>", "&lt;a href=&quot;x&quot;&gt;Tom &amp; &apos;Jerry&apos;&lt;/a&gt;",
       "<a href=\"x\">Tom & 'Jerry'</a>"},
      {"&lt;", "&amp;lt;", "&lt;"},  // "&" first, so entities are not read twice
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(EscapeHtml(c.in), c.escaped);
    EXPECT_EQ(StripCrefPrefix(c.in), c.stripped);
  }
}

TEST(CommandUtils, EditorRightMarginAndActionBinding) {
  pide::FakeIde ide;
  // The fake starts with a margin of 80. An empty margin list yields 0, while a missing editor
  // service raises instead of falling back to a number.
  EXPECT_EQ(GetEditorRightMargin(ide), 80);
  ide.right_margins.clear();
  EXPECT_EQ(GetEditorRightMargin(ide), 0);
  ide.offers.editor_services = false;
  EXPECT_THROW(GetEditorRightMargin(ide), extension::tessel::EIntfCastError);

  pide::TAction action;
  int runs = 0;
  pide::TAction* seen = nullptr;
  // The object returned by the binding is disposed at once, yet the run below still reaches the
  // handler: the binding does not depend on that object.
  BindActionHandler(action, [&](pide::TAction& sender) {
    ++runs;
    seen = &sender;
  })->Dispose();
  EXPECT_TRUE(action.Execute());
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(seen, &action);
  // A new binding replaces the earlier one: the count goes from 1 to 11. Had both handlers run, it
  // would be 12.
  BindActionProc(action, [&] { runs += 10; });
  action.Execute();
  EXPECT_EQ(runs, 11);
  // Bound to nothing: running the action does nothing and does not fail.
  BindActionProc(action, nullptr);
  EXPECT_NO_THROW(action.Execute());
  BindActionHandler(action, nullptr);
  EXPECT_NO_THROW(action.Execute());
  EXPECT_EQ(runs, 11);
}

TEST(CommandUtils, ProjectWizardStartsWithAnArgumentListOrReportsItsPath) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("commands_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path record = dir / "args.txt";

  // Missing: an error naming the program's path, logged and shown.
  std::vector<std::string> shown;
  // The folder exists but holds no LumenarWizard yet, so the start must fail; the callback gets
  // the same text that the returned error carries.
  auto missing = StartProjectWizard(dir.string(), {"x.lmproj"}, [&](const std::string& m) { shown.push_back(m); });
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message().find(dir.string() + "/LumenarWizard"), std::string::npos)
      << missing.error().message();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], missing.error().message());

  // Present: each argument arrives whole, blanks and quotes untouched by
  // any shell.
  {
    // The inner block closes the stream before the script is started; otherwise its text might
    // still sit in the buffer, or the system might refuse to run a file open for writing.
    std::ofstream script(dir / "LumenarWizard");
    // The script writes its arguments to a .tmp file and renames that at the end, so once args.txt
    // exists it is complete and the polling below cannot read half of it.
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << record.string() << ".tmp\"\n"
           << "mv \"" << record.string() << ".tmp\" \"" << record.string() << "\"\n";
  }
  // A file made by ofstream has no execute permission, so it must be added before the start.
  chmod((dir / "LumenarWizard").c_str(), 0755);
  auto started = StartProjectWizard(dir.string(), {"-import", "my project.dproj", "a;b'$(x)"}, nullptr);
  ASSERT_TRUE(started.ok()) << started.error().message();
  // The wizard runs as a separate process, so its record is polled for, at most 500 times 10 ms,
  // about five seconds.
  for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(record);
  std::stringstream got;
  got << in.rdbuf();
  // A shell would split the blank in the second argument and act on the semicolon, quote and $( of
  // the third; one unchanged line for each argument shows that none came between.
  EXPECT_EQ(got.str(), "-import\nmy project.dproj\na;b'$(x)\n");
  std::filesystem::remove_all(dir);
}

TEST(CheckDoc, MessageItemsOfACheckResult) {
  rpc::TDiagnostic d1;
  d1.Range = rpc::TRange::Create(12, 0, 12, 5);
  d1.Message = "Summary is missing.";
  rpc::TDiagnostic d2;
  d2.Range = rpc::TRange::Create(40, 7, 40, 9);
  d2.Message = "Unknown parameter 'x'.";
  const std::vector<TDocumentDiagnostics> result = {
      {rpc::TTextDocumentIdentifier::Create(rpc::FilePathToUri("C:\\src\\unit.pas")), {d1, d2}},
      {rpc::TTextDocumentIdentifier::Create(rpc::FilePathToUri("C:\\src\\clean.pas")), {}},
  };

  auto node = CreateDiagnosticsMessage(result[0]);
  EXPECT_TRUE(node->IsBold());
  // The head node shows the full path and the number of diagnostics, but reports no file name of
  // its own; only its children carry a position to jump to.
  EXPECT_EQ(node->GetLineText(), "C:\\src\\unit.pas [2]");
  EXPECT_EQ(node->GetFileName(), "");
  ASSERT_EQ(node->GetChildCount(), 2);
  auto first = node->GetChild(0);
  EXPECT_EQ(first->GetFileName(), "C:\\src\\unit.pas");
  // The line is passed on as it stands, while the column is raised by one: start column 0 becomes
  // 1 here, and 7 becomes 8 for the second child.
  EXPECT_EQ(first->GetLineNumber(), 12);
  EXPECT_EQ(first->GetColumnNumber(), 1);
  EXPECT_EQ(first->GetLineText(), "unit.pas(12): Summary is missing.");
  EXPECT_FALSE(first->IsBold());
  EXPECT_EQ(first->GetChildCount(), 0);
  EXPECT_EQ(node->GetChild(1)->GetColumnNumber(), 8);
  // Asking for the child just past the last one gives null rather than an error.
  EXPECT_EQ(node->GetChild(2), nullptr);

  // A file without findings still gets its node, with a count of 0 and no children.
  auto empty = CreateDiagnosticsMessage(result[1]);
  EXPECT_EQ(empty->GetLineText(), "C:\\src\\clean.pas [0]");
  EXPECT_EQ(empty->GetChildCount(), 0);

  // Into the message view: the group emptied first, one node per file.
  pide::FakeIde ide;
  auto& messages = *ide.MessageServices();
  const int group = messages.AddMessageGroup("Lumenar");
  // Shown twice on purpose: two files must leave two messages, where a group that was not emptied
  // would hold four.
  ShowCheckResults(messages, group, result);
  ShowCheckResults(messages, group, result);
  ASSERT_EQ(ide.message_groups[group].messages.size(), 2u);
  EXPECT_EQ(ide.message_groups[group].messages[1]->GetLineText(), "C:\\src\\clean.pas [0]");
  EXPECT_EQ(ide.shown_message_group, group);
}

TEST(PageFile, Utf8WithByteOrderMarkInAFolderMadeOnDemand) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("page_file_test_" + std::to_string(getpid()));
  // Clears what an earlier run with the same process id may have left, so that the folders really
  // have to be created.
  std::filesystem::remove_all(dir);
  const std::string file = (dir / "deep" / "er" / "Start.html").string();
  // The literal is split before the "e" because a hex escape takes in every hex digit that
  // follows; unsplit, \x9F and the e would be read as one oversized value.
  WriteUtf8TextFile(file, "<p>Gr\xC3\xBC\xC3\x9F" "e</p>");
  // A shorter page replaces a longer one whole.
  WriteUtf8TextFile(file, "<p>x</p>");
  std::ifstream in(file, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  // Exactly one mark and the short text: nothing of the longer first page may remain behind it.
  EXPECT_EQ(got.str(), "\xEF\xBB\xBF<p>x</p>");
  // A file whose folder is a file: both attempts fail, naming the file.
  const std::string blocked = (dir / "deep" / "er" / "Start.html" / "x.html").string();
  try {
    WriteUtf8TextFile(blocked, "x");
    FAIL() << "no error";
  } catch (const extension::base::EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find(blocked), std::string::npos) << e.what();
  }
  std::filesystem::remove_all(dir);
}

TEST(WindowPlacement, IniRoundTripKeepsForeignLinesAndDefaultsBadValues) {
  // Top holds no number, and Height and WindowState are absent, so all three must load as 0 next
  // to the valid 12 and 300.
  auto ini = support::ini::IniFile::parse("; mine\n[Other]\nx=1\n[Navigator]\nLeft=12\nTop=oops\nWidth=300\n");
  TWindowPlacementInfo p;
  EXPECT_FALSE(p.LoadFromIni(ini, "Missing"));
  // A load from a missing section must leave the fields as they were, here at their defaults.
  EXPECT_EQ(p, TWindowPlacementInfo{});
  ASSERT_TRUE(p.LoadFromIni(ini, "navigator"));  // sections ignore case
  EXPECT_EQ(p, (TWindowPlacementInfo{12, 0, 300, 0, 0}));

  // The negative Left checks that the sign survives the trip through text.
  const TWindowPlacementInfo saved{-5, 40, 640, 480, 2};
  ASSERT_TRUE(saved.SaveToIni(ini, "Navigator").ok());
  // Parsed anew from the written text, so the values are proven to be in the output and not just
  // in the object's memory.
  auto again = support::ini::IniFile::parse(ini.to_string());
  TWindowPlacementInfo loaded;
  ASSERT_TRUE(loaded.LoadFromIni(again, "Navigator"));
  EXPECT_EQ(loaded, saved);
  EXPECT_EQ(again.read_string("Other", "x", ""), "1");
  // Saving one section must keep the user's comment lines and the other sections.
  EXPECT_NE(ini.to_string().find("; mine"), std::string::npos);
}

}  // namespace commands_test
