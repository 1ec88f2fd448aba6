#pragma once
// The one stage that writes a build's pages. Render threads hand it each
// finished page; its own thread creates the files one after the other, so
// the render threads never queue on the output folder's lock in the kernel
// (every page of a site lands in one folder). After a write it reports the
// page: TopicCreated on success, an Error event with the write's failure
// otherwise, exactly as a render thread would have.
//
// The queue is bounded by bytes: when it holds more than the limit, the
// render thread writes its page itself rather than waiting or growing it.

#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>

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

  // `written` counts the pages written. Once `cancel` is set, no page is
  // written any more, as no page is rendered any more. Without a thread of
  // its own (it could not be started), every page is written by its caller.
  PageWriter(const docgen::FileSystem& fs, docgen::Reporter& reporter, std::atomic<std::size_t>& written,
             std::shared_ptr<const std::atomic<bool>> cancel,
             std::size_t max_queued_bytes = kDefaultMaxQueuedBytes);
  // Writes what is queued, then ends the thread.
  ~PageWriter();
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;

  // Safe from any number of threads; none may still be in it when finish()
  // is called.
  void write(PageToWrite page);
  // Writes what is queued and ends the thread; later pages are written by
  // their callers. Throws what a report on the writer's thread threw.
  void finish();
  // Whether a page handed over was dropped because `cancel` was set: pages
  // rendered before the cancel may still be queued when it comes.
  bool dropped_for_cancel() const { return dropped_for_cancel_.load(std::memory_order_relaxed); }

 private:
  void run();
  void write_now(const PageToWrite& page);

  const docgen::FileSystem& fs_;
  docgen::Reporter& reporter_;
  std::atomic<std::size_t>& written_;
  const std::shared_ptr<const std::atomic<bool>> cancel_;
  const std::size_t max_queued_bytes_;
  std::atomic<std::size_t> queued_bytes_{0};
  std::atomic<bool> dropped_for_cancel_{false};
  std::optional<support::channel::Sender<PageToWrite>> sender_;
  support::channel::Receiver<PageToWrite> receiver_;
  std::exception_ptr failure_;  // set on the writer's thread only
  std::thread thread_;
};

}  // namespace lumenar::render
