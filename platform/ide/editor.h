#pragma once
// The IDE's editors: notifiers, source editors with their buffers and
// undoable writers, edit views and their edit controls (caret and folding).
// Everything here belongs to the IDE's main thread. Objects are shared:
// the IDE and the extension both hold them; an editor that the IDE closed
// stays a valid object whose views are gone.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ide/types.h"

namespace platform::ide {

class IEditView;
class IModule;

// The common notifier of the IDE; every method does nothing by default.
class INotifier {
 public:
  virtual ~INotifier() = default;
  virtual void AfterSave() {}
  virtual void BeforeSave() {}
  // The object the notifier is registered with goes away.
  virtual void Destroyed() {}
  virtual void Modified() {}
};

enum class TOperation : uint8_t { opInsert, opRemove };

class IEditorNotifier : public virtual INotifier {
 public:
  virtual void ViewNotification(const std::shared_ptr<IEditView>& view, TOperation operation) {
    (void)view;
    (void)operation;
  }
  virtual void ViewActivated(const std::shared_ptr<IEditView>& view) { (void)view; }
};

// Builds a buffer's new text from its old one in one forward pass. Nothing
// reaches the buffer before Commit, which makes the change one undoable
// step; a writer dropped without Commit changes nothing.
class IEditWriter {
 public:
  virtual ~IEditWriter() = default;
  // Copies the old text from the current position up to `position`.
  virtual void CopyTo(int64_t position) = 0;
  // Drops the old text from the current position up to `position`.
  virtual void DeleteTo(int64_t position) = 0;
  // Adds text at the current position.
  virtual void Insert(std::string_view text) = 0;
  // The position in the old text.
  virtual int64_t CurrentPos() const = 0;
  // Copies the rest of the old text and replaces the buffer's content.
  virtual void Commit() = 0;
};

// One editor of a module's file (source, form, ...).
class IEditor {
 public:
  virtual ~IEditor() = default;
  virtual std::string FileName() const = 0;
  virtual std::shared_ptr<IModule> Module() const = 0;
  virtual void Show() = 0;
};

// A source editor and its edit buffer.
class ISourceEditor : public IEditor {
 public:
  // The whole buffer as UTF-8 bytes, unchanged.
  virtual std::string Text() const = 0;
  // When the buffer was last changed.
  virtual std::chrono::system_clock::time_point ModificationTime() const = 0;
  // Registers a notifier and answers its index.
  virtual int AddNotifier(std::shared_ptr<IEditorNotifier> notifier) = 0;
  virtual void RemoveNotifier(int index) = 0;
  virtual int EditViewCount() const = 0;
  virtual std::shared_ptr<IEditView> EditViews(int index) const = 0;
  virtual std::unique_ptr<IEditWriter> CreateUndoableWriter() = 0;
  // Undoes the last undoable step; nothing when there is none.
  virtual void Undo() = 0;
};

// The control inside an edit view: its caret and its folded regions.
class IEditControl {
 public:
  virtual ~IEditControl() = default;
  // The caret's column and line.
  virtual int32_t CaretX() const = 0;
  virtual int32_t CaretY() const = 0;
  // The handler runs once when the caret's line changes and once when its
  // column changes. Answers an id for RemoveCaretHandler.
  virtual int AddCaretHandler(std::function<void()> handler) = 0;
  virtual void RemoveCaretHandler(int id) = 0;

  // Folds the foldable block that starts at the line; true when it did.
  virtual bool Elide(int32_t line) = 0;
  virtual bool Unelide(int32_t line) = 0;
  // Whether the block that starts at the line is folded.
  virtual bool BlockIsElided(int32_t line) const = 0;
  // Whether the line is hidden inside a folded block.
  virtual bool LineIsElided(int32_t line) const = 0;
  // Whether the line lies inside a foldable block.
  virtual bool IsInElisionBlock(int32_t line) const = 0;
  // The nearest line before `line` that is not hidden; 1 when none.
  virtual int32_t GetPreviousUnElidedLine(int32_t line) const = 0;

  virtual bool CanFocus() const = 0;
  virtual void SetFocus() = 0;
};

class IEditView {
 public:
  virtual ~IEditView() = default;
  // The buffer the view shows.
  virtual std::shared_ptr<ISourceEditor> Buffer() const = 0;
  virtual TOTAEditPos CursorPos() const = 0;
  virtual void SetCursorPos(TOTAEditPos position) = 0;
  // Scrolls so that the cursor is visible.
  virtual void MoveViewToCursor() = 0;
  virtual int32_t TopRow() const = 0;
  virtual void SetTopLeft(int32_t top_row, int32_t left_col) = 0;
  // Visible rows (Line) and columns (Col).
  virtual TOTAEditPos ViewSize() const = 0;
  virtual void Paint() = 0;
  virtual TOTAEditPos CharPosToEditPos(TOTACharPos position) const = 0;
  virtual TOTACharPos EditPosToCharPos(TOTAEditPos position) const = 0;
  // The view's edit control; null when it cannot be found.
  virtual std::shared_ptr<IEditControl> EditControl() const = 0;
  // Brings the view's window to the front.
  virtual void ShowWindow() = 0;
};

}  // namespace platform::ide
