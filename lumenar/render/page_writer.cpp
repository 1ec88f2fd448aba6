#include "lumenar/render/page_writer.h"

#include <exception>
#include <utility>

#include "lumenar/docgen/build_event.h"
#include "lumenar/render/topic_threads.h"

namespace lumenar::render {

PageWriter::PageWriter(const docgen::FileSystem& fs, docgen::Reporter& reporter, std::atomic<std::size_t>& written,
                       std::shared_ptr<const std::atomic<bool>> cancel, std::size_t max_queued_bytes)
    : fs_(fs),
      reporter_(reporter),
      written_(written),
      cancel_(std::move(cancel)),
      max_queued_bytes_(max_queued_bytes) {
  auto [tx, rx] = support::channel::unbounded<PageToWrite>();
  receiver_ = std::move(rx);
  try {
    thread_ = std::thread([this] { run(); });
    sender_.emplace(std::move(tx));
  } catch (const std::system_error&) {
    // No thread: the callers write their pages themselves.
  }
}

PageWriter::~PageWriter() {
  sender_.reset();
  if (thread_.joinable()) thread_.join();
}

void PageWriter::finish() {
  sender_.reset();
  if (thread_.joinable()) thread_.join();
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void PageWriter::write(PageToWrite page) {
  const std::size_t size = page.bytes.size();
  if (sender_) {
    if (queued_bytes_.fetch_add(size, std::memory_order_relaxed) + size <= max_queued_bytes_) {
      // A send fails only when the receiver is gone, and the thread holds it
      // until every sender is; the page is then still in `page`.
      if (sender_->send(std::move(page))) return;
    }
    queued_bytes_.fetch_sub(size, std::memory_order_relaxed);
  }
  write_now(page);
}

void PageWriter::run() {
  while (std::optional<PageToWrite> page = receiver_.recv()) {
    if (!failure_) {
      // Only a reporter can throw here; finish() hands that on, and the
      // pages after it are dropped as they would be on a render thread.
      try {
        write_now(*page);
      } catch (...) {
        failure_ = std::current_exception();
      }
    }
    queued_bytes_.fetch_sub(page->bytes.size(), std::memory_order_relaxed);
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
