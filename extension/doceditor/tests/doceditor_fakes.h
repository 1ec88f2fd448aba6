/*
 * Stands in for the page, the history, the dialog and the server, so that a test can script their
 * answers and check what was asked of them. The fakes are steered through public fields and record
 * calls in plain lists. Requests to the provider run as tasks; load and enclosing-element tasks
 * block on a gate until the test releases them or auto_answer opens it at once. The usual order is
 * to trigger a request, wait with PumpUntil until its count has risen, release it by index, then
 * pump again so that calls posted to the main thread run.
 */
#pragma once
// Fakes the presenter and the lens run on in tests: the page, the history,
// the hyperlink dialog and a documentation provider whose answers the test
// releases, plus a main-thread pump.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "extension/base/events.h"
#include "extension/base/exceptions.h"
#include "extension/base/main_thread.h"
#include "extension/base/threading.h"
#include "extension/doceditor/doc_browser.h"
#include "extension/doceditor/history_port.h"
#include "extension/jsonrpc/messages.h"
#include "extension/lsp/doc_provider.h"

namespace extension::doceditor::testing {

// Runs the calls posted to the main thread until `done` holds (5 s at most).
inline bool PumpUntil(const std::function<bool()>& done) {
  // A steady clock keeps the limit unaffected by changes of the system time.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    base::CheckSynchronize();
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The condition may turn true through another thread while calls are still queued; this last
  // round runs those before the test goes on.
  base::CheckSynchronize();
  return true;
}

// Runs the calls posted to the main thread for a while.
inline void PumpFor(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  // The body comes first, so even a span of zero runs the queued calls once.
  do {
    base::CheckSynchronize();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < end);
}

// The calls list keeps scripts, pastes, commands and selection steps in one sequence, so a test
// can check their order across kinds. Navigations and focus requests go only to their own lists.
class FakeDocBrowser final : public IDocBrowser {
 public:
  void Navigate(const std::string& url) override { navigations.push_back(url); }
  bool IsBusy() override { return busy; }
  void WaitWhileBusy(uint32_t) override {
    // Returns at once and leaves busy set, so code that waits and then asks IsBusy again still
    // sees a loading page.
    if (busy) ++waits_while_busy;
  }
  // The waits that found a page loading (the fake never ends its load).
  int waits_while_busy = 0;
  void ExecuteScript(const std::string& script) override {
    scripts.push_back(script);
    calls.push_back("script:" + script);
  }
  bool HasDocument() override { return has_document; }
  std::optional<std::string> DocumentHtml() override {
    // No document gives nullopt, which differs from a document whose text is empty.
    if (!has_document) return std::nullopt;
    return html;
  }
  bool TakePageEdits() override {
    calls.push_back("take page edits");
    // Reading clears the flag, so one edit is reported once: after page_edited = true the first
    // call returns true and the next false.
    return std::exchange(page_edited, false);
  }
  // An edit the page made whose report has not arrived.
  bool page_edited = false;
  std::optional<std::string> MemberHtml(const std::string& id) override {
    for (const auto& [key, value] : members) {
      // Ids match without regard to case, which the map's own lookup would not do: a member stored
      // as "T:Foo" is found by "t:foo". Sizes are compared first because this form of std::equal
      // would otherwise read past a shorter id. The casts are needed since tolower is undefined
      // for negative char values. If two keys differ only in case, the first in map order wins.
      if (key.size() == id.size() && std::equal(key.begin(), key.end(), id.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          })) {
        return value;
      }
    }
    return std::nullopt;
  }
  bool FocusElement(const std::string& id) override {
    // Succeeds for every id, even one that is not in members; the test checks focused_ids instead.
    focused_ids.push_back(id);
    return true;
  }
  void RefocusActiveElement() override { ++refocused; }
  bool Focused() override { return focused; }
  void PasteHtml(const std::string& pasted) override {
    // The parameter hides the list of the same name, hence this->.
    this->pasted.push_back(pasted);
    calls.push_back("paste:" + pasted);
  }
  std::optional<TPageSelection> Selection() override { return selection; }
  bool HasSelection() override { return selection.has_value(); }
  std::optional<std::string> SelectedControlBlock() override { return control_block; }
  void RemoveSelectedControlBlock() override { calls.push_back("remove-block"); }
  void SelectControlBlock() override { calls.push_back("select-block"); }
  void SelectEditableCell() override { calls.push_back("select-cell"); }
  void RemoveSelectedLink() override { calls.push_back("remove-link"); }
  bool HasCommandTarget() override { return true; }
  // The same status answers for every command number.
  TCommandStatus QueryCommand(int) override { return command_status; }
  void ExecCommand(int command) override { calls.push_back("exec:" + std::to_string(command)); }
  void PasteWithFormatting() override { calls.push_back("paste-formatted"); }
  std::string ClipboardText() override { return clipboard; }

