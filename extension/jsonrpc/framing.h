#pragma once
// Frames of the language-server base protocol on the two pipes to the
// server: a header block of text lines, an empty line, and a body of exactly
// "Content-Length" bytes holding one JSON-RPC message.
//
// Both ends are put in non-blocking mode and waited on with poll() together
// with a wake-up descriptor: Close() wakes a thread blocked in a read or a
// write, waits until it has left the descriptor and only then closes it, so
// a closed number is never read or written by a late thread (nor one the
// system has handed out again).

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "extension/base/exceptions.h"

namespace extension::jsonrpc {

class TJsonRpcMessage;
class TJsonRpcMessageSerializer;

// A body shorter than its "Content-Length": "Stream read error".
class EReadError : public base::Exception {
 public:
  EReadError() : Exception("Stream read error") {}
  const char* ClassName() const noexcept override { return "EReadError"; }
};

class EOutOfMemory : public base::Exception {
 public:
  EOutOfMemory() : Exception("Out of memory") {}
  const char* ClassName() const noexcept override { return "EOutOfMemory"; }
};

// A growing array: Items (whose size is the capacity) and Count in use.
template <class T>
class TArrayBuilder {
 public:
  explicit TArrayBuilder(size_t capacity = 0) { EnsureCapacity(capacity); }

  // Nothing when the capacity is at least n; an empty array grows to
  // exactly n; otherwise the capacity doubles until it reaches n.
  // EOutOfMemory when a capacity about to be doubled is 2^30 or more.
  void EnsureCapacity(size_t n) {
    size_t capacity = Items.size();
    if (capacity >= n) return;
    if (capacity == 0) {
      capacity = n;
    } else {
      while (capacity < n) {
        if (capacity >= (size_t{1} << 30)) throw EOutOfMemory();
        capacity *= 2;
      }
    }
    Items.resize(capacity);
  }
  void Add(T item) {
    EnsureCapacity(Count + 1);
    Items[Count++] = item;
  }
  std::vector<T> ToArray() const { return std::vector<T>(Items.begin(), Items.begin() + Count); }

  std::vector<T> Items;
  size_t Count = 0;
};

// The lines of one header block. A name is the text before a line's first
// ':', its value everything after it (a leading blank included).
class THeaderList {
 public:
  // Splits at CR LF, LF or CR; the empty lines that end a block give no
  // entries.
  void SetText(std::string_view text);
  // The value of the first line of that name (ASCII case ignored); empty
  // when none has it.
  std::string Values(std::string_view name) const;
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// Whether `value` is a valid "Content-Length": a 32-bit integer above 0,
// leading blanks allowed, nothing after the digits.
bool ParseContentLength(std::string_view value, int32_t& length);

namespace framing_detail {

// One end of a pipe with its wake-up descriptor.
class TPipeEnd {
 public:
  explicit TPipeEnd(int fd);
  ~TPipeEnd();
  TPipeEnd(const TPipeEnd&) = delete;
  TPipeEnd& operator=(const TPipeEnd&) = delete;

  // Waits for input; the bytes read, 0 at the end of input. EOSError
  // (EBADF) once closing.
  size_t Read(char* buffer, size_t count);
  // Waits for room and writes all `count` bytes. EOSError with the system's
  // error (EPIPE when the reader is gone, never the signal; EBADF once
  // closing).
  void WriteAll(const char* buffer, size_t count);
  // The bytes the pipe holds now, read and dropped without waiting; 0 when
  // the pipe cannot be asked.
  int Discard();
  // The same on a descriptor that no other thread uses.
  static int DiscardNow(int fd);
  // Wakes a waiting thread, waits until it has left, runs `before_close`
  // with the descriptor (to use it without waiting) and closes. Later calls
  // do nothing.
  template <class F>
  void Close(F&& before_close);
  bool IsOpen();
  int Handle();

 private:
  void WakeAndWait(std::unique_lock<std::mutex>& lock);
  void CloseLocked();
  // Registers a user of the descriptor (EOSError EBADF when closing).
  int Enter();
  void Leave();
  // Waits until the descriptor is ready for `events` or the wake-up comes
  // (EOSError EBADF).
  void WaitReady(int fd, short events);

  std::mutex mutex_;
  std::condition_variable idle_;
  int fd_;
  int wake_fd_;
  int users_ = 0;
  bool closing_ = false;
};

template <class F>
void TPipeEnd::Close(F&& before_close) {
  std::unique_lock lock(mutex_);
  if (fd_ < 0) return;
  WakeAndWait(lock);
  try {
    before_close(fd_);
  } catch (...) {
    CloseLocked();
    throw;
  }
  CloseLocked();
}

}  // namespace framing_detail

// Reads frames off the read end of the server's standard output.
class TMessageReader {
 public:
  // Takes over `handle`.
  explicit TMessageReader(int handle);
  ~TMessageReader();

  // The raw header block including its closing CR LF CR LF. EOSError at the
  // end of input or when the pipe fails; Exception "Bad message format -
  // header size limit" once 16385 bytes were read without the terminator.
  std::string ReadHeaderBytes();
  void ReadHeaders(THeaderList& list);
  // Exactly `contentLength` (> 0) body bytes; EReadError when the input ends
  // before.
  std::string ReadContent(int32_t contentLength);
  // Drops what the pipe holds now; the number of bytes dropped (0 when the
  // pipe cannot be asked).
  int DiscardBuffers();
  // Wakes a blocked read (which then fails with EBADF), drops what the pipe
  // holds and closes it. Failures are written to standard error as
  // "CloseHandle: " and the message. Later calls do nothing.
  void Close();
  // -1 once closed.
  int Handle();

 private:
  framing_detail::TPipeEnd pipe_;
};

// Puts frames on the write end of the server's standard input.
class TMessageWriter {
 public:
  // Takes over `handle`; `serializer` is not owned.
  TMessageWriter(int handle, const TJsonRpcMessageSerializer* serializer);
  ~TMessageWriter();

  // Serialises the message and writes one frame, under Lock. A serializer
  // failure is logged as "Serialization error: %s" and raised (nothing is
  // written); a write failure raises EOSError.
  void WriteMessage(const TJsonRpcMessage& message);
  // The header "Content-Length: N\r\n\r\n" and the body unchanged. Takes no
  // lock: callers hold Lock.
  void WriteFrame(std::string_view body);
  // Serialises every frame on the pipe.
  std::mutex& Lock() { return lock_; }
  // Wakes a blocked write, then closes. Failures go to standard error.
  // Later calls do nothing.
  void Close();
  int Handle();

 private:
  framing_detail::TPipeEnd pipe_;
  const TJsonRpcMessageSerializer* serializer_;
  std::mutex lock_;
};

// Whether the failure means the pipe is gone: an EOSError with EBADF, EPIPE
// or ENOTCONN (the end of input is reported as EPIPE).
bool IsPipeClosedError(const std::exception_ptr& e);
bool IsPipeClosedError(const std::exception& e);

}  // namespace extension::jsonrpc
