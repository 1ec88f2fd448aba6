// One build's files in its output folder, on the disk: the hold on the
// folder, the record of what was written, the removal of what the build
// before wrote and this one did not, and no write through a link leading
// out of the folder.

#include "lumenar/docgen/output_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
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

  // The next complete build removes what nobody wrote again, but not the
  // image a comment now names in the site itself: copied onto itself, it is
  // a file the build read.
  {
    auto out = OutputFiles::open(disk, root);
    ASSERT_TRUE(out.ok());
    ASSERT_TRUE((*out)->write(root + "/index.html", "start").ok());
    ASSERT_TRUE((*out)->write(root + "/TNew.html", "new class").ok());
    ASSERT_TRUE((*out)->copy(root + "/resources/logo.png", root + "/resources/logo.png").ok());
    const OutputFiles::Finished done = (*out)->finish(true);
    EXPECT_TRUE(done.status.ok());
    EXPECT_EQ(done.removed, (std::vector<std::string>{"TOld.html", "toc/Old.js"}));
  }
  EXPECT_FALSE(stdfs::exists(root + "/TOld.html"));
  EXPECT_FALSE(stdfs::exists(root + "/toc/Old.js"));
  EXPECT_EQ(slurp(root + "/resources/logo.png"), "PNG");
  EXPECT_EQ(slurp(root + "/mine.html"), "the user's own");
  EXPECT_EQ(slurp(root + "/.lumenar-files"), record_of({"TNew.html", "index.html"}));
}

// A build killed partway (no finish) leaves the record naming every file it
// made, for the next complete build to clean, and the files it left beside
// pages it was replacing go with that build too.
TEST(OutputFiles, ABuildKilledPartwayLeavesNothingTheNextCannotClean) {
  platform::fs::TempDir tmp("lumenar-out");
  const std::string root = tmp / "site";
  const DiskFileSystem disk;
  {
    auto out = OutputFiles::open(disk, root);
    ASSERT_TRUE(out.ok());
    ASSERT_TRUE((*out)->write(root + "/index.html", "start").ok());
    ASSERT_TRUE((*out)->finish(true).status.ok());
  }
  {
    auto out = OutputFiles::open(disk, root);
    ASSERT_TRUE(out.ok());
    ASSERT_TRUE((*out)->write(root + "/TGone.html", "a page of the killed build").ok());
    ASSERT_TRUE((*out)->write(root + "/toc/TGone.js", "and its script").ok());
    // Killed: finish never runs (the lock goes with the process).
  }
  put(root + "/toc/.lumenar-tmp-99999-7", "half a page");
  put(root + "/.lumenar-tmp-99999-8", "half a page");
  {
    auto out = OutputFiles::open(disk, root);
    ASSERT_TRUE(out.ok());
    ASSERT_TRUE((*out)->write(root + "/index.html", "start").ok());
    ASSERT_TRUE((*out)->create_dir_all(root + "/toc").ok());
    const OutputFiles::Finished done = (*out)->finish(true);
    EXPECT_TRUE(done.status.ok());
    EXPECT_EQ(done.removed, (std::vector<std::string>{"TGone.html", "toc/TGone.js"}));
  }
  EXPECT_FALSE(stdfs::exists(root + "/TGone.html"));
  EXPECT_FALSE(stdfs::exists(root + "/toc/TGone.js"));
  EXPECT_FALSE(stdfs::exists(root + "/toc/.lumenar-tmp-99999-7"));
  EXPECT_FALSE(stdfs::exists(root + "/.lumenar-tmp-99999-8"));
  EXPECT_EQ(slurp(root + "/.lumenar-files"), record_of({"index.html"}));
}

// A file system that ignores the case of names, as SMB shares and vfat do:
// every name below the root is stored folded to lower case.
class CaseFoldingFs final : public FileSystem {
 public:
  explicit CaseFoldingFs(std::string root) : root_(std::move(root)) {}
  std::string fold(std::string_view path) const {
    std::string out(path);
    for (size_t i = root_.size(); i < out.size(); ++i)
      if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
    return out;
  }
  support::Status create_dir_all(std::string_view p) const override { return disk_.create_dir_all(fold(p)); }
  support::Result<uint64_t> copy(std::string_view from, std::string_view to) const override {
    return disk_.copy(fold(from), fold(to));
  }
  support::Status write(std::string_view p, std::string_view bytes) const override { return disk_.write(fold(p), bytes); }
  support::Status create_dir_within(std::string_view r, std::string_view p) const override {
    return disk_.create_dir_within(r, fold(p));
  }
  support::Result<std::unique_ptr<FolderLock>> lock_output_dir(std::string_view r) const override {
    return disk_.lock_output_dir(r);
  }
  support::Result<std::optional<std::string>> read(std::string_view p) const override { return disk_.read(fold(p)); }
  support::Result<bool> remove_within(std::string_view r, std::string_view p) const override {
    return disk_.remove_within(r, fold(p));
  }
  std::optional<FileId> file_id(std::string_view p) const override { return disk_.file_id(fold(p)); }

