/*
 * Tests the active editor provider against the fake IDE: when it attaches to the IDE and to the
 * caret, which events reach its subscribers, and how it describes the active position. Subscribing
 * calls the handler at once, so the expected counts start at 1. The first subscription brings the
 * IDE registration and the last one to go takes it away.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extension/tessel/active_editor_provider.h"
#include "extension/tessel/utils.h"
#include "platform/ide/fake_ide.h"

namespace active_editor_test {

using namespace extension::tessel;
namespace jsonrpc = extension::jsonrpc;
namespace pide = platform::ide;

TEST(ActiveEditor, SubscriptionsShareOneRegistration) {
  pide::FakeIde ide;
  auto view = ide.OpenFile("C:\\a.pas", "line 1\nline 2\n")->View(0);
  auto provider = std::make_shared<TActiveEditorProvider>(ide);
  EXPECT_FALSE(provider->Monitoring());

  int first = 0, second = 0;
  auto sub1 = provider->OnChanged([&](void* sender) {
    EXPECT_EQ(sender, static_cast<void*>(provider.get()));
    ++first;
  });
  EXPECT_EQ(first, 1);  // called at once
  auto sub2 = provider->OnChanged([&](void*) { ++second; });
  EXPECT_EQ(second, 1);
  EXPECT_EQ(ide.EditServicesNotifierCount(), 1);
  EXPECT_EQ(view->Control()->CaretHandlerCount(), 1);

  view->MoveCaret(2, 3);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 2);
  sub1->Dispose();
  // The remaining subscription keeps the shared registration alive.
  EXPECT_TRUE(provider->Monitoring());
  sub2->Dispose();
  sub2->Dispose();
  EXPECT_FALSE(provider->Monitoring());
  EXPECT_EQ(ide.EditServicesNotifierCount(), 0);
  EXPECT_EQ(view->Control()->CaretHandlerCount(), 0);  // the caret events are detached
  view->MoveCaret(1, 1);
  // Each handler ran twice, on subscribing and for the move to (2, 3); the move after the last
  // Dispose adds nothing to these 4.
  EXPECT_EQ(first + second, 4);

  // Subscribing again watches the IDE anew.
  auto sub3 = provider->OnChanged([](void*) {});
  EXPECT_EQ(ide.EditServicesNotifierCount(), 1);
  // sub3 is still held here, so the registration has to end with the provider and not wait for its
  // subscriptions.
  provider.reset();
  EXPECT_EQ(ide.EditServicesNotifierCount(), 0);
}

TEST(ActiveEditor, NotifiesOnRealChangesOnly) {
  pide::FakeIde ide;
  auto a = ide.OpenFile("C:\\a.pas", "aaa\naaa\n");
  auto b = ide.OpenFile("C:\\b.pas", "bbb\n");
  auto provider = std::make_shared<TActiveEditorProvider>(ide);
  int calls = 0;
  auto sub = provider->OnChanged([&](void*) { ++calls; });
  ASSERT_EQ(calls, 1);

  auto view = b->View(0);
  view->Control()->FireCaretEvent();  // the first event after attaching always notifies
  EXPECT_EQ(calls, 2);
  view->Control()->FireCaretEvent();  // an unchanged caret notifies nobody
  EXPECT_EQ(calls, 2);
  view->MoveCaret(1, 3);  // line and column both change: two events, one notification
  EXPECT_EQ(calls, 3);
  b->Type("bbbb\n");  // a modification of the active view
  EXPECT_EQ(calls, 4);

  ide.ActivateView(a->View(0));  // another view: attached to its control
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(view->Control()->CaretHandlerCount(), 0);
  a->View(0)->MoveCaret(2, 2);
  EXPECT_EQ(calls, 6);
  view->MoveCaret(1, 1);  // the other view's caret is not followed
  EXPECT_EQ(calls, 6);

  // A view without an edit control: activations are still reported.
  auto c = ide.OpenFile("C:\\c.pas", "c");
  EXPECT_EQ(calls, 7);
  c->View(0)->RemoveControl();
  ide.ActivateView(a->View(0));
  ide.ActivateView(c->View(0));
  // Activating a and then c again raises 7 to 9. The caret move that follows adds nothing, as c's
  // view has no control to send it.
  EXPECT_EQ(calls, 9);
  c->View(0)->MoveCaret(1, 2);
  EXPECT_EQ(calls, 9);
}

TEST(ActiveEditor, ActivePosition) {
  pide::FakeIde ide;
  auto provider = std::make_shared<TActiveEditorProvider>(ide);
  EXPECT_EQ(provider->GetActivePosition(), std::nullopt);

  auto editor = ide.OpenFile("C:\\src\\a.pas", "x\n\tab\n");
  // The modification time is taken after this step: 1735689600 + 2.6 seconds rounds up to the
  // version 1735689603 expected below.
  ide.AdvanceTime(std::chrono::milliseconds(2600));
  editor->Type("x\n\tab\n");
  // The tab fills columns 1 to 8 and the letter a is column 9, so column 10 is character index 2.
  editor->View(0)->MoveCaret(2, 10);  // after the tab and one letter
  const auto position = provider->GetActivePosition();
  ASSERT_TRUE(position.has_value());
  EXPECT_EQ(position->FileName, "C:\\src\\a.pas");
  EXPECT_EQ(position->Position.fLine, 2);
  EXPECT_EQ(position->Position.fCharIndex, 2);
  // 2025-01-01 00:00:02.6 UTC, to the nearest second.
  EXPECT_EQ(position->Version, 1735689603);
  EXPECT_EQ(position->Version, ModificationUnixTime(*editor));
  EXPECT_EQ(position->ToString(), "C:\\src\\a.pas:2:2");

  // Equality ignores the case of the file name, but the version and the position must agree
  // exactly.
  TDocumentPosition same = *position;
  same.FileName = "c:\\SRC\\A.PAS";
  EXPECT_TRUE(position->Equals(same));
  same.Version += 1;
  EXPECT_FALSE(position->Equals(same));
  TDocumentPosition moved = *position;
  moved.Position.fCharIndex = 3;
  EXPECT_FALSE(position->Equals(moved));
  EXPECT_EQ((TDocumentPosition{"C:\\a.pas", 0, jsonrpc::TPosition::Create(3, 5)}).ToString(), "C:\\a.pas:3:5");

  // No open editor gives an empty result, as at the start of the test; missing editor services
  // raise instead.
  ide.offers.editor_services = false;
  EXPECT_THROW((void)provider->GetActivePosition(), EIntfCastError);
}

}  // namespace active_editor_test
