/*
 * Checks the read-only FileSystem interface against a disk-backed and an in-memory implementation.
 * The parameterised tests run once per implementation on the same small tree: a fixture holds the
 * file system, its root and a function that adds files later, so a test body need not know which
 * one it has. The tests after them use real links, pipes, folder times and threads on the disk one
 * alone, and the last covers removal in the in-memory one. Expected error texts are compared
 * whole, so wording, path spelling and error numbers are part of what is fixed here.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/linux_file_system.h"
#include "platform/fs/memory_file_system.h"
#include "platform/fs/temp_dir.h"

namespace platform::fs {
namespace {

// Read limit given to both implementations. It is inclusive: 16 bytes are read and 17 are refused,
// so cap.bin, over.bin and the message expected in ReadErrors must change along with it.
constexpr uint64_t kCap = 16;

// The same tree in both implementations:
//   <root>/Src/Unit1.pas, <root>/Src/Sub/Inc.INC, <root>/cap.bin (16 bytes),
//   <root>/over.bin (17 bytes), <root>/bad.txt (not UTF-8), <root>/Empty/
struct Fixture {
  // For the in-memory case `add` keeps a raw pointer to this object, so `add` must not be called
  // once it is gone. Moving the Fixture is fine, as the object itself stays at its address.
  std::unique_ptr<FileSystem> fs;
  std::string root;  // written with this system's separators
  // Writes `rel`, given without a leading separator, below the root; an existing file gets the new
  // contents.
  std::function<void(const std::string& rel, const std::string& contents)> add;
};

// The stream is a temporary, so it is flushed and closed by the end of the statement and the next
// line can read the file. It truncates an old file, does not create folders, and a failure shows
// only in the later expectations.
void write_file(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

// Contents are C strings, so a zero byte would cut them short. The bad.txt literal is in two
// pieces because a hex escape takes every hex digit that follows, and `c` is one.
const std::pair<const char*, const char*> kFiles[] = {
    {"Src/Unit1.pas", "unit Unit1;"},
    {"Src/Sub/Inc.INC", "{$I}"},
    {"cap.bin", "0123456789abcdef"},
    {"over.bin", "0123456789abcdefg"},
    {"bad.txt", "ab\xFF"
                "c"},
};

// The folders are made first, parent before child, since write_file needs them to exist. The
// Fixture does not own the folder: `tmp` has to outlive it.
Fixture make_linux(platform::fs::TempDir& tmp) {
  ::mkdir((tmp.path() + "/Src").c_str(), 0755);
  ::mkdir((tmp.path() + "/Src/Sub").c_str(), 0755);
  ::mkdir((tmp.path() + "/Empty").c_str(), 0755);
  for (auto [rel, contents] : kFiles) write_file(tmp.path() + "/" + rel, contents);
  std::string root = tmp.path();
  return {std::make_unique<LinuxFileSystem>(Options{kCap}), root,
          [root](const std::string& rel, const std::string& contents) { write_file(root + "/" + rel, contents); }};
}

// Mixes both separators on purpose of the path rules under test; the root and the Src folders are
// never added by hand but come into being as parents of the files.
Fixture make_memory() {
  auto fs = std::make_unique<MemoryFileSystem>(Options{kCap});
  const std::string root = "C:\\work";
  for (auto [rel, contents] : kFiles) fs->add_file(root + "\\" + rel, contents);
  fs->add_dir(root + "/Empty");
  // Taken before the return statement: its braces are evaluated left to right, so `fs` is already
  // empty when the lambda is built.
  MemoryFileSystem* raw = fs.get();
  return {std::move(fs), root,
          [raw, root](const std::string& rel, const std::string& contents) { raw->add_file(root + "/" + rel, contents); }};
}

// The parameter is true for the in-memory implementation and false for the disk one.
class FileSystemTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { fx_ = GetParam() ? make_memory() : make_linux(tmp_); }
  // Joins without adding a separator, so `rel` must start with one; this lets a test choose which
  // kind.
  std::string at(std::string_view rel) const { return fx_.root + std::string(rel); }
  const FileSystem& fs() const { return *fx_.fs; }

  // Declared before fx_ so that it is destroyed after it: the file system goes first, then the
  // folder below it. It is created in the in-memory runs too, where it stays unused.
  TempDir tmp_{"lumenar-fs"};
  Fixture fx_;
};

TEST_P(FileSystemTest, ReadsWithEitherSeparatorAndAnyCase) {
  const char* spellings[] = {"/Src/Unit1.pas", "\\Src\\Unit1.pas", "/src/UNIT1.PAS", "\\sRc/unit1.pas",
                             "/Src/./Sub/../Unit1.pas", "//Src//Unit1.pas"};
  for (const char* rel : spellings) {
    support::Result<std::string> text = fs().read_utf8(at(rel));
    ASSERT_TRUE(text.ok()) << rel << ": " << text.error().message();
    EXPECT_EQ(*text, "unit Unit1;") << rel;
  }
  EXPECT_EQ(fs().read_bytes(at("/SRC/SUB/inc.inc")).value(), "{$I}");
}

TEST_P(FileSystemTest, ReadErrors) {
  struct C {
    std::string rel;
    std::string reason;
  };
  const C cases[] = {
      {"/Src/Missing.pas", "No such file or directory (os error 2)"},
      {"/Nowhere/Unit1.pas", "No such file or directory (os error 2)"},
      {"/Src", "not a regular file"},
      {"/over.bin", "larger than the limit of 16 bytes"},
  };
  for (const C& c : cases) {
    support::Result<std::string> r = fs().read_bytes(at(c.rel));
    ASSERT_FALSE(r.ok()) << c.rel;
    // The message quotes the path as the caller spelled it, not the stored spelling.
    EXPECT_EQ(r.error().message(), "Failed to read file `" + at(c.rel) + "` (" + c.reason + ")");
  }
  EXPECT_EQ(fs().read_bytes(at("/cap.bin")).value(), "0123456789abcdef");
  EXPECT_EQ(fs().read_bytes(at("/bad.txt")).value(), "ab\xFF" "c");
  // The same file passes read_bytes above and fails only here, where the text is decoded. The
  // offset counts from zero: `a` is 0, `b` is 1, the bad byte is 2.
  support::Result<std::string> bad = fs().read_utf8(at("/bad.txt"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "Failed to read file `" + at("/bad.txt") + "` (invalid UTF-8 at byte 2)");
}

TEST_P(FileSystemTest, Kinds) {
  struct C {
    const char* rel;
    bool exists, file, dir;
  };
  // A trailing separator is accepted after a folder but makes a file's path name nothing, just as
  // a further component below a file does.
  const C cases[] = {
      {"/src/unit1.PAS", true, true, false},
      {"\\SRC", true, false, true},
      {"/src/sub/", true, false, true},
      {"/empty", true, false, true},
      {"/src/unit2.pas", false, false, false},
      {"/src/unit1.pas/x", false, false, false},
      {"/Src/Unit1.pas/", false, false, false},
      {"/src/unit1.pas\\", false, false, false},
  };
  for (const C& c : cases) {
    EXPECT_EQ(fs().exists(at(c.rel)), c.exists) << c.rel;
    EXPECT_EQ(fs().is_file(at(c.rel)), c.file) << c.rel;
    EXPECT_EQ(fs().is_dir(at(c.rel)), c.dir) << c.rel;
  }
}

TEST_P(FileSystemTest, ListsDirectories) {
  support::Result<std::vector<DirEntry>> src = fs().list_dir(at("\\src"));
  ASSERT_TRUE(src.ok()) << src.error().message();
  // The vector comparison depends on order, so the listing must come back with Sub before
  // Unit1.pas, in stored spelling although the folder was asked for as `src`.
  EXPECT_EQ(*src, (std::vector<DirEntry>{{"Sub", EntryKind::Directory}, {"Unit1.pas", EntryKind::File}}));
  EXPECT_EQ(fs().list_dir(at("/EMPTY")).value(), std::vector<DirEntry>{});

  support::Result<std::vector<DirEntry>> missing = fs().list_dir(at("/none"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "Failed to read directory `" + at("/none") + "` (No such file or directory (os error 2))");
  support::Result<std::vector<DirEntry>> file = fs().list_dir(at("/cap.bin"));
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().message(),
            "Failed to read directory `" + at("/cap.bin") + "` (Not a directory (os error 20))");
}

TEST_P(FileSystemTest, ResolveGivesStoredSpelling) {
  std::optional<std::string> found = fs().resolve(at("/src/sub/INC.inc"));
  ASSERT_TRUE(found.has_value());
  // Only the tail is compared, because the root and the separators differ between the
  // implementations.
  EXPECT_TRUE(found->ends_with("Src/Sub/Inc.INC") || found->ends_with("Src\\Sub\\Inc.INC")) << *found;
  EXPECT_EQ(fs().resolve(at("/src/none.inc")), std::nullopt);
}

TEST_P(FileSystemTest, SeesFilesAddedAfterALookup) {
  // The failed lookup has to come first: it gives the file system a chance to remember the folder
  // without the file, which the read below must not be misled by.
  EXPECT_FALSE(fs().exists(at("/src/Unit2.PAS")));
  fx_.add("Src/unit2.pas", "unit Unit2;");
  EXPECT_EQ(fs().read_bytes(at("/src/Unit2.PAS")).value(), "unit Unit2;");
}

// A stamp tells a rewritten file from the one read before, without reading.
TEST_P(FileSystemTest, StampsChangeWithTheFile) {
  const std::optional<FileStamp> before = fs().stamp(at("/src/UNIT1.pas"));
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(before->size, 11u);
  EXPECT_EQ(fs().stamp(at("/Src/Unit1.pas")), before) << "the same file, the same stamp";
  // The size grows from 11 to 22 bytes, so the stamps differ even if both writes fall within one
  // tick of the file clock.
  fx_.add("Src/Unit1.pas", "unit Unit1; { longer }");
  const std::optional<FileStamp> after = fs().stamp(at("/Src/Unit1.pas"));
  ASSERT_TRUE(after.has_value());
  EXPECT_NE(after, before);
  EXPECT_EQ(after->size, 22u);
  EXPECT_EQ(fs().stamp(at("/Src/Missing.pas")), std::nullopt);
  EXPECT_EQ(fs().stamp(at("/Src")), std::nullopt) << "a folder has none";
}

INSTANTIATE_TEST_SUITE_P(Both, FileSystemTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Memory" : "Linux"; });

class LinuxOnly : public ::testing::Test {
 protected:
  TempDir tmp_{"lumenar-fs"};
  // Built anew for each test, so no listing is carried over from another one.
  LinuxFileSystem fs_{Options{kCap}};
};

TEST_F(LinuxOnly, RefusesWhatIsNotARegularFile) {
  const std::string fifo = tmp_.path() + "/pipe";
  // Opening a pipe for reading normally blocks until a writer appears, so an implementation that
  // simply opened it would hang here instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  support::Result<std::string> r = fs_.read_bytes(fifo);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Failed to read file `" + fifo + "` (not a regular file)");
  EXPECT_FALSE(fs_.is_file(fifo));
  EXPECT_TRUE(fs_.exists(fifo));

  ASSERT_EQ(::symlink("pipe", (tmp_.path() + "/link").c_str()), 0);
  write_file(tmp_.path() + "/target.txt", "t");
  ASSERT_EQ(::symlink("target.txt", (tmp_.path() + "/tlink").c_str()), 0);
  EXPECT_EQ(fs_.read_bytes(tmp_.path() + "/TLINK").value(), "t");
  // Kinds are those of the link targets: a link to the pipe is Other, a link to a text file is
  // File.
  EXPECT_EQ(fs_.list_dir(tmp_.path()).value(),
            (std::vector<DirEntry>{{"link", EntryKind::Other},
                                   {"pipe", EntryKind::Other},
                                   {"target.txt", EntryKind::File},
                                   {"tlink", EntryKind::File}}));
}

TEST_F(LinuxOnly, ExactNameWinsAndAmbiguityIsResolvedByByteOrder) {
  write_file(tmp_.path() + "/a.txt", "lower");
  write_file(tmp_.path() + "/A.TXT", "upper");
  EXPECT_EQ(fs_.read_bytes(tmp_.path() + "/a.txt").value(), "lower");
  EXPECT_EQ(fs_.read_bytes(tmp_.path() + "/A.TXT").value(), "upper");
  // Neither name matches exactly, so the first in byte order is taken: `A` (0x41) sorts before `a`
  // (0x61). The test needs a temporary folder on a case-sensitive file system.
  EXPECT_EQ(fs_.read_bytes(tmp_.path() + "/a.TXT").value(), "upper");
}

TEST_F(LinuxOnly, CachedListingFollowsDirectoryChanges) {
  ASSERT_EQ(::mkdir((tmp_.path() + "/Dir").c_str(), 0755), 0);
  write_file(tmp_.path() + "/Dir/One.pas", "1");
  // An old modification time makes the first listing a trusted cache entry.
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  // Must follow the write of One.pas, since creating a file updates the folder's modification time
  // and would undo the old date.
  ASSERT_EQ(::utimensat(AT_FDCWD, (tmp_.path() + "/Dir").c_str(), old, 0), 0);
  EXPECT_TRUE(fs_.is_file(tmp_.path() + "/dir/one.PAS"));
  // A miss that is answered from the folder's listing; the write below changes the folder's time,
  // which is what must make that listing stale.
  EXPECT_FALSE(fs_.is_file(tmp_.path() + "/dir/two.PAS"));
  write_file(tmp_.path() + "/Dir/Two.pas", "2");
  EXPECT_EQ(fs_.read_bytes(tmp_.path() + "/dir/two.PAS").value(), "2");
  // Comes so soon after the previous change that the folder's modification time may look the same;
  // the removal must show all the same.
  ASSERT_EQ(::unlink((tmp_.path() + "/Dir/One.pas").c_str()), 0);
  EXPECT_FALSE(fs_.exists(tmp_.path() + "/dir/one.PAS"));
}

// A missing name is looked for in its folder, the folders above it only
// as far as they are missing too: every shape of path a walk from the root
// handled resolves the same.
TEST_F(LinuxOnly, MissingNamesAnywhereInThePath) {
  const std::string t = tmp_.path();
  ASSERT_EQ(::mkdir((t + "/Dir").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((t + "/Dir/Sub").c_str(), 0755), 0);
  write_file(t + "/Dir/Sub/Unit1.pas", "u");
  ASSERT_EQ(::symlink("Dir/Sub", (t + "/Link").c_str()), 0);
  struct Case {
    std::string path;
    std::optional<std::string> resolved;  // relative to the folder
    std::string error;                    // read_bytes's reason when not a file
  };
  const std::string missing = "No such file or directory (os error 2)";
  const std::string not_dir = "Not a directory (os error 20)";
  // The resolved path keeps `.`, `..` and link names as given and corrects only the case, while
  // doubled and trailing separators are dropped: `//dir//sub/./unit1.pas` gives
  // `/Dir/Sub/./Unit1.pas`. A path that goes on past a file reports not_dir, one with an absent
  // name reports missing.
  const Case cases[] = {
      {"/Dir/Sub/UNIT1.PAS", "/Dir/Sub/Unit1.pas", ""},
      {"/dir/Sub/Unit1.pas", "/Dir/Sub/Unit1.pas", ""},
      {"/DIR/SUB/unit1.pas", "/Dir/Sub/Unit1.pas", ""},
      {"\\dir\\sub\\unit1.PAS", "/Dir/Sub/Unit1.pas", ""},
      {"//dir//sub/./unit1.pas", "/Dir/Sub/./Unit1.pas", ""},
      {"/dir/sub/../SUB/unit1.pas", "/Dir/Sub/../Sub/Unit1.pas", ""},
      {"/link/UNIT1.pas", "/Link/Unit1.pas", ""},
      {"/LINK/unit1.pas", "/Link/Unit1.pas", ""},
      {"/dir/SUB/", "/Dir/Sub", "not a regular file"},
      {"/dir/sub/Unit2.pas", std::nullopt, missing},
      {"/dir/nowhere/unit1.pas", std::nullopt, missing},
      {"/nowhere/sub/unit1.pas", std::nullopt, missing},
      {"/dir/sub/unit1.pas/", std::nullopt, not_dir},
      {"/Dir/Sub/Unit1.pas/x", std::nullopt, not_dir},
      {"/dir/sub/unit1.pas/x", std::nullopt, not_dir},
  };
  for (const Case& c : cases) {
    std::optional<std::string> r = fs_.resolve(t + c.path);
    EXPECT_EQ(r, c.resolved ? std::optional<std::string>(t + *c.resolved) : std::nullopt) << c.path;
    support::Result<std::string> bytes = fs_.read_bytes(t + c.path);
    if (c.error.empty()) {
      // On failure the error text is compared with `u`, so the output shows the reason and the
      // remaining cases still run.
      EXPECT_EQ(bytes.ok() ? *bytes : bytes.error().message(), "u") << c.path;
    } else {
      ASSERT_FALSE(bytes.ok()) << c.path;
      EXPECT_EQ(bytes.error().message(), "Failed to read file `" + t + c.path + "` (" + c.error + ")") << c.path;
    }
  }
}

// Lookups from many threads at once, some of them reading the folder again
// (its listing is not trusted within a second of a change), agree.
TEST_F(LinuxOnly, LookupsFromManyThreads) {
  const std::string t = tmp_.path();
  ASSERT_EQ(::mkdir((t + "/Dir").c_str(), 0755), 0);
  for (int i = 0; i < 50; ++i) write_file(t + "/Dir/Unit" + std::to_string(i) + ".pas", std::to_string(i));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int n = 0; n < 4; ++n)
    threads.emplace_back([&, n] {
      for (int round = 0; round < 20; ++round)
        for (int i = 0; i < 50; ++i) {
          // Threads with odd and even `n` ask for the same file in different spellings: for `i` 0,
          // thread 0 uses `/DIR/unit0.PAS` and thread 1 `/dir/UNIT0.PAS`.
          const std::string name = (i + n) % 2 ? "/dir/UNIT" : "/DIR/unit";
          support::Result<std::string> r = fs_.read_bytes(t + name + std::to_string(i) + ".PAS");
          if (!r.ok() || *r != std::to_string(i)) ++wrong;
          // No .pp file exists, so a hit is wrong; this sends misses through the lookup alongside
          // the reads.
          if (fs_.exists(t + name + std::to_string(i) + ".pp")) ++wrong;
        }
    });
  // Joining comes before the count is read, and before `t` and `wrong`, which the threads use by
  // reference, go out of scope.
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(LinuxOnly, WindowsPrefixesAreMissingNotErrors) {
  // Drive and share paths name nothing on this system and give the ordinary missing-file error,
  // with the path quoted unchanged.
  for (const char* p : {"C:\\Windows\\win.ini", "c:/x", "\\\\server\\share\\x", ""}) {
    EXPECT_FALSE(fs_.exists(p)) << p;
    support::Result<std::string> r = fs_.read_bytes(p);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), std::string("Failed to read file `") + p + "` (No such file or directory (os error 2))");
  }
}

TEST_F(LinuxOnly, RelativePathsFromTheWorkingDirectory) {
  // Tests run in this module's source folder.
  std::optional<std::string> found = fs_.resolve("cmakelists.TXT");
  ASSERT_TRUE(found.has_value());
  // A relative path resolves to a relative one, with neither the working folder nor `./` put in
  // front.
  EXPECT_EQ(*found, "CMakeLists.txt");
  EXPECT_TRUE(fs_.is_file("TESTS\\file_system_test.CPP"));
}

TEST(MemoryFileSystem, RemoveTakesTheWholeFolder) {
  MemoryFileSystem fs;
  fs.add_file("C:\\p\\a\\x.pas", "x");
  // Shares the leading text `C:\p\a` with the folder removed below, but is not inside it; a
  // removal by bare text prefix would take it too.
  fs.add_file("C:\\p\\ab.pas", "ab");
  fs.remove("c:/P/A");
  EXPECT_FALSE(fs.exists("C:\\p\\a"));
  EXPECT_FALSE(fs.exists("C:\\p\\a\\x.pas"));
  EXPECT_TRUE(fs.exists("C:\\p\\ab.pas"));
  // The parent folder stays after the removal, and is listed once although two files were added
  // under it.
  EXPECT_EQ(fs.list_dir("C:\\").value(), (std::vector<DirEntry>{{"p", EntryKind::Directory}}));
}

}  // namespace
}  // namespace platform::fs
