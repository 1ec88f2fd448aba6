/*
 * Shows a documentation page in a web view and lets the user edit it, with the logic kept in a
 * presenter. The adapter turns the presenter's requests into scripts run in the page and their
 * results into C++ values. The frame builds the actions, bars, tabs and menus, whose commands
 * reach the presenter through Guard. Page calls arrive through the control's external object, and
 * PageLoaded tells the presenter whether a load succeeded. Both sides share one browser control,
 * so the constructor wires everything before the first navigation and the destructor drops the
 * presenter first.
 */
#include "extension/qt/doc_editor_frame.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <exception>

#include "extension/base/log.h"
#include "extension/commands/page_file.h"

namespace extension::qt {

namespace {

using doceditor::TPageMenuItem;

constexpr std::string_view kFrameLog = "DocEditor";

// Makes a JavaScript string literal, quotes included, for pasting into a script. QJsonDocument
// takes an array or an object at the top, so the text is wrapped in an array and the two brackets
// are cut off again: a"b becomes ["a\"b"] and then "a\"b".
QString FrameQuote(const QString& text) {
  const QString array = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
  return array.mid(1, array.size() - 2);
}

QString FrameQuote(const std::string& text) { return FrameQuote(QString::fromStdString(text)); }

// Installed in every page the frame shows: Enter inside a code snippet
// breaks the line instead of starting a paragraph; every edit is also noted
// in the page, so an edit whose report is still on its way is found before
// the page is closed.
const char* const kFramePageScript = R"(
if (!window.__lumenarFrame) {
  window.__lumenarFrame = true;
  document.addEventListener('input', function () { window.__lumenarEdited = true; }, true);
  document.addEventListener('keydown', function (e) {
    if (e.key !== 'Enter' || e.shiftKey || e.ctrlKey || e.altKey || e.metaKey) return;
    var s = window.getSelection();
    if (!s || !s.rangeCount) return;
    var n = s.anchorNode;
    var el = n && (n.nodeType === 1 ? n : n.parentElement);
    if (el && el.closest && el.closest('.codeSnippetCode')) {
      e.preventDefault();
      document.execCommand('insertLineBreak');
    }
  }, true);
}
)";

// The element that holds the selection, and what the presenter reads of it.
const char* const kFrameSelectionScript = R"((function () {
  if (document.readyState !== 'complete') return null;
  var s = window.getSelection();
  if (!s || s.rangeCount === 0 || s.type === 'None') return null;
  var r = s.getRangeAt(0);
  var el = r.commonAncestorContainer;
  if (el.nodeType !== 1) el = el.parentElement;
  if (!el) return null;
  var result = { text: s.toString(), editable: !!el.isContentEditable, tag: el.tagName.toLowerCase(),
                 cls: el.className || '', title: el.getAttribute('title') || '', href: el.getAttribute('href') || '',
                 elementText: el.textContent || '', table: '', member: '' };
  var a = el.closest('a');
  if (a && a !== el) {
    result.tag = 'a'; result.cls = a.className || ''; result.title = a.getAttribute('title') || '';
    result.href = a.getAttribute('href') || ''; result.elementText = a.textContent || '';
  }
  for (var p = el; p && p.isContentEditable; p = p.parentElement) {
    if (p.tagName === 'DIV' && /exception|seealso/.test(p.className)) {
      var table = p.closest('table');
      if (table && (table.id === 'exceptions' || table.id === 'seealso')) result.table = table.id;
      break;
    }
  }
  var member = el.closest('div.memberSummary');
  if (member) result.member = member.getAttribute('data-id') || '';
  return result;
})())";

// The block that carries a selected element: the first ancestor whose parent
// is content-editable.
const char* const kFrameBlockFunction = R"(function lcBlock() {
  var s = window.getSelection();
  if (!s || s.rangeCount === 0) return null;
  var r = s.getRangeAt(0);
  if (r.startContainer !== r.endContainer || r.endOffset - r.startOffset !== 1) return null;
  var n = r.startContainer.childNodes && r.startContainer.childNodes[r.startOffset];
  if (!n || n.nodeType !== 1) return null;
  for (var e = n; e; e = e.parentElement) {
    if (e.parentElement && e.parentElement.isContentEditable) return e;
  }
  return null;
})";

// Gives the name that document.execCommand and the queryCommand functions know a command by. Null
// means the command is not run that way, as with copy, undo or find; both callers test for it
// before they build a script.
const char* FrameCommandName(int command) {
  switch (command) {
    case doceditor::cmdBold: return "bold";
    case doceditor::cmdItalic: return "italic";
    case doceditor::cmdUnderline: return "underline";
    case doceditor::cmdStrikethrough: return "strikeThrough";
    case doceditor::cmdRemoveFormat: return "removeFormat";
    case doceditor::cmdUnorderedList: return "insertUnorderedList";
    case doceditor::cmdOrderedList: return "insertOrderedList";
    case doceditor::cmdDelete: return "delete";
    case doceditor::cmdHyperlink: return "createLink";
    case doceditor::cmdImage: return "insertImage";
    default: return nullptr;
  }
}

}  // namespace

// Focus has two levels: the widget must have the keyboard, and the window inside the page must be
// focused as well. The second step needs a loaded page, and its failure is ignored because the
// widget has already been given the focus.
void TDocEditorControl::SetFocus() {
  setFocus(Qt::OtherFocusReason);
  if (IsDocumentComplete()) {
    try {
      ExecuteScript(QStringLiteral("window.focus();"));
    } catch (const std::exception&) {
    }
  }
}

// ---- the page for the presenter ----

TDocBrowserAdapter::TDocBrowserAdapter(TDocEditorControl& control, QString page_file)
    : control_(control), page_file_(std::move(page_file)) {}

// The address is not used as a target: whatever it says, the page file is loaded, so its content
// must have been written beforehand. about:blank is the one value treated specially, by first
// overwriting that file with an empty page.
void TDocBrowserAdapter::Navigate(const std::string& url) {
  if (url == "about:blank") {
    // Only the page file may load: a blank page is one.
    commands::WriteUtf8TextFile(page_file_.toStdString(), "<!DOCTYPE html><html><body></body></html>");
  }
  control_.NavigateToPageFile();
}

