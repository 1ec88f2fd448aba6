#pragma once
// An unbounded channel with any number of senders and receivers. Receivers
// learn when every sender is gone (after the queue is drained); senders
// learn when every receiver is gone, so a send never blocks and never
// throws.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace support::channel {

namespace detail {
template <class T>
struct Shared {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 0;
  std::size_t receivers = 0;
};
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
    {
      std::lock_guard lock(s_->mutex);
      if (s_->receivers == 0) return false;
      s_->queue.push_back(std::move(value));
    }
    s_->ready.notify_one();
    return true;
  }

  // Gives up this sending end now.
  void reset() {
    if (!s_) return;
    bool last;
    {
      std::lock_guard lock(s_->mutex);
      last = --s_->senders == 0;
    }
    if (last) s_->ready.notify_all();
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
    s_->ready.wait(lock, [&] { return !s_->queue.empty() || s_->senders == 0; });
    return pop(lock);
  }

  // Waits at most `timeout`.
  template <class Rep, class Period>
  RecvStatus recv_for(std::chrono::duration<Rep, Period> timeout, T& out) const {
    if (!s_) return RecvStatus::Disconnected;
    std::unique_lock lock(s_->mutex);
    if (!s_->ready.wait_for(lock, timeout, [&] { return !s_->queue.empty() || s_->senders == 0; }))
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
    if (!s_->ready.wait_for(lock, timeout, [&] { return !s_->queue.empty() || s_->senders == 0; }))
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
