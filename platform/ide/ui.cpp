/*
 * Runs actions, maintains the menu tree and names the file notification codes. Parents hold
 * children by shared pointer while children point back with a raw one, so insertion, removal and
 * destruction must keep both directions in step.
 */
#include "platform/ide/ui.h"

#include <algorithm>

namespace platform::ide {

const char* FileNotificationName(TOTAFileNotification code) {
  // Indexed by the code's value, so the order must follow the enum.
  static constexpr const char* kNames[] = {
      "ofnFileOpening",        "ofnFileOpened",         "ofnFileClosing",         "ofnDefaultDesktopLoad",
      "ofnDefaultDesktopSave", "ofnProjectDesktopLoad", "ofnProjectDesktopSave",  "ofnPackageInstalled",
      "ofnPackageUninstalled", "ofnActiveProjectChanged", "ofnProjectOpenedFromTemplate"};
  const auto index = static_cast<size_t>(code);
  return index < std::size(kNames) ? kNames[index] : "";
}

bool TAction::Execute() {
  // The update handler may change Enabled, so it must run before the test.
  Update();
  if (!Enabled || !OnExecute) return false;
  OnExecute(*this);
  return true;
}

void TAction::Update() {
  if (OnUpdate) OnUpdate(*this);
}

TMenuItem::~TMenuItem() {
  for (auto& item : items_) item->parent_ = nullptr;
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].get() == item) return static_cast<int>(i);
  }
  return -1;
}

void TMenuItem::Insert(int index, std::shared_ptr<TMenuItem> item) {
  if (!item || item.get() == this) return;
  if (item->parent_ != nullptr) item->parent_->Remove(item.get());
  // Clamped after the removal, which may shrink this very list: moving the first of three items to
  // 3 puts it at 2.
  index = std::clamp(index, 0, Count());
  item->parent_ = this;
  items_.insert(items_.begin() + index, std::move(item));
}

void TMenuItem::Remove(TMenuItem* item) {
  const int index = IndexOf(item);
  if (index < 0) return;
  // Keep the item alive until its parent link is cleared.
  std::shared_ptr<TMenuItem> held = std::move(items_[static_cast<size_t>(index)]);
  items_.erase(items_.begin() + index);
  held->parent_ = nullptr;
}

}  // namespace platform::ide
