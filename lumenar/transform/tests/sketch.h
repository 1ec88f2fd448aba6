/*
 * Renders documentation blocks and inlines as short strings, so that a test can compare a whole
 * tree with one literal. The block overload of sketch hands each block to sketch_block, which goes
 * back into the overloads for nested content, while the inline overload adds link targets,
 * attributes and marks through the helpers. Nothing is escaped and a kind without a branch shows
 * as "?", so the strings are for comparing and can't be parsed back.
 */
#pragma once
// A compact one-line form of blocks and inlines for table tests:
//   P{...} paragraph (attrs as @k=v), UL/OL{item|item}, TABLE{H[cell|cell] R[cell|cell]},
//   ALERT<type,title>{...}, CODE<lang>"text", "text"+marks, `code`, BR, $param, %typeparam,
//   LINK<target>@attrs{...}, IMG<src,alt>.

#include <string>
#include <vector>

#include "lumenar/model/content.h"

namespace lumenar::transform::testing {

// Bit i is shown as names[i], so the array has to follow the bit order of the marks and cover
// kTextMarkCount entries. Bits 0 and 1 give "+b+i", whatever order they were set in.
inline std::string marks(model::MarkSet m) {
  std::string s;
  const char* names[] = {"b", "i", "u", "s", "h", "sup", "sub"};
  for (int i = 0; i < model::kTextMarkCount; ++i)
    if (m.bits & (1u << i)) s += std::string("+") + names[i];
  return s;
}

inline std::string attrs(const model::Attrs& a) {
  std::string s;
  for (const auto& [k, v] : a) s += "@" + k + "=" + v;
  return s;
}

inline std::string target(const std::optional<model::LinkTarget>& t) {
  if (!t) return "-";
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        // The last branch takes whatever alternative remains and reads its keyword, so a new
        // target type without that member stops the build here.
        if constexpr (std::is_same_v<T, model::link_target::Href>) return "href:" + v.href;
        else if constexpr (std::is_same_v<T, model::link_target::Cref>)
          return "cref:" + v.cref + (v.resolved ? "=>" + v.resolved->value : "");
        else if constexpr (std::is_same_v<T, model::link_target::Xref>) return "xref:" + v.uid.value;
        else return "langword:" + v.keyword;
      },
      *t);
}

// Declared early because sketch_block calls it for nested blocks before its definition; without
// this, only the inline overload would be found there.
std::string sketch(const std::vector<model::Block>& blocks);

inline std::string sketch(const std::vector<model::Inline>& inlines) {
  std::string s;
  for (const model::Inline& in : inlines) {
    if (!s.empty()) s += " ";
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, model::inlines::Text>) s += "\"" + v.text + "\"";
          else if constexpr (std::is_same_v<T, model::inlines::Code>) s += "`" + v.code + "`";
          else if constexpr (std::is_same_v<T, model::inlines::HardBreak>) s += "BR";
          else if constexpr (std::is_same_v<T, model::inlines::ParamRef>) s += "$" + v.name;
          else if constexpr (std::is_same_v<T, model::inlines::TypeParamRef>) s += "%" + v.name;
          else if constexpr (std::is_same_v<T, model::Link>)
            s += "LINK<" + target(v.target) + ">" + attrs(v.attrs) + "{" + sketch(v.content) + "}";
          else if constexpr (std::is_same_v<T, model::Image>)
            s += "IMG<" + v.src + "," + v.alt.value_or("-") + ">" + attrs(v.attrs);
          else s += "?";
        },
        in.kind);
    // Marks are added after the visit, so they follow every kind of inline: a bold break is BR+b,
    // and a link's own marks come after its closing brace.
    s += marks(in.marks);
  }
  return s;
}

inline std::string sketch_block(const model::Block& b) {
  std::string s = std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, model::blocks::Paragraph>) return "P{" + sketch(v.content) + "}";
        else if constexpr (std::is_same_v<T, model::blocks::UnorderedList> || std::is_same_v<T, model::blocks::OrderedList>) {
          std::string out = std::is_same_v<T, model::blocks::UnorderedList> ? "UL{" : "OL{";
          // The content's type picks the overload. List items hold inlines and show as "A", while
          // table cells hold blocks and show as P{"A"}.
          for (std::size_t i = 0; i < v.items.size(); ++i) out += (i ? "|" : "") + sketch(v.items[i].content);
          return out + "}";
        } else if constexpr (std::is_same_v<T, model::blocks::Table>) {
          auto row = [](const model::TableRow& r) {
            std::string out = "[";
            for (std::size_t i = 0; i < r.cells.size(); ++i) out += (i ? "|" : "") + sketch(r.cells[i].content);
            return out + "]";
          };
          std::string out = "TABLE{";
          if (v.header) out += "H" + row(*v.header);
          // The space belongs to the row, so a table without a header reads TABLE{ R[...]} with a
          // blank after the brace.
          for (const auto& r : v.rows) out += " R" + row(r);
          return out + "}";
        } else if constexpr (std::is_same_v<T, model::blocks::Alert>) {
          // Indexed by the enum's numeric value, so the names must stay in the enum's order, with
          // an entry for each value.
          const char* types[] = {"note", "tip", "important", "warning", "caution"};
          return std::string("ALERT<") + types[static_cast<int>(v.alert_type)] + "," + sketch(v.title) + ">{" +
                 sketch(v.content) + "}";
        } else if constexpr (std::is_same_v<T, model::blocks::Code>) {
          return "CODE<" + v.language.value_or("-") + ">\"" + v.code + "\"";
        } else {
          return "?";
        }
      },
      b.kind);
  // Attributes belong to the block and not to its kind, so they come last for all kinds, as in
  // P{"a"}@id=x.
  return s + attrs(b.attrs);
}

inline std::string sketch(const std::vector<model::Block>& blocks) {
  std::string s;
  for (const model::Block& b : blocks) s += (s.empty() ? "" : " ") + sketch_block(b);
  return s;
}

}  // namespace lumenar::transform::testing
