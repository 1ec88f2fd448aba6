/*
 * Ties method names to the types of their params, results and error data. A descriptor is a
 * stateless final class: its template arguments fix the payload types at compile time, and
 * Method() gives the exact string that travels in the message. TLanguageServerProtocols then
 * passes the descriptors to a callback, which makes them known to a connection. The payload types
 * come from protocol_messages.h and protocol_types.h, so a method with new params needs a record
 * and a contract there first.
 */
#pragma once
// The descriptors of every standard and "tarnwell/" method the client
// knows, and the set that registers them on a connection in this order.
// Methods without params or result derive from TRequestType<> or
// TNotificationType<> (nothing written, nothing read).

#include <optional>
#include <string_view>
#include <vector>

#include "extension/jsonrpc/protocol_messages.h"
#include "extension/jsonrpc/protocols.h"

namespace extension::jsonrpc {

// By the protocol this must be the first request of a session. The third argument is the type of
// the data that an error reply carries, here the retry flag.
class TInitializeRequestType final : public TRequestType<TInitializeParams, TInitializeResult, TInitializeError> {
 public:
  // The string literal lives as long as the program, so the returned view stays valid without the
  // descriptor owning text. The same holds for the other descriptors.
  std::string_view Method() const override { return "initialize"; }
};

// Sent after the reply to initialize has arrived and before other traffic from the client, as the
// protocol requires.
class TInitializedNotificationType final : public TNotificationType<> {
 public:
  std::string_view Method() const override { return "initialized"; }
};

// Asks the server to stop working but not to end; the protocol has the client wait for the reply
// and then send exit.
class TShutdownRequestType final : public TRequestType<> {
 public:
  std::string_view Method() const override { return "shutdown"; }
};

// Tells the server process to end. Being a notification, it gets no reply, so the end has to be
// observed on the process itself.
class TExitNotificationType final : public TNotificationType<> {
 public:
  std::string_view Method() const override { return "exit"; }
};

// A cancelled request still gets a reply by the protocol's rules, so the sender must keep its
// pending entry until then.
class TCancelRequestNotificationType final : public TNotificationType<TCancelParams> {
 public:
  std::string_view Method() const override { return "$/cancelRequest"; }
};

// Reads a flat list of symbols, where nesting shows only through the container name; the merged
// variant below reads a tree.
class TDocumentSymbolRequestType final : public TRequestType<TDocumentSymbolParams, std::vector<TSymbolInfo>> {
 public:
  std::string_view Method() const override { return "textDocument/documentSymbol"; }
};

// Takes the same params as the standard request but reads items that hold their children.
class TMergedDocumentSymbolRequestType final : public TRequestType<TDocumentSymbolParams, std::vector<TMergedDocumentSymbol>> {
 public:
  std::string_view Method() const override { return "tarnwell/textDocument/mergedDocumentSymbol"; }
};

// Shares its result type with the document-symbol request, so one handler can show both.
class TWorkspaceSymbolRequestType final : public TRequestType<TWorkspaceSymbolParams, std::vector<TSymbolInfo>> {
 public:
  std::string_view Method() const override { return "workspace/symbol"; }
};

// The result is optional because a server answers null where it has nothing to show.
class THoverRequestType final : public TRequestType<TTextDocumentPositionParams, std::optional<THover>> {
 public:
  std::string_view Method() const override { return "textDocument/hover"; }
};

// Results are links, not plain locations: they can also carry the range at the origin that was
// clicked.
class TDefinitionRequestType final : public TRequestType<TTextDocumentPositionParams, std::vector<TLocationLink>> {
 public:
  std::string_view Method() const override { return "textDocument/definition"; }
};

class TTypeDefinitionRequestType final : public TRequestType<TTextDocumentPositionParams, std::vector<TLocationLink>> {
 public:
  std::string_view Method() const override { return "textDocument/typeDefinition"; }
};

class TBaseSymbolsRequestType final : public TRequestType<TTextDocumentPositionParams, std::vector<TLocationLink>> {
 public:
  std::string_view Method() const override { return "tarnwell/textDocument/base"; }
};

// Reads a tree of nodes, unlike the base-symbols request, which takes the same params and reads a
// flat list of links.
class TDerivedSymbolsRequestType final : public TRequestType<TTextDocumentPositionParams, std::vector<TSymbolNode>> {
 public:
  std::string_view Method() const override { return "tarnwell/textDocument/derivedSymbols"; }
};

// The class name is plural but the method is the protocol's singular "implementation"; the string
// is what counts.
class TImplementationsRequestType final : public TRequestType<TTextDocumentPositionParams, std::vector<TLocationLink>> {
 public:
  std::string_view Method() const override { return "textDocument/implementation"; }
};

class TContainingDeclarationRequestType final : public TRequestType<TTextDocumentPositionParams, std::vector<TLocationLink>> {
 public:
  std::string_view Method() const override { return "tarnwell/textDocument/containingDeclaration"; }
};

class TDidOpenProjectGroupNotification final : public TNotificationType<TDidOpenProjectGroupParams> {
 public:
  std::string_view Method() const override { return "tarnwell/workspace/didOpenProjectGroup"; }
};

class TDidCloseProjectGroupNotification final : public TNotificationType<TDidCloseProjectGroupParams> {
 public:
  std::string_view Method() const override { return "tarnwell/workspace/didCloseProjectGroup"; }
};

// The method says "didChangeActiveProject", not "didActivateProject"; search for the string when
// following a message log.
class TDidActivateProjectNotification final : public TNotificationType<TDidActivateProjectParams> {
 public:
  std::string_view Method() const override { return "tarnwell/workspace/didChangeActiveProject"; }
};

// Carries the project's full new record, not a list of differences.
class TDidChangeProjectNotification final : public TNotificationType<TDidChangeProjectParams> {
 public:
  std::string_view Method() const override { return "tarnwell/workspace/didChangeProject"; }
};

class TDidOpenTextDocumentNotificationType final : public TNotificationType<TDidOpenTextDocumentParams> {
 public:
  std::string_view Method() const override { return "textDocument/didOpen"; }
};

class TDidCloseTextDocumentNotificationType final : public TNotificationType<TDidCloseTextDocumentParams> {
 public:
  std::string_view Method() const override { return "textDocument/didClose"; }
};

// The version in the params lets the server match the edits to a document state, so it has to grow
// with each change.
class TDidChangeTextDocumentNotificationType final : public TNotificationType<TDidChangeTextDocumentParams> {
 public:
  std::string_view Method() const override { return "textDocument/didChange"; }
};

// May already download, depending on the AutoDownload flag of its params.
class TUpdateCheckRequest final : public TRequestType<TUpdateCheckRequestParams, TUpdateCheckResponse> {
 public:
  std::string_view Method() const override { return "tarnwell/update/check"; }
};

// Takes the update record that a check returned and answers with the path of the installer.
class TUpdateDownloadRequest final : public TRequestType<TUpdateDownloadParams, TUpdateDownloadResponse> {
 public:
  std::string_view Method() const override { return "tarnwell/update/download"; }
};

// First step of a type hierarchy: it turns a position into items. The two requests below take such
// an item, not a position, so they cannot be sent without one.
class TTypeHierarchyPrepareRequestType final : public TRequestType<TTextDocumentPositionParams, std::vector<TTypeHierarchyItem>> {
 public:
  std::string_view Method() const override { return "textDocument/prepareTypeHierarchy"; }
};

// Takes one item and reads one level of parents; a deeper tree comes from sending the results
// again.
class TTypeHierarchySupertypesRequestType final : public TRequestType<TTypeHierarchySupertypesParams, std::vector<TTypeHierarchyItem>> {
 public:
  std::string_view Method() const override { return "typeHierarchy/supertypes"; }
};

// The counterpart in the other direction, also one level for each request.
class TTypeHierarchySubtypesRequestType final : public TRequestType<TTypeHierarchySubtypesParams, std::vector<TTypeHierarchyItem>> {
 public:
  std::string_view Method() const override { return "typeHierarchy/subtypes"; }
};

// Adds no state: registration is a static function, so the set can be passed as a type.
struct TLanguageServerProtocols : TMessageProtocols {
  // Calls registerProc with each descriptor above, in that order.
  static void RegisterProtocols(const TRegisterProtocolProc& registerProc);
};

}  // namespace extension::jsonrpc
