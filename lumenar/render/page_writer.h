#pragma once
// The one stage that writes a build's pages. Render threads hand it each
// finished page; its few threads create the files, so the render threads
// never queue on the output folder's lock in the kernel (every page of a
// site lands in one folder). Two writers keep up with eight render threads
// where one does not, and two barely contend for the folder. After a write
// it reports the page: TopicCreated on success, an Error event with the
// write's failure otherwise, exactly as a render thread would have.
//
// The queue is bounded by bytes: past the limit a render thread waits for
// room (a page is always taken into an empty queue), so memory stays capped
// and no render thread spins on the folder's lock.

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
  static constexpr unsigned kDefaultThreads = 2;

  // `written` counts the pages written. Once `cancel` is set, no page is
  // written any more, as no page is rendered any more. Without a thread of
  // its own (none could be started), every page is written by its caller.
  PageWriter(const docgen::FileSystem& fs, docgen::Reporter& reporter, std::atomic<std::size_t>& written,
             std::shared_ptr<const std::atomic<bool>> cancel,
             std::size_t max_queued_bytes = kDefaultMaxQueuedBytes, unsigned threads = kDefaultThreads);
  // Writes what is queued, then ends the thread.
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
  void run();
  void write_now(const PageToWrite& page);
  void stop();

  const docgen::FileSystem& fs_;
  docgen::Reporter& reporter_;
  std::atomic<std::size_t>& written_;
  const std::shared_ptr<const std::atomic<bool>> cancel_;
  const std::size_t max_queued_bytes_;
  std::atomic<bool> dropped_for_cancel_{false};
  std::optional<support::channel::Sender<PageToWrite>> sender_;
  support::channel::Receiver<PageToWrite> receiver_;
  std::mutex mutex_;
  std::condition_variable room_;
  std::size_t queued_bytes_ = 0;  // under mutex_
  std::exception_ptr failure_;    // under mutex_; once set, later pages are dropped
  std::vector<std::thread> threads_;
};

}  // namespace lumenar::render
