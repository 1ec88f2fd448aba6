#include "platform/xslt/tidy.h"

#include <fmt/format.h>
#include <tidy/tidy.h>
#include <tidy/tidybuffio.h>

#include <algorithm>

#include "support/utf8/utf8.h"

namespace platform::xslt {

using support::Error;
using support::Result;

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
    if (name.size() == v.size() &&
        std::equal(name.begin(), name.end(), v.begin(), [](char a, char b) { return (a | 0x20) == b; }))
      return true;
  }
  return false;
}

// Tidy's parser recurses once per open element, so nesting deep enough
// overflows the stack. This over-estimates the depth (an element closed
// implicitly counts as open) and never under-estimates it.
size_t nesting_estimate(std::string_view html, size_t limit) {
  size_t depth = 0;
  size_t deepest = 0;
  for (size_t at = html.find('<'); at != std::string_view::npos && deepest <= limit; at = html.find('<', at + 1)) {
    if (at + 1 >= html.size()) break;
    const char next = html[at + 1];
    if (next == '/') {
      if (depth > 0) --depth;
      continue;
    }
    if (!((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z'))) continue;
    size_t end = at + 1;
    while (end < html.size() && html[end] != '>' && html[end] != '/' && html[end] != ' ' && html[end] != '\t' &&
           html[end] != '\n' && html[end] != '\r')
      ++end;
    if (is_void_element(html.substr(at + 1, end - at - 1))) continue;
    size_t close = html.find('>', end);
    if (close != std::string_view::npos && html[close - 1] == '/') continue;
    deepest = std::max(deepest, ++depth);
  }
  return deepest;
}

constexpr size_t kMaxNesting = 10000;

}  // namespace

Result<TidyDocument> tidy_options() {
  auto impl = std::make_unique<TidyDocument::Impl>();
  impl->doc = tidyCreate();
  if (impl->doc == nullptr) return tidy_error(-1);
  tidyBufInit(&impl->errors);
  int rc = tidySetErrorBuffer(impl->doc, &impl->errors);
  if (rc < 0) return tidy_error(rc);
  static constexpr std::pair<const char*, const char*> kOptions[] = {
      {"output-xml", "yes"},   {"force-output", "yes"},  {"char-encoding", "utf8"},    {"output-bom", "no"},
      {"doctype", "omit"},     {"add-xml-decl", "yes"},  {"numeric-entities", "yes"}, {"wrap", "0"},
  };
  for (auto [name, value] : kOptions) tidyOptParseValue(impl->doc, name, value);
  return TidyDocument(std::move(impl));
}

Result<std::string> tidy_editor_html(TidyDocument& document, std::string_view html, const TidyPassOptions& options) {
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
    if (value->has_value()) tidyOptParseValue(doc, name, **value ? "yes" : "no");
  }
  tidyBufClear(&document.impl_->errors);
  std::string input(html);
  int rc = tidyParseString(doc, input.c_str());
  if (rc < 0) return tidy_error(rc);
  rc = tidyCleanAndRepair(doc);
  if (rc < 0) return tidy_error(rc);
  TidyBuffer out{};
  tidyBufInit(&out);
  rc = tidySaveBuffer(doc, &out);
  std::string text;
  if (rc >= 0 && out.bp != nullptr) text.assign(reinterpret_cast<const char*>(out.bp), out.size);
  tidyBufFree(&out);
  if (rc < 0) return tidy_error(rc);
  if (auto bad = support::utf8::find_invalid(text)) {
    return Error(fmt::format("invalid utf-8 sequence of 1 bytes from index {}", *bad));
  }
  return text;
}

}  // namespace platform::xslt
