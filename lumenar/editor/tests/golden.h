/*
 * Turns lists of text edits into stable, line-based text and compares such text with a stored
 * file. dump_edits combines the bare file name, the range and the escaped replacement of each
 * edit, in the order given; expect_golden then checks the result, or writes it in update mode.
 */
#pragma once
// Golden texts under testdata/; LUMENAR_UPDATE_GOLDENS=1 rewrites them.
// Edits are dumped one per line as "file:line:col-line:col text", the
// text with its line breaks and backslashes escaped.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "korvex/db/root_database.h"
#include "korvex/db/views.h"
#include "lumenar/editor/comment_edits.h"
#include "lumenar/editor/tests/docs_fixture.h"

namespace lumenar::editor::testing {

// Backslashes are escaped too, so that the two cases stay distinct: a line break becomes \n, while
// a backslash followed by the letter n becomes \\n.
inline std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

inline std::string dump_edit(const std::string& file, const DocTextEdit& e) {
  return file + ":" + std::to_string(e.range.start_line) + ":" + std::to_string(e.range.start_col) + "-" +
         std::to_string(e.range.end_line) + ":" + std::to_string(e.range.end_col) + " " + escaped(e.new_text) + "\n";
}

// Drops the folder, so a dump is the same wherever the files lie.
inline std::string file_name(korvex::db::RootDatabase& db, korvex::db::SourceFile file) {
  return std::filesystem::path(korvex::db::source_file::path(db, file)).filename().string();
}

inline std::string dump_edits(korvex::db::RootDatabase& db, const std::vector<FileTextEdit>& edits) {
  std::string out;
  for (const FileTextEdit& e : edits) out += dump_edit(file_name(db, e.file), e.edit);
  return out;
}

inline void expect_golden(const std::string& name, const std::string& text) {
  const std::string path = std::string(LUMENAR_TESTDATA_DIR) + "/" + name;
  if (const char* update = std::getenv("LUMENAR_UPDATE_GOLDENS"); update && std::string(update) == "1") {
    // write_text does not create folders, so a golden in a new subfolder needs this first.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    write_text(path, text);
    return;
  }
  // read_text gives an empty string for a missing file; this check names the real cause instead of
  // showing a difference against nothing. Being fatal, it ends this function but not the calling
  // test.
  ASSERT_TRUE(std::filesystem::exists(path)) << "missing golden file " << path;
  EXPECT_EQ(read_text(path), text) << "golden " << name;
}

}  // namespace lumenar::editor::testing
