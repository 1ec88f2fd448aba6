#include "lumenar/render/page_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "lumenar/render/tests/site_fakes.h"

namespace lumenar::render {
namespace {

// Several render threads hand pages over, with the queue roomy, tight and
// shut (a page waits for an empty queue), with two fillers, one, or none
// (the creating thread fills): each page is written once and reported once,
// a refused write is its Error event, nothing is left unwritten after
// finish(), and no render thread writes a page itself.
TEST(PageWriter, EveryPageWrittenAndReportedOnce) {
  struct Case {
    const char* name;
    std::size_t max_queued_bytes;
    unsigned fillers;
  };
  const Case cases[] = {{"roomy", PageWriter::kDefaultMaxQueuedBytes, PageWriter::kDefaultFillers},
                        {"tight", 64, 2},
                        {"shut", 0, 2},
                        {"tight, one filler", 64, 1},
                        {"no filler", PageWriter::kDefaultMaxQueuedBytes, 0}};
  constexpr int kThreads = 4;
  constexpr int kPagesPerThread = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::MemoryFs fs;
    fs.fail.insert("/o/t1-7.html");
    fs.throw_on.insert("/o/t2-9.html");
    fakes::RecordingReporter reporter;
    std::atomic<std::size_t> written{0};
    std::vector<std::thread::id> render_threads;
    {
      PageWriter writer(fs, reporter, written, nullptr, c.max_queued_bytes, c.fillers);
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&writer, t] {
          for (int i = 0; i < kPagesPerThread; ++i) {
            const std::string name = "t" + std::to_string(t) + "-" + std::to_string(i);
            writer.write(PageToWrite{"Title " + name, "/o/" + name + ".html", std::string(40, 'a' + t)});
          }
        });
        render_threads.push_back(threads.back().get_id());
      }
      for (std::thread& th : threads) th.join();
      writer.finish();
      EXPECT_EQ(written.load(), std::size_t{kThreads * kPagesPerThread - 2});
    }
    EXPECT_EQ(fs.files.size(), std::size_t{kThreads * kPagesPerThread - 2});
    for (const auto& [path, count] : fs.writes) EXPECT_EQ(count, 1) << path;
    EXPECT_EQ(fs.files.at("/o/t3-199.html"), std::string(40, 'd'));
    EXPECT_EQ(fs.files.count("/o/t1-7.html"), 0u);
    EXPECT_EQ(reporter.count(docgen::BuildEvent{docgen::event::TopicCreated{}}.kind()),
              std::size_t{kThreads * kPagesPerThread - 2});
    std::vector<std::string> errors = reporter.errors();
    std::sort(errors.begin(), errors.end());
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("Failed to write to file /o/t1-7.html.", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1], "Panic occurred when rendering topic 'Title t2-9': basic_string::_M_replace_aux") << errors[1];
    size_t by_render_threads = 0;
    for (std::thread::id id : render_threads) by_render_threads += fs.writers.count(id);
    EXPECT_EQ(by_render_threads, 0u);
    EXPECT_LE(fs.writers.size(), std::size_t{std::max(c.fillers, 1u)});
  }
}

// Files are created ahead of their filling, but only a few: each waits as
// an open descriptor, and a process whose descriptor table grows stalls for
// the kernel. Fillers slower than the creating thread must not let the
// created files pile up.
TEST(PageWriter, FewFilesWaitOpenForTheirFiller) {
  struct SlowFillFs final : docgen::FileSystem {
    struct Open final : docgen::PendingFile {
      explicit Open(const SlowFillFs& fs) : fs(fs) {
        const unsigned now = ++fs.open;
        unsigned peak = fs.peak.load();
        while (now > peak && !fs.peak.compare_exchange_weak(peak, now)) {
        }
      }
      ~Open() override { --fs.open; }
      const SlowFillFs& fs;
    };
    support::Status create_dir_all(std::string_view) const override { return {}; }
    support::Result<uint64_t> copy(std::string_view, std::string_view) const override { return uint64_t{0}; }
    support::Status write(std::string_view, std::string_view) const override { return {}; }
    support::Result<std::unique_ptr<docgen::PendingFile>> create(std::string_view) const override {
      return std::unique_ptr<docgen::PendingFile>(new Open(*this));
    }
    support::Status fill(std::unique_ptr<docgen::PendingFile> file, std::string_view, std::string_view) const override {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      file.reset();
      ++filled;
      return {};
    }
    mutable std::atomic<unsigned> open{0}, peak{0}, filled{0};
  };
  SlowFillFs fs;
  fakes::RecordingReporter reporter;
  std::atomic<std::size_t> written{0};
  PageWriter writer(fs, reporter, written, nullptr);
  for (int i = 0; i < 300; ++i) writer.write(PageToWrite{"T", "/o/p" + std::to_string(i) + ".html", "x"});
  writer.finish();
  EXPECT_EQ(fs.filled.load(), 300u);
  EXPECT_EQ(written.load(), 300u);
  EXPECT_EQ(fs.open.load(), 0u);
  EXPECT_LE(fs.peak.load(), PageWriter::kMaxOpenFiles);
  EXPECT_GE(fs.peak.load(), 2u);  // the files were created ahead
}

