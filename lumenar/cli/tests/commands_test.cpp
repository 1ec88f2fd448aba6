// The bodies of build, check and open, run in this process over the
// scripted generator: settled options, the worker's result, cancellation,
// panics, failed outputs and what gets opened.

#include <sched.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "lumenar/cli/commands.h"
#include "lumenar/cli/testprog/fake_generator.h"
#include "lumenar/errors/generator_errors.h"
#include "lumenar/manifest/load.h"
#include "platform/fs/temp_dir.h"
#include "support/log/log.h"

namespace lumenar::cli {
namespace {

using support::log::Level;

// The text is an fmt format string: the first {} takes the source and the second the outputs, both
// pasted in without escaping. The outputs must therefore be finished Output elements, as
// html_output and chm_output build them. The default source is the program that Project writes to
// disk, spelled with a backslash.
std::string manifest_text(std::string_view outputs, std::string_view source = "Src\\Shapes.dpr") {
  return fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>
<Project Version="1.0">
  <Title>Shapes</Title><Summary></Summary><Author></Author><Email></Email><Copyright></Copyright>
  <Comment></Comment><Language>en-US</Language><Charset>utf-8</Charset><Theme>Learn</Theme>
  <HeaderHtml></HeaderHtml><FooterHtml></FooterHtml><CustomDefines></CustomDefines>
  <GlobalSearchPaths>false</GlobalSearchPaths><ShowImplementationSection>false</ShowImplementationSection>
  <ShowPrivateMembers>false</ShowPrivateMembers><ShowProtectedMembers>false</ShowProtectedMembers>
  <ShowInheritedMembers>false</ShowInheritedMembers><ShowPropertyAccessors>false</ShowPropertyAccessors>
  <FileNamePolicy>0</FileNamePolicy><CompilerVersion>27</CompilerVersion><TargetPlatform>0</TargetPlatform>
  <Sources><Source>{}</Source></Sources>
  <Outputs>{}</Outputs>
</Project>
)",
                     source, outputs);
}

// fmt writes the bool as true or false, the spelling the other flags of the manifest use. Tests
// join several results with +, and that order becomes the order of the outputs in the manifest,
// which matters where the first match is taken.
std::string html_output(bool active, std::string_view dir) {
  return fmt::format(R"(<Output Type="HTML"><Active>{}</Active><OutputDirectory>{}</OutputDirectory></Output>)",
                     active, dir);
}
// Names one file where html_output names a folder, so open_target adds no index.html to it.
std::string chm_output(bool active, std::string_view file) {
  return fmt::format(R"(<Output Type="CHM"><Active>{}</Active><OutputFileName>{}</OutputFileName></Output>)", active,
                     file);
}

