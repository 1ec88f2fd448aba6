#include "korvex/xmldoc/doc_attributes.h"

#include <fmt/format.h>

#include <string>

#include "korvex/xmldoc/relative_path.h"

namespace korvex::xmldoc {

namespace {

// The five predefined entities, so the value is safe between double quotes.
std::string escape_all_five(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// A value that was quoted with apostrophes may hold a double quote, which
// would end the value early once it is written between double quotes.
std::string requote(std::string_view raw) {
  std::string out;
  out.reserve(raw.size() + 8);
  for (char c : raw) {
    if (c == '"') {
      out += "&quot;";
    } else {
      out += c;
    }
  }
  return out;
}

// A line break inside a value would split the comment line and leave its
// second half without the comment prefix. XML reads a raw line break in an
// attribute value as a space, so writing a space keeps the value's meaning.
std::string unbreak(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') continue;
    out += value[i] == '\r' || value[i] == '\n' ? ' ' : value[i];
  }
  return out;
}

}  // namespace

support::Status write_attributes(DocWriter& writer, const support::xml::Reader& reader, std::string_view input,
                                 const support::xml::Event& element,
                                 std::optional<std::string_view> image_base_dir) {
  const auto& attrs = element.attributes;
  const support::xml::Attribute* repeated = support::xml::find_repeated_attribute(attrs);
  for (size_t k = 0; k < attrs.size(); ++k) {
    const support::xml::Attribute& a = attrs[k];
    if (&a == repeated) {
      auto pos = reader.position(a.name_offset);
      return support::Error(
          fmt::format("Duplicate attribute `{}` at line {}, column {}", a.name, pos.line, pos.column));
    }

    std::string rewritten;
    std::string_view value = a.raw_value;
    if (image_base_dir && a.name == "src") {
      auto expanded = reader.attribute_value(a);
      if (!expanded) return std::move(expanded).error();
      rewritten = escape_all_five(make_relative_path(*expanded, *image_base_dir));
      for (char& c : rewritten)
        if (c == '\\') c = '/';
      value = rewritten;
    } else if (a.value_offset > 0 && a.value_offset <= input.size() && input[a.value_offset - 1] == '\'' &&
               value.find('"') != std::string_view::npos) {
      rewritten = requote(value);
      value = rewritten;
    }
    if (value.find_first_of("\r\n") != std::string_view::npos) {
      rewritten = unbreak(value);
      value = rewritten;
    }

    if (writer.max_line_length && writer.column + a.name.size() + value.size() + 4 > *writer.max_line_length) {
      writer.new_line();
    } else {
      writer.push_char(' ');
    }
    writer.push_str(a.name);
    writer.push_str("=\"");
    writer.push_str(value);
    writer.push_char('"');
  }
  return {};
}

}  // namespace korvex::xmldoc
