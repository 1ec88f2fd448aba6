#include "lumenar/editor/save.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <unordered_map>

#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/views.h"
#include "korvex/display/doc_id.h"
#include "korvex/display/sym_display.h"
#include "korvex/server/convert.h"
#include "korvex/types/records.h"
#include "korvex/types/sym.h"
#include "korvex/xmldoc/doc_content.h"
#include "korvex/xmldoc/xml_escape.h"
#include "lumenar/editor/comment_edits.h"
#include "lumenar/editor/element.h"
#include "lumenar/editor/page.h"
#include "lumenar/errors/editor_errors.h"
#include "lumenar/transform/editor_context.h"
#include "support/log/log.h"
#include "support/utf8/utf8.h"
#include "platform/xslt/engine.h"
#include "platform/xslt/tidy.h"

namespace lumenar::editor {

namespace db = korvex::db;
namespace ks = korvex::server;
using support::Error;
using support::Result;

namespace {

constexpr std::string_view kSaveLog = "lumenar::editor";

}  // namespace

DocFormatSettings format_settings(const DocCommentFormat& format) {
  DocFormatSettings settings;
  if (format.max_width != 0)
    settings.line_length = static_cast<uint32_t>(std::min<uint64_t>(format.max_width, std::numeric_limits<uint32_t>::max()));
  settings.line_ending = format.line_ending == DocCommentLineEnding::Lf ? korvex::xmldoc::LineEnding::Lf
                                                                       : korvex::xmldoc::LineEnding::CrLf;
  return settings;
}

namespace {

// The edited page's HTML through Tidy and the XML stylesheet: comment XML.
Result<std::string> page_to_comment_xml(lumenar::transform::EditorTransformContext& context, std::string_view html,
                                        bool is_summary) {
  std::string body = is_summary ? fmt::format("<body summary='true'>{}</body>", html) : std::string(html);
  if (const size_t nul = body.find('\0'); nul != std::string::npos)
    return Error(fmt::format("The HTML holds a NUL character at byte {}", nul));
  ::platform::xslt::TidyPassOptions options;
  options.drop_empty_paras = false;
  Result<std::string> tidied = ::platform::xslt::tidy_editor_html(context.tidy, body, options);
  if (!tidied) return lumenar::errors::tidy_html_error(body);
  support::log::debug(kSaveLog, "tidy html: {}", *tidied);
  std::string xml;
  xml.reserve(1024);
  if (support::Status done = ::platform::xslt::transform_with_xslt(context.xml, *tidied, xml); !done)
    return std::move(done).error();
  if (!support::utf8::is_valid(xml)) return Error("The comment XML is not valid UTF-8");
  return xml;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

void trim_front(std::string_view& s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
}
void trim_back(std::string_view& s) {
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
}

bool take_prefix(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  trim_front(s);
  return true;
}

// The texts a type's page writes into a member's summary, as the comment
// XML of a saved row holds them (escaped): "Overloaded. " where the member
// is overloaded, "<b>Deprecated</b>. " (or with its message) where it is
// deprecated, and after the summary " (Inherited from X)" on a
// descendant's page, X the member's owner, or " (Overrides X)", X the
// member it overrides.
struct PageLabels {
  struct Relation {
    std::string_view label;  // "(Inherited from", "(Overrides"
    std::string cref;        // X's documentation id, as an attribute value
    std::string name;        // X's name as the page shows it
  };
  bool overloaded = false;
  std::vector<std::string> deprecated;  // the forms the page writes, markup kept or flattened
  std::vector<Relation> relations;
};

PageLabels page_labels(korvex::db::TypesDb& types, korvex::types::Sym sym) {
  namespace kt = korvex::types;
  PageLabels out;
  const uint16_t flags = kt::sym::flags(types, sym);
  out.overloaded = (flags & kt::sym_flag::kOverload) != 0;
  if (flags & kt::sym_flag::kDeprecated) {
    const wisp::WispText* message = kt::sym::decl_text(types, sym, kt::DeclTextKind::Deprecation);
    if (message && !message->view().empty()) {
      const std::string_view m = message->view();
      const std::string text = korvex::xmldoc::escape_xml(m).to_string() +
                               (m.back() == '.' || m.back() == '!' || m.back() == '?' ? "" : ".");
      out.deprecated = {"<b>Deprecated</b>: " + text, "Deprecated: " + text};
    } else {
      out.deprecated = {"<b>Deprecated</b>.", "Deprecated."};
    }
  }
  auto relation = [&](std::string_view label, kt::Sym target) {
    out.relations.push_back(
        {label, korvex::xmldoc::escape_xml_attribute(korvex::display::documentation_id(types, target)).to_string(),
         korvex::xmldoc::escape_xml(korvex::display::SymDisplay::name_with_type_params(types, target).str())
             .to_string()});
  };
  if (const kt::Sym parent = kt::sym::parent(types, sym); parent && kt::sym::object_def(types, parent))
    relation("(Inherited from", parent);
  if (const kt::Sym overridden = kt::sym::overridden_member(types, sym)) relation("(Overrides", overridden);
  return out;
}

// Whether `target` is X as the page writes it: a reference to it, with its
// name or none, or (flattened by a client) its name.
bool names_relation(std::string_view target, const PageLabels::Relation& r) {
  if (target == r.name) return true;
  constexpr std::string_view kSee = "<see";
  if (!target.starts_with(kSee) || target.size() == kSee.size() || !is_blank(target[kSee.size()])) return false;
  target.remove_prefix(kSee.size());
  trim_front(target);
  if (!take_prefix(target, "cref=") || target.empty()) return false;
  if (target.front() != '"' && target.front() != '\'') return false;
  const char quote = target.front();
  target.remove_prefix(1);
  if (!target.starts_with(r.cref) || target.size() == r.cref.size() || target[r.cref.size()] != quote) return false;
  target.remove_prefix(r.cref.size() + 1);
  trim_front(target);
  if (target == "/>") return true;
  if (!take_prefix(target, ">") || !target.ends_with("</see>")) return false;
  target.remove_suffix(std::string_view("</see>").size());
  trim_back(target);
  return target.empty() || target == r.name;
}

// A closing " (Inherited from X)" or " (Overrides X)" that names the
// member's own relation.
bool take_relation_suffix(std::string_view& s, const std::vector<PageLabels::Relation>& relations) {
  if (!s.ends_with(')')) return false;
  for (const PageLabels::Relation& r : relations) {
    const size_t at = s.rfind(r.label);
    if (at == std::string_view::npos) continue;
    std::string_view target = s.substr(at + r.label.size(), s.size() - 1 - at - r.label.size());
    if (target.empty() || !is_blank(target.front())) continue;
    trim_front(target);
    trim_back(target);
    if (!names_relation(target, r)) continue;
    s = s.substr(0, at);
    trim_back(s);
    return true;
  }
  return false;
}

// A summary saved from a member's row is taken back without the page's
// labels, whichever client sent it and whether or not it kept their markup.
// A label is taken off only where the page writes it for this member, once;
// any other text, a look-alike of a label included, is the user's.
std::string without_page_labels(const std::string& xml, const PageLabels& labels) {
  std::string_view all(xml);
  trim_front(all);
  trim_back(all);
  constexpr std::string_view kOpen = "<summary>", kClose = "</summary>";
  if (!all.starts_with(kOpen) || !all.ends_with(kClose)) return xml;
  std::string_view inner = all.substr(kOpen.size(), all.size() - kOpen.size() - kClose.size());
  if (inner.find(kClose) != std::string_view::npos) return xml;
  trim_front(inner);
  trim_back(inner);
  if (labels.overloaded) take_prefix(inner, "Overloaded.");
  for (const std::string& form : labels.deprecated)
    if (take_prefix(inner, form)) break;
  take_relation_suffix(inner, labels.relations);
  return std::string(kOpen) + std::string(inner) + std::string(kClose);
}

}  // namespace

Result<std::vector<FileTextEdit>> html_to_doc_comment(db::RootDatabase& database, db::Project project,
                                                      db::SourceFile file, std::string_view element_id,
                                                      std::string_view html, bool is_summary,
                                                      const DocFormatSettings& settings) {
  // On a project's main source, an element id naming one of its units
  // (without extension, any letter case) saves into that unit.
  if (file == db::project::main_source(database, project))
    if (auto unit_file = db::project_contains_file(database, project, wisp::WispText(element_id)))
      file = unit_file->second;
  const db::Unit unit = db::unit_module::unit(database, db::resolve_project_unit(database, project, file));
  const korvex::types::Sym sym = find_element(database, unit, element_id);
  if (!sym) return Error(fmt::format("Cannot resolve element `{}`", element_id));

  if (support::Status com = ::platform::xslt::com_initialize(); !com) return std::move(com).error();
  std::string xml;
  {
    Result<lumenar::transform::EditorTransformContext> context = lumenar::transform::EditorTransformContext::create();
    if (!context) return std::move(context).error();
    Result<std::string> converted = page_to_comment_xml(*context, html, is_summary);
    if (!converted) return std::move(converted).error();
    xml = std::move(*converted);
  }
  support::log::debug(kSaveLog, "xmldoc: {}", xml);
  if (is_summary) {
    korvex::db::TypesDb types(database);
    xml = without_page_labels(xml, page_labels(types, sym));
  }

  if (!is_summary) {
    // The page and its way back lose what they cannot show (an
    // inheritdoc tag, say): a page saved back as it was loaded says what
    // the comment's own page says when taken back the same way. That
    // holds for the empty page of an undocumented declaration too.
    korvex::db::TypesDb types(database);
    const std::optional<std::string> existing = korvex::types::sym::doc(types, sym);
    if (!existing || !korvex::xmldoc::same_doc_content(xml, *existing)) {
      Result<std::string> own = render_element_page(database, project, file, element_id,
                                                    DocEditorMode{DocEditorMode::Kind::Design, true},
                                                    DocEditorLayout::Compact);
      if (own) {
        Result<lumenar::transform::EditorTransformContext> context =
            lumenar::transform::EditorTransformContext::create();
        if (!context) return std::move(context).error();
        Result<std::string> own_xml = page_to_comment_xml(*context, *own, false);
        if (own_xml && korvex::xmldoc::same_doc_content(xml, *own_xml)) return std::vector<FileTextEdit>{};
      }
    }
  }

  Result<CommentEditor> editor = CommentEditor::create(database, unit);
  if (!editor) return std::move(editor).error();
  return editor->edits(sym, xml, is_summary, settings, CommentEditor::Unchanged::Keep);
}

Result<WorkspaceEdit> handle_save_documentation(ks::Server& server, SaveDocumentationParams params) {
  // The edits must be computed on the text the client applies them to.
  server.reread_changed_files();
  auto found = server.resolve_document(params.text_document.uri.str());
  if (!found) return std::move(found).error();
  const db::SourceFile requested(found->second);
  korvex::analysis::Analysis a = server.analysis();
  const DocFormatSettings settings = format_settings(params.format);
  auto saved = a.run([&](db::RootDatabase& d) {
    return html_to_doc_comment(d, db::Project(found->first), requested, params.element_id, params.html,
                               params.is_summary, settings);
  });
  if (saved.is_cancelled()) return ks::canceled_error();
  Result<std::vector<FileTextEdit>> edits = std::move(saved).value();
  if (!edits) return std::move(edits).error();

  // One document edit per file, in the order the files come; the version
  // is the request's.
  WorkspaceEdit answer;
  std::unordered_map<uint32_t, size_t> index;
  ks::LspConverter convert(a, ks::PositionEncoding::Utf8);
  for (FileTextEdit& e : *edits) {
    auto [slot, fresh] = index.try_emplace(e.file.value, answer.document_changes.size());
    if (fresh) {
      OptionalVersionedTextDocumentIdentifier id{params.text_document.uri, params.text_document.version};
      if (e.file != requested) {
        Result<support::url::Url> url = convert.file_url(e.file);
        if (!url) return std::move(url).error();
        id.uri = std::move(*url);
      }
      answer.document_changes.push_back(TextDocumentEdit{std::move(id), {}});
    }
    const auto& r = e.edit.range;
    answer.document_changes[slot->second].edits.push_back(
        TextEdit{{{r.start_line, r.start_col}, {r.end_line, r.end_col}}, std::move(e.edit.new_text)});
  }
  return answer;
}

}  // namespace lumenar::editor
