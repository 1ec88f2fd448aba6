#include "korvex/analysis/checked_docs.h"

#include <unordered_set>

#include "korvex/types/sym.h"

namespace korvex::analysis {

bool asks_to_inherit(std::string_view xml) {
  constexpr std::string_view kTag = "<inheritdoc";
  for (std::size_t at = xml.find(kTag); at != std::string_view::npos; at = xml.find(kTag, at + 1)) {
    const std::size_t next = at + kTag.size();
    if (next == xml.size()) return false;
    const char c = xml[next];
    if (c == '/' || c == '>' || c == ' ' || c == '\t' || c == '\r' || c == '\n') return true;
  }
  return false;
}

namespace {

// The whole summary element of a stored comment, by the collector's rule
// (a recorded span inside the text, on character boundaries).
std::optional<std::string_view> summary_of(const ParsedDoc& d) {
  if (!d.has_summary || d.summary_start > d.summary_end || d.summary_end > d.xml.size()) return std::nullopt;
  auto boundary = [&](uint64_t at) {
    return at == d.xml.size() || (static_cast<unsigned char>(d.xml[at]) & 0xC0) != 0x80;
  };
  if (!boundary(d.summary_start) || !boundary(d.summary_end)) return std::nullopt;
  return std::string_view(d.xml).substr(d.summary_start, d.summary_end - d.summary_start);
}

DocText text_of(const ParsedDoc& d) { return DocText{d.xml, summary_of(d)}; }

}  // namespace

std::optional<DocText> CheckedDocs::doc(types::Sym sym) const {
  auto it = docs_.docs.find(sym);
  if (it == docs_.docs.end()) return std::nullopt;
  return text_of(it->second);
}

std::optional<DocText> CheckedDocs::inherited_doc(types::Db& db, types::Sym sym,
                                                  const SymRelationMap& implemented) const {
  // Most members override and implement nothing: nothing to inherit, and
  // no sets or maps to build for it.
  if (!types::sym::overridden_member(db, sym) && implemented.find(sym) == nullptr) return std::nullopt;
  // The collector reads the entries of the symbol and of the members up its
  // overridden chain.
  MemberRelationMap relations;
  std::unordered_set<types::Sym> seen;
  for (types::Sym m = sym; m && seen.insert(m).second; m = types::sym::overridden_member(db, m)) {
    if (const SymSet* set = implemented.find(m)) {
      std::vector<types::Sym>& list = relations[m];
      list.reserve(set->size());
      set->for_each([&](types::Sym x) { list.push_back(x); });
    }
  }
  if (const ParsedDoc* d = docs_.inherited_doc(db, sym, relations)) return text_of(*d);
  return std::nullopt;
}

}  // namespace korvex::analysis
