/*
 * Copies of a FileText share one state, so a drop or refill through one shows in the others. Size
 * and hash are taken at construction and stay when the text goes, which lets a text read again be
 * checked against the first.
 */
#include "korvex/db/file_text.h"

#include <functional>

namespace korvex::db {
namespace {

uint64_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

}  // namespace

FileText::FileText(std::string text, bool rereadable) : state_(std::make_shared<State>()) {
  state_->size = text.size();
  state_->hash = text_hash(text);
  state_->rereadable = rereadable;
  state_->text = std::make_shared<const std::string>(std::move(text));
}

std::shared_ptr<const std::string> FileText::current() const {
  // A held text is never replaced after construction, so it is read without the lock.
  if (!state_->rereadable) return state_->text;
  std::lock_guard lock(state_->lock);
  return state_->text;
}

bool FileText::drop(const std::shared_ptr<const std::string>& expected) const {
  if (!state_->rereadable) return false;
  std::shared_ptr<const std::string> gone;  // freed outside the lock
  // Locals are destroyed in reverse order: the lock is released before `gone` gives up its
  // reference.
  std::lock_guard lock(state_->lock);
  if (state_->text != expected) return false;
  gone = std::move(state_->text);
  return true;
}

std::shared_ptr<const std::string> FileText::refill(std::string text) const {
  auto fresh = std::make_shared<const std::string>(std::move(text));
  std::lock_guard lock(state_->lock);
  // The loser of a race discards its own copy, so both readers share one string.
  if (state_->text == nullptr) state_->text = std::move(fresh);
  return state_->text;
}

bool FileText::same_as_first(std::string_view text) const {
  return text.size() == state_->size && text_hash(text) == state_->hash;
}

bool operator==(const FileText& a, const FileText& b) {
  if (a.state_ == b.state_) return true;
  // Each call locks only its own state, and the pointers keep both strings alive while they are
  // compared unlocked.
  const std::shared_ptr<const std::string> x = a.current();
  const std::shared_ptr<const std::string> y = b.current();
  return x != nullptr && y != nullptr && *x == *y;
}

}  // namespace korvex::db
