#pragma once
// The console styles of progress lines: ANSI bold colours, or plain text
// when colours are off.

#include <string>
#include <string_view>

namespace lumenar::cli {

inline constexpr std::string_view kLabelStyle = "\x1b[1;36m";    // cyan bold
inline constexpr std::string_view kSuccessStyle = "\x1b[1;32m";  // green bold
inline constexpr std::string_view kDryRunStyle = "\x1b[1;33m";   // yellow bold: completions of a dry run
inline constexpr std::string_view kWarningStyle = "\x1b[1;33m";  // yellow bold
inline constexpr std::string_view kErrorStyle = "\x1b[1;31m";    // red bold

inline std::string paint(bool colors, std::string_view style, std::string_view text) {
  if (!colors) return std::string(text);
  std::string out(style);
  out += text;
  out += "\x1b[0m";
  return out;
}

}  // namespace lumenar::cli
