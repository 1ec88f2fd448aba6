#pragma once
// Starting a real child process: posix_spawn with an argument vector (never
// a shell, no PATH search), an explicit or inherited environment, and the
// caller's standard streams and folder unless redirected to files, piped or
// sent to /dev/null. A Job ends the children it holds when it is closed.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/error/error.h"

namespace platform::process {

// Standard stream `fd` (0, 1 or 2) opened on a file: read for 0, created or
// truncated for 1 and 2.
struct Redirect {
  int fd = 0;
  std::string path;
};

struct Command {
  std::string program;            // the file run, as given
  std::vector<std::string> args;  // argv, the program name first
  // "NAME=VALUE" entries; none inherits this process's environment.
  std::optional<std::vector<std::string>> env;
  std::vector<Redirect> redirects;
  // The child's folder; empty keeps this process's. Redirect paths are
  // opened before the change.
  std::string working_directory;
};

// How a child ended: its exit status (8 bits on Linux) or the signal that
// ended it.
struct ExitStatus {
  int code = 0;
  int signal = 0;  // 0 when the child exited
  bool signaled() const { return signal != 0; }
  bool operator==(const ExitStatus&) const = default;
};

class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  pid_t pid() const { return pid_; }
  // Waits for the end (retrying on EINTR). Call once.
  support::Result<ExitStatus> wait();
  // The end when the child has ended (it is then reaped: call neither again),
  // none while it runs.
  support::Result<std::optional<ExitStatus>> try_wait();

 private:
  pid_t pid_;
};

// Starts the child; fails with the system's message when it cannot be
// started (missing file, not executable, bad format).
support::Result<Child> spawn(const Command& command);

// Starts the child and waits for it, standing in for it meanwhile: SIGTERM,
// SIGHUP and SIGINT sent to this process by another process are passed on
// to the child (this process lives on and reports how the child ended);
// those the terminal sends the whole foreground group (Ctrl-C, a hang-up)
// are not, since the child has its own copy, and SIGQUIT is ignored, as a
// shell waiting for a foreground job does. A signal this process ignores
// stays ignored in the child and is not passed on. For single-threaded
// callers: the dispositions are the process's.
support::Result<ExitStatus> run_to_end(const Command& command);

// Replaces this process with the program (execve): the process id, the
// standard streams, the folder and ignored signals stay; standard streams
// are flushed first. For a caller that has nothing left to do once the
// program ends, so that no process waits in between. Redirects are not
// applied here (an error). Returns only when the program could not be
// started, with the system's message.
support::Error exec_in_place(const Command& command);

// The read end of a child's standard output, closed when dropped.
class OutputPipe {
 public:
  OutputPipe() = default;
  explicit OutputPipe(int fd) : fd_(fd) {}
  OutputPipe(OutputPipe&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  OutputPipe& operator=(OutputPipe&& o) noexcept;
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;
  ~OutputPipe() { close(); }

  enum class ReadState { Data, Timeout, End };
  struct Chunk {
    ReadState state = ReadState::End;
    std::size_t size = 0;
  };
  // Waits at most `timeout_ms` for output and reads what is there, up to
  // `capacity` bytes; End once every writer has closed the pipe.
  support::Result<Chunk> read(char* buffer, std::size_t capacity, int timeout_ms);
  void close();

 private:
  int fd_ = -1;
};

struct PipedChild {
  Child child;
  OutputPipe output;
  OutputPipe errors;  // standard error, when captured; else closed
};

enum class PipedStreams : uint8_t {
  Stdout,                   // standard output only
  StdoutAndStderr,          // both streams on the one pipe, in the order written
  StdoutAndSeparateStderr,  // standard error on a second pipe (PipedChild::errors)
};

// Starts the child in a process group of its own (a Ctrl-C at the terminal
// reaches this process only, which decides what the child gets) with its
// standard output on a pipe and, when asked, its standard error on the same
// pipe or a second one; the other streams, the folder (unless given) and the
// environment (unless given) are this process's. SIGINT is at its default in
// the child.
support::Result<PipedChild> spawn_with_output_pipe(const Command& command,
                                                   PipedStreams streams = PipedStreams::Stdout);

// Sends `signal` to the child's whole process group (the child of
// spawn_with_output_pipe leads its own).
support::Status signal_group(const Child& child, int signal);

// A file descriptor, closed when dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Hands the descriptor over; this object then holds none.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Where a standard stream of the child goes.
enum class StdStream : uint8_t {
  Inherit,  // this process's stream
  Pipe,     // a new pipe whose other end this process keeps
  Null,     // /dev/null
};

struct StdioOptions {
  StdStream input = StdStream::Inherit;
  StdStream output = StdStream::Inherit;
  StdStream error = StdStream::Inherit;
  std::string folder;      // the child's working folder; empty: this process's
  bool new_group = false;  // the child leads a process group of its own
};

// A child started by spawn_stdio with this process's ends of its pipes
// (invalid where the stream is not piped): `input` writes to the child's
// standard input, `output` and `error` read its standard output and error.
// None of them is inherited by children started later.
struct StdioChild {
  Child child;
  UniqueFd input;
  UniqueFd output;
  UniqueFd error;
};

// Starts the child with its standard streams and folder as asked. Redirects
// are not applied here (an error). When it cannot be started (missing file,
// not executable, a folder that does not exist), fails with the system's
// message and stores the error number in `error_number` when given.
support::Result<StdioChild> spawn_stdio(const Command& command, const StdioOptions& options,
                                        int* error_number = nullptr);

// Children that end together. close() kills the process group of every
// child the job holds (SIGKILL: the child and whatever it started in its
// group) and reaps each child, so none is left behind as a zombie; the
// destructor closes. A child joins with add() and must lead its own group
// (StdioOptions::new_group); it stays unreaped until close() or wait_for(),
// which keeps its process id from being reused while the job may signal it.
// Thread-safe.
class Job {
 public:
  Job() = default;
  ~Job() { close(); }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  // Takes the child in; a job that is closed already ends it at once.
  void add(const Child& child);
  // Waits up to `timeout_ms` for a child of the job to end by itself; then
  // reaps it, takes it out of the job and gives how it ended. None when it
  // is still running after that time; an error for a child the job does not
  // hold.
  support::Result<std::optional<ExitStatus>> wait_for(const Child& child, int timeout_ms);
  // Kills and reaps every child; later calls do nothing.
  void close();

 private:
  std::mutex mutex_;
  std::vector<pid_t> children_;
  bool closed_ = false;
};

// Ends this process the way the child ended: the same exit code, or the same
// signal raised again (without a core file). Standard streams are flushed.
[[noreturn]] void exit_like(const ExitStatus& status);

}  // namespace platform::process
