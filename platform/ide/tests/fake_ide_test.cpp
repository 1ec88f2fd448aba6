/*
 * Checks that the simulated IDE behaves as code written against the IDE interfaces expects:
 * timers, undoable writers, opening and closing of modules, caret events and folding. Each test
 * builds its own FakeIde, so no clock, buffer or module carries over. Tests move the clock by
 * AdvanceTime and drive buffers and views directly, then compare the text, the counters or a
 * journal of notifications with exact values, so the order of events counts as much as their
 * number.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "extension/base/exceptions.h"
#include "platform/ide/fake_ide.h"

namespace fake_ide_test {

using namespace platform::ide;
using std::chrono::milliseconds;

TEST(FakeTimers, FireInOrderOfTheirTimes) {
  FakeIde ide;
  std::vector<std::string> fired;
  auto fast = ide.CreateTimer();
  auto slow = ide.CreateTimer();
  fast->SetEnabled(false);
  fast->SetInterval(300);
  fast->SetOnTimer([&] { fired.push_back("fast"); });
  slow->SetInterval(1000);  // enabled from its creation on
  slow->SetOnTimer([&] {
    fired.push_back("slow");
    slow->SetEnabled(false);
  });
  // Both waits start at time 0. The second advance ends at 1300, so "fast" fires at 300, 600, 900
  // and 1200, with "slow" at 1000 in between. Handlers run in due order within one advance, and
  // "slow" disables itself from its own handler.
  fast->SetEnabled(true);
  ide.AdvanceTime(milliseconds(299));
  EXPECT_TRUE(fired.empty());
  ide.AdvanceTime(milliseconds(1001));
  EXPECT_EQ(fired, (std::vector<std::string>{"fast", "fast", "fast", "slow", "fast"}));
  EXPECT_EQ(ide.ActiveTimerCount(), 1);

  // Changing the interval of a running timer starts its wait anew.
  fired.clear();
  ide.AdvanceTime(milliseconds(100));  // 100 ms before "fast" is due
  // At 1400 the pending shot at 1500 is dropped and the new wait ends at 1700, so 299 ms bring
  // nothing and one more fires it.
  fast->SetInterval(300);
  ide.AdvanceTime(milliseconds(299));
  EXPECT_TRUE(fired.empty());
  ide.AdvanceTime(milliseconds(1));
  EXPECT_EQ(fired.size(), 1u);
  // Destroying the timer object also ends its schedule.
  fast.reset();
  ide.AdvanceTime(milliseconds(10000));
  EXPECT_EQ(fired.size(), 1u);
  EXPECT_EQ(ide.ActiveTimerCount(), 0);
}

TEST(FakeEditors, WritersAreOneUndoableStepOrNothing) {
  FakeIde ide;
  auto editor = ide.OpenFile("C:\\a.pas", "0123456789");
  int modified = 0;
  class Count final : public IEditorNotifier {
   public:
    explicit Count(int& n) : n_(n) {}
    void Modified() override { ++n_; }

   private:
    int& n_;
  };
  editor->AddNotifier(std::make_shared<Count>(modified));

  {
    auto writer = editor->CreateUndoableWriter();
    // Positions count in the original text, not in the result. "01" is copied, "23" skipped, "ab"
    // inserted, "45" copied and "!" added; the commit then appends the uncopied rest "6789".
    writer->CopyTo(2);
    writer->DeleteTo(4);
    writer->Insert("ab");
    writer->CopyTo(6);
    // The writer stands at 6, so going back to 5 is out of range, as is 11 in a text of 10
    // characters. A refused call leaves the writer usable.
    EXPECT_THROW(writer->CopyTo(5), extension::base::EArgumentOutOfRangeException);
    EXPECT_THROW(writer->DeleteTo(11), extension::base::EArgumentOutOfRangeException);
    writer->Insert("!");
    EXPECT_EQ(editor->Text(), "0123456789");  // nothing before the commit
    const auto before = editor->ModificationTime();
    ide.AdvanceTime(milliseconds(1500));
    writer->Commit();
    EXPECT_GT(editor->ModificationTime(), before);
  }
  EXPECT_EQ(editor->Text(), "01ab45!6789");
  // Five accepted calls make one notification and one undo step.
  EXPECT_EQ(modified, 1);
  EXPECT_EQ(editor->UndoDepth(), 1);
  {
    auto dropped = editor->CreateUndoableWriter();
    // Leaving the block destroys the writer without a commit, which discards its deletion.
    dropped->DeleteTo(5);
  }
  EXPECT_EQ(editor->Text(), "01ab45!6789");
  // A buffer that changes under an open writer refuses its commit.
  auto stale = editor->CreateUndoableWriter();
  editor->Type("typed");
  EXPECT_THROW(stale->Commit(), extension::base::EInvalidOperation);
  // The first undo takes back the typing, the second the committed writer; the third finds nothing
  // left and changes nothing.
  editor->Undo();
  editor->Undo();
  EXPECT_EQ(editor->Text(), "0123456789");
  editor->Undo();
  EXPECT_EQ(editor->Text(), "0123456789");

  editor->fail_next_writer = "no writer";
  EXPECT_THROW((void)editor->CreateUndoableWriter(), extension::base::Exception);
  editor->fail_next_commit = "read-only";
  // The writer failure applies once, so this creation succeeds and the failure set for the commit
  // strikes instead.
  auto refused = editor->CreateUndoableWriter();
  refused->Insert("x");
  EXPECT_THROW(refused->Commit(), extension::base::Exception);
  EXPECT_EQ(editor->Text(), "0123456789");
}

// One object listens to both notifier kinds, so file and view events land in a single list that
// shows their relative order.
class FakeIdeJournal final : public IIdeNotifier, public IEditServicesNotifier {
 public:
  void FileNotification(TOTAFileNotification code, const std::string& file_name, bool&) override {
    lines.push_back(std::string(FileNotificationName(code)) + " " + file_name);
  }
  void EditorViewActivated(const std::shared_ptr<IEditView>& view) override {
    lines.push_back("activated " + view->Buffer()->FileName());
  }
  void EditorViewModified(const std::shared_ptr<IEditView>& view) override {
    lines.push_back("modified " + view->Buffer()->FileName());
  }
  std::vector<std::string> lines;
};

TEST(FakeModules, OpenAndCloseAsTheIdeDoes) {
  FakeIde ide;
  auto journal = std::make_shared<FakeIdeJournal>();
  ide.AddNotifier(journal);
  ide.EditorServices()->AddNotifier(journal);
  ide.Disk().add_file("C:\\src\\B.pas", "unit B;");

  auto a = ide.OpenFile("C:\\src\\A.pas", "unit A;");
  // The file is found regardless of case, and the module takes the spelling on the disk.
  auto b = ide.ModuleServices()->OpenModule("c:\\SRC\\b.pas");
  EXPECT_EQ(b->FileName(), "C:\\src\\B.pas");
  EXPECT_EQ(ide.ModuleServices()->OpenModule("C:\\src\\B.pas"), b);
  EXPECT_THROW((void)ide.ModuleServices()->OpenModule("C:\\src\\C.pas"), extension::base::EInOutError);
  ide.FindEditor("C:\\src\\B.pas")->Type("unit B2;");
  ide.CloseFile("C:\\src\\B.pas");
  // Reopening B and failing to open C leave no lines here.
  EXPECT_EQ(journal->lines,
            (std::vector<std::string>{"ofnFileOpening C:\\src\\A.pas", "ofnFileOpened C:\\src\\A.pas",
                                      "activated C:\\src\\A.pas", "ofnFileOpening C:\\src\\B.pas",
                                      "ofnFileOpened C:\\src\\B.pas", "activated C:\\src\\B.pas",
                                      "modified C:\\src\\B.pas", "ofnFileClosing C:\\src\\B.pas",
                                      "activated C:\\src\\A.pas"}));
  // The view of the closed file is gone; the other becomes the top one.
  EXPECT_EQ(ide.EditorServices()->TopView(), a->View(0));
  EXPECT_EQ(ide.ModuleServices()->ModuleCount(), 1);
  EXPECT_EQ(ide.ModuleServices()->CurrentModule()->FileName(), "C:\\src\\A.pas");
}

TEST(FakeEditControls, CaretEventsAndFolding) {
  FakeIde ide;
  auto view = ide.OpenFile("C:\\a.pas", "1\n2\n3\n4\n5\n6\n")->View(0);
  auto control = view->Control();
  int events = 0;
  const int id = control->AddCaretHandler([&] { ++events; });
  view->MoveCaret(3, 1);
  EXPECT_EQ(events, 1);
  view->MoveCaret(4, 7);
  // A move raises one event per changed coordinate: line and column both change here, making two,
  // while repeating the position raises none.
  EXPECT_EQ(events, 3);
  view->MoveCaret(4, 7);
  EXPECT_EQ(events, 3);
  EXPECT_EQ(control->CaretY(), 4);
  EXPECT_EQ(control->CaretX(), 7);
  control->RemoveCaretHandler(id);
  view->MoveCaret(1, 1);
  EXPECT_EQ(events, 3);

  control->AddFoldableBlock(2, 4);
  // Only the first line of a block folds it, and that line stays visible while 3 and 4 are hidden.
  EXPECT_FALSE(control->Elide(3));
  EXPECT_TRUE(control->Elide(2));
  EXPECT_FALSE(control->Elide(2));
  EXPECT_TRUE(control->BlockIsElided(2));
  EXPECT_FALSE(control->LineIsElided(2));
  EXPECT_TRUE(control->LineIsElided(4));
  EXPECT_TRUE(control->IsInElisionBlock(3));
  EXPECT_FALSE(control->IsInElisionBlock(5));
  EXPECT_EQ(control->GetPreviousUnElidedLine(5), 2);
  EXPECT_EQ(control->GetPreviousUnElidedLine(1), 1);
  EXPECT_TRUE(control->Unelide(2));
  EXPECT_EQ(control->GetPreviousUnElidedLine(5), 4);
}

}  // namespace fake_ide_test