// An ofstream does not create missing folders, so the parent is made first; one that exists
// already is no error. An existing file is replaced.
void commands_write(const std::string& path, std::string_view text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

// A project folder on disk: Docs.lmproj and the Delphi program it names.
struct Project {
  platform::fs::TempDir dir{"lumenar-cli"};
  // One active HTML output is enough for tests that do not care about outputs. The program has to
  // be written too, because loading fails on a source that does not exist.
  explicit Project(std::string_view outputs = html_output(true, "out\\html")) {
    commands_write(dir / "Docs.lmproj", manifest_text(outputs));
    commands_write(dir / "Src/Shapes.dpr", "program Shapes;\nbegin\nend.\n");
  }
  std::string manifest() const { return dir / "Docs.lmproj"; }
};

// The context of a test: a scripted generator, a console in memory, and
// records of the Ctrl-C installs and of what was opened.
struct Harness {
  StringConsole console{false, std::nullopt, false};
  // Gets one entry for each install, so its size tells how far a command came: 1 once the work was
  // started, 0 when the project file could not be loaded.
  std::vector<CancelFlag> handlers;
  std::vector<std::string> opened;
  // Handed back by every open. It starts as success; a test may assign an error at any time before
  // the run, since the lambda reads the member when it is called.
  support::Status open_result;
  CommandContext context;

  // The lambdas hold this and the context holds a pointer to the console member, so a Harness must
  // stay where it was built: a copy would still record into the first one.
  explicit Harness(std::string script) {
    context.generator = testing::scripted_generator(std::move(script));
    context.install_ctrlc = [this](CancelFlag f) { handlers.push_back(std::move(f)); };
    // The path is recorded before the result is returned, so a failing open is listed as well.
    context.open_path = [this](std::string_view p) {
      opened.emplace_back(p);
      return open_result;
    };
    context.console = &console;
  }
};

BuildCmd build_of(const Project& p) {
  BuildCmd cmd;
  cmd.manifest_path = p.manifest();
  return cmd;
}

// Blank text and 0 both mean that no count was chosen and pass silently. Text that is no number,
// has a minus sign or trailing letters, or does not fit 64 bits also gives no count, but with a
// warning. Blanks around a number and a leading plus are accepted.
TEST(Jobs, FromTheEnvironment) {
  struct Case {
    std::string raw;
    std::optional<uint64_t> jobs;
    bool warns;
  };
  const Case cases[] = {
      {" 6 ", 6, false},  {"+3", 3, false},    {"0", std::nullopt, false}, {"", std::nullopt, false},
      {" \t ", std::nullopt, false}, {"many", std::nullopt, true}, {"-2", std::nullopt, true},
      {"4x", std::nullopt, true},    {"99999999999999999999999", std::nullopt, true},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps the warnings of earlier cases out of the count.
    support::log::Capture capture;
    EXPECT_EQ(jobs_from_value(c.raw), c.jobs) << "'" << c.raw << "'";
    const std::vector<support::log::Record> records = capture.records();
    // This has to be an ASSERT, since records[0] is read below.
    ASSERT_EQ(records.size(), c.warns ? 1u : 0u) << "'" << c.raw << "'";
    if (c.warns) {
      EXPECT_EQ(records[0].target, "lumenar::cli::env");
      EXPECT_EQ(records[0].level, Level::Warn);
      // The cases that warn have no blanks around them, so the raw value is the text expected in
      // the message whether or not blanks are cut first.
      std::string trimmed = c.raw;
      EXPECT_EQ(records[0].message, "Failed to parse environment variable `LUMENAR_JOBS` with value `" + trimmed +
                                        "`. Falling back to default value.");
      // The reason of the failed parse travels as a field beside the message. Only its key is
      // checked, which leaves its wording free.
      ASSERT_EQ(records[0].fields.size(), 1u);
      EXPECT_EQ(records[0].fields[0].first, "error");
    }
  }
  EXPECT_GE(default_jobs(), 1u);
}

// Under `taskset -c 0,1` (or a container's CPU set) the default is the
// processors the process may use, not the machine's.
TEST(Build, DefaultJobsFollowTheAffinityMask) {
  cpu_set_t saved;
  CPU_ZERO(&saved);
  ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
  cpu_set_t narrow;
  CPU_ZERO(&narrow);
  int taken = 0;
  // Picks at most two processors out of those already allowed, since others might be refused. With
  // 3, 5 and 7 allowed the narrow mask is 3 and 5 and taken is 2; with a single one allowed, taken
  // is 1 and the expectation below follows it.
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &narrow);
      ++taken;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof(narrow), &narrow), 0);
  // The count is taken under the narrow mask but compared only after the old mask is back, so a
  // wrong count does not leave the rest of the test process confined to two processors.
  const uint64_t jobs = default_jobs();
  ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);
  EXPECT_EQ(jobs, static_cast<uint64_t>(taken));
}

// Without a requested format the active outputs decide: 100000 when none is active, 300000 for
// HTML, 900000 as soon as a CHM output is active, with or without HTML. A requested format
// overrides the flags, as in the last case, where CHM gives 900000 though the manifest has only an
// inactive HTML output.
TEST(Build, ProgressTotalByOutputs) {
  struct Case {
    std::string outputs;
    std::optional<OutputFormat> format;
    uint64_t total;
  };
  const Case cases[] = {
      {html_output(false, "h") + chm_output(false, "c.chm"), std::nullopt, 100000},
      {html_output(true, "h"), std::nullopt, 300000},
      {html_output(true, "h") + chm_output(true, "c.chm"), std::nullopt, 900000},
      {html_output(false, "h") + chm_output(true, "c.chm"), std::nullopt, 900000},
      // Searched for an active CHM output before an active HTML one.
      {chm_output(false, "c.chm") + html_output(true, "h") + chm_output(true, "d.chm"), std::nullopt, 900000},
      {html_output(true, "h") + chm_output(true, "c.chm"), OutputFormat::Html, 300000},
      {html_output(false, "h"), OutputFormat::Chm, 900000},
  };
  for (const Case& c : cases) {
    Project p(c.outputs);
    auto loaded = manifest::load_manifest(p.manifest());
    ASSERT_TRUE(loaded.ok()) << loaded.error().report();
    EXPECT_EQ(progress_total(*loaded, c.format), c.total) << c.outputs;
  }
}

