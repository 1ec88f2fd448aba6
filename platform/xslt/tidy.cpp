/*
 * Turns editor HTML into XML text with the Tidy library. A document is created once with fixed
 * output options and can then serve many passes; each pass first refuses input that Tidy could not
 * take, then applies the caller's options, parses, repairs and serialises. Options and diagnostics
 * live in the document, so a setting made in one pass holds for later ones. The depth check is a
 * light tag scan that runs before Tidy sees the text.
 */
#include "platform/xslt/tidy.h"

#include <fmt/format.h>
#include <tidy/tidy.h>
#include <tidy/tidybuffio.h>

#include <algorithm>

#include "support/utf8/utf8.h"

namespace platform::xslt {

using support::Error;
using support::Result;

// Owns the Tidy document and the buffer it reports into. Tidy keeps the address of the buffer, so
// both sit behind a pointer and stay put when the owning object is moved.
struct TidyDocument::Impl {
  TidyDoc doc = nullptr;
  TidyBuffer errors{};
  ~Impl() {
    tidyBufFree(&errors);
    if (doc != nullptr) tidyRelease(doc);
  }
};

TidyDocument::TidyDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TidyDocument::TidyDocument(TidyDocument&&) noexcept = default;
TidyDocument& TidyDocument::operator=(TidyDocument&&) noexcept = default;
TidyDocument::~TidyDocument() = default;

// Returns a copy of the diagnostics gathered so far. It must not be called on a moved-from
// document, whose pointer is null.
std::string TidyDocument::messages() const {
  const auto& b = impl_->errors;
  return b.bp != nullptr ? std::string(reinterpret_cast<const char*>(b.bp), b.size) : std::string();
}

namespace {

Error tidy_error(int code) { return Error(fmt::format("tidy error with code {}", code)); }

bool is_void_element(std::string_view name) {
  static constexpr std::string_view kVoid[] = {"area", "base", "br",   "col",   "embed",  "hr",    "img",
                                               "input", "link", "meta", "param", "source", "track", "wbr"};
  for (auto v : kVoid) {
    // Setting bit 0x20 folds ASCII capitals to lower case, so "BR" matches "br". The sizes are
    // compared first because the three-iterator equal does not check the second range's length.
    if (name.size() == v.size() &&
        std::equal(name.begin(), name.end(), v.begin(), [](char a, char b) { return (a | 0x20) == b; }))
      return true;
  }
  return false;
}

bool is_tag_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Where the tag whose name ends at `at` ends (just past its ">", or the end
// of the text), read as HTML reads it: a ">" inside a quoted attribute
// value does not end it. `self_closing` tells whether it ends with "/>"
// outside any attribute value.
size_t tag_end(std::string_view html, size_t at, bool& self_closing) {
  self_closing = false;
  bool in_value = false;  // inside an unquoted attribute value
  while (at < html.size()) {
    const char c = html[at];
    if (c == '>') return at + 1;
    if (c == '"' || c == '\'') {
      // Skips the whole quoted value, including any ">" or "/" in it. A quote that is never closed
      // swallows the rest of the text.
      const size_t close = html.find(c, at + 1);
      if (close == std::string_view::npos) return html.size();
      at = close + 1;
      in_value = false;
      continue;
    }
    if (c == '=') {
      ++at;
      while (at < html.size() && is_html_space(html[at])) ++at;
      // For a quoted value the flag stays false and the next turn of the loop handles the quote.
      // In "<div data-x=a/>" it is true, so the slash belongs to the value and the element counts
      // as open.
      in_value = at < html.size() && html[at] != '"' && html[at] != '\'' && html[at] != '>';
      continue;
    }
    if (is_html_space(c)) {
      in_value = false;
    } else if (c == '/' && !in_value && at + 1 < html.size() && html[at + 1] == '>') {
      self_closing = true;
      return at + 2;
    }
    ++at;
  }
  return html.size();
}

// Tidy's parser recurses once per open element, so nesting deep enough
// overflows the stack. The tags are scanned as HTML scans them (quoted
// attribute values, comments, declarations), so no ">" in a value or a
// comment hides a tag. The estimate over-counts (an element closed
// implicitly counts as open) and never under-counts.
size_t nesting_estimate(std::string_view html, size_t limit) {
  size_t depth = 0;
  size_t deepest = 0;
  size_t at = html.find('<');
  // Stops as soon as the limit is passed, so the result is at most limit + 1 and is only good for
  // comparing with the limit.
  while (at != std::string_view::npos && deepest <= limit && at + 1 < html.size()) {
    const char next = html[at + 1];
    // Default for a "<" that starts no tag, as in "a < b": the search resumes at the next
    // character.
    size_t after = at + 1;
    if (html.compare(at, 4, "<!--") == 0) {
      const size_t close = html.find("-->", at + 4);
      after = close == std::string_view::npos ? html.size() : close + 3;
    } else if (next == '!' || next == '?') {
      const size_t close = html.find('>', at + 2);
      after = close == std::string_view::npos ? html.size() : close + 1;
    } else if (next == '/' && at + 2 < html.size() && is_tag_name_start(html[at + 2])) {
      bool ignored = false;
      after = tag_end(html, at + 2, ignored);
      // A stray end tag at depth 0 is ignored, as the unsigned counter would otherwise wrap to a
      // huge value.
      if (depth > 0) --depth;
    } else if (is_tag_name_start(next)) {
      size_t end = at + 1;
      while (end < html.size() && html[end] != '>' && html[end] != '/' && !is_html_space(html[end])) ++end;
      bool self_closing = false;
      after = tag_end(html, end, self_closing);
      // The depth grows only for elements that stay open: "<p><br><b>" gives 1, 1, 2.
      if (!self_closing && !is_void_element(html.substr(at + 1, end - at - 1))) deepest = std::max(deepest, ++depth);
    }
    at = html.find('<', after);
  }
  return deepest;
}

// The limit itself is allowed: 10000 levels pass and 10001 are refused.
constexpr size_t kMaxNesting = 10000;

}  // namespace

Result<TidyDocument> tidy_options() {
  auto impl = std::make_unique<TidyDocument::Impl>();
  impl->doc = tidyCreate();
  if (impl->doc == nullptr) return tidy_error(-1);
  tidyBufInit(&impl->errors);
  int rc = tidySetErrorBuffer(impl->doc, &impl->errors);
  if (rc < 0) return tidy_error(rc);
  // These hold for every pass on the document. With "numeric-entities" a "&nbsp;" comes out as
  // "&#160;", which XML can read without a DTD, and "wrap" 0 turns line wrapping off.
  static constexpr std::pair<const char*, const char*> kOptions[] = {
      {"output-xml", "yes"},   {"force-output", "yes"},  {"char-encoding", "utf8"},    {"output-bom", "no"},
      {"doctype", "omit"},     {"add-xml-decl", "yes"},  {"numeric-entities", "yes"}, {"wrap", "0"},
  };
  for (auto [name, value] : kOptions) tidyOptParseValue(impl->doc, name, value);
  return TidyDocument(std::move(impl));
}

Result<std::string> tidy_editor_html(TidyDocument& document, std::string_view html, const TidyPassOptions& options) {
  // Tidy is given a C string below and would silently drop everything after a NUL.
  if (html.find('\0') != std::string_view::npos) {
    return Error("nul byte found in provided data at position: " + std::to_string(html.find('\0')));
  }
  if (nesting_estimate(html, kMaxNesting) > kMaxNesting) {
    return Error(fmt::format("HTML is nested too deeply (more than {} levels)", kMaxNesting));
  }
  TidyDoc doc = document.impl_->doc;
  if (options.newline) {
    const char* value = *options.newline == TidyNewline::Lf ? "lf" : *options.newline == TidyNewline::CrLf ? "crlf" : "cr";
    tidyOptParseValue(doc, "newline", value);
  }
  const std::pair<const char*, const std::optional<bool>*> flags[] = {
      {"coerce-endtags", &options.coerce_endtags}, {"drop-empty-paras", &options.drop_empty_paras},
      {"drop-empty-elements", &options.drop_empty_elements}, {"enclose-text", &options.enclose_text},
      {"literal-attributes", &options.literal_attributes},
  };
  for (auto [name, value] : flags) {
    // An unset option is left alone, which means it keeps the value from an earlier pass, not
    // Tidy's default.
    if (value->has_value()) tidyOptParseValue(doc, name, **value ? "yes" : "no");
  }
  // Clears the last pass's diagnostics. Input refused by the checks above returns before this, so
  // the older messages are still there.
  tidyBufClear(&document.impl_->errors);
  // A string_view need not end in a NUL, so the copy supplies the terminator that the parser
  // relies on.
  std::string input(html);
  int rc = tidyParseString(doc, input.c_str());
  // Only negative codes are failures. Tidy returns 1 for warnings and 2 for errors, and the pass
  // goes on with both.
  if (rc < 0) return tidy_error(rc);
  rc = tidyCleanAndRepair(doc);
  if (rc < 0) return tidy_error(rc);
  TidyBuffer out{};
  tidyBufInit(&out);
  rc = tidySaveBuffer(doc, &out);
  std::string text;
  if (rc >= 0 && out.bp != nullptr) text.assign(reinterpret_cast<const char*>(out.bp), out.size);
  // The text has been copied out by now, so the buffer is freed before the code is checked and
  // both paths release it.
  tidyBufFree(&out);
  if (rc < 0) return tidy_error(rc);
  if (auto bad = support::utf8::find_invalid(text)) {
    return Error(fmt::format("invalid utf-8 sequence of 1 bytes from index {}", *bad));
  }
  return text;
}

}  // namespace platform::xslt
