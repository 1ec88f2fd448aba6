/*
 * Shows the documentation of one active element in a browser and sends the user's edits back to
 * the doc provider. A reload has the provider write the page into a file of this presenter, then
 * navigates the browser there; edits are marked in Modified and PendingMemberId and saved by a
 * timer, or before the element or mode changes. Loads end asynchronously, so each carries a
 * generation number that tells a superseded answer from the current one, and reaches the presenter
 * through a shared pointer that the destructor nulls. The view and the browser may both be null.
 */
#include "extension/doceditor/presenter.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "extension/base/exceptions.h"
#include "extension/base/json_writer.h"
#include "extension/base/log.h"
#include "extension/base/main_thread.h"
#include "extension/base/threading.h"
#include "extension/base/xml.h"
#include "extension/commands/command_utils.h"
#include "extension/commands/page_file.h"
#include "extension/jsonrpc/file_uri.h"
#include "extension/lsp/doc_provider.h"
#include "extension/tessel/utils.h"
#include "platform/ide/services.h"
#include "support/core/name_hash.h"
#include "support/xmldom/document.h"

namespace extension::doceditor {

namespace {

constexpr std::string_view kPresenterLog = "DocEditor";

// The reference confirmed last in a hyperlink dialog since the extension
// was loaded (the next dialog offers it).
std::string& PresenterLastReference() {
  static std::string reference;
  return reference;
}

std::atomic<unsigned> presenter_page_counter{0};

std::string PresenterTrim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// The innermost message of a failure: what the server said, not "Task error.".
std::string PresenterErrorText(const std::exception_ptr& error) {
  std::exception_ptr current = error;
  // Each round unwraps one aggregate and follows only its first inner exception. Nesting deeper
  // than 16 levels ends in the fallback text instead of walking on.
  for (int depth = 0; depth < 16 && current; ++depth) {
    try {
      std::rethrow_exception(current);
    } catch (const base::EAggregateException& aggregate) {
      if (aggregate.InnerExceptionCount() == 0) return aggregate.Message();
      current = aggregate.InnerExceptions(0);
    } catch (const base::Exception& e) {
      return e.Message();
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  return "Unknown error";
}

// Reads the aggregate stored in the task without rethrowing it, then unwraps its first inner
// exception. A task without a stored exception still yields a text, so the error page is never
// blank.
std::string PresenterTaskErrorText(const std::shared_ptr<base::ITask<>>& task) {
  const base::EAggregateException* stored = task->GetException();
  if (stored == nullptr) return "Unknown error";
  if (stored->InnerExceptionCount() == 0) return stored->Message();
  return PresenterErrorText(stored->InnerExceptions(0));
}

// The version counts here but the location does not: the same element in a newer document version
// is loaded again, while one that differs only in its range is taken as unchanged.
bool PresenterSameElement(const TDocElementInfo& a, const TDocElementInfo& b) {
  return a.ElementId == b.ElementId && a.TextDocument.fUri == b.TextDocument.fUri &&
         a.TextDocument.fVersion == b.TextDocument.fVersion;
}

}  // namespace

// A page of one message: a heading line and the text, wrapped (a parser's
// message is one long line), both escaped.
std::string PresenterMessagePage(const std::string& heading, const std::string& text) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
         "body { font-family: sans-serif; font-size: 10pt; margin: 8px 12px; }"
         " pre { white-space: pre-wrap; overflow-wrap: anywhere; font-size: 9pt; margin: 6px 0; }"
         "</style></head><body><p class=\"load-error-place\">" +
         base::EscapeXml(heading) + "</p><pre class=\"load-error\">" + base::EscapeXml(text) + "</pre></body></html>";
}

// Takes the part after the first bar, or the whole cref without one, and turns braces into angle
// brackets: both X|TList{T} and TList{T} give TList<T>.
std::string LinkTextFromCref(std::string_view cref) {
  const size_t bar = cref.find('|');
  std::string text(bar == std::string_view::npos ? cref : cref.substr(bar + 1));
  for (char& c : text) {
    if (c == '{') c = '<';
    else if (c == '}') c = '>';
  }
  return text;
}

// Unlike PresenterSameElement this leaves out the document version, so a history entry still
// matches its element after the document has changed.
bool TElementLocation::Equals(const IHistoryLocation& other) const {
  const auto* element = dynamic_cast<const TElementLocation*>(&other);
  return element != nullptr && element->info_.TextDocument.fUri == info_.TextDocument.fUri &&
         element->info_.ElementId == info_.ElementId;
}

TDocEditorPresenter::TDocEditorPresenter(platform::ide::IIdeServices& ide, std::unique_ptr<IDocHistory> history,
                                         const std::string& data_dir)
    : ide_(ide),
      History(std::move(history)),
      SaveTimer(ide.CreateTimer()),
      self_(std::make_shared<TDocEditorPresenter*>(this)) {
  SaveTimer->SetEnabled(false);
  // Each edit restarts the timer, so this is the pause in milliseconds after the last edit, not a
  // fixed saving rhythm.
  SaveTimer->SetInterval(400);
  SaveTimer->SetOnTimer([this] { SaveTimerTimer(); });
  // The process id keeps two running processes apart and the counter two presenters in one
  // process: the first presenter of process 4711 writes Start-4711-1.html. The name is appended
  // directly, so data_dir must end with a separator.
  page_file_ = data_dir + fmt::format("Start-{}-{}.html", static_cast<long>(::getpid()), ++presenter_page_counter);
}

// The shared self pointer is nulled first, so that a load or resolve answer arriving later finds
// nobody to call. Pending edits are not saved here; an owner that wants them kept must flush
// before destroying the presenter.
TDocEditorPresenter::~TDocEditorPresenter() {
  *self_ = nullptr;
  SaveTimer->SetOnTimer({});
  SaveTimer->SetEnabled(false);
  // The overload with an error code keeps a missing or locked page file from throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove(page_file_, ignored);
}

std::string TDocEditorPresenter::PageUrl() const { return jsonrpc::FilePathToUri(page_file_); }

// Both pointers are borrowed and may be null; they are not deleted here and must stay valid until
// they are replaced.
void TDocEditorPresenter::SetView(IDocEditorView* view, IDocBrowser* browser) {
  View = view;
  Browser = browser;
}

void TDocEditorPresenter::SetActiveElement(const std::optional<TDocElementInfo>& element) {
  base::LogDebug(kPresenterLog, "Enter SetActiveElement");
  if (ActiveElement && element && PresenterSameElement(*ActiveElement, *element)) {
    base::LogDebug(kPresenterLog, "SetActiveElement Discarded");
    return;
  }
  // Must come before the assignment: a save is sent under the id and document of ActiveElement, so
  // flushing later would store the old page's text under the new element.
  FlushChanges();
  ActiveElement = element;
  if (element) {
    base::LogDebug(kPresenterLog, "Set active element: `{}`", element->ElementId);
    History->Add(std::make_shared<TElementLocation>(*element));
  } else {
    base::LogDebug(kPresenterLog, "Set active element: nil.");
  }
  Reload();
}

void TDocEditorPresenter::Reload() {
  FlushChanges();
  // Handled after the flush, which does nothing outside design mode. The mode is set directly
  // because SetMode would call Reload again.
  if (DesignOnNextReload) {
    DesignOnNextReload = false;
    Mode = TEditorMode::emDesign;
    ModeChanged();
  }
  ErrorPageShown_ = false;
  base::LogDebug(kPresenterLog, "Reload documentation");
  // Raised even when there is no element, so that a load still running for the previous one cannot
  // replace the blank page.
  const uint64_t generation = ++load_generation_;
  if (!ActiveElement) {
    NavigatePage("about:blank");
    return;
  }
  DocumentReady = false;
  // The browser still holds the previous page until the provider answers. With this flag down,
  // SetDocumentReady and PageLoadFailed ignore events of that old page.
  page_navigated_ = false;
  lsp::TLoadDocumentationParams params;
  params.TextDocument.fUri = ActiveElement->TextDocument.fUri;
  params.ElementId = ActiveElement->ElementId;
  params.Mode = IsDesignMode() ? "design" : "preview";
  params.Layout = Layout == TEditorLayout::elNormal ? "normal" : "compact";
  params.ContentEditable = IsDesignMode();
  // The task carries no result: the page itself goes to this path, and LoadFinished only has to
  // navigate there.
  params.OutputPath = page_file_;
  auto task = DocProvider->LoadDocumentation(params, base::TCancellationToken{});
  task->ContinueWith(
      [self = self_, generation](const std::shared_ptr<base::ITask<>>& load) {
        std::optional<std::string> error;
        if (load->GetIsFaulted()) error = PresenterTaskErrorText(load);
        // The error is captured by reference, which holds only because this call returns after the
        // lambda has run. A queued call would need its own copies, as in GoToDeclaration.
        base::SynchronizeWithMainThread([&] {
          if (*self != nullptr) (*self)->LoadFinished(generation, error);
        });
      },
      base::TTaskContinuationOptions::NotOnCanceled);
}

void TDocEditorPresenter::LoadFinished(uint64_t generation, const std::optional<std::string>& error) {
  // A newer reload has been asked for: its page is the one to show.
  if (generation != load_generation_) {
    base::LogDebug(kPresenterLog, "Dropped the answer of a superseded load");
    return;
  }
  if (error) {
    // The message overwrites the page file, so the navigation below is the same for success and
    // failure. ErrorPageShown_ then keeps SaveChanges from sending the message's HTML to the
    // provider as documentation.
    commands::WriteUtf8TextFile(page_file_, PresenterMessagePage(LoadErrorHeading(), *error));
    ErrorPageShown_ = true;
  }
  if (Browser == nullptr) return;
  // At once, also while the page before still loads: the new load replaces
  // it. Stopping it first (after a bounded wait, which a slow machine's
  // first engine start outlasts) loses the page: the engine then reports
  // only the stopped load, never the one asked for after it.
  NavigatePage(PageUrl());
  Modified = false;
}

// Remembers the address and starts counting attempts, so that PageLoadFailed can ask for the same
// page again. From here on, ready and failure events count as belonging to this page.
void TDocEditorPresenter::NavigatePage(const std::string& url) {
  page_target_ = url;
  page_load_attempts_ = 1;
  DocumentReady = false;
  if (Browser != nullptr) Browser->Navigate(url);
  page_navigated_ = true;
}

void TDocEditorPresenter::PageLoadFailed() {
  // A load of an earlier page, or one ending after the page was shown (a
  // refused link), is not the page's.
  if (!page_navigated_ || DocumentReady || Browser == nullptr || page_target_.empty()) return;
  // The first navigation already counts as attempt 1, so the limit is the total number of tries: a
  // limit of 3 would mean two repeats.
  if (page_load_attempts_ < kPageLoadAttempts) {
    ++page_load_attempts_;
    base::LogDebug(kPresenterLog, "The page's load ended without the page; attempt {}", page_load_attempts_);
    Browser->Navigate(page_target_);
    return;
  }
  const std::string text = fmt::format(
      "The documentation page did not load in the browser ({} attempts): {}. Reload the page to try again.",
      page_load_attempts_, page_file_);
  // With the target gone, further failure events for this page return early and the error is
  // reported just once, until the next NavigatePage sets a target again.
  page_target_.clear();
  base::LogError(kPresenterLog, "{}", text);
  if (OnError) OnError(text);
}

std::string TDocEditorPresenter::LoadErrorHeading() const {
  if (!ActiveElement) return "The documentation cannot be shown:";
  std::string place = std::filesystem::path(jsonrpc::UriToFilePath(ActiveElement->TextDocument.fUri)).filename().string();
  const jsonrpc::TRange& range = ActiveElement->Location.Range;
  // Positions are 1-based here; a unit's or project's page has none.
  if (range.fStartPos.fLine > 0) place += fmt::format(", line {}", range.fStartPos.fLine);
  return fmt::format("The documentation of {} ({}) cannot be shown:", ActiveElement->ElementId, place);
}

void TDocEditorPresenter::ShowMessagePage(const std::string& text) {
  // A save must not start for a page that is about to be replaced by the message.
  SaveTimer->SetEnabled(false);
  // A load still on its way shows nothing over the message.
  ++load_generation_;
  commands::WriteUtf8TextFile(page_file_, PresenterMessagePage("The documentation cannot be shown:", text));
  ErrorPageShown_ = true;
  DocumentReady = false;
  page_navigated_ = false;
  if (Browser == nullptr) return;
  // At once: a page still loading is replaced, and the main thread is not
  // held while the page of a server that is gone finishes.
  NavigatePage(PageUrl());
}

void TDocEditorPresenter::SetMode(TEditorMode mode) {
  if (mode == Mode) return;
  // Flushed while the old mode is still set: after a switch to preview FlushChanges would skip the
  // edits made in design mode.
  FlushChanges();
  Mode = mode;
  ModeChanged();
  Reload();
}

void TDocEditorPresenter::SwitchMode() {
  SetMode(IsDesignMode() ? TEditorMode::emPreview : TEditorMode::emDesign);
}

void TDocEditorPresenter::ModeChanged() {
  // The page for the new mode is not loaded yet, so the focus is only noted here and set later by
  // FocusSummaryIfPending. Entering preview withdraws an earlier wish.
  FocusSummaryPending = IsDesignMode();
  if (View != nullptr) View->ModeChanged();
}

void TDocEditorPresenter::GoBack() {
  if (!History->CanGoBack()) return;
  History->GoBack();
  NavigateTo(History->Current());
}

void TDocEditorPresenter::GoForward() {
  if (!History->CanGoForward()) return;
  History->GoForward();
  NavigateTo(History->Current());
}

void TDocEditorPresenter::ShowHistoryEntry(const IHistoryLocationPtr& location) {
  // Saved before the history moves, while ActiveElement still names the element that was edited.
  SaveChanges(false);
  History->Add(location);
  NavigateTo(location);
}

// Opens the entry's source position in the code editor; it does not load the entry's page itself.
// An entry that is not an element location is ignored.
void TDocEditorPresenter::NavigateTo(const IHistoryLocationPtr& location) {
  const auto* element = dynamic_cast<const TElementLocation*>(location.get());
  if (element != nullptr) NavigateToLocation(element->GetElementInfo().Location, true);
}

// Asks the provider for the position instead of using the one stored in ActiveElement. A failed
// request or an empty answer leaves the editor where it is.
void TDocEditorPresenter::GoToDeclaration() {
  if (!ActiveElement) return;
  lsp::TResolveElementParams params{ActiveElement->TextDocument, ActiveElement->ElementId};
  auto task = DocProvider->ResolveElement(params, base::TCancellationToken{});
  task->ContinueWith(
      [self = self_](const std::shared_ptr<base::ITask<std::optional<jsonrpc::TSymbolLocation>>>& resolve) {
        if (resolve->GetStatus() != base::TTaskStatus::tsRanToCompletion) return;
        std::optional<jsonrpc::TSymbolLocation> location = resolve->GetResult();
        if (!location) return;
        // The location is copied into the lambda, because the queued call may run after this
        // continuation has returned.
        base::QueueToMainThread([self, location = *location] {
          if (*self != nullptr) (*self)->NavigateToLocation(location, true);
        });
      },
      base::TTaskContinuationOptions::NotOnCanceled);
}

void TDocEditorPresenter::NavigateToLocation(const jsonrpc::TSymbolLocation& location, bool activate) {
  const std::string file_name = jsonrpc::UriToFilePath(location.Uri);
  auto view = tessel::OpenEditView(ide_, file_name);
  if (!view) return;
  if (activate) tessel::ShowEditView(view);
  // The selection range, when there is one, wins over the range of the whole declaration.
  const jsonrpc::TRange range = location.SelectionRange.value_or(location.Range);
  const platform::ide::TOTACharPos char_pos{range.fStartPos.fCharIndex, range.fStartPos.fLine};
  const platform::ide::TOTAEditPos pos = tessel::CharPosToEditPos(view, char_pos);
  // Centre the target line, counting only the lines that folding leaves
  // visible.
  view->SetCursorPos(pos);
  view->MoveViewToCursor();
  const int32_t half = view->ViewSize().Line / 2;
  const auto control = view->EditControl();
  int32_t line = pos.Line;
  for (int32_t i = 0; i < half && line > 1; ++i) {
    line = control ? control->GetPreviousUnElidedLine(line) : line - 1;
  }
  // The edit control may answer a line below 1 when nothing visible precedes; the scroll position
  // is then left alone.
  if (line > 0) view->SetTopLeft(line, 1);
  view->Paint();
}

void TDocEditorPresenter::SetDocumentReady() {
  if (page_navigated_) DocumentReady = true;
}

void TDocEditorPresenter::FocusSummaryIfPending() {
  if (!FocusSummaryPending) return;
  // Cleared before the call, because FocusSummary sets the flag again when the document is not
  // ready yet.
  FocusSummaryPending = false;
  FocusSummary();
}

// Before the page is ready this only notes the wish and answers false. Once it is ready, a browser
// failure also answers false, but nothing stays pending.
bool TDocEditorPresenter::FocusSummary() {
  if (!DocumentReady) {
    FocusSummaryPending = true;
    return false;
  }
  try {
    const bool focused = Browser != nullptr && Browser->HasDocument() && Browser->FocusElement("summaryContent");
    if (focused) base::LogDebug(kPresenterLog, "Focused the summary");
    return focused;
  } catch (const std::exception&) {
    return false;
  }
}

void TDocEditorPresenter::RefocusActiveElement() {
  if (Browser != nullptr) Browser->RefocusActiveElement();
}

// Forgets both kinds of edit, the whole page's and the single member's, so that the next flush
// finds nothing to send.
void TDocEditorPresenter::DiscardChanges() {
  SaveTimer->SetEnabled(false);
  PendingMemberId.clear();
  Modified = false;
}

// Saves the page's edits first, then the summary of the pending member. Each mark is cleared only
// after its save has returned, so when a save throws the edits stay marked for the next flush.
// With force the page is sent even if unmodified, though never an error page.
void TDocEditorPresenter::SaveChanges(bool force) {
  SaveTimer->SetEnabled(false);
  if (!IsDesignMode()) return;
  if (force || Modified) {
    if (!ErrorPageShown_ && Browser != nullptr && Browser->HasDocument()) {
      SaveDocument();
      Modified = false;
    }
  }
  if (!PendingMemberId.empty()) {
    SaveMember(PendingMemberId);
    PendingMemberId.clear();
  }
}

void TDocEditorPresenter::FlushChanges() {
  if (IsDesignMode() && IsModified()) SaveChanges(false);
}

// An edit the page has recorded but not yet reported leaves Modified unset, and FlushChanges alone
// would pass over it. The page is therefore asked first.
void TDocEditorPresenter::FlushPageEdits() {
  if (IsDesignMode() && !ErrorPageShown_ && ActiveElement && Browser != nullptr && Browser->TakePageEdits())
    Modified = true;
  FlushChanges();
}

void TDocEditorPresenter::SaveTimerTimer() {
  // Makes the timer fire once per pause: a save that fails is not repeated until another edit or
  // flush comes.
  SaveTimer->SetEnabled(false);
  try {
    SaveChanges(false);
  } catch (const std::exception& e) {
    // A timer has nobody to raise to: the host shows it.
    const std::string text = PresenterErrorText(std::current_exception());
    base::LogError(kPresenterLog, e, "Saving documentation failed: {}", text);
    if (OnError) OnError(text);
  }
}

// Blocks until the provider has answered, so the resulting edit is handed to ApplyEdit before the
// caller goes on to replace the page. ActiveElement is read unchecked; SaveDocument and SaveMember
// both test it first.
void TDocEditorPresenter::SendSave(const std::string& element_id, const std::string& html, bool is_summary) {
  lsp::TSaveDocumentationParams params;
  params.TextDocument = ActiveElement->TextDocument;
  params.ElementId = element_id;
  params.Html = html;
  params.IsSummary = is_summary;
  params.Format.MaxWidth = commands::GetEditorRightMargin(ide_);
  auto task = DocProvider->SaveDocumentation(params, base::TCancellationToken{});
  base::WaitForTaskWithProgress(task, {}, 300);
  const jsonrpc::TWorkspaceEdit edit = task->GetResult();
  if (ApplyEdit) ApplyEdit(edit);
}

// Relies on SaveChanges having checked that the browser exists and holds a document.
void TDocEditorPresenter::SaveDocument() {
  if (!ActiveElement) throw base::EAssertionFailed("ActiveElement is not set.");
  // The page's own record of edits is taken by this save: the HTML read
  // next holds them.
  (void)Browser->TakePageEdits();
  const std::optional<std::string> html = Browser->DocumentHtml();
  if (!html) return;
  base::LogDebug(kPresenterLog, "Saving documentation");
  SendSave(ActiveElement->ElementId, *html, false);
  base::LogDebug(kPresenterLog, "Saved documentation");
  if (RefocusAfterSave && !Browser->Focused()) FocusSummary();
}

void TDocEditorPresenter::SaveMember(const std::string& id) {
  SaveTimer->SetEnabled(false);
  if (!ActiveElement || Browser == nullptr) return;
  // The page knows the member by its full id, while the provider is sent the id that
  // StripCrefPrefix returns.
  const std::optional<std::string> html = Browser->MemberHtml(id);
  if (!html) return;
  SendSave(commands::StripCrefPrefix(id), *html, true);
}

void TDocEditorPresenter::MarkAsModified() {
  if (!IsDesignMode()) return;
  Modified = true;
  // Switching off and on starts the 400 ms anew: with edits at 0 and 300 ms the save comes at 700
  // ms.
  SaveTimer->SetEnabled(false);
  SaveTimer->SetEnabled(true);
}

void TDocEditorPresenter::NotifyMemberModified(const std::string& id) {
  SaveTimer->SetEnabled(false);
  // Only one member can be pending. An edit to another member saves the previous one at once,
  // while further edits to the same member just restart the timer.
  if (!PendingMemberId.empty() && !support::names_equal(PendingMemberId, id)) {
    // Copied because the field is cleared before the save uses the id.
    const std::string previous = PendingMemberId;
    PendingMemberId.clear();
    SaveMember(previous);
  }
  PendingMemberId = id;
  SaveTimer->SetEnabled(true);
}

// Stores the link and lets the view post the navigation, so the page's event handler returns
// before DoNavigate acts. Only one link is kept: a second request before then replaces the first.
void TDocEditorPresenter::RequestNavigate(const std::string& link) {
  FlushChanges();
  NavigateLink = link;
  if (View != nullptr) View->PostNavigate();
}

void TDocEditorPresenter::DoNavigate() {
  if (OnNavigate) OnNavigate(NavigateLink);
}

// The gate for commands that change the page: it answers none in preview, without a browser,
// outside an editable region and when the browser throws. A result implies that Browser is set,
// which is why callers use it afterwards without a test.
std::optional<TPageSelection> TDocEditorPresenter::SelectionInEditableRegion() {
  if (!IsDesignMode() || Browser == nullptr) return std::nullopt;
  try {
    auto selection = Browser->Selection();
    if (selection && selection->Editable) return selection;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

void TDocEditorPresenter::ExecuteEditorCommand(int command) {
  if (Browser == nullptr || !Browser->HasCommandTarget()) return;
  // A selected block is handled before the ordinary selection. A note is removed by both cut and
  // delete without running the browser's command; other blocks are selected as a whole and then
  // given the command.
  if (IsDesignMode() && (command == cmdCopy || command == cmdCut || command == cmdDelete)) {
    const std::optional<std::string> block = Browser->SelectedControlBlock();
    if (block) {
      if (*block == "note") {
        // Copy leaves a selected note alone.
        if (command == cmdCopy) return;
        Browser->RemoveSelectedControlBlock();
      } else {
        Browser->SelectControlBlock();
        Browser->ExecCommand(command);
        if (command == cmdCopy) return;
      }
      NotifyPageModified();
      return;
    }
  }
  // Copy and find change nothing and work anywhere on the page, also in preview; other commands
  // need an editable selection.
  if (command == cmdCopy || command == cmdFind || SelectionInEditableRegion()) {
    Browser->ExecCommand(command);
    if (command != cmdCopy && command != cmdFind) NotifyPageModified();
  }
}

TCommandStatus TDocEditorPresenter::UpdateEditorCommand(int command) {
  TCommandStatus off;
  if (Browser == nullptr || Browser->IsBusy() || !Browser->HasCommandTarget()) return off;
  const TCommandStatus status = Browser->QueryCommand(command);
  if (!status.Supported) return off;
  // For a selected block a fixed status replaces the browser's own, provided the browser supports
  // the command at all.
  if (IsDesignMode() && (command == cmdCopy || command == cmdCut || command == cmdDelete) &&
      Browser->SelectedControlBlock()) {
    return TCommandStatus{true, true, false};
  }
  if (command == cmdCopy || command == cmdFind || SelectionInEditableRegion()) return status;
  return off;
}

bool TDocEditorPresenter::CanInsert() { return IsDesignMode() && SelectionInEditableRegion().has_value(); }

bool TDocEditorPresenter::HasSelection() { return Browser != nullptr && Browser->HasSelection(); }

// Replaces the selection with its escaped plain text between the two tags, so formatting inside
// the selection is lost.
void TDocEditorPresenter::WrapSelection(const char* open, const char* close) {
  const auto selection = SelectionInEditableRegion();
  if (!selection) return;
  InsertHtml(std::string(open) + commands::EscapeHtml(selection->Text) + close);
}

void TDocEditorPresenter::InsertInlineCode() { WrapSelection("<code class=\"inline\">", "</code>"); }
void TDocEditorPresenter::InsertParamRef() { WrapSelection("<span class=\"paramref\">", "</span>"); }
void TDocEditorPresenter::InsertTypeParamRef() { WrapSelection("<span class=\"typeparamref\">", "</span>"); }

void TDocEditorPresenter::InsertHtml(const std::string& html) {
  if (!IsDesignMode() || Browser == nullptr) return;
  Browser->PasteHtml(html);
  NotifyPageModified();
}

// Tells the page's script about the change; Modified itself is not touched here.
void TDocEditorPresenter::NotifyPageModified() {
  if (Browser != nullptr) Browser->ExecuteScript("notifyModified()");
}

// The insert commands edit the page: a preview page is read-only and has
// none of their scripts.
void TDocEditorPresenter::InsertCode() {
  if (IsDesignMode() && Browser != nullptr) Browser->ExecuteScript("insertCode()");
}

void TDocEditorPresenter::InsertTable() {
  if (IsDesignMode() && Browser != nullptr) Browser->ExecuteScript("insertDefinitionTable()");
}

void TDocEditorPresenter::InsertNote(int kind) {
  // Tested before the mode, so a missing configuration raises even for a preview page.
  if (!XmlDocConfiguration) throw base::EAssertionFailed("XmlDocConfiguration is not initialized.");
  if (!IsDesignMode() || kind < 0 || kind >= static_cast<int>(std::size(kNoteKinds)) || Browser == nullptr) return;
  const std::string name = kNoteKinds[kind];
  // Answers none both for a query that fails and for one that finds nothing, so a kind without a
  // title or an icon in the configuration inserts no note.
  const auto text_of = [&](const std::string& xpath) -> std::optional<std::string> {
    auto nodes = XmlDocConfiguration->select_nodes(xpath);
    if (!nodes || nodes->empty()) return std::nullopt;
    return nodes->front().text();
  };
  const auto title = text_of(fmt::format("//configuration/notes/{}/title", name));
  const auto icon = text_of(fmt::format("//configuration/notes/{}/iconUri", name));
  if (!title || !icon) return;
  // The arguments travel as JSON strings: a title may hold quotes.
  std::string script = "insertNote(";
  base::TJsonWriter::AppendQuoted(script, name);
  script += ", ";
  base::TJsonWriter::AppendQuoted(script, *title);
  script += ", ";
  base::TJsonWriter::AppendQuoted(script, *icon);
  script += ")";
  Browser->ExecuteScript(script);
}

// Fills the dialog from the selection, and after confirmation builds the replacement from the
// dialog's answer. Cancelling leaves the page's content as it was and returns the focus.
void TDocEditorPresenter::InsertLink() {
  const auto selection = SelectionInEditableRegion();
  if (!selection || !CreateHyperlinkDialog) return;
  std::unique_ptr<IHyperlinkDialog> dialog = CreateHyperlinkDialog();
  if (!dialog) return;
  if (OnInitStructureView) OnInitStructureView(dialog.get());
  const std::string& table = selection->TableId;
  const bool in_table = table == "exceptions" || table == "seealso";
  if (in_table) {
    dialog->HideDisplayName();
    dialog->HideLangWord();
    if (table == "exceptions") dialog->HideUri();
    // In these tables the whole cell is selected, so that the insertion below replaces its content
    // instead of adding to it.
    Browser->SelectEditableCell();
  }
  const bool is_link = selection->TagName == "a";
  if (is_link && selection->ClassName == "seecref") {
    dialog->SetLinkType(TLinkType::ltReference);
    dialog->SetReference(selection->Title);
    // The display name is filled only when the link's text differs from the one its reference
    // would produce; left empty, it is derived again from the target below.
    if (!support::names_equal(selection->ElementText, LinkTextFromCref(selection->Title))) {
      dialog->SetDisplayName(PresenterTrim(selection->ElementText));
    }
  } else if (is_link && selection->ClassName == "seelangword" && !in_table) {
    dialog->SetLinkType(TLinkType::ltLangWord);
    dialog->SetLangWord(selection->Title);
  } else if (is_link && !in_table) {
    dialog->SetLinkType(TLinkType::ltUri);
    dialog->SetUri(selection->Href);
    dialog->SetDisplayName(selection->ElementText);
  } else if (!is_link && !PresenterTrim(selection->Text).empty()) {
    const std::string text = PresenterTrim(selection->Text);
    dialog->SetDisplayName(text);
    // A colon marks the text as an address: mailto:someone is offered as a URI, TFoo.Bar as a
    // reference.
    if (text.find(':') != std::string::npos) {
      dialog->SetLinkType(TLinkType::ltUri);
      dialog->SetUri(text);
    } else {
      dialog->SetLinkType(TLinkType::ltReference);
      dialog->SetReference(text);
    }
  }
  // The last confirmed reference is offered whenever the field is still empty, also when the
  // dialog opens for a URI or a language word.
  if (dialog->GetReference().empty() && !PresenterLastReference().empty()) {
    dialog->SetReference(PresenterLastReference());
  }
  if (!dialog->ShowModal()) {
    RefocusActiveElement();
    return;
  }
  const TLinkType type = dialog->GetLinkType();
  const std::string target = dialog->GetTarget();
  if (type == TLinkType::ltReference) PresenterLastReference() = target;
  std::string display = PresenterTrim(dialog->GetDisplayName());
  if (display.empty()) display = type == TLinkType::ltReference ? LinkTextFromCref(target) : target;
  std::string content;
  // A see-also cell takes the bare target as text. Every other place, the exceptions table
  // included, gets an anchor.
  if (table == "seealso") {
    content = commands::EscapeHtml(target);
  } else {
    const char* css = type == TLinkType::ltReference ? "seecref" : type == TLinkType::ltLangWord ? "seelangword" : "";
    // Only a URI goes into href. References and language words keep their target in the title,
    // where this method reads it when the link is edited again.
    const std::string href = type == TLinkType::ltUri ? commands::EscapeHtml(target) : "#";
    content = fmt::format("<a class=\"{}\" href=\"{}\" title=\"{}\">{}</a>", css, href, commands::EscapeHtml(target),
                          commands::EscapeHtml(display));
  }
  // Outside the tables the old link is removed first, so that the new anchor takes its place
  // instead of joining it.
  if (!in_table && is_link) Browser->RemoveSelectedLink();
  InsertHtml(content);
  RefocusActiveElement();
  Browser->ExecuteScript("checkSpareTableRow()");
}

void TDocEditorPresenter::PasteWithFormatting() {
  if (!SelectionInEditableRegion()) return;
  Browser->PasteWithFormatting();
  NotifyPageModified();
}

void TDocEditorPresenter::PastePlainText() {
  if (!SelectionInEditableRegion()) return;
  // Escaped, so that markup characters on the clipboard appear as text and are not read as HTML.
  InsertHtml(commands::EscapeHtml(Browser->ClipboardText()));
  NotifyPageModified();
}

// The member under the selection wins, also in preview, since no editable region is required.
// Without a selection or on a browser failure it is the active element's id, which is empty when
// there is no active element.
std::string TDocEditorPresenter::GetCurrentMemberId() {
  std::string id = ActiveElement ? ActiveElement->ElementId : std::string();
  if (Browser == nullptr) return id;
  try {
    const auto selection = Browser->Selection();
    if (selection && !selection->MemberId.empty()) return selection->MemberId;
  } catch (const std::exception&) {
  }
  return id;
}

}  // namespace extension::doceditor