// Each script stands for what the generator reports, and the table ties it to the status of
// run_build and to the paths opened. The two are independent: a build may fail and still open its
// HTML page, or succeed and open nothing.
TEST(Build, ResultsErrorsAndTheOpenStep) {
  struct Case {
    std::string name;
    std::string script;
    // Applied to a command that already has its manifest path, so a case states just the options
    // it is about.
    std::function<void(BuildCmd&)> options;
    std::string error;  // "" for success
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {"no --open", "result html=/o/index.html\n", [](BuildCmd&) {}, "", {}},
      {"--open: HTML by default", "result html=/o/index.html\nresult chm=/o/S.chm\n",
       [](BuildCmd& c) { c.open.emplace(); }, "", {"/o/index.html"}},
      {"--open with -f chm", "result html=/o/index.html\nresult chm=/o/S.chm\n",
       [](BuildCmd& c) {
         // The empty emplace asks for opening without naming a format, so output_format makes the
         // choice here. In the case above neither is given, and HTML is taken.
         c.open.emplace();
         c.output_format = OutputFormat::Chm;
       },
       "", {"/o/S.chm"}},
      {"--open html after a CHM-only build", "result chm=/o/S.chm\n",
       [](BuildCmd& c) { c.open.emplace(OutputFormat::Html); }, "", {}},
      {"--open with --dry-run", "result html=/o/index.html\n",
       [](BuildCmd& c) {
         // The script still reports an HTML result, so the empty list shows that the dry run
         // itself suppresses the opening.
         c.open.emplace();
         c.dry_run = true;
       },
       "", {}},
      {"a failed output fails the build; the other one is still opened",
       "result html=/o/index.html\nresult chm-fail=Failed to compile CHM\n",
       [](BuildCmd& c) { c.open.emplace(); }, "Failed to compile CHM", {"/o/index.html"}},
      {"a failed HTML output is not opened", "result html-fail=Failed to write to file /o/index.html.\n",
       [](BuildCmd& c) { c.open.emplace(); }, "Failed to write to file /o/index.html.", {}},
      {"generator error", "fail Template broke\n", [](BuildCmd& c) { c.open.emplace(); }, "Template broke", {}},
      // What unwinds out of the worker fails the build with its own text.
      {"worker panics", "panic query stack taken\n", [](BuildCmd&) {}, "query stack taken", {}},
      {"a cycle of queries reaches the worker's top", "cycle while checking unit U (/s/U.pas)\n", [](BuildCmd&) {},
       "cycle in the queries package_units(1) -> package_resolve_unit(4) -> package_units(1) while checking unit U "
       "(/s/U.pas)",
       {}},
      // Pages that failed while the rest was written: the site is opened,
      // but the build is no success.
      {"an Error event fails the build after the open step",
       "error Failed to render page 'TCircle' to html.\nresult html=/o/index.html\n",
       [](BuildCmd& c) { c.open.emplace(); }, "1 error occurred while building the documentation", {"/o/index.html"}},
      {"so do several, quiet or not",
       "error one\nwarning w\nerror two\nerror three\nresult html=/o/index.html\n",
       [](BuildCmd& c) { c.quiet = true; }, "3 errors occurred while building the documentation", {}},
      {"warnings alone do not", "warning w\nresult html=/o/index.html\n", [](BuildCmd&) {}, "", {}},
  };
  for (const Case& c : cases) {
    Project p;
    Harness h(c.script);
    BuildCmd cmd = build_of(p);
    c.options(cmd);
    support::Status s = run_build(cmd, h.context);
    if (c.error.empty()) {
      // The streamed part is evaluated only when the expectation fails, so error() is not asked of
      // a successful status.
      EXPECT_TRUE(s.ok()) << c.name << ": " << s.error().report();
    } else {
      ASSERT_FALSE(s.ok()) << c.name;
      EXPECT_EQ(s.error().report(), c.error) << c.name;
    }
    EXPECT_EQ(h.opened, c.opened) << c.name;
    // One install is expected in every case, including the dry run and the runs where the worker
    // panics.
    EXPECT_EQ(h.handlers.size(), 1u) << c.name;
  }
}

