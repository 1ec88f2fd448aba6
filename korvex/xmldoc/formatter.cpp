/*
 * Lays out comment XML again in a single pass: run pulls reader events and passes them by kind to
 * handlers, which write through the DocWriter. The handlers share state that outlives one event.
 * The open_ stack hands an end tag the format chosen at its start tag, pending_space_ and
 * after_inline_ carry spacing across tag boundaries, and lookahead_ holds the event that ended a
 * run of text. Preformatted elements bypass the stack, because their content and end tag are
 * consumed in one step.
 */
#include "korvex/xmldoc/formatter.h"

#include <fmt/format.h>

#include <vector>

#include "korvex/xmldoc/doc_attributes.h"
#include "korvex/xmldoc/doc_writer.h"
#include "support/log/log.h"
#include "support/xml/reader.h"

namespace korvex::xmldoc {

namespace {

constexpr std::string_view kLogTarget = "korvex_xmldoc::formatter";

using support::xml::Event;
using support::xml::EventKind;

constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool all_space(std::string_view s) {
  for (char c : s)
    if (!is_space(c)) return false;
  return true;
}

// Printable ASCII that is neither a letter, a digit, the space nor "&".
constexpr bool is_attaching_punctuation(unsigned char b) {
  // In gathered text "&" begins a reference. Written on its own like other punctuation, it could
  // be parted from the rest of the reference by a line wrap.
  bool punct = (b >= 33 && b <= 47) || (b >= 58 && b <= 64) || (b >= 91 && b <= 96) || (b >= 123 && b <= 126);
  return punct && b != '&';
}

std::string_view trim_end_space(std::string_view s) {
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The offset serves the error for an element that is never closed.
struct OpenElement {
  TagFormat format;
  std::string_view name;
  size_t offset;
};

class Formatter {
 public:
  Formatter(std::string_view input, const DocFormatContext& context, const FormatterOptions& options)
      : input_(input), context_(context), options_(options), reader_(input), writer_(options, context.prefix) {}

  support::Result<std::string> run() {
    while (true) {
      Event ev;
      // An event put back by text() has already left the reader, so it must be handled before the
      // next one is pulled.
      if (lookahead_) {
        ev = *lookahead_;
        lookahead_.reset();
      } else {
        auto r = reader_.next();
        if (!r) return std::move(r).error();
        ev = *r;
      }
      switch (ev.kind) {
        case EventKind::StartElement:
          SUPPORT_TRY(start_element(ev));
          break;
        case EventKind::EndElement:
          SUPPORT_TRY(end_element(ev));
          break;
        case EventKind::EmptyElement:
          SUPPORT_TRY(empty_element(ev));
          break;
        case EventKind::Text:
        case EventKind::Reference:
          SUPPORT_TRY(text(ev));
          break;
        case EventKind::CData:
          return support::Error("Xml CDATA not supported yet");
        case EventKind::Comment:
          return support::Error("Xml Comment not supported yet");
        case EventKind::Declaration:
        case EventKind::ProcessingInstruction:
          break;
        case EventKind::EndOfInput:
          // The innermost open element is the one reported.
          if (!open_.empty()) return unclosed(open_.back().name, open_.back().offset);
          if (!writer_.at_line_start()) writer_.new_line();
          // The text is moved out of the writer, so run is good for one call per Formatter.
          return std::move(writer_.out);
      }
    }
  }

 private:
  support::Error unclosed(std::string_view name, size_t offset) const {
    auto pos = reader_.position(offset);
    return support::Error(fmt::format("Unexpected end of input: element `{}` opened at line {}, column {} is not closed",
                                      name, pos.line, pos.column));
  }

  // Reads up to the end tag that closes the element just started, skipping
  // whatever lies between. Returns the offsets where its content starts and
  // where the end tag starts.
  support::Result<std::pair<size_t, size_t>> skip_to_end(const Event& start) {
    // Taken while the element is open. If depth is 2, a nested element raises the reader to 3 and
    // its end tag returns it to 2, which does not match; the element's own end tag leaves 1, and 1
    // + 1 == 2 ends the loop.
    const size_t depth = reader_.depth();
    std::optional<size_t> content_start;
    while (true) {
      auto r = reader_.next();
      if (!r) return std::move(r).error();
      // For an element without content this is the offset of the end tag itself, so both offsets
      // agree and the span is empty.
      if (!content_start) content_start = r->offset;
      if (r->kind == EventKind::EndOfInput) return unclosed(start.name, start.offset);
      if (r->kind == EventKind::EndElement && reader_.depth() + 1 == depth) {
        return std::pair<size_t, size_t>{*content_start, r->offset};
      }
    }
  }

  support::Status write_tag_attributes(const Event& ev) {
    std::optional<std::string_view> base;
    if (ev.name == "img") base = context_.image_base_dir;
    return write_attributes(writer_, reader_, input_, ev, base);
  }

  support::Status start_element(const Event& ev) {
    // Anything between the br tags is dropped and the pair is written as one empty element. The
    // end tag is consumed here, so nothing goes onto open_.
    if (ev.name == "br") {
      SUPPORT_TRY(skip_to_end(ev));
      writer_.wrap_for(6 + (pending_space_ ? 1 : 0));
      if (pending_space_) writer_.push_char(' ');
      writer_.push_str("<br />");
      writer_.new_line();
      return {};
    }

    // An unknown tag with content is laid out as expanded, whereas empty_element treats an unknown
    // tag as inline.
    TagFormat format = lookup_tag_format(options_, ev.name).value_or(TagFormat::expanded(true));
    bool space_due = pending_space_ && format.is_inline() && !writer_.at_line_start();
    // Counts the name, both angle brackets and the space if due. Attributes are left out because
    // write_attributes breaks the line between them itself.
    bool broke = writer_.wrap_for(ev.name.size() + 2 + (space_due ? 1 : 0));
    if (space_due && !broke) writer_.push_char(' ');
    writer_.push_char('<');
    writer_.push_str(ev.name);
    SUPPORT_TRY(write_tag_attributes(ev));
    writer_.push_char('>');

    if (format.is_inline() || format.is_compact()) {
      open_.push_back({format, ev.name, ev.offset});
    } else if (format.is_preformatted()) {
      // The end tag is read and written inside this call, so pushing the element onto open_ would
      // leave an entry that no end event removes.
      SUPPORT_TRY(write_preformatted(ev));
    } else {
      writer_.new_line();
      if (format.indent()) ++writer_.level;
      open_.push_back({format, ev.name, ev.offset});
    }
    pending_space_ = false;
    after_inline_ = false;
    return {};
  }

  // The content is copied line by line without any indentation; the first
  // line continues the line of the start tag.
  support::Status write_preformatted(const Event& ev) {
    auto span = skip_to_end(ev);
    if (!span) return std::move(span).error();
    // With trailing blanks gone, the content cannot end in a line break, so the loop below
    // supplies the last one and the end tag gets its own line. Empty content skips the loop, and
    // the end tag follows the start tag directly.
    std::string_view content = trim_end_space(input_.substr(span->first, span->second - span->first));
    const uint16_t saved = writer_.level;
    // The lines bring their own leading blanks; indentation added here would become content and
    // grow with every format run. The comment prefix is still written.
    writer_.level = 0;
    // Line ends as XML reads them: CR LF, a lone CR or a lone LF. Keeping a
    // lone CR as content would lose one on every run, since the comment
    // read back cannot tell it from the CR of a CR LF end.
    while (!content.empty()) {
      const size_t nl = content.find_first_of("\r\n");
      writer_.push_str(content.substr(0, nl));
      writer_.new_line();
      if (nl == std::string_view::npos) break;
      const bool crlf = content[nl] == '\r' && nl + 1 < content.size() && content[nl + 1] == '\n';
      content.remove_prefix(nl + (crlf ? 2 : 1));
    }
    // Restored before the end tag is written, so that the tag is indented like the surrounding
    // elements.
    writer_.level = saved;
    writer_.push_str("</");
    writer_.push_str(ev.name);
    writer_.push_char('>');
    writer_.new_line();
    return {};
  }

  support::Status end_element(const Event& ev) {
    if (open_.empty()) return support::Error(fmt::format("Unexpected end tag: QName({:?})", ev.name));
    TagFormat format = open_.back().format;
    open_.pop_back();
    if (format.is_expanded()) {
      // A child block has already ended its line, and a second break here would leave a blank one.
      if (!writer_.at_line_start()) writer_.new_line();
      // Lowered before the end tag is written, so the tag lines up with its start tag.
      if (format.indent() && writer_.level > 0) --writer_.level;
    }
    writer_.wrap_for(ev.name.size() + 3);
    writer_.push_str("</");
    writer_.push_str(ev.name);
    writer_.push_char('>');
    if (format.is_inline()) {
      // Lets text() keep a space that directly follows the end tag.
      after_inline_ = true;
    } else {
      writer_.new_line();
      after_inline_ = false;
    }
    pending_space_ = false;
    return {};
  }

  support::Status empty_element(const Event& ev) {
    std::optional<TagFormat> format = lookup_tag_format(options_, ev.name);
    bool is_inline = !format || format->is_inline();
    after_inline_ = is_inline;
    // The space counts in the wrap test, but a broken line does not end
    // with it: a trailing space there would be kept by the next format run
    // and change its result.
    bool space = pending_space_ && is_inline && !writer_.at_line_start();
    bool broke = writer_.wrap_for(ev.name.size() + 1 + (space ? 1 : 0));
    if (space && !broke) writer_.push_char(' ');
    writer_.push_char('<');
    writer_.push_str(ev.name);
    SUPPORT_TRY(write_tag_attributes(ev));
    if (!writer_.at_line_start()) writer_.push_char(' ');
    writer_.push_str("/>");
    if (ev.name == "br") writer_.new_line();
    pending_space_ = false;
    return {};
  }

  static void append_piece(std::string& run, const Event& ev) {
    if (ev.kind == EventKind::Text) {
      run += ev.text;
    } else {
      // References stay exactly as written.
      run += '&';
      run += ev.name;
      run += ';';
    }
  }

  support::Status text(const Event& first) {
    if (open_.empty()) {
      // Blanks between top-level elements are layout and are dropped. Other text fails with its
      // byte values, so "ab" is reported as [97, 98].
      if (first.kind == EventKind::Reference || all_space(first.text)) return {};
      std::string bytes;
      for (size_t i = 0; i < first.text.size(); ++i) {
        if (i) bytes += ", ";
        bytes += std::to_string(static_cast<unsigned char>(first.text[i]));
      }
      return support::Error("Unexpected text: [" + bytes + "]");
    }

    run_.clear();
    append_piece(run_, first);
    while (true) {
      auto r = reader_.next();
      if (!r) return std::move(r).error();
      // A processing instruction is dropped from the output, so the text
      // on both sides is one run: split there, a word could be wrapped in
      // two, and a second run would wrap it elsewhere.
      if (r->kind == EventKind::ProcessingInstruction) continue;
      if (r->kind != EventKind::Text && r->kind != EventKind::Reference) {
        // This event belongs to another handler; without being stored for run it would be lost.
        lookahead_ = *r;
        break;
      }
      append_piece(run_, *r);
    }

    // A no-break space separates words like a space.
    if (size_t at = run_.find("\xC2\xA0"); at != std::string::npos) {
      // Compacts in place from the first match on. Two bytes become one, so w never passes r and
      // no unread byte is overwritten.
      size_t w = at;
      for (size_t r = at; r < run_.size();) {
        if (run_[r] == '\xC2' && r + 1 < run_.size() && run_[r + 1] == '\xA0') {
          run_[w++] = ' ';
          r += 2;
        } else {
          run_[w++] = run_[r++];
        }
      }
      run_.resize(w);
    }

    std::string_view rest = run_;
    if (!rest.empty() && is_attaching_punctuation(static_cast<unsigned char>(rest[0]))) {
      // Stays attached to whatever precedes it, e.g. an inline end tag.
      writer_.push_char(rest[0]);
      rest.remove_prefix(1);
    }
    // A leading space counts only after an inline element: "</b> and" keeps it, while "<b> and"
    // becomes "<b>and". At the start of a line it is dropped, since it would add to the
    // indentation.
    bool leading_space = after_inline_ && !rest.empty() && is_space(rest[0]) && !writer_.at_line_start();

    bool first_word = true;
    size_t i = 0;
    while (i < rest.size()) {
      while (i < rest.size() && is_space(rest[i])) ++i;
      size_t start = i;
      while (i < rest.size() && !is_space(rest[i])) ++i;
      // Only trailing blanks were left; they are recorded after the loop instead of being written.
      if (i == start) break;
      std::string_view word = rest.substr(start, i - start);
      bool separator = !first_word || leading_space;
      // The separator counts toward the width but is dropped when the line breaks. With a limit of
      // 80, column 76 and a four-byte word, 76 + 5 is 81, so the word starts the next line without
      // a space.
      bool broke = writer_.wrap_for(word.size() + (separator ? 1 : 0));
      if (separator && !broke) writer_.push_char(' ');
      writer_.push_str(word);
      first_word = false;
    }

    // The trailing space is held back because the next tag decides its fate: an inline start tag
    // writes it, an end tag discards it. A run of blanks alone writes no word but still sets this,
    // which keeps the space in "</b> <i>".
    pending_space_ = !rest.empty() && is_space(rest.back()) && !writer_.at_line_start();
    after_inline_ = false;
    return {};
  }

  std::string_view input_;
  // Context and options are held by reference and must outlive the Formatter.
  const DocFormatContext& context_;
  const FormatterOptions& options_;
  support::xml::Reader reader_;
  DocWriter writer_;
  std::vector<OpenElement> open_;
  bool pending_space_ = false;
  bool after_inline_ = false;
  std::optional<Event> lookahead_;
  // Views of the current word point into this buffer, so it must not change while words are being
  // written.
  std::string run_;
};

}  // namespace

support::Result<std::string> format_xml_doc(std::string_view text, const DocFormatContext& context,
                                            const FormatterOptions& options) {
  const bool debug = support::log::enabled(kLogTarget, support::log::Level::Debug);
  // The guard also spares building the options string when debug logging is off.
  if (debug) support::log::debug(kLogTarget, "Format the xml doc: {}\n{}", text, debug_string(options));
  Formatter f(text, context, options);
  auto result = f.run();
  if (debug && result) support::log::debug(kLogTarget, "Formatted doc: {}", *result);
  return result;
}

}  // namespace korvex::xmldoc