bool TDocBrowserAdapter::IsBusy() { return !control_.IsDocumentComplete(); }
// The control takes an int, so the timeout has to fit in one.
void TDocBrowserAdapter::WaitWhileBusy(uint32_t timeout_ms) { control_.WaitWhileBusy(static_cast<int>(timeout_ms)); }
void TDocBrowserAdapter::ExecuteScript(const std::string& script) {
  control_.ExecuteScript(QString::fromStdString(script));
}
// A finished load is not enough, as a control that has not been sent anywhere has no address. Most
// methods that read from the page test this first and answer with nothing when it is false.
bool TDocBrowserAdapter::HasDocument() { return control_.IsDocumentComplete() && !control_.url().isEmpty(); }

std::optional<std::string> TDocBrowserAdapter::DocumentHtml() {
  if (!HasDocument()) return std::nullopt;
  const QVariant v = control_.Evaluate(QStringLiteral("document.documentElement.outerHTML"));
  if (!v.isValid() || v.isNull()) return std::nullopt;
  return v.toString().toStdString();
}

// Reads and clears the flag that the page script sets on input. Both happen in one script, so no
// edit can fall between the two steps and be lost. A second call returns false until the next
// edit.
bool TDocBrowserAdapter::TakePageEdits() {
  if (!HasDocument()) return false;
  try {
    return control_.Evaluate(QStringLiteral(
                                 "(function () { var e = !!window.__lumenarEdited; window.__lumenarEdited = false;"
                                 " return e; })()"))
        .toBool();
  } catch (const std::exception& e) {
    // A page that cannot answer counts as not edited; the log is the one trace of the difference.
    base::LogError(kFrameLog, e, "The page did not say whether it was edited");
    return false;
  }
}

// Walks through the div elements and compares data-id in lower case, so M:U.TFoo finds m:u.tfoo.
// The first match in document order wins, and its outerHTML includes the div itself. No match,
// like no document, gives nullopt.
std::optional<std::string> TDocBrowserAdapter::MemberHtml(const std::string& id) {
  if (!HasDocument()) return std::nullopt;
  const QVariant v = control_.Evaluate(
      QStringLiteral("(function (id) { var d = document.getElementsByTagName('div');"
                     " for (var i = 0; i < d.length; i++) { var v = d[i].getAttribute('data-id');"
                     " if (v !== null && v.toLowerCase() === id.toLowerCase()) return d[i].outerHTML; }"
                     " return null; })(") +
      FrameQuote(id) + QStringLiteral(")"));
  if (!v.isValid() || v.isNull()) return std::nullopt;
  return v.toString().toStdString();
}

bool TDocBrowserAdapter::FocusElement(const std::string& id) {
  // The widget takes the focus before the page is asked for the element, so it keeps the focus
  // even when the id is not found and the result is false.
  control_.SetFocus();
  // The caret goes to the end of the element's text, inside the editable
  // region that holds it.
  return control_
      .Evaluate(QStringLiteral("(function (id) { var e = document.getElementById(id); if (!e) return false;"
                               " var host = e.closest('[contenteditable=true]') || e; host.focus();"
                               " var r = document.createRange(); r.selectNodeContents(e); r.collapse(false);"
                               " var s = window.getSelection(); s.removeAllRanges(); s.addRange(r); return true; })(") +
                FrameQuote(id) + QStringLiteral(")"))
      .toBool();
}

// Gives the focus back to the element the page already regards as active, for when the widget has
// regained the keyboard but the page has not followed.
void TDocBrowserAdapter::RefocusActiveElement() {
  if (!HasDocument()) return;
  control_.ExecuteScript(QStringLiteral("if (document.activeElement) document.activeElement.focus();"));
}

bool TDocBrowserAdapter::Focused() {
  QWidget* focus = QApplication::focusWidget();
  // The web engine puts the keyboard focus on a child widget of its own, so comparing with the
  // control alone would miss the normal case.
  return focus != nullptr && (focus == &control_ || control_.isAncestorOf(focus));
}

void TDocBrowserAdapter::PasteHtml(const std::string& html) { control_.PasteHtml(QString::fromStdString(html)); }

// Gives the selection as the page sees it, or nullopt while the page is loading or has none. A
// bare caret counts as a selection with empty Text. Inside a link, the tag, class, title, address
// and element text are those of the link, even if the caret sits in a nested element.
std::optional<doceditor::TPageSelection> TDocBrowserAdapter::Selection() {
  if (!HasDocument()) return std::nullopt;
  const QVariant v = control_.Evaluate(QString::fromUtf8(kFrameSelectionScript));
  if (!v.isValid() || v.isNull()) return std::nullopt;
  // The keys are the short names that the selection script returns. A name changed on one side
  // alone gives an empty value here, not an error.
  const QVariantMap m = v.toMap();
  doceditor::TPageSelection s;
  s.Text = m.value("text").toString().toStdString();
  s.Editable = m.value("editable").toBool();
  s.TagName = m.value("tag").toString().toStdString();
  s.ClassName = m.value("cls").toString().toStdString();
  s.Title = m.value("title").toString().toStdString();
  s.Href = m.value("href").toString().toStdString();
  s.ElementText = m.value("elementText").toString().toStdString();
  // Filled in just for the tables exceptions and seealso. The script climbs from the selection to
  // a div with a matching class and gives up at the first ancestor that cannot be edited.
  s.TableId = m.value("table").toString().toStdString();
  s.MemberId = m.value("member").toString().toStdString();
  return s;
}

bool TDocBrowserAdapter::HasSelection() { return control_.HasSelection(); }

