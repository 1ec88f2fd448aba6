#pragma once
// Runs a program as a user would, for the tests: arguments, extra
// environment, working folder; standard error on a pipe or on a
// pseudo-terminal. Bounded in time: a child still running after 30 s is
// killed and the result says so.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <thread>
#include <string>
#include <vector>

extern char** environ;

namespace lumenar::cli::test_support {

struct Finished {
  int status = -1;  // exit status, or -1 when killed or not started
  std::string out;
  std::string err;
};

struct SpawnOptions {
  std::map<std::string, std::string> env;  // added or replaced
  // TERM too: whether a terminal shows colour must not come from the caller's.
  std::vector<std::string> unset = {"LUMENAR_LOG_FILE", "LUMENAR_LOG_LEVEL", "NO_COLOR", "TERM"};
  std::string cwd;
  bool stderr_tty = false;
  // Standard input: these bytes, then end of input; /dev/null when none.
  std::optional<std::string> input;
};

inline Finished spawn(const std::string& exe, const std::vector<std::string>& args, const SpawnOptions& o = {}) {
  Finished run;
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    std::string name = kv.substr(0, kv.find('='));
    bool drop = o.env.count(name) > 0;
    for (const auto& u : o.unset) drop = drop || u == name;
    if (!drop) env_text.push_back(kv);
  }
  for (const auto& [k, v] : o.env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp, argv;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string exe_copy = exe;
  argv.push_back(exe_copy.data());
  std::vector<std::string> arg_copy = args;
  for (auto& a : arg_copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return run;
  int err_read = -1, err_write = -1;
  if (o.stderr_tty) {
    if (openpty(&err_read, &err_write, nullptr, nullptr, nullptr) != 0) return run;
    fcntl(err_read, F_SETFD, FD_CLOEXEC);
    fcntl(err_write, F_SETFD, FD_CLOEXEC);
  } else {
    if (pipe2(err_pipe, O_CLOEXEC) != 0) return run;
    err_read = err_pipe[0];
    err_write = err_pipe[1];
  }
  int null_in = -1, in_write = -1;
  if (o.input) {
    int in_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) != 0) return run;
    null_in = in_pipe[0];
    in_write = in_pipe[1];
  } else {
    null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, null_in, 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_write, 2);
  if (!o.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, o.cwd.c_str());
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(null_in);
  close(out_pipe[1]);
  close(err_write);
  std::thread feeder;
  if (in_write >= 0) {
    signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not end the test
    feeder = std::thread([in_write, &o] {
      std::string_view rest = *o.input;
      while (!rest.empty()) {
        const ssize_t n = ::write(in_write, rest.data(), rest.size());
        if (n <= 0) break;  // the child closed its input
        rest.remove_prefix(static_cast<size_t>(n));
      }
      close(in_write);
    });
  }
  if (rc != 0) {
    if (feeder.joinable()) feeder.join();
    close(out_pipe[0]);
    close(err_read);
    return run;
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_read, POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_count = 2;
  bool killed = false;
  while (open_count > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {  // end of file, or EIO once a pseudo-terminal's other end is gone
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int ws = 0;
  waitpid(pid, &ws, 0);
  if (feeder.joinable()) feeder.join();
  if (!killed && WIFEXITED(ws)) run.status = WEXITSTATUS(ws);
  // A terminal turns line ends into CR LF on the way out.
  if (o.stderr_tty) {
    std::string clean;
    for (char c : run.err)
      if (c != '\r') clean += c;
    run.err = clean;
  }
  return run;
}

}  // namespace lumenar::cli::test_support
