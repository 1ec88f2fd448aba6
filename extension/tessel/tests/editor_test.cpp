/*
 * Tests the notifier base classes and the editor helpers against the fake IDE. The notifier test
 * compares the editor's count of registrations with the notifier's own count of removals, so a
 * lost or doubled removal shows. The query test goes from project group to module, editor and
 * view, and switches off a service to tell calls that return null from calls that throw. The last
 * test converts between character and column positions and shows views.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "extension/base/exceptions.h"
#include "extension/base/log.h"
#include "extension/tessel/notifiers.h"
#include "extension/tessel/utils.h"
#include "platform/ide/fake_ide.h"

namespace editor_test {

using namespace extension::tessel;
namespace pide = platform::ide;

// Captures the log records of one test.
class EditorLogCapture {
 public:
  // The old level is kept for the destructor to restore. Debug is needed because "Monitor Editor"
  // is logged at that level.
  EditorLogCapture() : level_(extension::base::GlobalLogLevel.load()) {
    extension::base::GlobalLogLevel = extension::base::TLogLevel::Debug;
    sink_ = std::make_shared<const extension::base::TLogSink>(
        [this](const extension::base::TLogRecord& r) { lines.push_back(r.Name + ": " + r.Message); });
    extension::base::SetLogSink(sink_);
  }
  ~EditorLogCapture() {
    // The sink's lambda points at this object, so it is withdrawn before `lines` is destroyed.
    extension::base::ClearLogSink(sink_);
    extension::base::GlobalLogLevel = level_;
  }
  std::vector<std::string> lines;

 private:
  extension::base::TLogLevel level_;
  std::shared_ptr<const extension::base::TLogSink> sink_;
};

// Counts removals and modifications. The destructor calls Destroyed itself because this Unregister
// can no longer be reached from the base destructors. With `fail` set, the exception comes after
// the real removal, so the editor has let go of the notifier by then.
class CountingNotifier final : public TSourceEditorNotifierBase {
 public:
  using TSourceEditorNotifierBase::TSourceEditorNotifierBase;
  ~CountingNotifier() override { Destroyed(); }
  void Unregister() override {
    ++unregistered;
    TSourceEditorNotifierBase::Unregister();
    if (fail) throw extension::base::Exception("cannot unregister");
  }
  void Modified() override { ++modified; }
  int unregistered = 0;
  int modified = 0;
  bool fail = false;
};

TEST(Notifiers, UnregisterExactlyOnce) {
  EditorLogCapture log;
  pide::FakeIde ide;
  auto editor = ide.OpenFile("C:\\src\\a.pas", "unit a;");
  auto notifier = TSourceEditorNotifierBase::Create<CountingNotifier>(editor);
  EXPECT_EQ(editor->NotifierCount(), 1);
  EXPECT_NE(notifier->NotifierIndex(), -1);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Tessel.Notifiers: Monitor Editor C:\\src\\a.pas"}));

  editor->Type("unit b;");
  EXPECT_EQ(notifier->modified, 1);

  // The editor closes: the IDE reports Destroyed; the later destruction removes nothing.
  ide.CloseFile("C:\\src\\a.pas");
  EXPECT_EQ(notifier->unregistered, 1);
  EXPECT_EQ(editor->NotifierCount(), 0);
  EXPECT_EQ(notifier->NotifierIndex(), -1);
  // Unregister moved the editor out, so the notifier no longer keeps it alive.
  EXPECT_EQ(notifier->Editor(), nullptr);
  notifier->Destroyed();
  EXPECT_EQ(notifier->unregistered, 1);

  // Destruction alone unregisters.
  auto second = ide.OpenFile("C:\\src\\b.pas", "");
  {
    auto n = TSourceEditorNotifierBase::Create<CountingNotifier>(second);
    EXPECT_EQ(second->NotifierCount(), 1);
    // This call already removes the notifier; the destructor at the end of the block finds index
    // -1 and does nothing.
    n->Destroyed();
  }
  EXPECT_EQ(second->NotifierCount(), 0);

  // An Unregister that raises still leaves the notifier unregistered.
  auto failing = TSourceEditorNotifierBase::Create<CountingNotifier>(second);
  failing->fail = true;
  EXPECT_THROW(failing->Destroyed(), extension::base::Exception);
  EXPECT_EQ(failing->NotifierIndex(), -1);
  // The index was reset while the exception passed through, so neither this call nor the later
  // destructor reaches Unregister again.
  failing->Destroyed();
  EXPECT_EQ(failing->unregistered, 1);
}

TEST(EditorQueries, ModulesProjectsAndViews) {
  pide::FakeIde ide;
  EXPECT_EQ(GetProjectGroup(ide), nullptr);
  EXPECT_EQ(GetActiveProject(ide), nullptr);
  EXPECT_EQ(FindProjectInGroup(ide, "x.dproj"), nullptr);

  auto group = ide.OpenProjectGroup("C:\\p\\All.groupproj");
  auto first = ide.AddProject("C:\\p\\One.dproj");
  auto second = ide.AddProject("C:\\p\\Two.dproj", "C:\\p\\Two.dpr", "program Two;");
  ide.SetActiveProject(second);
  std::shared_ptr<pide::IProjectGroup> g;
  ASSERT_TRUE(TryGetProjectGroup(ide, g));
  EXPECT_EQ(FindProjectInGroup(ide, "c:\\P\\two.DPROJ"), second);
  EXPECT_EQ(FindProjectInGroup(ide, "C:\\p\\One.dproj"), first);
  EXPECT_EQ(FindGroupProject(ide, "C:\\p\\One.dproj"), first);
  EXPECT_EQ(FindSourceEditor(second)->FileName(), "C:\\p\\Two.dpr");
  // One.dproj was added without a source file, so it has no source editor.
  EXPECT_EQ(FindSourceEditor(first), nullptr);

  ide.Disk().add_file("C:\\src\\Form1.pas", "unit Form1;");
  ide.Disk().add_file("C:\\src\\Form1.dfm", "object Form1: TForm1 end");
  const int opened = ide.opened_count;
  auto view = OpenEditView(ide, "C:\\src\\Form1.pas");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(ide.opened_count, opened + 1);
  EXPECT_EQ(view->Buffer()->FileName(), "C:\\src\\Form1.pas");
  // The file of the current view opens nothing.
  EXPECT_EQ(OpenEditView(ide, "c:\\SRC\\form1.pas"), view);
  EXPECT_EQ(ide.opened_count, opened + 1);
  auto module = GetCurrentModule(ide);
  // Form1.pas and Form1.dfm on the disk form one module of two files, from which FindSourceEditor
  // picks the .pas.
  ASSERT_EQ(module->ModuleFileCount(), 2);
  EXPECT_EQ(FindSourceEditor(module)->FileName(), "C:\\src\\Form1.pas");
  EXPECT_EQ(GetCurrentEditView(ide), view);

  // A missing file: the IDE's failure is passed on.
  EXPECT_THROW((void)OpenEditView(ide, "C:\\src\\Missing.pas"), extension::base::EInOutError);
  // Without module services the plain query gives null, while finding or opening a module raises.
  ide.offers.module_services = false;
  EXPECT_EQ(GetCurrentModule(ide), nullptr);
  EXPECT_THROW((void)FindOrOpenModule(ide, "C:\\src\\Form1.pas"), EIntfCastError);
}

TEST(EditorQueries, TextPositionsAndShowing) {
  pide::FakeIde ide;
  // One e with acute accent: its two UTF-8 bytes, unchanged.
  auto editor = ide.OpenFile("C:\\a.pas", "\xC3\xA9");
  EXPECT_EQ(ReadEditorText(editor), "\xC3\xA9");
  EXPECT_EQ(ReadEditorText(nullptr), "");

  editor->Type("a\tb\xC3\xA9z\r\nline");
  auto view = editor->View(0);
  struct Case {
    pide::TOTACharPos chars;
    pide::TOTAEditPos edit;
  };
  // Tabs run to the next multiple of 8 columns; a UTF-8 sequence is one column.
  const Case cases[] = {{{0, 1}, {1, 1}}, {{1, 1}, {2, 1}}, {{2, 1}, {9, 1}}, {{3, 1}, {10, 1}},
                        {{5, 1}, {11, 1}}, {{6, 1}, {12, 1}}, {{8, 1}, {14, 1}}, {{2, 2}, {3, 2}}};
  // Checks each pair both ways; character indexes count from 0 and columns from 1. The tab at
  // index 1 covers columns 2 to 8, so b at index 2 is column 9. The accented letter's bytes, 3 and
  // 4, share column 10, which puts z at index 5 in column 11. Past the end of the line, index and
  // column advance together: 6 gives 12 and 8 gives 14.
  for (const auto& c : cases) {
    EXPECT_EQ(CharPosToEditPos(view, c.chars), c.edit) << c.chars.CharIndex << ":" << c.chars.Line;
    EXPECT_EQ(EditPosToCharPos(view, c.edit), c.chars) << c.edit.Col << ":" << c.edit.Line;
  }
  // A column inside a tab is the tab's character.
  EXPECT_EQ(EditPosToCharPos(view, {5, 1}), (pide::TOTACharPos{1, 1}));

  auto other = ide.OpenFile("C:\\b.pas", "");
  EXPECT_EQ(ide.EditorServices()->TopView(), other->View(0));
  ShowEditView(view);
  EXPECT_EQ(ide.EditorServices()->TopView(), view);
  EXPECT_TRUE(view->Control()->focused);
  auto plain = other->View(0);
  // A control that cannot take the focus still gets its window shown.
  plain->Control()->can_focus = false;
  ShowEditView(plain);
  EXPECT_EQ(plain->window_shown, 1);
  EXPECT_FALSE(plain->Control()->focused);
  // With no control the window is not shown again, so the count stays at 1.
  plain->RemoveControl();
  ShowEditView(plain);
  EXPECT_EQ(plain->window_shown, 1);
  EXPECT_EQ(FindEditControl(nullptr), nullptr);
}

}  // namespace editor_test
