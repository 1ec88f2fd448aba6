/*
 * Checks the local file helpers against the real file system: exact reads, replacement by way of a
 * temporary file and a rename, locks and folder creation. Tests that create files do so in a
 * TempDir of their own and so share no paths, but the umask belongs to the whole process, so a
 * test that sets it puts the old one back. Both the returned status or message and the state left
 * on disk are compared, including leftover ".tmp" names. The expected error numbers are those of
 * Linux.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/fs/local_file.h"
#include "platform/fs/temp_dir.h"

namespace platform::fs {
namespace {

namespace stdfs = std::filesystem;

// A failed read gives "", just like an empty file, so compare the result with non-empty text.
std::string slurp(const std::string& path) { return platform::fs::read_local_file(path).value_or(""); }

// Names in `dir` that start with ".tmp".
std::vector<std::string> temporaries(const std::string& dir) {
  std::vector<std::string> out;
  // The iterator does not descend, so pass the very folder in which a temporary would be made; a
  // missing folder throws instead of giving an empty list.
  for (const auto& e : stdfs::directory_iterator(dir))
    if (e.path().filename().string().rfind(".tmp", 0) == 0) out.push_back(e.path().filename().string());
  // Directory order is unspecified, so comparing this list with a fixed one works for at most one
  // expected name.
  return out;
}

TEST(LocalFile, ReadsExactPathsAndRefusesFolders) {
  platform::fs::TempDir dir("lumenar-lf");
  std::ofstream(dir.path() + "/a.json", std::ios::binary) << "x\0y";
  auto ok = read_local_file(dir.path() + "/a.json");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, "x");

  // This needs a case-sensitive file system under the temporary folder, since only "a.json"
  // exists.
  auto missing = read_local_file(dir.path() + "/A.json");  // no case folding here
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
  auto folder = read_local_file(dir.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message(), "Is a directory (os error 21)");
  EXPECT_TRUE(is_local_file(dir.path() + "/a.json"));
  EXPECT_FALSE(is_local_file(dir.path()));
}

TEST(LocalFile, WriteReplacingCreatesFoldersAndLeavesNoTemporary) {
  platform::fs::TempDir dir("lumenar-lf");
  std::string folder = dir.path() + "/x/y";
  std::string path = folder + "/toolchains.json";
  // Neither "x" nor "y" exists yet, so the first call has to create both; the second one meets an
  // existing file and has to replace it.
  ASSERT_TRUE(write_replacing(path, "first").ok());
  ASSERT_TRUE(write_replacing(path, "second").ok());
  EXPECT_EQ(slurp(path), "second");
  EXPECT_TRUE(temporaries(folder).empty());
}

TEST(LocalFile, NewFileHasTheOrdinaryMode) {
  platform::fs::TempDir dir("lumenar-lf");
  // The umask is pinned because a new file's mode depends on it: 0666 without the bits of 022 is
  // 0644. A file left with the private 0600 usual for temporaries would fail.
  mode_t old = ::umask(022);
  std::string path = dir.path() + "/f";
  // The status is kept and asserted after the umask is restored, because a failing ASSERT leaves
  // the test at once and would skip the restore.
  auto st = write_replacing(path, "x");
  ::umask(old);
  ASSERT_TRUE(st.ok());
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // st_mode also holds the file type, which the mask removes.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// Failures come from wrong file types (tests may run as root, where
// permissions do not stop anything).
TEST(LocalFile, FailuresLeaveTheOldStateAndNoTemporary) {
  platform::fs::TempDir dir("lumenar-lf");
  // The folder of the path is a file.
  std::ofstream(dir.path() + "/plain", std::ios::binary) << "keep";
  // The folder has to be created before anything can be written in it, and mkdir answers EEXIST
  // (17) for a name taken by a plain file; opening a path below that file would give ENOTDIR (20)
  // instead.
  auto not_dir = write_replacing(dir.path() + "/plain/toolchains.json", "x");
  ASSERT_FALSE(not_dir.ok());
  EXPECT_EQ(not_dir.error().message(), "File exists (os error 17)");
  EXPECT_EQ(slurp(dir.path() + "/plain"), "keep");

  // A folder stands at the path: the rename fails.
  std::string target = dir.path() + "/toolchains.json";
  stdfs::create_directory(target);
  // The inner file shows that the folder was neither emptied nor replaced. Renaming a plain file
  // onto a folder fails with EISDIR even when the folder is empty.
  std::ofstream(target + "/inner", std::ios::binary) << "inner";
  auto rename = write_replacing(target, "x");
  ASSERT_FALSE(rename.ok());
  EXPECT_EQ(rename.error().message(), "failed to persist temporary file: Is a directory (os error 21)");
  EXPECT_TRUE(stdfs::is_directory(target));
  EXPECT_EQ(slurp(target + "/inner"), "inner");
  // The temporary already exists when the rename fails, so this checks the cleanup on that path.
  EXPECT_TRUE(temporaries(dir.path()).empty());
}

TEST(LocalFile, TakenNamesAreRetriedThenGivenUp) {
  platform::fs::TempDir dir("lumenar-lf");
  std::string path = dir.path() + "/toolchains.json";
  std::ofstream(path, std::ios::binary) << "old";
  std::ofstream(dir.path() + "/.tmpAAAAAA", std::ios::binary) << "someone else's";

  // First a taken name, then a free one.
  int calls = 0;
  // The third argument supplies the numbers that choose the letters of the temporary's name, zeros
  // giving "AAAAAA". Calls 0 to 5 return 0 and spell the taken name; from call 6 on the answer is
  // 1, so the next try gets another name.
  auto ok = write_replacing(path, "new", [&] { return calls++ < 6 ? 0u : 1u; });
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(slurp(path), "new");
  EXPECT_EQ(slurp(dir.path() + "/.tmpAAAAAA"), "someone else's");

  // With nothing but zeros the same taken name comes up again and again, so the call has to stop
  // after a limited number of tries.
  auto full = write_replacing(path, "newer", [] { return 0u; });
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error().message(), "too many temporary files exist at path \"" + dir.path() + "\"");
  EXPECT_EQ(slurp(path), "new");
  // The one name left is the file made above, which the failed call neither overwrote nor removed.
  EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{".tmpAAAAAA"});
}

TEST(LocalFile, TemporaryCreationErrorNamesTheQuotedPath) {
  // /proc refuses new files to everybody, root included.
  auto st = write_replacing("/proc/self/toolchains.json", "x");
  ASSERT_FALSE(st.ok());
  const std::string& m = st.error().message();
  // Only parts of the message are compared, because the letters after ".tmp" are not known
  // beforehand.
  EXPECT_NE(m.find(" (os error "), std::string::npos) << m;
  EXPECT_NE(m.find(" at path \"/proc/self/.tmp"), std::string::npos) << m;
}

// A file reached through links is replaced where it lies, links kept, and
// keeps its permission bits whatever the umask.
TEST(LocalFile, WriteReplacingWritesThroughLinksAndKeepsTheMode) {
  platform::fs::TempDir dir("lumenar-lf");
  const std::string shared = dir.path() + "/shared";
  stdfs::create_directories(shared);
  mode_t old_umask = ::umask(022);
  // A umask of 022 would cut 0666 down to 0644, so that round passes only if the old mode is
  // applied explicitly. 0600 would fail if the file got the ordinary mode, and 0751 covers execute
  // bits.
  for (mode_t mode : {mode_t{0600}, mode_t{0666}, mode_t{0751}}) {
    SCOPED_TRACE(mode);
    const std::string target = shared + "/toolchains.json";
    stdfs::remove(target);
    std::ofstream(target, std::ios::binary) << "old";
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    // The links of the previous round must go, as create_symlink throws on a taken name; remove
    // accepts a missing one, so the first round passes too.
    stdfs::remove(dir.path() + "/relative");
    stdfs::remove(dir.path() + "/absolute");
    // A relative link is resolved from the folder that holds it, so the chain runs from "absolute"
    // to "relative" to "shared/toolchains.json".
    stdfs::create_symlink("shared/toolchains.json", dir.path() + "/relative");
    stdfs::create_symlink(dir.path() + "/relative", dir.path() + "/absolute");

    auto st = write_replacing(dir.path() + "/absolute", "new");
    ASSERT_TRUE(st.ok()) << st.error().message();
    EXPECT_TRUE(stdfs::is_symlink(dir.path() + "/absolute"));
    EXPECT_TRUE(stdfs::is_symlink(dir.path() + "/relative"));
    EXPECT_EQ(slurp(target), "new");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
    // Both folders are searched, since a temporary could be left beside the real file or beside
    // the links.
    EXPECT_TRUE(temporaries(shared).empty());
    EXPECT_TRUE(temporaries(dir.path()).empty());
  }
  ::umask(old_umask);

  // A link to nothing yet: its target comes into being.
  stdfs::create_symlink("shared/new.json", dir.path() + "/dangling");
  ASSERT_TRUE(write_replacing(dir.path() + "/dangling", "made").ok());
  EXPECT_TRUE(stdfs::is_symlink(dir.path() + "/dangling"));
  EXPECT_EQ(slurp(shared + "/new.json"), "made");

  // Links in a circle: an error, nothing written.
  stdfs::create_symlink("b", dir.path() + "/a");
  stdfs::create_symlink("a", dir.path() + "/b");
  auto loop = write_replacing(dir.path() + "/a", "x");
  ASSERT_FALSE(loop.ok());
  EXPECT_EQ(loop.error().message(), "Too many levels of symbolic links (os error 40)");
  EXPECT_TRUE(stdfs::is_symlink(dir.path() + "/a"));
  EXPECT_TRUE(temporaries(dir.path()).empty());
}

TEST(LocalFile, FileLockIsExclusiveUntilDropped) {
  platform::fs::TempDir dir("lumenar-lf");
  const std::string path = dir.path() + "/toolchains.json.lock";
  auto first = FileLock::acquire(path, std::chrono::milliseconds(50));
  ASSERT_TRUE(first.ok()) << first.error().message();
  // Another open file description, as another process would have.
  auto second = FileLock::acquire(path, std::chrono::milliseconds(50));
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message(), "timed out after 50 ms waiting for the lock");
  *first = FileLock();
  auto third = FileLock::acquire(path, std::chrono::milliseconds(50));
  EXPECT_TRUE(third.ok());

  // A missing folder is an error for a lock, whereas write_replacing creates it.
  auto missing_folder = FileLock::acquire(dir.path() + "/none/x.lock", std::chrono::milliseconds(50));
  ASSERT_FALSE(missing_folder.ok());
  EXPECT_EQ(missing_folder.error().message(), "No such file or directory (os error 2)");
}

// A build's hold on its output folder: a second holder is refused at once
// and told who holds it; the file goes with the lock.
TEST(LocalFile, LockNamingItsHolderIsRefusedAtOnceAndRemovedWhenDropped) {
  platform::fs::TempDir dir("lumenar-lf");
  const std::string path = dir.path() + "/.lumenar.lock";
  auto first = FileLock::try_acquire_naming_holder(path);
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(slurp(path), std::to_string(::getpid()) + "\n");
  // Another open file description, as another build's.
  auto second = FileLock::try_acquire_naming_holder(path);
  ASSERT_FALSE(second.ok());
  // Both holders live in this process, so the refused one reads back its own process id.
  EXPECT_EQ(second.error().message(), "held by process " + std::to_string(::getpid()));
  *first = FileLock();
  EXPECT_FALSE(stdfs::exists(path));
  auto third = FileLock::try_acquire_naming_holder(path);
  EXPECT_TRUE(third.ok());
  // A holder that wrote no id yet is "another process".
  auto plain = FileLock::acquire(dir.path() + "/plain.lock", std::chrono::milliseconds(50));
  ASSERT_TRUE(plain.ok());
  auto unnamed = FileLock::try_acquire_naming_holder(dir.path() + "/plain.lock");
  ASSERT_FALSE(unnamed.ok());
  EXPECT_EQ(unnamed.error().message(), "held by another process");
}

TEST(LocalFile, CreateDirAllIsIdempotent) {
  platform::fs::TempDir dir("lumenar-lf");
  // The doubled and the trailing slash must not count as empty folder names.
  std::string deep = dir.path() + "/a//b/c/";
  ASSERT_TRUE(create_dir_all(deep).ok());
  EXPECT_TRUE(stdfs::is_directory(dir.path() + "/a/b/c"));
  EXPECT_TRUE(create_dir_all(deep).ok());
}

}  // namespace
}  // namespace platform::fs
