#include <errno.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "support/log/log_sinks.h"

namespace support::log {
namespace {

// Writes all of `text`, retrying short writes and interruptions; gives up
// silently on any other error (a log line is never worth failing for).
void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::Trace: return "\x1b[35m";
    case Level::Debug: return "\x1b[34m";
    case Level::Info: return "\x1b[32m";
    case Level::Warn: return "\x1b[33m";
    case Level::Error: return "\x1b[31m";
    case Level::Off: return "";
  }
  return "";
}

// One record is one line of the log: a line break inside the message or a
// field value (an error report with its causes, a page's XML) continues on
// the next line indented, so no continuation line can be read as a record
// of its own. CR LF and a lone CR count as one break each.
void append_continued(std::string& out, std::string_view text) {
  constexpr std::string_view kContinuation = "\n    ";
  std::size_t done = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\n' && c != '\r') continue;
    out.append(text, done, i - done);
    out += kContinuation;
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    done = i + 1;
  }
  out.append(text, done);
}

void append_message_and_fields(std::string& out, const RecordView& r) {
  append_continued(out, r.message);
  for (const FieldText& f : r.fields) {
    out += ' ';
    out += f.name;
    out += '=';
    append_continued(out, f.value);
  }
  out += '\n';
}

class ConsoleSink final : public Sink {
 public:
  ConsoleSink(Filter filter, bool colour) : Sink(std::move(filter)), colour_(colour) {}
  void write(const RecordView& record) override { write_all(STDERR_FILENO, console_line(record, colour_)); }

 private:
  bool colour_;
};

}  // namespace

std::string_view padded_level(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return " INFO";
    case Level::Warn: return " WARN";
    case Level::Error: return "ERROR";
    case Level::Off: return "  OFF";
  }
  return "  OFF";
}

std::string console_line(const RecordView& r, bool colour) {
  std::string out;
  out.reserve(r.message.size() + 32);
  if (colour) {
    out += level_colour(r.level);
    out += padded_level(r.level);
    out += "\x1b[0m";
  } else {
    out += padded_level(r.level);
  }
  out += ' ';
  append_message_and_fields(out, r);
  return out;
}

namespace {

// "HH:MM:SS " of `when` in local time.
void append_time_of_day(std::string& out, std::time_t when) {
  std::tm tm{};
  if (localtime_r(&when, &tm) == nullptr) {
    out += "<unknown time> ";
    return;
  }
  fmt::format_to(std::back_inserter(out), "{:02}:{:02}:{:02} ", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// The file line without its time of day, which the writer thread adds.
std::string file_line_body(const RecordView& r) {
  std::string out;
  out.reserve(r.target.size() + r.message.size() + 16);
  out += padded_level(r.level);
  out += ' ';
  out += r.target;
  out += ": ";
  append_message_and_fields(out, r);
  return out;
}

}  // namespace

std::string file_line(const RecordView& r, std::time_t when) {
  std::string out;
  append_time_of_day(out, when);
  out += file_line_body(r);
  return out;
}

std::shared_ptr<Sink> make_console_sink(Filter filter, bool colour) {
  return std::make_shared<ConsoleSink>(std::move(filter), colour);
}

bool colour_terminal(int fd) {
  if (isatty(fd) != 1) return false;
  const char* term = std::getenv("TERM");
  return term == nullptr || std::string_view(term) != "dumb";
}

struct FileSink::State {
  struct Line {
    std::time_t when;
    std::string body;
  };

  explicit State(int fd_, size_t capacity_) : fd(fd_), capacity(capacity_) {}
  ~State() {
    if (fd >= 0) ::close(fd);
  }

  void run() {
    std::deque<Line> batch;
    std::string buffer;
    std::time_t last_when = -1;
    std::string last_stamp;
    while (true) {
      {
        std::unique_lock lock(mu);
        while (pending.empty() && !stopping) {
          writer_waiting = true;
          wake.wait(lock);
          writer_waiting = false;
        }
        if (pending.empty()) {
          finished = true;
          done.notify_all();
          return;
        }
        batch.swap(pending);
      }
      buffer.clear();
      for (Line& l : batch) {
        if (l.when != last_when) {
          last_stamp.clear();
          append_time_of_day(last_stamp, l.when);
          last_when = l.when;
        }
        buffer += last_stamp;
        buffer += l.body;
      }
      batch.clear();
      write_all(fd, buffer);
    }
  }

  int fd;
  size_t capacity;
  std::mutex mu;
  std::condition_variable wake;
  std::condition_variable done;
  // A deque, so that a growing queue never moves its lines while the
  // emitting thread holds the lock.
  std::deque<Line> pending;
  bool writer_waiting = false;
  bool stopping = false;
  bool finished = false;
  size_t dropped = 0;
  std::thread thread;
};

FileSink::FileSink(int fd, Filter filter, size_t capacity)
    : Sink(std::move(filter)), state_(std::make_shared<State>(fd, capacity)) {
  state_->thread = std::thread([s = state_] { s->run(); });
}

FileSink::~FileSink() { stop(); }

void FileSink::write(const RecordView& record) {
  std::time_t when = std::time(nullptr);
  std::string body = file_line_body(record);
  bool wake = false;
  {
    std::lock_guard lock(state_->mu);
    if (state_->stopping || state_->pending.size() >= state_->capacity) {
      ++state_->dropped;
      return;
    }
    state_->pending.push_back({when, std::move(body)});
    wake = state_->writer_waiting;
  }
  if (wake) state_->wake.notify_one();
}

void FileSink::stop(int wait_ms) {
  std::thread thread;
  {
    std::unique_lock lock(state_->mu);
    if (!state_->thread.joinable()) return;
    state_->stopping = true;
    state_->wake.notify_one();
    state_->done.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return state_->finished; });
    thread = std::move(state_->thread);
    if (!state_->finished) {
      // A stuck disk must not hold up the exit; the thread keeps the state
      // alive and ends with the process.
      thread.detach();
      return;
    }
  }
  thread.join();
}

size_t FileSink::dropped() const {
  std::lock_guard lock(state_->mu);
  return state_->dropped;
}

}  // namespace support::log
