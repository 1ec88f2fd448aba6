/*
 * Rewrites the XML of one documentation comment: text is copied through as written, except that
 * checked cref elements get a resolved target and img elements get relocated sources.
 * parse_comment_xml runs a Pass, which pulls events from the XML reader and builds the output, the
 * problems, the resolved crefs and the images side by side. Cref values go through
 * resolve_cref_value, which asks DocXmlContext for the unit services and turns the symbol found
 * into a documentation id, a full name and, where possible, a source location. Problem offsets
 * refer to the input text, the summary span to the output.
 */
#include "korvex/analysis/doc_comment_xml.h"

#include <utility>

#include <fmt/format.h>

#include "korvex/db/symbol_info.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/views.h"
#include "korvex/display/doc_id.h"
#include "korvex/display/sym_display.h"
#include "korvex/env/file_uri.h"
#include "korvex/front/db_units.h"
#include "korvex/sema/crefs.h"
#include "korvex/types/sym.h"
#include "korvex/xmldoc/cref.h"
#include "korvex/xmldoc/xml_escape.h"
#include "support/log/log.h"
#include "support/utf8/utf8.h"
#include "support/xml/reader.h"

namespace korvex::analysis {

namespace {

constexpr std::string_view kDocCommentXmlLog = "korvex_analysis::doc";

bool is_name(std::string_view a, std::string_view b) { return a == b; }

// Bytes from 0x80 up count as name characters, so a UTF-8 encoded name is accepted without being
// decoded.
bool name_start_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// An attribute value as written, made safe between double quotes.
void append_attribute(std::string& out, std::string_view name, std::string_view raw_value) {
  out += ' ';
  out += name;
  out += "=\"";
  // The value is still in its escaped form, so an ampersand must not be escaped again. A double
  // quote can occur in a value that was written between single quotes: 'a"b' comes out as
  // "a&quot;b".
  for (char c : raw_value) {
    if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  out += '"';
}

// Finds where `target` is declared. None when a step fails (no unit, source map, recorded
// location, file or URI); the cref still counts as resolved then, just without a location.
std::optional<CrefLocation> locate(DocXmlContext& cx, types::Sym target) {
  const db::Unit unit = types::sym::unit(cx.types(), target);
  if (!unit) return std::nullopt;
  db::RootDatabase& db = cx.db();
  const std::optional<source::SourceMap>& map = db::unit::source_map(db, unit);
  if (!map) return std::nullopt;
  const sema::UnitLocTable& loc = db::unit::loc(db, unit);
  const source::LocKeyEntry* entry = loc.find(target);
  if (entry == nullptr || !entry->latest) return std::nullopt;
  const db::SymbolRange range = db::symbol_range(db, loc.record(entry->latest), *map);
  if (!range.file) return std::nullopt;
  std::optional<std::string> uri = env::file_uri_from_path(db::source_file::path(db, range.file));
  if (!uri) return std::nullopt;
  return CrefLocation{std::move(*uri), range.range, range.selection_range};
}

// Handles a single comment: run() moves the result out, so it may be called once. The text and the
// options are borrowed and must outlive the object.
class Pass {
 public:
  Pass(DocXmlContext& cx, types::Sym symbol, std::string_view text, const DocXmlOptions& options)
      : cx_(cx), symbol_(symbol), text_(text), options_(options), reader_(text, reader_options()) {}

  DocParse run() {
    std::string& out = result_.doc.xml;
    out.reserve(text_.size() + text_.size() / 4);
    bool summary_started = false, summary_ended = false;
    size_t copied = 0;  // input up to here is in the output
    for (;;) {
      support::Result<support::xml::Event> next = reader_.next();
      if (!next) {
        // Two kinds of error arrive here. Once the reader has failed it cannot go on, so fatal()
        // copies the rest and the loop ends; otherwise it has recovered and can be asked for the
        // next event.
        if (reader_.failed()) {
          fatal(std::move(next).error(), copied);
          break;
        }
        // A bad end tag: reported, kept as written, and the reading goes on.
        add_syntax_problem(next.error().message(), reader_.error_offset());
        result_.well_formed = false;
        out.append(text_.substr(copied, reader_.offset() - copied));
        copied = reader_.offset();
        // A bad end tag can still close elements in the reader. Cutting the list to the reader's
        // depth keeps those from being reported again as unclosed.
        if (open_.size() > reader_.depth()) open_.resize(reader_.depth());
        continue;
      }
      const support::xml::Event& ev = *next;
      if (ev.kind == support::xml::EventKind::EndOfInput) {
        report_open_elements();
        break;
      }
      note_top_level(ev);
      // Bytes the reader passed over (a byte-order mark) stay.
      out.append(text_.substr(copied, ev.offset - copied));
      const std::string_view raw = text_.substr(ev.offset, reader_.offset() - ev.offset);
      copied = reader_.offset();
      if (ev.kind == support::xml::EventKind::StartElement) open_.emplace_back(std::string(ev.name), ev.offset);
      // For an end tag the depth has already dropped: after "<a><b></b>" it is 1, so b leaves the
      // list and a stays. An element just opened is counted in the depth and is kept.
      if (open_.size() > reader_.depth()) open_.resize(reader_.depth());
      switch (ev.kind) {
        case support::xml::EventKind::StartElement:
        case support::xml::EventKind::EmptyElement: {
          const bool empty = ev.kind == support::xml::EventKind::EmptyElement;
          if (empty && is_name(ev.name, "exclude")) result_.exclude = true;
          if (!empty && is_name(ev.name, "summary")) {
            // Taken from the output size, since rewritten elements shift positions against the
            // input, and before the tag is appended, so the span includes it.
            // "<summary>Hi</summary>" at the start of the output gives 0 to 21. A later summary
            // element overwrites the span.
            result_.doc.summary_start = out.size();
            summary_started = true;
          }
          if (is_name(ev.name, "see") || is_name(ev.name, "seealso") || is_name(ev.name, "exception")) {
            // A see or seealso with an href links to an address and needs no cref, so it is copied
            // as written. An exception element gets no such exemption.
            const bool has_href = !is_name(ev.name, "exception") && find_attribute(ev, "href");
            // This `continue` belongs to the outer loop and skips the raw copy below, since
            // cref_step has already written the tag. When it returns false, the tag falls through
            // and is copied.
            if (!has_href && options_.check_crefs && cref_step(ev, empty)) continue;
          } else if (is_name(ev.name, "img")) {
            write_img(ev, empty);
            continue;
          }
          out += raw;
          break;
        }
        case support::xml::EventKind::EndElement:
          out += raw;
          if (is_name(ev.name, "summary")) {
            result_.doc.summary_end = out.size();
            summary_ended = true;
          }
          break;
        case support::xml::EventKind::Reference:
          // An unknown entity is reported and kept as written, but unlike a bad tag it does not
          // make the comment ill-formed.
          if (!support::xml::predefined_entity(ev.name))
            add_syntax_problem(fmt::format("Unresolved entity reference '{}'", ev.name), ev.offset);
          out += raw;
          break;
        default:
          out += raw;
          break;
      }
    }
    // Both ends must have been seen; a summary that was opened but never closed has no usable
    // span.
    result_.doc.has_summary = summary_started && summary_ended;
    return std::move(result_);
  }

 private:
  static support::xml::Options reader_options() {
    support::xml::Options o;
    // With this set, a mismatched end tag is an error the reader can continue from, which the
    // non-fatal branch in run() relies on.
    o.recover_end_tags = true;
    return o;
  }

  static const support::xml::Attribute* find_attribute(const support::xml::Event& ev, std::string_view name) {
    for (const support::xml::Attribute& a : ev.attributes)
      if (a.name == name) return &a;
    return nullptr;
  }

  // An element left open at the end of the comment: the page would lose it
  // and what follows, so the comment is not well-formed. Outermost first.
  void report_open_elements() {
    for (const auto& [name, offset] : open_) {
      add_syntax_problem(fmt::format("The element '{}' is not closed before the end of the comment", name), offset);
      result_.well_formed = false;
    }
    open_.clear();
  }

  // Top-level param and returns elements, which the page matches with the
  // declaration (before the event is counted among the open elements).
  void note_top_level(const support::xml::Event& ev) {
    const bool element =
        ev.kind == support::xml::EventKind::StartElement || ev.kind == support::xml::EventKind::EmptyElement;
    if (!element || !open_.empty()) return;
    if (is_name(ev.name, "param")) {
      ParamTag tag{std::nullopt, ev.offset};
      if (const support::xml::Attribute* a = find_attribute(ev, "name")) {
        support::Result<std::string> value = reader_.attribute_value(*a);
        // A value that cannot be unescaped is kept raw, so the tag still has a name. An empty name
        // means the attribute is absent, which the declaration check reports with its own message.
        tag.name = value ? std::move(*value) : std::string(a->raw_value);
      }
      result_.params.push_back(std::move(tag));
    } else if (is_name(ev.name, "returns") && !result_.returns_offset) {
      result_.returns_offset = ev.offset;
    }
  }

  void add_syntax_problem(std::string message, size_t offset) {
    CrefError error = CrefError::syntax(message);
    result_.problems.push_back(DocProblem{std::move(message), std::move(error), offset});
  }

  // Markup the reader cannot read past: reported, the rest kept as written.
  void fatal(const support::Error& error, size_t copied) {
    result_.well_formed = false;
    // A start tag that runs into the next tag before its ">".
    if (copied + 1 < text_.size() && text_[copied] == '<' && name_start_char(text_[copied + 1])) {
      // Looks for whichever bracket comes first after the opening one. In "<see <b>" that is the
      // "<" of the next tag, so the start tag was never finished and the clearer message is used;
      // if ">" comes first, the reader's own error is reported.
      const size_t stop = text_.find_first_of("<>", copied + 1);
      if (stop != std::string_view::npos && text_[stop] == '<') {
        add_syntax_problem("Invalid start tag.", copied);
        result_.doc.xml.append(text_.substr(copied));
        return;
      }
    }
    add_syntax_problem(error.message(), reader_.error_offset());
    result_.doc.xml.append(text_.substr(copied));
  }

  // Resolves the element's cref and writes the element, rewritten or as
  // written; false when nothing was written (the caller copies it).
  bool cref_step(const support::xml::Event& ev, bool empty) {
    // A missing cref attribute leaves both empty, and resolve_cref_value then reports it as
    // required. A value that cannot be unescaped skips the resolution.
    std::optional<std::string> value;
    std::optional<CrefError> early;
    if (const support::xml::Attribute* attr = find_attribute(ev, "cref")) {
      support::Result<std::string> unescaped = reader_.attribute_value(*attr);
      if (unescaped)
        value = std::move(*unescaped);
      else
        early = CrefError::syntax(unescaped.error().message());
    }
    CrefOutcome outcome;
    if (early) {
      outcome.error = std::move(early);
    } else {
      outcome = resolve_cref_value(cx_, symbol_, value);
    }
    if (outcome.resolved) {
      // The id is copied out first because the next line moves the whole record. Several crefs to
      // one symbol share a single entry.
      std::string id = outcome.resolved->documentation_id;
      result_.resolved.insert_or_assign(std::move(id), std::move(*outcome.resolved));
    } else if (outcome.error &&
               !(options_.allow_unresolved && outcome.error->kind == CrefError::Kind::Unresolved)) {
      result_.problems.push_back(DocProblem{outcome.error->display(), *outcome.error, ev.offset});
    }
    // Empty after a syntax error, where there is no target to write. An unresolved cref does have
    // one: "Foo" becomes cref="!:Foo" data-cref="Foo".
    if (!outcome.new_cref) return false;
    std::string& out = result_.doc.xml;
    out += '<';
    out += ev.name;
    out += " cref=\"";
    out += xmldoc::escape_xml_attribute(*outcome.new_cref).view();
    out += "\" data-cref=\"";
    out += xmldoc::escape_xml_attribute(outcome.written).view();
    out += empty ? "\"/>" : "\">";
    return true;
  }

  void write_img(const support::xml::Event& ev, bool empty) {
    std::vector<ImageRef> local;
    std::vector<ImageRef>& images = options_.run_images ? *options_.run_images : local;
    // The run's list may already hold images of earlier comments. With 5 there and one added here,
    // only the entry at index 5 is copied into this comment's result.
    const size_t before = images.size();
    sema::ImageContext image_cx{std::string(options_.unit_folder),
                                options_.resources ? std::optional<std::string>(*options_.resources) : std::nullopt,
                                images};
    std::string& out = result_.doc.xml;
    out += '<';
    out += ev.name;
    for (const support::xml::Attribute& a : ev.attributes) {
      std::optional<sema::XmlAttribute> kept = sema::relocate_image_source(
          image_cx, sema::XmlAttribute{std::string(a.name), std::string(a.raw_value)});
      if (kept) append_attribute(out, kept->name, kept->value);
      // The exchange clears the problem, so that it is not reported again for the next attribute.
      if (image_cx.problem) add_syntax_problem(*std::exchange(image_cx.problem, std::nullopt), ev.offset);
    }
    out += empty ? "/>" : ">";
    result_.images.insert(result_.images.end(), images.begin() + static_cast<ptrdiff_t>(before), images.end());
  }

  DocXmlContext& cx_;
  types::Sym symbol_;
  std::string_view text_;
  const DocXmlOptions& options_;
  support::xml::Reader reader_;
  DocParse result_;
  std::vector<std::pair<std::string, size_t>> open_;  // name and offset of each open element
};

}  // namespace

std::string CrefError::display() const {
  switch (kind) {
    case Kind::Syntax:
      return "Xml doc syntax error: " + message;
    case Kind::CrefSyntax:
      return fmt::format("Cref syntax error '{}': {}", support::utf8::cut_for_message(cref), message);
    case Kind::Unresolved:
      return fmt::format("Cref unresolved '{}'", support::utf8::cut_for_message(cref));
  }
  return message;
}

// `namespaces` must stay declared before `units`, whose constructor is handed it.
struct DocXmlContext::Units {
  front::NamespaceStore namespaces;
  front::DbUnits units;
  explicit Units(db::RootDatabase& db) : units(db, namespaces, types::Unit()) {}
};

DocXmlContext::DocXmlContext(db::RootDatabase& db) : db_(&db), types_(db) {}
// Defaulted here, where Units is a complete type, as the owning pointer needs to destroy it.
DocXmlContext::~DocXmlContext() = default;

// Built on first use, so a run of comments without crefs to resolve never pays for it; later calls
// share the same instance.
sema::UnitServices& DocXmlContext::units() {
  if (!units_) units_ = std::make_unique<Units>(*db_);
  return units_->units;
}

// Turns the cref spelling into the readable one, character by character: "A|B{T}" becomes
// "A.B<T>".
std::string cref_display_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '|')
      c = '.';
    else if (c == '{')
      c = '<';
    else if (c == '}')
      c = '>';
  }
  return out;
}

