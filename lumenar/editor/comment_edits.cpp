#include "lumenar/editor/comment_edits.h"

#include <fmt/format.h>

#include "korvex/db/symbol_info.h"
#include "korvex/db/views.h"
#include "korvex/display/sym_display.h"
#include "korvex/sema/doc_collect.h"
#include "korvex/types/sym.h"
#include "korvex/xmldoc/doc_content.h"
#include "korvex/xmldoc/formatter.h"
#include "korvex/xmldoc/replace_summary.h"
#include "korvex/xmldoc/tag_format.h"

namespace lumenar::editor {

namespace db = korvex::db;
namespace source = korvex::source;
namespace types = korvex::types;
using support::Error;
using support::Result;

namespace {

bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

source::LineCol line_col(const source::LineMap& lines, uint32_t offset) { return lines.line_col(offset); }

// The line ending a file already uses (its first line break), so that new
// lines never mix another into it; `fallback` for a text of one line.
korvex::xmldoc::LineEnding own_line_ending(std::string_view text, korvex::xmldoc::LineEnding fallback) {
  const size_t at = text.find_first_of("\r\n");
  if (at == std::string_view::npos) return fallback;
  if (text[at] == '\n') return korvex::xmldoc::LineEnding::Lf;
  return at + 1 < text.size() && text[at + 1] == '\n' ? korvex::xmldoc::LineEnding::CrLf
                                                       : korvex::xmldoc::LineEnding::Cr;
}

// The folder of a path in either separator style; none at the top.
std::optional<std::string_view> parent_folder(std::string_view path) {
  const size_t cut = path.find_last_of("/\\");
  if (cut == std::string_view::npos) return std::nullopt;
  return path.substr(0, cut == 0 ? 1 : cut);
}

}  // namespace

Result<CommentEditor> CommentEditor::create(db::RootDatabase& database, db::Unit unit) {
  const std::optional<source::SourceMap>& map = db::unit::source_map(database, unit);
  if (!map) return Error("Expect source map");
  CommentEditor editor(database, unit, *map);
  auto add = [&](db::Unit from) {
    const std::optional<source::SourceMap>& own = db::unit::source_map(database, from);
    const source::SourceMap* m = own ? &*own : &*map;
    for (const auto& [sym, range] : db::unit::doc_comments(database, from))
      editor.comments_.try_emplace(sym.value, Comment{range, m});
  };
  if (const db::Unit intf = db::unit::intf(database, unit)) add(intf);
  add(unit);
  return editor;
}

Result<std::vector<FileTextEdit>> CommentEditor::edits(types::Sym sym, std::string_view comment_xml, bool is_summary,
                                                       const DocFormatSettings& settings, Unchanged unchanged) {
  db::RootDatabase& database = *db_;
  const auto& loc = db::unit::loc(database, unit_);
  const source::LocKeyEntry* entry = loc.find(sym);
  auto missing = [&] {
    return Error(
        fmt::format("Missing decl locations for the symbol {}", korvex::display::SymDisplay::full_name(types_, sym).str()));
  };
  if (entry == nullptr) return missing();
  // A method declared in its type and implemented later is documented at
  // the declaration; a type declared forward at its full declaration.
  const bool method = types::kind_is_method(types::sym::kind(types_, sym));
  const source::LocId at = method && entry->first ? entry->first : entry->latest;
  const db::SymbolRange where = db::symbol_range(database, loc.record(at), *map_);
  if (!where.file) return missing();

  std::optional<source::FileOffset> comment_at;
  uint32_t comment_len = 0;
  if (auto it = comments_.find(sym.value); it != comments_.end()) {
    comment_at = korvex::sema::resolve_comment_start(*it->second.map, it->second.range.pos, it->second.range.len);
    comment_len = it->second.range.len;
  }

  const std::string& decl_text = db::source_file::text(database, where.file);
  const source::LineMap& decl_lines = db::source_file::line_map(database, where.file);
  uint32_t line = where.range.start_line;
  uint32_t column = where.range.start_col;
  const std::optional<uint32_t> decl_offset = decl_lines.offset_of(line, column);
  if (!decl_offset || *decl_offset > decl_text.size()) return missing();
  // A declaration's span may begin with its own comment: the declaration
  // proper starts at the first text after it.
  if (comment_at && comment_at->file == where.file && *decl_offset >= comment_at->offset &&
      *decl_offset < uint64_t{comment_at->offset} + comment_len) {
    uint32_t at = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{comment_at->offset} + comment_len, decl_text.size()));
    while (at < decl_text.size() && is_space(decl_text[at])) ++at;
    const source::LineCol moved = line_col(decl_lines, at);
    line = moved.line;
    column = moved.col;
  }
  const uint32_t line_start = *decl_lines.line_start(line);
  const std::string_view before(decl_text.data() + line_start, column);
  // The new lines go where the comment is, or else above the declaration.
  const db::SourceFile target = comment_at ? comment_at->file : where.file;
  const korvex::xmldoc::LineEnding ending =
      own_line_ending(db::source_file::text(database, target), settings.line_ending);
  const std::string_view eol = korvex::xmldoc::line_ending_text(ending);

  size_t first_text = 0;
  while (first_text < before.size() && is_space(before[first_text])) ++first_text;
  const bool at_line_start = first_text == before.size();
  uint32_t run = 0;  // whitespace directly before the declaration
  while (!at_line_start && run < column && is_space(before[column - 1 - run])) ++run;
  const uint32_t indent = at_line_start ? column : static_cast<uint32_t>(first_text) + 2;
  const std::string prefix = std::string(indent, ' ') + "/// ";

  std::string merged;
  std::string_view text = comment_xml;
  const std::optional<std::string> existing = types::sym::doc(types_, sym);
  if (is_summary) {
    Result<std::string> m = korvex::xmldoc::replace_summary(
        existing ? std::optional<std::string_view>(*existing) : std::optional<std::string_view>(""), comment_xml);
    if (!m) return std::move(m).error();
    merged = std::move(*m);
    text = merged;
  }
  // What a page saved back unchanged brings: the comment stays as written,
  // whatever the formatter would make of it.
  if (unchanged == Unchanged::Keep && comment_at && existing && korvex::xmldoc::same_doc_content(text, *existing))
    return std::vector<FileTextEdit>{};
  korvex::xmldoc::FormatterOptions options = korvex::xmldoc::default_formatter_options();
  options.max_line_length = settings.line_length;
  options.line_ending = ending;
  const std::string& path = db::source_file::path(database, where.file);
  Result<std::string> lines =
      korvex::xmldoc::format_xml_doc(text, korvex::xmldoc::DocFormatContext{prefix, parent_folder(path)}, options);
  if (!lines) return std::move(lines).error();

  std::vector<FileTextEdit> out;
  auto edit = [&](db::SourceFile file, source::LineColRange range, std::string new_text) {
    out.push_back(FileTextEdit{file, DocTextEdit{range, std::move(new_text)}});
  };
  const source::LineColRange before_decl{line, column - run, line, column};

  if (comment_at) {
    if (!at_line_start)
      edit(where.file, before_decl,
           std::string(korvex::xmldoc::line_ending_text(own_line_ending(decl_text, settings.line_ending))));
    const std::string& text_of = db::source_file::text(database, comment_at->file);
    const source::LineMap& lines_of = db::source_file::line_map(database, comment_at->file);
    const uint32_t end_offset =
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t{comment_at->offset} + comment_len, text_of.size()));
    const source::LineCol start = line_col(lines_of, comment_at->offset);
    // The replaced text runs to the end of the comment's last line, its
    // line break included: the new lines bring their own.
    const uint32_t last_char = end_offset > comment_at->offset ? end_offset - 1 : end_offset;
    const source::LineCol last = line_col(lines_of, last_char);
    source::LineColRange range{start.line, 0, last.line + 1, 0};
    if (!lines_of.line_start(last.line + 1)) {
      const source::LineCol end = line_col(lines_of, static_cast<uint32_t>(text_of.size()));
      range.end_line = end.line;
      range.end_col = end.col;
    }
    // Code before the comment on its line stays, without the blanks after
    // it; the comment then starts a line of its own.
    const uint32_t comment_line_start = *lines_of.line_start(start.line);
    uint32_t code_end = comment_at->offset;
    while (code_end > comment_line_start && is_space(text_of[code_end - 1])) --code_end;
    std::string new_text = std::move(*lines);
    if (code_end > comment_line_start) {
      range.start_col = code_end - comment_line_start;
      new_text.insert(0, eol);
    }
    const std::optional<uint32_t> from = lines_of.offset_of(range.start_line, range.start_col);
    const std::optional<uint32_t> to = lines_of.offset_of(range.end_line, range.end_col);
    const bool same = from && to && *to <= text_of.size() && *from <= *to &&
                      std::string_view(text_of).substr(*from, *to - *from) == new_text;
    if (!same) edit(comment_at->file, range, std::move(new_text));
  } else if (at_line_start) {
    edit(where.file, {line, 0, line, 0}, std::move(*lines));
  } else {
    // One edit: the client orders edits at one position arbitrarily.
    std::string new_text(eol);
    new_text += *lines;
    new_text.append(indent, ' ');
    edit(where.file, before_decl, std::move(new_text));
  }
  return out;
}

}  // namespace lumenar::editor