 private:
  std::string root_;
  DiskFileSystem disk_;
};

// A class renamed TFoo to Tfoo: on such a file system the last record's
// TFoo.html is the page just written as Tfoo.html, and stays.
TEST(OutputFiles, ACaseOnlyRenameKeepsTheNewPageWhereCaseIsIgnored) {
  platform::fs::TempDir tmp("lumenar-out");
  const std::string root = tmp / "site";
  const CaseFoldingFs folding(root);
  {
    auto out = OutputFiles::open(folding, root);
    ASSERT_TRUE(out.ok());
    ASSERT_TRUE((*out)->write(root + "/TFoo.html", "old").ok());
    ASSERT_TRUE((*out)->write(root + "/TBar.html", "bar").ok());
    ASSERT_TRUE((*out)->finish(true).status.ok());
  }
  auto out = OutputFiles::open(folding, root);
  ASSERT_TRUE(out.ok());
  ASSERT_TRUE((*out)->write(root + "/Tfoo.html", "new").ok());
  const OutputFiles::Finished done = (*out)->finish(true);
  EXPECT_TRUE(done.status.ok());
  EXPECT_EQ(done.removed, (std::vector<std::string>{"TBar.html"}));
  EXPECT_EQ(slurp(root + "/tfoo.html"), "new");
  EXPECT_FALSE(stdfs::exists(root + "/tbar.html"));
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
  EXPECT_EQ(OutputFiles::parse_record(OutputFiles::record_text({"x%y.html", "line\nbreak.html", "#hash.html"})),
            (std::vector<std::string>{"x%y.html", "line\nbreak.html", "#hash.html"}));
  // Escapes at either end, next to each other, and a name of nothing else.
  const std::vector<std::string> odd = {"%a%", "\r\n%x", "##", "%", "\r", "a\n\nb", "plain/name.html"};
  const std::string recorded = OutputFiles::record_text(odd);
  EXPECT_EQ(recorded.substr(recorded.find('\n') + 1),
            "%25a%25\n%0D%0A%25x\n%23#\n%25\n%0D\na%0A%0Ab\nplain/name.html\n");
  EXPECT_EQ(OutputFiles::parse_record(recorded), odd);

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
  // So does a second build with the same help file, wherever its folder.
  auto chm = disk.lock_output_file(tmp / "Help.chm");
  ASSERT_TRUE(chm.ok()) << chm.error().report();
  EXPECT_TRUE(stdfs::exists(tmp / ".Help.chm.lumenar.lock"));
  auto chm_again = disk.lock_output_file(tmp / "Help.chm");
  ASSERT_FALSE(chm_again.ok());
  EXPECT_EQ(chm_again.error().report(), "The output file " + (tmp / "Help.chm") +
                                            " is in use by another build (held by process " +
                                            std::to_string(::getpid()) + ")");
  chm->reset();
  EXPECT_FALSE(stdfs::exists(tmp / ".Help.chm.lumenar.lock"));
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

// A page named to the record on one thread and created on another is
// recorded as one created there: named once in the record before its file
// is made (a build killed then leaves nothing the next cannot clean), its
// folders checked for links leading out all the same, and the record at the
// end the same.
TEST(OutputFiles, APageNamedBeforehandIsRecordedAsOneCreatedThere) {
  for (const bool announced : {false, true}) {
    SCOPED_TRACE(announced ? "named beforehand" : "created");
    platform::fs::TempDir tmp("lumenar-out");
    const std::string root = tmp / "site";
    stdfs::create_directories(tmp / "victim");
    stdfs::create_directories(root);
    ASSERT_EQ(::symlink("../victim", (root + "/toc").c_str()), 0);
    const DiskFileSystem disk;
    auto out = OutputFiles::open(disk, root);
    ASSERT_TRUE(out.ok());
    const std::vector<std::string> pages = {root + "/U.html", root + "/toc/U.js", root + "/U.html"};
    for (const std::string& page : pages) {
      if (announced) std::thread([&] { (*out)->announce(page); }).join();
      auto file = announced ? (*out)->create_announced(page) : (*out)->create(page);
      ASSERT_TRUE(file.ok()) << file.error().report();
      // Named before its file is filled, once however often it is written.
      const std::string journal = "\n" + slurp(root + "/.lumenar-files");
      const std::string line = "\n" + page.substr(root.size() + 1) + "\n";
      EXPECT_NE(journal.find(line), std::string::npos) << journal;
      EXPECT_EQ(journal.find(line), journal.rfind(line)) << journal;
      ASSERT_TRUE((*out)->fill(std::move(*file), page, "page").ok());
    }
    EXPECT_TRUE(stdfs::is_empty(tmp / "victim"));
    EXPECT_FALSE(stdfs::is_symlink(root + "/toc"));
    EXPECT_EQ(slurp(root + "/toc/U.js"), "page");
    EXPECT_TRUE((*out)->finish(true).status.ok());
    EXPECT_EQ(slurp(root + "/.lumenar-files"), record_of({"U.html", "toc/U.js"}));
  }
}

// The disk, noting which way each page was created: after a look at its
// name, or at once for a name its folder's listing lacked.
class CreateNotingFs final : public FileSystem {
 public:
  mutable std::vector<std::string> looked, unlisted;
  mutable int listings = 0;
  support::Status create_dir_all(std::string_view p) const override { return disk_.create_dir_all(p); }
  support::Result<uint64_t> copy(std::string_view from, std::string_view to) const override {
    return disk_.copy(from, to);
  }
  support::Status write(std::string_view p, std::string_view bytes) const override { return disk_.write(p, bytes); }
  support::Result<std::unique_ptr<PendingFile>> create(std::string_view p) const override {
    looked.emplace_back(p);
    return disk_.create(p);
  }
  std::optional<std::vector<std::string>> folder_names(std::string_view folder) const override {
    ++listings;
    return disk_.folder_names(folder);
  }
  support::Result<std::unique_ptr<PendingFile>> create_unlisted(std::string_view p) const override {
    unlisted.emplace_back(p);
    return disk_.create_unlisted(p);
  }
  support::Status fill(std::unique_ptr<PendingFile> f, std::string_view p, std::string_view bytes) const override {
    return disk_.fill(std::move(f), p, bytes);
  }
  support::Status fill_reusing(std::unique_ptr<PendingFile> f, std::string_view p, std::string_view bytes,
                               platform::fs::ReplacementSpares& spares) const override {
    return disk_.fill_reusing(std::move(f), p, bytes, spares);
  }
  support::Status create_dir_within(std::string_view r, std::string_view p) const override {
    return disk_.create_dir_within(r, p);
  }
  support::Result<std::unique_ptr<FolderLock>> lock_output_dir(std::string_view r) const override {
    return disk_.lock_output_dir(r);
  }
  support::Result<std::optional<std::string>> read(std::string_view p) const override { return disk_.read(p); }
  support::Result<bool> remove_within(std::string_view r, std::string_view p) const override {
    return disk_.remove_within(r, p);
  }
  std::optional<FileId> file_id(std::string_view p) const override { return disk_.file_id(p); }
  support::Result<std::unique_ptr<AppendFile>> open_append(std::string_view p) const override {
    return disk_.open_append(p);
  }
  void remove_leftovers(std::string_view folder) const override { disk_.remove_leftovers(folder); }

 private:
  DiskFileSystem disk_;
};

// The thread creating the pages lists a folder once, when it first creates
// there in a build, and creates a name missing there without looking at it
// first; a name there is looked at, so that a page written as it was keeps
// its time stamp; a file made after the listing is replaced all the same.
TEST(OutputFiles, AFolderListedOnceSparesTheLookOnlyForNamesItLacked) {
  struct Case {
    const char* what;
    const char* before;  // the page's bytes before the build, if any
    const char* made_after_listing;  // ... put there once the folder is listed
    bool looked;  // created after a look at its name
    bool kept;    // the old file left as it was
  };
  const Case cases[] = {
      {"fresh folder", nullptr, nullptr, false, false},
      {"rebuilt as it was", "page", nullptr, true, true},
      {"rebuilt with new bytes", "old page", nullptr, true, false},
      {"made after the listing, other bytes", nullptr, "old page", false, false},
      {"made after the listing, the same bytes", nullptr, "page", false, true},
  };
  const auto old_time = stdfs::file_time_type::clock::now() - std::chrono::hours(48);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::fs::TempDir tmp("lumenar-out");
    const std::string root = tmp / "site";
    const std::string first = root + "/html/First.html";
    const std::string page = root + "/html/U.html";
    stdfs::create_directories(root + "/html");
    if (c.before) {
      put(page, c.before);
      stdfs::last_write_time(page, old_time);
    }
    const CreateNotingFs fs;
    auto out = OutputFiles::open(fs, root);
    ASSERT_TRUE(out.ok());
    for (const std::string& p : {first, page}) {
      if (p == page && c.made_after_listing) {
        put(page, c.made_after_listing);
        stdfs::last_write_time(page, old_time);
      }
      (*out)->announce(p);
      auto file = (*out)->create_announced(p);
      ASSERT_TRUE(file.ok()) << file.error().report();
      ASSERT_TRUE((*out)->fill(std::move(*file), p, "page").ok());
    }
    EXPECT_EQ(fs.listings, 1);
    ASSERT_FALSE(fs.unlisted.empty());
    EXPECT_EQ(fs.unlisted.front(), first);
    EXPECT_EQ(std::find(fs.looked.begin(), fs.looked.end(), page) != fs.looked.end(), c.looked);
    EXPECT_EQ(std::find(fs.unlisted.begin(), fs.unlisted.end(), page) != fs.unlisted.end(), !c.looked);
    EXPECT_EQ(slurp(page), "page");
    EXPECT_EQ(stdfs::last_write_time(page) == old_time, c.kept);
    EXPECT_TRUE((*out)->finish(true).status.ok());
    EXPECT_EQ(slurp(root + "/.lumenar-files"), record_of({"html/First.html", "html/U.html"}));
  }
}

}  // namespace
}  // namespace lumenar::docgen
