/*
 * Keeps the links between components symmetric: linking enters each side in the other's list, and
 * removal or destruction takes out both entries. The lists hold plain pointers and own nothing.
 * The destructor therefore unlinks the other side before notifying it, so that no list still names
 * the dying component.
 */
#include "extension/base/component.h"

#include <algorithm>

namespace extension::base {

TComponent::~TComponent() {
  // One at a time: a notified component may unlink others meanwhile.
  while (!free_notifies_.empty()) {
    TComponent* other = free_notifies_.back();
    free_notifies_.pop_back();
    other->Unlink(this);
    // Derived parts of this object are already destroyed, so receivers can use it only as a
    // TComponent or compare its address.
    other->Notification(this, TOperation::opRemove);
  }
}

void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  if (std::find(free_notifies_.begin(), free_notifies_.end(), component) == free_notifies_.end()) {
    free_notifies_.push_back(component);
  }
  auto& theirs = component->free_notifies_;
  if (std::find(theirs.begin(), theirs.end(), this) == theirs.end()) theirs.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (component == nullptr) return;
  Unlink(component);
  component->Unlink(this);
}

void TComponent::Unlink(TComponent* component) {
  free_notifies_.erase(std::remove(free_notifies_.begin(), free_notifies_.end(), component), free_notifies_.end());
}

void TComponent::Notification(TComponent*, TOperation) {}

void TComponentNotificationHelper::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // Calling an empty std::function would throw.
  if (OnNotification) OnNotification(component, operation);
}

}  // namespace extension::base
