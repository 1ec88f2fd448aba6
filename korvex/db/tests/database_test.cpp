/*
 * Exercises the database through its public handles: paths become ids, ids give texts and line
 * maps, and texts come from disk or from an editor and can be dropped and read again. Most tests
 * build a fresh database, many over a temporary folder, and change one input at a time. The
 * engine's revision is their measure of work: an equal revision before and after proves that
 * nothing was written, a greater one that dependents must follow. Log captures stand ahead of the
 * read expected to fail, because the failure is logged while the text is fetched. The later tests
 * cover position arithmetic, interned keys and the cursor shared with snapshots.
 */
#include "korvex/db/root_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "korvex/db/file_text.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/project_model.h"
#include "korvex/db/queries.h"
#include "korvex/db/records.h"
#include "korvex/db/views.h"
#include "korvex/engine/unwind.h"
#include "support/log/log.h"

namespace korvex::db {
namespace {

namespace fs = std::filesystem;

// A folder of its own for each instance: the process id keeps parallel test runs apart, the
// counter keeps instances within one run apart. Tests declare it before the database, so it is
// destroyed after it and files stay in place as long as the database can read them.
class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("korvex-db-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(path_);
  }
  ~TempDir() {
    // The overload taking an error code keeps a failed removal from throwing out of the
    // destructor, which would end the process.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string write(const std::string& rel, std::string_view bytes) {
    fs::path p = path_ / rel;
    // Lets `rel` name subfolders that are not there yet, as in "Src/Unit1.pas".
    fs::create_directories(p.parent_path());
    // Binary mode keeps "\r\n" and byte-order marks exactly as given. The stream is a temporary,
    // so it is flushed and closed at the end of this statement, before a caller can read the path.
    // An existing file is truncated, which is how tests change a file on disk.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  std::string str() const { return path_.string(); }

 private:
  // Not atomic: instances are made on the test's own thread, not on the threads a test starts.
  static inline int counter_ = 0;
  fs::path path_;
};

engine::Revision revision(RootDatabase& db) { return db.runtime().current_revision(); }

TEST(Database, SpellingsOfOneFileShareAnId) {
  TempDir dir;
  const std::string file = dir.write("Src/Unit1.pas", "unit Unit1;");
  RootDatabase db = RootDatabase::create();
  auto id = db.intern_existing_file(file);
  ASSERT_TRUE(id) << id.error().message();
  const std::string base = dir.str();
  // The folder "x" does not exist, so the first spelling resolves only if "x/.." is folded in the
  // path's text before the disk is asked. The others vary the separators, the letter case and
  // doubled slashes.
  for (std::string spelling : {base + "/Src/./x/../Unit1.pas", base + "\\Src\\Unit1.pas", base + "/src/UNIT1.PAS",
                               base + "//Src//Unit1.pas"}) {
    auto other = db.intern_existing_file(spelling);
    ASSERT_TRUE(other) << spelling << ": " << other.error().message();
    EXPECT_EQ(*other, *id) << spelling;
    auto loose = db.intern_file(spelling);
    ASSERT_TRUE(loose);
    EXPECT_EQ(*loose, *id) << spelling;
  }
  EXPECT_EQ(source_file::path(db, *id), file);

  // A fresh database has not seen the file under its stored spelling, so the path it returns must
  // come from the disk's folder entries: "../src/unit1.pas" taken from Src gives Src/Unit1.pas.
  RootDatabase rel = RootDatabase::create(DatabaseOptions{.current_dir = base + "/Src"});
  auto via_relative = rel.intern_existing_file("../src/unit1.pas");
  ASSERT_TRUE(via_relative);
  EXPECT_EQ(source_file::path(rel, *via_relative), file);
}

TEST(Database, MissingFiles) {
  TempDir dir;
  dir.write("Src/Unit1.pas", "");
  RootDatabase db = RootDatabase::create();
  const std::string missing = dir.str() + "/src/New.pas";
  // The strict lookup refuses a file that is not there, while intern_file below gives it an id, as
  // an unsaved file needs.
  EXPECT_FALSE(db.intern_existing_file(missing));
  auto id = db.intern_file(missing);
  ASSERT_TRUE(id);
  // The folder takes its stored spelling even though the file is new.
  EXPECT_EQ(source_file::path(db, *id), dir.str() + "/Src/New.pas");
  EXPECT_FALSE(db.intern_file(""));
  // The explicit length 3 keeps the zero byte in the string; built from the literal alone it would
  // end at "a" and be an ordinary name.
  EXPECT_FALSE(db.intern_file(std::string("a\0b", 3)));

  support::log::Capture capture;
  // A failed read is no exception to the caller: the text is empty and the reason goes to the log.
  EXPECT_EQ(source_file::text(db, *id), "");
  auto errors = capture.messages(support::log::Level::Error);
  ASSERT_EQ(errors.size(), 1u);
  // The id 1 in the message is that of the first file interned, so the refused lookup before it
  // used up no number.
  EXPECT_NE(errors[0].find("Failed to read file `" + dir.str() + "/Src/New.pas` (SourceFile(Id { value: 1 })): No such file or directory (os error 2)"),
            std::string::npos)
      << errors[0];
}

TEST(Database, RememberedPathsSkipTheFileSystem) {
  RootDatabase db = RootDatabase::create();
  auto id = db.intern_file("/nowhere/a.pas");
  ASSERT_TRUE(id);
  db.remember_file_path("file:///nowhere/a.pas", *id);
  // Neither the URI nor the file behind it exists on disk, so the strict lookup can succeed only
  // through the remembered entry.
  EXPECT_EQ(*db.intern_existing_file("file:///nowhere/a.pas"), *id);
  RootDatabase snap = db.snapshot();
  EXPECT_EQ(snap.remembered_file_path("file:///nowhere/a.pas"), *id);
  // Clearing through one handle empties the table for the snapshot too: remembered paths are
  // shared between handles, not copied into each.
  db.clear_file_paths();
  EXPECT_FALSE(snap.remembered_file_path("file:///nowhere/a.pas"));
}

TEST(Database, OversizedFileIsRefusedWithAClearError) {
  TempDir dir;
  const std::string small = dir.write("small.pas", "abc");
  const std::string big = dir.write("big.pas", std::string(64, 'x'));
  // UTF-16 whose text grows past the limit once decoded.
  std::string euros = "\xFF\xFE";
  // Each euro sign takes 2 bytes in UTF-16 and 3 in UTF-8. The file is 2 + 7 * 2 = 16 bytes, just
  // within the limit on disk, but its text is 7 * 3 = 21 bytes.
  for (int i = 0; i < 7; ++i) euros += "\xAC\x20";
  const std::string wide = dir.write("wide.pas", euros);
  RootDatabase db = RootDatabase::create(DatabaseOptions{.max_file_size = 16});
  support::log::Capture capture;
  EXPECT_EQ(source_file::text(db, *db.intern_existing_file(small)), "abc");
  EXPECT_EQ(source_file::text(db, *db.intern_existing_file(big)), "");
  EXPECT_EQ(source_file::text(db, *db.intern_existing_file(wide)), "");
  auto errors = capture.messages(support::log::Level::Error);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find(big), std::string::npos) << errors[0];
  // The two failures come from different checks and so read differently: this one measures the
  // file's bytes, the next the decoded text. The small file logs nothing, which leaves exactly two
  // errors in reading order.
  EXPECT_NE(errors[0].find("): larger than the limit of 16 bytes"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("is too large to analyse: 21 bytes of text, at most 16"), std::string::npos) << errors[1];
}

TEST(Database, EditorTextAndClosingADocument) {
  TempDir dir;
  const std::string path = dir.write("a.pas", "on disk\r\nline2");
  RootDatabase db = RootDatabase::create();
  const SourceFile f = *db.intern_existing_file(path);
  open_files::set(db, {});
  EXPECT_EQ(source_file::text(db, f), "on disk\r\nline2");
  // "\r\n" stays in the text but counts as one line break, so there are 2 lines.
  EXPECT_EQ(source_file::line_map(db, f).line_count(), 2u);

  // The text and the set of open files are separate inputs, written one after the other;
  // close_document below undoes both.
  source_file::set_text(db, f, "edited\nx\ny");
  open_files::add(db, f);
  EXPECT_EQ(source_file::text(db, f), "edited\nx\ny");
  EXPECT_EQ(source_file::line_map(db, f).line_count(), 3u);
  EXPECT_TRUE(open_files::contains(db, f));

  // Closed without saving: the disk's text is analysed again.
  open_files::close_document(db, f);
  EXPECT_FALSE(open_files::contains(db, f));
  EXPECT_EQ(source_file::text(db, f), "on disk\r\nline2");
  // The line map is derived from the text and must go back from 3 lines to 2 with it.
  EXPECT_EQ(source_file::line_map(db, f).line_count(), 2u);

  // Neither open nor edited: nothing is written.
  const engine::Revision before = revision(db);
  open_files::close_document(db, f);
  // A second close must leave the revision alone, since a needless write would make dependents be
  // checked again.
  EXPECT_EQ(revision(db), before);
}

// An editor's text past the analysed size reads as an oversized file does:
// empty, with a failure naming its size. The editor's own text is kept for
// its next changes; a text back within the size, or the document closed,
// is read again.
TEST(Database, OversizedEditorTextIsRefusedButKept) {
  TempDir dir;
  const std::string path = dir.write("a.pas", "on disk");
  RootDatabase db = RootDatabase::create(DatabaseOptions{.max_file_size = 16});
  const SourceFile f = *db.intern_existing_file(path);
  // Exactly 16 bytes is still accepted; `past`, at 17, is the first size refused.
  const std::string at_limit(16, 'x');
  const std::string past = at_limit + "y";
  struct Case {
    std::string set;
    std::string analysed;
    std::optional<std::string> failure;
  };
  // The cases run in order on one database, so each also tests the step from the one before:
  // accepted to refused, refused to refused, and back. With its mark the fourth text is 19 bytes,
  // without it 16, which fits.
  const Case cases[] = {
      {at_limit, at_limit, std::nullopt},
      {past, "", "too large: the editor's text is 17 bytes, at most 16"},
      // Another oversized text: the held text follows it.
      {past + "z", "", "too large: the editor's text is 18 bytes, at most 16"},
      // The mark is dropped before the size is measured.
      {"\xEF\xBB\xBF" + at_limit, at_limit, std::nullopt},
      {past, "", "too large: the editor's text is 17 bytes, at most 16"},
      {"short", "short", std::nullopt},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so that the count of one error below does not include those of
    // earlier cases. It is in place before set_text, whichever call does the logging.
    support::log::Capture capture;
    source_file::set_text(db, f, c.set);
    // A refused text still counts as set by the editor, so an empty analysed text does not mean
    // that the disk's applies.
    EXPECT_TRUE(source_file::has_set_text(db, f));
    EXPECT_EQ(source_file::text(db, f), c.analysed) << c.set.size();
    // Holds for refused texts too: an empty text has one line.
    EXPECT_EQ(source_file::line_map(db, f).line_count(), 1u);
    EXPECT_EQ(db.read_failure(f), c.failure) << c.set.size();
    // No case sets an empty text, so an empty `analysed` stands for a refusal, and then the
    // editor's full text is expected. Otherwise the kept text equals the analysed one, without its
    // byte-order mark.
    EXPECT_EQ(source_file::editor_text(db, f), c.analysed.empty() ? c.set : c.analysed);
    if (c.failure) {
      EXPECT_EQ(source_file::read_error(db, f), "The unit `" + path + "` cannot be read: " + *c.failure);
      const auto errors = capture.messages(support::log::Level::Error);
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors[0].find(path), std::string::npos) << errors[0];
    } else {
      EXPECT_EQ(source_file::read_error(db, f), std::nullopt);
    }
  }
  // Closed while oversized: the disk's text, readable, and nothing held.
  source_file::set_text(db, f, past);
  // Closing has to clear the failure and the held text along with the set text; a leftover failure
  // would report a readable file as unreadable.
  open_files::close_document(db, f);
  EXPECT_EQ(source_file::text(db, f), "on disk");
  EXPECT_EQ(db.read_failure(f), std::nullopt);
  EXPECT_EQ(db.held_editor_text(f), std::nullopt);
}

// A file read from disk that changed there since is read again, in one
// write, and what depends on it follows; the editor's texts stay, and a
// file that could not be read is read once it is there.
TEST(Database, FilesChangedOnDiskAreReadAgain) {
  TempDir dir;
  const std::string read_path = dir.write("read.pas", "one");
  const std::string edited_path = dir.write("edited.pas", "on disk");
  RootDatabase db = RootDatabase::create();
  const SourceFile read = *db.intern_existing_file(read_path);
  const SourceFile edited = *db.intern_existing_file(edited_path);
  const SourceFile later = *db.intern_file(dir.str() + "/later.pas");
  {
    support::log::Capture quiet;
    // This read fails and leaves the file reading as empty, the state from which the check below
    // must recover it once the file appears.
    EXPECT_EQ(source_file::text(db, later), "");
  }
  // Computes the line map before the file changes, so that the 2 lines expected later show that a
  // stored result was replaced.
  EXPECT_EQ(source_file::line_map(db, read).line_count(), 1u);
  source_file::set_text(db, edited, "\xEF\xBB\xBF" "from the editor");
  EXPECT_EQ(source_file::text(db, edited), "from the editor") << "a byte-order mark goes as from a file";

  engine::Revision before = revision(db);
  EXPECT_TRUE(reread_changed_files(db).empty());
  EXPECT_EQ(revision(db), before) << "nothing changed: no write";

  dir.write("read.pas", "one\ntwo");
  dir.write("edited.pas", "changed on disk");
  dir.write("later.pas", "now here");
  std::vector<SourceFile> changed = reread_changed_files(db);
  // The order of the returned files is not relied on. Ids grow in the order of interning, so
  // sorting by id puts `read` before `later`.
  std::sort(changed.begin(), changed.end(), [](SourceFile a, SourceFile b) { return a.value < b.value; });
  EXPECT_EQ(changed, (std::vector<SourceFile>{read, later}));
  EXPECT_EQ(source_file::text(db, read), "one\ntwo");
  EXPECT_EQ(source_file::line_map(db, read).line_count(), 2u);
  EXPECT_EQ(source_file::text(db, later), "now here");
  EXPECT_EQ(source_file::text(db, edited), "from the editor");
  before = revision(db);
  // The first check took over the files' new state, so a second one finds no change and writes
  // nothing.
  EXPECT_TRUE(reread_changed_files(db).empty());
  EXPECT_EQ(revision(db), before);

  // Closed: the editor's text gives way to the disk's as it is now.
  open_files::close_document(db, edited);
  EXPECT_EQ(source_file::text(db, edited), "changed on disk");
}

// A text read from disk leaves memory when the handle that read it releases
// its texts, and is read again when next asked for: the same text, with no
// new revision, while the file is unchanged. Editor texts and empty ones stay.
TEST(DroppedTexts, AReleasedTextIsReadAgainTheSame) {
  TempDir dir;
  const std::string content = "unit A;\ninterface\nimplementation\nend.\n";
  const std::string path = dir.write("a.pas", content);
  RootDatabase db = RootDatabase::create();
  const SourceFile disk = *db.intern_existing_file(path);
  const SourceFile editor = *db.intern_file(dir.str() + "/edited.pas");
  const SourceFile missing = *db.intern_file(dir.str() + "/missing.pas");
  source_file::set_text(db, editor, "unit E; interface implementation end.");
  {
    support::log::Capture quiet;
    EXPECT_EQ(source_file::text(db, missing), "");
  }
  EXPECT_EQ(source_file::text(db, disk), content);
  const std::string* editor_text = &source_file::text(db, editor);
  // This reference is kept across the releases below: current() turns null when the text is
  // dropped, while the memo itself stays where it is.
  const FileText& memo = fetch_SourceFile_text(db, disk);
  ASSERT_TRUE(memo.is_rereadable());
  ASSERT_NE(memo.current(), nullptr);
  const engine::Revision before = revision(db);

  // Let go without dropping: the text stays for the next reader, and a
  // later release drops only what was handed out since.
  db.release_texts(false);
  // Nothing was handed out since release_texts(false), so this call has nothing to drop. The read
  // after it hands the text out again, and only then does the next release take it from memory.
  db.release_texts();
  ASSERT_NE(memo.current(), nullptr);
  EXPECT_EQ(source_file::text(db, disk), content);

  db.release_texts();
  EXPECT_EQ(memo.current(), nullptr) << "dropped";
  EXPECT_NE(fetch_SourceFile_text(db, editor).current(), nullptr) << "an editor's text stays";
  EXPECT_EQ(&source_file::text(db, editor), editor_text);
  // A failed read leaves an empty text that cannot be dropped, so there is nothing to fetch again.
  EXPECT_FALSE(fetch_SourceFile_text(db, missing).is_rereadable());

  EXPECT_EQ(source_file::text(db, disk), content);
  EXPECT_NE(memo.current(), nullptr) << "in memory again";
  EXPECT_EQ(&fetch_SourceFile_text(db, disk), &memo) << "the same memo: nothing was computed again";
  EXPECT_EQ(revision(db), before);
  // Four line breaks give 5 lines, the last one empty.
  EXPECT_EQ(source_file::line_map(db, disk).line_count(), 5u);
  EXPECT_TRUE(reread_changed_files(db).empty()) << "a text read again is no change";
  EXPECT_EQ(source_file::read_error(db, disk), std::nullopt);
}

// A reader on one handle keeps the text it was handed while another handle
// drops the same text (under ASan a freed text would be caught here).
TEST(DroppedTexts, AReaderOnAnotherHandleKeepsItsText) {
  TempDir dir;
  const std::string content(100000, 'x');
  const std::string path = dir.write("big.pas", content);
  RootDatabase db = RootDatabase::create();
  const SourceFile file = *db.intern_existing_file(path);
  RootDatabase first = db.snapshot();
  RootDatabase second = db.snapshot();
  const std::string& held = source_file::text(first, file);
  // Equal addresses show that both snapshots were handed one stored text, not a copy each.
  EXPECT_EQ(&source_file::text(second, file), &held);
  // Empties the shared memo, yet `held` must stay valid, because the first handle keeps what it
  // was handed until its own release.
  second.release_texts();
  EXPECT_EQ(fetch_SourceFile_text(second, file).current(), nullptr);
  EXPECT_EQ(held, content);
  // The next reader reads the file again; the first keeps its own.
  const std::string& again = source_file::text(second, file);
  EXPECT_EQ(again, content);
  // Two copies of the text exist now; the first handle goes on returning the one it already holds,
  // so references taken earlier agree with later ones.
  EXPECT_EQ(&source_file::text(first, file), &held);
  // From here `held` must not be read, as its handle has let go of it. `again` belongs to the
  // second handle and stays valid.
  first.release_texts();
  EXPECT_EQ(again, content);
}

// The stamp of the first read stays noted when a dropped text is read
// again: a file changed on disk in between is read as it is now, said so in
// the log, and the next check finds it changed, as it would have without
// the drop.
TEST(DroppedTexts, AFileChangedOnDiskAfterItsTextWasDroppedIsNoticed) {
  TempDir dir;
  const std::string path = dir.write("c.pas", "one");
  RootDatabase db = RootDatabase::create();
  const SourceFile file = *db.intern_existing_file(path);
  // Asking for the line map reads the text, which notes the file's stamp and gives the release
  // below something to drop.
  EXPECT_EQ(source_file::line_map(db, file).line_count(), 1u);
  db.release_texts();

  dir.write("c.pas", "one\ntwo");
  {
    support::log::Capture log;
    EXPECT_EQ(source_file::text(db, file), "one\ntwo");
    EXPECT_TRUE(log.contains("changed on disk since it was first read"));
  }
  const engine::Revision before = revision(db);
  // The stamp is compared with that of the first read, not of the second; otherwise the file would
  // look unchanged here and the line map would stay at 1 line.
  EXPECT_EQ(reread_changed_files(db), std::vector<SourceFile>{file});
  EXPECT_GT(revision(db), before);
  EXPECT_EQ(source_file::text(db, file), "one\ntwo");
  EXPECT_EQ(source_file::line_map(db, file).line_count(), 2u);
  EXPECT_TRUE(reread_changed_files(db).empty());

  // Deleted after a drop: read as empty with the failure, and noticed too.
  db.release_texts();
  fs::remove(path);
  {
    support::log::Capture quiet;
    EXPECT_EQ(source_file::text(db, file), "");
  }
  // A file that has gone counts as changed, just as one with new content does.
  EXPECT_EQ(reread_changed_files(db), std::vector<SourceFile>{file});
}

// Threads on snapshots read the same files and drop them in turn.
TEST(DroppedTexts, ConcurrentReadersAndReleases) {
  TempDir dir;
  constexpr int kFiles = 24, kThreads = 4, kRounds = 30;
  RootDatabase db = RootDatabase::create();
  std::vector<SourceFile> files;
  std::vector<std::string> contents;
  for (int i = 0; i < kFiles; ++i) {
    // Each file has its own name and length, from about 1000 to 24000 bytes, so a text mixed up
    // with another file's or cut short fails the comparison.
    contents.push_back("unit U" + std::to_string(i) + ";" + std::string(static_cast<size_t>(1000 * (i + 1)), ' '));
    files.push_back(*db.intern_existing_file(dir.write("u" + std::to_string(i) + ".pas", contents.back())));
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The snapshot is made on the main thread and moved into the lambda, giving each thread a
    // handle of its own; `mutable` is needed because reading and releasing change that handle.
    threads.emplace_back([&, t, snap = db.snapshot()]() mutable {
      for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kFiles; ++i) {
          // Threads start 5 files apart, at 0, 5, 10 and 15, so they read different files at any
          // one time but still meet on the same ones.
          const int f = (i + t * 5) % kFiles;
          if (source_file::text(snap, files[f]) != contents[f]) ++wrong;
          // Releases fall at shifting places: thread 0 drops after files 0, 7, 14 and 21 in round
          // 0, and after 6, 13 and 20 in round 1. The comparison comes first, as a reference must
          // not be used after its handle's release.
          if ((i + round + t) % 7 == 0) snap.release_texts();
        }
      }
      snap.release_texts();
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
  for (int i = 0; i < kFiles; ++i) EXPECT_EQ(source_file::text(db, files[i]), contents[i]);
  EXPECT_TRUE(reread_changed_files(db).empty());
}

TEST(Database, LineColumnsOfLocations) {
  RootDatabase db = RootDatabase::create();
  const SourceFile f = *db.intern_file("/mem/a.pas");
  source_file::set_text(db, f, "ab\ncd");
  LineColLoc at_end = line_col_at(db, Loc{f, 5, 0});
  EXPECT_EQ(at_end.range, (source::LineColRange{1, 2, 1, 2}));
  // Offset 1 with length 3 runs from "b" up to, but not including, "d" at offset 4, across the
  // line break: (0,1) to (1,1).
  LineColLoc span = line_col_at(db, Loc{f, 1, 3});
  EXPECT_EQ(span.range, (source::LineColRange{0, 1, 1, 1}));
  // Ranges count from 0, the displayed text from 1.
  EXPECT_EQ(line_col_text({0, 1}), "1:2");
}

TEST(Database, SourceMapPositions) {
  const SourceFile main(1), inc(2);
  auto map = source::SourceMap::create(main, 100);
  ASSERT_TRUE(map);
  auto start = map->add_include(inc, 10, 5, 3);
  ASSERT_TRUE(start);
  // Positions in the main file count from 1, so 0x80000000 is offset 0x7FFFFFFF; the lookup does
  // not clamp to the file's length of 100. The next position, 0x80000001, is offset 0 of the first
  // include.
  EXPECT_EQ(lookup_offset(*map, 0x80000000u, 2), (Loc{main, 0x7FFFFFFFu, 2}));
  EXPECT_EQ(lookup_offset(*map, 0x80000001u, 4), (Loc{inc, 0, 4}));
  EXPECT_EQ(span_in_file(*map, 3, 9), (std::pair<source::SourcePos, uint32_t>{3, 6}));
  EXPECT_EQ(span_in_file(*map, 0x80000001u, 0x80000004u).first, 0x80000001u);
  // A span that starts in one file and ends in another has no place in either, which a start of 0
  // reports.
  EXPECT_EQ(span_in_file(*map, 3, 0x80000004u).first, 0u);
}

TEST(Database, InternedKeys) {
  RootDatabase db = RootDatabase::create();
  const Package pkg(7);
  const UnitRef a = unit_ref::intern(db, wisp::WispText("SysUtils"), pkg);
  EXPECT_EQ(unit_ref::intern(db, wisp::WispText("SysUtils"), pkg), a);
  // Unit names are keyed by their exact spelling, unlike file paths, and by package: other letter
  // case or another package gives another key.
  EXPECT_NE(unit_ref::intern(db, wisp::WispText("sysutils"), pkg), a);
  EXPECT_NE(unit_ref::intern(db, wisp::WispText("SysUtils"), Package(8)), a);
  const SourceFile f = *db.intern_file("/x/Unit1.pas");
  const UnitInfo u = unit_info::intern(db, UnitOrigin::source(UnitKind::Unit, f), wisp::WispText("Unit1"), pkg, false);
  EXPECT_EQ(unit_info::source_file(db, u), f);
  EXPECT_EQ(unit_info::name(db, u), "Unit1");
  const UnitInfo unresolved = unit_info::intern(db, UnitOrigin{}, wisp::WispText("X"), pkg, false);
  EXPECT_NE(unresolved, u);
  // A unit without a source file has no id to return, so asking for it panics; the panic arrives
  // here as an exception whose message can be checked.
  try {
    (void)unit_info::source_file(db, unresolved);
    ADD_FAILURE() << "no abort";
  } catch (const support::Panic& p) {
    EXPECT_EQ(p.message, "Expect source file");
  }
  // The origin packs into one word, the file's id in the upper 32 bits and the kind from bit 8,
  // here 0x300000300.
  EXPECT_EQ(UnitOrigin::source(UnitKind::Package, SourceFile(3)).word(), (uint64_t{3} << 32) | (3u << 8));
  EXPECT_EQ(main_source_kind_from_path("C:\\a\\App.DPR"), UnitKind::Program);
  EXPECT_EQ(main_source_kind_from_path("/a/p.dpkw"), UnitKind::Package);
  // The whole extension has to match, in any letter case: "dpkw" is a package, but "dpkx" falls
  // back to a unit, as does a path with no extension.
  EXPECT_EQ(main_source_kind_from_path("/a/p.dpkx"), UnitKind::Unit);
  EXPECT_EQ(main_source_kind_from_path("noext"), UnitKind::Unit);
}

TEST(Kibitz, MovingTheCursorIsOneWriteAndLeavesParseModesAlone) {
  RootDatabase db = RootDatabase::create();
  db.clear_default_parse_flag();
  const SourceFile fa = *db.intern_file("/p/A.pas"), fb = *db.intern_file("/p/B.pas");
  const UnitInfo a = unit_info::intern(db, UnitOrigin::source(UnitKind::Unit, fa), wisp::WispText("A"), Package(1), false);
  const UnitInfo b = unit_info::intern(db, UnitOrigin::source(UnitKind::Unit, fb), wisp::WispText("B"), Package(1), false);
  // Only A's file is open, which is why the first flag of the parse modes below is true for A and
  // false for B.
  open_files::set(db, {fa});

  engine::Revision r = revision(db);
  db.set_kibitz(std::nullopt);
  EXPECT_EQ(revision(db), r) << "none to none writes nothing";
  EXPECT_EQ(db.cursor(), std::nullopt);

  db.set_kibitz(Kibitz{KibitzMode::Hover, a, {fa, 4}});
  EXPECT_EQ(revision(db).value, r.value + 1);
  EXPECT_EQ(db.cursor(), (Kibitz{KibitzMode::Hover, a, {fa, 4}}));
  EXPECT_EQ(unit_parse_mode(db, a), (ParseMode{NormalParse{true, true, false}})) << "the cursor is no parse mode";

  support::log::Capture capture;
  db.set_kibitz(Kibitz{KibitzMode::Completion, b, {fb, 9}});
  // Leaving A and landing on B is a single step of the revision, not a removal followed by a new
  // cursor.
  EXPECT_EQ(revision(db).value, r.value + 2) << "one write moves the cursor";
  EXPECT_EQ(unit_parse_mode(db, a), (ParseMode{NormalParse{true, true, false}}));
  EXPECT_EQ(unit_parse_mode(db, b), (ParseMode{NormalParse{false, true, false}}));
  EXPECT_TRUE(capture.contains(
      "set_kibitz Kibitz { mode: Completion, unit: UnitInfo(Id { value: 2 }), pos: FileOffset { file: "
      "SourceFile(Id { value: 2 }), offset: 9 } }"));

  RootDatabase snap = db.snapshot();
  EXPECT_EQ(snap.kibitz(), db.kibitz());
  EXPECT_EQ(snap.cursor(), db.kibitz());
  EXPECT_FALSE(snap.default_parse_flag());
}

TEST(Kibitz, WriteCancelsAQueryOnASnapshotThread) {
  RootDatabase db = RootDatabase::create();
  const SourceFile f = *db.intern_file("/mem/a.pas");
  source_file::set_text(db, f, "text");
  std::atomic<bool> running{false};
  std::atomic<bool> cancelled{false};
  std::thread reader([snap = db.snapshot(), f, &running, &cancelled]() mutable {
    try {
      // The loop has no exit of its own: only the Cancelled exception thrown from a read ends it.
      for (;;) {
        (void)source_file::text(snap, f);
        // Set after a first read has succeeded, so the write below is sure to meet a reader
        // already at work.
        running = true;
      }
    } catch (const engine::Cancelled& c) {
      cancelled = c.value == engine::Cancelled::PendingWrite;
    }
  });
  while (!running) std::this_thread::yield();
  // If reads did not notice the pending write, the reader would keep its snapshot and this call
  // would never return.
  source_file::set_text(db, f, "changed");  // waits until the reader's snapshot is gone
  reader.join();
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(source_file::text(db, f), "changed");
}

}  // namespace
}  // namespace korvex::db
