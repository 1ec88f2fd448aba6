/*
 * Runs the frame's pure decisions through tables of cases: which context menu items show, how a
 * history becomes menu rows, how clicks add up and how many trailing blanks a selection has. The
 * history menu case fills a FakeHistory with FrameLogicEntry objects, and FrameLogicMenuText
 * flattens the rows of BuildHistoryMenu into one string, so that order, separators and the
 * disabled row are compared together. Cases share no state: each gets its own history or tracker.
 */
#include "extension/doceditor/frame_logic.h"

#include <gtest/gtest.h>

#include "extension/doceditor/tests/doceditor_fakes.h"

namespace extension::doceditor {
namespace {

TEST(FrameLogic, ContextMenuItems) {
  using enum TPageMenuItem;
  // The loop below keeps this order and the vectors are compared element by element, so the
  // expected lists must name their items in the same sequence.
  const std::vector<TPageMenuItem> all = {Back, Forward, GoToDeclaration, Undo, Redo, Cut, Copy,
                                          Paste, PasteWithFormatting, Delete, InlineCode, ParameterReference,
                                          Hyperlink};
  struct Case {
    bool selection;
    bool design;
    std::vector<TPageMenuItem> visible;
  };
  const std::vector<Case> cases = {
      {false, false, {Back, Forward, GoToDeclaration}},
      {true, false, {Copy}},
      {false, true,
       {GoToDeclaration, Undo, Redo, Cut, Copy, Paste, PasteWithFormatting, Delete, InlineCode, ParameterReference,
        Hyperlink}},
      {true, true, {Cut, Copy, Paste, PasteWithFormatting, Delete, InlineCode, ParameterReference, Hyperlink}},
  };
  for (const auto& c : cases) {
    std::vector<TPageMenuItem> visible;
    for (auto item : all) {
      if (PageMenuItemVisible(item, c.selection, c.design)) visible.push_back(item);
    }
    EXPECT_EQ(visible, c.visible) << "selection " << c.selection << " design " << c.design;
  }
}

class FrameLogicEntry final : public IHistoryLocation {
 public:
  explicit FrameLogicEntry(std::string caption) : caption_(std::move(caption)) {}
  std::string GetCaption() const override { return caption_; }
  // Identity, not caption: two entries with the same text still count as different.
  bool Equals(const IHistoryLocation& other) const override { return &other == this; }

 private:
  std::string caption_;
};

// The history menu, as captions: "-" a separator, "[x]" the disabled current
// entry.
std::string FrameLogicMenuText(const IDocHistory& history) {
  std::string text;
  for (const auto& row : BuildHistoryMenu(history)) {
    if (!text.empty()) text += " ";
    // Separators are taken out first, so the branches that dereference row.Entry meet entry rows
    // only.
    if (row.IsSeparator()) text += "-";
    else if (!row.Enabled) text += "[" + row.Entry->GetCaption() + "]";
    else text += row.Entry->GetCaption();
  }
  return text;
}

TEST(FrameLogic, HistoryMenuSeparatorsOnlyWhereEntriesFollow) {
  struct Case {
    int entries;
    int back_steps;
    std::string menu;
  };
  // Newest first. Three entries and one step back leave b current, with c ahead and a behind: "c -
  // [b] - a". A side without entries brings no separator.
  const std::vector<Case> cases = {
      {0, 0, ""},
      {1, 0, "[a]"},
      {3, 0, "[c] - b a"},
      {3, 2, "c b - [a]"},
      {3, 1, "c - [b] - a"},
  };
  for (const auto& c : cases) {
    testing::FakeHistory history;
    for (int i = 0; i < c.entries; ++i) {
      history.Add(std::make_shared<FrameLogicEntry>(std::string(1, static_cast<char>('a' + i))));
    }
    for (int i = 0; i < c.back_steps; ++i) history.GoBack();
    EXPECT_EQ(FrameLogicMenuText(history), c.menu) << c.entries << " entries, " << c.back_steps << " back";
  }
}

TEST(FrameLogic, TripleClicks) {
  using TClick = TClickTracker::TClick;
  struct Case {
    const char* name;
    std::vector<std::pair<bool, uint32_t>> clicks;  // double-click message, tick
    TClick last;
  };
  // The limit is exclusive: 399 ms still makes a triple click, 400 ms does not. In the wrap case
  // the unsigned difference 0x20 - 0xFFFFFF00 is 0x120, or 288 ms, so it counts as triple. The
  // fourth click comes 200 ms after the double click and is still single, because the triple click
  // used that up.
  const std::vector<Case> cases = {
      {"a double click", {{false, 1000}, {true, 1100}}, TClick::Double},
      {"a click 399 ms after a double click", {{true, 1000}, {false, 1399}}, TClick::Triple},
      {"a click 400 ms after a double click", {{true, 1000}, {false, 1400}}, TClick::Single},
      {"two clicks", {{false, 1000}, {false, 1100}}, TClick::Single},
      {"after a triple click, a fourth is single", {{true, 1000}, {false, 1100}, {false, 1200}}, TClick::Single},
      {"tick counter wrap", {{true, 0xFFFFFF00u}, {false, 0x20}}, TClick::Triple},
  };
  for (const auto& c : cases) {
    TClickTracker tracker;
    TClick last = TClick::Single;
    for (auto [dbl, tick] : c.clicks) last = tracker.LeftButton(dbl, tick);
    EXPECT_EQ(last, c.last) << c.name;
  }
}

TEST(FrameLogic, DoubleClickSelectionLosesItsTrailingBlanks) {
  EXPECT_EQ(TrailingBlanks(u"word "), 1);
  // No-break spaces count as blanks too.
  EXPECT_EQ(TrailingBlanks(u"word\u00a0\u00a0"), 2);
  EXPECT_EQ(TrailingBlanks(u"word"), 0);
  EXPECT_EQ(TrailingBlanks(u"   "), 0);  // nothing but blanks stays as it is
  EXPECT_EQ(TrailingBlanks(u""), 0);
}

}  // namespace
}  // namespace extension::doceditor
