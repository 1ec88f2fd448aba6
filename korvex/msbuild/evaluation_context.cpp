#include "korvex/msbuild/evaluation_context.h"

#include "korvex/msbuild/unicode_space.h"
#include "support/winpath/winpath.h"

namespace korvex::msbuild {

// Matches of \$\(([^)]+)\), left to right without overlap: "$(" then at
// least one character up to the first ")". A plain scan does what the
// pattern says without a regex engine.
std::optional<std::string> expand_properties(std::string text, const EvaluationContext& ctx) {
  size_t pos = text.find("$(");
  while (pos != std::string::npos) {
    const size_t close = text.find(')', pos + 2);
    if (close == std::string::npos) return text;
    if (close > pos + 2) break;
    pos = text.find("$(", pos + 1);  // "$()" is no match; it may start one further on
  }
  if (pos == std::string::npos) return text;

  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  while (pos != std::string::npos) {
    const size_t close = text.find(')', pos + 2);
    if (close == std::string::npos) break;
    if (close == pos + 2) {
      pos = text.find("$(", pos + 1);
      continue;
    }
    out.append(text, copied, pos - copied);
    std::string_view name = trim_unicode_space(std::string_view(text).substr(pos + 2, close - pos - 2));
    const std::string_view value = ctx.properties.value_or_empty(name);
    if (out.size() + value.size() > kMaxExpandedSize) return std::nullopt;
    out.append(value);
    copied = close + 1;
    pos = text.find("$(", copied);
  }
  if (out.size() + (text.size() - copied) > kMaxExpandedSize) return std::nullopt;
  out.append(text, copied, std::string::npos);
  return out;
}

std::string resolve_against_current_file(std::string_view path, const EvaluationContext& ctx) {
  // A bare file name has the empty directory.
  return ctx.file_system.join(support::winpath::parent(ctx.current_file).value_or(std::string_view()), path);
}

}  // namespace korvex::msbuild
