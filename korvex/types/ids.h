#pragma once
// Ids of the semantic records. Every record is a 32-bit id (slot index plus
// one); 0 in an optional id field means none.

#include "support/core/id.h"

namespace korvex::types {

// Tracked records: created by the running query, read by id.
using Sym = support::Id<struct SymIdTag>;
using Ty = support::Id<struct TyIdTag>;
using ObjectDef = support::Id<struct ObjectDefIdTag>;
using ProcDef = support::Id<struct ProcDefIdTag>;
using EnumDef = support::Id<struct EnumDefIdTag>;

// Interned values: equal values share one id.
using SymName = support::Id<struct SymNameIdTag>;
using SymKey = support::Id<struct SymKeyIdTag>;
using TypeArgs = support::Id<struct TypeArgsIdTag>;
using GenericInstance = support::Id<struct GenericInstanceIdTag>;

// The database's unit record; only its id passes through this layer.
using Unit = support::Id<struct UnitIdTag>;

}  // namespace korvex::types

#include "korvex/types/id_format.h"