// A missing or malformed value gives an error and no new cref; a well-formed one gets a new cref
// whether or not its target is found.
CrefOutcome resolve_cref_value(DocXmlContext& cx, types::Sym symbol, std::optional<std::string_view> cref_value) {
  CrefOutcome outcome;
  if (!cref_value) {
    outcome.error = CrefError::syntax("cref attribute is required");
    return outcome;
  }
  outcome.written = std::string(*cref_value);
  support::Result<xmldoc::Cref> parsed = xmldoc::parse_cref_text(*cref_value);
  if (!parsed) {
    outcome.error = CrefError{CrefError::Kind::CrefSyntax, outcome.written, parsed.error().message()};
    return outcome;
  }
  types::Sym target;
  const types::Unit unit = types::sym::unit(cx.types(), symbol);
  // Without a unit there is no scope to search, so the target stays empty and the cref ends up as
  // unresolved.
  if (!unit) {
    support::log::error(kDocCommentXmlLog, "Empty unit");
  } else {
    target = sema::resolve_doc_cref(cx.types(), cx.units(), symbol, *parsed);
  }
  const std::string display = cref_display_text(*cref_value);
  if (target) {
    ResolvedCref r{display, display::documentation_id(cx.types(), target),
                   display::SymDisplay::full_name(cx.types(), target).str(), locate(cx, target)};
    outcome.new_cref = r.documentation_id;
    outcome.resolved = std::move(r);
  } else {
    // The "!:" prefix is the documentation id convention for a reference that could not be
    // resolved.
    outcome.new_cref = "!:" + display;
    outcome.error = CrefError{CrefError::Kind::Unresolved, outcome.written, {}};
  }
  // Both branches above set new_cref, so it can be dereferenced here.
  support::log::debug(kDocCommentXmlLog, "Resolved cref `{}` to `{}`", outcome.written, *outcome.new_cref);
  return outcome;
}

DocParse parse_comment_xml(DocXmlContext& cx, types::Sym symbol, std::string_view text, const DocXmlOptions& options,
                           std::string& scratch) {
  // The reader hands out views into the text; nothing needs copying.
  scratch.clear();
  return Pass(cx, symbol, text, options).run();
}

}  // namespace korvex::analysis
