#include "extension/base/log_file_appender.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "extension/base/exceptions.h"

namespace extension::base {

TLogFileStream::TLogFileStream(const std::string& file_name) {
  fd_ = ::open(file_name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    const int error = errno;
    throw EOSError(error, fmt::format("Cannot open the log file \"{}\": {}", file_name, std::strerror(error)));
  }
}

TLogFileStream::~TLogFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

void TLogFileStream::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      throw EOSError(error, fmt::format("Cannot write the log file: {}", std::strerror(error)));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

struct TNonBlockingFileAppender::State {
  explicit State(std::unique_ptr<TLogFileStream> s) : stream(std::move(s)) {}

  void Enqueue(std::string line) {
    std::lock_guard lock(m);
    if (lines.size() >= kMaxQueuedLines) {
      ++overflowed;
      return;
    }
    lines.push_back(std::move(line));
    if (lines.size() > 19) {
      flush = true;
      cv.notify_one();
    }
  }

  void WriterLoop() {
    std::vector<std::string> batch;
    std::string buffer;
    size_t dropped = 0;  // lines lost since the last good write
    std::unique_lock lock(m);
    for (;;) {
      cv.wait_for(lock, std::chrono::milliseconds(500), [&] { return flush || terminated; });
      flush = false;
      dropped += overflowed;
      overflowed = 0;
      if (lines.empty()) {
        if (terminated) return;
        continue;
      }
      batch.swap(lines);
      lock.unlock();

      buffer.clear();
      if (dropped > 0) fmt::format_to(std::back_inserter(buffer), "{} log lines dropped\n", dropped);
      for (const auto& line : batch) {
        buffer += line;
        buffer.push_back('\n');
      }
      try {
        stream->Write(buffer);
        dropped = 0;
      } catch (...) {
        // The batch is given up, not kept: a disk that keeps failing must
        // not make the queue grow for the rest of the run.
        dropped += batch.size();
      }
      batch.clear();
      lock.lock();
    }
  }

  std::mutex m;
  std::condition_variable cv;
  bool flush = false;             // guarded by m: the wake-up of the writer
  bool terminated = false;        // guarded by m
  std::vector<std::string> lines;  // guarded by m
  size_t overflowed = 0;          // guarded by m
  std::unique_ptr<TLogFileStream> stream;  // used by the writer only
  std::thread writer;
};

TNonBlockingFileAppender::TNonBlockingFileAppender(const std::string& file_name)
    : TNonBlockingFileAppender(std::make_unique<TLogFileStream>(file_name)) {}

TNonBlockingFileAppender::TNonBlockingFileAppender(std::unique_ptr<TLogFileStream> stream)
    : state_(std::make_shared<State>(std::move(stream))) {
  // The sink keeps the queue alive: a thread that took the sink just before
  // this appender ends still has a queue to append to.
  sink_ = std::make_shared<const TLogSink>(
      [state = state_](const TLogRecord& record) { state->Enqueue(FormatLogRecord(record)); });
  state_->writer = std::thread([state = state_.get()] { state->WriterLoop(); });
  SetLogSink(sink_);
}

TNonBlockingFileAppender::~TNonBlockingFileAppender() {
  ClearLogSink(sink_);
  {
    std::lock_guard lock(state_->m);
    state_->terminated = true;
  }
  state_->cv.notify_one();
  state_->writer.join();
}

void TNonBlockingFileAppender::Log(const TLogRecord& record) { state_->Enqueue(FormatLogRecord(record)); }

}  // namespace extension::base
