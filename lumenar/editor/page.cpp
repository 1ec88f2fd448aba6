/*
 * Builds the HTML page of one declaration and writes finished pages to disk. Rendering resolves
 * the element id, walks the unit for type relations, parses the comments the page needs, then
 * writes a topic as XML and transforms it to HTML. The parsed comments gather in one
 * DocCheckOptions that the topic factory reads through a lookup, so parsing has to come before the
 * topic is written. write_page is a separate step that the caller runs on the finished text.
 */
#include "lumenar/editor/page.h"

#include <fmt/format.h>

#include <filesystem>

#include "korvex/analysis/checked_docs.h"
#include "korvex/analysis/doc_check.h"
#include "korvex/analysis/member_walk.h"
#include "korvex/analysis/metadata_builder.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/relations.h"
#include "korvex/db/symbol_info.h"
#include "korvex/db/types_db.h"
#include "korvex/db/views.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "lumenar/editor/element.h"
#include "lumenar/transform/api_topic.h"
#include "lumenar/transform/editor_context.h"
#include "platform/fs/file_ops.h"
#include "support/log/log.h"
#include "support/utf8/utf8.h"

namespace lumenar::editor {

namespace db = korvex::db;
namespace ka = korvex::analysis;
namespace types = korvex::types;
using support::Error;
using support::Result;

namespace {

constexpr std::string_view kPageLog = "lumenar::editor";

// Whether the symbol declares an enumeration, or a set over an anonymous one.
bool declares_enumeration(db::TypesDb& t, types::Sym sym) {
  const types::Ty ty = types::sym::declared_type(t, sym);
  return ty && types::ty::enum_def_or_set_base(t, ty);
}

// Any symbol that is not a unit, and any unit that does not come from source, is described as a
// plain symbol. A source unit whose kind is not Unit gets the package page.
TopicTarget topic_target(db::RootDatabase& database, db::TypesDb& t, types::Sym sym) {
  if (!types::kind_is_unit(types::sym::kind(t, sym))) return TopicTarget::Symbol;
  const types::Unit unit = types::ty::unit(t, types::sym::ty(t, sym));
  // Tested before the origin query, which needs an actual unit.
  if (!unit) return TopicTarget::Symbol;
  const db::UnitOrigin origin = db::unit_info::origin(database, db::unit::info(database, unit));
  if (origin.tag != db::UnitOrigin::Source) return TopicTarget::Symbol;
  return origin.source_kind == db::UnitKind::Unit ? TopicTarget::Unit : TopicTarget::Package;
}

}  // namespace

Result<std::string> render_element_page(db::RootDatabase& database, db::Project project, db::SourceFile file,
                                        std::string_view element_id, const DocEditorMode& mode,
                                        DocEditorLayout layout) {
  const db::Unit unit = db::unit_module::unit(database, db::resolve_project_unit(database, project, file));
  const types::Sym sym = find_element(database, unit, element_id);
  if (!sym) return Error(fmt::format("Failed to resolve element id `{}`.", element_id));

  db::TypesDb t(database);
  ka::DocCheckOptions docs;
  ka::MemberWalkState derived;
  // Only this walk turns generic resolution off; the one below keeps the default. Both results
  // meet again in the MetadataRelations handed to the topic factory.
  derived.resolve_generics = false;
  ka::collect_sym_members_a(t, unit, derived);
  ka::MemberWalkState implemented;
  ka::collect_sym_members_b(t, unit, implemented);
  const std::optional<korvex::source::SourceMap>& map = db::unit::source_map(database, unit);
  // The parse calls below dereference the map, so a unit without one cannot go further.
  if (!map) return Error("Expect source map for unit");

  const types::SymKind& kind = types::sym::kind(t, sym);
  const bool is_unit = types::kind_is_unit(kind);
  // True when the page lists members and so needs their comments too. A class in the normal layout
  // qualifies; the same class in the compact layout does not, while an enumeration does in both.
  const bool member_page = (is_unit || types::kind_is_type(kind)) &&
                           (layout == DocEditorLayout::Normal || declares_enumeration(t, sym));
  if (member_page && is_unit) {
    // Problems on these paths show on the member pages, not here.
    ka::collect_sym_members_d(database, unit, docs, std::nullopt);
  } else {
    const ka::DocCommentIndex comments = ka::doc_comment_index(db::unit::doc_comments(database, unit));
    ka::DocXmlContext cx(database);
    std::string scratch;
    if (member_page) {
      // Parses the comments of the symbol's whole tree into docs. Problems are dropped here, so
      // one malformed member comment does not cost the reader the page.
      db::visit_symbol_tree(t, sym, [&](types::Sym s) {
        scratch.clear();
        (void)ka::parse_symbol_doc(docs, cx, comments, *map, std::nullopt, s, scratch);
        return false;
      });
    } else {
      std::optional<std::vector<ka::DocProblem>> problems =
          ka::parse_symbol_doc(docs, cx, comments, *map, std::nullopt, sym, scratch);
      // A page for the declaration alone has nothing else to show, so badly formed XML becomes the
      // answer, with the first problem's message.
      if (problems && !problems->empty())
        return Error("XML document comment has badly formed XML.\n" + problems->front().message);
    }
  }

  const TopicTarget target = topic_target(database, t, sym);
  if (target == TopicTarget::Package) {
    // The package page shows every unit's summary.
    ka::DocXmlContext cx(database);
    std::string scratch;
    // Each unit brings its own source map and comment index, because the ones fetched above belong
    // to the requested unit. Only the unit's own declaration is parsed, not its members.
    for (db::UnitModule m : db::package_unit_modules(database, db::project_package(database, project))) {
      const db::Unit u = db::unit_module::unit(database, m);
      const std::optional<korvex::source::SourceMap>& umap = db::unit::source_map(database, u);
      // Unlike the requested unit, another unit of the package without a source map is merely
      // skipped.
      if (!umap) continue;
      const ka::DocCommentIndex comments = ka::doc_comment_index(db::unit::doc_comments(database, u));
      scratch.clear();
      (void)ka::parse_symbol_doc(docs, cx, comments, *umap, std::nullopt, db::unit::decl_id(database, u), scratch);
    }
  }

  // The apartment guard of the host platform; a failure is not this
  // request's.
  (void)::platform::xslt::com_initialize();
  Result<lumenar::transform::EditorTransformContext> context = lumenar::transform::EditorTransformContext::create();
  if (!context) return std::move(context).error();

  ::platform::xslt::TransformSettings settings;
  // Editing is passed on only in design mode: a preview request with content_editable set still
  // yields a page that is not editable.
  settings.mode = ::platform::xslt::DocEditorMode{
      mode.kind == DocEditorMode::Kind::Design ? ::platform::xslt::DocEditorMode::Kind::Design
                                               : ::platform::xslt::DocEditorMode::Kind::Preview,
      mode.kind == DocEditorMode::Kind::Design && mode.content_editable};
  settings.compact = layout == DocEditorLayout::Compact;
  // Unit and package pages leave the syntax block out, as does every compact page.
  settings.show_syntax_definition = layout == DocEditorLayout::Normal && target == TopicTarget::Symbol;
  settings.hyperlink_generator = context->hyperlink_generator;
  // The settings go onto the same html transform that runs below, so they must be applied before
  // it does.
  if (support::Status applied = ::platform::xslt::apply_settings(context->html, settings); !applied)
    return std::move(applied).error();

  // 0x77 is 0x70 + 0x07, which leaves 0x08 clear; the compact layout passes 0 and so asks for no
  // optional part.
  const uint16_t mask = layout == DocEditorLayout::Compact ? 0 : kNormalLayoutMask;
  // Created once docs has been filled by all the parsing above, the package's other units
  // included.
  const ka::CheckedDocs lookup(docs);
  const lumenar::transform::ApiDocumentationContext api{
      lumenar::transform::builder_topic_factory(
          t, lookup, ka::MetadataRelations{derived.subtypes, implemented.subtypes, implemented.supertypes}),
      std::nullopt};
  context->writer.reset();
  if (support::Status written = lumenar::transform::api_documentation_xml(context->writer, api, sym.value, mask);
      !written)
    return std::move(written).error();
  const std::string& xml = context->writer.finish();
  support::log::debug(kPageLog, "Topic xml:\n{}", xml);

  std::string page;
  if (support::Status done = ::platform::xslt::transform_with_xslt(context->html, xml, page); !done)
    return std::move(done).error();
  // Callers receive either valid UTF-8 or an error, never a page with broken bytes.
  if (!support::utf8::is_valid(page)) return Error("The page is not valid UTF-8");
  return page;
}

support::Status write_page(std::string_view path, std::string_view page) {
  const std::filesystem::path target(path);
  // A bare name such as `page.html` has no parent and is refused, so nothing lands in the
  // process's working directory by accident; `out/page.html` passes and has `out` created first.
  if (!target.has_parent_path()) return Error(fmt::format("Cannot write the page to `{}`: it names no folder", path));
  if (support::Status made = platform::fs::create_dir_all(target.parent_path().string()); !made) return made;
  return platform::fs::write_file(path, page);
}

}  // namespace lumenar::editor
