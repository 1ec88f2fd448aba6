/*
 * Ties each request's method name to a params type and a result type through TRequestType, and
 * gives the records their JSON form through constexpr JsonContract overloads. The overloads are
 * told apart by their std::type_identity tag and stand in the records' own namespace, so
 * argument-dependent lookup finds them from serializer code elsewhere. A record nested in another
 * is covered by its own contract, except the scope, which goes through a converter.
 */
#pragma once
// The documentation requests `lumenar server` answers beside the
// language-server protocol: their params and result records and the eight
// "lumenar/" descriptors. The wire rules of extension/jsonrpc's protocol
// records hold here too (first letter lower-cased, enumerations as numbers,
// optionals without value written as null, undeclared members ignored).

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "extension/base/json_serializer.h"
#include "extension/jsonrpc/protocol_messages.h"
#include "extension/jsonrpc/protocols.h"

namespace extension::lsp {

using jsonrpc::TDiagnostic;
using jsonrpc::TDocumentUri;
using jsonrpc::TLocation;
using jsonrpc::TProjectIdentifier;
using jsonrpc::TRange;
using jsonrpc::TSymbolKind;
using jsonrpc::TSymbolLocation;
using jsonrpc::TSymbolVisibility;
using jsonrpc::TTextDocumentIdentifier;
using jsonrpc::TTextDocumentPositionParams;
using jsonrpc::TVersionedTextDocumentIdentifier;
using jsonrpc::TWorkspaceEdit;

struct TDocumentStructureParams {
  TTextDocumentIdentifier TextDocument;
};

// A "tags" member sent by the server is not read.
struct TDocumentStructureNode {
  std::string Name;
  // A default-built node starts with the unknown kind and strict private visibility, so code that
  // builds nodes by hand has to set both.
  TSymbolKind Kind = TSymbolKind::skUnknown;
  TSymbolVisibility Visibility = TSymbolVisibility::svStrictPrivate;
  std::string Detail;
  TSymbolLocation Location;
  std::string ElementId;
  std::string Cref;
  bool IsOverload = false;
  // Nodes nest by value: a node owns its whole subtree, and copying it copies every descendant.
  // Pass trees by reference or move them where no copy is wanted.
  std::vector<TDocumentStructureNode> Children;
};

struct TElementInfo {
  std::string ElementId;
  TSymbolLocation Location;
};

// Element and Range are independent: Range is a plain member and holds a value even when Element
// is empty. Test Element, not Range, to learn whether a declaration was found.
struct TEnclosingElementResponse {
  std::optional<TElementInfo> Element;  // none: no documented declaration encloses the position
  TRange Range;
};

// Takes the versioned identifier, as the save params do, while load, structure and folding range
// take the plain one. A caller must therefore know the document's version to build it.
struct TResolveElementParams {
  TVersionedTextDocumentIdentifier TextDocument;
  std::string ElementId;
};

// One flat object: the mode and its two options stand beside the document.
struct TLoadDocumentationParams {
  TTextDocumentIdentifier TextDocument;
  std::string ElementId;
  // Kept as a string because the wire rules write an enumeration as a number; the same holds for
  // Layout.
  std::string Mode;    // "preview" or "design"
  std::string Layout;  // "compact" or "normal"
  bool ContentEditable = false;
  // Not an optional, so a path left unset is an empty string and not null.
  std::string OutputPath;
};

// The editor's right margin, 0 when there is none.
struct TDocCommentFormat {
  // The default matches the rule above: a format nobody fills in says that there is no margin.
  int32_t MaxWidth = 0;
};

// Carries the new documentation as HTML, and the answer is a TWorkspaceEdit, so the resulting
// change comes back to the caller as data. Format travels along as a nested object beside the
// other members.
struct TSaveDocumentationParams {
  TVersionedTextDocumentIdentifier TextDocument;
  std::string ElementId;
  std::string Html;
  bool IsSummary = false;
  TDocCommentFormat Format;
};

struct TDocCommentFoldingRangeParams {
  TTextDocumentIdentifier TextDocument;
};

// The projects, else the documents, of a check or format (TScopeConverter).
struct TScope {
  std::vector<TProjectIdentifier> Projects;
  std::vector<TTextDocumentIdentifier> Documents;
};

// Writes {"projects": [...]} when there are projects, else
// {"documents": [...]} when there are documents, else {}. A scope is only
// ever sent: reading one raises ENotSupportedException.
struct TScopeConverter {
  // Both functions are static because the contracts name the converter as a template argument;
  // there is no instance that could hold state.
  static void WriteJson(base::TJsonWriter& writer, const TScope& scope);
  static void ReadJson(const base::TJsonNode& node, TScope& scope);
};

// The provider fills this record by position, as TFormatDocParams{scope, format}, so a change in
// the order of the members has to be matched there.
struct TFormatDocParams {
  TScope Scope;
  TDocCommentFormat Format;
};

// The wrapper keeps the scope one level down: a check of one project goes out as
// {"scope":{"projects":[{"uri":...}]}}, not as a bare scope.
struct TCheckDocParams {
  TScope Scope;
};

// One entry of a check's answer. The answer is a list of these, so a single check can report on
// several documents.
struct TDocumentDiagnostics {
  TTextDocumentIdentifier TextDocument;
  std::vector<TDiagnostic> Diagnostics;
};

// Declared for the provider's callers; never on the wire.
struct TSymbolId {
  TTextDocumentIdentifier DocumentId;
  std::string ElementId;
};
enum class TRegionCaptionStyle : uint8_t { Fixed, Summary };
// Neither this record nor TDocFormatOptions has a JsonContract below; one would have to be added
// before either could become part of a request.
struct TRegionFormat {
  std::string Name;
  std::string StartDirectiveFmt;
  std::string EndDirective;
  TRegionCaptionStyle CaptionStyle = TRegionCaptionStyle::Fixed;
  std::string CaptionText;
  int32_t MinLines = 0;
};
struct TDocFormatOptions {
  int32_t TabSize = 0;
  int32_t RightMargin = 0;
  // No value and a default-built TRegionFormat are different states, so test the optional before
  // reading its members.
  std::optional<TRegionFormat> RegionFormat;
  bool PrecedingLineBreak = false;
  bool PreferMethodDefinition = false;
};

// ---- descriptors ----

class TDocumentStructureRequest final
    : public jsonrpc::TRequestType<TDocumentStructureParams, std::vector<TDocumentStructureNode>> {
 public:
  // The returned view points at a string literal, which lives as long as the program, so callers
  // may keep it. An override that built the name in a local string would return a dangling view.
  std::string_view Method() const override { return "lumenar/structure"; }
};
// The params are the position record shared with the jsonrpc protocol, so this request needs no
// params record or contract of its own here.
class TEnclosingElementRequest final
    : public jsonrpc::TRequestType<TTextDocumentPositionParams, TEnclosingElementResponse> {
 public:
  std::string_view Method() const override { return "lumenar/enclosingElement"; }
};
// A null answer becomes an empty optional, so callers must test it before using the location.
class TResolveElementRequest final
    : public jsonrpc::TRequestType<TResolveElementParams, std::optional<TSymbolLocation>> {
 public:
  std::string_view Method() const override { return "lumenar/resolveElement"; }
};
// The provider hides the list of locations behind an untyped task, but the type given here still
// decides how the answer is read.
class TLoadDocumentationRequest final
    : public jsonrpc::TRequestType<TLoadDocumentationParams, std::vector<TLocation>> {
 public:
  std::string_view Method() const override { return "lumenar/load"; }
};
class TSaveDocumentationRequest final : public jsonrpc::TRequestType<TSaveDocumentationParams, TWorkspaceEdit> {
 public:
  std::string_view Method() const override { return "lumenar/save"; }
};
// The answer is bare ranges without a document identifier, so the caller must remember which
// document it asked about.
class TDocCommentFoldingRangeRequest final
    : public jsonrpc::TRequestType<TDocCommentFoldingRangeParams, std::vector<TRange>> {
 public:
  // The class name does not reach the wire, only this string, and the two differ here:
  // "DocComment" is not part of the method name.
  std::string_view Method() const override { return "lumenar/foldingRange"; }
};
class TFormatDocRequest final : public jsonrpc::TRequestType<TFormatDocParams, TWorkspaceEdit> {
 public:
  std::string_view Method() const override { return "lumenar/format"; }
};
// Takes the same kind of scope as the format request but answers with diagnostics grouped by
// document, not with an edit.
class TCheckDocRequest final
    : public jsonrpc::TRequestType<TCheckDocParams, std::vector<TDocumentDiagnostics>> {
 public:
  std::string_view Method() const override { return "lumenar/check"; }
};

// The eight, in the order the client registers them: structure, enclosing
// element, load, save, folding range, check, format, resolve element.
struct TLumenarDocProtocols : jsonrpc::TMessageProtocols {
  // A new request class is not picked up by itself: it also needs its own registerProc call in
  // this function.
  static void RegisterProtocols(const jsonrpc::TRegisterProtocolProc& registerProc);
};

// ---- wire contracts ----

constexpr auto JsonContract(std::type_identity<TDocumentStructureParams>) {
  // The name is given as the C++ member is spelled; with the first letter lower-cased,
  // "TextDocument" becomes "textDocument" on the wire.
  return std::tuple{base::JsonField("TextDocument", &TDocumentStructureParams::TextDocument)};
}
constexpr auto JsonContract(std::type_identity<TDocumentStructureNode>) {
  // Children leads back to this same overload, so one contract covers a tree of nodes at every
  // depth.
  return std::tuple{base::JsonField("Name", &TDocumentStructureNode::Name),
                    base::JsonField("Kind", &TDocumentStructureNode::Kind),
                    base::JsonField("Visibility", &TDocumentStructureNode::Visibility),
                    base::JsonField("Detail", &TDocumentStructureNode::Detail),
                    base::JsonField("Location", &TDocumentStructureNode::Location),
                    base::JsonField("ElementId", &TDocumentStructureNode::ElementId),
                    base::JsonField("Cref", &TDocumentStructureNode::Cref),
                    base::JsonField("IsOverload", &TDocumentStructureNode::IsOverload),
                    base::JsonField("Children", &TDocumentStructureNode::Children)};
}
constexpr auto JsonContract(std::type_identity<TElementInfo>) {
  return std::tuple{base::JsonField("ElementId", &TElementInfo::ElementId),
                    base::JsonField("Location", &TElementInfo::Location)};
}
constexpr auto JsonContract(std::type_identity<TEnclosingElementResponse>) {
  return std::tuple{base::JsonField("Element", &TEnclosingElementResponse::Element),
                    base::JsonField("Range", &TEnclosingElementResponse::Range)};
}
constexpr auto JsonContract(std::type_identity<TResolveElementParams>) {
  return std::tuple{base::JsonField("TextDocument", &TResolveElementParams::TextDocument),
                    base::JsonField("ElementId", &TResolveElementParams::ElementId)};
}
constexpr auto JsonContract(std::type_identity<TLoadDocumentationParams>) {
  // A member added to the record must be listed here as well, or it stays off the wire without a
  // compile error.
  return std::tuple{base::JsonField("TextDocument", &TLoadDocumentationParams::TextDocument),
                    base::JsonField("ElementId", &TLoadDocumentationParams::ElementId),
                    base::JsonField("Mode", &TLoadDocumentationParams::Mode),
                    base::JsonField("Layout", &TLoadDocumentationParams::Layout),
                    base::JsonField("ContentEditable", &TLoadDocumentationParams::ContentEditable),
                    base::JsonField("OutputPath", &TLoadDocumentationParams::OutputPath)};
}
constexpr auto JsonContract(std::type_identity<TDocCommentFormat>) {
  // Used wherever a format is nested: a MaxWidth of 80 becomes "format":{"maxWidth":80} in the
  // save and format params.
  return std::tuple{base::JsonField("MaxWidth", &TDocCommentFormat::MaxWidth)};
}
constexpr auto JsonContract(std::type_identity<TSaveDocumentationParams>) {
  return std::tuple{base::JsonField("TextDocument", &TSaveDocumentationParams::TextDocument),
                    base::JsonField("ElementId", &TSaveDocumentationParams::ElementId),
                    base::JsonField("Html", &TSaveDocumentationParams::Html),
                    base::JsonField("IsSummary", &TSaveDocumentationParams::IsSummary),
                    base::JsonField("Format", &TSaveDocumentationParams::Format)};
}
constexpr auto JsonContract(std::type_identity<TDocCommentFoldingRangeParams>) {
  return std::tuple{base::JsonField("TextDocument", &TDocCommentFoldingRangeParams::TextDocument)};
}
constexpr auto JsonContract(std::type_identity<TFormatDocParams>) {
  // TScope has no JsonContract; the converter attached to this field gives it its JSON form. With
  // one project and a width of 80 the params become
  // {"scope":{"projects":[{"uri":...}]},"format":{"maxWidth":80}}.
  return std::tuple{base::JsonField("Scope", &TFormatDocParams::Scope).JsonConverter<TScopeConverter>(),
                    base::JsonField("Format", &TFormatDocParams::Format)};
}
constexpr auto JsonContract(std::type_identity<TCheckDocParams>) {
  // The converter belongs to the field and not to the TScope type, so any further record with a
  // scope has to name it again.
  return std::tuple{base::JsonField("Scope", &TCheckDocParams::Scope).JsonConverter<TScopeConverter>()};
}
constexpr auto JsonContract(std::type_identity<TDocumentDiagnostics>) {
  return std::tuple{base::JsonField("TextDocument", &TDocumentDiagnostics::TextDocument),
                    base::JsonField("Diagnostics", &TDocumentDiagnostics::Diagnostics)};
}

}  // namespace extension::lsp
