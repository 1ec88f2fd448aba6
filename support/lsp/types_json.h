/*
 * Tells the generic JSON code how each protocol record looks, by specialising its Record and
 * NamedEnum templates. A specialisation ties member pointers to JSON keys, and reading and writing
 * both work from that one list. Nested records such as Range rely on the specialisations of their
 * member types.
 */
#pragma once
// The JSON forms of the standard records ("line", "character"; "start",
// "end"; "uri"; "textDocument", "position"; "range", "severity", "code", "source", "message"; "uri",
// "languageId", "version", "text"; "kind", "value").

#include <array>
#include <string_view>

#include "support/json/record.h"
#include "support/lsp/types.h"
#include "support/url/url_json.h"

namespace support::json {

template <>
struct Record<support::lsp::Position> {
  using T = support::lsp::Position;
  // Appears in error texts, as in "expected struct Position".
  static constexpr std::string_view name = "Position";
  static constexpr std::array fields{field<&T::line>("line"), field<&T::character>("character")};
};

template <>
struct Record<support::lsp::Range> {
  using T = support::lsp::Range;
  static constexpr std::string_view name = "Range";
  static constexpr std::array fields{field<&T::start>("start"), field<&T::end>("end")};
};

template <>
struct Record<support::lsp::TextDocumentIdentifier> {
  using T = support::lsp::TextDocumentIdentifier;
  static constexpr std::string_view name = "TextDocumentIdentifier";
  static constexpr std::array fields{field<&T::uri>("uri")};
};

template <>
struct Record<support::lsp::TextDocumentPositionParams> {
  using T = support::lsp::TextDocumentPositionParams;
  static constexpr std::string_view name = "TextDocumentPositionParams";
  // The key is given separately from the member, which lets text_document appear as
  // "textDocument".
  static constexpr std::array fields{field<&T::text_document>("textDocument"), field<&T::position>("position")};
};

template <>
struct Record<support::lsp::Diagnostic> {
  using T = support::lsp::Diagnostic;
  static constexpr std::string_view name = "Diagnostic";
  // The members differ in type, yet std::array deduces one element type, so field must return the
  // same type for each of them.
  static constexpr std::array fields{field<&T::range>("range"), field<&T::severity>("severity"),
                                     field<&T::code>("code"), field<&T::source>("source"),
                                     field<&T::message>("message")};
};

template <>
struct Record<support::lsp::TextDocumentItem> {
  using T = support::lsp::TextDocumentItem;
  static constexpr std::string_view name = "TextDocumentItem";
  static constexpr std::array fields{field<&T::uri>("uri"), field<&T::language_id>("languageId"),
                                     field<&T::version>("version"), field<&T::text>("text")};
};

template <>
struct NamedEnum<support::lsp::MarkupKind> {
  // Indexed by enumerator value: PlainText is 0 and Markdown is 1. Swapping the names would
  // silently swap the kinds. Other input is refused with a message that lists these names.
  static constexpr std::array<std::string_view, 2> names{"plaintext", "markdown"};
};

template <>
struct Record<support::lsp::MarkupContent> {
  using T = support::lsp::MarkupContent;
  static constexpr std::string_view name = "MarkupContent";
  static constexpr std::array fields{field<&T::kind>("kind"), field<&T::value>("value")};
};

}  // namespace support::json
