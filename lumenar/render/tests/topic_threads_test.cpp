/*
 * Tests the three stages of topic rendering apart from each other: turning a contents tree into
 * jobs, running workers over a channel of jobs, and building one page from a scripted database.
 * Jobs are checked by draining the channel after the producer returns. The worker tests use
 * made-up bodies that read until the channel closes, and then succeed, fail or panic, which shows
 * how results are collected and which failure is returned.
 */
#include "lumenar/render/topic_threads.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "lumenar/render/page_task.h"
#include "site_fakes.h"

namespace lumenar::render {
namespace {

using fakes::FakeDb;

// Stops at the first receive that yields nothing, so it gets the full list only once the producer
// has returned.
std::vector<TopicJob> drain(TopicReceiver& rx) {
  std::vector<TopicJob> jobs;
  TopicJob job;
  while (rx.try_recv(job) == support::channel::RecvStatus::Ok) jobs.push_back(std::move(job));
  return jobs;
}

TEST(LearnProducer, OneJobPerNodeWithUrlInDepthFirstOrder) {
  auto toc = fakes::sample_toc();
  // Two nodes with the same url give two jobs for one file.
  toc.push_back(fakes::node("Again", "again", "Pkg.html", TocNodeKind::Symbol, 12));
  auto [tx, rx] = support::channel::unbounded<TopicJob>();
  FakeDb db;
  produce_learn_topics(tx, db, toc, "/out");
  const auto jobs = drain(rx);
  // Five nodes of the sample tree have a url, and the added node makes six.
  ASSERT_EQ(jobs.size(), 6u);  // the group heading gives none
  EXPECT_EQ(jobs[0].title, "My \"Docs\"");
  EXPECT_TRUE(std::holds_alternative<target::Index>(jobs[0].target));
  // The title is built from the declaration's name, not the node's: package 1 has declaration
  // 1001, hence Sym1001.
  EXPECT_EQ(jobs[1].title, "Sym1001 Package");
  EXPECT_EQ(jobs[1].path, "/out/Pkg.html");
  const auto& pkg = std::get<target::Package>(jobs[1].target);
  EXPECT_EQ(pkg.package, 1u);
  EXPECT_EQ(pkg.decl, 1001u);
  EXPECT_EQ(jobs[2].title, "Sym2002 Unit");
  EXPECT_EQ(std::get<target::Unit>(jobs[2].target).decl, 2002u);
  EXPECT_EQ(jobs[3].uid, "Shapes.TCircle");
  EXPECT_EQ(jobs[3].title, "Sym11 Class");
  EXPECT_EQ(jobs[4].uid, "Shapes.TShape");
  EXPECT_EQ(jobs[5].path, "/out/Pkg.html");
}

TEST(LearnProducer, DeepTreeDoesNotRecurse) {
  // A chain far deeper than any stack would allow recursion for.
  TocNode root = fakes::node("n", "n0", "n0.html", TocNodeKind::Symbol, 1);
  // The pointer stays valid because each children vector receives just one element and is never
  // regrown.
  TocNode* tip = &root;
  for (int i = 1; i < 100000; ++i) {
    tip->children.push_back(fakes::node("n", "n" + std::to_string(i), "n.html", TocNodeKind::Symbol, 1));
    tip = &tip->children.back();
  }
  auto [tx, rx] = support::channel::unbounded<TopicJob>();
  FakeDb db;
  std::vector<TocNode> nodes;
  // Moved in rather than given in braces, because an initializer list would copy the chain, one
  // nested call per level.
  nodes.push_back(std::move(root));
  produce_learn_topics(tx, db, nodes, "/o");
  EXPECT_EQ(drain(rx).size(), 100000u);
  // Release the chain iteratively too.
  std::vector<TocNode> parts;
  // Destroying the root directly would nest one destructor call per level. Moving each child out
  // leaves its parent with an emptied one, so every pop frees a single level.
  parts.push_back(std::move(nodes[0]));
  while (!parts.back().children.empty()) parts.push_back(std::move(parts.back().children[0]));
  while (!parts.empty()) parts.pop_back();
}

struct ScopeCase {
  const char* label;
  unsigned jobs;
  // What worker i does: "ok", "fail", "throw".
  std::vector<std::string> behaviour;
  // Makes the factory throw for index 1, so the first worker is already running when the start
  // fails.
  bool start_fails_at_second = false;
  const char* error;  // expected message prefix, or "" for success
};

TEST(TopicScope, WorkersJoinedAndTheirFailuresReported) {
  const ScopeCase cases[] = {
      {"zero jobs still runs one worker", 0, {"ok"}, false, ""},
      {"all succeed", 3, {"ok", "ok", "ok"}, false, ""},
      {"latest-started failing worker wins", 3, {"fail", "ok", "fail"}, false, "worker 3"},
      {"an escaping panic is an internal error", 2, {"ok", "throw"}, false,
       "Internal error: topic thread 2 ended abnormally: boom"},
      {"a worker that cannot start fails the scope", 3, {"ok", "ok", "ok"}, true,
       "Internal error: topic thread 2 could not be started: failed to spawn thread"},
  };
  for (const ScopeCase& c : cases) {
    auto [tx, rx] = support::channel::unbounded<TopicJob>();
    std::atomic<int> processed{0};
    std::atomic<int> started{0};
    // The factory runs on the thread that calls run_topic_scope, and the body it returns runs on
    // the worker. The body takes r, what and i by value because it outlives this call.
    const MakeWorker make = [&](unsigned i, TopicReceiver r) -> WorkerBody {
      if (c.start_fails_at_second && i == 1) throw std::runtime_error("no more threads");
      ++started;
      const std::string what = i < c.behaviour.size() ? c.behaviour[i] : "ok";
      return [&processed, r, what, i]() mutable -> support::Status {
        while (r.recv()) ++processed;
        // Each worker misbehaves only after the channel is drained and closed, so a failure never
        // leaves jobs behind for the others.
        if (what == "throw") support::panic("boom");
        if (what == "fail") return support::Error("worker " + std::to_string(i + 1));
        return {};
      };
    };
    support::Status st = run_topic_scope(std::move(tx), rx, c.jobs, make, [](const TopicSender& s) {
      for (int i = 0; i < 20; ++i) s.send(TopicJob{"t", "u", "p", target::Index{}});
    });
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(st.ok()) << c.label << ": " << st.error().message();
      // The workers share the 20 jobs in no fixed split, so only the total can be checked.
      EXPECT_EQ(processed.load(), 20) << c.label;
      EXPECT_EQ(started.load(), static_cast<int>(std::max(c.jobs, 1u))) << c.label;
    } else {
      ASSERT_FALSE(st.ok()) << c.label;
      // rfind with position 0 tests for a prefix. The start failure, for one, goes on with the
      // cause "no more threads".
      EXPECT_EQ(st.error().message().rfind(c.error, 0), 0u) << c.label << ": " << st.error().message();
    }
  }
}

TEST(TopicScope, ProducerFailureStillJoinsWorkers) {
  auto [tx, rx] = support::channel::unbounded<TopicJob>();
  std::atomic<int> ended{0};
  const MakeWorker make = [&](unsigned, TopicReceiver r) -> WorkerBody {
    return [&ended, r]() mutable -> support::Status {
      while (r.recv()) {
      }
      // Reached only when recv() reports the end of the channel, so the count proves that the
      // sender was released despite the panic.
      ++ended;
      return {};
    };
  };
  EXPECT_THROW((void)run_topic_scope(std::move(tx), rx, 2, make, [](const TopicSender&) { support::panic("bad toc"); }),
               support::Panic);
  // Safe to read straight away, as the scope joins its threads before it rethrows.
  EXPECT_EQ(ended.load(), 2);
}

// The database side of the page task, scripted per case.
class ScriptedDb : public FakeDb {
 public:
  std::function<PageMetadata()> script;
  PageMetadata symbol_page_metadata(const TopicTarget&, std::uint16_t) override { return script(); }
};

TEST(PageTask, TocKeyByRecordAndPageKind) {
  struct Case {
    const char* label;
    std::uint8_t kind;
    std::optional<PageTocRecord> toc;
    const char* own;
    const char* before;
    const char* after;
  } cases[] = {
      {"root", 0, std::nullopt, "x", "", "toc-packages"},
      {"package", 1, std::nullopt, "x", "", "toc-packages"},
      {"application", 2, std::nullopt, "x", "", "toc-packages"},
      {"library", 3, std::nullopt, "x", "", "toc-packages"},
      {"symbol takes its own key", 4, std::nullopt, "Shapes", "", "Shapes"},
      {"a toc record wins", 1, PageTocRecord{"Unit", "Geometry"}, "x", "", "Geometry"},
  };
  for (const Case& c : cases) {
    ScriptedDb db;
    db.script = [&] {
      PageMetadata md;
      md.metadata = fakes::fx::class_page().metadata;
      md.toc_info = PageTocInfo{c.toc, c.kind, c.own};
      return md;
    };
    std::string key = c.before;
    auto page = build_topic_page(db, target::Symbol{10}, 0x3ff, {}, key);
    ASSERT_TRUE(page.ok()) << c.label;
    // The title comes from the class fixture's metadata, so it is the same for each row whatever
    // the key.
    EXPECT_EQ((*page)->title, "TShape Class") << c.label;
    EXPECT_EQ(key, c.after) << c.label;
  }
}

TEST(PageTask, UnwindingStepGivesItsCauseAndKeepsTheKey) {
  ScriptedDb db;
  // The return type is spelled out because a body that only panics would be deduced as void, which
  // does not convert to the type of script.
  db.script = []() -> PageMetadata { support::panic("broken\nsecond line"); };
  std::string key = "before";
  auto page = build_topic_page(db, target::Index{}, 0, {}, key);
  ASSERT_FALSE(page.ok());
  // Only the first line of a cause is kept.
  EXPECT_EQ(page.error().message(), "broken");
  EXPECT_EQ(key, "before");
  db.script = []() -> PageMetadata { throw std::bad_alloc(); };
  page = build_topic_page(db, target::Index{}, 0, {}, key);
  ASSERT_FALSE(page.ok());
  EXPECT_EQ(page.error().message(), "std::bad_alloc");
  // An int is neither a Panic nor a std::exception, so the fixed placeholder text stands in for a
  // message.
  db.script = []() -> PageMetadata { throw 42; };
  page = build_topic_page(db, target::Index{}, 0, {}, key);
  ASSERT_FALSE(page.ok());
  EXPECT_EQ(page.error().message(), "Any { .. }");
  db.script = []() -> PageMetadata { throw std::length_error(std::string(1000, 'x')); };
  page = build_topic_page(db, target::Index{}, 0, {}, key);
  ASSERT_FALSE(page.ok());
  // 1000 characters are cut to 300, and the dots come on top of that limit.
  EXPECT_EQ(page.error().message(), std::string(300, 'x') + "...");
}

}  // namespace
}  // namespace lumenar::render
