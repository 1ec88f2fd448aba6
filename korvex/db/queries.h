#pragma once
// The database's access methods of its derived queries, one set per line of
// derived_queries.h:
//   fetch_X     the value for a key, computed or reused (a recorded read);
//   set_X       a value from outside any query, in a write of its own;
//   evict_X     drops a computed value, keeping its revisions (a write);
//   specify_X   (assignable queries only) the value of a record the running
//               query created in its current run.
// Values are references into memos, valid while the caller's handle lives
// and no write intervenes.

#include "korvex/db/derived_queries.h"
#include "korvex/db/project_model.h"

namespace korvex::db {

#define KORVEX_DB_SPECIFY_true(name, K, V) void specify_##name(RootDatabase& db, const K& key, V value);
#define KORVEX_DB_SPECIFY_false(name, K, V)
#define KORVEX_DB_ACCESS(name, K, V, EQ, ASSIGN, RECORD)            \
  const V& fetch_##name(RootDatabase& db, const K& key);            \
  void set_##name(RootDatabase& db, const K& key, V value);         \
  void evict_##name(RootDatabase& db, const K& key);                \
  KORVEX_DB_SPECIFY_##ASSIGN(name, K, V)
KORVEX_DB_DERIVED_QUERIES(KORVEX_DB_ACCESS)
#undef KORVEX_DB_ACCESS

// An editor's text of a file, set with set_SourceFile_text, is forgotten
// (in a write of its own): the text is read from disk again.
void unset_SourceFile_text(RootDatabase& db, SourceFile file);
// Whether the file's text was set from outside.
bool is_set_SourceFile_text(RootDatabase& db, SourceFile file);

// Files whose text was read from disk and whose size or modification time
// changed since are read again on their next use (one write, none when no
// file changed); a text set from the editor is left alone. Returns the files.
std::vector<SourceFile> reread_changed_files(RootDatabase& db);

}  // namespace korvex::db
