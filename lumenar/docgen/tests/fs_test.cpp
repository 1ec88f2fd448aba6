/*
 * Tests two FileSystem implementations, one that works on real folders and one that only checks
 * paths and logs what it would do. Results pass through message(), so one string comparison covers
 * success as well as an error with its cause. The dry run is held to its promise by comparing the
 * folder tree before and after its calls. The path rules are tested apart on plain strings, and
 * the last test drives both implementations through their common base class from several threads.
 */
#include "lumenar/docgen/fs.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <thread>

#include "lumenar/errors/generator_errors.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/temp_dir.h"
#include "support/log/log.h"

namespace lumenar::docgen {
namespace {

using platform::fs::TempDir;

// Every regular file under `root` with its bytes, and every folder.
std::map<std::string, std::string> snapshot(const std::string& root) {
  // Keys are relative to the root and folders get a fixed marker as their value, so comparing two
  // maps reveals an entry that was added, removed or changed. Times and permissions are not part
  // of it.
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string rel = std::filesystem::relative(e.path(), root).string();
    out[rel] = e.is_directory() ? "<dir>" : *platform::fs::read_file(e.path().string());
  }
  return out;
}

// Turning success into "ok" makes a failed comparison print the whole error report and not just
// false.
std::string message(const support::Status& s) { return s.ok() ? "ok" : s.error().report(); }

TEST(DiskFileSystem, CreatesCopiesAndWritesOnRealFolders) {
  TempDir tmp;
  const DiskFileSystem fs;
  // An ASSERT, because the writes below need this folder.
  ASSERT_EQ(message(fs.create_dir_all(tmp / "site/static/css")), "ok");
  EXPECT_EQ(message(fs.create_dir_all(tmp / "site/static")), "ok");  // existing
  ASSERT_EQ(message(fs.write(tmp / "site/index.html", "<html></html>")), "ok");
  // Four bytes over thirteen: if the file were not cut, the tail of the first text would show in
  // the next read.
  ASSERT_EQ(message(fs.write(tmp / "site/index.html", "<p/>")), "ok");  // truncates
  EXPECT_EQ(*platform::fs::read_file(tmp / "site/index.html"), "<p/>");

  support::Result<uint64_t> copied = fs.copy(tmp / "site/index.html", tmp / "site/static/css/copy.html");
  ASSERT_TRUE(copied.ok()) << copied.error().report();
  EXPECT_EQ(*copied, 4u);
  EXPECT_EQ(*platform::fs::read_file(tmp / "site/static/css/copy.html"), "<p/>");

  // Running as root, permissions prove nothing: a regular file in the way does.
  const std::string below = tmp / "site/index.html/page.html";
  // The numbers in these texts are Linux errno values, ENOTDIR being 20 and ENOENT, further down,
  // being 2.
  EXPECT_EQ(message(fs.write(below, "x")),
            "Failed to write to file " + below + ".\n\nCaused by:\n    Not a directory (os error 20)");
  EXPECT_EQ(message(fs.create_dir_all(tmp / "site/index.html/sub")),
            "Failed to create directories " + tmp / "site/index.html/sub" +
                ".\n\nCaused by:\n    Not a directory (os error 20)");
  support::Result<uint64_t> missing = fs.copy(tmp / "nope.css", tmp / "site/nope.css");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().report(), "Failed to copy file from " + tmp / "nope.css" + " to " + tmp / "site/nope.css" +
                                          ".\n\nCaused by:\n    No such file or directory (os error 2)");
  // An ordinary I/O failure must not be taken for a canceled build.
  EXPECT_FALSE(errors::is_canceled(missing.error()));
}

