/*
 * Translates between the presenter's history entries and the locations that the navigation history
 * stores. Entries going in are wrapped; locations coming out are unwrapped to the very pointer
 * that was added, so the presenter can compare entries by identity. The history itself stays the
 * only owner of order and current position.
 */
#include "extension/doceditor/history_adapter.h"

#include <algorithm>

namespace extension::doceditor {

namespace {

// An entry of the presenter as the navigation history holds it.
class THistoryAdapterLocation final : public ILocation {
 public:
  explicit THistoryAdapterLocation(IHistoryLocationPtr inner) : Inner(std::move(inner)) {}
  std::string GetCaption() const override { return Inner->GetCaption(); }
  bool Equals(const std::shared_ptr<ILocation>& other) const override {
    // A location of another kind, or null, fails the cast and counts as unequal.
    auto* wrapped = dynamic_cast<const THistoryAdapterLocation*>(other.get());
    return wrapped != nullptr && Inner->Equals(*wrapped->Inner);
  }
  IHistoryLocationPtr Inner;
};

IHistoryLocationPtr history_adapter_unwrap(const ILocationPtr& location) {
  auto* wrapped = dynamic_cast<const THistoryAdapterLocation*>(location.get());
  // Null for an empty location, which is how a history without a current entry reaches the
  // presenter.
  return wrapped == nullptr ? nullptr : wrapped->Inner;
}

std::vector<IHistoryLocationPtr> history_adapter_unwrap_all(const std::vector<ILocationPtr>& list) {
  std::vector<IHistoryLocationPtr> out;
  out.reserve(list.size());
  for (const ILocationPtr& location : list) out.push_back(history_adapter_unwrap(location));
  return out;
}

}  // namespace

IHistoryLocationPtr TDocHistoryAdapter::Current() const { return history_adapter_unwrap(History.Current()); }

std::vector<IHistoryLocationPtr> TDocHistoryAdapter::BackList() const {
  return history_adapter_unwrap_all(History.BackList());
}

std::vector<IHistoryLocationPtr> TDocHistoryAdapter::ForwardList() const {
  return history_adapter_unwrap_all(History.ForwardList());
}

void TDocHistoryAdapter::Add(IHistoryLocationPtr location) {
  if (!location) return;
  // An entry of the history itself is moved to under its own wrapper.
  const auto& items = History.Items();
  // Compares pointers, not Equals. A fresh wrapper around a known entry would look like a new
  // location to the history, so the stored wrapper is passed instead.
  auto found = std::find_if(items.begin(), items.end(),
                            [&](const ILocationPtr& item) { return history_adapter_unwrap(item) == location; });
  History.Add(found != items.end() ? *found : std::make_shared<THistoryAdapterLocation>(std::move(location)));
}

}  // namespace extension::doceditor
