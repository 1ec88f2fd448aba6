#pragma once
// Follows the caret of the active code editor for the Documentation Lens:
// after the caret has rested (100 ms, or 350 ms while the user types in the
// same file) it asks the server which documented element encloses it and
// hands the answer to the presenter on the main thread. Every caret move
// cancels the request still running for the previous position, and an
// answer that arrives after a newer move is never shown. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include "extension/base/cancellation.h"
#include "extension/base/threading.h"
#include "extension/doceditor/presenter.h"
#include "extension/tessel/active_editor_provider.h"
#include "extension/tessel/disposing.h"

namespace platform::ide {
class IIdeServices;
class ITimer;
}  // namespace platform::ide
namespace extension::lsp {
class IDocProvider;
}  // namespace extension::lsp

namespace extension::doceditor {

class TDocLensController {
 public:
  TDocLensController(platform::ide::IIdeServices& ide, TDocEditorPresenter& presenter,
                     std::shared_ptr<lsp::IDocProvider> provider,
                     std::shared_ptr<tessel::IActiveEditorProvider> editor_provider);
  ~TDocLensController();
  TDocLensController(const TDocLensController&) = delete;
  TDocLensController& operator=(const TDocLensController&) = delete;

  // The provider of a restarted server; the request in flight keeps its own.
  void SetDocProvider(std::shared_ptr<lsp::IDocProvider> provider) { provider_ = std::move(provider); }
  void SetEnabled(bool value);
  bool Enabled() const { return enabled_; }
  // Stops following the caret; the timer and the last position stay.
  void Suspend();
  // Asks for the element at the active position; the task completes once
  // the hand-over to the presenter has been queued.
  std::shared_ptr<base::ITask<>> Reload();
  void DoEditorPositionChanged();
  void ReloadTimerTimer();

  uint32_t Interval() const;
  // The token of the next request (tests watch the cancellations).
  base::TCancellationToken CurrentToken() const { return token_source_->GetToken(); }
  bool TimerEnabled() const;

 private:
  TDocEditorPresenter& presenter_;
  std::shared_ptr<lsp::IDocProvider> provider_;
  std::shared_ptr<tessel::IActiveEditorProvider> editor_provider_;
  tessel::IDisposablePtr subscription_;
  std::unique_ptr<platform::ide::ITimer> timer_;
  std::optional<tessel::TDocumentPosition> last_position_;
  bool enabled_ = false;
  std::shared_ptr<base::ICancellationTokenSource> token_source_;
  std::shared_ptr<TDocLensController*> self_;
};

}  // namespace extension::doceditor