// Tells three cases apart: nullopt when no block is selected, an empty text for a block without a
// class, and otherwise its class names. The selection must span exactly one child node, for
// example offsets 2 to 3 in the same container, and that node must be an element.
std::optional<std::string> TDocBrowserAdapter::SelectedControlBlock() {
  if (!HasDocument()) return std::nullopt;
  // The constant is the text of a function. Brackets around it and a call behind it turn it into
  // an expression that yields the block.
  const QVariant v = control_.Evaluate(QStringLiteral("(function () { var b = (") + kFrameBlockFunction +
                                       QStringLiteral(")(); return b ? (b.className || '') : null; })()"));
  if (!v.isValid() || v.isNull()) return std::nullopt;
  return v.toString().toStdString();
}

// The parent is noted before the block is removed, because afterwards the block no longer has one
// to focus. Removing a node by script raises no input event, so the page's own note of edits is
// not set by this.
void TDocBrowserAdapter::RemoveSelectedControlBlock() {
  control_.ExecuteScript(QStringLiteral("var b = (") + kFrameBlockFunction +
                         QStringLiteral(")(); if (b) { var p = b.parentElement; b.remove(); if (p) p.focus(); }"));
}

// Widens the selection from the inner element to the whole block that carries it. selectNode
// includes the block itself, so it again spans one child node and the block is found again by the
// next call.
void TDocBrowserAdapter::SelectControlBlock() {
  control_.ExecuteScript(QStringLiteral("var b = (") + kFrameBlockFunction +
                         QStringLiteral(")(); if (b) { var r = document.createRange(); r.selectNode(b);"
                                        " var s = window.getSelection(); s.removeAllRanges(); s.addRange(r); }"));
}

// Selects what is inside the nearest editable div around the caret. selectNodeContents leaves the
// div out, so typing over the selection replaces the text and keeps the cell. The climb ends at
// the first ancestor that cannot be edited, and then nothing changes.
void TDocBrowserAdapter::SelectEditableCell() {
  control_.ExecuteScript(QStringLiteral(
      "var s = window.getSelection(); if (s.rangeCount) { var n = s.getRangeAt(0).commonAncestorContainer;"
      " var e = n.nodeType === 1 ? n : n.parentElement; var d = null;"
      " for (var p = e; p && p.isContentEditable; p = p.parentElement) { if (p.tagName === 'DIV') { d = p; break; } }"
      " if (d) { var r = document.createRange(); r.selectNodeContents(d); s.removeAllRanges(); s.addRange(r); } }"));
}

// Removes the link together with its text. The new caret position is taken before the removal,
// while the link still has a parent; afterwards setStartBefore would fail. The range then holds a
// place in the parent and stays valid.
void TDocBrowserAdapter::RemoveSelectedLink() {
  control_.ExecuteScript(QStringLiteral(
      "var s = window.getSelection(); if (s.rangeCount) { var n = s.getRangeAt(0).commonAncestorContainer;"
      " var e = n.nodeType === 1 ? n : n.parentElement; var a = e && e.closest('a');"
      " if (a) { var r = document.createRange(); r.setStartBefore(a); r.collapse(true); a.remove();"
      " s.removeAllRanges(); s.addRange(r); } }"));
}

bool TDocBrowserAdapter::HasCommandTarget() { return HasDocument(); }

// Answers for the tool bars and menus. The three values are supported, enabled and switched on, in
// that order.
doceditor::TCommandStatus TDocBrowserAdapter::QueryCommand(int command) {
  switch (command) {
    // These commands run through page actions or a dialog and not through execCommand, so they are
    // reported as available without asking the page, even when no document is loaded.
    case doceditor::cmdCopy:
    case doceditor::cmdCut:
    case doceditor::cmdPaste:
    case doceditor::cmdUndo:
    case doceditor::cmdRedo:
    case doceditor::cmdFind: return {true, true, false};
    default: break;
  }
  const char* name = FrameCommandName(command);
  if (name == nullptr || !HasDocument()) return {};
  // One script asks all three questions, so the answers describe the same moment and cost one
  // round trip to the page.
  const QVariantMap m =
      control_
          .Evaluate(QStringLiteral("(function (c) { return { s: document.queryCommandSupported(c),"
                                   " e: document.queryCommandEnabled(c), l: document.queryCommandState(c) }; })(") +
                    FrameQuote(QString::fromLatin1(name)) + QStringLiteral(")"))
          .toMap();
  return {m.value("s").toBool(), m.value("e").toBool(), m.value("l").toBool()};
}

// Takes one of two routes. Clipboard and undo commands are triggered on the engine's page, which
// reports no result, and Find opens a dialog; the rest go through document.execCommand, whose
// result is checked.
void TDocBrowserAdapter::ExecCommand(int command) {
  QWebEnginePage* page = control_.page();
  switch (command) {
    case doceditor::cmdCopy: page->triggerAction(QWebEnginePage::Copy); return;
    case doceditor::cmdCut: page->triggerAction(QWebEnginePage::Cut); return;
    // This paste takes on the style of its surroundings. PasteWithFormatting is the route that
    // keeps the style of the source.
    case doceditor::cmdPaste: page->triggerAction(QWebEnginePage::PasteAndMatchStyle); return;
    case doceditor::cmdUndo: page->triggerAction(QWebEnginePage::Undo); return;
    case doceditor::cmdRedo: page->triggerAction(QWebEnginePage::Redo); return;
    case doceditor::cmdFind: {
      bool ok = false;
      const QString text = QInputDialog::getText(&control_, QStringLiteral("Find"), QStringLiteral("Find:"),
                                                 QLineEdit::Normal, QString(), &ok);
      // Cancelling or leaving the box empty changes nothing. The test for empty text matters,
      // because findText with an empty string would clear the current search.
      if (ok && !text.isEmpty()) control_.findText(text);
      return;
    }
    default: break;
  }
  const char* name = FrameCommandName(command);
  if (name == nullptr) throw base::ENotSupportedException("The page has no such command.");
  const bool done = control_
                        .Evaluate(QStringLiteral("document.execCommand(") + FrameQuote(QString::fromLatin1(name)) +
                                  QStringLiteral(", false, null)"))
                        .toBool();
  // execCommand returns false for a command that is disabled or not supported at the selection.
  // Throwing lets Guard log it and show the message when the command came from an action.
  if (!done) throw base::EInvalidOperation(std::string("The page refused the command ") + name + ".");
}