// A cancel that comes while pages are still queued drops them, and the
// writer says so: the caller must not report a whole site. Without a cancel,
// or with pages written by their callers after it, nothing is dropped
// silently.
TEST(PageWriter, PagesDroppedForACancelAreSaid) {
  struct Case {
    const char* name;
    bool cancel_before_write;
    std::size_t max_queued_bytes;
    bool dropped;
  };
  const Case cases[] = {{"no cancel", false, PageWriter::kDefaultMaxQueuedBytes, false},
                        {"cancel, queued", true, PageWriter::kDefaultMaxQueuedBytes, true},
                        {"cancel, tight queue", true, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::MemoryFs fs;
    fakes::RecordingReporter reporter;
    std::atomic<std::size_t> written{0};
    auto cancel = std::make_shared<std::atomic<bool>>(c.cancel_before_write);
    PageWriter writer(fs, reporter, written, cancel, c.max_queued_bytes);
    for (int i = 0; i < 3; ++i) writer.write(PageToWrite{"T", "/o/p" + std::to_string(i) + ".html", "x"});
    writer.finish();
    EXPECT_EQ(writer.dropped_for_cancel(), c.dropped);
    EXPECT_EQ(written.load(), c.dropped ? 0u : 3u);
  }
}

// Pages taken together are created together, before any is filled. A cancel
// that comes while the first of them is reported drops the rest when the
// file system had created nothing for them yet (its fill is the whole
// write), as pages not yet created are dropped.
TEST(PageWriter, ACancelBetweenPagesTakenTogetherDropsTheRest) {
  struct GatedFs final : fakes::MemoryFs {
    support::Status write(std::string_view path, std::string_view bytes) const override {
      if (path == "/o/p0.html") {
        entered.set_value();
        released.wait();
      }
      return MemoryFs::write(path, bytes);
    }
    mutable std::promise<void> entered;
    std::shared_future<void> released;
  };
  std::promise<void> release;
  GatedFs fs;
  fs.released = release.get_future().share();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  fakes::RecordingReporter reporter;
  reporter.on_event = [&](const docgen::BuildEvent& e) {
    if (std::holds_alternative<docgen::event::TopicCreated>(e.data) &&
        std::get<docgen::event::TopicCreated>(e.data).path == "/o/p1.html")
      cancel->store(true);
  };
  std::atomic<std::size_t> written{0};
  PageWriter writer(fs, reporter, written, cancel, PageWriter::kDefaultMaxQueuedBytes, 0);
  writer.write(PageToWrite{"T0", "/o/p0.html", "x"});
  fs.entered.get_future().wait();  // the writer holds p0 alone
  writer.write(PageToWrite{"T1", "/o/p1.html", "x"});
  writer.write(PageToWrite{"T2", "/o/p2.html", "x"});
  release.set_value();  // p1 and p2 are now taken in one go
  writer.finish();
  EXPECT_EQ(fs.files.count("/o/p0.html"), 1u);
  EXPECT_EQ(fs.files.count("/o/p1.html"), 1u);
  EXPECT_EQ(fs.files.count("/o/p2.html"), 0u);
  EXPECT_EQ(written.load(), 2u);
  EXPECT_TRUE(writer.dropped_for_cancel());
}

// A file system that creates each file ahead of its filling, as the disk
// does. `on_create` runs before a file is created; `fill_micros` slows
// every fill. Created files never filled stay empty, as on disk.
struct CreatingFs final : docgen::FileSystem {
  struct Open final : docgen::PendingFile {};
  support::Status create_dir_all(std::string_view) const override { return {}; }
  support::Result<uint64_t> copy(std::string_view, std::string_view) const override { return uint64_t{0}; }
  support::Status write(std::string_view, std::string_view) const override {
    return support::Error("unexpected write");
  }
  support::Result<std::unique_ptr<docgen::PendingFile>> create(std::string_view path) const override {
    if (on_create) on_create(path);
    const std::string p(path);
    if (fail_create.count(p)) return support::Error("Failed to write to file " + p + ".");
    if (throw_on_create.count(p)) throw std::runtime_error("create unwound");
    std::lock_guard lock(mutex);
    files[p];
    return std::unique_ptr<docgen::PendingFile>(new Open);
  }
  support::Status fill(std::unique_ptr<docgen::PendingFile> file, std::string_view path,
                       std::string_view bytes) const override {
    if (!file) return support::Error("filled, never created");
    if (fill_micros > 0) std::this_thread::sleep_for(std::chrono::microseconds(fill_micros));
    const std::string p(path);
    if (fail_fill.count(p)) return support::Error("Failed to write to file " + p + ".");
    std::lock_guard lock(mutex);
    files[p] = std::string(bytes);
    filled_bytes += bytes.size();
    if (on_filled) on_filled();
    return {};
  }
  std::function<void(std::string_view)> on_create;
  std::function<void()> on_filled;  // under the lock
  std::set<std::string> fail_create, throw_on_create, fail_fill;
  int fill_micros = 0;
  mutable std::mutex mutex;
  mutable std::map<std::string, std::string> files;  // created, with what was filled
  mutable std::size_t filled_bytes = 0;
};

std::string page_path(int i) { return "/o/p" + std::to_string(i) + ".html"; }

// Render threads far ahead of slow fillers: the bytes handed over and not
// yet on disk never pass the bound, though render threads are woken only
// once the queue has drained to half of it, and the bound is reached (the
// queue is used). Counted from outside, the bytes in flight can only seem
// fewer than the writer holds.
TEST(PageWriter, TheQueueBoundHolds) {
  struct Case {
    const char* name;
    unsigned fillers;
  };
  const Case cases[] = {{"two fillers", 2}, {"no filler", 0}};
  constexpr std::size_t kPageBytes = 1000;
  constexpr std::size_t kMaxBytes = 20 * kPageBytes;
  constexpr int kThreads = 4;
  constexpr int kPagesPerThread = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreatingFs fs;
    fs.fill_micros = 100;
    std::atomic<std::size_t> accepted{0};
    long long peak = 0;  // a page may be filled before its writer counts it
    fs.on_filled = [&] {
      peak = std::max(peak, static_cast<long long>(accepted.load()) - static_cast<long long>(fs.filled_bytes));
    };
    fakes::RecordingReporter reporter;
    std::atomic<std::size_t> written{0};
    PageWriter writer(fs, reporter, written, nullptr, kMaxBytes, c.fillers);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kPagesPerThread; ++i) {
          writer.write(PageToWrite{"T", page_path(t * kPagesPerThread + i), std::string(kPageBytes, 'x')});
          accepted += kPageBytes;
        }
      });
    }
    for (std::thread& th : threads) th.join();
    writer.finish();
    EXPECT_EQ(written.load(), std::size_t{kThreads * kPagesPerThread});
    EXPECT_LE(peak, static_cast<long long>(kMaxBytes));
    EXPECT_GE(peak, static_cast<long long>(kMaxBytes / 4));
  }
}

