#pragma once
// The Back/Forward history of the elements a documentation page has shown.
// Entries are compared by identity (the same object), never with their own
// Equals: an equal but different object is a new entry. At most MaxCount
// entries are kept (0 or less: no limit); the oldest goes first.

#include <memory>
#include <string>
#include <vector>

namespace extension::doceditor {

class ILocation {
 public:
  virtual ~ILocation() = default;
  // The text of the history menu.
  virtual std::string GetCaption() const = 0;
  virtual bool Equals(const std::shared_ptr<ILocation>& other) const = 0;
};
using ILocationPtr = std::shared_ptr<ILocation>;

class TNavigationHistory {
 public:
  // Null when there is none.
  ILocationPtr Current() const;
  // Oldest first; the forward list nearest first.
  const std::vector<ILocationPtr>& BackList() const { return FBackList; }
  const std::vector<ILocationPtr>& ForwardList() const { return FForwardList; }
  const std::vector<ILocationPtr>& Items() const { return FItems; }
  int Index() const { return FIndex; }
  int MaxCount() const { return FMaxCount; }
  void SetMaxCount(int value) { FMaxCount = value; }

  bool CanGoBack() const { return !FBackList.empty(); }
  bool CanGoForward() const { return !FForwardList.empty(); }
  // Move the current entry; nothing at either end. The caller shows Current.
  void GoBack();
  void GoForward();
  // A new entry drops the forward entries and becomes current; an entry of
  // the history itself (the history menu) becomes current, dropping nothing.
  void Add(const ILocationPtr& location);

 private:
  void Rebuild();

  std::vector<ILocationPtr> FItems;
  std::vector<ILocationPtr> FBackList;
  std::vector<ILocationPtr> FForwardList;
  int FIndex = -1;
  int FMaxCount = 10;
};

}  // namespace extension::doceditor
