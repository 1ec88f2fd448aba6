#pragma once
// The text of a source file as the analysis reads it. A text read from disk
// can be dropped from memory once no reader holds it and is read again on
// demand: the file unchanged gives the same text. An editor's text, or one
// whose read failed, is held for good.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace korvex::db {

class FileText {
 public:
  FileText() : FileText(std::string(), false) {}
  // An editor's text, or the empty text of a failed read.
  static FileText held(std::string text) { return FileText(std::move(text), false); }
  // A text read from disk.
  static FileText rereadable(std::string text) { return FileText(std::move(text), true); }

  bool is_rereadable() const { return state_->rereadable; }
  size_t size() const { return state_->size; }
  // The text of one that is not re-readable; never dropped.
  const std::string& held_text() const { return *state_->text; }
  // The text while it is in memory, else null.
  std::shared_ptr<const std::string> current() const;
  // Drops the text if it is still `expected` (readers holding it keep it);
  // true when it did.
  bool drop(const std::shared_ptr<const std::string>& expected) const;
  // Installs a text read again, unless another reader did first; returns
  // the one now in memory.
  std::shared_ptr<const std::string> refill(std::string text) const;
  // Whether `text` is the text first read (same size and hash).
  bool same_as_first(std::string_view text) const;
  // Tells texts apart for the readers' pins.
  const void* identity() const { return state_.get(); }

  // Exact when both are in memory; a dropped text equals only itself (so an
  // equal value is never assumed).
  friend bool operator==(const FileText& a, const FileText& b);

 private:
  struct State {
    std::mutex lock;
    std::shared_ptr<const std::string> text;  // null while dropped
    size_t size = 0;
    uint64_t hash = 0;
    bool rereadable = false;
  };
  FileText(std::string text, bool rereadable);

  std::shared_ptr<State> state_;
};

}  // namespace korvex::db
