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

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lumenar/docgen/fs.h"
#include "lumenar/docgen/reporter.h"
#include "support/channel/channel.h"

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
  // is called.
  void write(PageToWrite page);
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

  void create_pages();
  void fill_pages();
  void fill_now(Created created);
  void write_now(const PageToWrite& page);
  // Reports on a writer's thread: what a reporter throws is kept for
  // finish(), and later pages are dropped.
  void report_here(const docgen::BuildEvent& event);
  void stop();
  void take_room(std::size_t size);
  void give_back(std::size_t size);

  const docgen::FileSystem& fs_;
  docgen::Reporter& reporter_;
  std::atomic<std::size_t>& written_;
  const std::shared_ptr<const std::atomic<bool>> cancel_;
  const std::size_t max_queued_bytes_;
  std::atomic<bool> dropped_for_cancel_{false};
  std::optional<support::channel::Sender<PageToWrite>> sender_;
  support::channel::Receiver<PageToWrite> receiver_;
  // Set on the creating thread only, after the constructor.
  std::optional<support::channel::Sender<Created>> fill_sender_;
  support::channel::Receiver<Created> fill_receiver_;
  // A render thread takes room without a lock and waits under mutex_ only
  // when there is none; a writer wakes it only when one waits.
  std::atomic<std::size_t> queued_bytes_{0};
  std::atomic<unsigned> waiting_{0};
  std::mutex mutex_;
  std::condition_variable room_;
  std::atomic<unsigned> open_files_{0};  // created, not yet filled
  std::atomic<bool> failed_{false};      // once set, later pages are dropped
  std::exception_ptr failure_;       // under mutex_
  std::thread creator_;
  std::vector<std::thread> fillers_;
};

}  // namespace lumenar::render
