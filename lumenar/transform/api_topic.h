#pragma once
// The metadata builder bound to the "API Documentation" writer: a topic's
// `SymbolMetadata` as the `ApiTopic` the writer reads, and the builder
// behind `TopicMetadataSource`.

#include <cstdint>
#include <memory>
#include <string_view>

#include "korvex/analysis/doc_lookup.h"
#include "korvex/analysis/metadata_builder.h"
#include "korvex/analysis/symbol_metadata.h"
#include "korvex/db/types_db.h"
#include "lumenar/transform/api_xml.h"

namespace lumenar::transform {

ApiTopic api_topic_from_metadata(const korvex::analysis::SymbolMetadata& metadata);

// Builds over one snapshot (`db`) with the run's comments and relation
// maps, all borrowed for the source's lifetime.
class BuilderTopicSource final : public TopicMetadataSource {
 public:
  BuilderTopicSource(korvex::db::TypesDb& db, const korvex::analysis::DocLookup& docs,
                     korvex::analysis::MetadataRelations relations, bool inheritance_details)
      : db_(db), builder_(docs, relations, inheritance_details) {}
  support::Result<ApiTopic> prepare(std::string_view title, uint16_t option_mask) override;
  support::Result<ApiTopic> build_symbol(uint32_t symbol, uint16_t option_mask) override;

 private:
  korvex::db::TypesDb& db_;
  korvex::analysis::MetadataBuilder builder_;
};

// A factory for `ApiDocumentationContext::make_builder` over those inputs.
TopicMetadataFactory builder_topic_factory(korvex::db::TypesDb& db, const korvex::analysis::DocLookup& docs,
                                           korvex::analysis::MetadataRelations relations);

}  // namespace lumenar::transform