// Pages taken in one go, with files created ahead: a cancel that comes while
// one of them is created lets no later page be created, and every file
// created already is filled, none left empty. A file that cannot be
// created, one whose create unwinds and one that cannot be filled, all in
// one batch, are each their page's Error event; the rest of the batch is
// written and reported.
TEST(PageWriter, ABatchTakenTogether) {
  struct Case {
    const char* name;
    unsigned fillers;
    bool cancel_at_p5;
  };
  const Case cases[] = {{"cancel, two fillers", 2, true},
                        {"cancel, no filler", 0, true},
                        {"failures, two fillers", 2, false},
                        {"failures, no filler", 0, false}};
  constexpr int kPages = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreatingFs fs;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    fs.on_create = [&](std::string_view path) {
      if (path == page_path(0)) {
        entered.set_value();
        released.wait();  // until every other page is queued
      }
      if (c.cancel_at_p5 && path == page_path(5)) cancel->store(true);
    };
    if (!c.cancel_at_p5) {
      fs.fail_create.insert(page_path(3));
      fs.throw_on_create.insert(page_path(4));
      fs.fail_fill.insert(page_path(6));
    }
    fakes::RecordingReporter reporter;
    std::atomic<std::size_t> written{0};
    PageWriter writer(fs, reporter, written, cancel, PageWriter::kDefaultMaxQueuedBytes, c.fillers);
    writer.write(PageToWrite{"T0", page_path(0), "page 0"});
    entered.get_future().wait();
    for (int i = 1; i < kPages; ++i) writer.write(PageToWrite{"T" + std::to_string(i), page_path(i), "page " + std::to_string(i)});
    release.set_value();
    writer.finish();
    std::vector<std::string> errors = reporter.errors();
    std::sort(errors.begin(), errors.end());
    if (c.cancel_at_p5) {
      // p5's create had begun: it is created, and filled.
      EXPECT_TRUE(writer.dropped_for_cancel());
      EXPECT_EQ(written.load(), 6u);
      EXPECT_EQ(fs.files.size(), 6u);
      for (int i = 0; i <= 5; ++i) EXPECT_EQ(fs.files[page_path(i)], "page " + std::to_string(i));
      EXPECT_TRUE(errors.empty());
    } else {
      EXPECT_FALSE(writer.dropped_for_cancel());
      EXPECT_EQ(written.load(), std::size_t{kPages - 3});
      EXPECT_EQ(reporter.count(docgen::BuildEvent{docgen::event::TopicCreated{}}.kind()), std::size_t{kPages - 3});
      EXPECT_EQ(fs.files.count(page_path(3)), 0u);
      EXPECT_EQ(fs.files.count(page_path(4)), 0u);
      EXPECT_EQ(fs.files[page_path(19)], "page 19");
      ASSERT_EQ(errors.size(), 3u);
      EXPECT_EQ(errors[0].rfind("Failed to write to file /o/p3.html.", 0), 0u) << errors[0];
      EXPECT_EQ(errors[1].rfind("Failed to write to file /o/p6.html.", 0), 0u) << errors[1];
      EXPECT_EQ(errors[2], "Panic occurred when rendering topic 'T4': create unwound");
    }
  }
}