void TDocBrowserAdapter::PasteWithFormatting() { control_.page()->triggerAction(QWebEnginePage::Paste); }

std::string TDocBrowserAdapter::ClipboardText() { return QGuiApplication::clipboard()->text().toStdString(); }

// ---- the frame ----

TDocumentationEditorFrame::TDocumentationEditorFrame(platform::ide::IIdeServices& ide,
                                                     std::unique_ptr<doceditor::IDocHistory> history,
                                                     const std::string& data_dir, QWidget* parent)
    : QWidget(parent),
      presenter_(std::make_unique<doceditor::TDocEditorPresenter>(ide, std::move(history), data_dir)) {
  // The frame is the Qt parent, so Qt deletes the control; the adapter and the presenter merely
  // refer to it.
  editor_ = new TDocEditorControl(this);
  const QString page_file = QString::fromStdString(presenter_->PageFile());
  // The presenter decides which file holds the page, and the control must know that file before
  // the first NavigateToPageFile at the end of this constructor.
  editor_->SetPageFile(page_file);
  browser_ = std::make_unique<TDocBrowserAdapter>(*editor_, page_file);
  // The presenter gets plain pointers to the frame and the adapter and owns neither, so both have
  // to outlive it.
  presenter_->SetView(this, browser_.get());
  presenter_->OnError = [this](const std::string& text) {
    base::LogError(kFrameLog, "{}", text);
    // This is the frame's own OnError, not the presenter's that is being assigned. It is tested
    // when an error occurs, so the host may set it after construction.
    if (OnError) OnError(QString::fromStdString(text));
  };

  // The page's calls.
  TPageExternal* external = editor_->External();
  external->OnMarkAsModified = [this] { presenter_->MarkAsModified(); };
  external->OnNavigate = [this](const QString& link) { presenter_->RequestNavigate(link.toStdString()); };
  external->OnNotifyMemberModified = [this](const QString& id) { presenter_->NotifyMemberModified(id.toStdString()); };
  external->OnError = [this](const QString& text) {
    if (OnError) OnError(text);
  };
  editor_->OnPageProcessEnded = [this](const QString& text) {
    base::LogError(kFrameLog, "{}", text.toStdString());
    if (OnError) OnError(text);
  };
  connect(editor_, &TWebBrowserEx::documentComplete, this, &TDocumentationEditorFrame::PageLoaded);

  // Actions.
  using doceditor::TEditorCommand;
  // The actions capture this plain pointer, so the presenter must not be replaced during the life
  // of the frame; it is released in the destructor.
  auto* p = presenter_.get();
  // AddEditorAction is for commands with a command number, which UpdateActions enables by that
  // number. Actions made with AddAction call a presenter method, and those that need design mode
  // are listed in UpdateActions by name. A new editing action has to go into one of the two
  // groups.
  AddEditorAction("actBold", "Bold", "Make the selected text bold.", QKeySequence("Ctrl+B"), doceditor::cmdBold);
  AddEditorAction("actItalic", "Italic", "Italicize the selected text.", QKeySequence("Ctrl+I"), doceditor::cmdItalic);
  AddEditorAction("actUnderline", "Underline", "Underline the selected text.", QKeySequence("Ctrl+U"),
                  doceditor::cmdUnderline);
  AddEditorAction("actStrikethrough", "Strikethrough", "Draw a line through the middle of the selected text.", {},
                  doceditor::cmdStrikethrough);
  AddEditorAction("actUndo", "Undo", "Undo.", QKeySequence("Ctrl+Z"), doceditor::cmdUndo);
  QAction* redo = AddEditorAction("actRedo", "Redo", "Redo.", QKeySequence("Ctrl+Shift+Z"), doceditor::cmdRedo);
  // setShortcuts replaces the single key given above, so that key is repeated here as the first of
  // the list.
  redo->setShortcuts({QKeySequence("Ctrl+Shift+Z"), QKeySequence("Ctrl+Y")});
  QAction* save = AddAction("actSave", "Save",
                            "Save documentation and update the source code (or separating documentation files if "
                            "available).",
                            QKeySequence("Ctrl+S"), [p] { p->SaveChanges(true); });
  // The action is still put on the inline bar below, but its button does not show while the action
  // is hidden.
  save->setVisible(false);
  AddEditorAction("actBullets", "Bullets", "Start a bulleted list.", QKeySequence("Ctrl+Shift+L"),
                  doceditor::cmdUnorderedList);
  AddEditorAction("actNumbering", "Numbering", "Start a numbered list.", {}, doceditor::cmdOrderedList);
  AddEditorAction("actInsertImage", "Insert Image", "Insert an image", {}, doceditor::cmdImage);
  AddAction("actInsertLink", "Hyperlink...", "Insert a hyperlink.", QKeySequence("Ctrl+K"), [p] { p->InsertLink(); });
  AddAction("actInsertTable", "Table", "Insert a definition table.", {}, [p] { p->InsertTable(); });
  AddEditorAction("actFind", "Find...", "Find text in the documentation.", QKeySequence("Ctrl+F"), doceditor::cmdFind);
  AddEditorAction("actClearFormatting", "Clear Formatting", "Clear all the formatting from the selection.", {},
                  doceditor::cmdRemoveFormat);
  // Kind 0 is the plain Note, the same number as the first entry of the note menu below.
  AddAction("actInsertNote", "Note", "Insert a note.", QKeySequence("Ctrl+N"), [p] { p->InsertNote(0); });
  AddAction("actInsertCode", "Code", "Insert a code snippet.", {}, [p] { p->InsertCode(); });
  AddAction("actGoToDeclaration", "Go to Declaration", "Go to Declaration.", {}, [p] { p->GoToDeclaration(); });
  AddAction("actInlineCode", "Inline Code", "Make the selected text inline code.", QKeySequence("Ctrl+Shift+C"),
            [p] { p->InsertInlineCode(); });
  AddAction("actTypeParamRef", "TypeParamRef", "Make the selected text a reference to a type parameter.",
            QKeySequence("Ctrl+Shift+T"), [p] { p->InsertTypeParamRef(); });
  AddAction("actParamRef", "Parameter Reference", "Make the selected text a reference to a parameter.",
            QKeySequence("Ctrl+Shift+P"), [p] { p->InsertParamRef(); });
  AddAction("actReload", "Reload", "Reload the documentation.", QKeySequence(Qt::Key_F5), [p] {
    // Must be set before the reload: PageLoaded calls FocusSummaryIfPending once the new page is
    // there, and that is when the wish is taken up.
    p->FocusSummaryPending = true;
    p->Reload();
  });
  AddAction("actGoBack", "Back", "Go back", QKeySequence("Alt+Left"), [p] { p->GoBack(); });
  AddAction("actGoForward", "Forward", "Go forward", QKeySequence("Alt+Right"), [p] { p->GoForward(); });
  QAction* mode = AddAction("actSwitchEditorMode", "actSwitchViewMode",
                            "Switch between the Preview mode and Design mode.", QKeySequence(Qt::Key_F12),
                            [p] { p->SwitchMode(); });
  mode->setShortcuts({QKeySequence(Qt::Key_F12), QKeySequence("Ctrl+Tab")});
  // With an empty hint the caption serves as the tool tip.
  QAction* cut = AddEditorAction("actCut", "Cut", {}, QKeySequence("Ctrl+X"), doceditor::cmdCut);
  cut->setShortcuts({QKeySequence("Ctrl+X"), QKeySequence("Shift+Del")});
  QAction* copy = AddEditorAction("actCopy", "Copy", {}, QKeySequence("Ctrl+C"), doceditor::cmdCopy);
  copy->setShortcuts({QKeySequence("Ctrl+C"), QKeySequence("Ctrl+Ins")});
  // Ctrl+V goes to the presenter's plain text paste and not to cmdPaste. The action therefore has
  // no command number, and UpdateActions lists it by name.
  QAction* paste = AddAction("actPaste", "Paste", {}, QKeySequence("Ctrl+V"), [p] { p->PastePlainText(); });
  paste->setShortcuts({QKeySequence("Ctrl+V"), QKeySequence("Shift+Ins")});
  AddEditorAction("actDelete", "Delete", {}, QKeySequence(Qt::Key_Delete), doceditor::cmdDelete);
  AddAction("actPasteWithFormatting", "Paste with Formatting", {}, QKeySequence("Ctrl+Shift+V"),
            [p] { p->PasteWithFormatting(); });
  AddAction("actSwitchToCodeEditor", "Switch To CodeEditor", {}, {}, [] {});

  // Short texts on the tool bars; menus and tips keep the captions.
  const std::pair<const char*, const char*> short_texts[] = {
      {"actBold", "B"},         {"actItalic", "I"},         {"actUnderline", "U"},     {"actStrikethrough", "S"},
      {"actClearFormatting", "Clear"}, {"actInlineCode", "Code"}, {"actBullets", "\u2022 List"},
      {"actNumbering", "1. List"}, {"actInsertLink", "Link"},   {"actInsertImage", "Image"}, {"actInsertCode", "{ }"},
      {"actGoToDeclaration", "Declaration"}};
  // The result of the lookup is used without a test, so each name in the table must belong to an
  // action created above.
  for (const auto& [name, text] : short_texts) Action(name)->setIconText(QString::fromUtf8(text));

  // Tool bars.
  general_bar_ = new QToolBar(this);
  general_bar_->setObjectName("tlbGeneralToolBar");
  general_bar_->addAction(Action("actGoBack"));
  general_bar_->addAction(Action("actGoForward"));
  history_menu_ = new QMenu(this);
  history_menu_->setObjectName("pmHistory");
  // The menu is filled anew each time it is about to open, so nothing has to update it when the
  // history changes.
  connect(history_menu_, &QMenu::aboutToShow, this, &TDocumentationEditorFrame::FillHistoryMenu);
  auto* history_button = new QToolButton(general_bar_);
  history_button->setObjectName("btnHistory");
  history_button->setText("History");
  history_button->setMenu(history_menu_);
  // The button has no action of its own; a click opens the menu directly.
  history_button->setPopupMode(QToolButton::InstantPopup);
  general_bar_->addWidget(history_button);
  general_bar_->addSeparator();
  general_bar_->addAction(Action("actReload"));
  general_bar_->addAction(Action("actGoToDeclaration"));

  inline_bar_ = new QToolBar(this);
  inline_bar_->setObjectName("InlineEditToolBar");
  for (const char* name : {"actSave", "actBold", "actItalic", "actUnderline", "actStrikethrough", "actClearFormatting"}) {
    inline_bar_->addAction(Action(name));
  }
  inline_bar_->addSeparator();
  inline_bar_->addAction(Action("actInlineCode"));
  inline_bar_->addSeparator();
  inline_bar_->addAction(Action("actBullets"));
  inline_bar_->addAction(Action("actNumbering"));
  inline_bar_->addSeparator();
  for (const char* name : {"actInsertLink", "actInsertTable", "actInsertImage"}) inline_bar_->addAction(Action(name));
  note_menu_ = new QMenu(this);
  note_menu_->setObjectName("pmNoteTypes");
  // The number is the note kind passed to the presenter and has nothing to do with the place in
  // the menu: Tip is kind 1 but comes fifth. A kind of -1 marks a separator.
  const std::pair<const char*, int> notes[] = {{"Note", 0},    {"Notes to Callers", 3}, {"Notes to Implementers", 2},
                                               {"Notes to Inheritors", 4}, {"Tip", 1},  {"-", -1},
                                               {"Warning", 6}, {"Caution", 5},          {"Important", 7},
                                               {"-", -1},      {"Security", 8},         {"-", -1},
                                               {"Delphi Note", 9}, {"C++ Builder Note", 10}};
  for (const auto& [caption, kind] : notes) {
    if (kind < 0) {
      note_menu_->addSeparator();
      continue;
    }
    QAction* item = note_menu_->addAction(QString::fromUtf8(caption));
    item->setData(kind);
    // The kind is copied into the lambda under the same name, because a structured binding cannot
    // be captured directly before C++20 and the table is gone once the constructor ends.
    connect(item, &QAction::triggered, this, [this, kind = kind] { Guard([&] { presenter_->InsertNote(kind); }); });
  }
  auto* note_button = new QToolButton(inline_bar_);
  note_button->setObjectName("btnInsertNote");
  // A click on the button itself inserts the plain note; the arrow beside it opens the menu with
  // the other kinds.
  note_button->setDefaultAction(Action("actInsertNote"));
  note_button->setMenu(note_menu_);
  note_button->setPopupMode(QToolButton::MenuButtonPopup);
  inline_bar_->addWidget(note_button);
  inline_bar_->addAction(Action("actInsertCode"));

  bars_ = new QWidget(this);
  // One row per band: the lens is narrow.
  auto* bars_layout = new QVBoxLayout(bars_);
  bars_layout->setContentsMargins(0, 0, 0, 0);
  bars_layout->setSpacing(0);
  bars_layout->addWidget(general_bar_);
  bars_layout->addWidget(inline_bar_);

  // Mode tabs.
  tabs_panel_ = new QWidget(this);
  tabs_panel_->setObjectName("pnlTabs");
  tabs_panel_->setFixedHeight(24);
  auto* tabs_layout = new QHBoxLayout(tabs_panel_);
  tabs_layout->setContentsMargins(0, 0, 0, 0);
  tabs_ = new QTabBar(tabs_panel_);
  tabs_->setObjectName("tsMode");
  tabs_->setShape(QTabBar::RoundedSouth);
  // The order matters: index 0 stands for preview and 1 for design, both in the handler below and
  // in ModeChanged.
  tabs_->addTab("Preview");
  tabs_->addTab(" Design ");
  tabs_->setToolTip(
      "Switches between Preview mode and Design mode.\r\nTo perform a quick switch, just press the middle mouse "
      "button above the documentation region.");
  tabs_layout->addWidget(tabs_);
  tabs_layout->addStretch(1);
  // Connected after the tabs are added. The first addTab makes that tab current and emits
  // currentChanged, which would otherwise call SetMode in the middle of construction.
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
    Guard([&] { presenter_->SetMode(index == 1 ? doceditor::TEditorMode::emDesign : doceditor::TEditorMode::emPreview); });
  });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bars_);
  // The stretch of 1 gives the page all spare height; bars and tabs keep their own.
  layout->addWidget(editor_, 1);
  layout->addWidget(tabs_panel_);

  // The page's context menu.
  page_menu_ = new QMenu(this);
  page_menu_->setObjectName("pmWebBrowser");
  // The menu's own items run the frame's actions: hiding an item must not
  // hide the tool bar's button of the same action.
  const auto item = [this](TPageMenuItem which, const char* action) {
    QAction* target = Action(action);
    // The text is copied once, so a caption changed later on the action does not reach this menu.
    QAction* entry = page_menu_->addAction(target->text());
    entry->setShortcuts(target->shortcuts());
    // The keys are here to be shown beside the entry. Limiting them to the menu widget keeps them
    // from competing with the same keys on the frame's actions, which Qt would treat as ambiguous.
    entry->setShortcutContext(Qt::WidgetShortcut);
    connect(entry, &QAction::triggered, target, &QAction::trigger);
    // Remembered with its kind so that UpdatePageMenu can decide on visibility each time the menu
    // opens.
    page_items_.append({which, entry});
  };
  item(TPageMenuItem::Back, "actGoBack");
  item(TPageMenuItem::Forward, "actGoForward");
  page_menu_->addSeparator();
  item(TPageMenuItem::GoToDeclaration, "actGoToDeclaration");
  page_menu_->addSeparator();
  item(TPageMenuItem::Undo, "actUndo");
  item(TPageMenuItem::Redo, "actRedo");
  page_menu_->addSeparator();
  item(TPageMenuItem::Cut, "actCut");
  item(TPageMenuItem::Copy, "actCopy");
  item(TPageMenuItem::Paste, "actPaste");
  item(TPageMenuItem::PasteWithFormatting, "actPasteWithFormatting");
  item(TPageMenuItem::Delete, "actDelete");
  page_menu_->addSeparator();
  item(TPageMenuItem::InlineCode, "actInlineCode");
  item(TPageMenuItem::ParameterReference, "actParamRef");
  page_menu_->addSeparator();
  item(TPageMenuItem::Hyperlink, "actInsertLink");
  page_menu_->addSeparator();
  connect(page_menu_, &QMenu::aboutToShow, this, &TDocumentationEditorFrame::UpdatePageMenu);
  editor_->PopupMenu = page_menu_;

  // Mouse plumbing on the page's own widgets.
  editor_->installEventFilter(this);
  for (QObject* child : editor_->children()) WatchPageWidget(child);

  // Comes after the load signal, the menu and the filters are connected, so that the first load is
  // already reported to PageLoaded.
  editor_->NavigateToPageFile();
  presenter_->SetActiveElement(std::nullopt);
  UpdateToolbars();
}