  std::vector<std::string> navigations;
  std::vector<std::string> scripts;
  std::vector<std::string> pasted;
  std::vector<std::string> calls;
  std::vector<std::string> focused_ids;
  int refocused = 0;
  bool busy = false;
  bool focused = true;
  bool has_document = true;
  std::string html = "<html><body>page</body></html>";
  std::map<std::string, std::string> members;
  std::optional<TPageSelection> selection;
  std::optional<std::string> control_block;
  TCommandStatus command_status{true, true, false};
  std::string clipboard;
};

// A history that keeps every entry (the presenter's own is tested apart).
class FakeHistory final : public IDocHistory {
 public:
  IHistoryLocationPtr Current() const override { return index < 0 ? nullptr : items[static_cast<size_t>(index)]; }
  std::vector<IHistoryLocationPtr> BackList() const override {
    // The clamp covers the empty history, where index is -1 and begin() - 1 would be invalid. With
    // three items and index 1, the back list holds item 0 and the forward list item 2, both in the
    // order of items.
    return {items.begin(), items.begin() + std::max(index, 0)};
  }
  std::vector<IHistoryLocationPtr> ForwardList() const override {
    return {items.begin() + (index + 1), items.end()};
  }
  bool CanGoBack() const override { return index > 0; }
  bool CanGoForward() const override { return index + 1 < static_cast<int>(items.size()); }
  void GoBack() override {
    if (CanGoBack()) --index;
  }
  void GoForward() override {
    if (CanGoForward()) ++index;
  }
  void Add(IHistoryLocationPtr location) override {
    for (size_t i = 0; i < items.size(); ++i) {
      // An entry already held is only made current, and the entries after it stay. The match
      // compares the pointers, not Equals, so a second object for the same element counts as new.
      if (items[i] == location) {
        index = static_cast<int>(i);
        return;
      }
    }
    // A new entry drops everything after the current one: with A, B, C and index 0, adding D
    // leaves A, D and index 1. At index -1 this resizes to zero and the entry becomes the first.
    items.resize(static_cast<size_t>(index + 1));
    items.push_back(std::move(location));
    index = static_cast<int>(items.size()) - 1;
  }
  std::vector<IHistoryLocationPtr> items;
  int index = -1;
};

// The Hide calls append to one string in the order they come, for example "name;uri;", so a test
// can check which fields were hidden.
class FakeHyperlinkDialog final : public IHyperlinkDialog {
 public:
  void HideDisplayName() override { hidden += "name;"; }
  void HideLangWord() override { hidden += "word;"; }
  void HideUri() override { hidden += "uri;"; }
  TLinkType GetLinkType() const override { return type; }
  void SetLinkType(TLinkType t) override { type = t; }
  std::string GetReference() const override { return reference; }
  void SetReference(const std::string& s) override { reference = s; }
  std::string GetLangWord() const override { return word; }
  void SetLangWord(const std::string& s) override { word = s; }
  std::string GetUri() const override { return uri; }
  void SetUri(const std::string& s) override { uri = s; }
  std::string GetDisplayName() const override { return display; }
  void SetDisplayName(const std::string& s) override { display = s; }
  bool ShowModal() override {
    // The hook plays the user: it can read what was preset and fill in fields before the dialog
    // closes. Since ok is read afterwards, the hook can also decide the result.
    if (on_show) on_show(*this);
    return ok;
  }
  TLinkType type = TLinkType::ltReference;
  std::string reference, word, uri, display, hidden;
  bool ok = true;
  std::function<void(FakeHyperlinkDialog&)> on_show;
};

