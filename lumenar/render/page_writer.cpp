#include "lumenar/render/page_writer.h"

#include <deque>
#include <exception>
#include <system_error>
#include <utility>

#include "lumenar/docgen/build_event.h"
#include "lumenar/render/topic_threads.h"

namespace lumenar::render {

PageWriter::PageWriter(const docgen::FileSystem& fs, docgen::Reporter& reporter, std::atomic<std::size_t>& written,
                       std::shared_ptr<const std::atomic<bool>> cancel, std::size_t max_queued_bytes, unsigned fillers)
    : fs_(fs),
      reporter_(reporter),
      written_(written),
      cancel_(std::move(cancel)),
      max_queued_bytes_(max_queued_bytes) {
  auto [ftx, frx] = support::channel::unbounded<Created>();
  fill_receiver_ = std::move(frx);
  for (unsigned i = 0; i < fillers; ++i) {
    try {
      fillers_.emplace_back([this] { fill_pages(); });
    } catch (const std::system_error&) {
      break;  // the fillers started so far do the filling
    }
  }
  // No filler: the creating thread fills each file itself.
  if (!fillers_.empty()) fill_sender_.emplace(std::move(ftx));

  auto [tx, rx] = support::channel::unbounded<PageToWrite>();
  receiver_ = std::move(rx);
  try {
    creator_ = std::thread([this] { create_pages(); });
    sender_.emplace(std::move(tx));
  } catch (const std::system_error&) {
    // No thread: the callers write their pages themselves.
    fill_sender_.reset();
  }
}

PageWriter::~PageWriter() { stop(); }

void PageWriter::stop() {
  sender_.reset();
  // The creating thread drops the fillers' sender when it ends.
  if (creator_.joinable()) creator_.join();
  fill_sender_.reset();
  for (std::thread& t : fillers_)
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

void PageWriter::take_room(std::size_t size) {
  std::size_t queued = queued_bytes_.load();
  // A page is always taken into an empty queue, however large.
  while (queued == 0 || queued + size <= max_queued_bytes_) {
    if (queued_bytes_.compare_exchange_weak(queued, queued + size)) return;
  }
  std::unique_lock lock(mutex_);
  ++waiting_;
  room_.wait(lock, [&] {
    queued = queued_bytes_.load();
    while (queued == 0 || queued + size <= max_queued_bytes_) {
      if (queued_bytes_.compare_exchange_weak(queued, queued + size)) return true;
    }
    return false;
  });
  --waiting_;
}

void PageWriter::give_back(std::size_t size) {
  queued_bytes_.fetch_sub(size);
  // A waiter counts itself under the lock before it looks at the room, so
  // one that found none is counted here. One is woken: a woken waiter that
  // still finds no room waits for the next page written, and an empty
  // queue takes any page.
  if (waiting_.load() > 0) {
    std::lock_guard lock(mutex_);
    room_.notify_one();
  }
}

void PageWriter::write(PageToWrite page) {
  if (sender_) {
    const std::size_t size = page.bytes.size();
    take_room(size);
    // A send fails only when the receiver is gone, and the creating thread
    // holds it until every sender is; the page is then still in `page`.
    if (sender_->send(std::move(page))) return;
    give_back(size);
  }
  write_now(page);
}

void PageWriter::report_here(const docgen::BuildEvent& event) {
  try {
    reporter_.report(event);
  } catch (...) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::current_exception();
    failed_.store(true, std::memory_order_relaxed);
  }
}

void PageWriter::create_pages() {
  // Pages are taken all at once and handed to the fillers a few at a time:
  // one wake-up per batch, so this thread, the stage's bottleneck, spends
  // its time creating files.
  constexpr std::size_t kFillBatch = 8;
  std::deque<PageToWrite> pages;
  std::vector<Created> batch;
  batch.reserve(kFillBatch);
  const auto hand_over = [&] {
    if (batch.empty()) return;
    if (fill_sender_) {
      // The fillers hold their receiver until this thread's sender is gone.
      if (fill_sender_->send_all(batch)) return;
    }
    for (Created& created : batch) fill_now(std::move(created));
    batch.clear();
  };
  while (receiver_.recv_all(pages)) {
    for (; !pages.empty(); pages.pop_front()) {
      PageToWrite& page = pages.front();
      const std::size_t size = page.bytes.size();
      if (failed_.load(std::memory_order_relaxed)) {
        give_back(size);
        continue;
      }
      if (cancel_ && cancel_->load(std::memory_order_relaxed)) {
        dropped_for_cancel_.store(true, std::memory_order_relaxed);
        give_back(size);
        continue;
      }
      support::Result<std::unique_ptr<docgen::PendingFile>> file = support::Error("");
      try {
        file = fs_.create(page.path);
      } catch (...) {
        file = topic_panic_error(page.title, unwound_cause(std::current_exception()));
      }
      if (!file.ok()) {
        report_here(docgen::BuildEvent{docgen::event::Error{file.error().report()}});
        give_back(size);
        continue;
      }
      // Created files wait open for a filler; a few at most, as a process
      // whose descriptor table grows waits for the kernel's grace period
      // each time (tens of milliseconds on a busy machine).
      if (file->get() != nullptr && open_files_.fetch_add(1) + 1 >= kMaxOpenFiles) {
        hand_over();
        for (unsigned open = open_files_.load(); open >= kMaxOpenFiles; open = open_files_.load())
          open_files_.wait(open);
      }
      batch.push_back(Created{std::move(*file), std::move(page)});
      if (batch.size() >= kFillBatch) hand_over();
    }
    hand_over();
  }
  fill_sender_.reset();
}

void PageWriter::fill_pages() {
  while (std::optional<Created> created = fill_receiver_.recv()) fill_now(std::move(*created));
}

void PageWriter::fill_now(Created created) {
  const std::size_t size = created.page.bytes.size();
  // A file created is filled even after a cancel or a failed report, so no
  // page is left empty. One the file system did not create yet (its fill is
  // the whole write) is dropped then, as a page not yet created is.
  const bool open = created.file != nullptr;
  if (!open) {
    const bool canceled = cancel_ && cancel_->load(std::memory_order_relaxed);
    if (canceled) dropped_for_cancel_.store(true, std::memory_order_relaxed);
    if (canceled || failed_.load(std::memory_order_relaxed)) {
      give_back(size);
      return;
    }
  }
  support::Status done;
  try {
    done = fs_.fill(std::move(created.file), created.page.path, created.page.bytes);
  } catch (...) {
    done = topic_panic_error(created.page.title, unwound_cause(std::current_exception()));
  }
  if (open) {
    open_files_.fetch_sub(1);
    open_files_.notify_one();
  }
  if (!failed_.load(std::memory_order_relaxed)) {
    if (done.ok()) {
      written_.fetch_add(1, std::memory_order_relaxed);
      report_here(docgen::BuildEvent{docgen::event::TopicCreated{created.page.title, created.page.path}});
    } else {
      report_here(docgen::BuildEvent{docgen::event::Error{done.error().report()}});
    }
  }
  give_back(size);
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
