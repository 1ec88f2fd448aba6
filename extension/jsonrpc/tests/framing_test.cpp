/*
 * Exercises the framing of JSON-RPC messages over real local pipes, from the raw header bytes up
 * to the notification handed to a handler. Small helpers build bodies of a known size and push
 * them into a pipe, and FramingPeer runs a whole connection while the test plays the server. The
 * first test goes through that connection and its error log; the others call the reader, the
 * writer or the length parser directly. Notes arrive while the test thread polls for them, so both
 * sides reach the list under one mutex.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "extension/jsonrpc/connection.h"
#include "extension/jsonrpc/framing.h"
#include "extension/jsonrpc/message_serializer.h"
#include "extension/jsonrpc/tests/jsonrpc_test_support.h"

namespace framing_test {

using namespace extension::jsonrpc;
using extension::base::TLogLevel;

struct TFramingNote {
  int N = 0;
  std::string Pad;
};
// Sits in the namespace of TFramingNote, so argument-dependent lookup can find it through the type
// argument.
constexpr auto JsonContract(std::type_identity<TFramingNote>) {
  return std::tuple{extension::base::JsonField("N", &TFramingNote::N),
                    extension::base::JsonField("Pad", &TFramingNote::Pad)};
}

// The name returned here has to match both the "method" text in framing_note and the name
// FramingPeer registers its handler under.
class TFramingNoteType final : public TNotificationType<TFramingNote> {
 public:
  std::string_view Method() const override { return "n"; }
};

// A notification body of exactly `size` bytes.
std::string framing_note(int n, size_t size) {
  // The padding fills what head and tail leave over: for n = 1 they take 37 and 3 bytes, so a size
  // of 52 gets 12 letters. A size below head plus tail would wrap the unsigned subtraction and
  // make the string constructor throw.
  const std::string head = R"({"method":"n","params":{"n":)" + std::to_string(n) + R"(,"pad":")";
  const std::string tail = R"("}})";
  return head + std::string(size - head.size() - tail.size(), 'p') + tail;
}

std::string framing_frame(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

void framing_write(int fd, const std::string& bytes) {
  // A write may take fewer bytes than asked, so the loop goes on from where the last one stopped.
  // A failed ASSERT_GT leaves this helper but not the test that called it.
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(n, 0);
    done += static_cast<size_t>(n);
  }
}

// A connection on two local pipes: the test writes what the server would
// send and collects the notes the connection hands to its handler.
struct FramingPeer {
  int to_connection = -1;
  int from_connection = -1;
  std::unique_ptr<TJsonRpcConnection> connection;
  std::mutex mutex;
  std::vector<int> notes;

  FramingPeer() {
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    // The peer keeps the write end of one pipe and the read end of the other; the opposite ends go
    // to the connection.
    to_connection = in[1];
    from_connection = out[0];
    connection = std::make_unique<TJsonRpcConnection>(in[0], out[1]);
    connection->RegisterProtocol(DescriptorOf<TFramingNoteType>());
    connection->SetNotificationHandler("n", [this](const extension::base::TValue& params,
                                                             extension::base::TCancellationToken) {
      std::lock_guard lock(mutex);
      notes.push_back(params.AsType<TFramingNote>().N);
    });
    // Listening starts last, so the protocol and the handler are in place before a frame can be
    // read.
    connection->Listen();
  }
  ~FramingPeer() {
    // The handler uses mutex and notes through the captured this. Both are declared after
    // connection, so the implicit member destruction would take them away first; the explicit
    // reset ends the connection while they still exist.
    connection.reset();
    ::close(to_connection);
    ::close(from_connection);
  }
  // Returns a copy, so the caller can compare it without holding the lock the handler needs.
  std::vector<int> Notes() {
    std::lock_guard lock(mutex);
    return notes;
  }
};

TEST(Framing, HeaderBlocksAsTheListenerReadsThem) {
  const std::string body52 = framing_note(1, 52);
  ASSERT_EQ(body52.size(), 52u);
  // A header block of exactly 16384 bytes, its closing CR LF CR LF included.
  std::string at_limit = "Content-Length: 52\r\nX-Pad: ";
  // The two header pieces so far take 27 bytes and the closing sequence 4, which leaves 16353
  // letters to reach 16384.
  at_limit += std::string(16384 - at_limit.size() - 4, 'a') + "\r\n\r\n";
  ASSERT_EQ(at_limit.size(), 16384u);

  struct Row {
    const char* name;
    std::string bytes;
    std::vector<int> notes;  // handed on before the next good frame
    std::string error;       // the Error line logged, if any
  };
  const Row rows[] = {
      {"one 52-byte body", "Content-Length: 52\r\n\r\n" + body52, {1}, ""},
      {"lower-case name, no blank", "content-length:52\r\n\r\n" + body52, {1}, ""},
      {"a content type line changes nothing",
       "Content-Length: 52\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n" + body52, {1}, ""},
      {"length 0", "Content-Length: 0\r\n\r\n" + body52, {},
       R"(Received invalid Content-Length " 0". Discarded buffers.)"},
      {"length x", "Content-Length: x\r\n\r\n" + body52, {}, R"(Received invalid Content-Length " x". Discarded buffers.)"},
      {"no length", "Content-Type: text/plain\r\n\r\n" + body52, {},
       R"(Received invalid Content-Length "". Discarded buffers.)"},
      {"16384 header bytes", at_limit + body52, {1}, ""},
      {"16385 header bytes without the end", std::string(16385, 'a'), {},
       "Listen error: Bad message format - header size limit"},
      // The second CR breaks the sequence and is not looked at again: the
      // block goes on and takes in the next line.
      {"CR CR LF CR LF", "X: 1\r\r\n\r\nContent-Length: 52\r\n\r\n" + body52, {1}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Declared before the peer and so destroyed after it: what the connection logs while shutting
    // down still goes to this capture.
    jsonrpc_test::LogCapture log(TLogLevel::Error);
    FramingPeer peer;
    framing_write(peer.to_connection, row.bytes);
    // The error has to be logged before the good frame is written. The reader drops what is
    // buffered when it meets a bad length, and a frame sent too early could be dropped with it.
    if (!row.error.empty()) {
      ASSERT_TRUE(log.WaitFor(TLogLevel::Error, row.error)) << ::testing::PrintToString(log.Messages(TLogLevel::Error));
    }
    // The reader is still usable: a good frame after the row arrives.
    framing_write(peer.to_connection, framing_frame(framing_note(99, 60)));
    // Note 99 is written last and serves as the end mark: once it is there, a missing earlier note
    // was really dropped and is not just late.
    ASSERT_TRUE(jsonrpc_test::WaitUntil([&] { return !peer.Notes().empty() && peer.Notes().back() == 99; }));
    std::vector<int> want = row.notes;
    want.push_back(99);
    EXPECT_EQ(peer.Notes(), want);
    const std::vector<std::string> errors = log.Messages(TLogLevel::Error);
    // Compares the whole list, so a second error for the same row fails as well as a missing one.
    EXPECT_EQ(errors, row.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.error});
  }
}

TEST(Framing, ShortBodyAndEndOfInput) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  TMessageReader reader(fds[0]);
  // The header promises 52 bytes but 9 follow before the write end is closed, so ReadContent runs
  // into the end of input halfway through the body.
  framing_write(fds[1], "Content-Length: 52\r\n\r\n{\"short\"}");
  ::close(fds[1]);
  THeaderList headers;
  reader.ReadHeaders(headers);
  EXPECT_EQ(headers.Values("CONTENT-LENGTH"), " 52");
  EXPECT_THROW(reader.ReadContent(52), EReadError);
  // The server is gone: a pipe error, not a format error.
  try {
    reader.ReadHeaders(headers);
    ADD_FAILURE() << "read past the end";
  } catch (const extension::base::EOSError& e) {
    EXPECT_TRUE(IsPipeClosedError(e)) << e.ErrorCode();
  }
  // A length of 0 counts as a caller's mistake and not as an empty read, in line with
  // ParseContentLength, which refuses 0.
  EXPECT_THROW(reader.ReadContent(0), extension::base::EAssertionFailed);
}

TEST(Framing, WriterPutsExactFrames) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  TMethodContracts contracts;
  TJsonRpcMessageSerializer serializer(contracts);
  TMessageWriter writer(fds[1], &serializer);
  const std::string body83 = framing_note(5, 83);
  {
    // WriteFrame is called with the writer's lock held. The inner block releases it before
    // WriteMessage, which is called without it.
    std::lock_guard lock(writer.Lock());
    writer.WriteFrame(body83);
  }
  TNotificationMessage exit_note;
  exit_note.Method = "exit";
  writer.WriteMessage(exit_note);
  writer.Close();
  std::string written;
  char buffer[4096];
  // The loop ends when read reports the end of input, which needs the write end closed; without
  // writer.Close() above it would block.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) written.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  const std::string exit_body = R"({"method":"exit","jsonrpc":"2.0"})";
  EXPECT_EQ(written, "Content-Length: 83\r\n\r\n" + body83 + "Content-Length: 33\r\n\r\n" + exit_body);
  // The header is 16 bytes of name and blank, 2 digits and 4 bytes of line ends, so the body
  // starts at offset 22.
  EXPECT_EQ(written.find(body83), 22u);
}

TEST(Framing, CloseTwiceAndUseAfterClose) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  TMethodContracts contracts;
  TJsonRpcMessageSerializer serializer(contracts);
  TMessageReader reader(fds[0]);
  TMessageWriter writer(fds[1], &serializer);
  framing_write(fds[1], "pending bytes");
  // The second round checks that closing again is harmless and leaves both handles at -1.
  for (int i = 0; i < 2; ++i) {
    reader.Close();
    writer.Close();
    EXPECT_EQ(reader.Handle(), -1);
    EXPECT_EQ(writer.Handle(), -1);
  }
  THeaderList headers;
  try {
    reader.ReadHeaders(headers);
    ADD_FAILURE() << "read after Close";
  } catch (const extension::base::EOSError& e) {
    EXPECT_TRUE(IsPipeClosedError(e));
  }
  try {
    std::lock_guard lock(writer.Lock());
    writer.WriteFrame("{}");
    ADD_FAILURE() << "write after Close";
  } catch (const extension::base::EOSError& e) {
    EXPECT_TRUE(IsPipeClosedError(e));
  }
  // The 13 bytes written before the close are not counted: a closed reader has nothing to discard.
  EXPECT_EQ(reader.DiscardBuffers(), 0);
}

TEST(Framing, ContentLengthValues) {
  struct Row {
    const char* text;
    bool valid;
    int32_t length;
  };
  // Leading blanks, tabs and a plus sign are accepted, trailing characters are not, not even a
  // blank. The value must lie between 1 and 2147483647; one more is refused and not wrapped.
  const Row rows[] = {
      {" 52", true, 52},       {"52", true, 52},   {"  \t7", true, 7},     {"+3", true, 3},
      {"0", false, 0},         {"-5", false, 0},   {"", false, 0},         {" ", false, 0},
      {"12 ", false, 0},       {"1x", false, 0},   {"2147483647", true, 2147483647},
      {"2147483648", false, 0}, {"99999999999999999999", false, 0},
  };
  for (const Row& row : rows) {
    int32_t length = 0;
    EXPECT_EQ(ParseContentLength(row.text, length), row.valid) << '"' << row.text << '"';
    // The length is compared for accepted texts alone, so the 0 in the other rows is a filler.
    if (row.valid) {
      EXPECT_EQ(length, row.length) << row.text;
    }
  }
}

}  // namespace framing_test