// A full disk fails every file the same way: each kind of error is shown
// once, then how many more of it there were; all of them count.
TEST(Build, RepeatedErrorsOfOneKindAreShownOnceWithTheirCount) {
  Project p;
  // The doubled backslashes leave a literal \n in the script, which the generator turns into a
  // line end inside one step. A real line end here would cut the step in two.
  const std::string full = "\\n\\nCaused by:\\n    No space left on device (os error 28)";
  // Three of the four errors share their cause but name different files, so the cause and not the
  // message must decide what counts as the same kind. The first is printed and the other two
  // become the "2 more" line. The render error between them shows that the group need not be
  // adjacent.
  Harness h("error Failed to write to file /o/a.html." + full + "\nerror Failed to render page 'X' to html.\n" +
            "error Failed to write to file /o/b.html." + full + "\nerror Failed to write to file /o/c.html." + full +
            "\nresult html=/o/index.html\n");
  BuildCmd cmd = build_of(p);
  // Quiet leaves just the errors on the console, which allows the exact comparison below.
  cmd.quiet = true;
  support::log::Capture capture;
  support::Status s = run_build(cmd, h.context);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().report(), "4 errors occurred while building the documentation");
  const std::string& shown = h.console.text();
  EXPECT_EQ(shown,
            "Error: Failed to write to file /o/a.html.\n\nCaused by:\n    No space left on device (os error 28)\n"
            "Error: Failed to render page 'X' to html.\n"
            "Error: 2 more errors of the same kind as the one above (No space left on device (os error 28))\n")
      << shown;
  // The log keeps every one.
  size_t logged = 0;
  // The log has them at Info level with the console's "Error: " in front. The prefix matches the
  // files a, b and c but not the render error, hence 3.
  for (const std::string& m : capture.messages(Level::Info)) logged += m.starts_with("Error: Failed to write") ? 1 : 0;
  EXPECT_EQ(logged, 3u);
}

TEST(Build, FailingHandlerIsLoggedAndTheBuildSucceeds) {
  Project p;
  Harness h("result html=/o/index.html\n");
  h.open_result = support::Error("`xdg-open` exited with status 4");
  BuildCmd cmd = build_of(p);
  cmd.open.emplace();
  support::log::Capture capture;
  // The documentation is already built when the handler fails, so the failure goes to the log at
  // Error level and the status stays a success.
  EXPECT_TRUE(run_build(cmd, h.context).ok());
  EXPECT_EQ(capture.messages(Level::Error),
            std::vector<std::string>{"Failed to open /o/index.html\n`xdg-open` exited with status 4"});
}

// The order is option, then variable, then machine. With option 4 the unusable "word" causes no
// warning, because the variable is not consulted; without the option the same text does.
TEST(Build, JobsSettledFromOptionEnvironmentOrMachine) {
  struct Case {
    std::optional<uint64_t> option;
    const char* env;  // nullptr: unset
    bool warns;
  };
  // A recording generator would show the count; the warning shows whether
  // the variable was read at all.
  const Case cases[] = {{4, "word", false}, {std::nullopt, "word", true}, {std::nullopt, " 6 ", false}};
  // The variable belongs to the whole process and is removed at the end of each round. The checks
  // in between are EXPECTs, since a failing ASSERT would return with it still set and disturb
  // later tests.
  for (const Case& c : cases) {
    Project p;
    Harness h("");
    ::setenv("LUMENAR_JOBS", c.env, 1);
    BuildCmd cmd = build_of(p);
    cmd.jobs = c.option;
    support::log::Capture capture;
    EXPECT_TRUE(run_build(cmd, h.context).ok());
    EXPECT_EQ(capture.contains("Failed to parse environment variable `LUMENAR_JOBS`"), c.warns);
    ::unsetenv("LUMENAR_JOBS");
  }
}