// A file created on one thread and filled on another: the old content stays
// until the new one is whole, then the bytes replace it; a create under a
// regular file fails as write() would; the dry run creates nothing and
// fill() checks the path as write() does.
TEST(DiskFileSystem, FileCreatedThenFilledElsewhere) {
  TempDir tmp;
  const DiskFileSystem disk;
  const std::string page = tmp / "page.html";
  // Sixteen bytes, longer than the four written later, so any leftover would be seen.
  ASSERT_TRUE(platform::fs::write_file(page, "old, longer text").ok());
  support::Result<std::unique_ptr<PendingFile>> created = disk.create(page);
  ASSERT_TRUE(created.ok()) << created.error().report();
  EXPECT_EQ(*platform::fs::read_file(page), "old, longer text");  // untouched until filled
  // Joined in the same statement, so the fill is finished before the page is read again and the
  // captured locals outlive the thread.
  std::thread([&] { EXPECT_EQ(message(disk.fill(std::move(*created), page, "<p/>")), "ok"); }).join();
  EXPECT_EQ(*platform::fs::read_file(page), "<p/>");

  const std::string below = page + "/x.html";
  support::Result<std::unique_ptr<PendingFile>> refused = disk.create(below);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().report(),
            "Failed to write to file " + below + ".\n\nCaused by:\n    Not a directory (os error 20)");
  // Nothing created: fill() writes the file whole.
  EXPECT_EQ(message(disk.fill(nullptr, tmp / "whole.html", "w")), "ok");
  EXPECT_EQ(*platform::fs::read_file(tmp / "whole.html"), "w");

  const DryRunFileSystem dry;
  // Here success with a null pointer is the normal result. It means that there is no file to fill,
  // and fill() takes that null in the call below.
  support::Result<std::unique_ptr<PendingFile>> none = dry.create(tmp / "dry.html");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, nullptr);
  // Compares the two answers with each other and not with a fixed text, so fill() has to treat a
  // path exactly as write() does.
  EXPECT_EQ(message(dry.fill(nullptr, tmp / "a|b.html", "x")), message(dry.write(tmp / "a|b.html", "x")));
  EXPECT_FALSE(platform::fs::metadata(tmp / "dry.html").ok());
}

TEST(DryRunFileSystem, ChecksLogsAndLeavesTheTreeAlone) {
  TempDir tmp;
  ASSERT_TRUE(platform::fs::write_file(tmp / "style.css", "body{}").ok());
  // Taken after style.css is written, so the later comparison covers just what the dry run did.
  const auto before = snapshot(tmp.path());
  const DryRunFileSystem fs;
  support::log::Capture capture;

  EXPECT_EQ(message(fs.create_dir_all(tmp / "site")), "ok");
  // Passes because only the last component, page.html, is tested for forbidden characters.
  // Creating the folder x:y itself would be refused, as the Limits cases show.
  EXPECT_EQ(message(fs.write(tmp / "site/x:y/page.html", "12345")), "ok");  // a colon in a folder name
  support::Result<uint64_t> copied = fs.copy(tmp / "style.css", tmp / "site/style.css");
  ASSERT_TRUE(copied.ok());
  // Zero although style.css has six bytes, since nothing was copied.
  EXPECT_EQ(*copied, 0u);

  EXPECT_EQ(snapshot(tmp.path()), before);
  EXPECT_EQ(capture.messages(support::log::Level::Trace),
            (std::vector<std::string>{
                "(dry-run) create_dir_all: " + tmp / "site",
                "(dry-run) write " + tmp / "site/x:y/page.html" + " (5 bytes)",
                "(dry-run) copy file " + tmp / "style.css" + " to " + tmp / "site/style.css",
            }));

  // A refused path logs nothing; a copy checks its source first.
  capture.clear();
  EXPECT_EQ(message(fs.write(tmp / "a?b.html", "")), "Invalid path: " + tmp / "a?b.html" + " (a?b.html)");
  EXPECT_EQ(message(fs.copy(tmp / "s*.css", tmp / "d|.css").error()), "Invalid path: " + tmp / "s*.css" + " (s*.css)");
  EXPECT_TRUE(capture.records().empty());
}

