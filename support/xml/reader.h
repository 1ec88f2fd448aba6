#pragma once
// A small XML pull reader over UTF-8 text held in memory.
//
// It checks markup syntax, UTF-8 and tag nesting, and hands everything else
// to the caller as events: fragments with several top-level elements, text
// outside elements and elements left open at the end of the input are passed
// on (the caller decides whether they are errors; depth() tells what is still
// open). There is no document type support: a DOCTYPE is refused (or, when
// asked, skipped unread), so no entity beyond the five predefined ones and no
// external resource is ever involved.
//
// Text is handed out exactly as written: no trimming, no line-end or
// attribute-value whitespace normalisation. Event data points into the input
// or into the reader and stays valid until the next call to next().
//
// The first error ends the reading: every later next() returns the same
// error. Errors name the line and column (1-based, columns counted in
// characters; CR, LF and CRLF each end a line).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error/error.h"

namespace support::xml {

enum class EventKind : uint8_t {
  StartElement,           // name, attributes
  EndElement,             // name
  EmptyElement,           // name, attributes (`<a/>`)
  Text,                   // text (raw unless Options::resolve_text_references)
  CData,                  // text: the section's content
  Reference,              // name: "amp", "#65", "#x41" (unresolved)
  Comment,                // text: between `<!--` and `-->`
  Declaration,            // text: the pseudo-attributes of `<?xml ...?>`
  ProcessingInstruction,  // name: target, text: data
  EndOfInput,
};

struct Attribute {
  std::string_view name;
  std::string_view raw_value;  // between the quotes, references unresolved
  size_t name_offset = 0;      // byte offsets into the input
  size_t value_offset = 0;
};

struct Event {
  EventKind kind = EventKind::EndOfInput;
  std::string_view name;
  std::string_view text;
  std::span<const Attribute> attributes;
  size_t offset = 0;  // byte offset of the event's first character
};

struct Position {
  size_t line = 1;
  size_t column = 1;
};

struct Options {
  // Text events carry the text with references resolved, one event per run
  // of text between markup; unknown entities become reader errors. When
  // false, every reference is its own Reference event.
  bool resolve_text_references = false;
  // `<a/>` comes as StartElement followed by EndElement instead of one
  // EmptyElement event.
  bool expand_empty_elements = false;
  // Deeper nesting is an error, so that recursive consumers of the result
  // cannot run out of stack.
  size_t max_depth = 256;
  // A document type declaration is passed over without reading its
  // declarations (its entities stay unknown) instead of being an error.
  bool skip_document_type = false;
  // An end tag must name the innermost open element. When false, any end
  // tag closes the innermost open element and the caller compares the names
  // (to word its own message).
  bool check_end_tags = true;
  // A mismatched end tag, or one with no element open, is an error that
  // does not end the reading: next() goes on after the tag. A mismatched
  // tag that names an element further out closes the ones inside it; any
  // other bad end tag changes nothing. Callers that show every problem of a
  // fragment use it; off, the first error ends the reading.
  bool recover_end_tags = false;
};

class Reader {
 public:
  explicit Reader(std::string_view input, Options options = {});
  Reader(Reader&&) = default;
  Reader& operator=(Reader&&) = default;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  Result<Event> next();

  // The attribute's value with its references resolved.
  Result<std::string> attribute_value(const Attribute& attribute) const;

  // Line and column of a byte offset into the input.
  Position position(size_t offset) const;

  // Number of elements started and not yet ended.
  size_t depth() const { return open_.size(); }

  // Byte offset just past the last event read (or the bad end tag passed
  // over), so that callers can copy an event's text as written.
  size_t offset() const { return pos_; }
  // Byte offset of the last error returned.
  size_t error_offset() const { return error_offset_; }
  // Whether an error ended the reading.
  bool failed() const { return failed_.has_value(); }

 private:
  Result<Event> read_markup();
  Result<Event> read_text();
  Result<Event> read_text_run();
  Result<Event> read_reference();
  Result<Event> read_start_tag();
  Result<Event> read_end_tag();
  Result<Event> read_comment();
  Result<Event> read_cdata();
  Result<Event> read_processing_instruction();
  Status skip_document_type();

  // Scans `&name;` at `at`; sets `end` past the `;` and returns the name.
  Result<std::string_view> scan_reference(size_t at, size_t& end);
  // The name at `i` (moved past it), or the error `missing`.
  Result<std::string_view> scan_name(size_t& i, std::string_view missing);
  Result<Event> emit(Event event);
  Error fail(size_t offset, std::string_view message);
  Error error_at(size_t offset, std::string_view message) const;

  std::string_view input_;
  Options options_;
  size_t pos_ = 0;
  size_t start_ = 0;  // past a byte-order mark
  std::vector<std::string_view> open_;
  std::vector<Attribute> attributes_;
  std::string buffer_;
  std::optional<Event> pending_end_;
  std::optional<Error> failed_;
  size_t error_offset_ = 0;
  // First byte that is not valid UTF-8 or not an allowed XML character.
  size_t bad_offset_;
  std::string bad_message_;

  // Position cache: positions are mostly asked for in increasing order.
  mutable size_t pos_cache_offset_ = 0;
  mutable Position pos_cache_;
};

// The text of one of the five predefined entities ("lt", "gt", "amp",
// "apos", "quot"), or none.
std::optional<std::string_view> predefined_entity(std::string_view name);

// The text of a reference name as found in a Reference event: the five
// predefined entities and character references ("#65", "#x41"). None for an
// unknown name or a character reference to a character XML does not allow.
std::optional<std::string> resolve_reference(std::string_view name);

// The first attribute whose name an earlier one of the list already has,
// found in time linear in the list; none when every name is distinct.
const Attribute* find_repeated_attribute(std::span<const Attribute> attributes);

}  // namespace support::xml
