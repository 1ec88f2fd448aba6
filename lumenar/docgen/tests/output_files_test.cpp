// One build's files in its output folder, on the disk: the hold on the
// folder, the record of what was written, the removal of what the build
// before wrote and this one did not, and no write through a link leading
// out of the folder.

#include "lumenar/docgen/output_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fs/temp_dir.h"

namespace lumenar::docgen {
namespace {

namespace stdfs = std::filesystem;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void put(const std::string& path, std::string_view text) {
  stdfs::create_directories(stdfs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string record_of(const std::vector<std::string>& names) { return OutputFiles::record_text(names); }

TEST(OutputFiles, TheBuildBeforesFilesNotWrittenAgainGoOnlyAfterACompleteBuild) {
  platform::fs::TempDir tmp("lumenar-out");
  const std::string root = tmp / "site";
  const DiskFileSystem disk;
  put(tmp / "logo.png", "PNG");
  {
    auto out = OutputFiles::open(disk, root);
    ASSERT_TRUE(out.ok()) << out.error().report();
    ASSERT_TRUE((*out)->write(root + "/TOld.html", "old class").ok());
    ASSERT_TRUE((*out)->create_dir_all(root + "/toc").ok());
    ASSERT_TRUE((*out)->write(root + "/toc/Old.js", "old unit").ok());
    ASSERT_TRUE((*out)->write(root + "/index.html", "start").ok());
    ASSERT_TRUE((*out)->copy(tmp / "logo.png", root + "/resources/logo.png").ok());
    const OutputFiles::Finished done = (*out)->finish(true);
    EXPECT_TRUE(done.status.ok());
    EXPECT_TRUE(done.removed.empty());
  }
  EXPECT_EQ(slurp(root + "/.lumenar-files"),
            record_of({"TOld.html", "index.html", "resources/logo.png", "toc/Old.js"}));
  EXPECT_FALSE(stdfs::exists(root + "/.lumenar.lock"));  // only while a build runs
  put(root + "/mine.html", "the user's own");

  // A build that failed partway removes nothing and keeps the old names.
  {
    auto out = OutputFiles::open(disk, root);
    ASSERT_TRUE(out.ok());
    ASSERT_TRUE((*out)->write(root + "/index.html", "start again").ok());
    ASSERT_TRUE((*out)->write(root + "/TNew.html", "new class").ok());
    const OutputFiles::Finished done = (*out)->finish(false);
    EXPECT_TRUE(done.removed.empty());
  }
  EXPECT_TRUE(stdfs::exists(root + "/TOld.html"));
  EXPECT_EQ(slurp(root + "/.lumenar-files"),
            record_of({"TNew.html", "TOld.html", "index.html", "resources/logo.png", "toc/Old.js"}));

  // The next complete build removes what nobody wrote again.
  {
    auto out = OutputFiles::open(disk, root);
    ASSERT_TRUE(out.ok());
    ASSERT_TRUE((*out)->write(root + "/index.html", "start").ok());
    ASSERT_TRUE((*out)->write(root + "/TNew.html", "new class").ok());
    const OutputFiles::Finished done = (*out)->finish(true);
    EXPECT_TRUE(done.status.ok());
    EXPECT_EQ(done.removed, (std::vector<std::string>{"TOld.html", "resources/logo.png", "toc/Old.js"}));
  }
  EXPECT_FALSE(stdfs::exists(root + "/TOld.html"));
  EXPECT_FALSE(stdfs::exists(root + "/toc/Old.js"));
  EXPECT_EQ(slurp(root + "/mine.html"), "the user's own");
  EXPECT_EQ(slurp(root + "/.lumenar-files"), record_of({"TNew.html", "index.html"}));
}

// A record names only files inside the folder: anything else it may hold
// (it lies in a folder others write to) is passed over.
TEST(OutputFiles, ARecordNamesOnlyFilesInsideTheFolder) {
  const std::string text = "# header\n"
                           "a.html\n"
                           "../outside.txt\n"
                           "/etc/passwd\n"
                           "toc/./b.js\n"
                           "toc//c.js\n"
                           "sub\\d.html\n"
                           ".lumenar.lock\n"
                           ".lumenar-files\n"
                           "name%0Awith%25break\r\n"
                           "a.html\n"
                           "\n"
                           "toc/e.js\n";
  EXPECT_EQ(OutputFiles::parse_record(text),
            (std::vector<std::string>{"a.html", "name\nwith%break", "toc/e.js"}));
  EXPECT_EQ(OutputFiles::parse_record(OutputFiles::record_text({"x%y.html", "line\nbreak.html"})),
            (std::vector<std::string>{"x%y.html", "line\nbreak.html"}));

  platform::fs::TempDir tmp("lumenar-out");
  const std::string root = tmp / "site";
  put(tmp / "outside.txt", "theirs");
  put(root + "/.lumenar-files", text);
  const DiskFileSystem disk;
  auto out = OutputFiles::open(disk, root);
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE((*out)->finish(true).status.ok());
  EXPECT_EQ(slurp(tmp / "outside.txt"), "theirs");
}

// Two builds into one folder: the second fails at once, naming the folder
// and the holder, and writes nothing.
TEST(OutputFiles, ASecondBuildIntoTheFolderFailsNamingIt) {
  platform::fs::TempDir tmp("lumenar-out");
  const std::string root = tmp / "site";
  const DiskFileSystem disk;
  auto first = OutputFiles::open(disk, root);
  ASSERT_TRUE(first.ok()) << first.error().report();
  auto second = OutputFiles::open(disk, root);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().report(), "The output folder " + root + " is in use by another build (held by process " +
                                         std::to_string(::getpid()) + ")");
  first->reset();
  EXPECT_TRUE(OutputFiles::open(disk, root).ok());
  // A dry run holds nothing and writes nothing.
  const DryRunFileSystem dry;
  auto dry_run = OutputFiles::open(dry, tmp / "never");
  ASSERT_TRUE(dry_run.ok());
  EXPECT_TRUE((*dry_run)->finish(true).status.ok());
  EXPECT_FALSE(stdfs::exists(tmp / "never"));
}

// Links in the output folder that lead out of it (committed into a
// repository, say) are never written through: a page's link is replaced by
// the page, a folder's by a folder.
TEST(OutputFiles, NothingIsWrittenThroughALinkLeadingOut) {
  platform::fs::TempDir tmp("lumenar-out");
  const std::string root = tmp / "repo/out";
  put(tmp / "victim/bashrc", "theirs");
  stdfs::create_directories(tmp / "victim/dir");
  stdfs::create_directories(root);
  ASSERT_EQ(::symlink("../../victim/bashrc", (root + "/U.html").c_str()), 0);
  ASSERT_EQ(::symlink("../../victim/dir", (root + "/static").c_str()), 0);
  const DiskFileSystem disk;
  auto out = OutputFiles::open(disk, root);
  ASSERT_TRUE(out.ok());
  ASSERT_TRUE((*out)->write(root + "/U.html", "page").ok());
  // Written without asking for the folder first: it is checked all the same.
  ASSERT_TRUE((*out)->write(root + "/static/css/learn.css", "css").ok());
  EXPECT_TRUE((*out)->finish(true).status.ok());
  EXPECT_EQ(slurp(tmp / "victim/bashrc"), "theirs");
  EXPECT_TRUE(stdfs::is_empty(tmp / "victim/dir"));
  EXPECT_FALSE(stdfs::is_symlink(root + "/U.html"));
  EXPECT_FALSE(stdfs::is_symlink(root + "/static"));
  EXPECT_EQ(slurp(root + "/static/css/learn.css"), "css");
}

}  // namespace
}  // namespace lumenar::docgen
