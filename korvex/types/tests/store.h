#pragma once
// The stores the Db-based tests run against: the plain MemoryDb and, in a
// binary built with KORVEX_TYPES_TESTS_ENGINE (korvex/types' own tests when
// the database is built), the engine-bound Db. A store also sets up what
// the Db only reads (units, their tables, uses and files). Suites declared
// with KORVEX_TYPES_STORE_SUITE run every test once per store; a Builder
// made inside such a test uses that test's store.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korvex/source/source_map.h"
#include "korvex/types/db.h"
#include "korvex/types/memory_db.h"

namespace korvex::types::testing {

class Store {
 public:
  virtual ~Store() = default;
  virtual Db& db() = 0;
  virtual Unit create_unit(std::string name) = 0;
  virtual SymTable& unit_table(Unit unit) = 0;
  virtual void set_unit_uses(Unit unit, std::vector<Unit> uses) = 0;
  virtual void set_unit_intf(Unit unit, Unit intf) = 0;
  virtual void set_unit_doc_comment(Unit unit, Sym sym, DocRange range) = 0;
  virtual void set_unit_source_map(Unit unit, source::SourceMap map) = 0;
  virtual source::SourceFile add_file(std::string text) = 0;
  // How many computed query bodies have run.
  virtual size_t query_runs() const = 0;
};

struct StoreKind {
  std::string name;
  std::function<std::unique_ptr<Store>()> make;
};

#ifdef KORVEX_TYPES_TESTS_ENGINE
std::unique_ptr<Store> make_engine_store();  // engine_store.cpp
#endif

namespace detail {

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

inline const StoreKind*& current() {
  static const StoreKind* kind = nullptr;
  return kind;
}

}  // namespace detail

inline std::vector<StoreKind> store_kinds() {
  // Every store this test binary knows, MemoryDb first.
  std::vector<StoreKind> kinds{{"memory", [] { return std::unique_ptr<Store>(new detail::MemoryStore()); }}};
#ifdef KORVEX_TYPES_TESTS_ENGINE
  kinds.push_back({"engine", [] { return make_engine_store(); }});
#endif
  return kinds;
}

// The store of the running parameterised test; MemoryDb outside one.
inline const StoreKind& current_store_kind() {
  static const StoreKind kMemory = store_kinds().front();
  return detail::current() != nullptr ? *detail::current() : kMemory;
}

class StoreTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  // Set before the derived fixture's members are built.
  StoreTest() { detail::current() = &GetParam(); }
  ~StoreTest() override { detail::current() = nullptr; }
};

}  // namespace korvex::types::testing

#define KORVEX_TYPES_STORE_SUITE(Suite)                                                             \
  class Suite : public ::korvex::types::testing::StoreTest {};                                     \
  INSTANTIATE_TEST_SUITE_P(Stores, Suite, ::testing::ValuesIn(::korvex::types::testing::store_kinds()), \
                           [](const auto& info) { return info.param.name; })
