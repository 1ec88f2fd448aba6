#include "korvex/server/connection.h"

#include <fmt/format.h>
#include <limits.h>
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "support/core/memory_room.h"
#include "support/log/log.h"

namespace korvex::server {

namespace log = support::log;

std::pair<Connection, Connection> Connection::memory() {
  auto [to_server, server_in] = support::channel::unbounded<Message>();
  auto [to_client, client_in] = support::channel::unbounded<Message>();
  return {Connection{MessageSender(std::move(to_client)), std::move(server_in)},
          Connection{MessageSender(std::move(to_server)), std::move(client_in)}};
}

int FrameReader::fill() {
  if (before_read_) before_read_();
  ssize_t n;
  do n = ::read(fd_, buf_, sizeof buf_);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    errno_ = errno;
    return -2;
  }
  if (n == 0) return -1;
  pos_ = 0;
  len_ = static_cast<std::size_t>(n);
  return 0;
}

support::Result<std::size_t> FrameReader::read_exact(char* out, std::size_t n) {
  std::size_t got = std::min(n, len_ - pos_);
  std::memcpy(out, buf_ + pos_, got);
  pos_ += got;
  if (got < n && before_read_) before_read_();
  while (got < n) {
    ssize_t r;
    do r = ::read(fd_, out + got, n - got);
    while (r < 0 && errno == EINTR);
    if (r < 0) return support::Error(fmt::format("failed to read message body: {}", std::strerror(errno)));
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

support::Result<std::uint64_t> FrameReader::skip_body(std::uint64_t n, MessageHeadScanner& scanner) {
  std::uint64_t got = 0;
  while (got < n) {
    if (pos_ == len_) {
      const int r = fill();
      if (r == -2) return support::Error(fmt::format("failed to read message body: {}", std::strerror(errno_)));
      if (r == -1) break;
    }
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(n - got, len_ - pos_));
    scanner.feed(std::string_view(buf_ + pos_, take));
    pos_ += take;
    got += take;
  }
  return got;
}

std::uint64_t message_budget() {
  // The text and its parsed values, and as much again for the handler's
  // work on it and for the analysis that follows.
  constexpr std::uint64_t kCostPerByte = 4;
  const std::optional<std::uint64_t> room = support::memory_room();
  return room ? std::min(kMaxContentLength, *room / kCostPerByte) : kMaxContentLength;
}

namespace {
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
constexpr std::size_t kMaxHeaderLine = 8 * 1024;
constexpr std::size_t kWriteBatchBytes = 1 << 20;
}  // namespace

support::Result<bool> FrameReader::read_frame(std::string& body) {
  std::optional<std::uint64_t> length;
  std::string& line = line_;
  bool any = false;
  for (;;) {
    line.clear();
    // Up to the line feed, a buffer's worth at a time.
    for (;;) {
      if (pos_ == len_) {
        int r = fill();
        if (r == -2) return support::Error(fmt::format("failed to read message header: {}", std::strerror(errno_)));
        if (r == -1) {
          if (!any) return false;
          return support::Error("input ended inside a message header");
        }
      }
      const char* start = buf_ + pos_;
      const auto* lf = static_cast<const char*>(std::memchr(start, '\n', len_ - pos_));
      const std::size_t take = lf ? static_cast<std::size_t>(lf - start) : len_ - pos_;
      if (line.size() + take > kMaxHeaderLine) return support::Error("message header line too long");
      line.append(start, take);
      pos_ += take;
      any = true;
      if (lf) {
        ++pos_;
        break;
      }
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    auto colon = line.find(':');
    if (colon == std::string::npos) return support::Error(fmt::format("malformed message header: {:?}", line));
    std::string_view name = trim(std::string_view(line).substr(0, colon));
    std::string_view value = trim(std::string_view(line).substr(colon + 1));
    if (!iequals(name, "Content-Length")) continue;
    std::uint64_t n = 0;
    bool ok = !value.empty(), too_big = false;
    for (char ch : value) {
      if (ch < '0' || ch > '9') {
        ok = false;
        break;
      }
      if (!too_big) {
        n = n * 10 + static_cast<std::uint64_t>(ch - '0');
        too_big = n > max_;
      }
    }
    if (!ok) return support::Error(fmt::format("invalid Content-Length header: {:?}", std::string(value)));
    if (too_big)
      return support::Error(fmt::format("Content-Length {} exceeds the limit of {} bytes", value, max_));
    length = n;
  }
  if (!length) return support::Error("message header without Content-Length");
  skipped_.reset();
  if (budget_ && *length > kBudgetFreeBytes) {
    const std::uint64_t limit = budget_();
    if (*length > limit) {
      MessageHeadScanner scanner;
      auto got = skip_body(*length, scanner);
      if (!got) return std::move(got).error();
      if (*got != *length)
        return support::Error(fmt::format("Read only {} of {} bytes of a message body", *got, *length));
      body.clear();
      skipped_ = SkippedFrame{*length, limit, scanner.id(), scanner.method()};
      return true;
    }
  }
  body.resize(*length);
  auto got = read_exact(body.data(), body.size());
  if (!got) return std::move(got).error();
  if (*got != *length) return support::Error(fmt::format("Read only {} of {} bytes of a message body", *got, *length));
  return true;
}

namespace {
struct FrameHeader {
  char text[48];
  std::size_t size;
};

FrameHeader frame_header(std::size_t body_size) {
  FrameHeader h;
  h.size = fmt::format_to_n(h.text, sizeof h.text, "Content-Length: {}\r\n\r\n", body_size).size;
  return h;
}

// Writes the whole of `iov` (EINTR retried, short writes continued).
bool write_all(int fd, std::span<iovec> iov) {
  std::size_t first = 0;
  while (first < iov.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(iov.size() - first, IOV_MAX));
    ssize_t n = ::writev(fd, iov.data() + first, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    auto done = static_cast<std::size_t>(n);
    while (done > 0) {
      if (done >= iov[first].iov_len) {
        done -= iov[first].iov_len;
        ++first;
      } else {
        iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + done;
        iov[first].iov_len -= done;
        done = 0;
      }
    }
    while (first < iov.size() && iov[first].iov_len == 0) ++first;
  }
  return true;
}
}  // namespace

bool write_frame(int fd, std::string_view body) {
  // One write for header and body: a reader woken by the header alone would
  // cost a second wake-up per message.
  FrameHeader h = frame_header(body.size());
  iovec iov[2] = {{h.text, h.size}, {const_cast<char*>(body.data()), body.size()}};
  return write_all(fd, std::span<iovec>(iov, body.empty() ? 1 : 2));
}


// What the senders of one descriptor share with its writer thread.
struct MessageSender::Output {
  int fd = -1;
  // Held by whichever thread writes to `fd` (a sender or the writer), from
  // serialising a batch to the end of its write; guards `text`.
  std::mutex write_mutex;
  std::string text;  // the body a sender writes itself, reused
  // Messages handed to the writer's queue and not yet written. A sender
  // writes itself only while it holds `write_mutex` and this is 0: then
  // nothing sent before it is still on its way.
  std::atomic<std::size_t> queued{0};
  std::atomic<bool> failed{false};
  // Cleared when the descriptor refuses writes that do not wait (a regular
  // file, an old kernel): from then on everything goes through the writer.
  std::atomic<bool> direct{true};

  // The bytes of the queued messages; senders wait on `room` while there
  // are more than kMaxQueuedBytes.
  std::mutex room_mutex;
  std::condition_variable room;
  std::size_t queued_bytes = 0;

  std::mutex error_mutex;
  std::optional<support::Error> error;

  void fail(support::Error e) {
    std::lock_guard lock(error_mutex);
    if (!error) error = std::move(e);
  }
  void write_failed() {
    auto e = support::Error(fmt::format("failed to write a message: {}", std::strerror(errno)));
    log::error(kStdioTarget, "{}", e.message());
    fail(std::move(e));
    failed.store(true);
    wake_senders();
  }
  void wake_senders() {
    { std::lock_guard lock(room_mutex); }
    room.notify_all();
  }
  // Waits while the queue is over its bound (never for a sender that
  // found it empty, so one body larger than the bound still goes).
  void wait_for_room() {
    std::unique_lock lock(room_mutex);
    if (queued_bytes <= kMaxQueuedBytes || failed.load()) return;
    log::debug(kStdioTarget, "{} bytes wait for the client to read; the sender waits", queued_bytes);
    room.wait(lock, [&] { return queued_bytes <= kMaxQueuedBytes || failed.load(); });
  }
  void add_bytes(std::size_t n) {
    std::lock_guard lock(room_mutex);
    queued_bytes += n;
  }
  void written(std::size_t messages, std::size_t bytes) {
    queued.fetch_sub(messages);
    {
      std::lock_guard lock(room_mutex);
      queued_bytes -= bytes;
    }
    room.notify_all();
  }
  std::size_t bytes_waiting() {
    std::lock_guard lock(room_mutex);
    return queued_bytes;
  }
};

namespace {

// A body for the writer's queue: it may wait there, so it holds no more
// than its bytes (a string grown by appending has up to twice their room).
std::string serialise(const Message& message) {
  if (log::enabled(kStdioTarget, log::Level::Debug)) log::debug(kStdioTarget, "> {}", debug_string(message));
  std::string body;
  append_text(body, message);
  body.shrink_to_fit();
  return body;
}

std::size_t outgoing_size(const MessageSender::Outgoing& item) {
  if (const auto* body = std::get_if<std::string>(&item)) return body->size();
  return std::get<MessageSender::FrameRest>(item).bytes.size();
}

}  // namespace

bool MessageSender::send_queued(Message message) const {
  if (!out_) return memory_.send(std::move(message));
  if (out_->failed.load()) return false;
  std::string body = serialise(message);
  const std::size_t size = body.size();
  out_->queued.fetch_add(1);
  out_->add_bytes(size);
  if (queue_.send(Outgoing(std::move(body)))) return true;
  out_->written(1, size);
  return false;
}

bool MessageSender::send(Message message) const {
  if (!out_) return memory_.send(std::move(message));
  Output& o = *out_;
  if (o.failed.load()) return false;
  Outgoing item;
  {
    std::unique_lock lock(o.write_mutex, std::try_to_lock);
    if (!lock.owns_lock() || o.queued.load() != 0 || !o.direct.load()) {
      lock = {};
      // Serialised here, not by the writer: a queued answer costs its
      // wire size, not the size of its JSON value.
      std::string body = serialise(message);
      o.wait_for_room();
      if (o.failed.load()) return false;
      const std::size_t size = body.size();
      o.queued.fetch_add(1);
      o.add_bytes(size);
      if (queue_.send(Outgoing(std::move(body)))) return true;
      o.written(1, size);
      return false;
    }
    if (o.failed.load()) return false;
    if (log::enabled(kStdioTarget, log::Level::Debug)) log::debug(kStdioTarget, "> {}", debug_string(message));
    o.text.clear();
    append_text(o.text, message);
    // What is left over goes to the writer, still first in line: nothing
    // was queued while the lock was held.
    if (o.text.size() > kDirectWriteBytes) {
      std::string body;
      body.swap(o.text);
      body.shrink_to_fit();  // it may wait in the queue
      item = std::move(body);
    } else {
      const FrameHeader h = frame_header(o.text.size());
      iovec iov[2] = {{const_cast<char*>(h.text), h.size}, {o.text.data(), o.text.size()}};
      const std::size_t total = h.size + o.text.size();
      ssize_t n;
      do n = ::pwritev2(o.fd, iov, o.text.empty() ? 1 : 2, -1, RWF_NOWAIT);
      while (n < 0 && errno == EINTR);
      if (n >= 0 && static_cast<std::size_t>(n) == total) return true;
      if (n >= 0) {
        // A partial write: the rest of this frame must come next.
        const auto done = static_cast<std::size_t>(n);
        FrameRest rest;
        if (done < h.size) rest.bytes.assign(h.text + done, h.size - done);
        rest.bytes.append(o.text, done < h.size ? 0 : done - h.size);
        item = std::move(rest);
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        item = std::string(o.text);
      } else if (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS) {
        log::debug(kStdioTarget, "the output cannot be written without waiting; the writer thread writes everything");
        o.direct.store(false);
        item = std::string(o.text);
      } else {
        o.write_failed();
        return false;
      }
    }
    // Counted before it is queued (and, for what a sender began, before the
    // lock goes): a later sender that sees 0 knows it is not behind it. Not
    // waited for: it is already first in line.
    o.queued.fetch_add(1);
    o.add_bytes(outgoing_size(item));
  }
  const std::size_t size = outgoing_size(item);
  if (queue_.send(std::move(item))) return true;
  o.written(1, size);
  return false;
}

void MessageSender::reset() {
  memory_.reset();
  queue_.reset();
  out_.reset();
}

struct IoThreads::State {
  std::mutex mutex;
  std::condition_variable cv;
  std::shared_ptr<MessageSender::Output> output;
  bool writer_done = false;
  // The reader's way to answer bodies it cannot decode; dropped by finish()
  // so the writer sees the last sender leave.
  MessageSender reader_replies;
  std::thread reader, writer;

  void fail(support::Error e) { output->fail(std::move(e)); }
  // Queued, never written here: see send_queued.
  bool send_reply(Message m) {
    std::lock_guard lock(mutex);
    return reader_replies.send_queued(std::move(m));
  }
};

namespace {

void reader_loop(std::shared_ptr<IoThreads::State> s, int fd, support::channel::Sender<Message> incoming) {
  FrameReader reader(fd);
  reader.set_budget(message_budget);
  // Messages decoded from what one read() brought, handed on together
  // before the reader next waits for input.
  std::vector<Message> batch;
  bool open = true;
  auto hand_on = [&] {
    if (!batch.empty() && !incoming.send_all(batch)) open = false;
  };
  reader.set_before_read(hand_on);
  std::string body;
  for (;;) {
    auto frame = reader.read_frame(body);
    if (!open) return;
    if (!frame) {
      hand_on();
      log::error(kStdioTarget, "{}", frame.error().message());
      s->fail(std::move(frame).error());
      return;
    }
    if (!*frame) {
      log::debug(kStdioTarget, "input closed");
      return;
    }
    if (const std::optional<SkippedFrame>& skipped = reader.skipped()) {
      // Refused before anything was allocated for it; the connection goes on.
      std::string text = fmt::format("Message too large: {} bytes, above the limit of {} bytes for one message",
                                     skipped->length, skipped->limit);
      log::warn(kStdioTarget, {{"method", skipped->method}}, "{}", text);
      hand_on();  // the messages before it go first
      if (!s->send_reply(Message(Response::fail(skipped->id, error_code::InvalidRequest, std::move(text))))) return;
      continue;
    }
    auto decoded = decode_message(body);
    // A large body's buffer is not kept for the next frame: the parsed
    // values now hold its text.
    if (body.capacity() > kBudgetFreeBytes) std::string().swap(body);
    if (auto* err = std::get_if<ResponseError>(&decoded)) {
      log::warn(kStdioTarget, "{}", err->message);
      hand_on();  // the messages before it go first
      Response r;
      r.error = std::move(*err);
      if (!s->send_reply(Message(std::move(r)))) return;
      continue;
    }
    auto& message = std::get<Message>(decoded);
    if (log::enabled(kStdioTarget, log::Level::Debug)) log::debug(kStdioTarget, "< {}", debug_string(message));
    batch.push_back(std::move(message));
  }
}

void writer_loop(std::shared_ptr<IoThreads::State> s, support::channel::Receiver<MessageSender::Outgoing> outgoing) {
  MessageSender::Output& o = *s->output;
  // What is queued is written with gathered writes of about a megabyte,
  // each body (or the rest of a frame a sender began) from its own string.
  std::deque<MessageSender::Outgoing> batch;
  std::vector<FrameHeader> headers;
  std::vector<iovec> iov;
  bool failed = false;
  while (!failed && outgoing.recv_all(batch)) {
    std::lock_guard lock(o.write_mutex);
    if (o.failed.load()) break;
    std::size_t done = 0;
    while (done < batch.size()) {
      std::size_t bytes = 0, next = done;
      headers.clear();
      iov.clear();
      for (; next < batch.size() && bytes < kWriteBatchBytes; ++next) {
        if (auto* body = std::get_if<std::string>(&batch[next])) {
          headers.push_back(frame_header(body->size()));
          bytes += body->size();
        } else {
          bytes += std::get<MessageSender::FrameRest>(batch[next]).bytes.size();
        }
      }
      // headers has stopped growing: pointers into it hold from here.
      std::size_t h = 0;
      for (std::size_t i = done; i < next; ++i) {
        if (auto* body = std::get_if<std::string>(&batch[i])) {
          iov.push_back({headers[h].text, headers[h].size});
          ++h;
          if (!body->empty()) iov.push_back({body->data(), body->size()});
        } else {
          std::string& rest = std::get<MessageSender::FrameRest>(batch[i]).bytes;
          if (!rest.empty()) iov.push_back({rest.data(), rest.size()});
        }
      }
      if (!write_all(o.fd, iov)) {
        o.write_failed();
        failed = true;
        break;
      }
      o.written(next - done, bytes);
      done = next;
    }
    batch.clear();
  }
  outgoing.reset();  // later sends fail at once
  std::lock_guard lock(s->mutex);
  s->writer_done = true;
  s->cv.notify_all();
}

}  // namespace

std::pair<Connection, IoThreads> open_connection(int in_fd, int out_fd) {
  auto [in_tx, in_rx] = support::channel::unbounded<Message>();
  auto [out_tx, out_rx] = support::channel::unbounded<MessageSender::Outgoing>();
  auto s = std::make_shared<IoThreads::State>();
  s->output = std::make_shared<MessageSender::Output>();
  s->output->fd = out_fd;
  MessageSender sender(s->output, std::move(out_tx));
  s->reader_replies = sender;
  s->writer = std::thread(writer_loop, s, std::move(out_rx));
  s->reader = std::thread(reader_loop, s, in_fd, std::move(in_tx));
  return {Connection{std::move(sender), std::move(in_rx)}, IoThreads(std::move(s))};
}

support::Result<std::pair<Connection, IoThreads>> open_stdio_connection() {
  ::signal(SIGPIPE, SIG_IGN);
  int out = ::dup(STDOUT_FILENO);
  if (out < 0) return support::Error(fmt::format("failed to duplicate standard output: {}", std::strerror(errno)));
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
    return support::Error(fmt::format("failed to redirect standard output: {}", std::strerror(errno)));
  return open_connection(STDIN_FILENO, out);
}

IoThreads::IoThreads(IoThreads&&) noexcept = default;
IoThreads& IoThreads::operator=(IoThreads&&) noexcept = default;

IoThreads::~IoThreads() {
  if (s_) (void)finish(std::chrono::milliseconds(0));
}

std::optional<support::Error> IoThreads::error() const {
  std::lock_guard lock(s_->output->error_mutex);
  return s_->output->error;
}

support::Status IoThreads::finish(std::chrono::milliseconds drain) {
  if (!s_) return {};
  auto s = std::move(s_);
  {
    std::unique_lock lock(s->mutex);
    s->reader_replies.reset();
    bool done = s->cv.wait_for(lock, drain, [&] { return s->writer_done; });
    lock.unlock();
    if (done)
      s->writer.join();
    else
      s->writer.detach();
  }
  // The reader may be blocked in read() on a descriptor nobody closes.
  s->reader.detach();
  if (const std::size_t left = s->output->queued.load(); left != 0)
    log::warn(kStdioTarget, "{} messages ({} bytes) were never written: the client did not read them", left,
              s->output->bytes_waiting());
  std::lock_guard lock(s->output->error_mutex);
  if (s->output->error) return *s->output->error;
  return {};
}

}  // namespace korvex::server