TDocumentationEditorFrame::~TDocumentationEditorFrame() {
  // The presenter goes before the page it drives.
  presenter_.reset();
}

QAction* TDocumentationEditorFrame::AddAction(const char* name, const QString& caption, const QString& hint,
                                              const QKeySequence& key, std::function<void()> run) {
  auto* action = new QAction(caption, this);
  // The object name is the key by which Action() finds it again.
  action->setObjectName(QString::fromLatin1(name));
  action->setToolTip(hint.isEmpty() ? caption : hint);
  action->setStatusTip(hint);
  if (!key.isEmpty()) action->setShortcut(key);
  // The page's keys reach the actions through the browser control.
  action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // Each command runs inside Guard, so code passed in here may throw.
  connect(action, &QAction::triggered, this, [this, run = std::move(run)] { Guard(run); });
  // Attaching the action to the frame makes its shortcut work there and puts it into the list that
  // Actions() returns.
  addAction(action);
  return action;
}

QAction* TDocumentationEditorFrame::AddEditorAction(const char* name, const QString& caption, const QString& hint,
                                                    const QKeySequence& key, int command) {
  QAction* action = AddAction(name, caption, hint, key, [this, command] { presenter_->ExecuteEditorCommand(command); });
  // The number is stored on the action as well as in the lambda, because UpdateActions reads it
  // back to decide what stays enabled in preview.
  action->setData(command);
  editor_actions_.append(action);
  return action;
}

