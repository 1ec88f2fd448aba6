#pragma once
// Databases and inputs the database's tests share.

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "korvex/db/inputs.h"
#include "korvex/db/root_database.h"
#include "platform/fs/memory_file_system.h"

namespace korvex::db::testing {

// A database over files in memory; relative paths are taken from `cwd`.
inline RootDatabase memory_database(std::shared_ptr<platform::fs::MemoryFileSystem> fs, std::string cwd = "/") {
  DatabaseOptions o;
  o.file_system = std::move(fs);
  o.current_dir = std::move(cwd);
  return RootDatabase::create(std::move(o));
}

// A build configuration with the given properties.
inline BuildConfiguration config(std::string_view name, env::Platform platform,
                                 std::initializer_list<std::pair<std::string, std::string>> props) {
  BuildConfiguration c;
  c.name = wisp::WispText(name);
  c.platform = platform;
  for (const auto& [k, v] : props) c.properties.insert_or_assign(k, v);
  return c;
}

}  // namespace korvex::db::testing