// A reporter that throws on the writer's thread ends the build through
// finish(), not the process.
TEST(PageWriter, ReporterFailureIsHandedOnByFinish) {
  fakes::MemoryFs fs;
  fakes::RecordingReporter reporter;
  reporter.on_event = [](const docgen::BuildEvent&) { throw std::runtime_error("reporter gone"); };
  std::atomic<std::size_t> written{0};
  PageWriter writer(fs, reporter, written, nullptr);
  writer.write(PageToWrite{"A", "/o/a.html", "x"});
  EXPECT_THROW(writer.finish(), std::runtime_error);
}

// With fillers, each page is named to the file system on its render thread
// before it is queued, and created as one named so; without, it is created
// plainly, as on a file system that records nothing beforehand.
TEST(PageWriter, APageIsNamedBeforeItIsCreated) {
  class NamingFs final : public fakes::MemoryFs {
   public:
    void announce(std::string_view path) const override { note("announce", path); }
    support::Result<std::unique_ptr<docgen::PendingFile>> create(std::string_view path) const override {
      note("create", path);
      return std::unique_ptr<docgen::PendingFile>();
    }
    support::Result<std::unique_ptr<docgen::PendingFile>> create_announced(std::string_view path) const override {
      note("create_announced", path);
      return std::unique_ptr<docgen::PendingFile>();
    }
    std::map<std::string, std::vector<std::string>> calls() const {
      std::lock_guard lock(calls_mutex_);
      return calls_;
    }

   private:
    void note(const char* what, std::string_view path) const {
      std::lock_guard lock(calls_mutex_);
      calls_[std::string(path)].push_back(what);
    }
    mutable std::mutex calls_mutex_;
    mutable std::map<std::string, std::vector<std::string>> calls_;
  };
  for (const unsigned fillers : {2u, 0u}) {
    SCOPED_TRACE(fillers);
    NamingFs fs;
    fakes::RecordingReporter reporter;
    std::atomic<std::size_t> written{0};
    {
      PageWriter writer(fs, reporter, written, nullptr, 64, fillers);
      std::vector<std::thread> threads;
      for (int t = 0; t < 3; ++t)
        threads.emplace_back([&writer, t] {
          for (int i = 0; i < 50; ++i)
            writer.write(PageToWrite{"T", "/o/" + std::to_string(t) + "-" + std::to_string(i) + ".html", "x"});
        });
      for (std::thread& th : threads) th.join();
      writer.finish();
    }
    const std::vector<std::string> expected =
        fillers > 0 ? std::vector<std::string>{"announce", "create_announced"} : std::vector<std::string>{"create"};
    const auto calls = fs.calls();
    EXPECT_EQ(calls.size(), 150u);
    for (const auto& [path, seen] : calls) EXPECT_EQ(seen, expected) << path;
    EXPECT_EQ(written.load(), 150u);
  }
}

}  // namespace
}  // namespace lumenar::render
