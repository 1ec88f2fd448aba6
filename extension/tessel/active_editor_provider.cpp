/*
 * Reads the caret of the IDE's active code editor and tells listeners when it may have changed.
 * The first OnChanged registers a notifier with the IDE's editor services; the notifier follows
 * view switches and buffer changes and keeps a caret handler on the active edit control. These
 * events end in NotifyListeners, which passes on no position: GetActivePosition reads it afresh.
 * Ending the last subscription removes the notifier. The notifier and the subscriptions hold the
 * provider weakly, so neither keeps it alive.
 */
#include "extension/tessel/active_editor_provider.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

#include "extension/base/log.h"
#include "extension/tessel/extension.h"
#include "extension/tessel/utils.h"

namespace extension::tessel {

namespace pide = platform::ide;

namespace {

constexpr std::string_view kActiveEditorCategory = "ActiveEditor";

// Follows the IDE's edit views and the caret of the active edit control.
class TEditServicesNotifier final : public pide::IEditServicesNotifier {
 public:
  TEditServicesNotifier(pide::IIdeServices& ide, std::weak_ptr<TActiveEditorProvider> provider)
      : provider_(std::move(provider)) {
    // A view may already be open when the first listener comes, so its control is attached here
    // without waiting for an activation.
    SetActiveEditControl(FindEditControl(GetCurrentEditView(ide)));
  }
  ~TEditServicesNotifier() override { SetActiveEditControl(nullptr); }

  void EditorViewActivated(const std::shared_ptr<pide::IEditView>& view) override {
    auto buffer = view ? view->Buffer() : nullptr;
    base::LogDebug(kActiveEditorCategory, "EditorViewActivated: {}", buffer ? buffer->FileName() : std::string());
    SetActiveEditControl(FindEditControl(view));
    Notify();
  }
  void EditorViewModified(const std::shared_ptr<pide::IEditView>&) override { Notify(); }

 private:
  void Notify() {
    if (auto provider = provider_.lock()) provider->NotifyListeners();
  }

  void SetActiveEditControl(std::shared_ptr<pide::IEditControl> control) {
    // The same control again must not get a second handler: handler_ keeps one id, so the earlier
    // one could no longer be removed.
    if (control == active_) return;
    if (active_) {
      base::LogDebug(kActiveEditorCategory, "Detach caret events");
      active_->RemoveCaretHandler(handler_);
    }
    active_ = std::move(control);
    // The old control's caret means nothing for the new one; from 0, 0 its first caret event at
    // any other place counts as a move.
    last_caret_ = {0, 0};
    if (active_) {
      base::LogDebug(kActiveEditorCategory, "Attach caret events");
      // Detached in the destructor at the latest: `this` outlives the handler.
      handler_ = active_->AddCaretHandler([this] { DoCaretChanged(); });
    }
  }

  void DoCaretChanged() {
    if (base::LogLevelEnabled(base::TLogLevel::Debug)) base::LogDebug(kActiveEditorCategory, "DoCaretChanged");
    if (!active_) return;
    const pide::TOTAEditPos caret{active_->CaretX(), active_->CaretY()};
    // An event without a move stops here: X 4, Y 10 twice notifies once, then X 5, Y 10 notifies
    // again.
    if (caret == last_caret_) return;
    last_caret_ = caret;
    Notify();
  }

  std::weak_ptr<TActiveEditorProvider> provider_;
  std::shared_ptr<pide::IEditControl> active_;
  int handler_ = 0;
  pide::TOTAEditPos last_caret_{0, 0};
};

}  // namespace

std::string TDocumentPosition::ToString() const {
  return fmt::format("{}:{}:{}", FileName, Position.fLine, Position.fCharIndex);
}

bool TDocumentPosition::Equals(const TDocumentPosition& other) const {
  return SameFileName(FileName, other.FileName) && Version == other.Version &&
         jsonrpc::TPosition::Equal(Position, other.Position);
}

TActiveEditorProvider::~TActiveEditorProvider() {
  try {
    // Subscriptions still held can't do this any more: their weak pointer has expired by now, so
    // the provider removes its notifier itself.
    registration_->Dispose();
  } catch (const std::exception& e) {
    base::LogError(kActiveEditorCategory, e, "Removing the editor services notifier failed");
  }
}

std::optional<TDocumentPosition> TActiveEditorProvider::GetActivePosition() {
  auto view = RequireService(ide_.EditorServices()).TopView();
  if (!view) return std::nullopt;
  return CreateDocumentPosition(view);
}

TDocumentPosition TActiveEditorProvider::CreateDocumentPosition(const std::shared_ptr<pide::IEditView>& view) const {
  TDocumentPosition position;
  // A view without a buffer gives an empty file name and version 0, but still a caret.
  if (auto buffer = view->Buffer()) {
    position.FileName = buffer->FileName();
    position.Version = ModificationUnixTime(*buffer);
  }
  const pide::TOTACharPos chars = EditPosToCharPos(view, view->CursorPos());
  position.Position = jsonrpc::TPosition::Create(chars.Line, chars.CharIndex);
  return position;
}

IDisposablePtr TActiveEditorProvider::OnChanged(TNotifyEvent handler) {
  if (listeners_.empty()) {
    base::LogDebug(kActiveEditorCategory, "Enable active editor monitor");
    // Registered before the listener is stored: if this raises, the list stays empty and the next
    // OnChanged tries again.
    registration_ = RegisterEditServicesNotifier(
        ide_, std::make_shared<TEditServicesNotifier>(ide_, weak_from_this()));
  }
  const int id = next_listener_++;
  listeners_.emplace_back(id, handler);
  std::weak_ptr<TActiveEditorProvider> self = weak_from_this();
  auto subscription = MakeDisposable([self, id] {
    auto provider = self.lock();
    if (!provider) return;
    auto& listeners = provider->listeners_;
    const auto it = std::find_if(listeners.begin(), listeners.end(), [id](const auto& l) { return l.first == id; });
    // A second Dispose ends here, as ids are not reused.
    if (it == listeners.end()) return;
    listeners.erase(it);
    if (!listeners.empty()) return;
    base::LogDebug(kActiveEditorCategory, "Disable active editor monitor");
    // Moved out first, so Monitoring() is already false while the removal runs, and stays so if it
    // raises.
    IDisposablePtr registration = std::move(provider->registration_);
    provider->registration_ = EmptyDisposable();
    registration->Dispose();
  });
  if (handler) handler(this);
  return subscription;
}

void TActiveEditorProvider::NotifyListeners() {
  base::LogDebug(kActiveEditorCategory, "Notify active editor listeners");
  // Handlers may subscribe or unsubscribe while they run, so the round goes over a copy of the
  // ids: one removed meanwhile is skipped, one added waits for the next change.
  std::vector<int> ids;
  for (const auto& l : listeners_) ids.push_back(l.first);
  for (const int id : ids) {
    const auto it = std::find_if(listeners_.begin(), listeners_.end(), [id](const auto& l) { return l.first == id; });
    if (it == listeners_.end() || !it->second) continue;
    // A copy, because a handler that ends its own subscription erases the stored one while it is
    // still running.
    const TNotifyEvent handler = it->second;
    handler(this);
  }
}

}  // namespace extension::tessel
