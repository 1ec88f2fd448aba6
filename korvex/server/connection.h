#pragma once
// The base-protocol connection: "Content-Length" framed JSON-RPC messages
// moved between two file descriptors by a reader thread (into a channel)
// and, on the way out, by whichever thread sends when the output is idle,
// or else a writer thread. The server holds the sending end of the output
// and the receiving end of the incoming channel.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "korvex/server/message.h"
#include "support/channel/channel.h"
#include "support/error/error.h"

namespace korvex::server {

inline constexpr std::string_view kStdioTarget = "korvex_server::stdio";

// Largest body a header may announce.
inline constexpr std::uint64_t kMaxContentLength = std::uint64_t{512} << 20;

struct Connection;
class IoThreads;

// Largest serialised body a sending thread writes itself; a larger one is
// handed to the writer thread (serialised, not copied).
inline constexpr std::size_t kDirectWriteBytes = 64 * 1024;

// How many serialised bytes may wait for the writer thread before a sender
// waits for the client to read: a client that stops reading holds the
// server back instead of making it keep every answer. A client that reads
// drains the queue in gathered writes of about a megabyte, so the bound
// only has to carry a burst of answers (one larger answer still goes); it
// stays small next to what the analysis of a workspace holds.
inline constexpr std::size_t kMaxQueuedBytes = std::size_t{8} << 20;

// The sending end of a connection's output; copies share it. Over a
// descriptor, a message sent while nothing waits for the writer thread and
// no other thread is writing is serialised and written by the sending
// thread itself: an answer then costs no hand-off to the writer and no
// wake-up of it. That write never waits (RWF_NOWAIT): what a full output
// does not take at once goes to the writer thread. Otherwise, and where
// the descriptor cannot be written without waiting, the message is
// serialised and queued for the writer; while more than kMaxQueuedBytes
// wait there, a sender waits for the writer first, so a client that stops
// reading holds the server back at a bounded cost. One lock held by
// whoever writes, and a count of messages queued but not yet written, keep
// frames whole and in the order they were sent.
class MessageSender {
 public:
  MessageSender() = default;
  explicit MessageSender(support::channel::Sender<Message> memory) : memory_(std::move(memory)) {}

  // False (and the message dropped) once the other end is gone or the
  // output has failed.
  bool send(Message message) const;

  // Always through the writer thread and never waiting, whatever is
  // queued, for a thread that must never block on the output: the reader,
  // since a client that writes everything before it reads would otherwise
  // wait on us while we wait on it.
  bool send_queued(Message message) const;

  // Gives up this sending end now.
  void reset();

  struct Output;
  // The unwritten end of a frame a sender began to write.
  struct FrameRest {
    std::string bytes;
  };
  // A string: a serialised body.
  using Outgoing = std::variant<std::string, FrameRest>;

 private:
  friend std::pair<Connection, IoThreads> open_connection(int in_fd, int out_fd);
  MessageSender(std::shared_ptr<Output> out, support::channel::Sender<Outgoing> queue)
      : out_(std::move(out)), queue_(std::move(queue)) {}

  support::channel::Sender<Message> memory_;  // an in-memory end
  std::shared_ptr<Output> out_;               // a descriptor
  support::channel::Sender<Outgoing> queue_;  // to its writer thread
};

struct Connection {
  MessageSender sender;
  support::channel::Receiver<Message> receiver;

  // Two connected in-memory ends, for tests: what one sends the other receives.
  static std::pair<Connection, Connection> memory();
};

// Bodies up to this size are read without asking the budget.
inline constexpr std::uint64_t kBudgetFreeBytes = std::uint64_t{1} << 20;

// A frame whose body was skipped unread: larger than the reader's budget at
// the time. `id` and `method` are those met at the top level of the skipped
// text (none and empty when it held none, or not as JSON-RPC writes them).
struct SkippedFrame {
  std::uint64_t length = 0;
  std::uint64_t limit = 0;
  std::optional<RequestId> id;
  std::string method;
};

// Reads one frame's body from `fd` into `body` (the buffer is reused).
// Ok(false) at a clean end of input before a frame starts; an error for a
// header without a valid "Content-Length", a length above the cap, or input
// ending inside a frame. A body above the budget (when one is set) is read
// a buffer at a time and thrown away: Ok(true) with `body` empty and
// `skipped()` saying what it was.
class FrameReader {
 public:
  explicit FrameReader(int fd, std::uint64_t max_length = kMaxContentLength) : fd_(fd), max_(max_length) {}
  support::Result<bool> read_frame(std::string& body);

  // Called before each read() that may block, so a caller holding decoded
  // messages can hand them on before the reader sleeps.
  void set_before_read(std::function<void()> f) { before_read_ = std::move(f); }

  // The largest body that may be read now, asked for bodies above
  // kBudgetFreeBytes before anything is allocated for them.
  void set_budget(std::function<std::uint64_t()> budget) { budget_ = std::move(budget); }
  // The frame the last read_frame skipped, if it skipped one.
  const std::optional<SkippedFrame>& skipped() const { return skipped_; }

 private:
  // Refills the empty buffer: 0, or -1 at end of input, -2 on a read error
  // (errno_ holds it).
  int fill();
  support::Result<std::size_t> read_exact(char* out, std::size_t n);
  // Reads `n` bytes through the buffer, keeping only the top-level id and
  // method; how many there were before the input ended.
  support::Result<std::uint64_t> skip_body(std::uint64_t n, MessageHeadScanner& scanner);

  int fd_;
  std::uint64_t max_;
  char buf_[64 * 1024];
  std::size_t pos_ = 0, len_ = 0;
  int errno_ = 0;
  std::string line_;  // the header line being read, reused
  std::function<void()> before_read_;
  std::function<std::uint64_t()> budget_;
  std::optional<SkippedFrame> skipped_;
};

// What one incoming message may take now: a body is held twice over while
// it is parsed (its text and its values, which the handler then takes
// over), and most of the process's room stays for the analysis. At most
// kMaxContentLength.
std::uint64_t message_budget();

// "Content-Length: N\r\n\r\n" followed by the body, written whole (EINTR
// retried, short writes continued). False with errno set on failure.
bool write_frame(int fd, std::string_view body);

// The running reader and writer threads of a connection over two
// descriptors.
class IoThreads {
 public:
  IoThreads(IoThreads&&) noexcept;
  IoThreads& operator=(IoThreads&&) noexcept;
  ~IoThreads();

  // Lets the writer write out what is queued (waiting at most `drain`),
  // then releases both threads without waiting for the reader, which may
  // sit in read(). Returns the reader's framing error or the writer's write
  // error, if either happened.
  support::Status finish(std::chrono::milliseconds drain = std::chrono::seconds(1));

  // The first fatal error seen so far (framing or writing), if any.
  std::optional<support::Error> error() const;

  struct State;

 private:
  friend std::pair<Connection, IoThreads> open_connection(int in_fd, int out_fd);
  explicit IoThreads(std::shared_ptr<State> s) : s_(std::move(s)) {}
  std::shared_ptr<State> s_;
};

// Starts the reader on `in_fd` and the writer on `out_fd` (the threads own
// neither descriptor's lifetime beyond their use).
std::pair<Connection, IoThreads> open_connection(int in_fd, int out_fd);

// Over standard input and output: the writer gets a duplicate of descriptor
// 1 and descriptor 1 is pointed at standard error, so a stray print cannot
// corrupt the stream; SIGPIPE is ignored so a closed output is a write
// error.
support::Result<std::pair<Connection, IoThreads>> open_stdio_connection();

}  // namespace korvex::server
