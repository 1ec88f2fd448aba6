/*
 * Decodes the project XML into a DocProject, with messages that give line and column. A single
 * ProjectReader does the work: next() filters the XML events and tracks the open elements, read()
 * walks the root's children, and read_field() passes each known child to a reader for text,
 * booleans, numbers or lists. Those readers start just after a start tag, with its element on top
 * of `open_`, and on success have consumed the matching end tag. The first error ends the parse.
 * Unknown elements are skipped, repeated fields are refused, and required fields are checked once
 * the root has closed.
 */
#include "lumenar/manifest/parse.h"

#include <bitset>

#include <fmt/format.h>

#include "lumenar/errors/generator_errors.h"
#include "support/error/decode_messages.h"
#include "support/xml/reader.h"

namespace lumenar::manifest {

namespace {

namespace decode = support::decode;
namespace xml = support::xml;
using support::Error;
using support::Result;
using support::Status;

// The keys of the record, in declared order.
enum Field : uint8_t {
  // The values index both kFieldKeys and the `seen` bits in read(), so a new key goes at the same
  // place in both lists and before kFieldCount.
  kVersion, kTitle, kSummary, kAuthor, kEmail, kCopyright, kComment, kLanguage, kCharset, kTheme,
  kHeaderHtml, kFooterClass, kFooterHtml, kCustomDefines, kGlobalSearchPaths,
  kShowImplementationSection, kShowPrivateMembers, kShowProtectedMembers, kShowInheritedMembers,
  kShowPropertyAccessors, kFileNamePolicy, kCompilerVersion, kTargetPlatform, kSources, kOutputs,
  kFieldCount,
};

// The "@" marks an attribute, so a child element named "Version" does not match this key and is
// skipped as unknown.
constexpr std::string_view kFieldKeys[kFieldCount] = {
    "@Version", "Title", "Summary", "Author", "Email", "Copyright", "Comment", "Language", "Charset",
    "Theme", "HeaderHtml", "FooterClass", "FooterHtml", "CustomDefines", "GlobalSearchPaths",
    "ShowImplementationSection", "ShowPrivateMembers", "ShowProtectedMembers", "ShowInheritedMembers",
    "ShowPropertyAccessors", "FileNamePolicy", "CompilerVersion", "TargetPlatform", "Sources", "Outputs",
};

std::optional<Field> field_of(std::string_view key) {
  for (uint8_t i = 0; i < kFieldCount; ++i)
    if (kFieldKeys[i] == key) return static_cast<Field>(i);
  return std::nullopt;
}

// Empty text counts as white space too.
bool is_xml_space(std::string_view text) {
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

bool is_text(const xml::Event& e) { return e.kind == xml::EventKind::Text || e.kind == xml::EventKind::CData; }


// "one of: 0, 1, 2" for the numbers 0 to count - 1.
std::string expected_numbers(size_t count) {
  std::vector<std::uint64_t> numbers(count);
  for (size_t i = 0; i < count; ++i) numbers[i] = i;
  return decode::expected_numbers(numbers);
}

// The position is the row of kHas and the case number in read_output(), so all three must change
// together.
constexpr std::string_view kOutputTypes[] = {"HTML", "CHM", "MSHELP2", "HelpAndManual"};

// The project file as a stream of elements, with comments, processing
// instructions and the declaration left out and the nesting checked here, so
// that the messages on broken nesting are this reader's own.
class ProjectReader {
 public:
  // `text` must outlive the reader, because the names of open elements point into it.
  explicit ProjectReader(std::string_view text) : reader_(text, options()) {}

  Result<DocProject> read();

 private:
  static xml::Options options() {
    xml::Options o;
    o.resolve_text_references = true;
    // `<Title/>` arrives as a start tag followed by an end tag, so the readers need no separate
    // path for empty elements.
    o.expand_empty_elements = true;
    o.skip_document_type = true;
    // Left to next(), which compares each end tag with the stack and words the message itself.
    o.check_end_tags = false;
    return o;
  }

  Result<xml::Event> next();
  // After a start tag: the character data up to its end tag.
  Result<std::string> read_text();
  Result<bool> read_bool();
  Result<uint8_t> read_number(size_t count);
  // After a start tag: everything up to and including its end tag.
  Status skip_element();
  Status read_field(Field field, DocProject& project);
  template <class Item, class ReadItem>
  Result<std::vector<Item>> read_list(std::string_view item, ReadItem&& read_item);
  Result<Sources> read_sources();
  Result<Outputs> read_outputs();
  // `start` is the Output start tag, whose attributes are still valid.
  Result<Output> read_output(const xml::Event& start);

  // An element of the file: its name (pointing into the input) and the
  // offset of its start tag.
  struct Element {
    std::string_view name;
    size_t offset = 0;
  };
  // Where a message belongs, so that the user finds the place in the file.
  Error at(std::string message, size_t offset) const;
  Error in(std::string message, const Element& element) const { return in(std::move(message), element, element.offset); }
  Error in(std::string message, const Element& element, size_t offset) const;
  Error ill_formed(std::string_view what, size_t offset) const {
    return at(fmt::format("ill-formed document: {}", what), offset);
  }

  xml::Reader reader_;
  // Elements started but not yet ended, innermost last; the size is the current nesting depth.
  // Changed only by next().
  std::vector<Element> open_;
};

// For messages that belong to no enclosing element, such as broken nesting or text before the
// root.
Error ProjectReader::at(std::string message, size_t offset) const {
  const xml::Position pos = reader_.position(offset);
  return Error(fmt::format("{} at line {}, column {}", message, pos.line, pos.column));
}

// The offset may differ from the element's own: a duplicate child is reported in its parent, but
// at the child's position.
Error ProjectReader::in(std::string message, const Element& element, size_t offset) const {
  const xml::Position pos = reader_.position(offset);
  return Error(fmt::format("{} in `{}` at line {}, column {}", message, element.name, pos.line, pos.column));
}

Result<xml::Event> ProjectReader::next() {
  while (true) {
    Result<xml::Event> r = reader_.next();
    if (!r) return r;
    const xml::Event& e = *r;
    switch (e.kind) {
      case xml::EventKind::Comment:
      case xml::EventKind::ProcessingInstruction:
      case xml::EventKind::Declaration:
        continue;
      case xml::EventKind::StartElement:
      case xml::EventKind::EmptyElement:  // not produced with expanded empty elements
        // Pushed before the event is returned, so the caller finds the new element as
        // open_.back().
        open_.push_back(Element{e.name, e.offset});
        return r;
      case xml::EventKind::EndElement:
        if (open_.empty())
          return ill_formed(fmt::format("close tag `</{}>` does not match any open tag", e.name), e.offset);
        // For `<a><b></a>` this reports that `</b>` was expected and `</a>` was found.
        if (open_.back().name != e.name)
          return ill_formed(fmt::format("expected `</{}>`, but `</{}>` was found", open_.back().name, e.name),
                            e.offset);
        open_.pop_back();
        return r;
      case xml::EventKind::EndOfInput:
        // Points at the innermost start tag left open. Because of this check, code reading inside
        // an element meets an error here and does not have to handle the end of input.
        if (!open_.empty())
          return ill_formed(
              fmt::format("start tag not closed: `</{}>` not found before end of input", open_.back().name),
              open_.back().offset);
        return r;
      case xml::EventKind::Text:
      case xml::EventKind::CData:
      case xml::EventKind::Reference:  // resolved into text with these options
        return r;
    }
  }
}

Result<std::string> ProjectReader::read_text() {
  // A copy, since next() changes the stack: by the time the text is complete, its end tag has
  // removed this entry.
  const Element element = open_.back();
  std::string text;
  while (true) {
    Result<xml::Event> r = next();
    if (!r) return std::move(r).error();
    const xml::Event& e = *r;
    if (is_text(e)) {
      // Character data can come in several pieces, split by a comment or a CDATA section, and they
      // are joined: `a<!-- x -->b` gives "ab". Nothing is trimmed here.
      text += e.text;
    } else if (e.kind == xml::EventKind::StartElement) {
      return in(decode::unexpected(fmt::format("Start({})", e.name)), element, e.offset);
    } else {
      return text;  // the end tag (end of input inside is an error of next())
    }
  }
}

Result<bool> ProjectReader::read_bool() {
  const Element element = open_.back();
  Result<std::string> text = read_text();
  if (!text) return std::move(text).error();
  // Only these four spellings count; "True", or "true" with a space beside it, is an error. The
  // message points at the start tag.
  if (*text == "true" || *text == "1") return true;
  if (*text == "false" || *text == "0") return false;
  return in(decode::invalid_type(decode::unexpected_string(*text), "a boolean"), element);
}

Result<uint8_t> ProjectReader::read_number(size_t count) {
  const Element element = open_.back();
  Result<std::string> text = read_text();
  if (!text) return std::move(text).error();
  std::string_view digits = *text;
  // One leading plus sign is accepted, so "+7" is 7. A lone "+" leaves no digits and fails like
  // empty text, and "-1" fails at its first character.
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  unsigned value = 0;
  bool ok = !digits.empty();
  for (char c : digits) {
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so the value never exceeds 255 * 10 + 9 = 2559 and cannot overflow
    // however long the text is. "256" goes 2, 25, 256 and stops there, while "007" passes as 7.
    if (value > 255) {
      ok = false;
      break;
    }
  }
  if (!ok) return in(decode::invalid_type(decode::unexpected_string(*text), "u8"), element);
  // A separate message for numbers that fit a byte but name no enumerator: with a count of 29,
  // "29" fails here with the accepted numbers listed, whereas "300" has already failed above.
  if (value >= count) return in(decode::invalid_value(std::to_string(value), expected_numbers(count)), element);
  return static_cast<uint8_t>(value);
}

Status ProjectReader::skip_element() {
  // The depth counts the element itself, so the loop ends once its own end tag is popped. From
  // depth 2, a child raises the stack to 3 and returns it to 2; the element's end tag brings it to
  // 1 and stops the loop. Broken nesting inside a skipped element is still an error.
  const size_t depth = open_.size();
  while (open_.size() >= depth) {
    Result<xml::Event> r = next();
    if (!r) return std::move(r).error();
  }
  return {};
}

Status ProjectReader::read_field(Field field, DocProject& p) {
  // These helpers assign only after a successful read, so a failed field keeps its previous value.
  const auto text = [&](std::string& into) -> Status {
    Result<std::string> t = read_text();
    if (!t) return std::move(t).error();
    into = std::move(*t);
    return {};
  };
  const auto boolean = [&](bool& into) -> Status {
    Result<bool> b = read_bool();
    if (!b) return std::move(b).error();
    into = *b;
    return {};
  };
  // An enumeration written as its number, 0 to count - 1 in declared order.
  const auto number = [&](auto& into, size_t count) -> Status {
    Result<uint8_t> n = read_number(count);
    if (!n) return std::move(n).error();
    // The cast always lands on a named enumerator: read_number() has kept the value below the
    // count, and the enumerators run from 0 without gaps.
    into = static_cast<std::remove_reference_t<decltype(into)>>(*n);
    return {};
  };
  switch (field) {
    case kTitle: return text(p.title);
    case kSummary: return text(p.summary);
    case kAuthor: return text(p.author);
    case kEmail: return text(p.email);
    case kCopyright: return text(p.copyright);
    case kComment: return text(p.comment);
    case kLanguage: return text(p.language);
    case kCharset: return text(p.charset);
    case kHeaderHtml: return text(p.header_html);
    case kFooterClass: return text(p.footer_class);
    case kFooterHtml: return text(p.footer_html);
    case kCustomDefines: return text(p.custom_defines);
    case kGlobalSearchPaths: return boolean(p.global_search_paths);
    case kShowImplementationSection: return boolean(p.show_implementation_section);
    case kShowPrivateMembers: return boolean(p.show_private_members);
    case kShowProtectedMembers: return boolean(p.show_protected_members);
    case kShowInheritedMembers: return boolean(p.show_inherited_members);
    case kShowPropertyAccessors: return boolean(p.show_property_accessors);
    case kTheme: {
      // Taken before read_text(), which pops the element that the error message has to name.
      const Element element = open_.back();
      Result<std::string> t = read_text();
      if (!t) return std::move(t).error();
      if (*t == "Legacy") {
        p.theme = Theme::Legacy;
      } else if (*t == "Learn") {
        p.theme = Theme::Learn;
      } else {
        return in(decode::unknown_variant(*t, decode::expected_names({"Legacy", "Learn"})), element);
      }
      return {};
    }
    case kFileNamePolicy: return number(p.file_name_policy, kFileNamePolicyCount);
    case kCompilerVersion: return number(p.compiler_version, kCompilerVersionCount);
    case kTargetPlatform: return number(p.target_platform, kTargetPlatformCount);
    case kSources: {
      Result<Sources> s = read_sources();
      if (!s) return std::move(s).error();
      p.sources = std::move(*s);
      return {};
    }
    case kOutputs: {
      Result<Outputs> o = read_outputs();
      if (!o) return std::move(o).error();
      p.outputs = std::move(*o);
      return {};
    }
    case kVersion:  // an attribute, read with the root's start tag
    case kFieldCount:
      break;
  }
  // Reached only by the two cases that break out of the switch. read() passes neither of them, but
  // the element would still be consumed if it did.
  return skip_element();
}

// Both lists: the `item` elements count while only white space (and
// comments) stand between them; anything else ends the list, so a later
// `item` is a duplicate.
template <class Item, class ReadItem>
Result<std::vector<Item>> ProjectReader::read_list(std::string_view item, ReadItem&& read_item) {
  const Element list = open_.back();
  // Foreign content closes the list only after the first item. `<X/><Source>a</Source>` is
  // accepted, but in `<Source>a</Source><X/><Source>b</Source>` the `<X/>` closes the list and the
  // second Source is refused.
  enum class State { NotStarted, Open, Closed } state = State::NotStarted;
  std::vector<Item> items;
  while (true) {
    Result<xml::Event> r = next();
    if (!r) return std::move(r).error();
    const xml::Event& e = *r;
    // This is the list's own end tag, because skip_element() and `read_item` each consume the end
    // tags of the children.
    if (e.kind == xml::EventKind::EndElement) break;
    if (is_text(e)) {
      if (!is_xml_space(e.text) && state == State::Open) state = State::Closed;
      continue;
    }
    // A start tag (the end of input is an error of next()).
    if (e.name != item) {
      if (state == State::Open) state = State::Closed;
      Status s = skip_element();
      if (!s) return std::move(s).error();
      continue;
    }
    if (state == State::Closed) return in(decode::duplicate_field(item), list, e.offset);
    // `read_item` gets the event before anything else is read, while its attributes are still
    // valid. It must read through the item's end tag, or the loop would take that tag for the end
    // of the list.
    Result<Item> one = read_item(e);
    if (!one) return std::move(one).error();
    items.push_back(std::move(*one));
    state = State::Open;
  }
  // Keeps the rule that a list has at least one item: `<Sources/>` is reported as a missing
  // Source.
  if (items.empty()) return in(decode::missing_field(item), list);
  return items;
}

Result<Sources> ProjectReader::read_sources() {
  Result<std::vector<std::string>> list =
      read_list<std::string>("Source", [&](const xml::Event&) { return read_text(); });
  if (!list) return std::move(list).error();
  return Sources{std::move(*list)};
}

Result<Outputs> ProjectReader::read_outputs() {
  Result<std::vector<Output>> list =
      read_list<Output>("Output", [&](const xml::Event& start) { return read_output(start); });
  if (!list) return std::move(list).error();
  return Outputs{std::move(*list)};
}

Result<Output> ProjectReader::read_output(const xml::Event& start) {
  const Element output{start.name, start.offset};
  // The first key must be the `Type` attribute.
  std::string type;
  // Only the first attribute is examined. `Type="CHM"` followed by others is accepted and the
  // others are ignored, but an attribute placed before `Type` is an error.
  if (!start.attributes.empty()) {
    const xml::Attribute& first = start.attributes.front();
    Result<std::string> value = reader_.attribute_value(first);
    if (!value) return std::move(value).error();
    const std::string key = fmt::format("@{}", first.name);
    if (key != "@Type") return in(decode::unknown_field(key, decode::expected_names({"@Type"})), output);
    type = std::move(*value);
  } else {
    // Without attributes there is no type to be had, so this loop only selects the error: an end
    // tag means a missing key, text other than white space gets its own message, and a child is an
    // unknown key. White space alone keeps it going.
    while (true) {
      Result<xml::Event> r = next();
      if (!r) return std::move(r).error();
      const xml::Event& e = *r;
      if (e.kind == xml::EventKind::EndElement) return in(decode::missing_field("@Type"), output);
      if (is_text(e)) {
        if (is_xml_space(e.text)) continue;
        return in(errors::output_text_content_error(e.text).message(), output, e.offset);
      }
      const std::string key(e.name);
      const size_t key_offset = e.offset;
      // The child is read first, so an error inside it is reported in place of the unknown key.
      Result<std::string> value = read_text();
      if (!value) return std::move(value).error();
      return in(decode::unknown_field(key, decode::expected_names({"@Type"})), output, key_offset);
    }
  }

  // The table's size stands for "not found". The comparison is exact, so "html" is refused with
  // the accepted names listed.
  size_t variant = std::size(kOutputTypes);
  for (size_t i = 0; i < std::size(kOutputTypes); ++i)
    if (type == kOutputTypes[i]) variant = i;
  if (variant == std::size(kOutputTypes))
    return in(decode::unknown_field(type, decode::expected_names(std::span<const std::string_view>(kOutputTypes))),
              output);

  // Fields of the variant in declared order; `Active` is always first.
  static constexpr std::string_view kNames[] = {"Active", "OutputDirectory", "OutputFileName", "Namespace", "TitleID"};
  // Rows follow kOutputTypes and columns follow kNames. The column number is also the index into
  // `texts` and `seen`, so a new field widens all of them.
  static constexpr bool kHas[4][5] = {
      {true, true, false, false, false},   // HTML
      {true, false, true, false, false},   // CHM
      {true, false, true, true, true},     // MSHELP2
      {true, false, true, false, false},   // HelpAndManual
  };
  bool active = false;
  std::string texts[5];
  std::bitset<5> seen;
  while (true) {
    Result<xml::Event> r = next();
    if (!r) return std::move(r).error();
    const xml::Event& e = *r;
    if (e.kind == xml::EventKind::EndElement) break;
    // Text between the fields is ignored here, even when it is not white space.
    if (is_text(e)) continue;
    size_t field = std::size(kNames);
    // A name that belongs to another output type counts as unknown: OutputDirectory inside a CHM
    // output is skipped without an error.
    for (size_t i = 0; i < std::size(kNames); ++i)
      if (kHas[variant][i] && e.name == kNames[i]) field = i;
    if (field == std::size(kNames)) {
      SUPPORT_TRY(skip_element());
      continue;
    }
    if (seen[field]) return in(decode::duplicate_field(kNames[field]), output, e.offset);
    seen[field] = true;
    if (field == 0) {
      Result<bool> b = read_bool();
      if (!b) return std::move(b).error();
      active = *b;
    } else {
      Result<std::string> t = read_text();
      if (!t) return std::move(t).error();
      texts[field] = std::move(*t);
    }
  }
  // Each field of the output type is required, and the first absent one in table order is
  // reported. Presence is what counts: an empty OutputFileName passes with an empty string.
  for (size_t i = 0; i < std::size(kNames); ++i)
    if (kHas[variant][i] && !seen[i]) return in(decode::missing_field(kNames[i]), output);

  // Column 0 is `Active`, kept in `active`, so texts[0] stays unused.
  switch (variant) {
    case 0: return Output(HtmlOutput{active, std::move(texts[1])});
    case 1: return Output(ChmOutput{active, std::move(texts[2])});
    case 2: return Output(MsHelp2Output{active, std::move(texts[2]), std::move(texts[3]), std::move(texts[4])});
    default: return Output(HelpAndManualOutput{active, std::move(texts[2])});
  }
}

Result<DocProject> ProjectReader::read() {
  DocProject project;
  std::bitset<kFieldCount> seen;
  Element root;

  // Up to the root's start tag; its name is not looked at.
  while (true) {
    Result<xml::Event> r = next();
    if (!r) return std::move(r).error();
    const xml::Event& e = *r;
    // Reached by input without a root element, such as an empty file; next() raises no error of
    // its own because nothing is open.
    if (e.kind == xml::EventKind::EndOfInput) return at("unexpected `Event::Eof`", e.offset);
    if (is_text(e)) {
      if (is_xml_space(e.text)) continue;
      return at(decode::invalid_type(decode::unexpected_string(e.text), "struct DocProject"), e.offset);
    }
    root = Element{e.name, e.offset};
    // The root's attributes are its first keys; only `Version` is a field.
    // They must be read now: the next read reuses their storage.
    for (const xml::Attribute& a : e.attributes) {
      // Other attributes, such as namespace declarations, are passed over.
      if (a.name != "Version") continue;
      if (seen[kVersion]) return in(decode::duplicate_field(kFieldKeys[kVersion]), root);
      Result<std::string> value = reader_.attribute_value(a);
      if (!value) return std::move(value).error();
      project.manifest_version = std::move(*value);
      seen[kVersion] = true;
    }
    break;
  }

  // The children up to the root's end tag; nothing after it is read.
  while (true) {
    Result<xml::Event> r = next();
    if (!r) return std::move(r).error();
    const xml::Event& e = *r;
    // Children are consumed with their end tags below, so an end tag seen here is the root's.
    if (e.kind == xml::EventKind::EndElement) break;
    if (is_text(e)) continue;  // stray text matches no field
    const std::optional<Field> field = field_of(e.name);
    if (!field || *field == kVersion) {
      SUPPORT_TRY(skip_element());
      continue;
    }
    // Tested before reading, so a second Title is refused whatever it contains. The child is still
    // on top of the stack and supplies the position, while the root supplies the name.
    if (seen[*field]) return in(decode::duplicate_field(kFieldKeys[*field]), root, open_.back().offset);
    SUPPORT_TRY(read_field(*field, project));
    seen[*field] = true;
  }

  // Required keys, in declared order, named with the root element.
  if (!seen[kVersion]) return in(decode::missing_field(kFieldKeys[kVersion]), root);
  if (!seen[kTitle]) return in(decode::missing_field(kFieldKeys[kTitle]), root);
  // The three numeric settings have messages of their own in place of the general one for a
  // missing field.
  if (!seen[kFileNamePolicy])
    return in(errors::missing_file_name_policy_error(kFieldKeys[kFileNamePolicy]).message(), root);
  if (!seen[kCompilerVersion])
    return in(errors::missing_compiler_version_error(kFieldKeys[kCompilerVersion]).message(), root);
  if (!seen[kTargetPlatform])
    return in(errors::missing_target_platform_error(kFieldKeys[kTargetPlatform]).message(), root);
  if (!seen[kSources]) return in(decode::missing_field(kFieldKeys[kSources]), root);
  if (!seen[kOutputs]) return in(decode::missing_field(kFieldKeys[kOutputs]), root);
  return project;
}

}  // namespace

// The record owns its strings, so `text` is needed only for the duration of this call.
Result<DocProject> parse_doc_project(std::string_view text) { return ProjectReader(text).read(); }

}  // namespace lumenar::manifest
