#include "extension/doceditor/presenter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "extension/base/main_thread.h"
#include "extension/doceditor/tests/doceditor_fakes.h"
#include "extension/jsonrpc/file_uri.h"
#include "platform/ide/fake_ide.h"
#include "support/xmldom/document.h"

namespace extension::doceditor {
namespace {

using namespace std::chrono_literals;
using testing::FakeDocBrowser;
using testing::FakeDocProvider;
using testing::FakeHistory;
using testing::FakeHyperlinkDialog;
using testing::PumpUntil;

TDocElementInfo PresenterTestElement(const std::string& id, int64_t version = 1,
                                     const std::string& file = "/src/Unit1.pas") {
  TDocElementInfo info;
  info.TextDocument = jsonrpc::TVersionedTextDocumentIdentifier::Create(jsonrpc::FilePathToUri(file), version);
  info.ElementId = id;
  info.Location.Uri = info.TextDocument.fUri;
  return info;
}

std::string PresenterReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("lumenar-presenter-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    provider_ = std::make_shared<FakeDocProvider>();
    presenter_ = std::make_unique<TDocEditorPresenter>(ide_, std::make_unique<FakeHistory>(), dir_.string() + "/");
    presenter_->SetView(nullptr, &browser_);
    presenter_->SetDocProvider(provider_);
    presenter_->SetApplyEdit([this](const jsonrpc::TWorkspaceEdit&) { ++applied_; });
  }
  void TearDown() override {
    presenter_.reset();
    provider_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  // Shows the element with its load answered at once.
  void Show(const TDocElementInfo& element) {
    const size_t loads = provider_->LoadCount();
    const size_t navigations = browser_.navigations.size();
    presenter_->SetActiveElement(element);
    if (provider_->LoadCount() == loads) return;
    provider_->ReleaseLoad(loads);
    ASSERT_TRUE(PumpUntil([&] { return browser_.navigations.size() > navigations; }));
    presenter_->SetDocumentReady();
  }
  void EnterDesign() {
    const size_t loads = provider_->LoadCount();
    presenter_->SetMode(TEditorMode::emDesign);
    if (provider_->LoadCount() > loads) {
      const size_t navigations = browser_.navigations.size();
      provider_->ReleaseLoad(loads);
      ASSERT_TRUE(PumpUntil([&] { return browser_.navigations.size() > navigations; }));
      presenter_->SetDocumentReady();
    }
  }

  base::TMainThreadRegistration main_thread_;
  platform::ide::FakeIde ide_;
  FakeDocBrowser browser_;
  std::shared_ptr<FakeDocProvider> provider_;
  std::unique_ptr<TDocEditorPresenter> presenter_;
  std::filesystem::path dir_;
  int applied_ = 0;
};

TEST_F(PresenterTest, TheSameElementLoadsOnceAndANewVersionReloads) {
  Show(PresenterTestElement("T:Unit1.TFoo", 1));
  Show(PresenterTestElement("T:Unit1.TFoo", 1));
  EXPECT_EQ(provider_->LoadCount(), 1u);
  Show(PresenterTestElement("T:Unit1.TFoo", 2));
  ASSERT_EQ(provider_->LoadCount(), 2u);
  const auto& load = provider_->loads[1];
  EXPECT_EQ(load.Mode, "preview");
  EXPECT_EQ(load.Layout, "compact");
  EXPECT_FALSE(load.ContentEditable);
  EXPECT_EQ(load.OutputPath, presenter_->PageFile());
  // The page is shown through the encoded file URL of the page file.
  EXPECT_EQ(browser_.navigations.back(), jsonrpc::FilePathToUri(presenter_->PageFile()));
  EXPECT_EQ(presenter_->PageUrl().rfind("file:///", 0), 0u);
}

// Edits in design mode are saved for the element they were made on: 400 ms
// after the last one, or at once before the page leaves the element.
TEST_F(PresenterTest, EditsAreSavedAfterTheLastKeyOrBeforeLeaving) {
  Show(PresenterTestElement("T:Unit1.TFoo"));
  EnterDesign();
  ASSERT_TRUE(presenter_->IsDesignMode());
  EXPECT_EQ(provider_->loads.back().Mode, "design");
  EXPECT_TRUE(provider_->loads.back().ContentEditable);

  // Typing: each key restarts the wait.
  presenter_->MarkAsModified();
  ide_.AdvanceTime(300ms);
  presenter_->MarkAsModified();
  ide_.AdvanceTime(300ms);
  EXPECT_TRUE(provider_->saves.empty());
  ide_.AdvanceTime(100ms);
  ASSERT_EQ(provider_->saves.size(), 1u);
  EXPECT_EQ(provider_->saves[0].ElementId, "T:Unit1.TFoo");
  EXPECT_FALSE(provider_->saves[0].IsSummary);
  EXPECT_EQ(provider_->saves[0].Html, browser_.html);
  EXPECT_EQ(provider_->saves[0].Format.MaxWidth, 80);
  EXPECT_EQ(applied_, 1);
  EXPECT_FALSE(presenter_->IsModified());

  // Another element within 400 ms of an edit: the old one is saved first.
  presenter_->MarkAsModified();
  ide_.AdvanceTime(200ms);
  provider_->log.clear();
  presenter_->SetActiveElement(PresenterTestElement("T:Unit1.TBar"));
  ASSERT_GE(provider_->log.size(), 2u);
  EXPECT_EQ(provider_->log[0], "save:T:Unit1.TFoo");
  EXPECT_EQ(provider_->log[1], "load:T:Unit1.TBar:design");
  ide_.AdvanceTime(1000ms);
  EXPECT_EQ(provider_->saves.size(), 2u);  // nothing saved twice
}

TEST_F(PresenterTest, ASecondMemberSavesTheFirstAtOnce) {
  Show(PresenterTestElement("T:Unit1.TFoo"));
  EnterDesign();
  browser_.members = {{"M:Unit1.TFoo.A", "<div class=\"memberSummary\" data-id=\"M:Unit1.TFoo.A\">a</div>"},
                      {"M:Unit1.TFoo.B", "<div class=\"memberSummary\" data-id=\"M:Unit1.TFoo.B\">b</div>"}};
  presenter_->NotifyMemberModified("M:Unit1.TFoo.A");
  presenter_->NotifyMemberModified("m:unit1.tfoo.a");  // the same member in another case
  EXPECT_TRUE(provider_->saves.empty());
  presenter_->NotifyMemberModified("M:Unit1.TFoo.B");
  ASSERT_EQ(provider_->saves.size(), 1u);
  // The member's latest spelling is the one saved.
  EXPECT_EQ(provider_->saves[0].ElementId, "unit1.tfoo.a");
  EXPECT_TRUE(provider_->saves[0].IsSummary);
  EXPECT_EQ(provider_->saves[0].Html, browser_.members["M:Unit1.TFoo.A"]);
  ide_.AdvanceTime(400ms);
  ASSERT_EQ(provider_->saves.size(), 2u);
  EXPECT_EQ(provider_->saves[1].ElementId, "Unit1.TFoo.B");
  EXPECT_FALSE(presenter_->IsModified());
}

TEST_F(PresenterTest, SwitchingToPreviewSavesFirst) {
  Show(PresenterTestElement("T:Unit1.TFoo"));
  EnterDesign();
  presenter_->MarkAsModified();
  provider_->log.clear();
  presenter_->SetMode(TEditorMode::emPreview);
  ASSERT_EQ(provider_->log.size(), 2u);
  EXPECT_EQ(provider_->log[0], "save:T:Unit1.TFoo");
  EXPECT_EQ(provider_->log[1], "load:T:Unit1.TFoo:preview");
  // Preview pages are read-only: marks do nothing.
  presenter_->MarkAsModified();
  EXPECT_FALSE(presenter_->IsModified());
}

TEST_F(PresenterTest, ALoadErrorShowsTheEscapedTextAndRefusesSavesUntilAGoodReload) {
  Show(PresenterTestElement("T:Unit1.TFoo"));
  EnterDesign();
  TDocElementInfo bad = PresenterTestElement("T:Unit1.TBad");
  bad.Location.Range.fStartPos.fLine = 12;
  presenter_->SetActiveElement(bad);
  const size_t navigations = browser_.navigations.size();
  provider_->ReleaseLoad(provider_->LoadCount() - 1, "XML document comment has badly formed XML. <a> & 'b'");
  ASSERT_TRUE(PumpUntil([&] { return browser_.navigations.size() > navigations; }));
  EXPECT_TRUE(presenter_->ErrorPageShown());
  const std::string page = PresenterReadFile(presenter_->PageFile());
  EXPECT_NE(page.find("XML document comment has badly formed XML. &lt;a&gt; &amp; &apos;b&apos;"), std::string::npos)
      << page;
  EXPECT_EQ(page.find("<a>"), std::string::npos);
  // The text wraps (a parser's message is one long line) under a line that
  // names the element, its file and its line.
  EXPECT_NE(page.find("white-space: pre-wrap"), std::string::npos) << page;
  EXPECT_NE(page.find("The documentation of T:Unit1.TBad (Unit1.pas, line 12) cannot be shown:"), std::string::npos)
      << page;

  presenter_->MarkAsModified();
  presenter_->SaveChanges(true);
  ide_.AdvanceTime(500ms);
  EXPECT_TRUE(provider_->saves.empty());

  const size_t loads = provider_->LoadCount();
  presenter_->Reload();
  provider_->ReleaseLoad(loads);
  ASSERT_TRUE(PumpUntil([&] { return browser_.navigations.size() > navigations + 1; }));
  EXPECT_FALSE(presenter_->ErrorPageShown());
  presenter_->MarkAsModified();
  ide_.AdvanceTime(400ms);
  EXPECT_EQ(provider_->saves.size(), 1u);
}

TEST_F(PresenterTest, AFailedSaveKeepsTheEditPendingAndShowsTheServersText) {
  std::vector<std::string> shown;
  presenter_->OnError = [&](const std::string& text) { shown.push_back(text); };
  Show(PresenterTestElement("T:Unit1.TFoo"));
  EnterDesign();
  provider_->save_error = "Cannot resolve element `T:Unit1.TFoo`";
  presenter_->MarkAsModified();
  ide_.AdvanceTime(400ms);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Cannot resolve element `T:Unit1.TFoo`");
  EXPECT_TRUE(presenter_->IsModified());
  EXPECT_EQ(applied_, 0);
  // Called directly, the failure is raised to the caller.
  EXPECT_THROW(presenter_->SaveChanges(false), base::EAggregateException);
  provider_->save_error.clear();
  presenter_->SaveChanges(false);
  EXPECT_FALSE(presenter_->IsModified());
  EXPECT_EQ(applied_, 1);
  EXPECT_EQ(provider_->saves.size(), 3u);
}

// An older load's answer, page or error, never replaces the newer one's.
TEST_F(PresenterTest, TheAnswerOfASupersededLoadIsDropped) {
  presenter_->SetActiveElement(PresenterTestElement("T:Unit1.TOld"));
  presenter_->SetActiveElement(PresenterTestElement("T:Unit1.TNew"));
  ASSERT_EQ(provider_->LoadCount(), 2u);
  provider_->ReleaseLoad(1);
  ASSERT_TRUE(PumpUntil([&] { return browser_.navigations.size() == 1; }));
  std::ofstream(presenter_->PageFile()) << "new page";
  provider_->ReleaseLoad(0, "Failed to resolve element id `T:Unit1.TOld`.");
  // Let the old continuation reach the main thread.
  testing::PumpFor(100ms);
  EXPECT_EQ(browser_.navigations.size(), 1u);
  EXPECT_FALSE(presenter_->ErrorPageShown());
  EXPECT_EQ(PresenterReadFile(presenter_->PageFile()), "new page");
}

// Only the page the last reload navigated to makes the document ready: the
// page of the element before, completing while the new load is on its way
// (its file may already hold the new text), does not, and the summary waits
// for the new page.
TEST_F(PresenterTest, OnlyTheLastReloadsPageIsReady) {
  Show(PresenterTestElement("T:Unit1.TOld"));
  ASSERT_TRUE(presenter_->IsDocumentReady());
  presenter_->SetActiveElement(PresenterTestElement("T:Unit1.TNew"));
  EXPECT_FALSE(presenter_->IsDocumentReady());
  const size_t navigations = browser_.navigations.size();
  presenter_->SetDocumentReady();  // the old element's page completes
  EXPECT_FALSE(presenter_->IsDocumentReady());
  EXPECT_FALSE(presenter_->FocusSummary());
  EXPECT_TRUE(presenter_->FocusSummaryPending);
  provider_->ReleaseLoad(provider_->LoadCount() - 1);
  ASSERT_TRUE(PumpUntil([&] { return browser_.navigations.size() > navigations; }));
  EXPECT_FALSE(presenter_->IsDocumentReady());
  presenter_->SetDocumentReady();  // the new page completes
  EXPECT_TRUE(presenter_->IsDocumentReady());
  // A message page likewise: ready once it is shown, not before.
  presenter_->ShowMessagePage("The Lumenar server stopped.");
  EXPECT_FALSE(presenter_->IsDocumentReady());
  presenter_->SetDocumentReady();
  EXPECT_TRUE(presenter_->IsDocumentReady());
}

// An element's page replaces a page still loading at once: nothing waits
// for that load or stops it (a slow machine's first engine start outlasts
// any short wait, and the engine never reports a load asked for after a
// stop). A load that ends without the page (stopped, or failed while the
// engine's page process was not up) is asked for again, a few times, then
// reported once; the page is never left blank in silence. For each kind of
// page the presenter navigates to.
TEST_F(PresenterTest, APageLoadEndingWithoutThePageIsAskedAgainThenReported) {
  browser_.busy = true;
  Show(PresenterTestElement("T:Unit1.TFirst"));
  browser_.busy = false;
  EXPECT_EQ(browser_.waits_while_busy, 0);
  EXPECT_EQ(browser_.navigations.size(), 1u);
  struct Case {
    const char* name;
    std::function<void()> show;  // navigates to the page
    std::string target;
  };
  const std::string page = presenter_->PageUrl();
  int version = 0;
  const std::vector<Case> cases = {
      {"element page",
       [&] {
         const size_t loads = provider_->LoadCount();
         presenter_->SetActiveElement(PresenterTestElement("T:Unit1.TFoo", ++version));
         provider_->ReleaseLoad(loads);
       },
       page},
      {"message page", [&] { presenter_->ShowMessagePage("The Lumenar server stopped."); }, page},
      {"blank page", [&] { presenter_->SetActiveElement(std::nullopt); }, "about:blank"},
  };
  std::vector<std::string> shown;
  presenter_->OnError = [&](const std::string& text) { shown.push_back(text); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    const size_t before = browser_.navigations.size();
    c.show();
    ASSERT_TRUE(PumpUntil([&] { return browser_.navigations.size() > before; }));
    const size_t first = browser_.navigations.size();
    // Stopped once, then shown.
    presenter_->PageLoadFailed();
    ASSERT_EQ(browser_.navigations.size(), first + 1);
    EXPECT_EQ(browser_.navigations.back(), c.target);
    EXPECT_FALSE(presenter_->IsDocumentReady());
    presenter_->SetDocumentReady();
    EXPECT_TRUE(presenter_->IsDocumentReady());
    // Once shown, a load ending without a page (a refused link) is not the
    // page's.
    presenter_->PageLoadFailed();
    EXPECT_EQ(browser_.navigations.size(), first + 1);

    // Never loading: asked for as often as allowed, then reported once,
    // naming the page file.
    const size_t again = browser_.navigations.size();
    c.show();
    ASSERT_TRUE(PumpUntil([&] { return browser_.navigations.size() > again; }));
    const size_t start = browser_.navigations.size();
    for (int i = 0; i < TDocEditorPresenter::kPageLoadAttempts + 2; ++i) presenter_->PageLoadFailed();
    EXPECT_EQ(browser_.navigations.size(), start + TDocEditorPresenter::kPageLoadAttempts - 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("did not load"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find(presenter_->PageFile()), std::string::npos) << shown[0];
    EXPECT_FALSE(presenter_->IsDocumentReady());
  }
  // While a reload's answer is on its way, the end of the page before is
  // not the new page's: nothing is asked for.
  presenter_->SetActiveElement(PresenterTestElement("T:Unit1.TBar"));
  const size_t waiting = browser_.navigations.size();
  presenter_->PageLoadFailed();
  EXPECT_EQ(browser_.navigations.size(), waiting);
}

TEST_F(PresenterTest, EachPresenterHasItsOwnPageFileDeletedWithIt) {
  TDocEditorPresenter other(ide_, std::make_unique<FakeHistory>(), dir_.string() + "/");
  EXPECT_NE(other.PageFile(), presenter_->PageFile());
  const std::string pid = "Start-" + std::to_string(::getpid()) + "-";
  EXPECT_NE(presenter_->PageFile().find(pid), std::string::npos) << presenter_->PageFile();
  Show(PresenterTestElement("T:Unit1.TFoo"));
  std::ofstream(presenter_->PageFile()) << "page";
  const std::string file = presenter_->PageFile();
  presenter_.reset();
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(PresenterTest, WithoutElementThePageIsBlank) {
  Show(PresenterTestElement("T:Unit1.TFoo"));
  presenter_->SetActiveElement(std::nullopt);
  EXPECT_EQ(browser_.navigations.back(), "about:blank");
  EXPECT_EQ(provider_->LoadCount(), 1u);
}

TEST(PresenterLinkText, FromCref) {
  EXPECT_EQ(LinkTextFromCref("T:Unit1.TList{T}"), "T:Unit1.TList<T>");
  EXPECT_EQ(LinkTextFromCref("T:Unit1.TFoo|Foo{X}"), "Foo<X>");
  EXPECT_EQ(LinkTextFromCref(""), "");
}

TEST_F(PresenterTest, InsertLink) {
  struct Case {
    const char* name;
    TPageSelection selection;
    std::function<void(FakeHyperlinkDialog&)> user;  // what the user does in the dialog
    std::string expected_display;                     // pre-filled display name
    std::string expected_hidden;
    std::string expected_html;
    bool removes_link;
  };
  const auto sel = [](const char* tag, const char* cls, const char* title, const char* text, const char* table = "",
                      const char* href = "") {
    TPageSelection s;
    s.Editable = true;
    s.TagName = tag;
    s.ClassName = cls;
    s.Title = title;
    s.ElementText = text;
    s.Text = text;
    s.TableId = table;
    s.Href = href;
    return s;
  };
  const std::vector<Case> cases = {
      {"seecref whose text is the cref's: the text comes from the cref again",
       sel("a", "seecref", "T:Unit1.TList{T}", "t:unit1.tlist<t>"), nullptr, "", "",
       "<a class=\"seecref\" href=\"#\" title=\"T:Unit1.TList{T}\">T:Unit1.TList&lt;T&gt;</a>", true},
      {"seecref with a text of its own keeps it", sel("a", "seecref", "T:Unit1.TFoo", " the foo "), nullptr,
       "the foo", "", "<a class=\"seecref\" href=\"#\" title=\"T:Unit1.TFoo\">the foo</a>", true},
      {"seealso cell: the escaped reference only", sel("div", "seealso", "", "old", "seealso"),
       [](FakeHyperlinkDialog& d) {
         d.type = TLinkType::ltReference;
         d.reference = "T:Unit1.TA<B>";
       },
       "old", "name;word;", "T:Unit1.TA&lt;B&gt;", false},
      {"exceptions cell hides the address too", sel("div", "exception", "", "", "exceptions"),
       [](FakeHyperlinkDialog& d) { d.reference = "T:SysUtils.EConvertError"; }, "", "name;word;uri;",
       "<a class=\"seecref\" href=\"#\" title=\"T:SysUtils.EConvertError\">T:SysUtils.EConvertError</a>", false},
      {"another link is a URI", sel("a", "", "", "site", "", "https://example.org/?a=1&b=2"), nullptr, "site", "",
       "<a class=\"\" href=\"https://example.org/?a=1&amp;b=2\" title=\"https://example.org/?a=1&amp;b=2\">site</a>",
       true},
      {"language word", sel("a", "seelangword", "nil", "nil"), nullptr, "", "",
       "<a class=\"seelangword\" href=\"#\" title=\"nil\">nil</a>", true},
      {"selected text with a colon is an address", sel("span", "", "", " mailto:x@y "), nullptr, "mailto:x@y", "",
       "<a class=\"\" href=\"mailto:x@y\" title=\"mailto:x@y\">mailto:x@y</a>", false},
  };
  Show(PresenterTestElement("T:Unit1.TFoo"));
  EnterDesign();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    browser_.selection = c.selection;
    browser_.pasted.clear();
    browser_.calls.clear();
    bool opened = false;
    std::string prefilled_display, hidden;
    presenter_->CreateHyperlinkDialog = [&] {
      auto dialog = std::make_unique<FakeHyperlinkDialog>();
      opened = true;
      dialog->on_show = [&](FakeHyperlinkDialog& d) {
        prefilled_display = d.display;
        hidden = d.hidden;
        if (c.user) c.user(d);
      };
      return dialog;
    };
    presenter_->InsertLink();
    ASSERT_TRUE(opened);
    EXPECT_EQ(prefilled_display, c.expected_display);
    EXPECT_EQ(hidden, c.expected_hidden);
    ASSERT_EQ(browser_.pasted.size(), 1u);
    EXPECT_EQ(browser_.pasted[0], c.expected_html);
    const bool removed = std::find(browser_.calls.begin(), browser_.calls.end(), "remove-link") != browser_.calls.end();
    EXPECT_EQ(removed, c.removes_link);
    EXPECT_EQ(browser_.scripts.back(), "checkSpareTableRow()");
  }
  // A cancelled dialog changes nothing; the last confirmed reference is
  // offered to the next dialog.
  browser_.selection = sel("span", "", "", "");
  browser_.pasted.clear();
  std::string offered;
  presenter_->CreateHyperlinkDialog = [&] {
    auto dialog = std::make_unique<FakeHyperlinkDialog>();
    dialog->ok = false;
    dialog->on_show = [&](FakeHyperlinkDialog& d) { offered = d.reference; };
    return dialog;
  };
  presenter_->InsertLink();
  EXPECT_TRUE(browser_.pasted.empty());
  EXPECT_EQ(offered, "T:SysUtils.EConvertError");
  // Outside an editable region there is no dialog.
  browser_.selection->Editable = false;
  bool created = false;
  presenter_->CreateHyperlinkDialog = [&] {
    created = true;
    return std::make_unique<FakeHyperlinkDialog>();
  };
  presenter_->InsertLink();
  EXPECT_FALSE(created);
}

TEST_F(PresenterTest, DeleteRemovesASelectedNoteOrTableBlock) {
  Show(PresenterTestElement("T:Unit1.TFoo"));
  EnterDesign();
  struct Case {
    std::optional<std::string> block;
    int command;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"note", cmdDelete, {"remove-block", "script:notifyModified()"}},
      {"note", cmdCut, {"remove-block", "script:notifyModified()"}},
      {"definitionTable", cmdDelete, {"select-block", "exec:17", "script:notifyModified()"}},
      {"note", cmdCopy, {}},
      {std::nullopt, cmdDelete, {"exec:17", "script:notifyModified()"}},
  };
  TPageSelection editable;
  editable.Editable = true;
  for (const auto& c : cases) {
    browser_.control_block = c.block;
    browser_.selection = editable;
    browser_.calls.clear();
    presenter_->ExecuteEditorCommand(c.command);
    EXPECT_EQ(browser_.calls, c.calls) << c.block.value_or("none") << " " << c.command;
  }
  // In preview mode only Copy and Find run.
  const size_t loads = provider_->LoadCount();
  presenter_->SetMode(TEditorMode::emPreview);
  provider_->ReleaseLoad(loads);
  browser_.control_block = "note";
  browser_.calls.clear();
  presenter_->ExecuteEditorCommand(cmdDelete);
  presenter_->ExecuteEditorCommand(cmdFind);
  EXPECT_EQ(browser_.calls, (std::vector<std::string>{"exec:67"}));
  EXPECT_FALSE(presenter_->UpdateEditorCommand(cmdBold).Enabled);
  EXPECT_TRUE(presenter_->UpdateEditorCommand(cmdCopy).Enabled);
}

TEST_F(PresenterTest, InsertScriptsRunInDesignOnlyNoteArgumentsAsJson) {
  Show(PresenterTestElement("T:Unit1.TFoo"));
  EXPECT_THROW(presenter_->InsertNote(0), base::EAssertionFailed);
  auto config = support::xmldom::Document::parse(
      "<configuration><notes><note><title>Say \"hi\"</title><iconUri>img/n.png</iconUri></note>"
      "<tip><title>Tip</title></tip></notes></configuration>");
  ASSERT_TRUE(config);
  presenter_->SetXmlDocConfiguration(std::make_shared<support::xmldom::Document>(std::move(*config)));
  // A preview page is read-only and has none of the insert scripts.
  browser_.scripts.clear();
  presenter_->InsertNote(0);
  presenter_->InsertCode();
  presenter_->InsertTable();
  EXPECT_TRUE(browser_.scripts.empty());
  EnterDesign();
  presenter_->InsertCode();
  presenter_->InsertTable();
  EXPECT_EQ(browser_.scripts, (std::vector<std::string>{"insertCode()", "insertDefinitionTable()"}));
  browser_.scripts.clear();
  presenter_->InsertNote(0);
  presenter_->InsertNote(1);   // no icon: nothing
  presenter_->InsertNote(11);  // no such kind
  ASSERT_EQ(browser_.scripts.size(), 1u);
  EXPECT_EQ(browser_.scripts[0], "insertNote(\"note\", \"Say \\\"hi\\\"\", \"img\\/n.png\")");
}

// The declaration's line is centred counting only the lines folding leaves
// visible.
TEST_F(PresenterTest, GoToDeclarationCentresCountingUnfoldedLinesOnly) {
  std::string text;
  for (int i = 1; i <= 200; ++i) text += "line " + std::to_string(i) + "\n";
  auto editor = ide_.OpenFile("/src/Unit1.pas", text);
  auto view = editor->View(0);
  view->view_size = {80, 20};
  view->Control()->AddFoldableBlock(90, 99);
  ASSERT_TRUE(view->Control()->Elide(90));
  TDocElementInfo element = PresenterTestElement("T:Unit1.TFoo");
  jsonrpc::TSymbolLocation target;
  target.Uri = element.TextDocument.fUri;
  target.Range = jsonrpc::TRange::Create(100, 2, 120, 0);
  provider_->resolve_answer = target;
  Show(element);
  presenter_->GoToDeclaration();
  ASSERT_TRUE(PumpUntil([&] { return view->CursorPos().Line == 100; }));
  // Ten visible lines above 100: 99..91 are folded into 90, so the top
  // line is ten unfolded lines up: 100 -> 90 -> 89 ... -> 81.
  EXPECT_EQ(view->TopRow(), 81);
  EXPECT_EQ(view->CursorPos().Col, 3);
  // Near the top of the file it stops at line 1.
  target.Range = jsonrpc::TRange::Create(4, 0, 4, 0);
  target.SelectionRange = jsonrpc::TRange::Create(3, 0, 3, 1);
  presenter_->NavigateToLocation(target, false);
  EXPECT_EQ(view->CursorPos().Line, 3);
  EXPECT_EQ(view->TopRow(), 1);
}

}  // namespace
}  // namespace extension::doceditor

