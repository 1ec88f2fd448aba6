/*
 * Keeps the last text sent for each document behind one mutex and turns to the disk when there is
 * no record. The disk is read after the lock is released, so a slow file does not hold up Record
 * or Forget.
 */
#include "extension/tessel/server_texts.h"

namespace extension::tessel {

void TServerDocumentTexts::Record(std::string_view file_name, std::string text) {
  std::lock_guard lock(mutex_);
  // A name in other case finds the same entry; the key keeps its first spelling.
  if (auto it = texts_.find(file_name); it != texts_.end()) {
    it->second = std::move(text);
  } else {
    texts_.emplace(std::string(file_name), std::move(text));
  }
}

void TServerDocumentTexts::Forget(std::string_view file_name) {
  std::lock_guard lock(mutex_);
  if (auto it = texts_.find(file_name); it != texts_.end()) texts_.erase(it);
}

std::optional<std::string> TServerDocumentTexts::LastReceived(std::string_view file_name) const {
  {
    std::lock_guard lock(mutex_);
    if (auto it = texts_.find(file_name); it != texts_.end()) return it->second;
  }
  auto bytes = disk_.read_bytes(file_name);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

bool TServerDocumentTexts::Matches(std::string_view file_name, std::string_view text) const {
  {
    std::lock_guard lock(mutex_);
    if (auto it = texts_.find(file_name); it != texts_.end()) return it->second == text;
  }
  auto bytes = disk_.read_bytes(file_name);
  // An unreadable file matches nothing, not even an empty text.
  return bytes && *bytes == text;
}

}  // namespace extension::tessel
