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
