#include "platform/fs/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/fs/file_size_limit.h"
#include "platform/fs/temp_dir.h"

namespace platform::fs {
namespace {

using support::Result;
using support::Status;

bool is_dir(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(FileOps, CreateDirAll) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  ASSERT_TRUE(write_file(tmp / "file", "x").ok());
  struct Case {
    std::string path;
    std::string error;  // empty: success
  };
  const Case cases[] = {
      {tmp / "a/b/c", ""},
      {tmp / "a/b/c", ""},  // existing
      {tmp / "a\\d\\", ""},  // backslashes separate, a trailing one is fine
      {tmp / "file", "File exists (os error 17)"},
      {tmp / "file/sub", "Not a directory (os error 20)"},
      {"C:\\out", "No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    Status r = create_dir_all(c.path);
    EXPECT_EQ(r.ok() ? std::string() : r.error().message(), c.error) << c.path;
  }
  EXPECT_TRUE(is_dir(tmp / "a/b/c"));
  EXPECT_TRUE(is_dir(tmp / "a/d"));
}

// A file is created and filled at the path's on-disk spelling whether the
// path is short or long (held on the stack or not, around 512 bytes);
// Windows paths and the empty path name no file here.
TEST(FileOps, CreateAndFillFile) {
  TempDir tmp;
  const std::string deep = tmp / (std::string(200, 'd') + "/" + std::string(200, 'e'));
  const std::string deeper = deep + "/" + std::string(200, 'g');
  ASSERT_TRUE(create_dir_all(deeper).ok());
  // A path of `n` bytes, its last component shorter than the system's limit.
  const auto of_length = [&](std::size_t n) {
    const std::string& dir = n - deep.size() - 1 < 250 ? deep : deeper;
    return dir + "/" + std::string(n - dir.size() - 1, 'f');
  };
  struct Case {
    std::string path;
    std::string on_disk;  // empty: the path itself
    std::string error;    // empty: success
  };
  const Case cases[] = {
      {tmp / "sub\\name.html", tmp / "sub/name.html", ""},
      {of_length(511), "", ""},
      {of_length(512), "", ""},
      {of_length(700), "", ""},
      {tmp / "missing/x.html", "", "No such file or directory (os error 2)"},
      {"C:\\out\\x.html", "", "No such file or directory (os error 2)"},
      {"", "", "No such file or directory (os error 2)"},
  };
  ASSERT_TRUE(create_dir_all(tmp / "sub").ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.size());
    Result<CreatedFile> file = create_file(c.path);
    EXPECT_EQ(file.ok() ? std::string() : file.error().message(), c.error);
    if (!file.ok()) continue;
    ASSERT_TRUE(fill_file(std::move(*file), "bytes of " + c.path).ok());
    const std::string on_disk = c.on_disk.empty() ? c.path : c.on_disk;
    EXPECT_EQ(read_file(on_disk).value(), "bytes of " + c.path);
  }
}

std::vector<std::string> replacement_files(const std::string& dir) {
  std::vector<std::string> out;
  auto names = read_dir_names(dir);
  if (!names) return out;
  for (const std::string& n : *names)
    if (is_replacement_file_name(n)) out.push_back(n);
  return out;
}

// A file is replaced whole or not at all: the new bytes go beside it and
// are renamed over it, so a write that fails partway, or one never
// finished, leaves the old file as it was; a link at the path is replaced,
// and what it pointed to is untouched.
TEST(FileOps, WritesReplaceTheFileWholeOrNotAtAll) {
  TempDir tmp;
  const std::string page = tmp / "page.html";
  ASSERT_TRUE(write_file(page, "old page").ok());
  {
    const FileSizeLimit limit(4096);
    const Status cut = write_file(page, std::string(10000, 'n'));
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().message(), "File too large (os error 27)");
  }
  EXPECT_EQ(*read_file(page), "old page");
  EXPECT_TRUE(replacement_files(tmp.path()).empty());

  {
    Result<CreatedFile> created = create_file(page);
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(*read_file(page), "old page");
  }  // dropped unfilled, as by a cancelled build
  EXPECT_EQ(*read_file(page), "old page");
  EXPECT_TRUE(replacement_files(tmp.path()).empty());
  {
    // A new file created and never filled is not left behind, empty.
    Result<CreatedFile> created = create_file(tmp / "new.html");
    ASSERT_TRUE(created.ok());
  }
  EXPECT_FALSE(metadata(tmp / "new.html").ok());
  {
    // Nor one whose write failed partway.
    const FileSizeLimit limit(4096);
    EXPECT_FALSE(write_file(tmp / "new.html", std::string(10000, 'n')).ok());
  }
  EXPECT_FALSE(metadata(tmp / "new.html").ok());
  // What holds the bytes already is left as it is (its time stamp too).
  ASSERT_EQ(::utimensat(AT_FDCWD, page.c_str(), std::array<timespec, 2>{timespec{1, 0}, timespec{1, 0}}.data(), 0), 0);
  ASSERT_TRUE(write_file(page, "old page").ok());
  EXPECT_EQ(metadata(page)->modified_ns, 1000000000);

