#pragma once
// Ids of the database's own records and inputs. Symbol and type ids live in
// korvex/types, the source-file id in korvex/source.

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

#include "korvex/source/source_file.h"
#include "korvex/types/ids.h"
#include "support/core/id.h"

namespace korvex::db {

using source::SourceFile;
using types::EnumDef;
using types::GenericInstance;
using types::ObjectDef;
using types::ProcDef;
using types::Sym;
using types::SymKey;
using types::SymName;
using types::Ty;
using types::TypeArgs;
using types::Unit;

using Project = support::Id<struct ProjectIdTag>;          // keyed input
using Package = support::Id<struct PackageIdTag>;          // tracked
using UnitModule = support::Id<struct UnitModuleIdTag>;    // tracked
using UnitRef = support::Id<struct UnitRefIdTag>;          // interned
using UnitInfo = support::Id<struct UnitInfoIdTag>;        // interned
using NameEntry = support::Id<struct NameEntryIdTag>;      // interned
using DirPath = support::Id<struct DirPathIdTag>;          // interned

// Values of the ProjectGroup and OpenFiles singletons.
using ProjectList = std::vector<Project>;
struct SourceFileHash {
  size_t operator()(SourceFile f) const { return std::hash<uint32_t>{}(f.value); }
};
using OpenFileSet = std::unordered_set<SourceFile, SourceFileHash>;

}  // namespace korvex::db
