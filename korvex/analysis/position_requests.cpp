/*
 * Answers requests about one position in a file along two paths. Definition, type hierarchy, hover
 * and completion all parse the file through kibitz_result_at_cursor, which yields a record only
 * when the parse stops at the cursor. The first three turn that record into a KibitzTarget variant
 * and take the one alternative they serve, while completion consumes the record itself. The
 * declaration lookups turn the position into a byte offset and search the unit's location records
 * instead. A step that finds nothing ends the request with an empty result, so callers cannot tell
 * which step it was.
 */
#include "korvex/analysis/position_requests.h"

#include <filesystem>

#include "korvex/analysis/analysis_host.h"
#include "korvex/analysis/doc_comment_xml.h"
#include "korvex/analysis/doc_markdown.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/views.h"
#include "korvex/types/records.h"
#include "korvex/types/sym.h"

namespace korvex::analysis {

using types::Sym;

std::optional<db::KibitzResult> kibitz_result_at_cursor(db::RootDatabase& db, db::Project project,
                                                        db::SourceFile file) {
  // The parse hands over its record by throwing it, so an ordinary return is the miss and its
  // value is discarded.
  try {
    (void)db::cursor_parse(db, db::resolve_project_file(db, project, file));
    return std::nullopt;
  } catch (db::KibitzResult& result) {
    // The exception is caught by non-const reference so that the record can be moved out;
    // returning the reference plainly would need a copy.
    return std::move(result);
  }
}

std::vector<NavTarget> goto_definition_targets(db::RootDatabase& db, db::Project project, db::SourceFile file) {
  std::optional<db::KibitzResult> result = kibitz_result_at_cursor(db, project, file);
  if (!result) return {};
  db::TypesDb t(db);
  KibitzTarget target = kibitz_target(*result, t);
  // The variant holds one alternative at a time, so a cursor on something classified otherwise
  // gives the same empty list as a cursor the parse never reached.
  if (auto* targets = std::get_if<std::vector<NavTarget>>(&target)) return std::move(*targets);
  return {};
}

std::optional<HierarchyItem> type_hierarchy_target(db::RootDatabase& db, db::Project project, db::SourceFile file) {
  std::optional<db::KibitzResult> result = kibitz_result_at_cursor(db, project, file);
  if (!result) return std::nullopt;
  db::TypesDb t(db);
  KibitzTarget target = kibitz_target(*result, t);
  if (auto* item = std::get_if<HierarchyItem>(&target)) return std::move(*item);
  return std::nullopt;
}

std::vector<completion::CompletionEntry> completion_entries_at_cursor(db::RootDatabase& db, db::Project project,
                                                                      db::SourceFile file,
                                                                      const completion::CompletionOptions& options) {
  std::optional<db::KibitzResult> result = kibitz_result_at_cursor(db, project, file);
  if (!result) return {};
  return completion::build_completion_entries(std::move(*result), db, options);
}

// For the text "X: Integer" without a comment the result is the fenced block alone, with a newline
// before the opening fence and one after the closing fence.
std::string render_hover(db::RootDatabase& db, const HoverRecord& record, std::string_view folder) {
  std::string out = "\n```pascal\n";
  out += record.text;
  out += "\n```\n";
  if (!record.doc) return out;
  DocXmlContext cx(db);
  DocXmlOptions options{folder, std::nullopt, true, true, nullptr};
  std::string scratch;
  // Crefs resolve against the ordinary units: only cursor_parse stops at the cursor.
  const DocParse parsed = parse_comment_xml(cx, record.sym, *record.doc, options, scratch);
  // The separator is written only once the conversion has succeeded, so a comment that fails to
  // convert leaves the declaration block with no dangling rule below it.
  if (support::Result<std::string> markdown = doc_to_markdown(parsed.doc.xml, parsed.resolved)) {
    out += "---\n";
    out += *markdown;
    out += '\n';
  }
  return out;
}

std::optional<std::string> hover_text(db::RootDatabase& db, db::Project project, db::SourceFile file) {
  std::optional<db::KibitzResult> result = kibitz_result_at_cursor(db, project, file);
  if (!result) return std::nullopt;
  db::TypesDb t(db);
  const KibitzTarget target = kibitz_target(*result, t);
  const auto* record = std::get_if<HoverRecord>(&target);
  // A record with an empty declaration text gives no hover at all, even when it carries a comment.
  if (record == nullptr || record->text.empty()) return std::nullopt;
  const std::string folder = std::filesystem::path(db::source_file::path(db, file)).parent_path().string();
  return render_hover(db, *record, folder);
}

namespace {

// The range of the symbol's latest location in the unit's table.
std::optional<db::SymbolRange> latest_range(db::RootDatabase& db, db::Unit unit, Sym sym) {
  // Null arguments are accepted here, which lets containing_declaration pass a symbol's parent
  // without testing it first.
  if (!unit || !sym) return std::nullopt;
  const std::optional<source::SourceMap>& map = db::unit::source_map(db, unit);
  if (!map) return std::nullopt;
  const sema::UnitLocTable& loc = db::unit::loc(db, unit);
  const source::LocKeyEntry* entry = loc.find(sym);
  if (entry == nullptr || !entry->latest) return std::nullopt;
  return db::symbol_range(db, loc.record(entry->latest), *map);
}

// Whether a record's text holds the position: records lying in one file
// compare byte offsets of that file; a record spread over two files
// compares lines of the part in the position's file.
bool record_holds(db::RootDatabase& db, const source::LocRecord<Sym>& record, const source::SourceMap& map,
                  source::SourceFile file, uint32_t offset, uint32_t line) {
  // Offsets that are missing or reversed hold nothing; a record whose start equals its end passes
  // and holds that single offset.
  if (record.a == 0 || record.b < record.a) return false;
  const std::optional<source::FileOffset> start = map.try_resolve(record.a);
  const std::optional<source::FileOffset> end = map.try_resolve(record.b);
  if (!start || !end) return false;
  // Both ends count as inside: a record from offset 40 to 52 holds 40 and 52 but not 53.
  if (start->file == end->file) return start->file == file && start->offset <= offset && offset <= end->offset;
  if (!map.try_resolve(record.c)) return false;
  const db::SymbolRange range = db::symbol_range(db, record, map);
  return range.file == file && range.range.start_line <= line && line <= range.range.end_line;
}

}  // namespace

std::optional<std::pair<Sym, db::SymbolRange>> declaration_at_position(db::RootDatabase& db,
                                                                       const FilePosition& position) {
  const db::Unit unit = db::unit_module::unit(db, db::resolve_project_unit(db, position.project, position.file));
  const std::optional<source::SourceMap>& map = db::unit::source_map(db, unit);
  if (!map) return std::nullopt;
  const std::optional<uint32_t> offset =
      db::source_file::line_map(db, position.file).offset_of(position.line, position.column);
  if (!offset) return std::nullopt;
  const sema::UnitLocTable& loc = db::unit::loc(db, unit);
  Sym sym;
  // The first match ends the search, so recorded order decides between nested records: with 10 to
  // 90 recorded before 20 to 30, offset 25 yields the symbol of the wider one.
  for (const auto& record : loc.records()) {
    if (!record.key) continue;
    if (record_holds(db, record, *map, position.file, *offset, position.line)) {
      sym = record.key;
      break;
    }
  }
  if (!sym) sym = db::unit::decl_id(db, unit);
  // The range comes from the symbol's latest location, not from the record that matched, so it
  // need not contain the position.
  const std::optional<db::SymbolRange> range = latest_range(db, unit, sym);
  if (!range) return std::nullopt;
  return std::pair{sym, *range};
}

db::SymbolRange containing_declaration(db::RootDatabase& db, const FilePosition& position) {
  const auto found = declaration_at_position(db, position);
  if (!found) return {};
  const auto& [sym, range] = *found;
  // The name is compared on its start line only, with both columns included: for a name at columns
  // 5 to 9, column 9 is on the name and column 10 is not.
  const source::LineColRange& name = range.selection_range;
  const bool on_name = position.line == name.start_line && name.start_col <= position.column &&
                       position.column <= name.end_col;
  if (!on_name) return range;
  db::TypesDb t(db);
  db::Unit unit = types::sym::unit(t, sym);
  if (!unit) return {};
  // Chooses the unit whose location table is searched for the parent: a flagged interface method
  // keeps the symbol's own unit, and any other symbol switches to the unit of the module.
  if (!((types::sym::flags(t, sym) & types::sym_flag::kInterface) && is_interface_method(t, sym)))
    unit = db::unit_module::unit(db, db::module_of(db, unit));
  const Sym parent = types::sym::parent(t, sym);
  const std::optional<db::SymbolRange> parent_range = latest_range(db, unit, parent);
  // A parent without a location gives the empty range, not the range of the symbol itself.
  if (!parent_range || !parent_range->file) return {};
  return *parent_range;
}

}  // namespace korvex::analysis
