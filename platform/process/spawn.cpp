#include "platform/process/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/fs/file_system.h"

extern char** environ;

namespace platform::process {
namespace {

std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

// posix_spawn's attribute objects, released on every path.
struct SpawnState {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnState() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnState() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnState(const SpawnState&) = delete;
  SpawnState& operator=(const SpawnState&) = delete;
};

support::Result<Child> spawn_with_defaults(const Command& command, const sigset_t* default_signals,
                                          int stdout_fd = -1, int stderr_fd = -1) {
  SpawnState s;
  short flags = 0;
  if (stdout_fd >= 0) {
    // Its own process group, with the pipe's write end as its output.
    posix_spawnattr_setpgroup(&s.attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawn_file_actions_adddup2(&s.actions, stdout_fd, 1);
    if (stderr_fd >= 0) posix_spawn_file_actions_adddup2(&s.actions, stderr_fd, 2);
  }
  if (default_signals != nullptr) {
    posix_spawnattr_setsigdefault(&s.attr, default_signals);
    flags |= POSIX_SPAWN_SETSIGDEF;
  }
  posix_spawnattr_setflags(&s.attr, flags);
  for (const Redirect& r : command.redirects) {
    int oflag = r.fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
    posix_spawn_file_actions_addopen(&s.actions, r.fd, r.path.c_str(), oflag, 0666);
  }
  std::vector<char*> argv = pointers(command.args);
  std::vector<char*> envp;
  if (command.env) envp = pointers(*command.env);
  pid_t pid = 0;
  int err = posix_spawn(&pid, command.program.c_str(), &s.actions, &s.attr, argv.data(),
                        command.env ? envp.data() : environ);
  if (err != 0) return support::Error(fs::os_error_text(err));
  return Child(pid);
}

}  // namespace

support::Result<ExitStatus> Child::wait() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return support::Error(fs::os_error_text(errno));
  }
  if (WIFSIGNALED(status)) return ExitStatus{128 + WTERMSIG(status), WTERMSIG(status)};
  return ExitStatus{WEXITSTATUS(status), 0};
}

support::Result<Child> spawn(const Command& command) { return spawn_with_defaults(command, nullptr); }

OutputPipe& OutputPipe::operator=(OutputPipe&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

void OutputPipe::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

support::Result<OutputPipe::Chunk> OutputPipe::read(char* buffer, std::size_t capacity, int timeout_ms) {
  if (fd_ < 0) return Chunk{ReadState::End, 0};
  pollfd p{fd_, POLLIN, 0};
  int ready;
  while ((ready = ::poll(&p, 1, timeout_ms)) < 0) {
    if (errno != EINTR) return support::Error(fs::os_error_text(errno));
  }
  if (ready == 0) return Chunk{ReadState::Timeout, 0};
  ssize_t n;
  while ((n = ::read(fd_, buffer, capacity)) < 0) {
    if (errno != EINTR) return support::Error(fs::os_error_text(errno));
  }
  if (n == 0) return Chunk{ReadState::End, 0};
  return Chunk{ReadState::Data, static_cast<std::size_t>(n)};
}

support::Result<PipedChild> spawn_with_output_pipe(const Command& command, bool capture_errors) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return support::Error(fs::os_error_text(errno));
  OutputPipe read_end(fds[0]);
  int err_fds[2] = {-1, -1};
  if (capture_errors && ::pipe2(err_fds, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(fds[1]);
    return support::Error(fs::os_error_text(error));
  }
  OutputPipe err_read_end(err_fds[0]);
  // Interrupts are forwarded on purpose: the child answers them even when
  // this process was started with SIGINT ignored (a background job).
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  auto child = spawn_with_defaults(command, &defaults, fds[1], err_fds[1]);
  // Only the child keeps a write end: the reader sees the end of output when
  // the child (and whatever it started) is done.
  ::close(fds[1]);
  if (err_fds[1] >= 0) ::close(err_fds[1]);
  if (!child) return std::move(child).error();
  return PipedChild{*child, std::move(read_end), std::move(err_read_end)};
}

support::Status signal_group(const Child& child, int signal) {
  if (::kill(-child.pid(), signal) != 0) return support::Error(fs::os_error_text(errno));
  return {};
}

support::Result<ExitStatus> run_to_end(const Command& command) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction old_int {}, old_quit {};
  ::sigaction(SIGINT, &ignore, &old_int);
  ::sigaction(SIGQUIT, &ignore, &old_quit);
  // The child gets back what this process had: ignored stays ignored, and
  // anything else (a handler does not survive exec) becomes the default.
  sigset_t defaults;
  sigemptyset(&defaults);
  if (old_int.sa_handler != SIG_IGN) sigaddset(&defaults, SIGINT);
  if (old_quit.sa_handler != SIG_IGN) sigaddset(&defaults, SIGQUIT);
  support::Result<ExitStatus> result = [&]() -> support::Result<ExitStatus> {
    auto child = spawn_with_defaults(command, &defaults);
    if (!child) return std::move(child).error();
    return child->wait();
  }();
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGQUIT, &old_quit, nullptr);
  return result;
}

void exit_like(const ExitStatus& status) {
  std::fflush(nullptr);
  if (status.signaled()) {
    // The child may have dumped core already; this process should not.
    struct rlimit no_core {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(status.signal, &dfl, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, status.signal);
    ::sigprocmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(status.signal);
    // A signal whose default is to continue (SIGCHLD, SIGWINCH ...) cannot
    // have ended the child; the shell convention is the fallback.
  }
  std::_Exit(status.code);
}

}  // namespace platform::process
