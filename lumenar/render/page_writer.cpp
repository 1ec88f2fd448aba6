#include "lumenar/render/page_writer.h"

#include <exception>
#include <system_error>
#include <utility>

#include "lumenar/docgen/build_event.h"
#include "lumenar/render/topic_threads.h"

namespace lumenar::render {

PageWriter::PageWriter(const docgen::FileSystem& fs, docgen::Reporter& reporter, std::atomic<std::size_t>& written,
                       std::shared_ptr<const std::atomic<bool>> cancel, std::size_t max_queued_bytes, unsigned threads)
    : fs_(fs),
      reporter_(reporter),
      written_(written),
      cancel_(std::move(cancel)),
      max_queued_bytes_(max_queued_bytes) {
  auto [tx, rx] = support::channel::unbounded<PageToWrite>();
  receiver_ = std::move(rx);
  for (unsigned i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this] { run(); });
    } catch (const std::system_error&) {
      break;  // the threads started so far do the writing
    }
  }
  // No thread: the callers write their pages themselves.
  if (!threads_.empty()) sender_.emplace(std::move(tx));
}

PageWriter::~PageWriter() { stop(); }

void PageWriter::stop() {
  sender_.reset();
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

void PageWriter::finish() {
  stop();
  std::exception_ptr failure;
  {
    std::lock_guard lock(mutex_);
    failure = std::exchange(failure_, nullptr);
  }
  if (failure) std::rethrow_exception(failure);
}

void PageWriter::write(PageToWrite page) {
  if (sender_) {
    const std::size_t size = page.bytes.size();
    {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [&] { return queued_bytes_ == 0 || queued_bytes_ + size <= max_queued_bytes_; });
      queued_bytes_ += size;
    }
    // A send fails only when the receivers are gone, and the threads hold
    // them until every sender is; the page is then still in `page`.
    if (sender_->send(std::move(page))) return;
    std::lock_guard lock(mutex_);
    queued_bytes_ -= size;
    room_.notify_all();
  }
  write_now(page);
}

void PageWriter::run() {
  while (std::optional<PageToWrite> page = receiver_.recv()) {
    bool failed;
    {
      std::lock_guard lock(mutex_);
      failed = failure_ != nullptr;
    }
    if (!failed) {
      // Only a reporter can throw here; finish() hands that on, and the
      // pages after it are dropped as they would be on a render thread.
      try {
        write_now(*page);
      } catch (...) {
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
      }
    }
    std::lock_guard lock(mutex_);
    queued_bytes_ -= page->bytes.size();
    room_.notify_all();
  }
}

void PageWriter::write_now(const PageToWrite& page) {
  if (cancel_ && cancel_->load(std::memory_order_relaxed)) {
    dropped_for_cancel_.store(true, std::memory_order_relaxed);
    return;
  }
  support::Status done;
  try {
    done = fs_.write(page.path, page.bytes);
  } catch (...) {
    done = topic_panic_error(page.title, unwound_cause(std::current_exception()));
  }
  if (!done.ok()) {
    reporter_.report(docgen::BuildEvent{docgen::event::Error{done.error().report()}});
    return;
  }
  written_.fetch_add(1, std::memory_order_relaxed);
  reporter_.report(docgen::BuildEvent{docgen::event::TopicCreated{page.title, page.path}});
}

}  // namespace lumenar::render
