#pragma once
// One unit and one include file in memory, read through the database with
// the real parser and analyser behind it, as the front end's tests do.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/kibitz.h"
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

// The unit of the code-insight targets with its cursor set: byte 0 picks
// the mode, byte 1 the offset (as a share of the unit's length); the rest
// is the unit, a separator line, and the include file. The input must hold
// at least three bytes.
struct CursorUnit {
  korvex::db::KibitzMode mode;
  FrontUnit f;
  korvex::db::UnitInfo info;

  CursorUnit(const uint8_t* data, size_t size)
      : CursorUnit(data, split_parts(as_text(data + 2, size - 2), 2)) {}

  // The unit analysed under the cursor: the record the parse left there,
  // none when it never reached the cursor.
  std::optional<korvex::db::KibitzResult> parse() {
    try {
      (void)korvex::db::cursor_parse(f.db, info);
    } catch (korvex::db::KibitzResult& result) {
      return std::move(result);
    }
    return std::nullopt;
  }

 private:
  CursorUnit(const uint8_t* data, const std::vector<std::string_view>& parts)
      : mode(static_cast<korvex::db::KibitzMode>(data[0] % 7)), f(parts[0], parts[1]), info(f.unit_a()) {
    const korvex::db::SourceFile file = korvex::db::unit_info::source_file(f.db, info);
    const auto offset = static_cast<uint32_t>(parts[0].size() * data[1] / 255);
    f.db.set_kibitz(korvex::db::Kibitz{mode, info, {file, offset}});
  }
};

}  // namespace fuzz
