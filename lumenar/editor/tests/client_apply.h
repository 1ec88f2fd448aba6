#pragma once
// Applies text edits the way the IDE client does: line starts of the
// buffer's UTF-8 text, CR LF in new text turned into LF when the buffer's
// first line break is a bare LF, a sort by position (deletes, then
// replacements, then insertions at one position; longer first among
// deletes or replacements) that is not stable, and one forward pass.
//
// Since the client's order among equal edits is not fixed, every apply
// runs twice, with ties kept and with ties reversed; a caller compares the
// two results.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumenar/editor/doc_comments.h"

namespace lumenar::editor::testing {

inline std::vector<size_t> client_line_starts(std::string_view text) {
  std::vector<size_t> starts{0};
  if (text.empty()) return starts;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (text[i] == '\n' || text[i] == '\r') starts.push_back(i + 1);
  }
  // A text ending with a line break has no entry for the empty line after it.
  if (starts.back() == text.size()) starts.pop_back();
  return starts;
}

inline bool client_uses_lf(std::string_view text) {
  for (char c : text) {
    if (c == '\r') return false;
    if (c == '\n') return true;
  }
  return false;
}

struct HostEdit {
  size_t position = 0;
  size_t length = 0;
  std::string new_text;
  int kind() const { return length == 0 ? 2 : new_text.empty() ? 0 : 1; }
};

// Both results of applying `edits` to `text`, ties in given and reversed
// order; throws on an offset outside the text or edits overlapping.
inline std::pair<std::string, std::string> client_apply(std::string_view text,
                                                        const std::vector<DocTextEdit>& edits) {
  const bool lf = client_uses_lf(text);
  const std::vector<size_t> starts = client_line_starts(text);
  // A line past the map is the end of the text (the writer's limit).
  auto offset = [&](uint32_t line, uint32_t character) {
    const size_t at = line < starts.size() ? starts[line] + character : text.size();
    if (at > text.size()) throw std::out_of_range("edit position past the end of the text");
    return at;
  };
  std::vector<HostEdit> host;
  for (const DocTextEdit& e : edits) {
    HostEdit h;
    h.position = offset(e.range.start_line, e.range.start_col);
    const size_t end = offset(e.range.end_line, e.range.end_col);
    if (end < h.position) throw std::out_of_range("edit ends before it starts");
    h.length = end - h.position;
    h.new_text = e.new_text;
    if (lf)
      for (size_t at = 0; (at = h.new_text.find("\r\n", at)) != std::string::npos;) h.new_text.erase(at, 1);
    host.push_back(std::move(h));
  }
  auto before = [](const HostEdit& a, const HostEdit& b) {
    if (a.position != b.position) return a.position < b.position;
    if (a.kind() != b.kind()) return a.kind() < b.kind();
    if (a.kind() != 2) return a.length > b.length;
    return false;
  };
  auto run = [&](std::vector<HostEdit> list) {
    std::stable_sort(list.begin(), list.end(), before);
    std::string out;
    size_t at = 0;
    for (const HostEdit& h : list) {
      if (h.position < at) throw std::logic_error("overlapping edits");
      out.append(text.substr(at, h.position - at));
      at = h.position + h.length;
      out += h.new_text;
    }
    out.append(text.substr(at));
    return out;
  };
  std::vector<HostEdit> reversed(host.rbegin(), host.rend());
  return {run(host), run(std::move(reversed))};
}

}  // namespace lumenar::editor::testing
