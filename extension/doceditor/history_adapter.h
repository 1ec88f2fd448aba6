#pragma once
// The presenter's history face over the Back/Forward history of the
// structure views. Each entry is wrapped once and kept, so that identity,
// which the history compares by, survives the round trip.

#include <memory>
#include <vector>

#include "extension/doceditor/history_port.h"
#include "extension/doceditor/navigation_history.h"

namespace extension::doceditor {

class TDocHistoryAdapter final : public IDocHistory {
 public:
  IHistoryLocationPtr Current() const override;
  std::vector<IHistoryLocationPtr> BackList() const override;
  std::vector<IHistoryLocationPtr> ForwardList() const override;
  bool CanGoBack() const override { return History.CanGoBack(); }
  bool CanGoForward() const override { return History.CanGoForward(); }
  void GoBack() override { History.GoBack(); }
  void GoForward() override { History.GoForward(); }
  void Add(IHistoryLocationPtr location) override;

  TNavigationHistory& Navigation() { return History; }

 private:
  TNavigationHistory History;
};

}  // namespace extension::doceditor
