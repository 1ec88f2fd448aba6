/*
 * Follows the caret of the active editor and keeps the presenter on the documentation element
 * around it. An editor change cancels the running request and restarts the timer; when the timer
 * fires, Reload asks the provider in a task, and the answer is queued to the main thread and
 * handed to the presenter. Two things guard that last step: the cancellation source the request
 * was started with, and a shared pointer to the controller that is emptied on destruction.
 */
#include "extension/doceditor/lens_controller.h"

#include "extension/base/log.h"
#include "extension/base/main_thread.h"
#include "extension/jsonrpc/file_uri.h"
#include "extension/lsp/doc_provider.h"
#include "platform/ide/services.h"

namespace extension::doceditor {

namespace {
constexpr std::string_view kLensLog = "DocEditor";
}  // namespace

// self_ is a shared cell holding the plain controller pointer. Queued answers keep the cell alive,
// not the controller, and find null in it once the controller is gone.
TDocLensController::TDocLensController(platform::ide::IIdeServices& ide, TDocEditorPresenter& presenter,
                                       std::shared_ptr<lsp::IDocProvider> provider,
                                       std::shared_ptr<tessel::IActiveEditorProvider> editor_provider)
    : presenter_(presenter),
      provider_(std::move(provider)),
      editor_provider_(std::move(editor_provider)),
      timer_(ide.CreateTimer()),
      token_source_(base::TCancellationTokenSource::Create()),
      self_(std::make_shared<TDocLensController*>(this)) {
  timer_->SetEnabled(false);
  timer_->SetInterval(10);
  timer_->SetOnTimer([this] { ReloadTimerTimer(); });
}

// Unsubscribes and stops the timer first, then empties the shared cell for answers still queued.
// The timer callback is removed last because it captures this.
TDocLensController::~TDocLensController() {
  SetEnabled(false);
  *self_ = nullptr;
  token_source_->Cancel();
  timer_->SetOnTimer({});
}

uint32_t TDocLensController::Interval() const { return timer_->Interval(); }
bool TDocLensController::TimerEnabled() const { return timer_->Enabled(); }

void TDocLensController::SetEnabled(bool value) {
  if (!value) {
    // Off, it shows nothing more, also after a Suspend: no reload is due
    // and an answer on its way is dropped (its window may go next).
    timer_->SetEnabled(false);
    // A cancelled source stays cancelled, so a fresh one must take its place for the next request.
    token_source_->Cancel();
    token_source_ = base::TCancellationTokenSource::Create();
  }
  // Switching on twice changes nothing, whereas switching off always runs the part above, since
  // Suspend may already have cleared enabled_ while a reload was still due.
  if (value == enabled_) return;
  timer_->SetEnabled(false);
  if (subscription_) {
    subscription_->Dispose();
    subscription_.reset();
  }
  // Forgotten so that the first change after switching on is not measured against an old position.
  last_position_.reset();
  timer_->SetEnabled(value);
  enabled_ = value;
  if (value) {
    subscription_ = editor_provider_->OnChanged([this](void*) { DoEditorPositionChanged(); });
  }
}

// Stops listening but leaves the timer and a running request alone, so a reload already due still
// reaches the presenter. With enabled_ cleared, a later SetEnabled(true) subscribes again.
void TDocLensController::Suspend() {
  if (subscription_) {
    subscription_->Dispose();
    subscription_.reset();
  }
  enabled_ = false;
}

void TDocLensController::DoEditorPositionChanged() {
  token_source_->Cancel();
  token_source_ = base::TCancellationTokenSource::Create();
  const std::optional<tessel::TDocumentPosition> pos = editor_provider_->GetActivePosition();
  timer_->SetEnabled(false);
  if (last_position_ && pos) {
    // A caret move within the same version, or a change of file, waits 100 ms; a new version of
    // the same file waits longer. With no earlier or no present position the interval keeps its
    // last value, 10 ms at first.
    if (last_position_->FileName != pos->FileName || last_position_->Version == pos->Version) {
      timer_->SetInterval(100);
    } else {
      timer_->SetInterval(350);  // the user is typing
    }
  }
  last_position_ = pos;
  base::LogDebug(kLensLog, "DoEditorPositionChanged: {}", pos ? pos->ToString() : std::string("nil"));
  timer_->SetEnabled(true);
}

void TDocLensController::ReloadTimerTimer() {
  // Switched off before the reload, which makes each start of the timer good for one reload.
  timer_->SetEnabled(false);
  Reload();
}

std::shared_ptr<base::ITask<>> TDocLensController::Reload() {
  // Read again, because the position may have changed while the timer ran.
  last_position_ = editor_provider_->GetActivePosition();
  if (!last_position_) {
    presenter_.SetActiveElement(std::nullopt);
    return base::TTask<>::Run([] {});
  }
  const tessel::TDocumentPosition position = *last_position_;
  // Kept by the continuation as well: token_source_ may have been replaced by the time the answer
  // comes, and only this source tells whether this request was cancelled.
  const std::shared_ptr<base::ICancellationTokenSource> source = token_source_;
  const base::TCancellationToken token = source->GetToken();
  auto provider = provider_;
  // Captures copies and the provider, never this, so the task may outlive the controller.
  auto request = base::TTask<std::optional<TDocElementInfo>>::Create(
      [position, token, provider]() -> std::optional<TDocElementInfo> {
        jsonrpc::TTextDocumentPositionParams params;
        params.TextDocument.fUri = jsonrpc::FilePathToUri(position.FileName);
        params.Position = position.Position;
        const lsp::TEnclosingElementResponse response = provider->GetEnclosingElement(params, token)->GetResult();
        // An answer without an element is a valid result and clears the presenter's element,
        // unlike a failure, which leaves it in place.
        if (!response.Element) return std::nullopt;
        TDocElementInfo info;
        // Carries the version read when the request was made, so the element is tied to the text
        // it was asked for.
        info.TextDocument = jsonrpc::TVersionedTextDocumentIdentifier::Create(params.TextDocument.fUri, position.Version);
        info.ElementId = response.Element->ElementId;
        info.Location = response.Element->Location;
        base::LogDebug(kLensLog, "GetEnclosingElement: `{}`", info.ElementId);
        return info;
      },
      token);
  request->Start();
  std::shared_ptr<base::ITask<std::optional<TDocElementInfo>>> typed = request;
  return typed->ContinueWith(
      [self = self_, source](const std::shared_ptr<base::ITask<std::optional<TDocElementInfo>>>& answered) {
        // The checks and the presenter call run together on the main thread, so a caret move
        // handled there cannot slip in between them.
        base::QueueToMainThread([self, source, answered] {
          // A newer caret move cancelled this request: its answer, even a
          // late one, is not shown.
          if (*self == nullptr || source->GetIsCancellationRequested()) return;
          if (answered->GetIsCanceled()) return;
          std::optional<TDocElementInfo> element;
          try {
            element = answered->GetResult();
          } catch (const std::exception& e) {
            // A dialog per caret move would block editing: logged only, and
            // the presenter keeps its element.
            base::LogError(kLensLog, e, "GetEnclosingElement failed");
            return;
          }
          (*self)->presenter_.SetActiveElement(element);
        });
      },
      base::TTaskContinuationOptions::NotOnCanceled);
}

}  // namespace extension::doceditor
