#include "korvex/analysis/doc_check.h"

#include "korvex/analysis/doc_lookup.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "korvex/db/relations.h"
#include "korvex/db/views.h"
#include "korvex/sema/doc_collect.h"
#include "korvex/types/sym.h"
#include "korvex/types/sym_kind.h"
#include "korvex/types/ty.h"
#include "korvex/xmldoc/xml_escape.h"
#include "korvex/utils/doc_comment.h"
#include "support/log/log.h"
#include "support/core/name_hash.h"

namespace korvex::analysis {

namespace {

constexpr std::string_view kDocCheckLog = "korvex_analysis::doc";

// The code-insight parser behind the analyser's collection step.
class Parser final : public sema::SymbolDocParser {
 public:
  Parser(DocCheckOptions& options, DocXmlContext& cx, const DocCommentIndex& comments, const source::SourceMap& map)
      : options_(options), cx_(cx), comments_(comments), map_(map) {}

  support::Result<std::vector<sema::DocParseProblem>> parse_symbol_doc(types::Sym sym, std::string& buffer) override {
    std::optional<std::vector<DocProblem>> problems =
        analysis::parse_symbol_doc(options_, cx_, comments_, map_, kDocResourcesFolder, sym, buffer);
    std::vector<sema::DocParseProblem> out;
    if (!problems) return out;
    out.reserve(problems->size());
    for (DocProblem& p : *problems)
      out.push_back(sema::DocParseProblem{std::move(p.message), static_cast<uint32_t>(std::min<uint64_t>(p.offset, UINT32_MAX))});
    return out;
  }

