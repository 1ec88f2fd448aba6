// Snapshots reading, interning, creating structs and replacing memos while a
// writer repeatedly cancels them and opens new revisions. Under the
// sanitizers this catches a displaced record freed while a reader still
// holds it, and any unsynchronised access across the write hand-over.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "korvex/engine/database.h"
#include "test_util.h"

namespace korvex::engine {
namespace {

struct Payload {
  static inline std::atomic<int> live{0};
  std::vector<int> items;
  explicit Payload(int n) : items(static_cast<size_t>(n), n) { ++live; }
  Payload(Payload&& o) noexcept : items(std::move(o.items)) { ++live; }
  ~Payload() { --live; }
};

struct Fields {
  int worker;
  int n;
  bool operator==(const Fields&) const = default;
};

TEST(Stress, SnapshotsWorkWhileAWriterCancelsThemRoundAfterRound) {
  constexpr int kRounds = 20, kWorkers = 4;
  const int payloads_before = Payload::live;
  Database db = Database::open_database();
  QueryTable& table = db.storage().query(Query::parse_state);
  std::atomic<long> cancelled{0};

  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int> started{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
      workers.emplace_back([&, w, snap = db.snapshot()]() mutable {
        Runtime& rt = snap.runtime();
        DatabaseStorage& s = snap.storage();
        try {
          auto g = rt.local_state().push_query(
              DatabaseKeyIndex{ingredient_index(Query::unit), Id(static_cast<uint32_t>(w + 1))});
          ++started;
          for (int i = 0;; ++i) {
            rt.unwind_if_cancelled();
            // Hold a memo, let another worker displace it, read it again.
            const Memo<Payload>* held = table.get_memo<Payload>(Id(1 + i % 3));
            table.store_memo(Id(1 + (i + w) % 3),
                             std::make_unique<Memo<Payload>>(
                                 Payload(i % 7 + 1), QueryRevisions{BaseInput{}, Revision{1}, Durability::Low},
                                 rt.current_revision()));
            if (held != nullptr) {
              ASSERT_TRUE(held->value.has_value());
              ASSERT_EQ(held->value->items.size(), static_cast<size_t>(held->value->items.front()));
            }
            Id name = s.interned(Interned::SymKey).intern(rt, testing::Name("n" + std::to_string(i % 64)));
            ASSERT_EQ(s.interned(Interned::SymKey).lookup<testing::Name>(rt, name).text.substr(0, 1), "n");
            Id sym = s.tracked(Tracked::Sym).create_tracked(rt, Fields{w, i});
            ASSERT_EQ(s.tracked(Tracked::Sym).fields<Fields>(rt, sym).n, i);
          }
        } catch (const Cancelled& c) {
          EXPECT_EQ(c.value, Cancelled::PendingWrite);
          ++cancelled;
        }
      });
    }
    while (started < kWorkers) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    db.cancel_and_wait_for_snapshots();
    for (auto& t : workers) t.join();
    EXPECT_EQ(db.runtime().current_revision(), Revision{static_cast<uint64_t>(round + 2)});
    // Only the three installed memos survive the write.
    EXPECT_TRUE(table.deferred_releases().empty());
    EXPECT_LE(Payload::live - payloads_before, 3);
  }
  EXPECT_EQ(cancelled, kRounds * kWorkers);
}

}  // namespace
}  // namespace korvex::engine
