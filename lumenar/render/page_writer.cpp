#include "lumenar/render/page_writer.h"

#include <climits>
#include <exception>
#include <system_error>
#include <utility>

#include "lumenar/docgen/build_event.h"
#include "lumenar/render/topic_threads.h"
#include "support/channel/futex.h"

namespace lumenar::render {

namespace {

using support::channel::futex_wait;
using support::channel::futex_wake;

// A relative wait of `micros`.
timespec micros_span(long micros) { return timespec{micros / 1000000, (micros % 1000000) * 1000}; }

// What a queued page holds of memory, as the queue's bound counts it: its
// strings and the record, so that a run of empty pages is bounded too.
std::size_t charge(const PageToWrite& page) {
  return sizeof(PageToWrite) + page.title.size() + page.path.size() + page.bytes.size();
}

// Emptied batches kept for reuse, at most.
constexpr std::size_t kMaxSpareBatches = 8;

}  // namespace

PageWriter::PageWriter(const docgen::FileSystem& fs, docgen::Reporter& reporter, std::atomic<std::size_t>& written,
                       std::shared_ptr<const std::atomic<bool>> cancel, std::size_t max_queued_bytes, unsigned fillers)
    : fs_(fs),
      reporter_(reporter),
      written_(written),
      cancel_(std::move(cancel)),
      max_queued_bytes_(max_queued_bytes),
      low_queued_bytes_(max_queued_bytes / 2) {
  for (unsigned i = 0; i < fillers; ++i) {
    try {
      fillers_.emplace_back([this] { fill_pages(); });
    } catch (const std::system_error&) {
      break;  // the fillers started so far do the filling
    }
  }
  try {
    creator_ = std::thread([this] { create_pages(); });
  } catch (const std::system_error&) {
    // No thread: the callers write their pages themselves.
    std::lock_guard lock(inbox_mutex_);
    inbox_closed_ = true;
  }
  if (!creator_.joinable()) close_fill_queue();
}

PageWriter::~PageWriter() { stop(); }

void PageWriter::stop() {
  {
    std::lock_guard lock(inbox_mutex_);
    inbox_closed_ = true;
    inbox_word_.fetch_add(1);
  }
  futex_wake(inbox_word_, INT_MAX);
  // The creating thread closes the fillers' queue when it ends.
  if (creator_.joinable()) creator_.join();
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
  // The creating thread may be asleep gathering a batch: room comes only
  // from the pages it takes.
  wake_creator();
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
  const std::size_t queued = queued_bytes_.fetch_sub(size) - size;
  // A waiter counts itself under the lock before it looks at the room, so
  // one that found none is counted here. Waiters are woken together once
  // the queue is half drained, not per page; one whose page still does not
  // fit is woken again by the next page written, and an empty queue takes
  // any page.
  if (queued <= low_queued_bytes_ && waiting_.load() > 0) {
    std::lock_guard lock(mutex_);
    room_.notify_all();
  }
}

void PageWriter::wake_creator() {
  bool wake = false;
  {
    std::lock_guard lock(inbox_mutex_);
    if (creator_asleep_ && !inbox_.empty()) {
      creator_asleep_ = false;
      inbox_word_.fetch_add(1);
      wake = true;
    }
  }
  if (wake) futex_wake(inbox_word_, 1);
}

void PageWriter::write(PageToWrite&& page) {
  // With fillers, the creating thread is the stage's narrowest point: what
  // the file system does to name a file before it is made (the output
  // record's line) is done here, on the render thread.
  if (!fillers_.empty()) fs_.announce(page.path);
  const std::size_t size = charge(page);
  take_room(size);
  bool queued = false;
  bool wake = false;
  try {
    std::lock_guard lock(inbox_mutex_);
    if (!inbox_closed_) {
      inbox_.push_back(std::move(page));
      queued = true;
      if (creator_asleep_ && inbox_.size() >= kWakeBatch) {
        creator_asleep_ = false;
        inbox_word_.fetch_add(1);
        wake = true;
      }
    }
  } catch (...) {
    give_back(size);
    throw;
  }
  if (queued) {
    if (wake) futex_wake(inbox_word_, 1);
    return;
  }
  // No thread creates any more: the caller writes its page.
  give_back(size);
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

void PageWriter::hand_over(Batch& batch, bool now) {
  if (batch.empty() && !now) return;
  if (fillers_.empty()) {
    if (batch.empty()) return;
    std::size_t bytes = 0;
    for (Created& created : batch) bytes += fill_now(created);
    batch.clear();
    give_back(bytes);
    return;
  }
  bool wake = false;
  {
    std::lock_guard lock(fill_mutex_);
    if (!batch.empty()) {
      fill_queue_.push_back(std::move(batch));
      batch = Batch();
      if (!spare_batches_.empty()) {
        batch = std::move(spare_batches_.back());
        spare_batches_.pop_back();
      }
    }
    // A sleeping filler is woken for two batches at once, which halves the
    // wake-ups that can take this thread's CPU, unless this thread is about
    // to wait.
    if (fillers_asleep_ > 0 && !fill_queue_.empty() && (now || fill_queue_.size() >= 2)) {
      fill_word_.fetch_add(1);
      wake = true;
    }
  }
  if (wake) futex_wake(fill_word_, 1);
  batch.reserve(kFillBatch);
}

void PageWriter::close_fill_queue() {
  {
    std::lock_guard lock(fill_mutex_);
    fill_closed_ = true;
    fill_word_.fetch_add(1);
  }
  futex_wake(fill_word_, INT_MAX);
}

void PageWriter::create_pages() {
  // Pages are taken all at once and handed to the fillers a batch at a
  // time: this thread, the stage's bottleneck, spends its time creating
  // files, not meeting other threads.
  std::vector<PageToWrite> pages;
  Batch batch;
  batch.reserve(kFillBatch);
  while (true) {
    {
      std::unique_lock lock(inbox_mutex_);
      while (inbox_.empty() && !inbox_closed_) {
        // Woken for a batch; a page or two are taken after a while anyway.
        creator_asleep_ = true;
        const std::uint32_t seen = inbox_word_.load();
        lock.unlock();
        const timespec gather = micros_span(kGatherMicros);
        futex_wait(inbox_word_, seen, &gather);
        lock.lock();
        creator_asleep_ = false;
      }
      if (inbox_.empty()) break;  // closed, and every page taken
      pages.swap(inbox_);
    }
    for (PageToWrite& page : pages) {
      if (failed_.load(std::memory_order_relaxed)) {
        give_back(charge(page));
        continue;
      }
      if (cancel_ && cancel_->load(std::memory_order_relaxed)) {
        dropped_for_cancel_.store(true, std::memory_order_relaxed);
        give_back(charge(page));
        continue;
      }
      support::Result<std::unique_ptr<docgen::PendingFile>> file = support::Error("");
      try {
        file = fillers_.empty() ? fs_.create(page.path) : fs_.create_announced(page.path);
      } catch (...) {
        file = topic_panic_error(page.title, unwound_cause(std::current_exception()));
      }
      if (!file.ok()) {
        report_here(docgen::BuildEvent{docgen::event::Error{file.error().report()}});
        give_back(charge(page));
        continue;
      }
      // Created files wait open for a filler; a few at most, as a process
      // whose descriptor table grows waits for the kernel's grace period
      // each time (tens of milliseconds on a busy machine).
      const bool full = file->get() != nullptr && open_files_.fetch_add(1) + 1 >= kMaxOpenFiles;
      batch.push_back(Created{std::move(*file), std::move(page)});
      if (batch.size() >= kFillBatch || full) hand_over(batch, full);
      if (full) {
        // Woken once a whole batch fits again, not per file filled.
        creator_waits_for_files_.store(true);
        for (std::uint32_t open = open_files_.load(); open > kMaxOpenFiles - kFillBatch; open = open_files_.load())
          futex_wait(open_files_, open);
        creator_waits_for_files_.store(false);
      }
    }
    pages.clear();
    // Nothing more is queued for now: what was created waits for no more.
    hand_over(batch, true);
  }
  close_fill_queue();
}

void PageWriter::fill_pages() {
  Batch batch;
  while (true) {
    {
      std::unique_lock lock(fill_mutex_);
      if (batch.capacity() != 0 && spare_batches_.size() < kMaxSpareBatches) spare_batches_.push_back(std::move(batch));
      batch = Batch();
      while (fill_queue_.empty() && !fill_closed_) {
        ++fillers_asleep_;
        const std::uint32_t seen = fill_word_.load();
        lock.unlock();
        futex_wait(fill_word_, seen);
        lock.lock();
        --fillers_asleep_;
      }
      if (fill_queue_.empty()) return;  // closed, and every batch taken
      batch = std::move(fill_queue_.front());
      fill_queue_.pop_front();
    }
    std::size_t bytes = 0;
    for (Created& created : batch) bytes += fill_now(created);
    // The pages' memory goes before their room is given back.
    batch.clear();
    give_back(bytes);
  }
}

std::size_t PageWriter::fill_now(Created& created) {
  const std::size_t size = charge(created.page);
  // A file created is filled even after a cancel or a failed report, so no
  // page is left empty. One the file system did not create yet (its fill is
  // the whole write) is dropped then, as a page not yet created is.
  const bool open = created.file != nullptr;
  if (!open) {
    const bool canceled = cancel_ && cancel_->load(std::memory_order_relaxed);
    if (canceled) dropped_for_cancel_.store(true, std::memory_order_relaxed);
    if (canceled || failed_.load(std::memory_order_relaxed)) return size;
  }
  support::Status done;
  try {
    done = fs_.fill(std::move(created.file), created.page.path, created.page.bytes);
  } catch (...) {
    done = topic_panic_error(created.page.title, unwound_cause(std::current_exception()));
  }
  if (open) {
    const std::uint32_t left = open_files_.fetch_sub(1) - 1;
    if (left <= kMaxOpenFiles - kFillBatch && creator_waits_for_files_.load()) futex_wake(open_files_, 1);
  }
  if (!failed_.load(std::memory_order_relaxed)) {
    if (done.ok()) {
      written_.fetch_add(1, std::memory_order_relaxed);
      // The page is done with: its title and path go to the event.
      report_here(docgen::BuildEvent{
          docgen::event::TopicCreated{std::move(created.page.title), std::move(created.page.path)}});
    } else {
      report_here(docgen::BuildEvent{docgen::event::Error{done.error().report()}});
    }
  }
  return size;
}

void PageWriter::write_now(PageToWrite& page) {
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
