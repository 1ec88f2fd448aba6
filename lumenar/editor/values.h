/*
 * Declares the values that the documentation editor exchanges with its client and binds them to
 * JSON keys. The structs come first, and the specialisations in support::json after them tell the
 * library how to read or write each one. Most are plain tables that pair a member with its key.
 * The mode, the scope and the structure tree have code of their own instead, because a tag beside
 * other keys, a choice without a tag and a deep tree do not fit a table. A new member therefore
 * needs a change in its struct and in its table or code.
 */
#pragma once
// The documentation editor's request and result values and their JSON forms.
// Decoders work on parsed values and return the value or one message, never
// a partly decoded value; unknown keys are skipped. Encoders keep the keys
// in wire order and leave absent optionals out.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvex/server/convert.h"
#include "korvex/server/protocol_project.h"
#include "korvex/server/workspace.h"
#include "support/error/error.h"
#include "support/json/record.h"
#include "support/json/value.h"
#include "support/lsp/types.h"
#include "support/lsp/types_json.h"

namespace lumenar::editor {

// Tagged by "mode" inside the params object that holds it, its field beside
// the tag.
struct DocEditorMode {
  // On the wire the kind is "preview" or 0, "design" or 1.
  enum class Kind : std::uint8_t { Preview, Design };
  Kind kind = Kind::Preview;
  // False when the key is absent, and also when a Preview request sends the key with true.
  bool content_editable = false;  // Design only
  bool operator==(const DocEditorMode&) const = default;
};

// The wire names are listed in the NamedEnum specialisation below in this same order; keep the two
// in step when adding a value.
enum class DocEditorLayout : std::uint8_t { Compact, Normal };
// Named "lf" and "crLf" on the wire, again in enumerator order.
enum class DocCommentLineEnding : std::uint8_t { Lf, CrLf };

// Which projects or documents a check or format request covers.
struct ProjectScope {
  // Read from and written to the key "projects".
  std::vector<korvex::server::ProjectIdentifier> projects;
  bool operator==(const ProjectScope&) const = default;
};
struct DocumentScope {
  // Read from and written to the key "documents".
  std::vector<support::lsp::TextDocumentIdentifier> documents;
  bool operator==(const DocumentScope&) const = default;
};
using Scope = std::variant<ProjectScope, DocumentScope>;

// Reported when the value fits neither variant, whether it is no object, lacks both keys or holds
// a malformed list.
inline constexpr std::string_view kScopeMismatch = "data did not match any variant of untagged enum Scope";

// The mode from the entries of a params object that are not the record's
// own keys (in the order met).
support::Result<DocEditorMode> decode_doc_editor_mode(std::span<const support::json::Member* const> entries);
// The same from an object value.
support::Result<DocEditorMode> decode_doc_editor_mode(const support::json::Value& value);
// This and the next two go through the library's from_value, so they follow the specialisations
// further down.
support::Result<DocEditorLayout> decode_layout(const support::json::Value& value);
support::Result<DocCommentLineEnding> decode_line_ending(const support::json::Value& value);
// With both keys valid in the object, the projects win.
support::Result<Scope> decode_scope(const support::json::Value& value);

// ---- Params ------------------------------------------------------------------

using support::lsp::TextDocumentIdentifier;
using support::lsp::TextDocumentPositionParams;
using korvex::server::VersionedTextDocumentIdentifier;

struct DocumentStructureParams {
  TextDocumentIdentifier text_document;
};
struct DocCommentFoldingRangeParams {
  TextDocumentIdentifier text_document;
};
// A "version" beside the uri is skipped.
struct ResolveElementParams {
  TextDocumentIdentifier text_document;
  std::string element_id;
};
// Object form only; "mode" and "contentEditable" sit beside the other keys.
struct LoadDocumentationParams {
  TextDocumentIdentifier text_document;
  std::string element_id;
  // Has no entry in the record's field table; read_extra fills it from the leftover keys.
  DocEditorMode mode;
  // The initial value serves code that builds the struct itself; the table lists "layout" as a
  // plain field, not a defaulted one.
  DocEditorLayout layout = DocEditorLayout::Compact;
  std::filesystem::path output_path;
};
struct DocCommentFormat {
  std::uint64_t max_width = 0;
  // Marked as defaulted in the record's table, whereas "maxWidth" is a plain field.
  DocCommentLineEnding line_ending = DocCommentLineEnding::CrLf;
};
struct SaveDocumentationParams {
  // Saving is the one request here that names its document together with a version.
  VersionedTextDocumentIdentifier text_document;
  std::string element_id;
  std::string html;
  // The only member of this request marked as defaulted in the table; the nested format has its
  // own table.
  bool is_summary = false;
  DocCommentFormat format;
};
struct CheckDocParams {
  Scope scope;
};
struct FormatDocParams {
  // A request covers either projects or documents, never a mix, because the scope is a variant.
  Scope scope;
  DocCommentFormat format;
};

// ---- Results -----------------------------------------------------------------

using korvex::server::SymbolLocation;

// One entry of a document's outline, which owns its whole subtree by value. Copying, comparing or
// destroying a node therefore takes in all its descendants.
struct StructureNode {
  std::string name;
  std::int32_t kind = 0;       // protocol symbol kind
  std::uint8_t visibility = 0;  // 0 strict private .. 5 published
  std::optional<std::string> detail;
  SymbolLocation location;
  // When empty, the key is left out rather than written as null; the same holds for `detail` and
  // `cref`.
  std::optional<std::string> element_id;
  std::optional<std::string> cref;
  bool is_overload = false;
  // Has three states: no value leaves the key out, an empty list is written as [], and a filled
  // one as its numbers.
  std::optional<std::vector<std::int32_t>> tags;
  // In display to the client the order is kept as stored, and a leaf gets no "children" key.
  std::vector<StructureNode> children;
  bool operator==(const StructureNode&) const = default;
};

struct ElementInfo {
  std::string element_id;
  SymbolLocation location;
  bool operator==(const ElementInfo&) const = default;
};

struct EnclosingElementResponse {
  std::optional<ElementInfo> element;  // written as null when none encloses
  // Not optional, so a range is written even when `element` is null.
  support::lsp::Range range;
  bool operator==(const EnclosingElementResponse&) const = default;
};

struct DocumentDiagnostic {
  support::lsp::TextDocumentIdentifier text_document;
  std::vector<support::lsp::Diagnostic> diagnostics;
  bool operator==(const DocumentDiagnostic&) const = default;
};

struct TextEdit {
  support::lsp::Range range;
  // Replaces the text in `range`; an empty string thus amounts to a deletion.
  std::string new_text;
  bool operator==(const TextEdit&) const = default;
};
// The version is null for a document that the format request did not
// name by version.
struct OptionalVersionedTextDocumentIdentifier {
  support::url::Url uri;
  // Written as null when empty, not left out, so the key "version" is there in either case.
  std::optional<std::int32_t> version;
};
struct TextDocumentEdit {
  OptionalVersionedTextDocumentIdentifier text_document;
  std::vector<TextEdit> edits;
};
// Edits go under "documentChanges" only.
struct WorkspaceEdit {
  std::vector<TextDocumentEdit> document_changes;
};

// A node and its descendants, without recursion.
support::json::Value encode_structure_node(const StructureNode& node);

}  // namespace lumenar::editor

