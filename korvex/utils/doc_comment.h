#pragma once
// Joins the "///" lines of a documentation comment into its text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::utils {

// Log target of the error event doc_comment_text writes.
inline constexpr std::string_view kUtilsLogTarget = "korvex_utils";

// Each line (after leading Unicode white space) must start with "///";
// otherwise an error is logged and the result is nullopt. The marker "/// "
// is removed when every longer line has that space, else "///"; lines are
// joined with "\n" (a "\r" before "\n" is part of the separator).
std::optional<std::string> doc_comment_text(std::string_view text);

// The lines of a comment's text as doc_comment_text splits them: a "\r"
// before "\n" goes with it, a final "\n" ends the last line.
std::vector<std::string_view> doc_comment_lines(std::string_view text);

}  // namespace korvex::utils
