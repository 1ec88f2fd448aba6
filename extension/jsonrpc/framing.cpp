/*
 * Moves JSON-RPC frames over two non-blocking descriptors. The reader takes a header block up to
 * its blank line, then a body of the length the caller got from those headers; the writer sends
 * header and body under one lock. Both rest on a pipe end that counts the threads inside its calls
 * and wakes them through an eventfd, so that the descriptor is closed only after the last one has
 * left. Failed system calls surface as EOSError, and IsPipeClosedError picks out the codes that
 * mean the link has ended.
 */
#include "extension/jsonrpc/framing.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "extension/base/log.h"
#include "extension/jsonrpc/message_serializer.h"

namespace extension::jsonrpc {

namespace {

constexpr std::string_view kFramingLogCategory = "JsonRpc";
constexpr size_t kFramingHeaderSizeLimit = 16384;

[[noreturn]] void framing_raise_os_error(int error) { throw base::EOSError(error, std::strerror(error)); }

// End of input is no system error, so it borrows EPIPE; IsPipeClosedError then treats it like a
// broken pipe.
[[noreturn]] void framing_raise_end_of_input() { throw base::EOSError(EPIPE, "The pipe has been ended."); }

// SIGPIPE blocked in this thread while it writes, so that a write to a pipe
// whose reader is gone fails with EPIPE instead of ending the process; a
// SIGPIPE the write raised is taken back before the mask is restored.
class FramingSigPipeGuard {
 public:
  FramingSigPipeGuard() {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask_);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE already pending here was not raised by the guarded write, so the destructor must
    // leave it for its owner.
    pending_before_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~FramingSigPipeGuard() {
    if (!pending_before_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        const timespec no_wait{0, 0};
        // With a zero timeout this takes the pending signal or fails at once; the loop repeats
        // only when another signal interrupts it. It must run before the mask is restored, or the
        // SIGPIPE would be delivered then.
        while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  FramingSigPipeGuard(const FramingSigPipeGuard&) = delete;
  FramingSigPipeGuard& operator=(const FramingSigPipeGuard&) = delete;

 private:
  sigset_t old_mask_;
  bool pending_before_ = false;
};

bool framing_is_blank(char c) { return c == ' ' || c == '\t'; }

// Folds ASCII letters only, so header names compare the same under every locale.
char framing_fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool framing_same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (framing_fold(a[i]) != framing_fold(b[i])) return false;
  }
  return true;
}

}  // namespace

// ---- header list ----

void THeaderList::SetText(std::string_view text) {
  // CR, LF and CRLF each end a line, and empty lines are dropped: "A: 1\r\n\r\n" leaves the single
  // line "A: 1".
  lines_.clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    if (end > start) lines_.emplace_back(text.substr(start, end - start));
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
}

// The first matching line wins, and its value keeps the blank after the colon: "Content-Length:
// 12" gives " 12", which ParseContentLength skips. A missing header and an empty value both come
// back empty.
std::string THeaderList::Values(std::string_view name) const {
  for (const std::string& line : lines_) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (framing_same_name(std::string_view(line).substr(0, colon), name)) return line.substr(colon + 1);
  }
  return {};
}

// Accepts leading blanks and one sign, then digits to the very end: " +12" gives 12, while "12 "
// and "0" fail. On failure the caller's length is left untouched.
bool ParseContentLength(std::string_view value, int32_t& length) {
  size_t i = 0;
  while (i < value.size() && framing_is_blank(value[i])) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  if (i == value.size()) return false;
  int64_t n = 0;
  for (; i < value.size(); ++i) {
    if (value[i] < '0' || value[i] > '9') return false;
    n = n * 10 + (value[i] - '0');
    // Tested after every digit, so n is at most INT32_MAX before the next multiplication and the
    // 64-bit sum cannot overflow, however many digits arrive.
    if (n > INT32_MAX) return false;  // also keeps -2147483648 out, which is no length anyway
  }
  if (negative || n <= 0) return false;
  length = static_cast<int32_t>(n);
  return true;
}

// ---- pipe ends ----

namespace framing_detail {

// Owns the descriptor from the start. When the constructor throws, the destructor does not run, so
// the descriptor has to be closed here.
TPipeEnd::TPipeEnd(int fd) : fd_(fd), wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (wake_fd_ < 0) {
    const int error = errno;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    framing_raise_os_error(error);
  }
  // Non-blocking mode makes an idle read or a full write return EAGAIN, so that threads block in
  // poll, where the wake descriptor can reach them, and not in the call itself.
  if (fd_ >= 0) {
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  }
}

TPipeEnd::~TPipeEnd() {
  {
    std::unique_lock lock(mutex_);
    if (fd_ >= 0) {
      // Threads still inside may be polling the wake descriptor, so it is closed only after this
      // wait.
      WakeAndWait(lock);
      CloseLocked();
    }
  }
  ::close(wake_fd_);
}