namespace extension::doceditor {
namespace {

// Before the IDE asks about modified buffers, an edit the page made is saved
// even when its report has not arrived (nothing marked it modified); an
// edit already saved is not saved again, and preview pages save nothing.
TEST_F(PresenterTest, PageEditsAreFlushedBeforeTheIdeAsks) {
  Show(PresenterTestElement("T:Unit1.TFoo"));
  EnterDesign();
  struct Case {
    const char* name;
    bool page_edited;
    bool marked;
    size_t saves;
  };
  for (const Case& c : {Case{"report on its way", true, false, 1}, Case{"reported", true, true, 1},
                        Case{"nothing edited", false, false, 0}}) {
    SCOPED_TRACE(c.name);
    provider_->saves.clear();
    browser_.page_edited = c.page_edited;
    if (c.marked) presenter_->MarkAsModified();
    presenter_->FlushPageEdits();
    EXPECT_EQ(provider_->saves.size(), c.saves);
    EXPECT_FALSE(presenter_->IsModified());
    // The save took the page's record: a second flush saves nothing.
    presenter_->FlushPageEdits();
    EXPECT_EQ(provider_->saves.size(), c.saves);
  }
  presenter_->SetMode(TEditorMode::emPreview);
  provider_->saves.clear();
  browser_.page_edited = true;
  presenter_->FlushPageEdits();
  EXPECT_TRUE(provider_->saves.empty());
}

// A stopped server's message replaces the page at once, also while a page
// is still loading (nothing waits for it): saves are refused and a load on
// its way shows nothing over it.
TEST_F(PresenterTest, AMessagePageReplacesThePageAndDropsALoadOnItsWay) {
  Show(PresenterTestElement("T:Unit1.TFoo"));
  EnterDesign();
  presenter_->Reload();
  const size_t pending = provider_->LoadCount() - 1;
  const size_t navigations = browser_.navigations.size();
  browser_.busy = true;
  presenter_->ShowMessagePage("The Lumenar server stopped (exit status 3). <restart>");
  EXPECT_EQ(browser_.waits_while_busy, 0);
  browser_.busy = false;
  EXPECT_EQ(browser_.navigations.size(), navigations + 1);
  const std::string page = PresenterReadFile(presenter_->PageFile());
  EXPECT_NE(page.find("The Lumenar server stopped (exit status 3). &lt;restart&gt;"), std::string::npos) << page;
  EXPECT_TRUE(presenter_->ErrorPageShown());
  provider_->ReleaseLoad(pending);
  testing::PumpFor(100ms);
  EXPECT_EQ(browser_.navigations.size(), navigations + 1);
  presenter_->MarkAsModified();
  presenter_->SaveChanges(true);
  EXPECT_TRUE(provider_->saves.empty());
}

}  // namespace
}  // namespace extension::doceditor
