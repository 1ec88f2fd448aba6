// `build --open` and `open` as a user runs them, with a stand-in `xdg-open`
// first on PATH that records what it was asked to open, and a worker that
// panics. The program is the real entry with the scripted generator
// (LUMENAR_FAKE_SCRIPT).

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "lumenar/cli/tests/spawn.h"
#include "lumenar/manifest/load.h"
#include "platform/fs/temp_dir.h"

namespace lumenar::cli {
namespace {

using test_support::Finished;
using test_support::spawn;
using test_support::SpawnOptions;

constexpr const char* kOpenDouble = LUMENAR_DOUBLE_EXE;

// A file that doesn't exist reads as an empty string, because nothing is inserted into the stream.
// `opened()` depends on this: the cases in which nothing is opened expect "".
std::string read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Parent folders are created first, since an ofstream doesn't create them. An existing file is
// replaced.
void open_write(const std::string& path, std::string_view text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

// Whole-text match in which '*' stands for any run of characters, even an empty one. On a mismatch
// it goes back to the latest star and lets it take one more character. With text "aXbb" and
// pattern "a*b", the star first takes "X", then "Xb", and the last 'b' ends both. The star test
// comes before the literal one, so a '*' in the text can't use up the wildcard.
bool glob(std::string_view text, std::string_view pattern) {
  size_t t = 0, p = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Anything but stars left in the pattern is a mismatch, so an empty pattern accepts only empty
  // text. Cases with an empty `err` therefore demand a silent standard error.
  return p == pattern.size();
}

// A project folder below a scratch root, the stand-in handler in root/bin.
struct Scratch {
  platform::fs::TempDir root{"lumenar-open"};
  Scratch() {
    const std::string src = std::string(LUMENAR_CLI_TESTDATA) + "/docs";
    std::filesystem::copy(src, root / "proj", std::filesystem::copy_options::recursive);
    // The script appends its first argument to the file named by OPENED, so a second call would
    // show as a second line. It records before it exits, which is why a failing handler still
    // leaves its path.
    open_write(root / "bin/xdg-open",
          "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$OPENED\"\n[ -n \"$OPEN_STATUS\" ] && echo 'no handler' >&2\n"
          "exit ${OPEN_STATUS:-0}\n");
    ::chmod((root / "bin/xdg-open").c_str(), 0755);
    // Gives a folder that exists but holds no program, for the run without a handler.
    open_write(root / "empty/.keep", "");
    // The same project without its CHM output.
    std::string text = read(root / "proj/Docs.lmproj");
    const size_t from = text.find("    <Output Type=\"CHM\">");
    // The 10 covers the nine characters of "</Output>" and the line break after it.
    const size_t to = text.find("</Output>", from) + 10;
    open_write(root / "proj/NoChm.lmproj", text.erase(from, to - from));
  }
  SpawnOptions options(std::string script, std::string open_status = "") const {
    open_write(root / "script", script);
    SpawnOptions o;
    o.env = {{"LUMENAR_FAKE_SCRIPT", root / "script"},
             {"OPENED", root / "opened"},
             {"PATH", root / "bin:/usr/bin:/bin"}};
    // Without the variable the script prints nothing on standard error and exits with 0.
    if (!open_status.empty()) o.env["OPEN_STATUS"] = open_status;
    // Relative manifest paths such as proj/Docs.lmproj start here. The root itself holds no
    // project file, which the last case of the table needs.
    o.cwd = root.path();
    return o;
  }
  std::string opened() const { return read(root / "opened"); }
};

TEST(OpenProgram, WhatIsOpenedAndWhatHappensWhenItFails) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string script;
    std::string open_status;
    int status;
    std::string err;     // glob; {root} stands for the scratch root
    std::string opened;  // the same
  };
  // Handler status 3 makes `open` end with 1 but leaves `build --open` at 0. In the last case the
  // script would panic if the generator ran, so the expected error also shows that it never
  // started.
  const Case cases[] = {
      {"open html: the output folder under the project file's folder",
       {"open", "-f", "html", "--manifest-path", "proj/Docs.lmproj"}, "", "", 0, "", "{root}/proj/out/html/index.html\n"},
      {"open chm", {"open", "-f", "chm", "--manifest-path", "proj/Docs.lmproj"}, "", "", 0, "",
       "{root}/proj/out/Shapes.chm\n"},
      {"open chm without a CHM output", {"open", "-f", "chm", "--manifest-path", "proj/NoChm.lmproj"}, "", "", 1,
       "Error: Missing CHM output in the manifest {root}/proj/NoChm.lmproj\n", ""},
      {"open: a failing handler fails the command", {"open", "-f", "html", "--manifest-path", "proj/Docs.lmproj"}, "",
       "3", 1, "no handler\nError: `xdg-open` exited with status 3\n", "{root}/proj/out/html/index.html\n"},
      {"build --open", {"build", "--open", "--manifest-path", "proj/Docs.lmproj"}, "result html=/site/index.html\n", "",
       0, "", "/site/index.html\n"},
      {"build --open --dry-run opens nothing", {"build", "--open", "--dry-run", "--manifest-path", "proj/Docs.lmproj"},
       "result html=/site/index.html\n", "", 0, "", ""},
      {"build --open: a failing handler is logged, the build succeeds",
       {"build", "--open", "-q", "--manifest-path", "proj/Docs.lmproj"}, "result html=/site/index.html\n", "3", 0,
       "no handler\nERROR Failed to open /site/index.html\n    `xdg-open` exited with status 3\n", "/site/index.html\n"},
      {"the worker panics", {"check", "--manifest-path", "proj/Docs.lmproj"}, "analyzing 1\npanic query stack taken\n",
       "", 1, "panicked at *fake_generator.cpp:*:*:\nquery stack taken\nError: query stack taken\n", ""},
      {"a cycle of queries reaches the worker's top", {"check", "--manifest-path", "proj/Docs.lmproj"},
       "analyzing 1\ncycle while listing the units of /s/P.dpr\n", "", 1,
       "Error: cycle in the queries package_units(1) -> package_resolve_unit(4) -> package_units(1) while listing the "
       "units of /s/P.dpr\n",
       ""},
      {"no project file: nothing starts", {"build", "--open"}, "panic must not run\n", "", 1,
       "Error: No lmproj file found in current dir '{root}'\n" + std::string(manifest::kNoManifestHint) + "\n", ""},
  };
  for (const Case& c : cases) {
    // A new root for each case, so the record of opened paths starts out empty.
    Scratch s;
    auto fill = [&](std::string text) {
      // Replaces every "{root}", six characters long, searching from the start again after each
      // one.
      for (size_t at; (at = text.find("{root}")) != std::string::npos;) text.replace(at, 6, s.root.path());
      return text;
    };
    Finished r = spawn(kOpenDouble, c.args, s.options(c.script, c.open_status));
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    EXPECT_TRUE(glob(r.err, fill(c.err))) << c.name << "\n" << r.err;
    EXPECT_EQ(s.opened(), fill(c.opened)) << c.name;
  }

  // Without any handler on PATH.
  Scratch s;
  SpawnOptions o = s.options("");
  o.env["PATH"] = s.root / "empty";
  Finished r = spawn(kOpenDouble, {"open", "-f", "html", "--manifest-path", "proj/Docs.lmproj"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: No program to open files with: `xdg-open` is not on PATH\n");
}

}  // namespace
}  // namespace lumenar::cli
