#pragma once
// The one stage that writes a build's pages. Render threads hand it each
// finished page. Every page of a site lands in one folder, and creating a
// file there takes the folder's lock in the kernel, so one thread of the
// stage creates every file, back to back and never waiting on another, and
// a few more fill them (writing a file's bytes takes no folder lock). After
// a write it reports the page: TopicCreated on success, an Error event with
// the write's failure otherwise, exactly as a render thread would have.
//
// The queue is bounded by bytes: past the limit a render thread waits for
// room (a page is always taken into an empty queue), so memory stays capped
// and no render thread waits on the folder.
//
// Threads meet in batches, not per page: a creating thread that ran out of
// pages is woken once a batch is queued (or a render thread must wait for
// room), and otherwise takes what is queued after a short wait; fillers take
// created files a batch at a time, and one asleep is woken for two batches
// (each wake-up may take the creating thread's CPU); a render thread waiting
// for room is woken once the queue has drained to half the limit.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lumenar/docgen/fs.h"
#include "lumenar/docgen/reporter.h"

namespace lumenar::render {

struct PageToWrite {
  std::string title;
  std::string path;
  std::string bytes;
};

class PageWriter {
 public:
  static constexpr std::size_t kDefaultMaxQueuedBytes = std::size_t{16} << 20;
  static constexpr unsigned kDefaultFillers = 2;
  // Fillers for `jobs` render threads: one per three, at most two. Fewer
  // render threads leave the creating thread time to fill the files too,
  // and handing them over costs more than it saves.
  static constexpr unsigned fillers_for(unsigned jobs) { return jobs / 3 < kDefaultFillers ? jobs / 3 : kDefaultFillers; }
  // Files created and not yet filled, at most: each is an open descriptor.
  static constexpr unsigned kMaxOpenFiles = 24;
  // Created files handed to a filler at once.
  static constexpr std::size_t kFillBatch = 8;
  // Pages queued that wake a creating thread which ran out of pages; fewer
  // wait for it at most kGatherMicros.
  static constexpr std::size_t kWakeBatch = 16;
  static constexpr long kGatherMicros = 1000;

  // `written` counts the pages written. Once `cancel` is set, no page is
  // created any more, as no page is rendered any more (a file created
  // already is still filled). Without a thread of its own (none could be
  // started), every page is written by its caller; with `fillers` 0, or
  // none started, the creating thread fills the files too.
  PageWriter(const docgen::FileSystem& fs, docgen::Reporter& reporter, std::atomic<std::size_t>& written,
             std::shared_ptr<const std::atomic<bool>> cancel,
             std::size_t max_queued_bytes = kDefaultMaxQueuedBytes, unsigned fillers = kDefaultFillers);
  // Writes what is queued, then ends the threads.
  ~PageWriter();
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;

  // Safe from any number of threads; none may still be in it when finish()
  // is called. The page is moved from only once it is queued or written: if
  // this throws, it is still the caller's.
  void write(PageToWrite&& page);
  // Writes what is queued and ends the threads; later pages are written by
  // their callers. Throws what a report on a writer's thread threw first.
  void finish();
  // Whether a page handed over was dropped because `cancel` was set: pages
  // rendered before the cancel may still be queued when it comes.
  bool dropped_for_cancel() const { return dropped_for_cancel_.load(std::memory_order_relaxed); }

 private:
  struct Created {
    std::unique_ptr<docgen::PendingFile> file;
    PageToWrite page;
  };
  using Batch = std::vector<Created>;

  void create_pages();
  void fill_pages();
  // Returns the page's bytes, for the caller to give back.
  std::size_t fill_now(Created& created);
  void write_now(PageToWrite& page);
  // Reports on a writer's thread: what a reporter throws is kept for
  // finish(), and later pages are dropped.
  void report_here(const docgen::BuildEvent& event);
  // Queues `batch` for a filler (or fills it here, without fillers) and
  // leaves an empty one in its place; `now`: a filler must start at once.
  void hand_over(Batch& batch, bool now);
  void close_fill_queue();
  void stop();
  void wake_creator();
  void take_room(std::size_t size);
  void give_back(std::size_t size);

  const docgen::FileSystem& fs_;
  docgen::Reporter& reporter_;
  std::atomic<std::size_t>& written_;
  const std::shared_ptr<const std::atomic<bool>> cancel_;
  const std::size_t max_queued_bytes_;
  // A render thread waiting for room is woken once the queue is this low.
  const std::size_t low_queued_bytes_;
  std::atomic<bool> dropped_for_cancel_{false};

  // Render threads to the creating thread: swapped out whole.
  std::mutex inbox_mutex_;
  std::vector<PageToWrite> inbox_;  // under inbox_mutex_
  bool inbox_closed_ = false;       // under inbox_mutex_; set once no thread creates
  bool creator_asleep_ = false;     // under inbox_mutex_
  std::atomic<std::uint32_t> inbox_word_{0};  // the creating thread sleeps on it

  // The creating thread to the fillers, a batch at a time; emptied batches
  // come back to be reused.
  std::mutex fill_mutex_;
  std::deque<Batch> fill_queue_;  // under fill_mutex_
  std::vector<Batch> spare_batches_;  // under fill_mutex_
  bool fill_closed_ = false;     // under fill_mutex_
  unsigned fillers_asleep_ = 0;  // under fill_mutex_
  std::atomic<std::uint32_t> fill_word_{0};  // fillers sleep on it

  // A render thread takes room without a lock and waits under mutex_ only
  // when there is none; a writer wakes it only when one waits.
  std::atomic<std::size_t> queued_bytes_{0};
  std::atomic<unsigned> waiting_{0};
  std::mutex mutex_;
  std::condition_variable room_;
  // Created, not yet filled. The creating thread, when it waits for room
  // among them, sleeps on the count and is woken once a batch fits again.
  std::atomic<std::uint32_t> open_files_{0};
  std::atomic<bool> creator_waits_for_files_{false};
  std::atomic<bool> failed_{false};  // once set, later pages are dropped
  std::exception_ptr failure_;       // under mutex_
  std::thread creator_;
  std::vector<std::thread> fillers_;
};

}  // namespace lumenar::render