// The limit is four jobs per core: on 8 cores 32 passes unchanged and 33 becomes 32. A core count
// of 0 is treated as one core, which gives 4.
TEST(Jobs, CappedAtAFewPerCoreWithAWarning) {
  struct Case {
    uint64_t requested;
    uint64_t cores;
    uint64_t jobs;
    const char* warning;  // "" for none
  };
  const Case cases[] = {
      {1, 8, 1, ""},
      {32, 8, 32, ""},
      {33, 8, 32, "--jobs asks for 33 jobs; using 32 (4 per processor core)"},
      {100000, 2, 8, "--jobs asks for 100000 jobs; using 8 (4 per processor core)"},
      {UINT64_MAX, 0, 4, "--jobs asks for 18446744073709551615 jobs; using 4 (4 per processor core)"},
  };
  for (const Case& c : cases) {
    // The last argument only names where the number came from, so that the warning points at the
    // option or at the variable.
    const SettledJobs s = cap_jobs(c.requested, c.cores, "--jobs");
    EXPECT_EQ(s.jobs, c.jobs) << c.requested;
    EXPECT_EQ(s.warning.value_or(""), c.warning) << c.requested;
  }
  // A build asked for more shows the warning and goes on.
  Project p;
  Harness h("result html=/o/index.html\n");
  BuildCmd cmd = build_of(p);
  cmd.jobs = 100000;
  EXPECT_TRUE(run_build(cmd, h.context).ok());
  // The text stops after "using " because the number that follows depends on the cores of the
  // machine running the test.
  EXPECT_NE(h.console.text().find("Warning: --jobs asks for 100000 jobs; using "), std::string::npos)
      << h.console.text();
  ::setenv("LUMENAR_JOBS", "100000", 1);
  // A second harness starts with an empty console, so the warning found below cannot be left over
  // from the build above. build_of sets no jobs, which makes the variable count.
  Harness env("result html=/o/index.html\n");
  EXPECT_TRUE(run_build(build_of(p), env.context).ok());
  ::unsetenv("LUMENAR_JOBS");
  EXPECT_NE(env.console.text().find("Warning: LUMENAR_JOBS asks for 100000 jobs"), std::string::npos)
      << env.console.text();
}

TEST(Commands, MissingProjectFileStartsNothing) {
  platform::fs::TempDir empty;
  // Should the generator start after all, this panic would replace the expected manifest error.
  Harness h("panic the generator must not run\n");
  BuildCmd build;
  build.manifest_path = empty / "None.lmproj";
  CheckCmd check;
  check.manifest_path = empty / "None.lmproj";
  support::Status b = run_build(build, h.context);
  support::Status c = run_check(check, h.context);
  ASSERT_FALSE(b.ok());
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(b.error().message(), "Failed to read manifest file '" + (empty / "None.lmproj") + "'");
  // The project file is loaded before the Ctrl-C handler is installed, and the error is returned
  // without being printed.
  EXPECT_TRUE(h.handlers.empty());
  EXPECT_EQ(h.console.text(), "");
}

TEST(Commands, SourceMissingFailsInTheWorker) {
  platform::fs::TempDir dir;
  // Written by hand because Project offers no way to name another source. The manifest itself is
  // readable, so the failure comes later than in the test above: the handler is already installed,
  // and the message shows the backslash turned into a slash.
  commands_write(dir / "Docs.lmproj", manifest_text(html_output(true, "h"), "Src\\Gone.dpr"));
  Harness h("");
  CheckCmd check;
  check.manifest_path = dir / "Docs.lmproj";
  support::Status s = run_check(check, h.context);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "File not found: " + (dir / "Src/Gone.dpr"));
  EXPECT_EQ(h.handlers.size(), 1u);
}

TEST(Check, ProblemsCountedAndReported) {
  struct Case {
    std::string name;
    std::string script;
    bool allow;
    bool quiet;
    std::string error;
    std::string console;  // the console is not a terminal: diagnostics and the end, plain
  };
  // Two plain warnings and one unresolved cref. Allowing that lint removes the third from the
  // console as well as from the count, so the same script gives 3 errors or 2.
  const std::string three = "analyzing 1\nparsing Shapes /p/Shapes.dpr\nwarning one\nwarning two\nwarning-cref three\n";
  const Case cases[] = {
      {"three bad comments", three, false, false, "3 errors found.",
       "Warning: one\nWarning: two\nWarning: three\n"},
      {"allowed unresolved crefs are not counted", three, true, false, "2 errors found.",
       "Warning: one\nWarning: two\n"},
      {"quiet shows the warnings", three, false, true, "3 errors found.",
       "Warning: one\nWarning: two\nWarning: three\n"},
      {"clean", "analyzing 1\nparsing Shapes /p/Shapes.dpr\n", false, false, "",
       "    Finished checking 'Shapes' in 0 seconds\n"},
  };
  for (const Case& c : cases) {
    Project p;
    Harness h(c.script);
    CheckCmd cmd;
    cmd.manifest_path = p.manifest();
    if (c.allow) cmd.allow = Lint::CrefUnresolved;
    cmd.quiet = c.quiet;
    support::log::Capture capture;
    support::Status s = run_check(cmd, h.context);
    if (c.error.empty()) {
      EXPECT_TRUE(s.ok()) << c.name;
      // On success the closing line goes to the log and to the console; after problems it appears
      // in neither, and the count is returned as the error instead.
      EXPECT_TRUE(capture.contains("Finished checking 'Shapes' in 0 seconds")) << c.name;
    } else {
      ASSERT_FALSE(s.ok()) << c.name;
      EXPECT_EQ(s.error().report(), c.error) << c.name;
      EXPECT_FALSE(capture.contains("Finished")) << c.name;
    }
    // This line is logged only: the exact console texts compared next do not contain it.
    EXPECT_TRUE(capture.contains("Checking " + p.manifest())) << c.name;
    EXPECT_EQ(h.console.text(), c.console) << c.name;
  }
}

