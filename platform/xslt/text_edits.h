#pragma once
// The edits the documentation editor makes to one source file, in the order
// they were made; nothing is merged, sorted or checked.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform::xslt {

struct TextPosition {
  uint32_t line = 0;
  uint32_t character = 0;
  bool operator==(const TextPosition&) const = default;
};

struct TextRange {
  TextPosition start;
  TextPosition end;
  bool operator==(const TextRange&) const = default;
};

struct TextEdit {
  std::string new_text;
  TextRange range;
  bool operator==(const TextEdit&) const = default;
};

class TextEdits {
 public:
  void insert(uint32_t line, uint32_t character, std::string text) {
    TextPosition at{line, character};
    edits_.push_back({std::move(text), {at, at}});
  }
  void replace(TextRange range, std::string text) { edits_.push_back({std::move(text), range}); }

  const std::vector<TextEdit>& edits() const { return edits_; }
  std::vector<TextEdit> take() && { return std::move(edits_); }

 private:
  std::vector<TextEdit> edits_;
};

}  // namespace platform::xslt
