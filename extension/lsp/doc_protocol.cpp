/*
 * Registers the descriptors of the documentation requests and writes a request's scope as JSON.
 * The contracts of the check and format params route their scope through TScopeConverter, which
 * picks one of the two lists and hands it to a shared array writer.
 */
#include "extension/lsp/doc_protocol.h"

#include "extension/base/exceptions.h"
#include "extension/base/json_writer.h"

namespace extension::lsp {

void TLumenarDocProtocols::RegisterProtocols(const jsonrpc::TRegisterProtocolProc& registerProc) {
  registerProc(jsonrpc::DescriptorOf<TDocumentStructureRequest>());
  registerProc(jsonrpc::DescriptorOf<TEnclosingElementRequest>());
  registerProc(jsonrpc::DescriptorOf<TLoadDocumentationRequest>());
  registerProc(jsonrpc::DescriptorOf<TSaveDocumentationRequest>());
  registerProc(jsonrpc::DescriptorOf<TDocCommentFoldingRangeRequest>());
  registerProc(jsonrpc::DescriptorOf<TCheckDocRequest>());
  registerProc(jsonrpc::DescriptorOf<TFormatDocRequest>());
  registerProc(jsonrpc::DescriptorOf<TResolveElementRequest>());
}

namespace {
template <class Identifiers>
void doc_protocol_write_uris(base::TJsonWriter& writer, std::string_view name, const Identifiers& ids) {
  writer.WritePropertyName(name);
  writer.WriteStartArray();
  for (const auto& id : ids) {
    writer.WriteStartObject();
    writer.WritePropertyName("uri");
    // Project and document identifiers may spell their URI member differently. The test is made at
    // compile time, so one template serves both lists, and a type with neither spelling fails to
    // compile.
    if constexpr (requires { id.fUri; }) {
      writer.WriteString(id.fUri);
    } else {
      writer.WriteString(id.Uri);
    }
    writer.WriteEndObject();
  }
  writer.WriteEndArray();
}
}  // namespace

void TScopeConverter::WriteJson(base::TJsonWriter& writer, const TScope& scope) {
  writer.WriteStartObject();
  // Projects win: with two projects and three documents, the two projects are written and the
  // documents are left out.
  if (!scope.Projects.empty()) {
    doc_protocol_write_uris(writer, "projects", scope.Projects);
  } else if (!scope.Documents.empty()) {
    doc_protocol_write_uris(writer, "documents", scope.Documents);
  }
  writer.WriteEndObject();
}

void TScopeConverter::ReadJson(const base::TJsonNode&, TScope&) {
  throw base::ENotSupportedException("TScopeConverter does not read a scope");
}

}  // namespace extension::lsp
