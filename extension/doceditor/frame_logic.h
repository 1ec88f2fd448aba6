#pragma once
// The editor frame's decisions, apart from its widgets: which items of the
// page's context menu show, how the history menu is laid out, what counts as
// a triple click and how much of a double-clicked word stays selected.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "extension/doceditor/history_port.h"

namespace extension::doceditor {

// The page's context menu, in menu order.
enum class TPageMenuItem : uint8_t {
  Back,
  Forward,
  GoToDeclaration,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  PasteWithFormatting,
  Delete,
  InlineCode,
  ParameterReference,
  Hyperlink,
};

// Whether the item shows, given a text or control selection and the mode.
bool PageMenuItemVisible(TPageMenuItem item, bool selection, bool design);

// One row of the history menu: an entry, or a separator (null entry).
struct THistoryMenuRow {
  IHistoryLocationPtr Entry;
  bool Enabled = true;
  bool IsSeparator() const { return Entry == nullptr; }
};

// Forward entries from the farthest to the nearest, a separator, the
// current entry (disabled), a separator, then the back entries from the most
// recent to the oldest; a separator only where entries follow on its side.
std::vector<THistoryMenuRow> BuildHistoryMenu(const IDocHistory& history);

// Left clicks on the page: a WM_LBUTTONDOWN within 400 ms (tick counts,
// unsigned difference) of a handled double click is a triple click.
class TClickTracker {
 public:
  enum class TClick : uint8_t { Single, Double, Triple };
  // `double_click`: the button's double-click message; `now`: tick count.
  TClick LeftButton(bool double_click, uint32_t now);

 private:
  bool last_was_double_ = false;
  uint32_t last_double_ = 0;
};

// How many characters to take off the end of a double-click selection: its
// trailing blanks (a word without the blank after it).
int TrailingBlanks(std::u16string_view selected);

}  // namespace extension::doceditor
