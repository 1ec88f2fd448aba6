/*
 * Turns code-insight results into the records sent to the client: two tables map element kinds to
 * protocol numbers, and LspConverter turns files and ranges into URLs and client positions. Each
 * conversion that names a file asks file_url first and returns its error before any range is
 * worked out. Ranges go through one cached codec, which holds the text of a single file at a time,
 * so the order in which files are converted decides how often it is rebuilt.
 */
#include "korvex/server/convert.h"

#include <array>

#include "korvex/analysis/symbol_key.h"
#include "korvex/db/views.h"
#include "korvex/env/errors.h"
#include "korvex/env/file_uri.h"

namespace korvex::server {

using support::Result;

namespace {
// Rows 0 to 33; anything past the table maps like row 0.
constexpr std::array<std::uint8_t, 34> kSymbolKinds{6, 6, 9, 6, 6, 6, 9, 6, 25, 2,  3,  5,  23, 5, 11, 11, 5,
                                                    5, 10, 24, 23, 13, 14, 14, 12, 22, 8, 6, 7, 24, 3, 26, 13, 6};
// Indexed by the same kinds as kSymbolKinds, so a new kind needs a row in both tables. The numbers
// differ between the two: kind 9 gives 2 above and 9 here.
constexpr std::array<std::uint8_t, 34> kCompletionKinds{2, 2, 4,  2,  2,  2, 4, 2, 24, 9,  9,  7, 22, 7, 8, 8, 7,
                                                        7, 13, 23, 22, 6, 21, 21, 3, 20, 5, 2, 10, 23, 9, 25, 6, 14};
}  // namespace

std::uint32_t to_lsp_symbol_kind(ElementKind kind) {
  return kind < kSymbolKinds.size() ? kSymbolKinds[kind] : kSymbolKinds[0];
}

std::uint32_t to_lsp_completion_kind(ElementKind kind) {
  return kind < kCompletionKinds.size() ? kCompletionKinds[kind] : kCompletionKinds[0];
}

// Values 0 to 5 pass through unchanged; 6 and anything above become 5.
std::uint8_t to_protocol_visibility(std::uint8_t visibility) { return visibility >= 6 ? 5 : visibility; }

Result<support::url::Url> LspConverter::file_url(db::SourceFile file) {
  const std::string& path = db::source_file::path(analysis_.db(), file);
  if (std::optional<support::url::Url> url = env::file_url_from_path(path)) return std::move(*url);
  return env::file_path_error(path);
}

// UTF-8 columns are already byte columns, so that path copies the four numbers and never loads the
// file's text.
support::lsp::Range LspConverter::range(db::SourceFile file, const source::LineColRange& r) {
  if (encoding_ == PositionEncoding::Utf8) return {{r.start_line, r.start_col}, {r.end_line, r.end_col}};
  // The codec serves one file: ranges in files A, A, B, A build it three times.
  if (!codec_ || text_file_ != file) {
    db::RootDatabase& db = analysis_.db();
    // Both stay valid while the snapshot lives.
    codec_.emplace(db::source_file::text(db, file), db::source_file::line_map(db, file), encoding_);
    // Set only after the codec is built. The text and line map are fetched before emplace drops
    // the old codec, so a query that unwinds leaves codec_ and text_file_ still matching.
    text_file_ = file;
  }
  return {codec_->to_client(r.start_line, r.start_col), codec_->to_client(r.end_line, r.end_col)};
}

Result<SymbolLocation> LspConverter::to_symbol_location(db::SourceFile file, const source::LineColRange& r,
                                                        const source::LineColRange& selection) {
  Result<support::url::Url> uri = file_url(file);
  if (!uri) return std::move(uri).error();
  return SymbolLocation{std::move(*uri), range(file, r), range(file, selection)};
}

Result<StructureLocation> LspConverter::to_structure_location(db::SourceFile file, const source::LineColRange& r,
                                                              const source::LineColRange& selection) {
  Result<support::url::Url> uri = file_url(file);
  if (!uri) return std::move(uri).error();
  return StructureLocation{std::move(*uri), range(file, r), range(file, selection), std::nullopt};
}

Result<WorkspaceSymbol> LspConverter::to_workspace_symbol(const db::SymbolEntry& entry) {
  const db::SymbolRange& at = entry.latest_location;
  Result<support::url::Url> uri = file_url(at.file);
  if (!uri) return std::move(uri).error();
  WorkspaceSymbol out;
  out.name = entry.name.str();
  out.kind = to_lsp_symbol_kind(entry.kind);
  if (entry.container) out.container_name = entry.container->str();
  out.location = Location{std::move(*uri), range(at.file, at.selection_range)};
  return out;
}

Result<TypeHierarchyItem> LspConverter::to_type_hierarchy_item(const analysis::HierarchyItem& item) {
  Result<support::url::Url> uri = file_url(item.range.file);
  if (!uri) return std::move(uri).error();
  TypeHierarchyItem out;
  out.name = item.name.str();
  out.kind = to_lsp_symbol_kind(item.kind);
  if (item.detail) out.detail = item.detail->str();
  out.uri = std::move(*uri);
  out.range = range(item.range.file, item.range.range);
  out.selection_range = range(item.range.file, item.range.selection_range);
  // The key lets a later supertypes or subtypes request find the symbol again. An item without a
  // unit goes out without data, and walk_hierarchy answers an empty list for it.
  if (item.unit) out.data = analysis::encode_symbol_key(analysis_.db(), item.unit, item.key);
  return out;
}

// The first target without a URL fails the whole call; links already built are dropped.
Result<std::vector<LocationLink>> LspConverter::to_lsp_value(const std::vector<analysis::NavTarget>& targets) {
  std::vector<LocationLink> out;
  out.reserve(targets.size());
  for (const analysis::NavTarget& t : targets) {
    Result<support::url::Url> uri = file_url(t.file);
    if (!uri) return std::move(uri).error();
    out.push_back(
        LocationLink{std::nullopt, std::move(*uri), range(t.file, t.range), range(t.file, t.selection_range)});
  }
  return out;
}

// Entries carry no file or range, so this needs no snapshot or encoding and has no error to
// return.
std::vector<CompletionItem> LspConverter::to_completion_item(const std::vector<completion::CompletionEntry>& items) {
  std::vector<CompletionItem> out;
  out.reserve(items.size());
  for (const completion::CompletionEntry& e : items) {
    CompletionItem item{e.label.str(), to_lsp_completion_kind(e.kind), e.detail, std::nullopt};
    if (e.sort_text) item.sort_text = e.sort_text->str();
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace korvex::server
