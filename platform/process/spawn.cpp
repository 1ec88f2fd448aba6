#include "platform/process/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>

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

// What a spawn sets beyond the command: signals at their default in the
// child, the child's signal mask, its standard output (its own process
// group then).
struct SpawnExtras {
  const sigset_t* default_signals = nullptr;
  const sigset_t* mask = nullptr;
  int stdout_fd = -1;
  bool stderr_too = false;  // standard error on stdout_fd as well
  int stderr_fd = -1;       // else standard error on this pipe, when given
};

support::Result<Child> spawn_with(const Command& command, const SpawnExtras& extras) {
  SpawnState s;
  short flags = 0;
  if (extras.stdout_fd >= 0) {
    // Its own process group, with the pipe's write end as its output.
    posix_spawnattr_setpgroup(&s.attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawn_file_actions_adddup2(&s.actions, extras.stdout_fd, 1);
    if (extras.stderr_too) posix_spawn_file_actions_adddup2(&s.actions, extras.stdout_fd, 2);
    else if (extras.stderr_fd >= 0) posix_spawn_file_actions_adddup2(&s.actions, extras.stderr_fd, 2);
  }
  if (extras.default_signals != nullptr) {
    posix_spawnattr_setsigdefault(&s.attr, extras.default_signals);
    flags |= POSIX_SPAWN_SETSIGDEF;
  }
  if (extras.mask != nullptr) {
    posix_spawnattr_setsigmask(&s.attr, extras.mask);
    flags |= POSIX_SPAWN_SETSIGMASK;
  }
  posix_spawnattr_setflags(&s.attr, flags);
  for (const Redirect& r : command.redirects) {
    int oflag = r.fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
    posix_spawn_file_actions_addopen(&s.actions, r.fd, r.path.c_str(), oflag, 0666);
  }
  if (!command.working_directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&s.actions, command.working_directory.c_str());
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

// The child run_to_end passes signals on to; 0 while there is none.
volatile std::sig_atomic_t g_forward_to = 0;

void forward_signal(int signal, siginfo_t* info, void*) {
  // A positive code marks a signal of the kernel (the terminal's Ctrl-C or
  // hang-up reaches the whole foreground group, the child included).
  if (info != nullptr && info->si_code > 0) return;
  const pid_t pid = g_forward_to;
  if (pid <= 0) return;
  const int saved = errno;
  ::kill(pid, signal);
  errno = saved;
}

constexpr int kForwarded[] = {SIGTERM, SIGHUP, SIGINT};

}  // namespace

support::Result<ExitStatus> Child::wait() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return support::Error(fs::os_error_text(errno));
  }
  if (WIFSIGNALED(status)) return ExitStatus{128 + WTERMSIG(status), WTERMSIG(status)};
  return ExitStatus{WEXITSTATUS(status), 0};
}

support::Result<std::optional<ExitStatus>> Child::try_wait() {
  int status = 0;
  pid_t got;
  while ((got = ::waitpid(pid_, &status, WNOHANG)) < 0) {
    if (errno != EINTR) return support::Error(fs::os_error_text(errno));
  }
  if (got == 0) return std::optional<ExitStatus>();
  if (WIFSIGNALED(status)) return std::optional<ExitStatus>(ExitStatus{128 + WTERMSIG(status), WTERMSIG(status)});
  return std::optional<ExitStatus>(ExitStatus{WEXITSTATUS(status), 0});
}

support::Result<Child> spawn(const Command& command) { return spawn_with(command, {}); }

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

support::Result<PipedChild> spawn_with_output_pipe(const Command& command, PipedStreams streams) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return support::Error(fs::os_error_text(errno));
  OutputPipe read_end(fds[0]);
  int err_fds[2] = {-1, -1};
  if (streams == PipedStreams::StdoutAndSeparateStderr && ::pipe2(err_fds, O_CLOEXEC) != 0) {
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
  auto child = spawn_with(command, {&defaults, nullptr, fds[1], streams == PipedStreams::StdoutAndStderr, err_fds[1]});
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
  // Blocked until the child's id is known, and again from its end until the
  // old dispositions are back: a signal in between waits instead of being
  // lost or sent to a process id that may have been reused.
  sigset_t forwarded, old_mask;
  sigemptyset(&forwarded);
  for (int signal : kForwarded) sigaddset(&forwarded, signal);
  ::sigprocmask(SIG_BLOCK, &forwarded, &old_mask);

  struct sigaction pass {};
  pass.sa_sigaction = &forward_signal;
  pass.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&pass.sa_mask);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction old_forwarded[std::size(kForwarded)] {};
  for (std::size_t i = 0; i < std::size(kForwarded); ++i) {
    ::sigaction(kForwarded[i], nullptr, &old_forwarded[i]);
    // An ignored signal stays ignored, here and in the child.
    if (old_forwarded[i].sa_handler != SIG_IGN) ::sigaction(kForwarded[i], &pass, nullptr);
  }
  struct sigaction old_quit {};
  ::sigaction(SIGQUIT, &ignore, &old_quit);
  // A handler does not survive exec; SIGQUIT is ignored here only.
  sigset_t defaults;
  sigemptyset(&defaults);
  if (old_quit.sa_handler != SIG_IGN) sigaddset(&defaults, SIGQUIT);

  auto restore = [&] {
    ::sigprocmask(SIG_BLOCK, &forwarded, nullptr);
    g_forward_to = 0;
    for (std::size_t i = 0; i < std::size(kForwarded); ++i) ::sigaction(kForwarded[i], &old_forwarded[i], nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  };

  auto child = spawn_with(command, {&defaults, &old_mask, -1});
  if (!child) {
    restore();
    return std::move(child).error();
  }
  g_forward_to = child->pid();
  ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  // Waits without reaping: the id stays the child's until forwarding stops.
  siginfo_t info{};
  int waited;
  while ((waited = ::waitid(P_PID, static_cast<id_t>(child->pid()), &info, WEXITED | WNOWAIT)) < 0 && errno == EINTR) {
  }
  const int wait_error = errno;
  restore();
  if (waited < 0) return support::Error(fs::os_error_text(wait_error));
  return child->wait();
}

support::Error exec_in_place(const Command& command) {
  if (!command.redirects.empty()) return support::Error("exec_in_place does not apply redirects");
  std::vector<char*> argv = pointers(command.args);
  std::vector<char*> envp;
  if (command.env) envp = pointers(*command.env);
  std::fflush(nullptr);
  ::execve(command.program.c_str(), argv.data(), command.env ? envp.data() : environ);
  return support::Error(fs::os_error_text(errno));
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