TEST(Commands, CtrlCCancelsAtTheNextCheckPoint) {
  for (const bool build : {true, false}) {
    Project p;
    // The generator halts at wait-cancel until the flag is set. If it went on afterwards, the
    // panic would take the place of the cancellation error.
    Harness h("analyzing 1\nwait-cancel\npanic never reached\n");
    // The handler's flag is set from another thread, as a signal would.
    h.context.install_ctrlc = [&h](CancelFlag f) {
      h.handlers.push_back(f);
      // The thread is detached and may outlast the test body, so it holds its own copy of the flag
      // and touches nothing of the harness.
      std::thread([f] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        f->store(true);
      }).detach();
    };
    support::Status s = build ? run_build(build_of(p), h.context) : [&] {
      CheckCmd cmd;
      cmd.manifest_path = p.manifest();
      return run_check(cmd, h.context);
    }();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().report(), "The operation was canceled");
    // Cancellation can be told from other failures by this query, without comparing the text.
    EXPECT_TRUE(lumenar::errors::is_canceled(s.error()));
  }
}

// The first output of the wanted type is taken whether active or not, hence "first" in the second
// case. Relative paths are joined to the project folder with backslashes turned into slashes and
// ".." kept as written; absolute paths stay unchanged.
TEST(Open, TargetOfEachKind) {
  struct Case {
    std::string outputs;
    OutputFormat format;
    std::string target;  // relative to the project folder, or the error
  };
  const Case cases[] = {
      {html_output(true, "out\\html"), OutputFormat::Html, "out/html/index.html"},
      {html_output(false, "first") + html_output(true, "second"), OutputFormat::Html, "first/index.html"},
      {chm_output(false, "..\\Help\\S.chm") + html_output(true, "h"), OutputFormat::Chm, "../Help/S.chm"},
      {html_output(true, "/srv/docs"), OutputFormat::Html, "/srv/docs/index.html"},
      {html_output(true, "h"), OutputFormat::Chm, "error: Missing CHM output in the manifest {}"},
      {chm_output(true, "c.chm"), OutputFormat::Html, "error: Missing HTML output in the manifest {}"},
  };
  for (const Case& c : cases) {
    Project p(c.outputs);
    auto loaded = manifest::load_manifest(p.manifest());
    ASSERT_TRUE(loaded.ok());
    support::Result<std::string> target = open_target(*loaded, p.manifest(), c.format);
    if (c.target.starts_with("error: ")) {
      ASSERT_FALSE(target.ok()) << c.outputs;
      // "error: " has 7 characters. What remains is itself a format string, because the project's
      // path is not known until the temporary folder exists; fmt::runtime is needed as the text is
      // no compile-time constant.
      EXPECT_EQ(target.error().report(), fmt::format(fmt::runtime(c.target.substr(7)), p.manifest()));
    } else if (c.target.starts_with("/")) {
      EXPECT_EQ(*target, c.target);
    } else {
      EXPECT_EQ(*target, p.dir.path() + "/" + c.target) << c.outputs;
    }
  }
}

TEST(Open, OpensWithTheHandlerAndReturnsItsFailure) {
  // The output is inactive on purpose: that flag does not keep it from being opened.
  Project p(chm_output(false, "S.chm"));
  Harness h("");
  OpenCmd cmd;
  cmd.manifest_path = p.manifest();
  cmd.output_format = OutputFormat::Chm;
  EXPECT_TRUE(run_open(cmd, h.context).ok());
  EXPECT_EQ(h.opened, std::vector<std::string>{p.dir / "S.chm"});
  h.open_result = support::Error("`xdg-open` exited with status 2");
  // Unlike in a build, where a failed handler is only logged, opening is the whole task here, so
  // the same failure becomes the command's own status.
  support::Status s = run_open(cmd, h.context);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().report(), "`xdg-open` exited with status 2");
  EXPECT_TRUE(h.handlers.empty());
}

}  // namespace
}  // namespace lumenar::cli