QAction* TDocumentationEditorFrame::Action(const char* name) const {
  // Looks at direct children alone, which leaves out the entries owned by the menus. An unknown
  // name gives null, and the callers in this class use the result at once, so names must match
  // exactly.
  return findChild<QAction*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

QList<QAction*> TDocumentationEditorFrame::Actions() const { return actions(); }

// Runs a command and turns an exception into a log entry and a message to the host. Qt does not
// support exceptions that leave a slot and travel through its event loop, so calls from signals
// should go through here. It catches what derives from std::exception and nothing else.
void TDocumentationEditorFrame::Guard(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    base::LogError(kFrameLog, e, "Command failed");
    if (OnError) OnError(QString::fromUtf8(e.what()));
  }
}

void TDocumentationEditorFrame::ModeChanged() {
  // Without the block, setCurrentIndex would emit currentChanged and call SetMode on the
  // presenter, which has just announced this very change. It lasts until the method returns.
  const QSignalBlocker block(tabs_);
  UpdateToolbars();
  tabs_->setCurrentIndex(presenter_->IsDesignMode() ? 1 : 0);
}

// Because the frame is the receiver, Qt drops the queued call if the frame is destroyed before it
// runs.
void TDocumentationEditorFrame::PostNavigate() {
  // Out of the page's call: the navigation runs from the frame's own queue.
  QMetaObject::invokeMethod(this, [this] { Guard([&] { presenter_->DoNavigate(); }); }, Qt::QueuedConnection);
}

