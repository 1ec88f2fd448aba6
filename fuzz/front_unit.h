#pragma once
// One unit and one include file in memory, read through the database with
// the real parser and analyser behind it, as the front end's tests do.

#include <memory>
#include <string>
#include <string_view>

#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/queries.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/views.h"
#include "korvex/front/database_front_end.h"
#include "platform/fs/memory_file_system.h"

namespace fuzz {

struct FrontUnit {
  korvex::db::RootDatabase db;
  korvex::db::Package global;

  // `unit` is /c/A.pas, `include` /c/Inc.inc.
  FrontUnit(std::string_view unit, std::string_view include) : db(create(unit, include)) {
    korvex::front::install_front_end(db);
    korvex::db::EnvOptions env;
    env.library_paths.search_path = {"/c"};
    korvex::db::env_options::set(db, env);
    global = korvex::db::new_error_package(
        db, korvex::db::sym_name::intern(db, wisp::WispText(korvex::db::kGlobalPackageName)));
  }

  korvex::db::UnitInfo unit_a() { return korvex::db::resolve_unit_name(db, global, "A"); }

  static korvex::db::RootDatabase create(std::string_view unit, std::string_view include) {
    auto fs = std::make_shared<platform::fs::MemoryFileSystem>();
    fs->add_file("/c/A.pas", std::string(unit));
    fs->add_file("/c/Inc.inc", std::string(include));
    korvex::db::DatabaseOptions o;
    o.file_system = fs;
    o.current_dir = "/";
    return korvex::db::RootDatabase::create(std::move(o));
  }
};

}  // namespace fuzz
