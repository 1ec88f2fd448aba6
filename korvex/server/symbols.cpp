// The outline requests and the workspace symbol search.

#include <algorithm>
#include <atomic>
#include <memory>

#include "korvex/analysis/document_outline.h"
#include "korvex/db/views.h"
#include "korvex/server/code_insight.h"
#include "korvex/server/insight_requests.h"
#include "korvex/server/insight_support.h"
#include "korvex/server/server.h"
#include "support/log/log.h"

namespace korvex::server {

using support::Result;
using insight::guarded;

namespace {

constexpr std::size_t kWorkspaceSymbolLimit = 256;

std::uint32_t outline_symbol_kind(const analysis::OutlineItem& e) {
  switch (e.category) {
    case analysis::OutlineCategory::Section:
      return 3;  // Namespace
    case analysis::OutlineCategory::ClauseItem:
      return 4;  // Package
    case analysis::OutlineCategory::ClauseName:
      return 2;  // Module
    case analysis::OutlineCategory::Symbol:
      break;
  }
  return to_lsp_symbol_kind(e.kind);
}

// Routines declared in a type (kinds below 9, and past 32 which no symbol
// has), whose body lies elsewhere.
bool is_type_routine(const analysis::OutlineItem& e) {
  return e.category == analysis::OutlineCategory::Symbol && (e.kind < 9 || e.kind > 32);
}

// Class, record, object and helper types name the routines they hold;
// interfaces keep theirs.
bool names_its_routines(const analysis::OutlineItem& e) {
  return e.category == analysis::OutlineCategory::Symbol &&
         (e.kind == 11 || e.kind == 12 || e.kind == 13 || e.kind == 16 || e.kind == 17);
}

bool starts_before(const DocumentSymbol& a, const DocumentSymbol& b) {
  const auto& x = a.range.start;
  const auto& y = b.range.start;
  return x.line != y.line ? x.line < y.line : x.character < y.character;
}

// One document's outline as DocumentSymbols: entries of other files are
// left out with their subtrees; routines of types implemented elsewhere
// go to `extracted`, named by their type. Recursion follows the outline's
// nesting, which the parser's nesting limit bounds.
class OutlineConversion {
 public:
  OutlineConversion(LspConverter& convert, db::SourceFile file) : convert_(convert), file_(file) {}

  std::optional<DocumentSymbol> entry(const analysis::OutlineItem& e, const std::optional<std::string>& parent) {
    const db::SymbolRange& at = analysis::decl_name_range(e);
    if (at.file != file_) return std::nullopt;
    const bool extracted = is_type_routine(e) && e.other_location.has_value() && parent.has_value();
    DocumentSymbol out;
    out.name = extracted ? *parent + "." + e.name.str() : e.name.str();
    if (e.detail) out.detail = e.detail->str();
    out.kind = outline_symbol_kind(e);
    out.range = convert_.range(at.file, at.range);
    out.selection_range = convert_.range(at.file, at.selection_range);

    std::optional<std::string> inner = parent;
    if (names_its_routines(e)) inner = parent ? *parent + "." + e.name.str() : e.name.str();
    std::vector<DocumentSymbol> children;
    for (const analysis::OutlineItem& c : e.children)
      if (auto converted = entry(c, inner)) children.push_back(std::move(*converted));
    if (!children.empty()) out.children = std::move(children);

    if (extracted) {
      extracted_.push_back(std::move(out));
      return std::nullopt;
    }
    return out;
  }

  std::vector<DocumentSymbol>& extracted() { return extracted_; }

