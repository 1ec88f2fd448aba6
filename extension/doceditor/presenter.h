#pragma once
// The documentation presenter: one page of one documented element. It asks
// the server to render the element ("lumenar/load") into a page file of its
// own, lets the browser show it, and in design mode sends edits back
// ("lumenar/save") 400 ms after the last one, or at once before the page
// leaves the element, applying the returned workspace edit to the buffers.
// It also runs the editing commands of the frame, the history and "Go to
// Declaration". Main thread only; requests run as tasks.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "extension/doceditor/doc_browser.h"
#include "extension/doceditor/history_port.h"
#include "extension/lsp/doc_protocol.h"

namespace platform::ide {
class IIdeServices;
class ITimer;
}  // namespace platform::ide
namespace support::xmldom {
class Document;
}  // namespace support::xmldom
namespace extension::lsp {
class IDocProvider;
}  // namespace extension::lsp

namespace extension::doceditor {

struct TDocElementInfo {
  jsonrpc::TVersionedTextDocumentIdentifier TextDocument;
  std::string ElementId;
  jsonrpc::TSymbolLocation Location;
};

enum class TEditorMode : uint8_t { emPreview, emDesign };
enum class TEditorLayout : uint8_t { elCompact, elNormal };

// The history entry of a shown element.
class TElementLocation final : public IHistoryLocation {
 public:
  explicit TElementLocation(TDocElementInfo info) : info_(std::move(info)) {}
  std::string GetCaption() const override { return info_.ElementId; }
  // Same document URI and element id.
  bool Equals(const IHistoryLocation& other) const override;
  TDocElementInfo GetElementInfo() const { return info_; }

 private:
  TDocElementInfo info_;
};

// The editor frame as the presenter sees it.
class IDocEditorView {
 public:
  virtual ~IDocEditorView() = default;
  // The mode changed: tabs and tool bars follow.
  virtual void ModeChanged() = 0;
  // The page asked to follow a link: the frame calls DoNavigate later, from
  // its own message handling.
  virtual void PostNavigate() = 0;
};

// The note kinds in the order of their numbers.
inline constexpr const char* kNoteKinds[] = {"note",    "tip",       "implement", "caller",   "inherit", "caution",
                                             "warning", "important", "security",  "delphi",   "bcb"};

// The text derived from a cref: after the first '|', with {} as <>.
std::string LinkTextFromCref(std::string_view cref);

class TDocEditorPresenter {
 public:
  using TApplyEdit = std::function<void(const jsonrpc::TWorkspaceEdit&)>;

  // The page file is "Start-<process id>-<n>.html" in `data_dir` (which
  // ends with a separator); it is deleted with the presenter.
  TDocEditorPresenter(platform::ide::IIdeServices& ide, std::unique_ptr<IDocHistory> history,
                      const std::string& data_dir);
  ~TDocEditorPresenter();
  TDocEditorPresenter(const TDocEditorPresenter&) = delete;
  TDocEditorPresenter& operator=(const TDocEditorPresenter&) = delete;

  void SetView(IDocEditorView* view, IDocBrowser* browser);
  void SetDocProvider(std::shared_ptr<lsp::IDocProvider> provider) { DocProvider = std::move(provider); }
  // How a save's workspace edit reaches the buffers.
  void SetApplyEdit(TApplyEdit apply) { ApplyEdit = std::move(apply); }
  // The note configuration (titles and icons of the note kinds).
  void SetXmlDocConfiguration(std::shared_ptr<const support::xmldom::Document> configuration) {
    XmlDocConfiguration = std::move(configuration);
  }
  // Where failures of timer-driven saves go (the host's error box); raised
  // to the caller everywhere else.
  std::function<void(const std::string&)> OnError;
  // The hyperlink dialog of InsertLink (made anew for each link).
  std::function<std::unique_ptr<IHyperlinkDialog>()> CreateHyperlinkDialog;

  const std::string& PageFile() const { return page_file_; }
  std::string PageUrl() const;

  void SetActiveElement(const std::optional<TDocElementInfo>& element);
  const std::optional<TDocElementInfo>& GetActiveElement() const { return ActiveElement; }
  void Reload();
  void SetMode(TEditorMode mode);
  void SwitchMode();
  void ModeChanged();
  TEditorMode GetMode() const { return Mode; }
  bool IsDesignMode() const { return Mode == TEditorMode::emDesign; }
  bool HasActiveElement() const { return ActiveElement.has_value(); }
  bool IsModified() const { return Modified || !PendingMemberId.empty(); }
  bool ErrorPageShown() const { return ErrorPageShown_; }
  bool CanGoBack() const { return History->CanGoBack(); }
  bool CanGoForward() const { return History->CanGoForward(); }
  void GoBack();
  void GoForward();
  IDocHistory& GetHistory() { return *History; }
  // Shows a history entry (the history menu): saves first, moves the
  // history to it, then shows its element.
  void ShowHistoryEntry(const IHistoryLocationPtr& location);
  void NavigateTo(const IHistoryLocationPtr& location);
  void GoToDeclaration();
  void NavigateToLocation(const jsonrpc::TSymbolLocation& location, bool activate);

