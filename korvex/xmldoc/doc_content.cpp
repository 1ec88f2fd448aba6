/*
 * Reduces a comment's XML to one canonical string, so that two comments can be compared as
 * strings. Reader events first become a flat list of tokens: tags, words and spaces. A second pass
 * settles where the spaces around inline tags stand, and a last one joins the tokens into the key.
 * Text inside code elements is gathered in its own buffer and enters the list as a single word, so
 * the space rules do not touch it.
 */
#include "korvex/xmldoc/doc_content.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "korvex/xmldoc/tag_format.h"
#include "support/xml/reader.h"

namespace korvex::xmldoc {

namespace {

using support::xml::EventKind;

constexpr bool doc_content_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Neighbouring spaces and neighbouring words are merged as they are added, so neither kind stands
// twice in a row.
struct ContentToken {
  enum Kind : uint8_t { Start, End, Word, Space } kind;
  bool is_inline = false;  // Start and End
  std::string text;        // Start: name and attributes; End: name; Word: the word
};

// Whether spaces next to the element's tags may stand on either side of
// them. A line break makes spaces next to it layout, as a block does.
bool doc_content_inline(const std::optional<TagFormat>& format, std::string_view name) {
  // A tag without a known format counts as a block here, so spaces beside it are dropped.
  return format && format->is_inline() && name != "br";
}

// Inside `code`: each line without its trailing blanks, lines joined by LF,
// blank lines at both ends dropped.
std::string code_text(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    const size_t nl = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, nl);
    while (!line.empty() && doc_content_space(line.back())) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    const bool crlf = text[nl] == '\r' && nl + 1 < text.size() && text[nl + 1] == '\n';
    text.remove_prefix(nl + (crlf ? 2 : 1));
  }
  // Lines are already trimmed, so a line of blanks counts as empty. For "\n  a \n\n b\n" the lines
  // are "", "  a", "", " b" and "", and the result is "  a\n\n b".
  size_t first = 0, last = lines.size();
  while (first < last && lines[first].empty()) ++first;
  while (last > first && lines[last - 1].empty()) --last;
  std::string out;
  for (size_t i = first; i < last; ++i) {
    if (i > first) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

support::Result<std::string> doc_content_key(std::string_view xml) {
  support::xml::Options options;
  // Character references arrive as the characters they stand for, and an empty element arrives as
  // a start and an end event, so the switch below needs no case for either.
  options.resolve_text_references = true;
  options.expand_empty_elements = true;
  support::xml::Reader reader(xml, options);
  const FormatterOptions formats = default_formatter_options();
  std::vector<ContentToken> tokens;
  size_t in_code = 0;  // depth of open code elements
  std::string code;
  for (;;) {
    support::Result<support::xml::Event> r = reader.next();
    if (!r) return std::move(r).error();
    const support::xml::Event& ev = *r;
    if (ev.kind == EventKind::EndOfInput) {
      if (reader.depth() != 0) return support::Error("the comment ends inside an element");
      break;
    }
    if (in_code > 0 && ev.kind != EventKind::EndElement && ev.kind != EventKind::StartElement) {
      if (ev.kind == EventKind::Text || ev.kind == EventKind::CData) code += ev.text;
      continue;
    }
    switch (ev.kind) {
      case EventKind::StartElement: {
        std::vector<std::pair<std::string_view, std::string>> attributes;
        for (const support::xml::Attribute& a : ev.attributes) {
          support::Result<std::string> value = reader.attribute_value(a);
          if (!value) return std::move(value).error();
          attributes.emplace_back(a.name, std::move(*value));
        }
        // Sorting by name, then by expanded value, makes attribute order irrelevant; quoting and
        // reference forms are already gone after the expansion above.
        std::sort(attributes.begin(), attributes.end());
        std::string text(ev.name);
        for (const auto& [name, value] : attributes) {
          text += ' ';
          text += name;
          text += "=\"";
          text += value;
          text += '"';
        }
        const std::optional<TagFormat> format = lookup_tag_format(formats, ev.name);
        // Only the outermost code tag becomes a token; tags nested in it are written into the
        // buffer as text. Counting the depth keeps the end of an inner code element from closing
        // the outer one.
        if (in_code > 0 || ev.name == "code") {
          if (in_code > 0) code += '<' + text + '>';
          ++in_code;
          if (in_code == 1) tokens.push_back({ContentToken::Start, false, std::move(text)});
          break;
        }
        tokens.push_back({ContentToken::Start, doc_content_inline(format, ev.name), std::move(text)});
        break;
      }
      case EventKind::EndElement: {
        if (in_code > 0) {
          if (--in_code > 0) {
            code += "</" + std::string(ev.name) + '>';
            break;
          }
          tokens.push_back({ContentToken::Word, false, code_text(code)});
          code.clear();
          tokens.push_back({ContentToken::End, false, std::string(ev.name)});
          break;
        }
        const std::optional<TagFormat> format = lookup_tag_format(formats, ev.name);
        tokens.push_back({ContentToken::End, doc_content_inline(format, ev.name), std::string(ev.name)});
        break;
      }
      case EventKind::Text:
      case EventKind::CData: {
        std::string_view text = ev.text;
        size_t i = 0;
        while (i < text.size()) {
          // A no-break space separates words as a space does.
          const bool nbsp = text.compare(i, 2, "\xC2\xA0") == 0;
          if (doc_content_space(text[i]) || nbsp) {
            // The check looks at the last token, not at this event's text, so spaces parted by a
            // comment still give one Space.
            if (tokens.empty() || tokens.back().kind != ContentToken::Space)
              tokens.push_back({ContentToken::Space, false, {}});
            i += nbsp ? 2 : 1;
            continue;
          }
          size_t end = i;
          while (end < text.size() && !doc_content_space(text[end]) && text.compare(end, 2, "\xC2\xA0") != 0) ++end;
          // A word may come in several events, such as text followed by CDATA; joining the pieces
          // makes it equal to the same word written whole.
          if (!tokens.empty() && tokens.back().kind == ContentToken::Word)
            tokens.back().text.append(text.substr(i, end - i));
          else
            tokens.push_back({ContentToken::Word, false, std::string(text.substr(i, end - i))});
          i = end;
        }
        break;
      }
      default:
        break;  // comments, declarations and processing instructions say nothing
    }
  }

  // Between two words, the spaces and inline tags that separate them are
  // one run: a space anywhere in it is one space, standing after the run's
  // leading end tags (so "a <b>x" and "a<b> x" agree). A run that touches a
  // block tag or either end of the text keeps its tags and loses its spaces.
  auto in_run = [](const ContentToken& t) {
    return t.kind == ContentToken::Space || ((t.kind == ContentToken::Start || t.kind == ContentToken::End) && t.is_inline);
  };
  std::vector<ContentToken> settled;
  settled.reserve(tokens.size());
  for (size_t i = 0; i < tokens.size();) {
    if (!in_run(tokens[i])) {
      settled.push_back(std::move(tokens[i++]));
      continue;
    }
    const size_t begin = i;
    while (i < tokens.size() && in_run(tokens[i])) ++i;
    const bool between_words = begin > 0 && tokens[begin - 1].kind == ContentToken::Word && i < tokens.size() &&
                               tokens[i].kind == ContentToken::Word;
    bool spaced = false;
    // Counts the end tags before the first start tag; spaces among them do not stop the count.
    size_t leading_ends = 0;
    bool ends_done = false;
    for (size_t j = begin; j < i; ++j) {
      if (tokens[j].kind == ContentToken::Space) {
        spaced = true;
        continue;
      }
      if (tokens[j].kind == ContentToken::End && !ends_done)
        ++leading_ends;
      else
        ends_done = true;
    }
    size_t tags = 0;
    for (size_t j = begin; j < i; ++j) {
      if (tokens[j].kind == ContentToken::Space) continue;
      // For "a </b><i>c" the run is a space, an end tag and a start tag, and leading_ends is 1.
      // The end tag is copied first, then the space goes in before the start tag, giving "a</b>
      // <i>c".
      if (spaced && between_words && tags == leading_ends) settled.push_back({ContentToken::Space, false, {}});
      settled.push_back(std::move(tokens[j]));
      ++tags;
    }
    // Covers runs without a start tag, plain "a b" included, where both counts are 0. If the loop
    // has placed the space, tags has passed leading_ends, so it is not written twice.
    if (spaced && between_words && tags == leading_ends) settled.push_back({ContentToken::Space, false, {}});
  }

  std::string key;
  for (const ContentToken& t : settled) {
    switch (t.kind) {
      case ContentToken::Start: key += '<' + t.text + '>'; break;
      case ContentToken::End: key += "</" + t.text + '>'; break;
      case ContentToken::Word: key += t.text; break;
      case ContentToken::Space: key += ' '; break;
    }
  }
  return key;
}

bool same_doc_content(std::string_view a, std::string_view b) {
  support::Result<std::string> ka = doc_content_key(a);
  // Text that cannot be read equals nothing, not even an identical copy of itself.
  if (!ka) return false;
  support::Result<std::string> kb = doc_content_key(b);
  return kb && *ka == *kb;
}

}  // namespace korvex::xmldoc
