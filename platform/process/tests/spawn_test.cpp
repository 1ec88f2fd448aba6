/*
 * Starts real children, most of them /bin/sh scripts built by sh(), and checks what they received,
 * what they wrote and how they ended. A typical test starts a child, drains its pipes to the end,
 * and only then waits for it, since a child can be reaped just once. Calls that replace or end the
 * calling process are made in a forked copy, which must not return into the test runner. Signal
 * dispositions, the environment and child processes belong to the whole test process, so tests put
 * limits on many waits and kill what a failure might leave running.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process/environment.h"
#include "platform/process/executable.h"
#include "platform/process/spawn.h"
#include "platform/fs/temp_dir.h"
#include "platform/fs/local_file.h"

namespace platform::process {
namespace {

// A file that cannot be read gives an empty string, which lets callers poll for a file that does
// not exist yet.
std::string slurp(const std::string& path) { return platform::fs::read_local_file(path).value_or(""); }

// /bin/sh is only the program under test here; spawn itself never uses one.
Command sh(std::string script) { return Command{"/bin/sh", {"sh", "-c", std::move(script)}, std::nullopt, {}}; }

TEST(Spawn, EndingsAreReported) {
  struct Row {
    std::string script;
    ExitStatus want;
  };
  // A child ended by a signal has both fields set, the code following the shell's convention of
  // 128 plus the number: SIGTERM is 15, so the row reads {143, 15}. The comparison covers both
  // fields, so an exit with code 143 would not match it.
  const Row rows[] = {
      {"exit 0", {0, 0}},
      {"exit 3", {3, 0}},
      {"exit 255", {255, 0}},
      {"kill -TERM $$", {128 + SIGTERM, SIGTERM}},
      {"kill -KILL $$", {128 + SIGKILL, SIGKILL}},
  };
  for (const Row& row : rows) {
    auto child = spawn(sh(row.script));
    ASSERT_TRUE(child.ok()) << child.error().message();
    auto status = child->wait();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(*status, row.want) << row.script;
  }
}

TEST(Spawn, ArgumentsEnvironmentAndRedirectsArriveAsGiven) {
  platform::fs::TempDir dir("lumenar-sp");
  std::ofstream(dir.path() + "/in", std::ios::binary) << "input bytes";
  // With sh -c, the first argument after the script becomes $0 and "$@" starts at the next one, so
  // "argv0" is missing from the expected output. printf repeats its format for each argument: "a
  // b" and the empty string give "a b||". $HOME and * must come through unexpanded, and \xff\xfe
  // shows that bytes need not be valid UTF-8.
  Command c = sh("printf '%s|' \"$@\"; printf '%s|' \"$ONLY\"; cat; printf err >&2");
  c.args.insert(c.args.end(), {"argv0", "a b", "", "$HOME", "*", "\xff\xfe"});
  // This list replaces the whole environment, so PATH has to be in it for the shell to find cat.
  c.env = std::vector<std::string>{"ONLY=one", "PATH=/usr/bin:/bin"};
  c.redirects = {{0, dir.path() + "/in"}, {1, dir.path() + "/out"}, {2, dir.path() + "/err"}};
  auto status = run_to_end(c);
  ASSERT_TRUE(status.ok()) << status.error().message();
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(slurp(dir.path() + "/out"), "a b||$HOME|*|\xff\xfe|one|input bytes");
  EXPECT_EQ(slurp(dir.path() + "/err"), "err");
}

TEST(Spawn, ProgramsThatCannotStartFailWithTheSystemsMessage) {
  platform::fs::TempDir dir("lumenar-sp");
  std::ofstream(dir.path() + "/script", std::ios::binary) << "no interpreter line\n";
  // The execute bit is needed: without it the start would fail with error 13 and not get as far as
  // the file's format. Error 8 also shows that no shell is tried as a fallback for a script
  // without an interpreter line.
  std::filesystem::permissions(dir.path() + "/script", std::filesystem::perms::owner_all);
  const std::pair<std::string, std::string> rows[] = {
      {dir.path() + "/missing", "No such file or directory (os error 2)"},
      {dir.path(), "Permission denied (os error 13)"},
      {dir.path() + "/script", "Exec format error (os error 8)"},
  };
  for (const auto& [program, message] : rows) {
    auto child = spawn(Command{program, {program}, std::nullopt, {}});
    ASSERT_FALSE(child.ok()) << program;
    EXPECT_EQ(child.error().message(), message);
  }
}

TEST(Spawn, RunToEndOutlivesInterruptsButTheChildDoesNot) {
  // The child interrupts this process (which would die of it if it did not
  // stand in for the child) and then itself (which it does not ignore).
  auto status = run_to_end(sh("kill -INT $PPID; kill -QUIT $PPID; kill -INT $$; exit 7"));
  ASSERT_TRUE(status.ok());
  // The interrupt sent to the parent may be passed back before the child reaches its own kill.
  // Either way the child dies of SIGINT, and exit 7 is not reached.
  EXPECT_EQ(status->signal, SIGINT);
  struct sigaction now {};
  ::sigaction(SIGINT, nullptr, &now);
  // Holds only if SIGINT was at its default when the test began, since run_to_end puts back what
  // it found.
  EXPECT_EQ(now.sa_handler, SIG_DFL);  // restored afterwards
}

// Waits at most `seconds` for the process; kills it when it takes longer.
std::optional<ExitStatus> spawn_test_wait_bounded(pid_t pid, int seconds) {
  // A hundred polls of 10 ms make one second, so 20 seconds are 2,000 polls.
  for (int i = 0; i < seconds * 100; ++i) {
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the process runs and its id once it has ended. That call
    // also reaps it, so the caller must not wait for the same id again.
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFSIGNALED(status) ? ExitStatus{128 + WTERMSIG(status), WTERMSIG(status)}
                                 : ExitStatus{WEXITSTATUS(status), 0};
    ::usleep(10000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // None means that the time ran out; the process has been killed and reaped by then, so no zombie
  // stays behind.
  return std::nullopt;
}

// A process waiting in run_to_end that is told to end passes the signal on:
// the child ends with it, and the waiter ends like the child, leaving no
// orphan behind.
TEST(Spawn, RunToEndPassesEndingSignalsToTheChild) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    platform::fs::TempDir dir("lumenar-sp");
    const std::string pid_file = dir.path() + "/pid";
    pid_t waiter = ::fork();
    ASSERT_GE(waiter, 0);
    if (waiter == 0) {
      // As a program normally starts (a background job would ignore SIGINT).
      for (int s : {SIGTERM, SIGHUP, SIGINT}) ::signal(s, SIG_DFL);
      // `exec` turns the shell into sleep under the same process id, so the id in the file is that
      // of the direct child which the signal has to end.
      auto status = run_to_end(sh("echo $$ > '" + pid_file + "'; exec sleep 30"));
      // _Exit skips exit handlers and keeps this forked copy from going on with the tests. Code 99
      // cannot pass for the signal ending expected below.
      if (!status.ok()) std::_Exit(99);
      exit_like(*status);
    }
    pid_t sleeper = 0;
    for (int i = 0; i < 1000 && sleeper == 0; ++i) {
      std::string text = slurp(pid_file);
      // The shell creates the file before echo writes to it, so an empty read is possible. The
      // final newline shows that the whole number is there.
      if (!text.empty() && text.back() == '\n') sleeper = std::stoi(text);
      else ::usleep(10000);
    }
    ASSERT_GT(sleeper, 0);
    ASSERT_EQ(::kill(waiter, sig), 0);
    auto ended = spawn_test_wait_bounded(waiter, 20);
    // Signal 0 only asks whether the id exists. The waiter has to reap the sleeper before it ends,
    // so at this point the id should name nothing.
    const bool orphaned = ::kill(sleeper, 0) == 0;
    // Done before the checks below, because a failing ASSERT leaves the test and the sleeper would
    // run on.
    if (orphaned) ::kill(sleeper, SIGKILL);
    EXPECT_FALSE(orphaned);
    ASSERT_TRUE(ended);
    // The waiter's ending must be a real signal: for SIGHUP, which is 1, the parent sees {129, 1}.
    EXPECT_EQ(*ended, (ExitStatus{128 + sig, sig}));
  }
}

TEST(Spawn, ExecInPlaceBecomesTheProgram) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The program sees this process's id as its own.
    (void)exec_in_place(sh("[ $$ = " + std::to_string(::getpid()) + " ] && exit 7; exit 8"));
    std::_Exit(99);
  }
  auto ended = spawn_test_wait_bounded(pid, 20);
  ASSERT_TRUE(ended);
  // 7 means that the program kept the process id, 8 that it got another one, and 99 that
  // exec_in_place returned.
  EXPECT_EQ(*ended, (ExitStatus{7, 0}));

  // What cannot start returns, with the system's message.
  support::Error missing = exec_in_place(Command{"/nonexistent/lumenar", {"lumenar"}, std::nullopt, {}});
  EXPECT_EQ(missing.message(), "No such file or directory (os error 2)");
  // These calls run in the test process itself, so they must fail: if the program did start, it
  // would replace the test binary and end the run.
  Command redirected = sh("exit 0");
  redirected.redirects = {{1, "/dev/null"}};
  EXPECT_EQ(exec_in_place(redirected).message(), "exec_in_place does not apply redirects");
}

TEST(Spawn, ExitLikeEndsTheSameWay) {
  const ExitStatus rows[] = {{0, 0}, {3, 0}, {255, 0}, {128 + SIGTERM, SIGTERM}};
  for (const ExitStatus& want : rows) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // exit_like does not return, so the forked copy leaves the loop here and only the parent goes
    // on to wait.
    if (pid == 0) exit_like(want);
    Child child(pid);
    auto got = child.wait();
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, want);
  }
}

TEST(Environment, PairsReplaceExactNamesInOrder) {
  ::setenv("LUMENAR_SPAWN_A", "inherited", 1);
  ::setenv("LUMENAR_SPAWN_KEEP", "kept", 1);
  ::unsetenv("lumenar_spawn_a");
  ::unsetenv("LUMENAR_SPAWN_NEW");
  std::vector<std::pair<std::string_view, std::string_view>> pairs = {
      {"LUMENAR_SPAWN_A", "first"}, {"lumenar_spawn_a", "other case"}, {"LUMENAR_SPAWN_NEW", "x=y"},
      {"LUMENAR_SPAWN_A", "last"}};
  // A repeated name keeps its last value, and names that differ in case are separate variables.
  std::vector<std::string> env = environment_with(pairs);
  // Looks for the prefix at position 0 only. Callers include the '=', so longer names that begin
  // the same way are not counted.
  auto count = [&](std::string_view prefix) {
    return std::count_if(env.begin(), env.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
  };
  EXPECT_EQ(count("LUMENAR_SPAWN_A="), 1);
  EXPECT_NE(std::find(env.begin(), env.end(), "LUMENAR_SPAWN_A=last"), env.end());
  EXPECT_NE(std::find(env.begin(), env.end(), "lumenar_spawn_a=other case"), env.end());
  // New names go at the end in the order given. The later pair for LUMENAR_SPAWN_A replaces an
  // existing entry, so it does not come after this one. The value may itself contain '='.
  EXPECT_EQ(env.back(), "LUMENAR_SPAWN_NEW=x=y");
  EXPECT_NE(std::find(env.begin(), env.end(), "LUMENAR_SPAWN_KEEP=kept"), env.end());
}

TEST(Executable, CurrentExeIsThisTestBinary) {
  auto exe = current_exe();
  ASSERT_TRUE(exe.ok());
  // Tied to the name of the test binary; renaming the build target means changing this string too.
  EXPECT_EQ(std::filesystem::path(*exe).filename(), "platform_process_tests");
  EXPECT_EQ(exe->front(), '/');

  // The same file by any link is this program.
  platform::fs::TempDir dir("lumenar-sp");
  std::filesystem::create_symlink(*exe, dir.path() + "/link");
  std::filesystem::create_symlink(dir.path() + "/link", dir.path() + "/link-to-link");
  // Links are followed to the file behind them, through more than one step, and a path that does
  // not exist is simply not this program.
  const std::pair<std::string, bool> rows[] = {{*exe, true},
                                               {dir.path() + "/link", true},
                                               {dir.path() + "/link-to-link", true},
                                               {dir.path() + "/missing", false},
                                               {"/bin/true", false}};
  for (const auto& [path, same] : rows) EXPECT_EQ(is_current_exe(path), same) << path;
}

// Reads the whole output, waiting 5 s at most for each piece.
std::string read_all(OutputPipe& pipe) {
  std::string out;
  char buffer[7];  // small, so lines arrive split
  while (true) {
    auto chunk = pipe.read(buffer, sizeof buffer, 5000);
    // A timeout or an error ends the loop just as the end of the pipe does, so the result may be
    // only part of the output; callers compare the whole text.
    if (!chunk.ok() || chunk->state != OutputPipe::ReadState::Data) break;
    out.append(buffer, chunk->size);
  }
  return out;
}

TEST(SpawnWithOutputPipe, OutputArrivesAndTheChildLeadsItsOwnGroup) {
  auto piped = spawn_with_output_pipe(sh("printf 'one\\r\\ntwo\\nthree'; exit 7"));
  ASSERT_TRUE(piped.ok()) << piped.error().message();
  // Asked before wait(), while the process id still belongs to the child.
  EXPECT_EQ(::getpgid(piped->child.pid()), piped->child.pid());
  EXPECT_EQ(read_all(piped->output), "one\r\ntwo\nthree");
  auto status = piped->child.wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, (ExitStatus{7, 0}));
}

TEST(SpawnWithOutputPipe, StandardErrorOnItsOwnPipeWhenCaptured) {
  auto piped = spawn_with_output_pipe(sh("echo out; echo banner >&2; echo more"), PipedStreams::StdoutAndSeparateStderr);
  ASSERT_TRUE(piped.ok()) << piped.error().message();
  // Reading one pipe to its end before the other works because the error text is short. Output
  // larger than a pipe's buffer would block the child on the second pipe while this side waited on
  // the first.
  EXPECT_EQ(read_all(piped->output), "out\nmore\n");
  EXPECT_EQ(read_all(piped->errors), "banner\n");
  ASSERT_TRUE(piped->child.wait().ok());
  // Not captured: the errors pipe is closed and reads as ended.
  auto plain = spawn_with_output_pipe(sh("echo out"));
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(read_all(plain->errors), "");
  EXPECT_EQ(read_all(plain->output), "out\n");
  ASSERT_TRUE(plain->child.wait().ok());
}

TEST(SpawnWithOutputPipe, SilenceIsATimeoutAndAGroupSignalEndsTheChild) {
  // The command after sleep keeps the shell alive as its parent, so two processes hold the write
  // end of the pipe. Signalling the shell alone would leave sleep holding it open.
  auto piped = spawn_with_output_pipe(sh("sleep 30; echo late"));
  ASSERT_TRUE(piped.ok());
  char buffer[16];
  auto chunk = piped->output.read(buffer, sizeof buffer, 50);
  ASSERT_TRUE(chunk.ok());
  EXPECT_EQ(chunk->state, OutputPipe::ReadState::Timeout);
  // The signal reaches the shell and its sleeping child alike, so the pipe
  // ends without waiting 30 s.
  ASSERT_TRUE(signal_group(piped->child, SIGINT).ok());
  EXPECT_EQ(read_all(piped->output), "");
  auto status = piped->child.wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->signal, SIGINT);
}

TEST(SpawnWithOutputPipe, AMissingProgramFailsToStart) {
  auto piped = spawn_with_output_pipe(Command{"/nonexistent/compiler", {"compiler"}, std::nullopt, {}});
  ASSERT_FALSE(piped.ok());
  EXPECT_NE(piped.error().message().find("No such file"), std::string::npos) << piped.error().message();
}

// Everything `fd` holds until its writers are gone.
std::string spawn_test_read_all(int fd) {
  // Blocks without a time limit, unlike read_all, so the child must be able to finish before this
  // is called. An interrupted read is tried again; any other error ends the text like a normal
  // end.
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buffer, static_cast<size_t>(n));
  }
}

TEST(SpawnStdio, StreamsFolderAndGroupAreAsAsked) {
  platform::fs::TempDir dir("lumenar-stdio");
  // Input comes back on output; error output and the folder are reported on
  // output too, so that /dev/null and the folder can be seen.
  Command c = sh("cat; printf '|%s|' \"$(pwd)\"; printf '%s|' \"$(readlink /proc/self/fd/2)\"; "
                 "printf '%s|' \"$(readlink /proc/self/fd/0)\"; cut -d' ' -f5 /proc/$$/stat; printf lost >&2");
  // The script's output has five parts split by '|': the echoed input, the folder, the targets of
  // descriptors 2 and 0, and the fifth field of /proc/<pid>/stat, which is the process group. The
  // readlink calls see the shell's own streams because they inherit them.
  StdioOptions options;
  options.input = StdStream::Pipe;
  options.output = StdStream::Pipe;
  options.error = StdStream::Null;
  options.folder = dir.path();
  options.new_group = true;
  auto started = spawn_stdio(c, options);
  ASSERT_TRUE(started.ok()) << started.error().message();
  EXPECT_FALSE(started->error.valid());
  ASSERT_TRUE(started->input.valid() && started->output.valid());
  const std::string input = "some input";
  ASSERT_EQ(::write(started->input.get(), input.data(), input.size()), static_cast<ssize_t>(input.size()));
  started->input.reset();  // the child sees the end of its input
  // This has to follow the reset above: with the write end still open, cat would wait for more
  // input while this read waited for cat.
  const std::string output = spawn_test_read_all(started->output.get());
  auto status = started->child.wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->code, 0);
  std::vector<std::string> parts;
  std::stringstream split(output);
  for (std::string part; std::getline(split, part, '|');) parts.push_back(part);
  ASSERT_EQ(parts.size(), 5u) << output;
  EXPECT_EQ(parts[0], "some input");
  // The shell reports the real folder, so links in the temporary path are resolved before
  // comparing.
  EXPECT_EQ(parts[1], std::filesystem::canonical(dir.path()).string());
  EXPECT_EQ(parts[2], "/dev/null");
  EXPECT_EQ(parts[3].rfind("pipe:[", 0), 0u) << "the child's input is not a pipe of its own";
  EXPECT_EQ(parts[4], std::to_string(started->child.pid()) + "\n") << "not the leader of its own group";
}

TEST(SpawnStdio, ThingsThatCannotStartGiveTheirErrorNumber) {
  struct Row {
    const char* name;
    std::string program;
    std::string folder;
    int error;
  };
  const Row rows[] = {
      {"missing program", "/nonexistent/program", "", ENOENT},
      {"missing folder", "/bin/true", "/nonexistent/folder", ENOENT},
      {"a folder as the program", "/", "", EACCES},
  };
  for (const Row& row : rows) {
    StdioOptions options;
    options.input = StdStream::Pipe;
    options.output = StdStream::Pipe;
    options.folder = row.folder;
    // Starts at 0 for each row, so a number left by an earlier row cannot satisfy the check.
    int error = 0;
    auto started = spawn_stdio(Command{row.program, {row.program}, std::nullopt, {}}, options, &error);
    ASSERT_FALSE(started.ok()) << row.name;
    EXPECT_EQ(error, row.error) << row.name;
    EXPECT_FALSE(started.error().message().empty()) << row.name;
  }
  // The program exists, so the redirect is what makes this fail. It also leaves out the optional
  // error number.
  auto refused = spawn_stdio(Command{"/bin/true", {"true"}, std::nullopt, {{1, "/dev/null"}}}, StdioOptions{});
  EXPECT_FALSE(refused.ok());
}

// A process that runs (a zombie waiting for its parent does not).
bool spawn_test_alive(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  // The program's name stands in parentheses and may itself contain ')' or spaces, so the last ')'
  // is the one to look for. The state letter is two characters further: in "123 (sleep) S", ')' is
  // at 10 and 'S' at 12.
  const size_t close = stat.rfind(')');
  // If the process went away after the check above, the text is empty, no ')' is found and the
  // answer is false.
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST(Job, ClosingKillsEachGroupAndReapsTheChildren) {
  platform::fs::TempDir dir("lumenar-job");
  const std::string grandchild_pid = dir / "grandchild";
  Job job;
  std::vector<Child> children;
  for (int i = 0; i < 2; ++i) {
    // Ignores its input and the polite signals; starts a grandchild in its
    // group that does the same.
    StdioOptions options;
    options.input = StdStream::Pipe;
    options.output = StdStream::Pipe;
    options.error = StdStream::Null;
    // Required by Job, which signals whole groups: the child must lead one of its own.
    options.new_group = true;
    auto started = spawn_stdio(
        sh("trap '' TERM HUP INT; sleep 1000 & echo $! > " + grandchild_pid + std::to_string(i) + "; echo up; wait"),
        options);
    ASSERT_TRUE(started.ok()) << started.error().message();
    char up[3] = {};
    // Waits until the script is ready. "up" is printed after the signals are ignored and the
    // grandchild's id is written, so both hold before the job is closed. Ignored signals are
    // inherited by sleep, which leaves SIGKILL to end it.
    ASSERT_EQ(::read(started->output.get(), up, 3), 3);
    job.add(started->child);
    // Child is only a process id, so this copy and the job refer to the same process. The pipe
    // ends in `started` close at the end of this pass, which the script survives because it no
    // longer reads or writes.
    children.push_back(started->child);
  }
  auto running = job.wait_for(children[0], 20);
  ASSERT_TRUE(running.ok());
  EXPECT_FALSE(running->has_value()) << "ended by itself";
  job.close();
  for (int i = 0; i < 2; ++i) {
    // Reaped: the id names no process, not even a zombie.
    EXPECT_EQ(::kill(children[i].pid(), 0), -1);
    EXPECT_EQ(errno, ESRCH);
    const pid_t grandchild = std::stoi(slurp(grandchild_pid + std::to_string(i)));
    // The grandchild is not this process's child, so close() can kill it but not reap it. Up to
    // 500 x 10 ms = 5 s are allowed for it to go, and a zombie counts as ended.
    for (int tries = 0; tries < 500 && spawn_test_alive(grandchild); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(spawn_test_alive(grandchild)) << "the grandchild outlived its group";
    if (spawn_test_alive(grandchild)) ::kill(grandchild, SIGKILL);
  }
  job.close();  // nothing left to do
  // After close() the job holds no children, so this is an error and not the "still running"
  // answer given earlier.
  auto gone = job.wait_for(children[0], 0);
  EXPECT_FALSE(gone.ok());
}

TEST(Job, WaitForGivesTheEndingAndAClosedJobEndsNewcomers) {
  Job job;
  // The last field puts the child in its own group, as add() requires.
  auto started = spawn_stdio(sh("exit 7"), StdioOptions{StdStream::Null, StdStream::Null, StdStream::Null, "", true});
  ASSERT_TRUE(started.ok());
  job.add(started->child);
  auto ended = job.wait_for(started->child, 10000);
  ASSERT_TRUE(ended.ok() && ended->has_value());
  EXPECT_EQ(**ended, (ExitStatus{7, 0}));
  EXPECT_FALSE(job.wait_for(started->child, 0).ok()) << "taken out of the job";

  job.close();
  auto late = spawn_stdio(sh("sleep 1000"), StdioOptions{StdStream::Null, StdStream::Null, StdStream::Null, "", true});
  ASSERT_TRUE(late.ok());
  // add() on a closed job kills and reaps before it returns, so the next line can check the id at
  // once without polling. The long sleep rules out that the child ended by itself.
  job.add(late->child);
  EXPECT_EQ(::kill(late->child.pid(), 0), -1) << "still running or not reaped";
}

}  // namespace
}  // namespace platform::process

namespace platform::process {
namespace {

TEST(SpawnWithOutputPipe, BothStreamsInOrderInTheGivenFolderAndTryWaitSeesTheEnd) {
  platform::fs::TempDir dir;
  Command command = sh("echo out; echo err >&2; pwd; exit 3");
  command.working_directory = dir.path();
  auto piped = spawn_with_output_pipe(command, PipedStreams::StdoutAndStderr);
  ASSERT_TRUE(piped.ok()) << piped.error().message();
  const std::string real_dir = std::filesystem::canonical(dir.path()).string();
  EXPECT_EQ(read_all(piped->output), "out\nerr\n" + real_dir + "\n");
  // The pipe ends when its last writer closes it, which can be just before the child can be
  // reaped, so the first polls may still find it running. The loop allows about 5 s.
  std::optional<ExitStatus> end;
  for (int i = 0; i < 500 && !end; ++i) {
    auto polled = piped->child.try_wait();
    ASSERT_TRUE(polled.ok()) << polled.error().message();
    // Once an end is given, the child has been reaped, and the loop condition stops any further
    // try_wait().
    end = *polled;
    if (!end) ::usleep(10000);
  }
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(*end, (ExitStatus{3, 0}));

  // Without the option standard error stays this process's; a running child
  // is no end yet.
  auto quiet = spawn_with_output_pipe(sh("echo err >&2; sleep 30"));
  ASSERT_TRUE(quiet.ok());
  auto running = quiet->child.try_wait();
  ASSERT_TRUE(running.ok());
  EXPECT_FALSE(running->has_value());
  ASSERT_TRUE(signal_group(quiet->child, SIGTERM).ok());
  // Empty because the error line went to this process's own standard error and not to the pipe.
  EXPECT_EQ(read_all(quiet->output), "");
  // Allowed after try_wait() because that call gave no end, so the child had not been reaped yet.
  EXPECT_EQ(quiet->child.wait()->signal, SIGTERM);
}

}  // namespace
}  // namespace platform::process
