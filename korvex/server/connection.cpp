#include "korvex/server/connection.h"

#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <optional>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "support/log/log.h"

namespace korvex::server {

namespace log = support::log;

std::pair<Connection, Connection> Connection::memory() {
  auto [to_server, server_in] = support::channel::unbounded<Message>();
  auto [to_client, client_in] = support::channel::unbounded<Message>();
  return {Connection{std::move(to_client), std::move(server_in)},
          Connection{std::move(to_server), std::move(client_in)}};
}

int FrameReader::next_byte() {
  if (pos_ == len_) {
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
  }
  return static_cast<unsigned char>(buf_[pos_++]);
}

support::Result<std::size_t> FrameReader::read_exact(char* out, std::size_t n) {
  std::size_t got = std::min(n, len_ - pos_);
  std::memcpy(out, buf_ + pos_, got);
  pos_ += got;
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

namespace {
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
constexpr std::size_t kMaxHeaderLine = 8 * 1024;
}  // namespace

support::Result<bool> FrameReader::read_frame(std::string& body) {
  std::optional<std::uint64_t> length;
  std::string line;
  bool any = false;
  for (;;) {
    line.clear();
    for (;;) {
      int c = next_byte();
      if (c == -2) return support::Error(fmt::format("failed to read message header: {}", std::strerror(errno_)));
      if (c == -1) {
        if (!any) return false;
        return support::Error("input ended inside a message header");
      }
      any = true;
      if (c == '\n') break;
      if (line.size() >= kMaxHeaderLine) return support::Error("message header line too long");
      line.push_back(static_cast<char>(c));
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
  body.resize(*length);
  auto got = read_exact(body.data(), body.size());
  if (!got) return std::move(got).error();
  if (*got != *length) return support::Error(fmt::format("Read only {} of {} bytes of a message body", *got, *length));
  return true;
}

bool write_frame(int fd, std::string_view body) {
  // One write for header and body: a reader woken by the header alone would
  // cost a second wake-up per message.
  std::string frame = fmt::format("Content-Length: {}\r\n\r\n", body.size());
  frame.append(body);
  std::string_view rest = frame;
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

struct IoThreads::State {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<support::Error> error;
  bool writer_done = false;
  // The reader's way to answer bodies it cannot decode; dropped by finish()
  // so the writer sees the last sender leave.
  support::channel::Sender<Message> reader_replies;
  std::thread reader, writer;

  void fail(support::Error e) {
    std::lock_guard lock(mutex);
    if (!error) error = std::move(e);
  }
  bool send_reply(Message m) {
    std::lock_guard lock(mutex);
    return reader_replies.send(std::move(m));
  }
};

namespace {

void reader_loop(std::shared_ptr<IoThreads::State> s, int fd, support::channel::Sender<Message> incoming) {
  FrameReader reader(fd);
  std::string body;
  for (;;) {
    auto frame = reader.read_frame(body);
    if (!frame) {
      log::error(kStdioTarget, "{}", frame.error().message());
      s->fail(std::move(frame).error());
      return;
    }
    if (!*frame) {
      log::debug(kStdioTarget, "input closed");
      return;
    }
    auto decoded = decode_message(body);
    if (auto* err = std::get_if<ResponseError>(&decoded)) {
      log::warn(kStdioTarget, "{}", err->message);
      Response r;
      r.error = std::move(*err);
      if (!s->send_reply(Message(std::move(r)))) return;
      continue;
    }
    auto& message = std::get<Message>(decoded);
    if (log::enabled(kStdioTarget, log::Level::Debug)) log::debug(kStdioTarget, "< {}", debug_string(message));
    if (!incoming.send(std::move(message))) return;
  }
}

void writer_loop(std::shared_ptr<IoThreads::State> s, int fd, support::channel::Receiver<Message> outgoing) {
  while (auto message = outgoing.recv()) {
    if (log::enabled(kStdioTarget, log::Level::Debug)) log::debug(kStdioTarget, "> {}", debug_string(*message));
    if (!write_frame(fd, to_text(*message))) {
      auto e = support::Error(fmt::format("failed to write a message: {}", std::strerror(errno)));
      log::error(kStdioTarget, "{}", e.message());
      s->fail(std::move(e));
      break;
    }
  }
  outgoing.reset();  // later sends fail at once
  std::lock_guard lock(s->mutex);
  s->writer_done = true;
  s->cv.notify_all();
}

}  // namespace

std::pair<Connection, IoThreads> open_connection(int in_fd, int out_fd) {
  auto [in_tx, in_rx] = support::channel::unbounded<Message>();
  auto [out_tx, out_rx] = support::channel::unbounded<Message>();
  auto s = std::make_shared<IoThreads::State>();
  s->reader_replies = out_tx;
  s->writer = std::thread(writer_loop, s, out_fd, std::move(out_rx));
  s->reader = std::thread(reader_loop, s, in_fd, std::move(in_tx));
  return {Connection{std::move(out_tx), std::move(in_rx)}, IoThreads(std::move(s))};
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
  std::lock_guard lock(s_->mutex);
  return s_->error;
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
  std::lock_guard lock(s->mutex);
  if (s->error) return *s->error;
  return {};
}

}  // namespace korvex::server
