#pragma once
// The client log file appender: formats records into lines on the logging
// thread and writes them on a thread of its own, so that logging never
// waits for the disk. Lines reach the file about 500 ms after they were
// logged at the latest, at once (in one batch) when 20 are waiting; each
// wake-up writes at most once. The file is appended to, never truncated,
// UTF-8 without a byte-order mark, each line ended by a line feed.
//
// A failed write drops its batch; the next write that succeeds starts with
// "N log lines dropped". So does a queue that reached its cap while the
// disk stalled.

#include <memory>
#include <string>
#include <string_view>

#include "extension/base/log.h"

namespace extension::base {

// The open log file: appended to, readable and writable by other processes
// meanwhile, created when missing.
class TLogFileStream {
 public:
  // Raises EOSError when the file cannot be opened.
  explicit TLogFileStream(const std::string& file_name);
  virtual ~TLogFileStream();
  TLogFileStream(const TLogFileStream&) = delete;
  TLogFileStream& operator=(const TLogFileStream&) = delete;

  // Writes all of `bytes` (one call from the appender's view); raises
  // EOSError on failure.
  virtual void Write(std::string_view bytes);

 protected:
  TLogFileStream() = default;  // for streams that are not files

 private:
  int fd_ = -1;
};

class TNonBlockingFileAppender {
 public:
  // Most lines waiting for the writer; later lines are counted as dropped.
  static constexpr size_t kMaxQueuedLines = 100000;

  // Opens the file (the folder must exist; EOSError otherwise), starts the
  // writer thread and installs itself as the log sink.
  explicit TNonBlockingFileAppender(const std::string& file_name);
  explicit TNonBlockingFileAppender(std::unique_ptr<TLogFileStream> stream);
  // Uninstalls the sink (when it is still this appender's), writes what is
  // queued and ends the writer thread.
  ~TNonBlockingFileAppender();
  TNonBlockingFileAppender(const TNonBlockingFileAppender&) = delete;
  TNonBlockingFileAppender& operator=(const TNonBlockingFileAppender&) = delete;

  // Formats and queues one record (any thread).
  void Log(const TLogRecord& record);

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::shared_ptr<const TLogSink> sink_;
};

}  // namespace extension::base
