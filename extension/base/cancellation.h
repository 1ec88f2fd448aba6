#pragma once
// Cancellation tokens and their sources. A token whose source is null never
// reports cancellation; it is the token of tasks run without one.

#include <atomic>
#include <memory>

#include "extension/base/events.h"

namespace extension::base {

class ICancellationTokenSource;

struct TCancellationToken {
  std::shared_ptr<ICancellationTokenSource> Source;

  // The token of `source` (null: the token that never cancels).
  static TCancellationToken Create(std::shared_ptr<ICancellationTokenSource> source) {
    return TCancellationToken{std::move(source)};
  }
  bool IsCancellationRequested() const;
};

// Held by std::shared_ptr (GetToken hands out a reference to itself).
class ICancellationTokenSource : public std::enable_shared_from_this<ICancellationTokenSource> {
 public:
  virtual ~ICancellationTokenSource() = default;
  virtual TCancellationToken GetToken() = 0;
  virtual bool GetIsCancellationRequested() const = 0;
  // A manual-reset event, signalled once cancellation is requested; owned
  // by the source.
  virtual TManualResetEvent& GetWaitHandle() = 0;
  virtual void Cancel() = 0;
};

class TCancellationTokenSource final : public ICancellationTokenSource {
 public:
  enum State : int { csNever = 0, csActive = 1, csCancelling = 2, csCancelled = 3 };

  // An active source.
  TCancellationTokenSource() : FState(csActive) {}
  // A source cancelled already (true) or one that can never be (false).
  explicit TCancellationTokenSource(bool cancelled) : FState(cancelled ? csCancelled : csNever) {}
  ~TCancellationTokenSource() override;

  static std::shared_ptr<ICancellationTokenSource> Create() { return std::make_shared<TCancellationTokenSource>(); }
  // The one shared source that is never cancelled: what waits for a token
  // without a source wait on (its handle never becomes signalled).
  static const std::shared_ptr<ICancellationTokenSource>& Never();

  TCancellationToken GetToken() override { return TCancellationToken{shared_from_this()}; }
  bool GetIsCancellationRequested() const override { return FState.load() > csActive; }
  TManualResetEvent& GetWaitHandle() override;
  // Moves an active source to cancelled (once) and signals its handle; a
  // source that can never be cancelled stays as it is.
  void Cancel() override;

 private:
  std::atomic<int> FState;
  std::atomic<TManualResetEvent*> FWaitHandle{nullptr};  // created on first request, owned
};

inline bool TCancellationToken::IsCancellationRequested() const {
  return Source != nullptr && Source->GetIsCancellationRequested();
}

}  // namespace extension::base
