#pragma once
// Escaping of text for XML output: character data between tags, and
// attribute values written between double quotes.

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace korvex::xmldoc {

// The input itself when nothing needed escaping, else an escaped copy.
// Either way the caller reads it through view().
class EscapedText {
 public:
  explicit EscapedText(std::string_view borrowed) : text_(borrowed) {}
  explicit EscapedText(std::string owned) : text_(std::move(owned)) {}

  std::string_view view() const {
    if (const auto* b = std::get_if<std::string_view>(&text_)) return *b;
    return std::get<std::string>(text_);
  }
  // True when view() is the caller's own input, uncopied.
  bool is_borrowed() const { return std::holds_alternative<std::string_view>(text_); }
  std::string to_string() const { return std::string(view()); }

  friend bool operator==(const EscapedText& a, std::string_view b) { return a.view() == b; }

 private:
  std::variant<std::string_view, std::string> text_;
};

// "<", ">" and "&" become entity references; everything else is copied.
EscapedText escape_xml(std::string_view text);

// As escape_xml, plus the double quote and the tab, line feed and carriage
// return as character references (so they survive attribute-value
// normalisation). The apostrophe is copied.
EscapedText escape_xml_attribute(std::string_view text);

}  // namespace korvex::xmldoc
