/*
 * Declares the payloads of the protocol's requests and notifications and describes how they map to
 * JSON. The records are plain data; a JsonContract overload, selected by its std::type_identity
 * tag, pairs member names with member pointers so that a serializer can walk a record without code
 * of its own for it. Records nested in a payload bring their own contracts, from here or from the
 * included headers. A new field has to be added to both the struct and its contract, or it stays
 * off the wire.
 */
#pragma once
// The params and results of the language-server methods the extension knows
// (the wire rules of protocol_types.h hold here too).

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "extension/jsonrpc/messages.h"
#include "extension/jsonrpc/protocol_types.h"

namespace extension::jsonrpc {

struct TDidOpenTextDocumentParams {
  TTextDocumentItem TextDocument;
};
struct TDidCloseTextDocumentParams {
  TTextDocumentIdentifier TextDocument;
};
struct TDidChangeTextDocumentParams {
  TVersionedTextDocumentIdentifier TextDocument;
  // Order matters: the protocol applies the changes one after another, each to the text the
  // previous one left.
  std::vector<TTextDocumentContentChangeEvent> ContentChanges;
};
struct TDocumentSymbolParams {
  TTextDocumentIdentifier TextDocument;
};
struct TWorkspaceSymbolParams {
  // The protocol lets an empty query ask for all symbols.
  std::string Query;
};
struct TTextDocumentPositionParams {
  TTextDocumentIdentifier TextDocument;
  TPosition Position;
};
struct TClientCapabilities {
  struct TGeneral {
    // In order of preference, as the protocol defines it; UTF-16 is its mandatory fallback.
    std::vector<TPositionEncodingKind> PositionEncodings;
  };
  TGeneral General;
};
struct TServerCapabilities {
  // A reply that lacks this member leaves None, which in the protocol means that documents are not
  // synchronised.
  TTextDocumentSyncKind TextDocumentSync = TTextDocumentSyncKind::None;
};
struct TToolchainOptions {
  std::string Kind;
  std::string Version;
  std::string Arch;
  std::string RegKey;
};
struct TInitializationOptions {
  // Without a value the member is still written, as null.
  std::optional<TToolchainOptions> Toolchain;
  std::string CompilerVersion;
  std::string BaseRegistryKey;
  // Travels as one JSON object keyed by variable name, not as an array of pairs.
  std::vector<base::TNameValuePair> EnvironmentVariables;
};
struct TClientInfo {
  std::string Name;
  std::string Version;
};
struct TInitializeParams {
  std::optional<TClientInfo> ClientInfo;
  // The protocol deprecates this in favour of RootUri, which wins when both are set.
  std::optional<std::string> RootPath;
  std::optional<TDocumentUri> RootUri;
  TClientCapabilities Capabilities;
  // The protocol leaves the shape of this member to the server, so its names are an agreement with
  // that server alone.
  TInitializationOptions InitializationOptions;
};
struct TInitializeResult {
  TServerCapabilities Capabilities;
};
struct TInitializeError {
  // By the protocol, true tells the client that it may offer to send initialize again; a missing
  // member reads as false.
  bool Retry = false;
};
struct TCancelParams {
  // Must be the id of the request to cancel, not a new one. Its type is the one the message layer
  // uses for ids.
  TRequestId Id;
};
struct TTypeHierarchySupertypesParams {
  // The whole item goes back to the server, not just its name, because the server finds the type
  // again from the item's contents.
  TTypeHierarchyItem Item;
};
struct TTypeHierarchySubtypesParams {
  TTypeHierarchyItem Item;
};
struct TDidOpenProjectGroupParams {
  TProjectGroupInfo ProjectGroup;
  // No value means that the group is opened without naming an active project.
  std::optional<TProjectIdentifier> ActiveProject;
};
struct TDidCloseProjectGroupParams {
  TProjectGroupIdentifier ProjectGroup;
};
struct TDidChangeProjectParams {
  // Addresses the project by URI, apart from the URI that the new record carries itself.
  TProjectIdentifier Project;
  TProjectInfo New;
};
struct TDidActivateProjectParams {
  TProjectIdentifier Project;
};
struct TUpdateCheckRequestParams {
  TUpdateCheckMode Mode = TUpdateCheckMode::Auto;  // 0 automatic, 1 manual
  bool AutoDownload = false;
  std::string UpdatesDir;
};
struct TUpdateInfo {
  std::string Version;
  // Kept as the text received; nothing here parses it as a date.
  std::string ReleaseDate;
  std::string ReleaseNotesUrl;  // optional: "" travels as null
  std::string DownloadUrl;
  std::string FileName;
  // 64 bits, so a size above 4 GiB fits. A missing member reads as 0.
  uint64_t FileSize = 0;
  std::string Checksum;
};
struct TUpdateCheckResponse {
  std::string AppName;
  std::string CurrentVersion;
  // Independent of MajorUpdate: both, one or neither may hold a value.
  std::optional<TUpdateInfo> MinorUpdate;
  std::optional<TUpdateInfo> MajorUpdate;
  std::optional<std::string> ReleaseNotesHtmlPath;
  std::optional<std::string> VerifiedInstallerPath;

