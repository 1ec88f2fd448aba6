#pragma once
// The maker's web and mail endpoints the extension opens: this file is
// where they are set, and the only one.

#include <string_view>

namespace extension::ide::endpoints {

inline constexpr std::string_view kWebsite = "https://lumenar.example/";
inline constexpr std::string_view kDocumentation = "https://lumenar.example/docs/";
inline constexpr std::string_view kReleaseNotes = "https://lumenar.example/release-notes/";
inline constexpr std::string_view kCommunity = "https://lumenar.example/forum/";
// The issue tracker: its new-issue page and its issue list (searched with
// a query appended).
inline constexpr std::string_view kNewIssue = "https://issues.lumenar.example/lumenar/issues/new";
inline constexpr std::string_view kIssues = "https://issues.lumenar.example/lumenar/issues";
inline constexpr std::string_view kSupportMail = "support@lumenar.example";

}  // namespace extension::ide::endpoints