  ASSERT_TRUE(write_file(tmp / "victim", "theirs").ok());
  ASSERT_EQ(::symlink((tmp / "victim").c_str(), (tmp / "link.html").c_str()), 0);
  ASSERT_TRUE(write_file(tmp / "link.html", "ours").ok());
  EXPECT_EQ(*read_file(tmp / "victim"), "theirs");
  struct stat st {};
  ASSERT_EQ(::lstat((tmp / "link.html").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(*read_file(tmp / "link.html"), "ours");

  ASSERT_TRUE(write_file(page, "new page").ok());
  EXPECT_EQ(*read_file(page), "new page");
  EXPECT_TRUE(replacement_files(tmp.path()).empty());
}

// Folders inside an output folder never lead out of it: a link below the
// root that points outside is replaced by a folder, one that stays inside
// is followed; a removal neither follows a link out nor removes a folder.
TEST(FileOps, FoldersAndRemovalsStayInsideTheRoot) {
  TempDir tmp;
  const std::string root = tmp / "out";
  ASSERT_TRUE(create_dir_all(tmp / "victim/dir").ok());
  ASSERT_TRUE(write_file(tmp / "victim/dir/keep.css", "theirs").ok());
  ASSERT_TRUE(create_dir_all(root + "/real").ok());
  ASSERT_EQ(::symlink("../victim/dir", (root + "/static").c_str()), 0);
  ASSERT_EQ(::symlink("real", (root + "/alias").c_str()), 0);

  std::vector<std::string> replaced;
  ASSERT_TRUE(create_dir_all_within(root, root + "/static/css", &replaced).ok());
  EXPECT_EQ(replaced, std::vector<std::string>{root + "/static"});
  EXPECT_TRUE(is_dir(root + "/static/css"));
  EXPECT_EQ(read_dir_names(tmp / "victim/dir")->size(), 1u);  // keep.css only

  replaced.clear();
  ASSERT_TRUE(create_dir_all_within(root, root + "/alias/sub", &replaced).ok());
  EXPECT_TRUE(replaced.empty());
  EXPECT_TRUE(is_dir(root + "/real/sub"));

  ASSERT_TRUE(write_file(root + "/file", "x").ok());
  EXPECT_EQ(create_dir_all_within(root, root + "/file/sub").error().message(), "Not a directory (os error 20)");

  // Removals.
  ASSERT_EQ(::symlink("../victim/dir", (root + "/out-link").c_str()), 0);
  ASSERT_EQ(::symlink((tmp / "victim/dir/keep.css").c_str(), (root + "/page.html").c_str()), 0);
  EXPECT_FALSE(*remove_file_within(root, root + "/out-link/keep.css"));  // through a link leading out
  EXPECT_TRUE(*remove_file_within(root, root + "/page.html"));           // the link, not its target
  EXPECT_EQ(*read_file(tmp / "victim/dir/keep.css"), "theirs");
  EXPECT_FALSE(*remove_file_within(root, root + "/real"));               // a folder stays
  EXPECT_FALSE(*remove_file_within(root, root + "/../victim/dir/keep.css"));
  EXPECT_FALSE(*remove_file_within(root, root + "/gone.html"));
  EXPECT_TRUE(*remove_file_within(root, root + "/file"));
  EXPECT_TRUE(is_dir(root + "/real"));
}

TEST(FileOps, WriteCopyRead) {
  TempDir tmp;
  const std::string bytes("a\0b\r\n", 5);
  ASSERT_TRUE(write_file(tmp / "src.bin", bytes).ok());
  ASSERT_TRUE(write_file(tmp / "dst.bin", "much longer old content").ok());
  ::chmod((tmp / "src.bin").c_str(), 0640);

  Result<uint64_t> copied = copy_file(tmp / "src.bin", tmp / "dst.bin");
  ASSERT_TRUE(copied.ok()) << copied.error().message();
  EXPECT_EQ(*copied, 5u);
  EXPECT_EQ(*read_file(tmp / "dst.bin"), bytes);  // replaced, not merged
  struct stat st {};
  ASSERT_EQ(::stat((tmp / "dst.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  ASSERT_TRUE(write_file(tmp / "src.bin", "").ok());  // truncates
  EXPECT_EQ(*read_file(tmp / "src.bin"), "");

  EXPECT_EQ(copy_file(tmp / "missing", tmp / "x").error().message(), "No such file or directory (os error 2)");
  EXPECT_EQ(write_file(tmp / "src.bin/x", "y").error().message(), "Not a directory (os error 20)");
  EXPECT_EQ(read_file(tmp / "missing").error().message(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_file(tmp.path()).error().message(), "not a regular file");
  EXPECT_EQ(read_file(tmp / "dst.bin", 4).error().message(), "larger than the limit of 4 bytes");
}

// A file copied onto itself keeps its bytes, however the two paths spell
// it; a copy never leaves a temporary file behind, and a copy that fails
// leaves the old destination whole.
TEST(FileOps, CopyOntoItselfOrFailingKeepsTheDestination) {
  TempDir tmp;
  ASSERT_TRUE(create_dir_all(tmp / "site/resources").ok());
  const std::string logo = tmp / "site/resources/logo.png";
  const std::string bytes(100000, 'x');
  ASSERT_TRUE(write_file(logo, bytes).ok());
  ASSERT_EQ(::link(logo.c_str(), (tmp / "hard.png").c_str()), 0);
  const std::string spellings[] = {logo, tmp / "site/resources/../resources/logo.png",
                                   tmp / "site\\resources\\logo.png", tmp / "hard.png"};
  for (const std::string& to : spellings) {
    Result<uint64_t> copied = copy_file(logo, to);
    ASSERT_TRUE(copied.ok()) << to << ": " << copied.error().message();
    EXPECT_EQ(*copied, bytes.size()) << to;
    EXPECT_TRUE(*read_file(logo) == bytes) << to << ": " << read_file(logo)->size() << " bytes left";
  }
  Result<std::vector<std::string>> names = read_dir_names(tmp / "site/resources");
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(*names, std::vector<std::string>{"logo.png"});

  // A destination the copy cannot be renamed over: a folder.
  ASSERT_TRUE(create_dir_all(tmp / "old").ok());
  ASSERT_TRUE(write_file(tmp / "old/inside", "old bytes").ok());
  EXPECT_EQ(copy_file(logo, tmp / "old").error().message(), "Is a directory (os error 21)");
  EXPECT_EQ(*read_file(tmp / "old/inside"), "old bytes");
  // A destination folder that refuses new files.
  ASSERT_TRUE(create_dir_all(tmp / "ro").ok());
  ASSERT_TRUE(write_file(tmp / "ro/dst", "kept").ok());
  ::chmod((tmp / "ro").c_str(), 0555);
  if (::access((tmp / "ro").c_str(), W_OK) != 0) {  // root writes anyway
    EXPECT_EQ(copy_file(logo, tmp / "ro/dst").error().message(), "Permission denied (os error 13)");
    EXPECT_EQ(*read_file(tmp / "ro/dst"), "kept");
  }
  ::chmod((tmp / "ro").c_str(), 0755);
  names = read_dir_names(tmp.path());
  ASSERT_TRUE(names.ok());
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"hard.png", "old", "ro", "site"}));
}

TEST(FileOps, ReadDirNames) {
  TempDir tmp;
  ASSERT_TRUE(write_file(tmp / "b", "").ok());
  ASSERT_TRUE(create_dir_all(tmp / "a").ok());
  Result<std::vector<std::string>> names = read_dir_names(tmp.path());
  ASSERT_TRUE(names.ok());
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(read_dir_names(tmp / "b").error().message(), "Not a directory (os error 20)");
}

TEST(FileOps, AbsolutePathIsLexical) {
  struct Case {
    std::string_view base, path, expected;
  };
  const Case cases[] = {
      {"/work/cur", "a.lmproj", "/work/cur/a.lmproj"},
      {"/work/cur", "..\\doc\\Project.xml", "/work/doc/Project.xml"},
      {"/work/cur", "./x/../y/./z", "/work/cur/y/z"},
      {"/work/cur", "/abs/./p", "/abs/p"},
      {"/work/cur", "../../../..", "/"},
      {"/work/cur", "C:\\a\\..\\b", "C:\\b"},
  };
  for (const Case& c : cases) EXPECT_EQ(absolute_path(c.base, c.path), c.expected) << c.path;

  Result<std::string> cwd = current_dir();
  ASSERT_TRUE(cwd.ok());
  EXPECT_EQ(*absolute_path("sub/../f"), *cwd + "/f");
}

TEST(FileOps, Metadata) {
  TempDir dir("lumenar-fileops");
  const std::string file = dir.path() + "/a.bin";
  ASSERT_TRUE(write_file(file, "12345").ok());
  auto m = metadata(file);
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ(m->size, 5u);
  EXPECT_FALSE(m->is_dir);
  EXPECT_GT(m->modified_ns, 0);
  // A rewrite with an explicit later time shows as a change.
  const timespec times[2] = {{0, UTIME_OMIT}, {m->modified_ns / 1000000000 + 10, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  auto later = metadata(file);
  ASSERT_TRUE(later.ok());
  EXPECT_NE(later->modified_ns, m->modified_ns);
  auto d = metadata(dir.path());
  ASSERT_TRUE(d.ok());
  EXPECT_TRUE(d->is_dir);
  auto missing = metadata(dir.path() + "/none");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace platform::fs
