#pragma once
// An unbounded channel with any number of senders and receivers. Receivers
// learn when every sender is gone (after the queue is drained); senders
// learn when every receiver is gone, so a send never blocks and never
// throws.
//
// Receivers sleep on a futex word rather than a condition variable: a
// condition variable hands the mutex back in its contended state, so every
// wake-up cost one more system call at the next unlock, and a sender paid a
// wake call even when nobody slept.

#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "support/channel/futex.h"

namespace support::channel {

namespace detail {

template <class T>
struct Shared {
  std::mutex mutex;
  std::deque<T> queue;
  std::size_t senders = 0;
  std::size_t receivers = 0;
  // Receivers blocked (or about to block) on `epoch`; guarded by the mutex.
  std::size_t sleepers = 0;
  // Changed under the mutex whenever what a receiver waits for changes (a
  // value queued, the last sender gone); receivers sleep while it still holds
  // the value they saw under the mutex, so no wake-up is lost.
  std::atomic<std::uint32_t> epoch{0};

  // Called with the lock held; true when someone must be woken after unlock.
  bool bump() {
    epoch.store(epoch.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    return sleepers != 0;
  }

  // Waits with `lock` held until `ready()` or `deadline` (none: forever);
  // returns ready().
  template <class Ready>
  bool wait(std::unique_lock<std::mutex>& lock, Ready ready,
            std::optional<std::chrono::steady_clock::time_point> deadline) {
    while (!ready()) {
      timespec ts{}, *timeout = nullptr;
      if (deadline) {
        auto left = *deadline - std::chrono::steady_clock::now();
        if (left <= left.zero()) return false;
        auto s = std::chrono::duration_cast<std::chrono::seconds>(left);
        ts.tv_sec = static_cast<time_t>(s.count());
        ts.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - s).count());
        timeout = &ts;
      }
      const std::uint32_t seen = epoch.load(std::memory_order_relaxed);
      ++sleepers;
      lock.unlock();
      futex_wait(epoch, seen, timeout);
      lock.lock();
      --sleepers;
    }
    return true;
  }
};

template <class Rep, class Period>
std::optional<std::chrono::steady_clock::time_point> deadline_after(std::chrono::duration<Rep, Period> timeout) {
  // Longer than the clock can count ahead: wait forever.
  // (Compared in floating point: a common integer unit could overflow.)
  if (std::chrono::duration<double>(timeout) >= std::chrono::years(100)) return std::nullopt;
  return std::chrono::steady_clock::now() + std::chrono::ceil<std::chrono::steady_clock::duration>(timeout);
}

}  // namespace detail

enum class RecvStatus { Ok, Timeout, Disconnected };

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::Shared<T>> s) : s_(std::move(s)) {
    if (s_) {
      std::lock_guard lock(s_->mutex);
      ++s_->senders;
    }
  }
  Sender(const Sender& o) : Sender(o.s_) {}
  Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~Sender() { reset(); }

  // False (and the value dropped) when no receiver is left.
  bool send(T value) const {
    if (!s_) return false;
    bool wake;
    {
      std::lock_guard lock(s_->mutex);
      if (s_->receivers == 0) return false;
      s_->queue.push_back(std::move(value));
      wake = s_->bump();
    }
    if (wake) futex_wake(s_->epoch, 1);
    return true;
  }

  // Queues every value of `values` in order under one lock and one wake-up
  // call, and empties `values`. False (all dropped) when no receiver is left.
  bool send_all(std::vector<T>& values) const {
    if (!s_) return false;
    bool wake = false;
    {
      std::lock_guard lock(s_->mutex);
      if (s_->receivers == 0) {
        values.clear();
        return false;
      }
      for (T& v : values) s_->queue.push_back(std::move(v));
      if (!values.empty()) wake = s_->bump();
    }
    // As many sleepers as values may each find one.
    const int count = values.size() < std::size_t{INT_MAX} ? static_cast<int>(values.size()) : INT_MAX;
    values.clear();
    if (wake) futex_wake(s_->epoch, count);
    return true;
  }

  // Gives up this sending end now.
  void reset() {
    if (!s_) return;
    bool wake = false;
    {
      std::lock_guard lock(s_->mutex);
      if (--s_->senders == 0) wake = s_->bump();
    }
    if (wake) futex_wake(s_->epoch, INT_MAX);
    s_.reset();
  }

 private:
  std::shared_ptr<detail::Shared<T>> s_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::Shared<T>> s) : s_(std::move(s)) {
    if (s_) {
      std::lock_guard lock(s_->mutex);
      ++s_->receivers;
    }
  }
  Receiver(const Receiver& o) : Receiver(o.s_) {}
  Receiver(Receiver&& o) noexcept : s_(std::move(o.s_)) {}
  Receiver& operator=(Receiver o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~Receiver() { reset(); }

  // Waits for a value; none once the queue is empty and every sender gone.
  std::optional<T> recv() const {
    if (!s_) return std::nullopt;
    std::unique_lock lock(s_->mutex);
    s_->wait(lock, [&] { return !s_->queue.empty() || s_->senders == 0; }, std::nullopt);
    return pop(lock);
  }

  // Waits at most `timeout`.
  template <class Rep, class Period>
  RecvStatus recv_for(std::chrono::duration<Rep, Period> timeout, T& out) const {
    if (!s_) return RecvStatus::Disconnected;
    std::unique_lock lock(s_->mutex);
    if (!s_->wait(lock, [&] { return !s_->queue.empty() || s_->senders == 0; }, detail::deadline_after(timeout)))
      return RecvStatus::Timeout;
    auto v = pop(lock);
    if (!v) return RecvStatus::Disconnected;
    out = std::move(*v);
    return RecvStatus::Ok;
  }

  // Never waits: Timeout stands for "nothing queued yet".
  RecvStatus try_recv(T& out) const { return recv_for(std::chrono::seconds(0), out); }

  // Waits at most `timeout` for a value, then takes every value queued, in
  // order, appending them to `out` (one lock for the lot: a fast sender and
  // a slower receiver meet once per batch, not once per value).
  template <class Rep, class Period>
  RecvStatus recv_all_for(std::chrono::duration<Rep, Period> timeout, std::deque<T>& out) const {
    if (!s_) return RecvStatus::Disconnected;
    std::unique_lock lock(s_->mutex);
    if (!s_->wait(lock, [&] { return !s_->queue.empty() || s_->senders == 0; }, detail::deadline_after(timeout)))
      return RecvStatus::Timeout;
    if (s_->queue.empty()) return RecvStatus::Disconnected;
    if (out.empty()) {
      out.swap(s_->queue);
    } else {
      for (T& v : s_->queue) out.push_back(std::move(v));
      s_->queue.clear();
    }
    return RecvStatus::Ok;
  }

  // Waits for a value, then takes every value queued, in order, appending
  // them to `out`; false once the queue is empty and every sender gone.
  bool recv_all(std::deque<T>& out) const {
    return recv_all_for(std::chrono::years(100), out) == RecvStatus::Ok;
  }

  void reset() {
    if (!s_) return;
    {
      std::lock_guard lock(s_->mutex);
      if (--s_->receivers == 0) s_->queue.clear();
    }
    s_.reset();
  }

 private:
  std::optional<T> pop(std::unique_lock<std::mutex>&) const {
    if (s_->queue.empty()) return std::nullopt;
    std::optional<T> v(std::move(s_->queue.front()));
    s_->queue.pop_front();
    return v;
  }

  std::shared_ptr<detail::Shared<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded() {
  auto s = std::make_shared<detail::Shared<T>>();
  return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace support::channel
