#include "support/channel/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <set>
#include <thread>
#include <vector>

namespace ch = support::channel;

TEST(Channel, ValuesArriveInOrderThenDisconnectAfterDrain) {
  auto [tx, rx] = ch::unbounded<int>();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(tx.send(i));
  tx.reset();
  // Queued values are still delivered after the last sender left.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rx.recv(), i);
  EXPECT_EQ(rx.recv(), std::nullopt);
  int v = 0;
  EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(1), v), ch::RecvStatus::Disconnected);
}

TEST(Channel, TimeoutAndTryRecv) {
  auto [tx, rx] = ch::unbounded<int>();
  int v = 0;
  EXPECT_EQ(rx.try_recv(v), ch::RecvStatus::Timeout);
  EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(5), v), ch::RecvStatus::Timeout);
  tx.send(7);
  EXPECT_EQ(rx.try_recv(v), ch::RecvStatus::Ok);
  EXPECT_EQ(v, 7);
}

TEST(Channel, RecvAllTakesTheWholeQueueInOrder) {
  auto [tx, rx] = ch::unbounded<int>();
  std::deque<int> got;
  EXPECT_EQ(rx.recv_all_for(std::chrono::milliseconds(1), got), ch::RecvStatus::Timeout);
  for (int i = 0; i < 3; ++i) tx.send(i);
  EXPECT_EQ(rx.recv_all_for(std::chrono::milliseconds(1), got), ch::RecvStatus::Ok);
  EXPECT_EQ(got, (std::deque<int>{0, 1, 2}));
  // Appended after what the caller still holds.
  tx.send(3);
  tx.send(4);
  EXPECT_EQ(rx.recv_all_for(std::chrono::milliseconds(1), got), ch::RecvStatus::Ok);
  EXPECT_EQ(got, (std::deque<int>{0, 1, 2, 3, 4}));
  // A sender leaving with values queued: they come first, then Disconnected.
  got.clear();
  tx.send(5);
  tx.reset();
  EXPECT_EQ(rx.recv_all_for(std::chrono::seconds(5), got), ch::RecvStatus::Ok);
  EXPECT_EQ(got, (std::deque<int>{5}));
  EXPECT_EQ(rx.recv_all_for(std::chrono::seconds(5), got), ch::RecvStatus::Disconnected);
}

TEST(Channel, SendFailsWhenEveryReceiverIsGone) {
  auto [tx, rx] = ch::unbounded<std::unique_ptr<int>>();
  auto rx2 = rx;
  rx.reset();
  EXPECT_TRUE(tx.send(std::make_unique<int>(1)));  // one receiver left
  rx2.reset();
  EXPECT_FALSE(tx.send(std::make_unique<int>(2)));
}

TEST(Channel, CopiedSendersKeepTheChannelOpen) {
  auto [tx, rx] = ch::unbounded<int>();
  auto tx2 = tx;
  tx.reset();
  int v = 0;
  EXPECT_EQ(rx.try_recv(v), ch::RecvStatus::Timeout);  // not disconnected: tx2 lives
  tx2.send(3);
  tx2.reset();
  EXPECT_EQ(rx.recv(), 3);
  EXPECT_EQ(rx.recv(), std::nullopt);
}

// Many senders and receivers on threads: every value is received exactly
// once, and blocked receivers wake when the last sender leaves.
TEST(Channel, ManyThreadsDeliverEachValueOnce) {
  constexpr int kSenders = 4, kReceivers = 3, kPer = 2000;
  auto [tx, rx] = ch::unbounded<int>();
  std::vector<std::thread> threads;
  std::vector<std::vector<int>> got(kReceivers);
  for (int r = 0; r < kReceivers; ++r)
    threads.emplace_back([rx = rx, &out = got[r]] {
      while (auto v = rx.recv()) out.push_back(*v);
    });
  rx.reset();
  for (int s = 0; s < kSenders; ++s)
    threads.emplace_back([tx = tx, s] {
      for (int i = 0; i < kPer; ++i) tx.send(s * kPer + i);
    });
  tx.reset();
  for (auto& t : threads) t.join();
  std::set<int> all;
  std::size_t n = 0;
  for (auto& g : got) {
    n += g.size();
    all.insert(g.begin(), g.end());
  }
  EXPECT_EQ(n, std::size_t{kSenders * kPer});
  EXPECT_EQ(all.size(), std::size_t{kSenders * kPer});
}

TEST(Channel, SendAllQueuesInOrderAndFailsWithoutReceivers) {
  auto [tx, rx] = ch::unbounded<int>();
  std::vector<int> batch{1, 2, 3};
  ASSERT_TRUE(tx.send(0));
  ASSERT_TRUE(tx.send_all(batch));
  EXPECT_TRUE(batch.empty());
  ASSERT_TRUE(tx.send(4));
  std::deque<int> got;
  ASSERT_TRUE(rx.recv_all(got));
  EXPECT_EQ(got, (std::deque<int>{0, 1, 2, 3, 4}));
  rx.reset();
  batch = {5, 6};
  EXPECT_FALSE(tx.send_all(batch));
  EXPECT_TRUE(batch.empty());
}

// One send_all of several values must wake as many sleeping receivers: a
// receiver that takes one value and leaves must not strand the rest.
TEST(Channel, SendAllWakesEnoughSleepingReceivers) {
  constexpr int kReceivers = 4;
  auto [tx, rx] = ch::unbounded<int>();
  std::atomic<int> got{0}, waiting{0};
  std::vector<std::thread> threads;
  for (int r = 0; r < kReceivers; ++r)
    threads.emplace_back([rx = rx, &got, &waiting] {
      int v = 0;
      ++waiting;
      if (rx.recv_for(std::chrono::hours(1), v) == ch::RecvStatus::Ok) ++got;
    });
  while (waiting < kReceivers) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let them fall asleep
  std::vector<int> batch{1, 2, 3, 4};
  ASSERT_TRUE(tx.send_all(batch));
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got < kReceivers && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(got, kReceivers);
  tx.reset();  // wakes any receiver left asleep, so the threads end either way
  for (auto& t : threads) t.join();
}

// recv_all blocks until a value or the last sender leaves; waits longer than
// the clock can count ahead mean "forever", not an overflow.
TEST(Channel, BlockingWaitsEndOnValueOrDisconnect) {
  auto [tx, rx] = ch::unbounded<int>();
  std::thread sender([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tx.send(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tx.reset();
  });
  int v = 0;
  EXPECT_EQ(rx.recv_for(std::chrono::hours::max(), v), ch::RecvStatus::Ok);
  EXPECT_EQ(v, 1);
  std::deque<int> got;
  EXPECT_FALSE(rx.recv_all(got));
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(rx.recv_for(std::chrono::nanoseconds::max(), v), ch::RecvStatus::Disconnected);
  sender.join();
}

// A timed wait that nobody answers does not end before its timeout (the
// sleep is re-armed with what is left after an early wake-up).
TEST(Channel, TimedWaitEndsAfterItsTimeout) {
  auto [tx, rx] = ch::unbounded<int>();
  int v = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(30), v), ch::RecvStatus::Timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}