  // Shows `text` in place of the page (the server stopped); saves are
  // refused until the next reload, and a load still on its way is dropped.
  void ShowMessagePage(const std::string& text);

  // The browser completed a page: ready only when it is the page the last
  // reload navigated to (an earlier navigation may end after that reload
  // began, and the page file may already hold the new element's text).
  void SetDocumentReady();
  // The browser's load ended without a page (stopped, or failed, e.g.
  // while the engine's page process was still starting). The page the
  // presenter last navigated to is asked for again, a few times, then the
  // failure goes to OnError: a page is never left blank in silence.
  // Every page of a presenter has one URL, so the end may be of a failed
  // load that this navigation replaced; the engine then reports no end of
  // the page itself, and only asking again gets it reported.
  void PageLoadFailed();
  static constexpr int kPageLoadAttempts = 3;
  bool IsDocumentReady() const { return DocumentReady; }
  void FocusSummaryIfPending();
  bool FocusSummary();
  void RefocusActiveElement();
  void DiscardChanges();
  // Raises the server's failure; the edit stays pending.
  void SaveChanges(bool force);
  void FlushChanges();
  // FlushChanges, counting also an edit the page made whose report has not
  // arrived yet: before the IDE closes or saves, so that its prompt sees
  // the edit in the buffer.
  void FlushPageEdits();
  void SaveTimerTimer();

  // Calls of the page.
  void MarkAsModified();
  void NotifyMemberModified(const std::string& id);
  void RequestNavigate(const std::string& link);
  void DoNavigate();
  std::function<void(const std::string& link)> OnNavigate;
  std::function<void(void* structure_view)> OnInitStructureView;

  // Editing commands.
  void ExecuteEditorCommand(int command);
  TCommandStatus UpdateEditorCommand(int command);
  bool CanInsert();
  bool HasSelection();
  void InsertInlineCode();
  void InsertParamRef();
  void InsertTypeParamRef();
  void InsertHtml(const std::string& html);
  void NotifyPageModified();
  void InsertCode();
  void InsertTable();
  void InsertNote(int kind);
  void InsertLink();
  void PasteWithFormatting();
  void PastePlainText();
  std::string GetCurrentMemberId();

  // A page save gives the summary the focus when the page lacks it; off
  // while the host saves because the focus is leaving the page.
  bool RefocusAfterSave = true;
  TEditorLayout Layout = TEditorLayout::elCompact;
  bool DesignOnNextReload = false;
  bool FocusSummaryPending = false;

 private:
  std::optional<TPageSelection> SelectionInEditableRegion();
  void WrapSelection(const char* open, const char* close);
  void SaveDocument();
  void SaveMember(const std::string& id);
  void SendSave(const std::string& element_id, const std::string& html, bool is_summary);
  void LoadFinished(uint64_t generation, const std::optional<std::string>& error);
  // Sends the browser to the presenter's page (or the blank one) as a new
  // navigation: its own attempts count from one.
  void NavigatePage(const std::string& url);
  // "The documentation of <id> (<file>, line <n>) cannot be shown:".
  std::string LoadErrorHeading() const;

  platform::ide::IIdeServices& ide_;
  IDocEditorView* View = nullptr;
  IDocBrowser* Browser = nullptr;
  std::shared_ptr<lsp::IDocProvider> DocProvider;
  std::optional<TDocElementInfo> ActiveElement;
  TEditorMode Mode = TEditorMode::emPreview;
  bool Modified = false;
  std::string PendingMemberId;
  std::unique_ptr<IDocHistory> History;
  std::unique_ptr<platform::ide::ITimer> SaveTimer;
  std::string NavigateLink;
  bool ErrorPageShown_ = false;
  bool DocumentReady = false;
  // The last reload has navigated the browser to its page.
  bool page_navigated_ = true;
  // Where that navigation went and how often it was asked for; empty once
  // its failure was reported.
  std::string page_target_;
  int page_load_attempts_ = 0;
  TApplyEdit ApplyEdit;
  std::shared_ptr<const support::xmldom::Document> XmlDocConfiguration;
  std::string page_file_;
  // Each reload's number; the answer of an older one is dropped.
  uint64_t load_generation_ = 0;
  // Cleared when the presenter goes, so that a late answer reaches nothing.
  std::shared_ptr<TDocEditorPresenter*> self_;
};

}  // namespace extension::doceditor