namespace support::json {

// The specialisations from here on sit in the header because C++ requires each to be declared
// before the first use that would instantiate the general template.
template <>
struct NamedEnum<lumenar::editor::DocEditorLayout> {
  static constexpr std::array<std::string_view, 2> names{"compact", "normal"};
};
template <>
struct NamedEnum<lumenar::editor::DocCommentLineEnding> {
  static constexpr std::array<std::string_view, 2> names{"lf", "crLf"};
};

// For a mode that is a value of its own. Inside LoadDocumentationParams the mode is read through
// read_extra instead; both reach the same entry decoder.
template <>
struct Decode<lumenar::editor::DocEditorMode> {
  static support::Status read(Reader& r, const Value& v, lumenar::editor::DocEditorMode& out);
};
// Written by hand because no tag says which variant is meant: the variants are tried in turn.
template <>
struct Decode<lumenar::editor::Scope> {
  static support::Status read(Reader& r, const Value& v, lumenar::editor::Scope& out);
};
// As the variant's one key.
template <>
struct Encode<lumenar::editor::Scope> {
  static support::Status write(const lumenar::editor::Scope& in, Value& out);
};

// A Record table gives the type's name and pairs each member with its key. The keys are camel case
// while the members use underscores, so renaming a member leaves the wire form alone.
template <>
struct Record<lumenar::editor::DocumentStructureParams> {
  using T = lumenar::editor::DocumentStructureParams;
  static constexpr std::string_view name = "DocumentStructureParams";
  static constexpr std::array fields{field<&T::text_document>("textDocument")};
};
template <>
struct Record<lumenar::editor::DocCommentFoldingRangeParams> {
  using T = lumenar::editor::DocCommentFoldingRangeParams;
  static constexpr std::string_view name = "DocCommentFoldingRangeParams";
  static constexpr std::array fields{field<&T::text_document>("textDocument")};
};
// "version" is not in the table, which is why one sent along is skipped.
template <>
struct Record<lumenar::editor::ResolveElementParams> {
  using T = lumenar::editor::ResolveElementParams;
  static constexpr std::string_view name = "ResolveElementParams";
  static constexpr std::array fields{field<&T::text_document>("textDocument"), field<&T::element_id>("elementId")};
};
template <>
struct Record<lumenar::editor::LoadDocumentationParams> {
  using T = lumenar::editor::LoadDocumentationParams;
  static constexpr std::string_view name = "LoadDocumentationParams";
  // The mode is found by its key among the leftover entries, and the elements of an array have no
  // keys to search.
  static constexpr bool array_form = false;
  // Leaves "mode" and "contentEditable" out on purpose: a key listed here would no longer reach
  // read_extra.
  static constexpr std::array fields{field<&T::text_document>("textDocument"), field<&T::element_id>("elementId"),
                                     field<&T::layout>("layout"), field<&T::output_path>("outputPath")};
  // The mode from the keys the record does not have, after the required
  // fields were found.
  static support::Status read_extra(Reader& r, std::span<const Member* const> extra, T& out);
};
template <>
struct Record<lumenar::editor::DocCommentFormat> {
  using T = lumenar::editor::DocCommentFormat;
  static constexpr std::string_view name = "DocCommentFormat";
  // Only the line ending may be left out here; the width is listed as required.
  static constexpr std::array fields{field<&T::max_width>("maxWidth"), defaulted_field<&T::line_ending>("lineEnding")};
};
template <>
struct Record<lumenar::editor::SaveDocumentationParams> {
  using T = lumenar::editor::SaveDocumentationParams;
  static constexpr std::string_view name = "SaveDocumentationParams";
  static constexpr std::array fields{field<&T::text_document>("textDocument"), field<&T::element_id>("elementId"),
                                     field<&T::html>("html"), defaulted_field<&T::is_summary>("isSummary"),
                                     field<&T::format>("format")};
};
template <>
struct Record<lumenar::editor::CheckDocParams> {
  using T = lumenar::editor::CheckDocParams;
  static constexpr std::string_view name = "CheckDocParams";
  static constexpr std::array fields{field<&T::scope>("scope")};
};
// Both members have their own decoding: the scope by trying variants, the format through its table
// above.
template <>
struct Record<lumenar::editor::FormatDocParams> {
  using T = lumenar::editor::FormatDocParams;
  static constexpr std::string_view name = "FormatDocParams";
  static constexpr std::array fields{field<&T::scope>("scope"), field<&T::format>("format")};
};
template <>
struct Record<lumenar::editor::TextEdit> {
  using T = lumenar::editor::TextEdit;
  static constexpr std::string_view name = "TextEdit";
  static constexpr std::array fields{field<&T::range>("range"), field<&T::new_text>("newText")};
};
template <>
struct Record<lumenar::editor::OptionalVersionedTextDocumentIdentifier> {
  using T = lumenar::editor::OptionalVersionedTextDocumentIdentifier;
  static constexpr std::string_view name = "OptionalVersionedTextDocumentIdentifier";
  // WhenAbsent::Null keeps the key with a null value, where other optionals in this header lose
  // theirs.
  static constexpr std::array fields{field<&T::uri>("uri"), field<&T::version>("version", WhenAbsent::Null)};
};
template <>
struct Record<lumenar::editor::TextDocumentEdit> {
  using T = lumenar::editor::TextDocumentEdit;
  static constexpr std::string_view name = "TextDocumentEdit";
  static constexpr std::array fields{field<&T::text_document>("textDocument"), field<&T::edits>("edits")};
};
template <>
struct Record<lumenar::editor::WorkspaceEdit> {
  using T = lumenar::editor::WorkspaceEdit;
  static constexpr std::string_view name = "WorkspaceEdit";
  static constexpr std::array fields{field<&T::document_changes>("documentChanges")};
};

// Takes the place of a field table so that the tree is encoded with an explicit stack. The status
// is success in every case, since the encoder has no failure to report.
template <>
struct Encode<lumenar::editor::StructureNode> {
  static support::Status write(const lumenar::editor::StructureNode& in, Value& out) {
    out = lumenar::editor::encode_structure_node(in);
    return {};
  }
};
template <>
struct Record<lumenar::editor::ElementInfo> {
  using T = lumenar::editor::ElementInfo;
  static constexpr std::string_view name = "ElementInfo";
  static constexpr std::array fields{field<&T::element_id>("elementId"), field<&T::location>("location")};
};
template <>
struct Record<lumenar::editor::EnclosingElementResponse> {
  using T = lumenar::editor::EnclosingElementResponse;
  static constexpr std::string_view name = "EnclosingElementResponse";
  // A client sees "element": null when nothing encloses the position, and so can tell that answer
  // from an incomplete one.
  static constexpr std::array fields{field<&T::element>("element", WhenAbsent::Null), field<&T::range>("range")};
};
template <>
struct Record<lumenar::editor::DocumentDiagnostic> {
  using T = lumenar::editor::DocumentDiagnostic;
  static constexpr std::string_view name = "DocumentDiagnostic";
  static constexpr std::array fields{field<&T::text_document>("textDocument"),
                                     field<&T::diagnostics>("diagnostics")};
};

}  // namespace support::json
