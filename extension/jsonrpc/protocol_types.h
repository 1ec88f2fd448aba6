/*
 * Defines the shared building blocks of the protocol, such as positions, documents, projects and
 * symbols, together with their JSON form. Larger records are composed of smaller ones, and the
 * contracts at the end mirror that: a field's member type leads to the next contract, down to
 * plain values. Converters step in where the value itself changes, above all at TPosition, so that
 * ranges, locations and edits built on it get the line shift without code of their own. Field,
 * contract and, where used, converter have to be changed together.
 */
#pragma once
// The records of the language-server protocol that travel between the
// extension and `lumenar server`. Member names on the wire are the field
// names with the first letter lower-cased unless a field declares its own;
// enumerations travel as their ordinal numbers; an optional without value is
// written as null; on reading, undeclared members are ignored and missing
// ones keep their defaults. Lines count from 1 here and from 0 on the wire.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "extension/base/json_serializer.h"
#include "extension/base/utils.h"

namespace extension::jsonrpc {

using TDocumentUri = std::string;
using TMarkupKind = std::string;
using TPositionEncodingKind = std::string;

// 1 to 26 are the protocol's symbol-kind numbers.
enum class TSymbolKind : uint8_t {
  // The position in this list is the number on the wire, so entries must not be reordered or
  // inserted in the middle. Counting from skUnknown as 0, skFile is 1, skClass is 5, skConstructor
  // is 9, skArray is 18 and skTypeParameter is 26.
  skUnknown, skFile, skModule, skNamespace, skPackage, skClass, skMethod, skProperty, skField,
  skConstructor, skEnum, skInterface, skFunction, skVariable, skConstant, skString, skNumber, skBoolean,
  skArray, skObject, skKey, skNull, skEnumMember, skStruct, skEvent, skOperator, skTypeParameter,
};
enum class TSymbolVisibility : uint8_t {
  // Numbered from 0, so svPublic travels as 4 and svAutomated as 6.
  svStrictPrivate, svPrivate, svStrictProtected, svProtected, svPublic, svPublished, svAutomated,
};
// Error to Hint are the protocol's 1 to 4; None only fills the place of 0, which the protocol does
// not define.
enum class TDiagnosticSeverity : uint8_t { None, Error, Warning, Information, Hint };
// The ordinals 0, 1 and 2 are the protocol's own numbers for these kinds.
enum class TTextDocumentSyncKind : uint8_t { None, Full, Incremental };
enum class TUpdateCheckMode : uint8_t { Auto, Manual };

// Writes a line as the value minus 1 and reads it as the value plus 1.
struct TOneBasedConverter {
  // The functions are static because the converter is named as a type in a contract and holds no
  // state.
  static void WriteJson(base::TJsonWriter& writer, int32_t value);
  static void ReadJson(const base::TJsonNode& node, int32_t& value);
};

// Name/value pairs as one JSON object {name: value, ...}, in pair order;
// read back from an object whose members are strings.
struct TNameValueMapConverter {
  static void WriteJson(base::TJsonWriter& writer, const std::vector<base::TNameValuePair>& pairs) {
    // Writing is left to the general map converter; only reading needs code of its own, as the
    // target is a vector of pairs and not a map.
    base::TMapConverter::WriteJson(writer, pairs);
  }
  static void ReadJson(const base::TJsonNode& node, std::vector<base::TNameValuePair>& pairs);
};

// Text that the server reads as an optional URL: an empty one travels as
// null, and null reads back as empty.
struct TEmptyAsNullConverter {
  static void WriteJson(base::TJsonWriter& writer, const std::string& value);
  static void ReadJson(const base::TJsonNode& node, std::string& value);
};

struct TPosition {
  // The default is the first line, which is written as 0. A position read from JSON without a line
  // also lands here.
  int32_t fLine = 1;  // 1-based
  // Counts from 0 on both sides and is passed through without a shift.
  int32_t fCharIndex = 0;
  // Expects a 1-based line; a line taken straight from the wire would end up one too low.
  static TPosition Create(int32_t line, int32_t character) { return TPosition{line, character}; }
  static bool Equal(const TPosition& a, const TPosition& b) { return a.fLine == b.fLine && a.fCharIndex == b.fCharIndex; }
};
struct TRange {
  // Both ends go through the position's contract, so the shift applies to each once. By the
  // protocol the end is exclusive.
  TPosition fStartPos;
  TPosition fEndPos;
  static TRange Create(int32_t startLine, int32_t startCharacter, int32_t endLine, int32_t endCharacter) {
    return TRange{TPosition::Create(startLine, startCharacter), TPosition::Create(endLine, endCharacter)};
  }
};
struct TLocation {
  TDocumentUri fUri;
  TRange fRange;
};
struct TLocationLink {
  // The span at the place the request came from; without a value the protocol lets the client fall
  // back to the word under the cursor.
  std::optional<TRange> OriginSelectionRange;
  TDocumentUri TargetUri;
  TRange TargetRange;
  // The part to select, such as the name, which the protocol wants to lie within TargetRange.
  TRange TargetSelectionRange;
};
struct TDiagnosticRelatedInformation {
  TLocation Location;
  std::string Message;
};
struct TDiagnostic {
  TRange Range;
  // Left without a value when the server states no severity; the client then chooses how to show
  // it.
  std::optional<TDiagnosticSeverity> Severity;
  std::optional<std::string> Code;
  std::optional<std::string> Source;
  std::string Message;
  // An optional list: no value and an empty list are different things and are written differently,
  // as null and as [].
  std::optional<std::vector<TDiagnosticRelatedInformation>> RelatedInformation;
};
struct TTextEdit {
  TRange fRange;
  // Replaces the text of the range. Empty text deletes it, and an empty range makes the edit an
  // insertion.
  std::string fNewText;
};
struct TTextDocumentIdentifier {
  TDocumentUri fUri;
  // Takes the URI by value and moves it on, so a caller passing a temporary pays for no copy.
  static TTextDocumentIdentifier Create(TDocumentUri uri) { return TTextDocumentIdentifier{std::move(uri)}; }
};
struct TVersionedTextDocumentIdentifier {
  TDocumentUri fUri;
  // The protocol allows null here in edits sent by the server, for a document whose version is
  // unknown. Create below sets a value in each case.
  std::optional<int64_t> fVersion;
  static TVersionedTextDocumentIdentifier Create(TDocumentUri uri, int64_t version) {
    return TVersionedTextDocumentIdentifier{std::move(uri), version};
  }
};
struct TTextDocumentEdit {
  TVersionedTextDocumentIdentifier TextDocument;
  // The ranges refer to the document before the edits, as the protocol defines it, so applying
  // them from the end backwards keeps the earlier ranges valid.
  std::vector<TTextEdit> Edits;
};
struct TWorkspaceEdit {
  std::vector<TTextDocumentEdit> DocumentChanges;
};
struct TTextDocumentItem {
  TDocumentUri Uri;
  std::string LanguageId;
  // Starting number of the document; later change notifications must carry higher ones.
  int64_t Version = 0;
  std::string Text;
};
struct TMarkupContent {
  // The protocol knows "plaintext" and "markdown"; the type is a plain string, so other values are
  // not rejected here.
  TMarkupKind Kind;
  std::string Value;
};
struct TTextDocumentContentChangeEvent {
  // Without a range, the protocol takes Text as the whole new content of the document.
  std::optional<TRange> Range;
  // Deprecated in the protocol, where the range alone decides what is replaced.
  std::optional<int32_t> RangeLength;
  std::string Text;
};
struct TProjectGroupIdentifier {
  TDocumentUri Uri;
};
// Has the same shape as the group identifier but is a separate type, so the compiler catches a
// group passed where a project is meant.
struct TProjectIdentifier {
  TDocumentUri Uri;
  static TProjectIdentifier Create(TDocumentUri uri) { return TProjectIdentifier{std::move(uri)}; }
};
struct TBuildConfigurationInfo {
  std::string Name;
  std::string Platform;
  // Sent as one JSON object with the property names as keys.
  std::vector<base::TNameValuePair> Properties;
};
struct TProjectInfo {
  std::string Name;
  TDocumentUri Uri;
  std::string Personality;
  std::string ProjectGuid;
  std::string ProjectType;
  std::string ApplicationType;
  std::string FrameworkType;
  TDocumentUri MainSource;
  // Can carry the text of the main source as a document, next to MainSource, which only names it
  // by URI.
  std::optional<TTextDocumentItem> MainSourceDocument;
  std::vector<std::string> Configurations;
  std::vector<std::string> Platforms;
  std::string CurrentConfig;
  std::string CurrentPlatform;
  // Without a value it is written as null; CurrentConfig and CurrentPlatform are separate strings
  // and are sent regardless.
  std::optional<TBuildConfigurationInfo> ActiveConfiguration;
};
struct TProjectDependencyList {
  TProjectIdentifier Project;
  // Holds identifiers, not full records; a reader looks the projects up by URI in the group's
  // list.
  std::vector<TProjectIdentifier> Dependencies;
};
struct TProjectGroupInfo {
  std::string Name;
  TDocumentUri Uri;
  std::vector<TProjectInfo> Projects;
  std::vector<TProjectDependencyList> Dependencies;
};
struct THover {
  TMarkupContent Content;
  // The text the hover applies to. It may be missing, and then the client has just the position it
  // asked about.
  std::optional<TRange> Range;
};
struct TSymbolLocation {
  TDocumentUri Uri;
  TRange Range;
  std::optional<TRange> SelectionRange;
};
struct TSymbolInfo {
  std::string Name;
  std::string Detail;
  TSymbolKind Kind = TSymbolKind::skUnknown;
  // Preset to public, so a symbol whose JSON lacks the member counts as public, and a record built
  // here is sent with 4 unless it is changed.
  std::optional<TSymbolVisibility> Visibility = TSymbolVisibility::svPublic;
  // Held as raw numbers, so tags unknown to this code are kept instead of failing to read.
  std::vector<uint8_t> Tags;
  TSymbolLocation Location;
  std::optional<TMarkupContent> Documentation;
  std::string ContainerName;
};
struct TMergedDocumentSymbol {
  std::string Name;
  std::string Detail;
  TSymbolKind Kind = TSymbolKind::skUnknown;
  std::vector<uint8_t> Tags;
  TDocumentUri Uri;
  TRange Range;
  TRange SelectionRange;
  // A vector may be declared with the type still incomplete, which allows the record to contain
  // itself; a direct or optional member of the same type would not compile.
  std::vector<TMergedDocumentSymbol> Children;
};
struct TSymbolNode {
  TSymbolInfo Symbol;
  // Nests in the same way, but around a complete TSymbolInfo, so code for flat symbols can be used
  // on a node.
  std::vector<TSymbolNode> ChildNodes;
};
struct TTypeHierarchyItem {
  std::string Name;
  TSymbolKind Kind = TSymbolKind::skUnknown;
  std::optional<std::vector<uint8_t>> Tags;
  std::string Detail;
  TDocumentUri Uri;
  TRange Range;
  TRange SelectionRange;
  // Belongs to the server: the protocol keeps it between the prepare request and the supertypes
  // and subtypes requests, so it must be sent back unchanged.
  std::string Data;
};

// ---- wire contracts ----

constexpr auto JsonContract(std::type_identity<TPosition>) {
  return std::tuple{base::JsonField("fLine", &TPosition::fLine).JsonProperty("line").JsonConverter<TOneBasedConverter>(),
                    base::JsonField("fCharIndex", &TPosition::fCharIndex).JsonProperty("character")};
}
constexpr auto JsonContract(std::type_identity<TRange>) {
  // No converter is needed here: the shift happens in the contract of TPosition, and a second one
  // would move lines by two.
  return std::tuple{base::JsonField("fStartPos", &TRange::fStartPos).JsonProperty("start"),
                    base::JsonField("fEndPos", &TRange::fEndPos).JsonProperty("end")};
}
constexpr auto JsonContract(std::type_identity<TLocation>) {
  return std::tuple{base::JsonField("fUri", &TLocation::fUri).JsonProperty("uri"),
                    base::JsonField("fRange", &TLocation::fRange).JsonProperty("range")};
}
constexpr auto JsonContract(std::type_identity<TLocationLink>) {
  // Plain field names suffice: "TargetUri" becomes "targetUri", as the protocol spells it.
  return std::tuple{base::JsonField("OriginSelectionRange", &TLocationLink::OriginSelectionRange),
                    base::JsonField("TargetUri", &TLocationLink::TargetUri),
                    base::JsonField("TargetRange", &TLocationLink::TargetRange),
                    base::JsonField("TargetSelectionRange", &TLocationLink::TargetSelectionRange)};
}
constexpr auto JsonContract(std::type_identity<TDiagnosticRelatedInformation>) {
  return std::tuple{base::JsonField("Location", &TDiagnosticRelatedInformation::Location),
                    base::JsonField("Message", &TDiagnosticRelatedInformation::Message)};
}
constexpr auto JsonContract(std::type_identity<TDiagnostic>) {
  // The four optional members are written as null when they hold no value.
  return std::tuple{base::JsonField("Range", &TDiagnostic::Range), base::JsonField("Severity", &TDiagnostic::Severity),
                    base::JsonField("Code", &TDiagnostic::Code), base::JsonField("Source", &TDiagnostic::Source),
                    base::JsonField("Message", &TDiagnostic::Message),
                    base::JsonField("RelatedInformation", &TDiagnostic::RelatedInformation)};
}
constexpr auto JsonContract(std::type_identity<TTextEdit>) {
  return std::tuple{base::JsonField("fRange", &TTextEdit::fRange).JsonProperty("range"),
                    base::JsonField("fNewText", &TTextEdit::fNewText).JsonProperty("newText")};
}
constexpr auto JsonContract(std::type_identity<TTextDocumentIdentifier>) {
  return std::tuple{base::JsonField("fUri", &TTextDocumentIdentifier::fUri).JsonProperty("uri")};
}
constexpr auto JsonContract(std::type_identity<TVersionedTextDocumentIdentifier>) {
  // Both names are declared because the fields start with "f"; an absent version is written as
  // null.
  return std::tuple{base::JsonField("fUri", &TVersionedTextDocumentIdentifier::fUri).JsonProperty("uri"),
                    base::JsonField("fVersion", &TVersionedTextDocumentIdentifier::fVersion).JsonProperty("version")};
}
constexpr auto JsonContract(std::type_identity<TTextDocumentEdit>) {
  return std::tuple{base::JsonField("TextDocument", &TTextDocumentEdit::TextDocument),
                    base::JsonField("Edits", &TTextDocumentEdit::Edits)};
}
constexpr auto JsonContract(std::type_identity<TWorkspaceEdit>) {
  return std::tuple{base::JsonField("DocumentChanges", &TWorkspaceEdit::DocumentChanges)};
}
constexpr auto JsonContract(std::type_identity<TTextDocumentItem>) {
  return std::tuple{base::JsonField("Uri", &TTextDocumentItem::Uri),
                    base::JsonField("LanguageId", &TTextDocumentItem::LanguageId),
                    base::JsonField("Version", &TTextDocumentItem::Version),
                    base::JsonField("Text", &TTextDocumentItem::Text)};
}
constexpr auto JsonContract(std::type_identity<TMarkupContent>) {
  return std::tuple{base::JsonField("Kind", &TMarkupContent::Kind), base::JsonField("Value", &TMarkupContent::Value)};
}
constexpr auto JsonContract(std::type_identity<TTextDocumentContentChangeEvent>) {
  // For a change of the whole text, "range" and "rangeLength" are still present, as null.
  return std::tuple{base::JsonField("Range", &TTextDocumentContentChangeEvent::Range),
                    base::JsonField("RangeLength", &TTextDocumentContentChangeEvent::RangeLength),
                    base::JsonField("Text", &TTextDocumentContentChangeEvent::Text)};
}
constexpr auto JsonContract(std::type_identity<TProjectGroupIdentifier>) {
  return std::tuple{base::JsonField("Uri", &TProjectGroupIdentifier::Uri)};
}
constexpr auto JsonContract(std::type_identity<TProjectIdentifier>) {
  return std::tuple{base::JsonField("Uri", &TProjectIdentifier::Uri)};
}
constexpr auto JsonContract(std::type_identity<TBuildConfigurationInfo>) {
  // The converter makes Properties an object: the pairs {"A", "1"} and {"B", "2"} become {"A":
  // "1", "B": "2"}.
  return std::tuple{base::JsonField("Name", &TBuildConfigurationInfo::Name),
                    base::JsonField("Platform", &TBuildConfigurationInfo::Platform),
                    base::JsonField("Properties", &TBuildConfigurationInfo::Properties)
                        .JsonConverter<TNameValueMapConverter>()};
}
constexpr auto JsonContract(std::type_identity<TProjectInfo>) {
  // MainSourceDocument and ActiveConfiguration are records with contracts of their own and are
  // written as nested objects, or as null.
  return std::tuple{base::JsonField("Name", &TProjectInfo::Name),
                    base::JsonField("Uri", &TProjectInfo::Uri),
                    base::JsonField("Personality", &TProjectInfo::Personality),
                    base::JsonField("ProjectGuid", &TProjectInfo::ProjectGuid),
                    base::JsonField("ProjectType", &TProjectInfo::ProjectType),
                    base::JsonField("ApplicationType", &TProjectInfo::ApplicationType),
                    base::JsonField("FrameworkType", &TProjectInfo::FrameworkType),
                    base::JsonField("MainSource", &TProjectInfo::MainSource),
                    base::JsonField("MainSourceDocument", &TProjectInfo::MainSourceDocument),
                    base::JsonField("Configurations", &TProjectInfo::Configurations),
                    base::JsonField("Platforms", &TProjectInfo::Platforms),
                    base::JsonField("CurrentConfig", &TProjectInfo::CurrentConfig),
                    base::JsonField("CurrentPlatform", &TProjectInfo::CurrentPlatform),
                    base::JsonField("ActiveConfiguration", &TProjectInfo::ActiveConfiguration)};
}
constexpr auto JsonContract(std::type_identity<TProjectDependencyList>) {
  return std::tuple{base::JsonField("Project", &TProjectDependencyList::Project),
                    base::JsonField("Dependencies", &TProjectDependencyList::Dependencies)};
}
constexpr auto JsonContract(std::type_identity<TProjectGroupInfo>) {
  return std::tuple{base::JsonField("Name", &TProjectGroupInfo::Name), base::JsonField("Uri", &TProjectGroupInfo::Uri),
                    base::JsonField("Projects", &TProjectGroupInfo::Projects),
                    base::JsonField("Dependencies", &TProjectGroupInfo::Dependencies)};
}
constexpr auto JsonContract(std::type_identity<THover>) {
  // The protocol's name is the plural "contents", which lower-casing "Content" would not give.
  return std::tuple{base::JsonField("Content", &THover::Content).JsonProperty("contents"),
                    base::JsonField("Range", &THover::Range)};
}
constexpr auto JsonContract(std::type_identity<TSymbolLocation>) {
  return std::tuple{base::JsonField("Uri", &TSymbolLocation::Uri), base::JsonField("Range", &TSymbolLocation::Range),
                    base::JsonField("SelectionRange", &TSymbolLocation::SelectionRange)};
}
constexpr auto JsonContract(std::type_identity<TSymbolInfo>) {
  // Kind and Visibility travel as numbers, so this contract depends on the order of both
  // enumerations.
  return std::tuple{base::JsonField("Name", &TSymbolInfo::Name),
                    base::JsonField("Detail", &TSymbolInfo::Detail),
                    base::JsonField("Kind", &TSymbolInfo::Kind),
                    base::JsonField("Visibility", &TSymbolInfo::Visibility),
                    base::JsonField("Tags", &TSymbolInfo::Tags),
                    base::JsonField("Location", &TSymbolInfo::Location),
                    base::JsonField("Documentation", &TSymbolInfo::Documentation),
                    base::JsonField("ContainerName", &TSymbolInfo::ContainerName)};
}
constexpr auto JsonContract(std::type_identity<TMergedDocumentSymbol>) {
  // Children leads back to this same contract, so a tree is handled level by level until a symbol
  // has an empty list.
  return std::tuple{base::JsonField("Name", &TMergedDocumentSymbol::Name),
                    base::JsonField("Detail", &TMergedDocumentSymbol::Detail),
                    base::JsonField("Kind", &TMergedDocumentSymbol::Kind),
                    base::JsonField("Tags", &TMergedDocumentSymbol::Tags),
                    base::JsonField("Uri", &TMergedDocumentSymbol::Uri),
                    base::JsonField("Range", &TMergedDocumentSymbol::Range),
                    base::JsonField("SelectionRange", &TMergedDocumentSymbol::SelectionRange),
                    base::JsonField("Children", &TMergedDocumentSymbol::Children)};
}
constexpr auto JsonContract(std::type_identity<TSymbolNode>) {
  // Recursive through ChildNodes, while Symbol is written as a nested object under "symbol".
  return std::tuple{base::JsonField("Symbol", &TSymbolNode::Symbol),
                    base::JsonField("ChildNodes", &TSymbolNode::ChildNodes)};
}
constexpr auto JsonContract(std::type_identity<TTypeHierarchyItem>) {
  // Used in both directions: items read from one reply are written again as params of the next
  // request, so a member missing here would be lost on the way back.
  return std::tuple{base::JsonField("Name", &TTypeHierarchyItem::Name),
                    base::JsonField("Kind", &TTypeHierarchyItem::Kind),
                    base::JsonField("Tags", &TTypeHierarchyItem::Tags),
                    base::JsonField("Detail", &TTypeHierarchyItem::Detail),
                    base::JsonField("Uri", &TTypeHierarchyItem::Uri),
                    base::JsonField("Range", &TTypeHierarchyItem::Range),
                    base::JsonField("SelectionRange", &TTypeHierarchyItem::SelectionRange),
                    base::JsonField("Data", &TTypeHierarchyItem::Data)};
}

}  // namespace extension::jsonrpc
