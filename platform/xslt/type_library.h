#pragma once
// Identifiers of the "LumenarClassic" automation library, shared with the IDE
// extension: the editor page's host object and the hyperlink generator the
// stylesheets call back. Only the identifiers live here; this platform has no
// type-library loader.

#include <cstdint>
#include <string_view>

namespace platform::xslt::typelib {

inline constexpr std::string_view kLibraryName = "LumenarClassic";
inline constexpr std::string_view kLibId = "{6824E8A6-99B6-4543-8C26-D7CACBA75B26}";
inline constexpr uint16_t kLibVersionMajor = 2;
inline constexpr uint16_t kLibVersionMinor = 0;
inline constexpr uint32_t kLibLocale = 1033;

// The editor page's `window.external`.
inline constexpr std::string_view kIidDocumentationEditorExternal =
    "{8FF7AAA6-5F8B-4AF2-9850-42C9C7905785}";
inline constexpr int32_t kDispIdMarkAsModified = 201;
inline constexpr int32_t kDispIdNavigate = 202;
inline constexpr int32_t kDispIdNavigateLangWord = 203;
inline constexpr int32_t kDispIdNotifyMemberModified = 204;

inline constexpr std::string_view kIidHyperlinkGenerator = "{D4019FB8-6291-42FF-87B1-7E19AA5766DE}";
inline constexpr int32_t kDispIdGenerateHyperlink = 201;

// Namespace under which the stylesheets see the generator.
inline constexpr std::string_view kExtensionNamespace = "urn:LumenarClassic";
inline constexpr std::string_view kGenerateHyperlink = "GenerateHyperlink";

// Result codes the generator's call reports, as the host would.
inline constexpr uint32_t kENotImpl = 0x80004001;
inline constexpr uint32_t kEInvalidArg = 0x80070057;
inline constexpr uint32_t kENotBstr = 0x8007025C;
inline constexpr uint32_t kEFail = 0x80004005;

}  // namespace platform::xslt::typelib