// A documentation provider whose answers wait for the test: every request is
// recorded; load, save and enclosing-element answers are released by hand
// (or at once when `auto_answer` is set).
class FakeDocProvider final : public lsp::IDocProvider {
 public:
  // One gate belongs to one request and is shared by the list and the waiting task. The error and
  // the element must be set before the event, because the task reads them as soon as it wakes.
  struct Gate {
    base::TManualResetEvent released{false};
    std::string error;  // non-empty: the server's error text
    std::optional<lsp::TElementInfo> element;
  };

  std::shared_ptr<base::ITask<std::vector<lsp::TDocumentStructureNode>>> GetStructure(
      const lsp::TTextDocumentIdentifier&, base::TCancellationToken) override {
    // Raised by the call itself, not through a task, so a test that reaches an unsupported request
    // fails at once.
    throw base::ENotSupportedException("structure");
  }
  std::shared_ptr<base::ITask<lsp::TEnclosingElementResponse>> GetEnclosingElement(
      const jsonrpc::TTextDocumentPositionParams& params, base::TCancellationToken token) override {
    auto gate = std::make_shared<Gate>();
    {
      // Parameters, token and gate are added under one lock, so the same index addresses one
      // request in all three lists.
      std::lock_guard lock(mutex);
      enclosing.push_back(params);
      enclosing_tokens.push_back(token);
      enclosing_gates.push_back(gate);
      log.push_back("enclosing");
    }
    if (auto_answer) {
      // The made-up id carries the requested line: fLine 12 gives "T:12", which lets a test tell
      // answers apart.
      gate->element = lsp::TElementInfo{"T:" + std::to_string(params.Position.fLine), {params.TextDocument.fUri, {}, {}}};
      gate->released.SetEvent();
    }
    // Like the server, it answers even when the token was cancelled while
    // waiting (a late answer).
    return base::TTask<>::Run([gate]() -> lsp::TEnclosingElementResponse {
      // The task captures the gate and not the provider, so it can still finish after the provider
      // is destroyed. A set error wins over an element; without either, the response carries no
      // element.
      gate->released.WaitFor(base::INFINITE);
      if (!gate->error.empty()) throw jsonrpc::EJsonRpcResponseError(-32603, gate->error, base::TValue{});
      return lsp::TEnclosingElementResponse{gate->element, {}};
    });
  }
  std::shared_ptr<base::ITask<>> LoadDocumentation(const lsp::TLoadDocumentationParams& params,
                                                   base::TCancellationToken) override {
    auto gate = std::make_shared<Gate>();
    {
      std::lock_guard lock(mutex);
      loads.push_back(params);
      load_gates.push_back(gate);
      // Element and mode both go into the log, in the form "load:<id>:<mode>".
      log.push_back("load:" + params.ElementId + ":" + params.Mode);
    }
    if (auto_answer) gate->released.SetEvent();
    return base::TTask<>::Run([gate] {
      // A released load only completes or raises; it writes no page file.
      gate->released.WaitFor(base::INFINITE);
      if (!gate->error.empty()) throw jsonrpc::EJsonRpcResponseError(-32603, gate->error, base::TValue{});
    });
  }
  std::shared_ptr<base::ITask<lsp::TWorkspaceEdit>> SaveDocumentation(const lsp::TSaveDocumentationParams& params,
                                                                       base::TCancellationToken) override {
    std::string error;
    {
      std::lock_guard lock(mutex);
      saves.push_back(params);
      log.push_back("save:" + params.ElementId + (params.IsSummary ? ":summary" : ""));
      // Saves have no gate. The error is copied when the request is made, so changing save_error
      // later affects only later saves.
      error = save_error;
    }
    return base::TTask<>::Run([error]() -> lsp::TWorkspaceEdit {
      if (!error.empty()) throw jsonrpc::EJsonRpcResponseError(-32603, error, base::TValue{});
      // Success returns an empty edit, so a test sees that a save was answered but gets no text
      // changes from it.
      return lsp::TWorkspaceEdit{};
    });
  }
  std::shared_ptr<base::ITask<std::optional<lsp::TSymbolLocation>>> ResolveElement(
      const lsp::TResolveElementParams& params, base::TCancellationToken) override {
    {
      std::lock_guard lock(mutex);
      log.push_back("resolve:" + params.ElementId);
    }
    // Copied at the call, so the task does not touch the provider.
    auto answer = resolve_answer;
    return base::TTask<>::Run([answer]() { return answer; });
  }
  std::shared_ptr<base::ITask<std::vector<lsp::TRange>>> GetDocCommentRanges(const lsp::TTextDocumentIdentifier&,
                                                                              base::TCancellationToken) override {
    throw base::ENotSupportedException("ranges");
  }
  std::shared_ptr<base::ITask<std::vector<lsp::TDocumentDiagnostics>>> CheckDoc(const lsp::TScope&,
                                                                                base::TCancellationToken) override {
    throw base::ENotSupportedException("check");
  }
  std::shared_ptr<base::ITask<lsp::TWorkspaceEdit>> FormatDoc(const lsp::TScope&, lsp::TDocCommentFormat,
                                                              base::TCancellationToken) override {
    throw base::ENotSupportedException("format");
  }

