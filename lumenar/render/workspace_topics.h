#pragma once
// Topic pages over the workspace's analysis host: each snapshot names the
// producer's targets and builds page metadata with the metadata builder.

#include <memory>
#include <string>

#include "korvex/analysis/doc_lookup.h"
#include "korvex/analysis/member_walk.h"
#include "lumenar/render/build_context.h"

namespace lumenar::workspace {
struct Workspace;
}

namespace lumenar::render {

// What the metadata builder reads of a documentation run: its comments and
// its relation maps. Shared read-only by every topic thread.
struct TopicDocs {
  std::shared_ptr<const korvex::analysis::DocLookup> docs;
  korvex::analysis::SymRelationMap derived_types;
  korvex::analysis::SymRelationMap implemented_by;
  korvex::analysis::SymRelationMap implements;
};

// Package and unit pages are listed in "toc-packages" and their unit's
// script; a symbol page in the script of its unit.
std::shared_ptr<const TopicSource> make_workspace_topic_source(const workspace::Workspace& workspace,
                                                               std::shared_ptr<const TopicDocs> docs);

}  // namespace lumenar::render