// The returned descriptor stays valid until the matching Leave, because closing waits for users_
// to reach zero. A refused call is not counted and needs no Leave. Refusing while closing_ is set
// means the count can only fall during that wait.
int TPipeEnd::Enter() {
  std::lock_guard lock(mutex_);
  if (fd_ < 0 || closing_) framing_raise_os_error(EBADF);
  ++users_;
  return fd_;
}

void TPipeEnd::Leave() {
  std::lock_guard lock(mutex_);
  if (--users_ == 0) idle_.notify_all();
}

// Returns when the descriptor is ready or has hung up; the caller's retried read or write then
// finds out which. A wake-up wins even if data is ready, and is reported as EBADF, as for a pipe
// already closed.
void TPipeEnd::WaitReady(int fd, short events) {
  pollfd fds[2] = {{fd, events, 0}, {wake_fd_, POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0) {
    if (errno != EINTR) framing_raise_os_error(errno);
  }
  if (fds[1].revents != 0) framing_raise_os_error(EBADF);
}

void TPipeEnd::WakeAndWait(std::unique_lock<std::mutex>& lock) {
  // Set under the lock before waking anyone, so no new user can enter. The wait below releases the
  // lock, which Leave needs to count down.
  closing_ = true;
  const uint64_t one = 1;
  // The counter stays readable from here on: every later wait ends at once.
  [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
  idle_.wait(lock, [this] { return users_ == 0; });
}

void TPipeEnd::CloseLocked() {
  // On Linux an interrupted close has already released the descriptor. Repeating it could close
  // one another thread has just opened, so EINTR counts as success, and fd_ becomes -1 even on
  // failure.
  if (fd_ >= 0 && ::close(fd_) != 0 && errno != EINTR) {
    const int error = errno;
    fd_ = -1;
    framing_raise_os_error(error);
  }
  fd_ = -1;
}

// Returns as soon as some bytes are there, possibly fewer than count; zero means end of input.
// Callers that need an exact amount must loop, as ReadContent does.
size_t TPipeEnd::Read(char* buffer, size_t count) {
  const int fd = Enter();
  struct Leaving {
    TPipeEnd* self;
    ~Leaving() { self->Leave(); }
  } leaving{this};
  for (;;) {
    const ssize_t n = ::read(fd, buffer, count);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) framing_raise_os_error(errno);
    WaitReady(fd, POLLIN);
  }
}

// Goes on after partial writes: if 4 of 10 bytes are taken, the next round offers the other 6. An
// error midway leaves the bytes already written in the pipe.
void TPipeEnd::WriteAll(const char* buffer, size_t count) {
  const int fd = Enter();
  struct Leaving {
    TPipeEnd* self;
    ~Leaving() { self->Leave(); }
  } leaving{this};
  FramingSigPipeGuard no_sigpipe;
  while (count > 0) {
    const ssize_t n = ::write(fd, buffer, count);
    if (n > 0) {
      buffer += n;
      count -= static_cast<size_t>(n);
      continue;
    }
    if (n == 0) framing_raise_os_error(EPIPE);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) framing_raise_os_error(errno);
    WaitReady(fd, POLLOUT);
  }
}

// Drops only the bytes counted at the start; capping each read at what is left keeps later
// arrivals in the pipe. Returns that count, or 0 when nothing waits or the count cannot be had.
int TPipeEnd::DiscardNow(int fd) {
  int available = 0;
  if (::ioctl(fd, FIONREAD, &available) != 0 || available <= 0) return 0;
  char buffer[4096];
  int left = available;
  while (left > 0) {
    const ssize_t n = ::read(fd, buffer, std::min<size_t>(sizeof buffer, static_cast<size_t>(left)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) framing_raise_os_error(errno);
    if (n == 0) framing_raise_end_of_input();
    left -= static_cast<int>(n);
  }
  return available;
}

int TPipeEnd::Discard() {
  const int fd = Enter();
  struct Leaving {
    TPipeEnd* self;
    ~Leaving() { self->Leave(); }
  } leaving{this};
  return DiscardNow(fd);
}

bool TPipeEnd::IsOpen() {
  std::lock_guard lock(mutex_);
  return fd_ >= 0;
}

int TPipeEnd::Handle() {
  std::lock_guard lock(mutex_);
  return fd_;
}

}  // namespace framing_detail

// ---- reader ----

TMessageReader::TMessageReader(int handle) : pipe_(handle) {}

TMessageReader::~TMessageReader() { Close(); }