  // Lets load `index` answer (with the server's error text when given).
  void ReleaseLoad(size_t index, const std::string& error = {}) {
    std::shared_ptr<Gate> gate;
    {
      std::lock_guard lock(mutex);
      // Indexes count requests from zero in order of arrival, and at() throws if the request has
      // not come yet, so wait for LoadCount first. Releasing 1 before 0 produces the late answer
      // of an older load.
      gate = load_gates.at(index);
    }
    // Written outside the lock, which guards only the lists; the task does not read it until the
    // event is set.
    gate->error = error;
    gate->released.SetEvent();
  }
  void ReleaseEnclosing(size_t index, std::optional<lsp::TElementInfo> element) {
    std::shared_ptr<Gate> gate;
    {
      std::lock_guard lock(mutex);
      gate = enclosing_gates.at(index);
    }
    gate->element = std::move(element);
    gate->released.SetEvent();
  }
  size_t LoadCount() {
    // Locked because a request may be recorded on another thread while the test polls this from
    // PumpUntil.
    std::lock_guard lock(mutex);
    return loads.size();
  }
  size_t EnclosingCount() {
    std::lock_guard lock(mutex);
    return enclosing.size();
  }
  // Releases everything still waiting (the end of a test).
  ~FakeDocProvider() override {
    // The tasks wait without a limit, so a gate left closed would block its thread for good. Gates
    // not released before end here as successes without an error.
    for (auto& gate : load_gates) gate->released.SetEvent();
    for (auto& gate : enclosing_gates) gate->released.SetEvent();
  }

  std::mutex mutex;
  bool auto_answer = false;
  std::vector<lsp::TLoadDocumentationParams> loads;
  std::vector<std::shared_ptr<Gate>> load_gates;
  std::vector<lsp::TSaveDocumentationParams> saves;
  std::vector<jsonrpc::TTextDocumentPositionParams> enclosing;
  std::vector<base::TCancellationToken> enclosing_tokens;
  std::vector<std::shared_ptr<Gate>> enclosing_gates;
  // Holds requests of different kinds in one sequence, so a test can check, for instance, that a
  // save went out before the next load.
  std::vector<std::string> log;
  std::string save_error;
  std::optional<lsp::TSymbolLocation> resolve_answer;
};

}  // namespace extension::doceditor::testing
