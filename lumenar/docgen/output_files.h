#pragma once
// One build's files in its output folder. The build holds the folder
// exclusively from its start to its end; every file it writes there goes
// through here and is recorded, and once the build has succeeded the files
// the build before wrote and this one did not (the pages of declarations
// since removed) are removed. A file no build recorded is never touched.
// Folders below the output folder are made so that nothing is written
// through a symbolic link leading out of it.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "lumenar/docgen/fs.h"
#include "platform/fs/file_ops.h"
#include "support/error/error.h"

namespace lumenar::docgen {

class OutputFiles final : public FileSystem {
 public:
  // Makes and locks `root` (absolute) through `inner`, and reads the record
  // the last build there left. Fails when another build holds the folder.
  static support::Result<std::unique_ptr<OutputFiles>> open(const FileSystem& inner, std::string root);

  const std::string& root() const { return root_; }

  // Forwarded to the inner file system. A folder below the root is made by
  // create_dir_within; a file written or copied below the root is recorded
  // once the write succeeded (a copy onto itself is not: that file is the
  // source's, not the build's, and it is never removed as one the last
  // build wrote). A name the record does not hold yet is appended to it
  // before its file is made, so that a build killed partway leaves every
  // file it made named there. A file below the root is written only after
  // the folders on its way were checked for links leading out.
  support::Status create_dir_all(std::string_view path) const override;
  support::Result<uint64_t> copy(std::string_view from, std::string_view to) const override;
  support::Status write(std::string_view path, std::string_view bytes) const override;
  support::Result<std::unique_ptr<PendingFile>> create(std::string_view path) const override;
  // Appends the name to the record now; create_announced() then only
  // checks the folders and creates: in a folder it first creates in this
  // build, it lists the folder once and creates a name missing there without
  // looking at it first.
  void announce(std::string_view path) const override;
  support::Result<std::unique_ptr<PendingFile>> create_announced(std::string_view path) const override;
  support::Status fill(std::unique_ptr<PendingFile> file, std::string_view path,
                       std::string_view bytes) const override;
  support::Status fill_reusing(std::unique_ptr<PendingFile> file, std::string_view path, std::string_view bytes,
                               platform::fs::ReplacementSpares& spares) const override;
  support::Status create_dir_within(std::string_view root, std::string_view path) const override;
  support::Result<std::unique_ptr<FolderLock>> lock_output_dir(std::string_view root) const override;
  support::Result<std::unique_ptr<FolderLock>> lock_output_file(std::string_view file) const override;
  support::Result<std::optional<std::string>> read(std::string_view path) const override;
  support::Result<bool> remove_within(std::string_view root, std::string_view path) const override;

  // A file below the root that the build wrote by other means (the
  // compiled help file).
  void note_written(std::string_view path) const;

  struct Finished {
    std::vector<std::string> removed;  // relative to the root, in record order
    support::Status status;            // the first failure to remove or to write the record
  };
  // Ends the build's use of the folder. With `complete` (nothing failed),
  // the files of the last record not written now are removed and the new
  // record lists what this build wrote; otherwise nothing is removed and the
  // record keeps the last one's files as well, for the next build to clean.
  // A name of the last record that now names a file this build wrote (a
  // case-only rename on a file system that ignores case) is not removed.
  // The files a killed write left beside their targets in the folders
  // written go too.
  Finished finish(bool complete);

  // The record's text for these relative paths, and the paths it lists
  // (entries that could leave the folder are dropped).
  static std::string record_text(const std::vector<std::string>& files);
  static std::vector<std::string> parse_record(std::string_view text);

 private:
  OutputFiles(const FileSystem& inner, std::string root) : inner_(inner), root_(std::move(root)) {}
  // `path` relative to the root with "/" between names; empty when it does
  // not lie below the root.
  std::string relative(std::string_view path) const;
  std::string in_root(std::string_view name) const;
  // `rel` is relative(path).
  support::Status check_folders(std::string_view path, const std::string& rel) const;
  // A relative() name, or empty for one the record cannot hold.
  static std::string recordable(std::string rel);
  void journal(const std::string& rel) const;
  void record(std::string rel) const;
  // Whether `path` is in a folder listed this build whose listing lacks it.
  bool unlisted(std::string_view path) const;

  const FileSystem& inner_;
  std::string root_;
  std::string root_slashed_;
  std::unique_ptr<FolderLock> lock_;
  std::vector<std::string> earlier_;
  std::unordered_set<std::string> earlier_set_;
  mutable std::mutex mutex_;
  // Apart from mutex_: names are appended on the render threads while the
  // thread creating the pages and those filling them take mutex_. The names
  // appended while building are split by their hash, so that the render
  // threads seldom wait on one another.
  static constexpr std::size_t kJournalShards = 16;
  struct JournalShard {
    std::mutex mutex;
    std::unordered_set<std::string> names;  // under mutex
  };
  mutable std::array<JournalShard, kJournalShards> journaled_;
  mutable std::mutex journal_mutex_;
  mutable bool journal_opened_ = false;          // under journal_mutex_
  mutable std::unique_ptr<AppendFile> journal_;  // under journal_mutex_
  mutable std::atomic<AppendFile*> journal_open_{nullptr};  // journal_ once opened
  mutable std::unordered_set<std::string> kept_;  // copied onto themselves: the sources'
  // The files beside replaced pages, reused for the next ones; removed at finish.
  mutable platform::fs::ReplacementSpares spares_;

  mutable std::vector<std::string> written_;  // relative, in order written
  mutable std::unordered_set<std::string> written_set_;
  mutable std::unordered_set<std::string> checked_folders_;  // relative

  // The one folder whose listing is kept (names only, to bound memory),
  // and the folders listed before it: one left and come back to is looked
  // at name by name, as without a listing.
  mutable std::mutex listing_mutex_;
  mutable std::string listed_folder_;                     // under listing_mutex_
  mutable std::unordered_set<std::string> listing_;       // under listing_mutex_
  mutable std::unordered_set<std::string> folders_seen_;  // under listing_mutex_
};

}  // namespace lumenar::docgen
