/*
 * Lists the stores that parameterised tests can run on and tracks which kind the running test
 * uses. The StoreTest constructor publishes a pointer to its parameter, current_store_kind reads
 * it, and the destructor clears it.
 */
#include "korvex/types/tests/store.h"


#include "korvex/types/memory_db.h"

namespace korvex::types::testing {

#ifdef KORVEX_TYPES_TESTS_ENGINE
std::unique_ptr<Store> make_engine_store();  // engine_store.cpp
#endif

namespace {

class MemoryStore final : public Store {
 public:
  Db& db() override { return db_; }
  Unit create_unit(std::string name) override { return db_.create_unit(std::move(name)); }
  SymTable& unit_table(Unit unit) override { return db_.unit_table(unit); }
  void set_unit_uses(Unit unit, std::vector<Unit> uses) override { db_.set_unit_uses(unit, std::move(uses)); }
  void set_unit_intf(Unit unit, Unit intf) override { db_.set_unit_intf(unit, intf); }
  void set_unit_doc_comment(Unit unit, Sym sym, DocRange range) override {
    db_.set_unit_doc_comment(unit, sym, range);
  }
  void set_unit_source_map(Unit unit, source::SourceMap map) override {
    db_.set_unit_source_map(unit, std::move(map));
  }
  source::SourceFile add_file(std::string text) override { return db_.add_file(std::move(text)); }
  size_t query_runs() const override { return db_.query_runs(); }

 private:
  MemoryDb db_;
};

// Handing out a reference to the pointer lets the fixture assign it. Null means that no StoreTest
// is alive, and the pointer does not own the kind it points to.
const StoreKind*& current() {
  static const StoreKind* kind = nullptr;
  return kind;
}

}  // namespace

std::vector<StoreKind> store_kinds() {
  std::vector<StoreKind> kinds{{"memory", [] { return std::unique_ptr<Store>(new MemoryStore()); }}};
#ifdef KORVEX_TYPES_TESTS_ENGINE
  kinds.push_back({"engine", [] { return make_engine_store(); }});
#endif
  return kinds;
}

const StoreKind& current_store_kind() {
  // The list from store_kinds is a temporary, so its first element is copied into a static. A
  // reference straight into the list would dangle.
  static const StoreKind kMemory = store_kinds().front();
  return current() != nullptr ? *current() : kMemory;
}

StoreTest::StoreTest() { current() = &GetParam(); }
StoreTest::~StoreTest() { current() = nullptr; }

}  // namespace korvex::types::testing
