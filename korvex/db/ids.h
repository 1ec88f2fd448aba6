#pragma once
// Ids of the database's own records and inputs. Symbol and type ids live in
// korvex/types, the source-file id in korvex/source.

#include "korvex/source/source_file.h"
#include "korvex/types/ids.h"
#include "support/core/id.h"

namespace korvex::db {

using source::SourceFile;
using types::SymName;
using types::Unit;

using Project = support::Id<struct ProjectIdTag>;          // keyed input
using Package = support::Id<struct PackageIdTag>;          // tracked
using UnitModule = support::Id<struct UnitModuleIdTag>;    // tracked
using UnitRef = support::Id<struct UnitRefIdTag>;          // interned
using UnitInfo = support::Id<struct UnitInfoIdTag>;        // interned
using NameEntry = support::Id<struct NameEntryIdTag>;      // interned
using DirPath = support::Id<struct DirPathIdTag>;          // interned

}  // namespace korvex::db