TEST(ValidateDryRunPath, Limits) {
  // A slash and 258 letters, one byte short of the longest accepted path, so adding one or two
  // letters lands on either side of the limit.
  const std::string dir259 = "/" + std::string(258, 'd');  // 259 bytes
  std::string accents;  // 127 two-byte characters
  // Shows that the limit counts bytes. These 127 characters take 254 bytes, and /out/ brings that
  // to 259. One more x gives 260 and passes; one more accented character gives 261 and fails.
  for (int i = 0; i < 127; ++i) accents += "\xC3\xA9";
  struct Case {
    std::string path;
    std::string result;
  };
  // The length is measured over the whole path, but forbidden characters are looked for in the
  // last component only, which is the part an error repeats in parentheses. An empty path and one
  // ending in two dots pass.
  const Case cases[] = {
      {dir259 + "x", "ok"},  // exactly 260 bytes
      {dir259 + "xy", "Path too long (261): " + dir259 + "xy"},
      {"/out/" + accents + "x", "ok"},  // 260 bytes, 133 characters
      {"/out/" + accents + "\xC3\xA9", "Path too long (261): /out/" + accents + "\xC3\xA9"},
      {"/out/" + std::string(256, 'a'), "Path too long (261): /out/" + std::string(256, 'a')},
      {"/out/a?b.html", "Invalid path: /out/a?b.html (a?b.html)"},
      {"/out/a<b", "Invalid path: /out/a<b (a<b)"},
      {"/out/a\"b", "Invalid path: /out/a\"b (a\"b)"},
      {"/out/tab\there", "Invalid path: /out/tab\there (tab\there)"},
      {"/out/C:name", "Invalid path: /out/C:name (C:name)"},
      {"/site/x:y", "Invalid path: /site/x:y (x:y)"},  // a folder to create is its own last component
      {"/o:u<t/*/page.html", "ok"},        // only the last component counts
      {"/out/page.html/", "ok"},
      {"/out/dir/.", "ok"},
      {"/out/\xFF?.html", "ok"},           // not text: no character test
      {"/out/..", "ok"},
      {"", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(message(validate_dry_run_path(c.path)), c.result) << c.path;
}

TEST(FileSystems, SafeFromSeveralThreads) {
  TempDir tmp;
  ASSERT_TRUE(platform::fs::write_file(tmp / "asset.bin", std::string(4096, 'a')).ok());
  const DiskFileSystem disk;
  const DryRunFileSystem dry;
  constexpr int kThreads = 8;
  constexpr int kFiles = 25;
  // One list per thread, so no lock is needed: thread t appends only to failures[t], and the lists
  // are read after all threads have ended.
  std::vector<std::string> failures[kThreads];
  {
    // A jthread joins in its destructor, so leaving this block waits for every thread before the
    // checks below read the lists and the files.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kFiles; ++i) {
          // All threads create the same folders at once.
          const std::string dir = tmp / ("site/" + std::to_string(i % 5) + "/deep");
          // Threads share the five folders given by i % 5, but the thread number in the name keeps
          // any two of them from writing the same page.
          const std::string page = dir + "/t" + std::to_string(t) + "_" + std::to_string(i) + ".html";
          for (const FileSystem* fs : {static_cast<const FileSystem*>(&dry), static_cast<const FileSystem*>(&disk)}) {
            if (support::Status s = fs->create_dir_all(dir); !s) failures[t].push_back(s.error().report());
            if (support::Status s = fs->write(page, page); !s) failures[t].push_back(s.error().report());
            // All threads read the same source file at the same time, while each target is their
            // own.
            support::Result<uint64_t> c = fs->copy(tmp / "asset.bin", page + ".bin");
            if (!c) failures[t].push_back(c.error().report());
          }
        }
      });
    }
  }
  // The text after << is evaluated only on failure, so front() is not called on an empty list.
  for (const auto& f : failures) EXPECT_TRUE(f.empty()) << f.front();
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kFiles; ++i) {
      const std::string page =
          tmp / ("site/" + std::to_string(i % 5) + "/deep/t" + std::to_string(t) + "_" + std::to_string(i) + ".html");
      // Each page holds its own path, so content that landed in the wrong file would be noticed.
      EXPECT_EQ(*platform::fs::read_file(page), page);
      EXPECT_EQ(platform::fs::read_file(page + ".bin")->size(), 4096u);
    }
}

}  // namespace
}  // namespace lumenar::docgen