// Reads single bytes because anything read past the blank line would belong to the body, and there
// is nowhere to keep it for ReadContent. The returned text includes the blank line.
std::string TMessageReader::ReadHeaderBytes() {
  TArrayBuilder<char> buffer(256);
  auto next = [&] {
    char b = 0;
    if (pipe_.Read(&b, 1) == 0) framing_raise_end_of_input();
    buffer.Add(b);
    return b;
  };
  // Each comparison consumes one byte and the chain stops at the first mismatch. In "A: 1\r\nB:
  // 2\r\n\r\n" the first line end fails at "B", and only the last four bytes complete it.
  for (;;) {
    // A byte that breaks the sequence is not looked at again as its start.
    if (next() == '\r' && next() == '\n' && next() == '\r' && next() == '\n') {
      return std::string(buffer.Items.data(), buffer.Count);
    }
    // Bounds the memory a peer can use up by never sending a blank line.
    if (buffer.Count > kFramingHeaderSizeLimit) throw base::Exception("Bad message format - header size limit");
  }
}

void TMessageReader::ReadHeaders(THeaderList& list) {
  std::string bytes = ReadHeaderBytes();
  // Decoded as ASCII: anything else becomes '?'.
  for (char& c : bytes) {
    if (static_cast<unsigned char>(c) > 0x7F) c = '?';
  }
  list.SetText(bytes);
}

std::string TMessageReader::ReadContent(int32_t contentLength) {
  if (contentLength <= 0) throw base::EAssertionFailed("contentLength > 0");
  const size_t want = static_cast<size_t>(contentLength);
  // Grown as bytes arrive: a length the peer claims but never sends costs
  // nothing.
  std::string body;
  size_t got = 0;
  while (got < want) {
    // A body of 200000 bytes grows the buffer to 65536, 131072 and then 200000; the cap at want
    // also stops a read from running into the next frame.
    if (got == body.size()) body.resize(std::min(want, std::max<size_t>(body.size() * 2, 65536)));
    const size_t n = pipe_.Read(body.data() + got, body.size() - got);
    if (n == 0) throw EReadError();
    got += n;
  }
  return body;
}

// A closed pipe or a failed read counts as nothing discarded, so callers need not handle EOSError.
int TMessageReader::DiscardBuffers() {
  try {
    return pipe_.Discard();
  } catch (const base::EOSError&) {
    return 0;
  }
}

void TMessageReader::Close() {
  try {
    // Uses DiscardNow on the bare descriptor, since Discard goes through Enter, which refuses once
    // closing_ is set. Failures are printed, not thrown, because the destructor calls this too.
    pipe_.Close([](int fd) { framing_detail::TPipeEnd::DiscardNow(fd); });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "CloseHandle: %s\n", e.what());
  }
}

int TMessageReader::Handle() { return pipe_.Handle(); }

// ---- writer ----

TMessageWriter::TMessageWriter(int handle, const TJsonRpcMessageSerializer* serializer)
    : pipe_(handle), serializer_(serializer) {}

TMessageWriter::~TMessageWriter() { Close(); }

// The lock covers both writes of a frame, so messages from several threads cannot mix. Serializing
// comes first: if it fails, nothing has been written and the stream stays in step.
void TMessageWriter::WriteMessage(const TJsonRpcMessage& message) {
  std::lock_guard lock(lock_);
  std::string body;
  try {
    body = serializer_->Serialize(message);
  } catch (const std::exception& e) {
    base::LogError(kFramingLogCategory, e, "Serialization error: {}", e.what());
    throw;
  }
  if (base::LogLevelEnabled(base::TLogLevel::Trace)) base::WriteLog(kFramingLogCategory, base::TLogLevel::Trace, body);
  WriteFrame(body);
}

// The length counts bytes, not characters: "{}" is announced as 2, and a two-byte UTF-8 letter
// adds 2. Header and body are separate writes, so the caller must hold lock_.
void TMessageWriter::WriteFrame(std::string_view body) {
  const std::string header = fmt::format("Content-Length: {}\r\n\r\n", body.size());
  pipe_.WriteAll(header.data(), header.size());
  pipe_.WriteAll(body.data(), body.size());
}

void TMessageWriter::Close() {
  try {
    // A pipe holds nothing this side could flush.
    pipe_.Close([](int) {});
  } catch (const base::EOSError& e) {
    std::fprintf(stderr, "CloseHandle: %s\n", e.what());
  } catch (const base::Exception& e) {
    std::fprintf(stderr, "TMessageWriter.Close%s %s\n", e.ClassName(), e.what());
  }
}

int TMessageWriter::Handle() { return pipe_.Handle(); }

// ---- failures ----

bool IsPipeClosedError(const std::exception& e) {
  const auto* os = dynamic_cast<const base::EOSError*>(&e);
  if (os == nullptr) return false;
  const int code = os->ErrorCode();
  // EBADF comes from this side closing, EPIPE from end of input or a reader that is gone, ENOTCONN
  // from a socket without a peer.
  return code == EBADF || code == EPIPE || code == ENOTCONN;
}

// A null pointer is no failure and gives false. Rethrowing is how the stored exception's type is
// reached; one not derived from std::exception also gives false.
bool IsPipeClosedError(const std::exception_ptr& e) {
  if (!e) return false;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return IsPipeClosedError(x);
  } catch (...) {
    return false;
  }
}

}  // namespace extension::jsonrpc
