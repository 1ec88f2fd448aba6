#pragma once
// The documentation page as the presenter drives it: navigation, scripts,
// the page's HTML, focus, the selection and the browser's editing commands.
// The Qt frame implements it over the web engine; tests use a fake. Main
// thread only.

#include <cstdint>
#include <optional>
#include <string>

namespace extension::doceditor {

// Editing command ids of the page (the browser's standard command group).
enum TEditorCommand : int {
  cmdCopy = 15,
  cmdCut = 16,
  cmdDelete = 17,
  cmdPaste = 26,
  cmdRedo = 29,
  cmdUndo = 43,
  cmdBold = 52,
  cmdItalic = 56,
  cmdUnderline = 63,
  cmdFind = 67,
  cmdStrikethrough = 91,
  cmdHyperlink = 2124,
  cmdImage = 2168,
  cmdOrderedList = 2184,
  cmdUnorderedList = 2185,
  cmdRemoveFormat = 2230,
};

struct TCommandStatus {
  bool Supported = false;
  bool Enabled = false;
  bool Latched = false;
};

// The text selection and the element that holds it.
struct TPageSelection {
  std::string Text;
  bool Editable = false;  // its parent element is content-editable
  // The selection's parent element.
  std::string TagName;  // lower case
  std::string ClassName;
  std::string Title;
  std::string Href;
  std::string ElementText;
  // "exceptions" or "seealso" when the selection lies in an editable cell
  // (a div whose class contains "exception" or "seealso") of that table.
  std::string TableId;
  // The data-id of the nearest enclosing "memberSummary" div; empty without.
  std::string MemberId;
};

class IDocBrowser {
 public:
  virtual ~IDocBrowser() = default;

  // Loads a page: "about:blank" or a file URL.
  virtual void Navigate(const std::string& url) = 0;
  virtual bool IsBusy() = 0;
  // Waits while a page loads, at most `timeout_ms`.
  virtual void WaitWhileBusy(uint32_t timeout_ms) = 0;
  virtual void ExecuteScript(const std::string& script) = 0;

  virtual bool HasDocument() = 0;
  // The outer HTML of the document's root element; none without document.
  virtual std::optional<std::string> DocumentHtml() = 0;
  // True when the page was edited since the last call (the page's own
  // record, also of an edit whose report has not arrived yet); clears it.
  virtual bool TakePageEdits() { return false; }
  // The outer HTML of the first div whose data-id equals `id` ignoring case.
  virtual std::optional<std::string> MemberHtml(const std::string& id) = 0;

  // Focus: the control and the page's window; then the element of that id.
  virtual bool FocusElement(const std::string& id) = 0;
  // The page's active element gets the focus again.
  virtual void RefocusActiveElement() = 0;
  virtual bool Focused() = 0;

  // Replaces the selection by the HTML as one editing step.
  virtual void PasteHtml(const std::string& html) = 0;
  // The text selection; none without one (or while loading).
  virtual std::optional<TPageSelection> Selection() = 0;
  virtual bool HasSelection() = 0;
  // A selected image, table or other control: the class name of the block
  // that carries it (the first ancestor whose parent is content-editable);
  // none without control selection or block.
  virtual std::optional<std::string> SelectedControlBlock() = 0;
  // Removes that block; its former parent gets the focus.
  virtual void RemoveSelectedControlBlock() = 0;
  // Selects that whole block as the control selection.
  virtual void SelectControlBlock() = 0;
  // Moves the selection over the whole text of the nearest editable div.
  virtual void SelectEditableCell() = 0;
  // Removes the link that holds the selection, with its children.
  virtual void RemoveSelectedLink() = 0;

  virtual bool HasCommandTarget() = 0;
  virtual TCommandStatus QueryCommand(int command) = 0;
  // Raises when the browser refuses the command.
  virtual void ExecCommand(int command) = 0;
  // The browser's own paste (formatting kept).
  virtual void PasteWithFormatting() = 0;
  virtual std::string ClipboardText() = 0;
};

}  // namespace extension::doceditor
