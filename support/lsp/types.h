/*
 * Plain value types for protocol messages, compared member by member. The larger records are built
 * from Position, Range and Url, and the JSON mapping lives apart from them, so these types need no
 * JSON header.
 */
#pragma once
// Standard language-server protocol records that the server's own records
// embed. Positions are zero-based lines and byte columns.

#include <cstdint>
#include <optional>
#include <string>

#include "support/url/url.h"

namespace support::lsp {

struct Position {
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  bool operator==(const Position&) const = default;
};

struct Range {
  Position start;
  Position end;
  bool operator==(const Range&) const = default;
};

struct TextDocumentIdentifier {
  support::url::Url uri;
  bool operator==(const TextDocumentIdentifier&) const = default;
};

struct TextDocumentPositionParams {
  TextDocumentIdentifier text_document;
  Position position;
  bool operator==(const TextDocumentPositionParams&) const = default;
};

// Severity 1 error, 2 warning, 3 information, 4 hint.
struct Diagnostic {
  Range range;
  // Unset is distinct from any number, so a diagnostic can go without a severity.
  std::optional<std::uint8_t> severity;
  std::optional<std::string> code;
  std::optional<std::string> source;
  std::string message;
  bool operator==(const Diagnostic&) const = default;
};

struct TextDocumentItem {
  support::url::Url uri;
  std::string language_id;
  // Signed: a negative version such as -3 is valid input.
  std::int32_t version = 0;
  std::string text;
  bool operator==(const TextDocumentItem&) const = default;
};

// The values index the table of JSON names, so a new or moved enumerator needs the same change
// there.
enum class MarkupKind : std::uint8_t { PlainText, Markdown };

struct MarkupContent {
  MarkupKind kind = MarkupKind::PlainText;
  std::string value;
  bool operator==(const MarkupContent&) const = default;
};

}  // namespace support::lsp