  // True and the update when there is one; else false and an empty record.
  bool TryGetMinorUpdate(TUpdateInfo& info) const;
  // Like the minor form, it overwrites `info` even when it returns false, so a caller must not
  // expect earlier contents to survive.
  bool TryGetMajorUpdate(TUpdateInfo& info) const;
};
struct TUpdateDownloadParams {
  std::string UpdatesDir;
  // Has the same type as the updates in a check's response, so one found there can be passed on
  // unchanged.
  TUpdateInfo Update;
};
struct TUpdateDownloadResponse {
  std::string VerifiedInstallerPath;
};

// ---- wire contracts ----

constexpr auto JsonContract(std::type_identity<TDidOpenTextDocumentParams>) {
  // No name of its own is declared, so "TextDocument" is written as "textDocument".
  return std::tuple{base::JsonField("TextDocument", &TDidOpenTextDocumentParams::TextDocument)};
}
constexpr auto JsonContract(std::type_identity<TDidCloseTextDocumentParams>) {
  return std::tuple{base::JsonField("TextDocument", &TDidCloseTextDocumentParams::TextDocument)};
}
constexpr auto JsonContract(std::type_identity<TDidChangeTextDocumentParams>) {
  // The members become "textDocument" and "contentChanges"; the version sits inside the former.
  return std::tuple{base::JsonField("TextDocument", &TDidChangeTextDocumentParams::TextDocument),
                    base::JsonField("ContentChanges", &TDidChangeTextDocumentParams::ContentChanges)};
}
constexpr auto JsonContract(std::type_identity<TDocumentSymbolParams>) {
  return std::tuple{base::JsonField("TextDocument", &TDocumentSymbolParams::TextDocument)};
}
constexpr auto JsonContract(std::type_identity<TWorkspaceSymbolParams>) {
  return std::tuple{base::JsonField("Query", &TWorkspaceSymbolParams::Query)};
}
constexpr auto JsonContract(std::type_identity<TTextDocumentPositionParams>) {
  return std::tuple{base::JsonField("TextDocument", &TTextDocumentPositionParams::TextDocument),
                    base::JsonField("Position", &TTextDocumentPositionParams::Position)};
}
// The nested struct needs its own overload, since the contract of the outer record only points at
// the General member.
constexpr auto JsonContract(std::type_identity<TClientCapabilities::TGeneral>) {
  return std::tuple{base::JsonField("PositionEncodings", &TClientCapabilities::TGeneral::PositionEncodings)};
}
constexpr auto JsonContract(std::type_identity<TClientCapabilities>) {
  return std::tuple{base::JsonField("General", &TClientCapabilities::General)};
}
constexpr auto JsonContract(std::type_identity<TServerCapabilities>) {
  return std::tuple{base::JsonField("TextDocumentSync", &TServerCapabilities::TextDocumentSync)};
}
constexpr auto JsonContract(std::type_identity<TToolchainOptions>) {
  return std::tuple{base::JsonField("Kind", &TToolchainOptions::Kind), base::JsonField("Version", &TToolchainOptions::Version),
                    base::JsonField("Arch", &TToolchainOptions::Arch), base::JsonField("RegKey", &TToolchainOptions::RegKey)};
}
constexpr auto JsonContract(std::type_identity<TInitializationOptions>) {
  // Three fields declare their wire names because lower-casing the first letter would give others:
  // BaseRegistryKey would become "baseRegistryKey", but "baseRegKey" is sent. The converter on
  // EnvironmentVariables turns the vector of pairs into an object, so the pair {"A", "1"} becomes
  // {"A": "1"}.
  return std::tuple{base::JsonField("Toolchain", &TInitializationOptions::Toolchain),
                    base::JsonField("CompilerVersion", &TInitializationOptions::CompilerVersion).JsonProperty("delphiVersion"),
                    base::JsonField("BaseRegistryKey", &TInitializationOptions::BaseRegistryKey).JsonProperty("baseRegKey"),
                    base::JsonField("EnvironmentVariables", &TInitializationOptions::EnvironmentVariables)
                        .JsonProperty("envVars")
                        .JsonConverter<TNameValueMapConverter>()};
}
constexpr auto JsonContract(std::type_identity<TClientInfo>) {
  return std::tuple{base::JsonField("Name", &TClientInfo::Name), base::JsonField("Version", &TClientInfo::Version)};
}
constexpr auto JsonContract(std::type_identity<TInitializeParams>) {
  return std::tuple{base::JsonField("ClientInfo", &TInitializeParams::ClientInfo),
                    base::JsonField("RootPath", &TInitializeParams::RootPath),
                    base::JsonField("RootUri", &TInitializeParams::RootUri),
                    base::JsonField("Capabilities", &TInitializeParams::Capabilities),
                    base::JsonField("InitializationOptions", &TInitializeParams::InitializationOptions)};
}
constexpr auto JsonContract(std::type_identity<TInitializeResult>) {
  return std::tuple{base::JsonField("Capabilities", &TInitializeResult::Capabilities)};
}
constexpr auto JsonContract(std::type_identity<TInitializeError>) {
  return std::tuple{base::JsonField("Retry", &TInitializeError::Retry)};
}
constexpr auto JsonContract(std::type_identity<TCancelParams>) {
  return std::tuple{base::JsonField("Id", &TCancelParams::Id)};
}
constexpr auto JsonContract(std::type_identity<TTypeHierarchySupertypesParams>) {
  return std::tuple{base::JsonField("Item", &TTypeHierarchySupertypesParams::Item)};
}
constexpr auto JsonContract(std::type_identity<TTypeHierarchySubtypesParams>) {
  return std::tuple{base::JsonField("Item", &TTypeHierarchySubtypesParams::Item)};
}
constexpr auto JsonContract(std::type_identity<TDidOpenProjectGroupParams>) {
  return std::tuple{base::JsonField("ProjectGroup", &TDidOpenProjectGroupParams::ProjectGroup),
                    base::JsonField("ActiveProject", &TDidOpenProjectGroupParams::ActiveProject)};
}
constexpr auto JsonContract(std::type_identity<TDidCloseProjectGroupParams>) {
  return std::tuple{base::JsonField("ProjectGroup", &TDidCloseProjectGroupParams::ProjectGroup)};
}
constexpr auto JsonContract(std::type_identity<TDidChangeProjectParams>) {
  // The members are written as "project" and "new".
  return std::tuple{base::JsonField("Project", &TDidChangeProjectParams::Project),
                    base::JsonField("New", &TDidChangeProjectParams::New)};
}
constexpr auto JsonContract(std::type_identity<TDidActivateProjectParams>) {
  return std::tuple{base::JsonField("Project", &TDidActivateProjectParams::Project)};
}
constexpr auto JsonContract(std::type_identity<TUpdateCheckRequestParams>) {
  // Mode travels as its ordinal, so reordering TUpdateCheckMode would change the meaning of the
  // number sent.
  return std::tuple{base::JsonField("Mode", &TUpdateCheckRequestParams::Mode),
                    base::JsonField("AutoDownload", &TUpdateCheckRequestParams::AutoDownload),
                    base::JsonField("UpdatesDir", &TUpdateCheckRequestParams::UpdatesDir)};
}
constexpr auto JsonContract(std::type_identity<TUpdateInfo>) {
  // The converter on ReleaseNotesUrl is the single exception here: "" is written as null, while an
  // empty DownloadUrl or Checksum stays an empty string.
  return std::tuple{base::JsonField("Version", &TUpdateInfo::Version),
                    base::JsonField("ReleaseDate", &TUpdateInfo::ReleaseDate),
                    base::JsonField("ReleaseNotesUrl", &TUpdateInfo::ReleaseNotesUrl).JsonConverter<TEmptyAsNullConverter>(),
                    base::JsonField("DownloadUrl", &TUpdateInfo::DownloadUrl),
                    base::JsonField("FileName", &TUpdateInfo::FileName),
                    base::JsonField("FileSize", &TUpdateInfo::FileSize),
                    base::JsonField("Checksum", &TUpdateInfo::Checksum)};
}
constexpr auto JsonContract(std::type_identity<TUpdateCheckResponse>) {
  // The four optional members are written as null when they hold no value, not left out.
  return std::tuple{base::JsonField("AppName", &TUpdateCheckResponse::AppName),
                    base::JsonField("CurrentVersion", &TUpdateCheckResponse::CurrentVersion),
                    base::JsonField("MinorUpdate", &TUpdateCheckResponse::MinorUpdate),
                    base::JsonField("MajorUpdate", &TUpdateCheckResponse::MajorUpdate),
                    base::JsonField("ReleaseNotesHtmlPath", &TUpdateCheckResponse::ReleaseNotesHtmlPath),
                    base::JsonField("VerifiedInstallerPath", &TUpdateCheckResponse::VerifiedInstallerPath)};
}
constexpr auto JsonContract(std::type_identity<TUpdateDownloadParams>) {
  return std::tuple{base::JsonField("UpdatesDir", &TUpdateDownloadParams::UpdatesDir),
                    base::JsonField("Update", &TUpdateDownloadParams::Update)};
}
constexpr auto JsonContract(std::type_identity<TUpdateDownloadResponse>) {
  return std::tuple{base::JsonField("VerifiedInstallerPath", &TUpdateDownloadResponse::VerifiedInstallerPath)};
}

}  // namespace extension::jsonrpc