 private:
  DocCheckOptions& options_;
  DocXmlContext& cx_;
  const DocCommentIndex& comments_;
  const source::SourceMap& map_;
};

// Tags the page matches with the declaration and drops when they do not
// fit: a param naming no parameter (names compared ignoring ASCII case, as
// Pascal and the page do), a returns element of a routine that returns
// nothing.
void check_declaration_tags(types::Db& db, types::Sym sym, const DocParse& parsed, std::vector<DocProblem>& out) {
  if (parsed.params.empty() && !parsed.returns_offset) return;
  const types::SymData d = types::sym::data(db, sym);
  if (!types::kind_is_method(d.kind)) return;
  const types::ProcDef sig = types::sym::signature_proc_def(db, sym);
  if (!sig) return;
  const types::ProcDefData& pd = types::proc_def::data(db, sig);
  std::vector<std::string> names;
  if (!parsed.params.empty())
    for (types::Sym p : pd.params) names.emplace_back(types::sym::name_text(db, p).view());
  // Many tags against many parameters: one look-up per tag (empty for a
  // comment with only a returns element).
  const std::unordered_set<std::string_view, support::NameHash, support::NameEq> known(names.begin(), names.end());
  const std::string routine = types::sym::display_name(db, sym);
  auto add = [&](std::string message, uint64_t offset) {
    CrefError error = CrefError::syntax(message);
    out.push_back(DocProblem{std::move(message), std::move(error), offset});
  };
  std::optional<std::string> listed;  // the parameters as a message shows them, made once
  for (const ParamTag& tag : parsed.params) {
    if (!tag.name) {
      add("A param element without a name attribute is not shown", tag.offset);
      continue;
    }
    if (known.contains(*tag.name)) continue;
    if (!listed) {
      // Each such tag repeats the list: a long one is cut, so the messages
      // grow with the tags and not with tags times parameters.
      constexpr size_t kListed = 8;
      std::string list;
      for (size_t i = 0; i < names.size() && i < kListed; ++i) list += (list.empty() ? "" : ", ") + names[i];
      if (names.size() > kListed) list += fmt::format(" and {} more", names.size() - kListed);
      listed = names.empty() ? "it has none" : "its parameters: " + list;
    }
    add(fmt::format("The param element names '{}', which is no parameter of {} ({}); its text is not shown", *tag.name,
                    routine, *listed),
        tag.offset);
  }
  const bool constructor = types::kind_is_constructor(d.kind) || pd.kind == types::MethodKind::ClassConstructor;
  if (parsed.returns_offset && !pd.result && !constructor)
    add(fmt::format("{} returns nothing: the returns element is not shown", routine), *parsed.returns_offset);
}

// What a symbol's page shows of a comment that is not well-formed: the
// declaration and a note that the comment could not be read, so the page is
// written like every other one and no link to it dangles.
ParsedDoc unreadable_comment_doc(const DocParse& parsed) {
  std::string why = "it is not well-formed";
  for (const DocProblem& p : parsed.problems) {
    if (p.error.kind != CrefError::Kind::Syntax) continue;
    why = p.message;
    break;
  }
  ParsedDoc doc;
  doc.xml = fmt::format(
      "<remarks><note type=\"warning\">The documentation comment of this declaration could not be read: {}</note>"
      "</remarks>",
      xmldoc::escape_xml(why).view());
  return doc;
}

}  // namespace

std::optional<std::string_view> DocCheckOptions::summary_xml(types::Sym sym) const {
  auto it = docs.find(sym);
  if (it == docs.end()) return std::nullopt;
  const ParsedDoc& d = it->second;
  if (!d.has_summary || d.summary_start > d.summary_end || d.summary_end > d.xml.size()) return std::nullopt;
  auto boundary = [&](uint64_t at) {
    return at == d.xml.size() || (static_cast<unsigned char>(d.xml[at]) & 0xC0) != 0x80;
  };
  if (!boundary(d.summary_start) || !boundary(d.summary_end)) return std::nullopt;
  return std::string_view(d.xml).substr(d.summary_start, d.summary_end - d.summary_start);
}

const ParsedDoc* DocCheckOptions::inherited_doc(types::Db& db, types::Sym sym,
                                                const MemberRelationMap& relations) const {
  auto usable = [&](types::Sym m) -> const ParsedDoc* {
    auto it = docs.find(m);
    return it != docs.end() && !asks_to_inherit(it->second.xml) ? &it->second : nullptr;
  };
  std::unordered_set<types::Sym> seen{sym};
  std::vector<types::Sym> chain{sym};
  for (types::Sym m = types::sym::overridden_member(db, sym); m; m = types::sym::overridden_member(db, m)) {
    if (!seen.insert(m).second) break;
    if (const ParsedDoc* d = usable(m)) return d;
    chain.push_back(m);
  }
  for (types::Sym c : chain) {
    auto rel = relations.find(c);
    if (rel == relations.end()) continue;
    for (types::Sym m : rel->second)
      if (const ParsedDoc* d = usable(m)) return d;
  }
  return nullptr;
}

DocCommentIndex doc_comment_index(const std::vector<std::pair<types::Sym, db::CommentRange>>& comments) {
  DocCommentIndex index;
  index.reserve(comments.size());
  // The first entry of a symbol wins, as in the database's own look-up (the
  // parse keeps one entry per symbol anyway).
  for (const auto& [sym, range] : comments) index.try_emplace(sym, types::DocRange{range.pos, range.len});
  return index;
}

std::optional<std::vector<DocProblem>> parse_symbol_doc(DocCheckOptions& options, DocXmlContext& cx,
                                                        const DocCommentIndex& comments,
                                                        const source::SourceMap& source_map,
                                                        std::optional<std::string_view> resources, types::Sym sym,
                                                        std::string& scratch) {
  auto found = comments.find(sym);
  if (found == comments.end()) return std::nullopt;
  const std::optional<source::FileOffset> start = sema::resolve_comment_start(source_map, found->second.pos, found->second.len);
  if (!start) return std::nullopt;
  db::RootDatabase& db = cx.db();
  const std::string_view file_text = db::source_file::text(db, start->file);
  if (uint64_t{start->offset} + found->second.len > file_text.size()) return std::nullopt;
  const std::string_view comment = file_text.substr(start->offset, found->second.len);

  const std::string folder =
      std::filesystem::path(db::source_file::path(db, source_map.main_file())).parent_path().string();
  std::optional<std::string> stripped = utils::doc_comment_text(comment);
  if (!stripped) return std::nullopt;

  DocXmlOptions xml_options{folder, resources, options.check_crefs, options.allow_unresolved, &options.images};
  DocParse parsed = parse_comment_xml(cx, sym, *stripped, xml_options, scratch);
  if (support::log::enabled(kDocCheckLog, support::log::Level::Debug))
    support::log::debug(kDocCheckLog, "Doc comment of {}: {} -> {}", types::sym::name_text(cx.types(), sym).view(),
                        *stripped, parsed.doc.xml);
  check_declaration_tags(cx.types(), sym, parsed, parsed.problems);
  options.docs.insert_or_assign(sym, parsed.well_formed ? std::move(parsed.doc) : unreadable_comment_doc(parsed));
  if (parsed.exclude) options.excluded.insert(sym);
  return std::move(parsed.problems);
}

support::Result<std::vector<UnitDocProblem>> check_unit_docs(DocCheckOptions& options, db::RootDatabase& db,
                                                             db::Unit unit) {
  const std::optional<source::SourceMap>& map = db::unit::source_map(db, unit);
  if (!map) return support::Error(fmt::format("Expect source map for unit '{}'", db::unit::name(db, unit).view()));
  const DocCommentIndex comments = doc_comment_index(db::unit::doc_comments(db, unit));
  std::vector<UnitDocProblem> out;
  if (comments.empty()) return out;

  DocXmlContext cx(db);
  Parser parser(options, cx, comments, *map);
  std::string buffer;
  std::vector<sema::DocCommentProblem> found;
  sema::DocCommentContext collect{cx.types(), unit, parser, buffer, found, &comments,
                                  [&db](source::SourceFile f) { return &db::source_file::line_map(db, f); }};
  // A value of an unscoped enumeration is two symbols (in its type's table
  // and in the unit's) with one comment: both get its content, its
  // problems are reported once.
  std::vector<sema::DocCommentProblem> repeated;
  sema::DocCommentContext again{cx.types(), unit, parser, buffer, repeated, &comments,
                                [&db](source::SourceFile f) { return &db::source_file::line_map(db, f); }};
  std::unordered_set<uint32_t> checked;
  db::walk_unit_symbols(cx.types(), unit, [&](types::Sym sym) {
    auto it = comments.find(sym);
    if (it == comments.end()) return db::WalkControl::Continue;
    if (checked.insert(it->second.pos).second) {
      sema::collect_doc_comment(collect, sym);
    } else {
      sema::collect_doc_comment(again, sym);
      repeated.clear();
    }
    return db::WalkControl::Continue;
  });
  out.reserve(found.size());
  for (sema::DocCommentProblem& p : found)
    out.push_back(UnitDocProblem{std::move(p.message), p.file, p.line, p.column});
  return out;
}

}  // namespace korvex::analysis
