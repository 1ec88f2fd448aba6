#include "platform/process/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <thread>

#include <fmt/format.h>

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
// child, the child's signal mask, descriptors that become its standard
// streams (or /dev/null), its folder and its own process group.
struct SpawnExtras {
  const sigset_t* default_signals = nullptr;
  const sigset_t* mask = nullptr;
  int streams[3] = {-1, -1, -1};
  bool null_streams[3] = {false, false, false};
  const char* folder = nullptr;  // overrides the command's working_directory
  bool new_group = false;
};

support::Result<Child> spawn_with(const Command& command, const SpawnExtras& extras, int* error_number = nullptr) {
  SpawnState s;
  short flags = 0;
  if (extras.new_group) {
    posix_spawnattr_setpgroup(&s.attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  for (int fd = 0; fd < 3; ++fd) {
    if (extras.streams[fd] >= 0) {
      posix_spawn_file_actions_adddup2(&s.actions, extras.streams[fd], fd);
    } else if (extras.null_streams[fd]) {
      posix_spawn_file_actions_addopen(&s.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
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
  // Last, so that relative redirect paths name files of this process's folder.
  const char* folder = extras.folder != nullptr ? extras.folder : command.working_directory.c_str();
  if (*folder != '\0') posix_spawn_file_actions_addchdir_np(&s.actions, folder);
  std::vector<char*> argv = pointers(command.args);
  std::vector<char*> envp;
  if (command.env) envp = pointers(*command.env);
  pid_t pid = 0;
  int err = posix_spawn(&pid, command.program.c_str(), &s.actions, &s.attr, argv.data(),
                        command.env ? envp.data() : environ);
  if (err != 0) {
    if (error_number != nullptr) *error_number = err;
    return support::Error(fs::os_error_text(err));
  }
  return Child(pid);
}

ExitStatus exit_status_of(int status) {
  if (WIFSIGNALED(status)) return ExitStatus{128 + WTERMSIG(status), WTERMSIG(status)};
  return ExitStatus{WEXITSTATUS(status), 0};
}

// A pipe whose ends are not standard stream numbers (a process started with
// a standard stream closed would otherwise hand one out, and the child's
// dup2 onto that number would clobber another end) and are closed on exec.
support::Status make_pipe(UniqueFd (&ends)[2]) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return support::Error(fs::os_error_text(errno));
  for (int i = 0; i < 2; ++i) {
    ends[i].reset(fds[i]);
    if (fds[i] <= 2) {
      const int moved = ::fcntl(fds[i], F_DUPFD_CLOEXEC, 3);
      if (moved < 0) return support::Error(fs::os_error_text(errno));
      ends[i].reset(moved);
    }
  }
  return {};
}

void kill_group_and_child(pid_t pid) {
  ::kill(-pid, SIGKILL);  // its group: the child and whatever it started there
  ::kill(pid, SIGKILL);   // the child itself, should it have left its group
}

void reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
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
  return exit_status_of(status);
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
  SpawnExtras extras;
  extras.default_signals = &defaults;
  extras.streams[1] = fds[1];
  if (streams == PipedStreams::StdoutAndStderr) extras.streams[2] = fds[1];
  else if (err_fds[1] >= 0) extras.streams[2] = err_fds[1];
  extras.new_group = true;
  auto child = spawn_with(command, extras);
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

  SpawnExtras extras;
  extras.default_signals = &defaults;
  extras.mask = &old_mask;
  auto child = spawn_with(command, extras);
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

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) reset(o.release());
  return *this;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

support::Result<StdioChild> spawn_stdio(const Command& command, const StdioOptions& options, int* error_number) {
  if (!command.redirects.empty()) return support::Error("spawn_stdio does not apply redirects");
  const StdStream modes[3] = {options.input, options.output, options.error};
  UniqueFd ours[3];
  UniqueFd theirs[3];  // the child's ends: closed here once it has them
  SpawnExtras extras;
  for (int fd = 0; fd < 3; ++fd) {
    if (modes[fd] == StdStream::Pipe) {
      UniqueFd ends[2];
      if (auto made = make_pipe(ends); !made.ok()) return std::move(made).error();
      // The child reads its input from the read end and writes the others.
      const int child_end = fd == 0 ? 0 : 1;
      theirs[fd] = std::move(ends[child_end]);
      ours[fd] = std::move(ends[1 - child_end]);
      extras.streams[fd] = theirs[fd].get();
    } else if (modes[fd] == StdStream::Null) {
      extras.null_streams[fd] = true;
    }
  }
  if (!options.folder.empty()) extras.folder = options.folder.c_str();
  extras.new_group = options.new_group;
  auto child = spawn_with(command, extras, error_number);
  if (!child) return std::move(child).error();
  return StdioChild{*child, std::move(ours[0]), std::move(ours[1]), std::move(ours[2])};
}

void Job::add(const Child& child) {
  std::unique_lock lock(mutex_);
  if (closed_) {
    lock.unlock();
    kill_group_and_child(child.pid());
    reap(child.pid());
    return;
  }
  children_.push_back(child.pid());
}

support::Result<std::optional<ExitStatus>> Job::wait_for(const Child& child, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    {
      // Reaped under the lock, so close() never signals an id that was
      // given back to the system.
      std::lock_guard lock(mutex_);
      auto it = std::find(children_.begin(), children_.end(), child.pid());
      if (it == children_.end()) return support::Error(fmt::format("process {} is not in the job", child.pid()));
      int status = 0;
      const pid_t r = ::waitpid(child.pid(), &status, WNOHANG);
      if (r == child.pid()) {
        children_.erase(it);
        return std::optional<ExitStatus>(exit_status_of(status));
      }
      if (r < 0 && errno != EINTR) return support::Error(fs::os_error_text(errno));
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::optional<ExitStatus>();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void Job::close() {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  closed_ = true;
  // Every group is killed before any child is waited for: the children
  // end together.
  for (pid_t pid : children_) kill_group_and_child(pid);
  for (pid_t pid : children_) reap(pid);
  children_.clear();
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
