/*
 * Computes what the editor frame shows or does from plain values, without touching widgets. The
 * menu and blank-counting functions keep no state; only the click tracker remembers something
 * between calls, namely the last double click. It therefore has to see the left clicks in the
 * order they happen.
 */
#include "extension/doceditor/frame_logic.h"

namespace extension::doceditor {

bool PageMenuItemVisible(TPageMenuItem item, bool selection, bool design) {
  switch (item) {
    case TPageMenuItem::Back:
    case TPageMenuItem::Forward: return !design && !selection;
    case TPageMenuItem::GoToDeclaration: return !selection;
    case TPageMenuItem::Copy: return selection || design;
    case TPageMenuItem::Cut:
    case TPageMenuItem::Paste:
    case TPageMenuItem::PasteWithFormatting:
    case TPageMenuItem::Delete: return design;
    case TPageMenuItem::Undo:
    case TPageMenuItem::Redo: return design && !selection;
    case TPageMenuItem::InlineCode:
    case TPageMenuItem::ParameterReference:
    case TPageMenuItem::Hyperlink: return design;
  }
  // Reached only by a value outside the enumeration.
  return false;
}

std::vector<THistoryMenuRow> BuildHistoryMenu(const IDocHistory& history) {
  std::vector<THistoryMenuRow> rows;
  const auto forward = history.ForwardList();
  const auto back = history.BackList();
  // Both lists are walked backwards. With forward F1, F2, current C and back B1, B2 the rows are
  // F2, F1, separator, C, separator, B2, B1.
  for (auto it = forward.rbegin(); it != forward.rend(); ++it) rows.push_back({*it, true});
  if (auto current = history.Current()) {
    if (!forward.empty()) rows.push_back({nullptr, false});
    rows.push_back({current, false});
    if (!back.empty()) rows.push_back({nullptr, false});
  }
  for (auto it = back.rbegin(); it != back.rend(); ++it) rows.push_back({*it, true});
  return rows;
}

TClickTracker::TClick TClickTracker::LeftButton(bool double_click, uint32_t now) {
  // The unsigned difference survives a wrap of the tick count: from 0xFFFFFFF0 to 0x10 is 32 ms. A
  // triple click clears the flag below, so the click after it counts as single.
  const bool triple = !double_click && last_was_double_ && static_cast<uint32_t>(now - last_double_) < 400;
  last_was_double_ = double_click;
  if (double_click || triple) {
    last_double_ = now;
    return triple ? TClick::Triple : TClick::Double;
  }
  return TClick::Single;
}

int TrailingBlanks(std::u16string_view selected) {
  int count = 0;
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    const char16_t c = *it;
    if (c != u' ' && c != u'\t' && c != 0xA0 && c != u'\r' && c != u'\n') break;
    ++count;
  }
  // A selection of nothing but blanks is kept whole: "foo " gives 1, three blanks give 0.
  if (count == static_cast<int>(selected.size())) return 0;
  return count;
}

}  // namespace extension::doceditor
