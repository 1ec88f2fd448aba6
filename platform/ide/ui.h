#pragma once
// The user-interface vocabulary the extension hands to the IDE: actions and
// action lists, menu items and popup menus, forms and frames. They are plain
// objects on the main thread; a host shows them with its own widgets.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "extension/base/component.h"
#include "platform/ide/types.h"

namespace platform::ide {

class TAction {
 public:
  std::string Name;
  std::string Caption;
  TShortCut ShortCut = 0;
  bool Enabled = true;
  bool Checked = false;
  bool Visible = true;
  std::function<void(TAction& sender)> OnExecute;
  std::function<void(TAction& sender)> OnUpdate;

  // Runs OnUpdate, then OnExecute when the action is enabled; true when an
  // execute handler ran.
  bool Execute();
  // Runs OnUpdate when set.
  void Update();
};

class TActionList {
 public:
  std::string Name;
  std::vector<std::shared_ptr<TAction>> Actions;
};

// A menu item with its children. A parent holds its children; removing an
// item from its parent drops that hold, so the item lives on only while
// someone else (its owner) keeps it.
class TMenuItem {
 public:
  TMenuItem() = default;
  explicit TMenuItem(std::string name, std::string caption = {})
      : Name(std::move(name)), Caption(std::move(caption)) {}
  ~TMenuItem();
  TMenuItem(const TMenuItem&) = delete;
  TMenuItem& operator=(const TMenuItem&) = delete;

  std::string Name;
  std::string Caption;
  std::shared_ptr<TAction> Action;

  TMenuItem* Parent() const { return parent_; }
  int Count() const { return static_cast<int>(items_.size()); }
  const std::shared_ptr<TMenuItem>& Items(int index) const { return items_.at(static_cast<size_t>(index)); }
  // -1 when the item is no child of this one.
  int IndexOf(const TMenuItem* item) const;
  // Inserts at `index` (clamped to 0..Count); an item that has a parent is
  // taken from it first.
  void Insert(int index, std::shared_ptr<TMenuItem> item);
  void Add(std::shared_ptr<TMenuItem> item) { Insert(Count(), std::move(item)); }
  // Takes the item from the children; nothing when it is none of them.
  void Remove(TMenuItem* item);

 private:
  TMenuItem* parent_ = nullptr;
  std::vector<std::shared_ptr<TMenuItem>> items_;
};

class TPopupMenu {
 public:
  // The root item; its children are the menu's items.
  std::shared_ptr<TMenuItem> Items = std::make_shared<TMenuItem>();
};

// A window of the extension. A host derives its own forms from it.
class TCustomForm : public extension::base::TComponent {
 public:
  std::string Name;
  int PixelsPerInch = 96;
};

// A frame: the content of a page of the IDE's options dialog.
class TCustomFrame : public extension::base::TComponent {
 public:
  int HelpContext = 0;
};

// Creates a new frame of one class.
using TCustomFrameClass = std::function<std::unique_ptr<TCustomFrame>()>;

}  // namespace platform::ide