// isHidden tells what was set on the panel itself; isVisible would also be false whenever a parent
// window is not showing.
bool TDocumentationEditorFrame::GetTabsVisible() const { return !tabs_panel_->isHidden(); }
void TDocumentationEditorFrame::SetTabsVisible(bool visible) { tabs_panel_->setVisible(visible); }

void TDocumentationEditorFrame::SetToolbarVisible(bool visible) {
  // Remembered because UpdateToolbars works out the visibility again from this flag on each change
  // of mode.
  toolbar_visible_ = visible;
  bars_->setVisible(visible);
}

void TDocumentationEditorFrame::SetCompact(bool compact) {
  compact_ = compact;
  UpdateToolbars();
}

void TDocumentationEditorFrame::UpdateToolbars() {
  const bool design = presenter_->IsDesignMode();
  // In compact form the bars appear in design mode alone, and then just the inline bar. Otherwise
  // the general bar shows in both modes and the inline bar joins it in design. A host that has
  // switched the bars off gets none in any case.
  bars_->setVisible(toolbar_visible_ && !(compact_ && !design));
  general_bar_->setVisible(!compact_);
  inline_bar_->setVisible(design);
  Action("actSave")->setEnabled(design);
  UpdateActions();
}

void TDocumentationEditorFrame::UpdateActions() {
  const bool design = presenter_->IsDesignMode();
  Action("actGoBack")->setEnabled(presenter_->CanGoBack());
  Action("actGoForward")->setEnabled(presenter_->CanGoForward());
  Action("actGoToDeclaration")->setEnabled(presenter_->HasActiveElement());
  // Editing commands check the selection when they run; in preview only
  // Copy and Find do anything.
  for (QAction* action : editor_actions_) {
    const int command = action->data().toInt();
    // In preview, for example, Bold is disabled while Copy stays enabled; in design mode the whole
    // group is enabled.
    action->setEnabled(design || command == doceditor::cmdCopy || command == doceditor::cmdFind);
  }
  // These actions carry no command number, so the loop above does not reach them.
  for (const char* name : {"actInsertLink", "actInsertTable", "actInsertNote", "actInsertCode", "actInlineCode",
                           "actParamRef", "actTypeParamRef", "actPaste", "actPasteWithFormatting"}) {
    Action(name)->setEnabled(design);
  }
}

bool TDocumentationEditorFrame::IsFocusedFrame() const {
  QWidget* focus = QApplication::focusWidget();
  return focus != nullptr && (focus == editor_ || editor_->isAncestorOf(focus));
}

void TDocumentationEditorFrame::UpdatePageMenu() {
  bool selection = false;
  try {
    // An ordinary text selection and a single selected element both count. If the page cannot
    // answer, selection stays false and the menu still opens, with the items meant for no
    // selection.
    selection = browser_->HasSelection() || browser_->SelectedControlBlock().has_value();
  } catch (const std::exception&) {
  }
  // Refreshes the enabled state of the frame's actions, which the entries trigger; whether an
  // entry shows at all is decided separately below.
  UpdateActions();
  for (const auto& [which, entry] : page_items_) {
    entry->setVisible(doceditor::PageMenuItemVisible(which, selection, presenter_->IsDesignMode()));
  }
}

