// The engine-bound store: a database whose records are created inside one
// running query, as the analyser creates them inside a unit query.
#ifdef KORVEX_TYPES_TESTS_ENGINE

#include <memory>
#include <string>
#include <utility>

#include "korvex/db/file_text.h"
#include "korvex/db/records.h"
#include "korvex/db/root_database.h"
#include "korvex/db/types_db.h"
#include "korvex/db/unit_record.h"
#include "korvex/types/tests/store.h"
#include "platform/fs/memory_file_system.h"

namespace korvex::types::testing {
namespace {

using db::RootDatabase;

RootDatabase open(std::shared_ptr<platform::fs::MemoryFileSystem> fs) {
  db::DatabaseOptions options;
  options.file_system = std::move(fs);
  return RootDatabase::create(std::move(options));
}

class EngineStore final : public Store {
 public:
  EngineStore()
      : fs_(std::make_shared<platform::fs::MemoryFileSystem>()),
        root_(open(fs_)),
        types_(root_),
        frame_(root_.runtime().local_state().push_query(engine::DatabaseKeyIndex::make(
            engine::Id(1), engine::ingredient_index(engine::Query::parse_state)))) {}

  Db& db() override { return types_; }

  Unit create_unit(std::string name) override {
    // A package of its own keeps equal names apart.
    const db::UnitInfo info =
        root_.intern_unit_info(db::UnitInfoData{db::UnitOrigin{}, wisp::WispText(name), db::Package(++units_made_), false});
    db::UnitData data;
    data.info = info;
    const Unit unit = root_.new_unit(std::move(data));
    // The `unit` query of a used unit answers the unit created here, as
    // a value set from outside (no parse runs).
    store_input(engine::Query::unit, engine::as_id(info), unit);
    return unit;
  }

  SymTable& unit_table(Unit unit) override { return modify(unit).symtable; }

  void set_unit_uses(Unit unit, std::vector<Unit> uses) override {
    std::vector<db::UnitInfo> infos;
    for (Unit u : uses) infos.push_back(root_.unit_fields(u).info);
    modify(unit).uses = std::move(infos);
  }

  void set_unit_intf(Unit unit, Unit intf) override { db::unit::specify_intf(root_, unit, intf); }

  void set_unit_doc_comment(Unit unit, Sym sym, DocRange range) override {
    modify(unit).doc_comments.set(sym, db::CommentRange{range.pos, range.len});
  }

  void set_unit_source_map(Unit unit, source::SourceMap map) override {
    db::unit::specify_source_map(root_, unit, std::move(map));
  }

  source::SourceFile add_file(std::string text) override {
    const std::string path = "/korvex-types-tests/file" + std::to_string(++files_made_) + ".pas";
    fs_->add_file(path, {});
    const source::SourceFile file = root_.intern_source_file(path);
    // The text as given, bytes and all, as an editor would set it.
    store_input(engine::Query::SourceFile_text, engine::as_id(file), db::FileText::held(std::move(text)));
    return file;
  }

  size_t query_runs() const override { return types_.query_runs(); }

 private:
  // A query value as a set input would be, without the new revision a
  // write would open in the middle of the running query.
  template <class V>
  void store_input(engine::Query q, engine::Id key, V value) {
    engine::Runtime& rt = root_.runtime();
    engine::QueryRevisions revs{engine::BaseInput{}, rt.current_revision(), engine::Durability::Low};
    root_.storage().query(q).store_memo<V>(
        key, std::make_unique<engine::Memo<V>>(std::move(value), std::move(revs), rt.current_revision()));
  }

  db::UnitData& modify(Unit unit) {
    return root_.storage().tracked(engine::Tracked::Unit).modify_tracked<db::UnitData>(root_.runtime(),
                                                                                       engine::as_id(unit));
  }

  std::shared_ptr<platform::fs::MemoryFileSystem> fs_;
  RootDatabase root_;
  db::TypesDb types_;
  engine::ActiveQueryGuard frame_;
  uint32_t units_made_ = 0;
  uint32_t files_made_ = 0;
};

}  // namespace

std::unique_ptr<Store> make_engine_store() { return std::make_unique<EngineStore>(); }

}  // namespace korvex::types::testing

#endif
