/*
 * Supplies the code behind the protocol headers: it hands the method descriptors to a registration
 * callback, converts the values whose JSON form differs from their C++ form, and answers whether
 * an update check found something. The converters are reached through the field contracts, so a
 * change to one affects the records whose contracts name it. Their write and read halves must stay
 * exact opposites.
 */
#include "extension/jsonrpc/protocol_methods.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace extension::jsonrpc {

// A descriptor class that is missing from this list is not handed to the callback, so a new method
// needs both a class in the header and a line here.
void TLanguageServerProtocols::RegisterProtocols(const TRegisterProtocolProc& registerProc) {
  registerProc(DescriptorOf<TInitializeRequestType>());
  registerProc(DescriptorOf<TInitializedNotificationType>());
  registerProc(DescriptorOf<TShutdownRequestType>());
  registerProc(DescriptorOf<TExitNotificationType>());
  registerProc(DescriptorOf<TCancelRequestNotificationType>());
  registerProc(DescriptorOf<TDocumentSymbolRequestType>());
  registerProc(DescriptorOf<TMergedDocumentSymbolRequestType>());
  registerProc(DescriptorOf<TWorkspaceSymbolRequestType>());
  registerProc(DescriptorOf<THoverRequestType>());
  registerProc(DescriptorOf<TDefinitionRequestType>());
  registerProc(DescriptorOf<TTypeDefinitionRequestType>());
  registerProc(DescriptorOf<TBaseSymbolsRequestType>());
  registerProc(DescriptorOf<TDerivedSymbolsRequestType>());
  registerProc(DescriptorOf<TImplementationsRequestType>());
  registerProc(DescriptorOf<TContainingDeclarationRequestType>());
  registerProc(DescriptorOf<TDidOpenProjectGroupNotification>());
  registerProc(DescriptorOf<TDidCloseProjectGroupNotification>());
  registerProc(DescriptorOf<TDidActivateProjectNotification>());
  registerProc(DescriptorOf<TDidChangeProjectNotification>());
  registerProc(DescriptorOf<TDidOpenTextDocumentNotificationType>());
  registerProc(DescriptorOf<TDidCloseTextDocumentNotificationType>());
  registerProc(DescriptorOf<TDidChangeTextDocumentNotificationType>());
  registerProc(DescriptorOf<TUpdateCheckRequest>());
  registerProc(DescriptorOf<TUpdateDownloadRequest>());
  registerProc(DescriptorOf<TTypeHierarchyPrepareRequestType>());
  registerProc(DescriptorOf<TTypeHierarchySupertypesRequestType>());
  registerProc(DescriptorOf<TTypeHierarchySubtypesRequestType>());
}

void TOneBasedConverter::WriteJson(base::TJsonWriter& writer, int32_t value) {
  writer.WriteInt64(static_cast<int64_t>(value) - 1);
}

void TOneBasedConverter::ReadJson(const base::TJsonNode& node, int32_t& value) {
  const int64_t line = base::json_detail::IntegerView(node) + 1;
  // The sum is checked in 64 bits before narrowing: 2147483646 on the wire gives 2147483647 and
  // passes, while 2147483647 gives 2147483648 and raises.
  if (line < std::numeric_limits<int32_t>::min() || line > std::numeric_limits<int32_t>::max()) {
    base::json_detail::RaiseInvalidCast();
  }
  value = static_cast<int32_t>(line);
}

void TEmptyAsNullConverter::WriteJson(base::TJsonWriter& writer, const std::string& value) {
  if (value.empty()) {
    writer.WriteNull();
  } else {
    writer.WriteString(value);
  }
}

void TEmptyAsNullConverter::ReadJson(const base::TJsonNode& node, std::string& value) {
  // Null has to be caught first, since it stands for the empty string and is not text.
  value = node.is_null() ? std::string() : base::json_detail::TextView(node);
}

void TNameValueMapConverter::ReadJson(const base::TJsonNode& node, std::vector<base::TNameValuePair>& pairs) {
  // Cleared before the null test, so null gives an empty list instead of keeping old pairs.
  pairs.clear();
  if (node.is_null()) return;
  for (const auto& member : base::json_detail::ObjectView(node)) {
    // Pairs are appended as the members come; repeated names are not merged here.
    pairs.emplace_back(member.key, base::json_detail::TextView(member.value));
  }
}

namespace {
bool protocol_try_get(const std::optional<TUpdateInfo>& update, TUpdateInfo& info) {
  // Assigned in both cases, so `info` holds no leftovers from an earlier call when there is no
  // update.
  info = update.value_or(TUpdateInfo{});
  return update.has_value();
}
}  // namespace

bool TUpdateCheckResponse::TryGetMinorUpdate(TUpdateInfo& info) const { return protocol_try_get(MinorUpdate, info); }
bool TUpdateCheckResponse::TryGetMajorUpdate(TUpdateInfo& info) const { return protocol_try_get(MajorUpdate, info); }

}  // namespace extension::jsonrpc