void TDocumentationEditorFrame::FillHistoryMenu() {
  // Clearing also deletes the entries of the previous opening, along with their connections.
  history_menu_->clear();
  for (const auto& row : doceditor::BuildHistoryMenu(presenter_->GetHistory())) {
    // Separator rows are dealt with before Entry is read.
    if (row.IsSeparator()) {
      history_menu_->addSeparator();
      continue;
    }
    QAction* item = history_menu_->addAction(QString::fromStdString(row.Entry->GetCaption()));
    item->setEnabled(row.Enabled);
    // The row ends with this pass of the loop, so the handler takes its own copy of the pointer.
    doceditor::IHistoryLocationPtr entry = row.Entry;
    connect(item, &QAction::triggered, this, [this, entry] { Guard([&] { presenter_->ShowHistoryEntry(entry); }); });
  }
}

void TDocumentationEditorFrame::PageLoaded(bool ok) {
  // A load that was stopped or failed (the engine's page process not up
  // yet, the page file not there) completed no page: the presenter asks
  // for its page again, or reports it.
  if (!ok) {
    Guard([&] { presenter_->PageLoadFailed(); });
    UpdateActions();
    return;
  }
  const QUrl url = editor_->url();
  // An unset address or an about: page is not the documentation, so the presenter is not told that
  // its document is ready. The blank page from Navigate passes this test, as it is loaded from the
  // page file.
  if (url.isEmpty() || url.scheme() == QLatin1String("about")) return;
  try {
    // Each load brings a new window without the handlers, so the script is installed again; its
    // own flag stops a second installation in the same window. It runs before the presenter hears
    // of the page, so that edits are noted from the start. If it fails, the page is still put to
    // use.
    editor_->ExecuteScript(QString::fromUtf8(kFramePageScript));
  } catch (const std::exception& e) {
    base::LogError(kFrameLog, e, "The page script did not run");
  }
  presenter_->SetDocumentReady();
  UpdateActions();
  // Comes after SetDocumentReady, because the focus can be set just in a page the presenter knows
  // to be there.
  Guard([&] { presenter_->FocusSummaryIfPending(); });
}

void TDocumentationEditorFrame::WatchPageWidget(QObject* child) {
  // A child reported by ChildAdded may still be under construction, so it is asked for nothing
  // beyond what QObject itself knows.
  if (child->isWidgetType()) child->installEventFilter(this);
}

// Tidies the selection that a double click has made. On a link, its whole text is selected.
// Elsewhere trailing blanks are cut: for "Adds " ending at offset 5 the end moves to 4. A
// selection of blanks alone is left as it is, and when the blanks do not all lie in the last text
// node, the end is moved back one character at a time. A script failure is ignored, as the page's
// own selection then stands.
void TDocumentationEditorFrame::SelectAtCursor(const QPoint& position) {
  try {
    editor_->ExecuteScript(
        QStringLiteral("var x = %1, y = %2;").arg(position.x()).arg(position.y()) + QStringLiteral(R"(
var s = window.getSelection();
if (s && s.rangeCount && s.type === 'Range') {
  var el = document.elementFromPoint(x, y);
  var a = el && el.closest ? el.closest('a') : null;
  if (a) {
    var r = document.createRange(); r.selectNodeContents(a); s.removeAllRanges(); s.addRange(r);
  } else {
    var t = s.toString(); var m = t.match(/[\s\u00a0]+$/);
    if (m && m[0].length < t.length) {
      var r2 = s.getRangeAt(0).cloneRange();
      var text = r2.endContainer;
      if (text.nodeType === 3 && r2.endOffset >= m[0].length) {
        r2.setEnd(text, r2.endOffset - m[0].length); s.removeAllRanges(); s.addRange(r2);
      } else {
        for (var i = 0; i < m[0].length; i++) s.modify('extend', 'backward', 'character');
      }
    }
  }
})"));
  } catch (const std::exception&) {
  }
}

bool TDocumentationEditorFrame::eventFilter(QObject* watched, QEvent* event) {
  // The engine may create or replace its widgets after the constructor has run; each new one is
  // watched as it arrives.
  if (watched == editor_ && event->type() == QEvent::ChildAdded) {
    WatchPageWidget(static_cast<QChildEvent*>(event)->child());
    return false;
  }
  // Other events of the control itself are not looked at, so a press that a child passes up to its
  // parent is not counted twice.
  if (watched == editor_) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::MiddleButton) {
        Guard([&] { presenter_->SwitchMode(); });
        // The event ends here and the page does not see the middle button. A double-click event
        // switches the mode as well, so quick clicks are not lost.
        return true;
      }
      // Presses are counted as the page counts them (a second press soon
      // after the first is a double click); the window system's extra
      // double-click event adds nothing.
      if (mouse->button() != Qt::LeftButton || event->type() == QEvent::MouseButtonDblClick) break;
      // Cut to 32 bits, which wraps round after about 49 days. The unsigned subtraction below
      // still gives the right distance: from 0xFFFFFFF0 to 0x10 is 32 milliseconds.
      const auto now = static_cast<uint32_t>(mouse->timestamp());
      // With an interval of 500, presses at 1000 and 1200 make the second one a candidate for a
      // double click. If the tracker then reports Double, a third press at 1300 starts afresh,
      // because after_double_ is set.
      const bool dbl = !after_double_ && have_press_ &&
                       static_cast<uint32_t>(now - last_press_) < static_cast<uint32_t>(QApplication::doubleClickInterval());
      have_press_ = true;
      last_press_ = now;
      // The tracker has the last word: the timing is just its input, and its answer decides what
      // happens next and is remembered for the following press.
      const auto click = clicks_.LeftButton(dbl, now);
      after_double_ = click == doceditor::TClickTracker::TClick::Double;
      if (click == doceditor::TClickTracker::TClick::Double) {
        // The page selects first; the selection is adjusted afterwards.
        const QPoint at = mouse->position().toPoint();
        // The position is captured by value because the event no longer exists when the timer
        // fires. Tying the timer to the frame cancels the call if the frame is destroyed within
        // the 60 milliseconds.
        QTimer::singleShot(60, this, [this, at] { SelectAtCursor(at); });
      }
      break;
    }
    default:
      break;
  }
  // Left and right presses go on to the page, which needs them for its own selection and menus.
  return false;
}

}  // namespace extension::qt
