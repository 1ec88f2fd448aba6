#pragma once
// What the language server last received of each document: the workspace
// synchronisation records every text it sends and forgets a document it
// closes; a document without a record is the file on the disk, which the
// server reads itself. Workspace edits are applied only to buffers that
// still hold that text. File names compare without regard to case.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "extension/base/string_comparer.h"
#include "platform/fs/file_system.h"

namespace extension::tessel {

class TServerDocumentTexts {
 public:
  explicit TServerDocumentTexts(const platform::fs::FileSystem& disk) : disk_(disk) {}

  void Record(std::string_view file_name, std::string text);
  void Forget(std::string_view file_name);
  // The recorded text, else the file's bytes on the disk; none when
  // neither exists.
  std::optional<std::string> LastReceived(std::string_view file_name) const;
  // Whether `text` is what the server last received.
  bool Matches(std::string_view file_name, std::string_view text) const;

 private:
  const platform::fs::FileSystem& disk_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::string, base::TStringComparer::Hash, base::TStringComparer::Equal> texts_;
};

}  // namespace extension::tessel
