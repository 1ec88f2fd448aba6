#pragma once
// HTML Tidy passes of the documentation editor: a document set up once per
// request, and the pass that turns an edited design page into well-formed XML
// for the XML stylesheet. The Tidy headers stay behind this one.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/error/error.h"

namespace platform::xslt {

enum class TidyNewline { Lf, CrLf, Cr };

// An absent value leaves the document's current setting alone.
struct TidyPassOptions {
  std::optional<TidyNewline> newline;
  std::optional<bool> coerce_endtags;
  std::optional<bool> drop_empty_paras;
  std::optional<bool> drop_empty_elements;
  std::optional<bool> enclose_text;
  std::optional<bool> literal_attributes;
};

// A Tidy document with its message buffer. Options set on it stay set for
// later passes. One thread at a time.
class TidyDocument {
 public:
  TidyDocument(TidyDocument&&) noexcept;
  TidyDocument& operator=(TidyDocument&&) noexcept;
  ~TidyDocument();

  // What Tidy reported during the last pass (warnings included).
  std::string messages() const;

 private:
  friend support::Result<TidyDocument> tidy_options();
  friend support::Result<std::string> tidy_editor_html(TidyDocument&, std::string_view, const TidyPassOptions&);
  struct Impl;
  explicit TidyDocument(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// XML output, forced, UTF-8 without byte-order mark, no doctype, an XML
// declaration, numeric entities, no wrapping.
support::Result<TidyDocument> tidy_options();

// Parses, cleans and saves `html`; fails with "tidy error with code {}" on a
// severe error. Text holding a NUL character, or nested more than 10,000
// elements deep, is refused.
support::Result<std::string> tidy_editor_html(TidyDocument& doc, std::string_view html,
                                              const TidyPassOptions& options);

}  // namespace platform::xslt