 private:
  LspConverter& convert_;
  db::SourceFile file_;
  std::vector<DocumentSymbol> extracted_;
};

// Runs of routines of one outermost type, each run one group named U+2060
// and the type's name; the members keep the rest of their names.
std::vector<DocumentSymbol> implementation_groups(std::vector<DocumentSymbol>& routines) {
  std::stable_sort(routines.begin(), routines.end(), starts_before);
  std::vector<DocumentSymbol> groups;
  auto key_of = [](const std::string& name) { return name.substr(0, std::min(name.find('.'), name.size())); };
  for (std::size_t i = 0; i < routines.size();) {
    const std::string key = key_of(routines[i].name);
    std::size_t j = i;
    DocumentSymbol group;
    group.name = std::string(kGroupPrefix) + key;
    group.kind = 3;  // Namespace
    group.range = {routines[i].range.start, routines[i].range.start};
    group.selection_range = {routines[i].range.start, routines[i].range.start};
    std::vector<DocumentSymbol> members;
    for (; j < routines.size() && key_of(routines[j].name) == key; ++j) {
      DocumentSymbol m = std::move(routines[j]);
      const std::size_t dot = m.name.find('.');
      m.name = dot == std::string::npos ? std::string() : m.name.substr(dot + 1);
      group.range.end = m.range.end;
      members.push_back(std::move(m));
    }
    group.children = std::move(members);
    groups.push_back(std::move(group));
    i = j;
  }
  return groups;
}

// The outline as MergedDocumentSymbols: every file's entries, each with its
// file's URL; an entry whose file has no URL is left out with a warning.
std::optional<MergedDocumentSymbol> merged_entry(analysis::Analysis& a, LspConverter& convert,
                                                 const analysis::OutlineItem& e) {
  const db::SymbolRange& at = analysis::decl_name_range(e);
  auto uri = convert.file_url(at.file);
  if (!uri) {
    support::log::warn(kSymbolsTarget, "Failed to convert path to URI: {}", db::source_file::path(a.db(), at.file));
    return std::nullopt;
  }
  MergedDocumentSymbol out;
  out.name = e.name;
  out.detail = e.detail;
  out.kind = outline_symbol_kind(e);
  out.uri = std::move(uri).value();
  out.range = convert.range(at.file, at.range);
  out.selection_range = convert.range(at.file, at.selection_range);
  std::vector<MergedDocumentSymbol> children;
  for (const analysis::OutlineItem& c : e.children)
    if (auto converted = merged_entry(a, convert, c)) children.push_back(std::move(*converted));
  if (!children.empty()) out.children = std::move(children);
  return out;
}

}  // namespace

Result<std::vector<DocumentSymbol>> document_symbol(Server& s, DocumentParams p) {
  auto document = s.resolve_document(p.text_document.uri);
  if (!document) return std::move(document).error();
  // Plain names, not a structured binding: lambdas capture them below.
  const std::uint32_t project = document->first, file = document->second;
  analysis::Analysis a = s.analysis();
  return guarded([&]() -> Result<std::vector<DocumentSymbol>> {
    auto outline = s.code_insight().document_symbols(a, db::Project(project), db::SourceFile(file));
    if (outline.is_cancelled()) return canceled_error();
    LspConverter convert(a, s.position_encoding());
    OutlineConversion conversion(convert, db::SourceFile(file));
    std::vector<DocumentSymbol> top;
    for (const analysis::OutlineItem& e : *outline)
      if (auto converted = conversion.entry(e, std::nullopt)) top.push_back(std::move(*converted));
    for (DocumentSymbol& g : implementation_groups(conversion.extracted())) top.push_back(std::move(g));
    std::stable_sort(top.begin(), top.end(), starts_before);
    return top;
  });
}

Result<std::vector<MergedDocumentSymbol>> merged_document_symbol(Server& s, DocumentParams p) {
  auto document = s.resolve_document(p.text_document.uri);
  if (!document) return std::move(document).error();
  // Plain names, not a structured binding: lambdas capture them below.
  const std::uint32_t project = document->first, file = document->second;
  analysis::Analysis a = s.analysis();
  return guarded([&]() -> Result<std::vector<MergedDocumentSymbol>> {
    auto outline = s.code_insight().document_symbols(a, db::Project(project), db::SourceFile(file));
    if (outline.is_cancelled()) return canceled_error();
    LspConverter convert(a, s.position_encoding());
    std::vector<MergedDocumentSymbol> out;
    out.reserve(outline->size());
    for (const analysis::OutlineItem& e : *outline)
      if (auto converted = merged_entry(a, convert, e)) out.push_back(std::move(*converted));
    return out;
  });
}

Result<std::vector<WorkspaceSymbol>> workspace_symbol(Server& s, WorkspaceSymbolParams p) {
  analysis::Analysis a = s.analysis();
  if (s.active_project() == 0) {
    support::log::debug(kSymbolsTarget, "No active project");
    return std::vector<WorkspaceSymbol>{};
  }
  return guarded([&]() -> Result<std::vector<WorkspaceSymbol>> {
    // Shared with the search for the call; nothing here raises it.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    analysis::SymbolSearch search{std::move(p.query), kWorkspaceSymbolLimit};
    auto hits = s.code_insight().workspace_symbols(a, db::Project(s.active_project()), search, cancel);
    if (!hits) return canceled_error();
    LspConverter convert(a, s.position_encoding());
    std::vector<WorkspaceSymbol> out;
    out.reserve(hits->size());
    for (const db::SymbolEntry& hit : *hits) {
      auto converted = convert.to_workspace_symbol(hit);
      if (!converted) return std::move(converted).error();
      out.push_back(std::move(converted).value());
    }
    return out;
  });
}

}  // namespace korvex::server
