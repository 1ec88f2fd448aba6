/*
 * Puts a presenter on top of the real history adapter and follows the back, current and forward
 * entries through visits, steps and a jump from the menu. Elements have one-letter ids, so
 * HistoryAdapterCaptions can show a whole list as a short string such as "B;C;". The test looks
 * into the adapter through a reference while the presenter holds it, so these checks must stay
 * inside the presenter's scope.
 */
#include "extension/doceditor/history_adapter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "extension/base/main_thread.h"
#include "extension/doceditor/frame_logic.h"
#include "extension/doceditor/presenter.h"
#include "extension/doceditor/tests/doceditor_fakes.h"
#include "extension/jsonrpc/file_uri.h"
#include "platform/ide/fake_ide.h"

namespace extension::doceditor {
namespace {

TDocElementInfo HistoryAdapterElement(const std::string& id) {
  TDocElementInfo info;
  info.TextDocument = jsonrpc::TVersionedTextDocumentIdentifier::Create(jsonrpc::FilePathToUri("/src/Unit1.pas"), 1);
  info.ElementId = id;
  info.Location.Uri = info.TextDocument.fUri;
  // The line comes from the id's first letter: "A" gives 0, "C" gives 2. The id must start with a
  // capital; an empty one would give -65.
  info.Location.Range = jsonrpc::TRange::Create(id[0] - 'A', 0, id[0] - 'A', 0);
  return info;
}

std::string HistoryAdapterCaptions(const std::vector<IHistoryLocationPtr>& list) {
  std::string out;
  // A null entry is printed instead of dereferenced, so it shows up in the failed comparison.
  for (const auto& entry : list) out += (entry ? entry->GetCaption() : std::string("null")) + ";";
  return out;
}

// The presenter's Back/Forward and history menu over the structure views'
// own history, through the adapter.
TEST(DocHistoryAdapter, PresenterRunsOnTheNavigationHistory) {
  base::TMainThreadRegistration main_thread;
  platform::ide::FakeIde ide;
  // Back and Forward open the element's file in the IDE.
  ide.Disk().add_file("/src/Unit1.pas", "unit Unit1;\r\nA\r\nB\r\nC\r\nD\r\nE\r\n");
  testing::FakeDocBrowser browser;
  auto provider = std::make_shared<testing::FakeDocProvider>();
  provider->auto_answer = true;
  const auto dir = std::filesystem::temp_directory_path() / ("lumenar-history-adapter-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto adapter = std::make_unique<TDocHistoryAdapter>();
  // Taken before the pointer is moved away. The move changes the owner, not the object's address.
  TDocHistoryAdapter& history = *adapter;
  // With a cap of 3, visiting A to D pushes out A and leaves B, C and the current D.
  history.Navigation().SetMaxCount(3);
  {
    TDocEditorPresenter presenter(ide, std::move(adapter), dir.string() + "/");
    presenter.SetView(nullptr, &browser);
    presenter.SetDocProvider(provider);
    for (const char* id : {"A", "B", "C", "D"}) presenter.SetActiveElement(HistoryAdapterElement(id));
    // The oldest entry went at the history's cap.
    EXPECT_EQ(HistoryAdapterCaptions(history.BackList()), "B;C;");
    EXPECT_EQ(history.Current()->GetCaption(), "D");

    presenter.GoBack();
    presenter.GoBack();
    // Two steps from D pass C and reach B, now the oldest entry.
    EXPECT_FALSE(presenter.CanGoBack());
    EXPECT_EQ(history.Current()->GetCaption(), "B");
    EXPECT_EQ(HistoryAdapterCaptions(history.ForwardList()), "C;D;");
    presenter.GoForward();
    EXPECT_EQ(history.Current()->GetCaption(), "C");


    // An entry of the menu is the history's own: moving to it keeps the
    // forward entries.
    const auto menu = BuildHistoryMenu(presenter.GetHistory());
    // These two stop the test, since front() on an empty menu or a null Entry must not be
    // dereferenced.
    ASSERT_FALSE(menu.empty());
    ASSERT_NE(menu.front().Entry, nullptr);
    EXPECT_EQ(menu.front().Entry->GetCaption(), "D");
    // C is current here, so the front of the back list is B.
    presenter.ShowHistoryEntry(history.BackList().front());
    EXPECT_EQ(history.Current()->GetCaption(), "B");
    EXPECT_EQ(HistoryAdapterCaptions(history.ForwardList()), "C;D;");

    // A new element drops them.
    presenter.SetActiveElement(HistoryAdapterElement("E"));
    EXPECT_EQ(HistoryAdapterCaptions(history.BackList()), "B;");
    EXPECT_FALSE(presenter.CanGoForward());
    testing::PumpFor(std::chrono::milliseconds(50));
  }
  // With an error code, a failed removal does not throw.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace
}  // namespace extension::doceditor
