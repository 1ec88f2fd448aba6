// The operations of RootDatabase that lead to one ingredient's table:
// intern/lookup for interned values, new/fields/key for tracked records,
// and the Project input and singletons. Each finds its table by kind and
// local index in the engine's storage.

#include <utility>

#include "korvex/db/inputs.h"
#include "korvex/db/intern_traits.h"
#include "korvex/db/records.h"
#include "korvex/db/root_database.h"
#include "korvex/db/unit_record.h"
#include "korvex/engine/input_ops.h"
#include "korvex/types/records.h"

namespace korvex::db {

using engine::Input;
using engine::Interned;
using engine::Singleton;
using engine::Tracked;

namespace {

// T is deduced from the argument, so the type of the caller's value is the type handed to the
// table. Key appears only in the return type and has to be spelled out. Nothing here ties `table`,
// Key and T together at compile time, so each caller must name a matching set of three.
template <class Key, class T>
Key intern_in(RootDatabase& db, Interned table, T value) {
  return engine::from_id<Key>(db.storage().interned(table).intern(db.runtime(), std::move(value)));
}

// The template parameters are in the opposite order to intern_in: T is named by the caller and Key
// is deduced from the id. T has to be the type that was interned into the same table.
template <class T, class Key>
const T& lookup_in(RootDatabase& db, Interned table, Key id) {
  return db.storage().interned(table).lookup<T>(db.runtime(), engine::as_id(id));
}

template <class Key, class T>
Key create_in(RootDatabase& db, Tracked table, T fields) {
  return engine::from_id<Key>(db.storage().tracked(table).create_tracked(db.runtime(), std::move(fields)));
}

template <class T, class Key>
const T& fields_in(RootDatabase& db, Tracked table, Key id) {
  return db.storage().tracked(table).fields<T>(db.runtime(), engine::as_id(id));
}

// Takes neither the record type nor the runtime, unlike fields_in, and works on a const database,
// which lets the generated _key members be const.
template <class Key>
engine::DatabaseKeyIndex key_in(const RootDatabase& db, Tracked table, Key id) {
  return db.storage().tracked(table).key(engine::as_id(id));
}

}  // namespace

// ---- interned ----

SymName RootDatabase::intern_sym_name(wisp::WispText text) {
  // The text is wrapped in SymNameText here and unwrapped by the lookup. Symbol keys also hold
  // text but go bare into a table of their own, so the two lookups must name different types and
  // their ids are not interchangeable.
  return intern_in<SymName>(*this, Interned::SymName, SymNameText{std::move(text)});
}
const wisp::WispText& RootDatabase::lookup_sym_name(SymName id) {
  return lookup_in<SymNameText>(*this, Interned::SymName, id).text;
}

NameEntry RootDatabase::intern_name_entry(NameEntryData value) {
  return intern_in<NameEntry>(*this, Interned::NameEntry, std::move(value));
}
const NameEntryData& RootDatabase::lookup_name_entry(NameEntry id) {
  return lookup_in<NameEntryData>(*this, Interned::NameEntry, id);
}

UnitRef RootDatabase::intern_unit_ref(UnitRefData value) {
  return intern_in<UnitRef>(*this, Interned::UnitRef, std::move(value));
}
const UnitRefData& RootDatabase::lookup_unit_ref(UnitRef id) {
  return lookup_in<UnitRefData>(*this, Interned::UnitRef, id);
}

UnitInfo RootDatabase::intern_unit_info(UnitInfoData value) {
  return intern_in<UnitInfo>(*this, Interned::UnitInfo, std::move(value));
}
const UnitInfoData& RootDatabase::lookup_unit_info(UnitInfo id) {
  return lookup_in<UnitInfoData>(*this, Interned::UnitInfo, id);
}

// The vector itself is the interned value, with no record around it; a list without items takes
// the same path.
types::TypeArgs RootDatabase::intern_type_args(std::vector<types::Ty> items) {
  return intern_in<types::TypeArgs>(*this, Interned::TypeArgs, std::move(items));
}
const std::vector<types::Ty>& RootDatabase::lookup_type_args(types::TypeArgs id) {
  return lookup_in<std::vector<types::Ty>>(*this, Interned::TypeArgs, id);
}

types::SymKey RootDatabase::intern_sym_key(wisp::WispText text) {
  return intern_in<types::SymKey>(*this, Interned::SymKey, std::move(text));
}
const wisp::WispText& RootDatabase::lookup_sym_key(types::SymKey id) {
  return lookup_in<wisp::WispText>(*this, Interned::SymKey, id);
}

DirPath RootDatabase::intern_dir_path(DirPathData value) {
  return intern_in<DirPath>(*this, Interned::DirPath, std::move(value));
}
const DirPathData& RootDatabase::lookup_dir_path(DirPath id) {
  return lookup_in<DirPathData>(*this, Interned::DirPath, id);
}

types::GenericInstance RootDatabase::intern_generic_instance(types::GenericInstanceData value) {
  return intern_in<types::GenericInstance>(*this, Interned::GenericInstance, std::move(value));
}
const types::GenericInstanceData& RootDatabase::lookup_generic_instance(types::GenericInstance id) {
  return lookup_in<types::GenericInstanceData>(*this, Interned::GenericInstance, id);
}

// ---- tracked ----

#define KORVEX_DB_TRACKED_OPS(Key, Table, snake, Fields)                                                 \
  Key RootDatabase::new_##snake(Fields fields) { return create_in<Key>(*this, Tracked::Table, std::move(fields)); } \
  const Fields& RootDatabase::snake##_fields(Key id) { return fields_in<Fields>(*this, Tracked::Table, id); }        \
  engine::DatabaseKeyIndex RootDatabase::snake##_key(Key id) const { return key_in(*this, Tracked::Table, id); }

// Each line defines three members; this one gives new_package, package_fields and package_key.
// Table is passed apart from Key because Key may be qualified: types::Sym could not follow
// `Tracked::`, while the plain Sym can. The lines take no semicolon, since the expansion ends with
// a function body.
KORVEX_DB_TRACKED_OPS(Package, Package, package, PackageData)
KORVEX_DB_TRACKED_OPS(Unit, Unit, unit, UnitData)
KORVEX_DB_TRACKED_OPS(UnitModule, UnitModule, unit_module, UnitModuleData)
KORVEX_DB_TRACKED_OPS(types::Sym, Sym, sym, types::SymData)
KORVEX_DB_TRACKED_OPS(types::Ty, Ty, ty, types::TyRecord)
KORVEX_DB_TRACKED_OPS(types::ObjectDef, ObjectDef, object_def, types::ObjectDefData)
KORVEX_DB_TRACKED_OPS(types::ProcDef, ProcDef, proc_def, types::ProcDefData)
KORVEX_DB_TRACKED_OPS(types::EnumDef, EnumDef, enum_def, types::EnumDefData)

#undef KORVEX_DB_TRACKED_OPS

// ---- the Project input and the singletons ----

Project RootDatabase::new_project(ProjectData fields) {
  // Before `::` the name `engine` can only mean a namespace or type, so it finds the namespace,
  // while `engine()` calls the member function.
  return engine::from_id<Project>(engine::new_input(engine(), Input::Project, std::move(fields), kSettingDurability));
}
const ProjectData& RootDatabase::project_fields(Project id) {
  return engine::input_fields<ProjectData>(engine(), Input::Project, engine::as_id(id)).fields;
}
engine::InputSetter RootDatabase::project_setter(Project id) {
  engine::InputSetter setter = engine::input_setter(engine(), Input::Project, engine::as_id(id));
  // The durability is set before the setter is handed out, so a caller's write uses the same one
  // as new_project. No field changes in this function.
  setter.with_durability(kSettingDurability);
  return setter;
}

const EnvOptions& RootDatabase::env_options() {
  // There is no empty fallback as in project_group: the options must have been set before they are
  // read here.
  return engine::singleton_value<EnvOptions>(engine(), Singleton::EnvOptions);
}
void RootDatabase::set_env_options(EnvOptions options) {
  engine::set_singleton(engine(), Singleton::EnvOptions, std::move(options), kSettingDurability);
}

const ProjectList& RootDatabase::project_group() {
  // The result is a reference, so the fallback needs static storage to outlive the call. Until
  // set_project_group has run, callers get this empty list and cannot tell it from a group that
  // was set to no projects.
  static const ProjectList kEmpty;
  const ProjectList* v = engine::try_singleton_value<ProjectList>(engine(), Singleton::ProjectGroup);
  return v != nullptr ? *v : kEmpty;
}
void RootDatabase::set_project_group(ProjectList projects) {
  engine::set_singleton(engine(), Singleton::ProjectGroup, std::move(projects), kSettingDurability);
}

const OpenFileSet& RootDatabase::open_files() {
  static const OpenFileSet kEmpty;
  const OpenFileSet* v = engine::try_singleton_value<OpenFileSet>(engine(), Singleton::OpenFiles);
  return v != nullptr ? *v : kEmpty;
}
// Replaces the whole set. To add one file, a caller has to copy the present set, insert the file
// and pass the result.
void RootDatabase::set_open_files(OpenFileSet files) {
  engine::set_singleton(engine(), Singleton::OpenFiles, std::move(files), kSettingDurability);
}

}  // namespace korvex::db
