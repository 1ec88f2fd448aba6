/*
 * Answers the page renderer's questions about symbols and builds each page's metadata from the
 * workspace's analysis host. The source holds the workspace, the documentation run and one memo,
 * and passes all three to every database it creates. Each database takes its own snapshot of the
 * host when constructed and sends its queries through it. The workspace is kept by reference, so
 * it must outlive the source and every database made from it.
 */
#include "lumenar/render/workspace_topics.h"

#include <utility>

#include "korvex/analysis/metadata_builder.h"
#include "korvex/db/project_model.h"
#include "korvex/db/symbol_info.h"
#include "korvex/db/types_db.h"
#include "korvex/db/unit_record.h"
#include "korvex/xmldoc/xml_escape.h"
#include "lumenar/docgen/toc_common.h"
#include "lumenar/workspace/workspace.h"

namespace lumenar::render {

namespace {

namespace ka = korvex::analysis;
namespace kdb = korvex::db;
using korvex::types::Sym;

// Name, type parameters and containers.
constexpr std::uint8_t kQualifiedName = 2 | 4 | 16;

class WorkspaceTopicDb final : public TopicDatabase {
 public:
  // The cast drops const so that snapshot() can be called on the host of a workspace held const.
  WorkspaceTopicDb(const workspace::Workspace& ws, std::shared_ptr<const TopicDocs> docs,
                   std::shared_ptr<ka::MetadataMemo> memo)
      : ws_(ws),
        docs_(std::move(docs)),
        memo_(std::move(memo)),
        snapshot_(const_cast<workspace::Workspace&>(ws).host.snapshot()) {}

  // Returns 0 for no declaration, both when the package has no main source and when chosen_unit
  // picks nothing. The project's implementation-section setting takes part in that choice, so it
  // can change which declaration is returned.
  std::uint32_t package_main_decl(std::uint32_t package) override {
    kdb::RootDatabase& db = snapshot_.db();
    const kdb::UnitInfo info = kdb::package_main_source(db, kdb::Package(package));
    if (!info) return 0;
    const kdb::Unit unit = docgen::toc_detail::chosen_unit(db, info, ws_.project.show_implementation_section);
    return unit ? kdb::unit::decl_id(db, unit).value : 0;
  }
  // Unit nodes already carry their declaration.
  std::uint32_t unit_decl(std::uint32_t unit) override { return unit; }

  std::string qualified_name(std::uint32_t symbol) override {
    if (symbol == 0) return {};
    kdb::TypesDb t(snapshot_.db());
    return kdb::sym_display_with_options(t, Sym(symbol), kQualifiedName).str();
  }

  // The last branch takes whatever is not an index, package or unit to be a symbol; std::get
  // throws for any other alternative, so a new target kind needs its own branch before it. The
  // builder lives for one call, while the memo it is given is shared with the source's other
  // databases.
  PageMetadata symbol_page_metadata(const TopicTarget& target, std::uint16_t mask) override {
    kdb::TypesDb t(snapshot_.db());
    const ka::MetadataBuilder builder(*docs_->docs,
                                      ka::MetadataRelations{docs_->derived_types, docs_->implemented_by,
                                                            docs_->implements},
                                      (mask & ka::metadata_option::kInheritanceDetails) != 0, memo_.get());
    PageMetadata md;
    if (std::holds_alternative<target::Index>(target)) {
      md.metadata = builder.build_index(t, ws_.project.title, mask);
      // A project's main file seldom carries a comment: its row on the start
      // page then describes it with the documentation project's Summary.
      if (md.metadata.members && !ws_.project.summary.empty()) {
        // The project's summary is escaped before it is wrapped in the element, since an ampersand
        // or less-than sign in it would otherwise break the XML.
        const std::string summary =
            "<summary>" + std::string(korvex::xmldoc::escape_xml(ws_.project.summary).view()) + "</summary>";
        // Fills every member row that lacks a summary; rows that have one keep it.
        for (ka::MetaMember& m : *md.metadata.members)
          if (!m.summary) m.summary = summary;
      }
      md.toc_info.page_kind = 0;
    } else if (const auto* p = std::get_if<target::Package>(&target)) {
      md.metadata = builder.build_symbol(t, Sym(p->decl), mask);
      md.toc_info.page_kind = 1;
    } else if (const auto* u = std::get_if<target::Unit>(&target)) {
      md.metadata = builder.build_symbol(t, Sym(u->decl), mask);
      // Reads the name from the metadata just built, so build_symbol has to run first.
      md.toc_info.toc = PageTocRecord{md.metadata.symbol.name, md.metadata.symbol.name};
      md.toc_info.page_kind = 4;
    } else {
      md.metadata = builder.build_symbol(t, Sym(std::get<target::Symbol>(target).symbol), mask);
      md.toc_info.page_kind = 4;
      // own_key keeps its default when the symbol's metadata names no unit.
      if (md.metadata.unit) md.toc_info.own_key = md.metadata.unit->name;
    }
    return md;
  }

 private:
  const workspace::Workspace& ws_;
  std::shared_ptr<const TopicDocs> docs_;
  std::shared_ptr<ka::MetadataMemo> memo_;
  ka::Analysis snapshot_;
};

class WorkspaceTopicSource final : public TopicSource {
 public:
  WorkspaceTopicSource(const workspace::Workspace& ws, std::shared_ptr<const TopicDocs> docs)
      : ws_(ws), docs_(std::move(docs)), memo_(std::make_shared<ka::MetadataMemo>()) {}
  std::unique_ptr<TopicDatabase> snapshot() const override {
    return std::make_unique<WorkspaceTopicDb>(ws_, docs_, memo_);
  }

 private:
  const workspace::Workspace& ws_;
  std::shared_ptr<const TopicDocs> docs_;
  // A build's database is frozen while its snapshots live: its pages
  // share the symbol texts.
  std::shared_ptr<ka::MetadataMemo> memo_;
};

}  // namespace

std::shared_ptr<const TopicSource> make_workspace_topic_source(const workspace::Workspace& workspace,
                                                               std::shared_ptr<const TopicDocs> docs) {
  return std::make_shared<WorkspaceTopicSource>(workspace, std::move(docs));
}

}  // namespace lumenar::render
