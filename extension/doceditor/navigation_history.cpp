/*
 * Keeps the visited entries in one list with an index to the current one, plus two lists derived
 * from it: the entries before the index and those after it. Going back or forward moves one entry
 * across the index, while adding either jumps to a known entry or cuts the forward part and
 * appends. Each change must leave the three lists and the index in step.
 */
#include "extension/doceditor/navigation_history.h"

#include <algorithm>

namespace extension::doceditor {

namespace {

// By identity.
void history_remove(std::vector<ILocationPtr>& list, const ILocationPtr& location) {
  auto it = std::find(list.begin(), list.end(), location);
  if (it != list.end()) list.erase(it);
}

}  // namespace

ILocationPtr TNavigationHistory::Current() const {
  if (FIndex < 0 || FIndex >= static_cast<int>(FItems.size())) return nullptr;
  return FItems[static_cast<size_t>(FIndex)];
}

void TNavigationHistory::GoBack() {
  if (!CanGoBack()) return;
  // Current reads through FIndex, so the entry is copied across before the index moves.
  FForwardList.insert(FForwardList.begin(), Current());
  FBackList.pop_back();
  --FIndex;
}

void TNavigationHistory::GoForward() {
  if (!CanGoForward()) return;
  FBackList.push_back(Current());
  FForwardList.erase(FForwardList.begin());
  ++FIndex;
}

void TNavigationHistory::Add(const ILocationPtr& location) {
  if (!location) return;
  auto found = std::find(FItems.begin(), FItems.end(), location);
  if (found != FItems.end()) {
    FIndex = static_cast<int>(found - FItems.begin());
    Rebuild();
    return;
  }
  for (const ILocationPtr& forward : FForwardList) history_remove(FItems, forward);
  FForwardList.clear();
  if (ILocationPtr current = Current()) FBackList.push_back(std::move(current));
  FItems.push_back(location);
  FIndex = static_cast<int>(FItems.size()) - 1;
  if (FMaxCount > 0 && static_cast<int>(FItems.size()) > FMaxCount) {
    history_remove(FBackList, FItems.front());
    FItems.erase(FItems.begin());
    --FIndex;
  }
}

void TNavigationHistory::Rebuild() {
  // With items A, B, C and index 1, the back list becomes A and the forward list C.
  FBackList.assign(FItems.begin(), FItems.begin() + FIndex);
  FForwardList.assign(FItems.begin() + FIndex + 1, FItems.end());
}

}  // namespace extension::doceditor
