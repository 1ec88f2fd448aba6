#pragma once
// Disposables: every registration of the extension with the IDE answers one,
// and disposing it undoes the registration. They are shared objects
// (std::shared_ptr<IDisposable>), held by whoever may undo.

#include <functional>
#include <memory>

namespace extension::tessel {

class IDisposable {
 public:
  virtual ~IDisposable() = default;
  virtual void Dispose() = 0;
};
using IDisposablePtr = std::shared_ptr<IDisposable>;

// The handler of a change subscription; the sender is the object that
// changed. A subscription ends when its disposable is disposed.
using TNotifyEvent = std::function<void(void* sender)>;

class TEmptyDisposable final : public IDisposable {
 public:
  void Dispose() override {}
};

// Runs its procedure on every Dispose.
class TDelegatedDisposable final : public IDisposable {
 public:
  explicit TDelegatedDisposable(std::function<void()> proc) : proc_(std::move(proc)) {}
  void Dispose() override {
    if (proc_) proc_();
  }

 private:
  std::function<void()> proc_;
};

using TNotifierIndex = int;
using TNotifierDisposeProc = std::function<void(TNotifierIndex index)>;

// Removes a registration by its index, at most once (also when the removal
// raises); an index of -1 removes nothing. Destruction disposes.
class TNotifierDisposer final : public IDisposable {
 public:
  TNotifierDisposer(TNotifierIndex index, TNotifierDisposeProc proc) : index_(index), proc_(std::move(proc)) {}
  ~TNotifierDisposer() override;
  TNotifierDisposer(const TNotifierDisposer&) = delete;
  TNotifierDisposer& operator=(const TNotifierDisposer&) = delete;
  void Dispose() override;
  TNotifierIndex Index() const { return index_; }

 private:
  TNotifierIndex index_;
  TNotifierDisposeProc proc_;
};

// The one shared disposable that does nothing.
IDisposablePtr EmptyDisposable();
// A TDelegatedDisposable over the procedure.
IDisposablePtr MakeDisposable(std::function<void()> proc);

}  // namespace extension::tessel
