/*
 * Keeps an error as an outer message with a list of causes, nearest first, and a matching list of
 * kinds. Adding context makes the present message the first cause, and the report prints the list
 * in that order.
 */
#include "support/error/error.h"

#include <fmt/format.h>

namespace support {

Error Error::with_cause(std::string message, Error cause) {
  return std::move(cause).context(std::move(message));
}

// Consumes the error: message "a" with causes [b], given "o", becomes message "o" with causes [a,
// b]. The kinds move back by the same one place, so has_kind still finds the old kind.
Error Error::context(std::string outer) && {
  Error e(std::move(outer));
  e.causes_.reserve(causes_.size() + 1);
  e.causes_.push_back(std::move(message_));
  for (auto& c : causes_) e.causes_.push_back(std::move(c));
  e.cause_kinds_.reserve(cause_kinds_.size() + 1);
  e.cause_kinds_.push_back(kind_);
  e.cause_kinds_.insert(e.cause_kinds_.end(), cause_kinds_.begin(), cause_kinds_.end());
  return e;
}

bool Error::has_kind(ErrorKind kind) const {
  if (kind_ == kind) return true;
  for (ErrorKind k : cause_kinds_)
    if (k == kind) return true;
  return false;
}

std::vector<std::string> Error::chain() const {
  std::vector<std::string> out;
  out.reserve(causes_.size() + 1);
  out.push_back(message_);
  out.insert(out.end(), causes_.begin(), causes_.end());
  return out;
}

namespace {

// Appends `text`, indenting every line after the first by `indent` spaces.
void append_indented(std::string& out, std::string_view text, size_t indent) {
  size_t start = 0;
  bool first = true;
  while (true) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!first) {
      out += '\n';
      // Blank lines get no indent, which avoids trailing spaces.
      if (!line.empty()) out.append(indent, ' ');
    }
    out += line;
    first = false;
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

}  // namespace

std::string Error::report() const {
  std::string out = message_;
  if (causes_.empty()) return out;
  out += "\n\nCaused by:";
  if (causes_.size() == 1) {
    out += "\n    ";
    append_indented(out, causes_[0], 4);
    return out;
  }
  for (size_t i = 0; i < causes_.size(); ++i) {
    // The number padded to five columns plus ": " takes seven, so continuation lines are indented
    // by 7 to line up.
    out += fmt::format("\n{:>5}: ", i);
    append_indented(out, causes_[i], 7);
  }
  return out;
}

}  // namespace support
