/*
 * Tests applying a server's workspace edit to the IDE's editors. Line and character positions
 * become byte offsets through a line map, the edits for one file are merged and checked, and only
 * then are buffers written, with one undo step per changed document. An edit that is refused or
 * fails halfway must leave the open buffers as they were. TServerDocumentTexts supplies the text
 * the server last received, and a buffer that differs from it is refused, since the server's
 * positions would not fit it.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extension/jsonrpc/file_uri.h"
#include "platform/fs/memory_file_system.h"
#include "extension/tessel/server_texts.h"
#include "extension/tessel/workspace_edit.h"
#include "platform/ide/fake_ide.h"

namespace workspace_edit_test {

using namespace extension::tessel;
namespace jsonrpc = extension::jsonrpc;
namespace pide = platform::ide;

// Lines count from 1 here and from 0 on the wire, while characters count bytes from 0. The end is
// exclusive: Edit(1, 0, 1, 1, "A") replaces the first byte of the text.
jsonrpc::TTextEdit Edit(int sl, int sc, int el, int ec, std::string text) {
  return {jsonrpc::TRange::Create(sl, sc, el, ec), std::move(text)};
}

TEST(WorkspaceEdit, LineMaps) {
  struct Case {
    std::string text;
    std::vector<int64_t> starts;
  };
  // A start is the byte offset of a line. CR LF is one break and a lone CR is a break of its own:
  // in "a\r\r\nb" the CR at 1 starts a line at 2, and the CR LF at 2 and 3 starts one at 4. A
  // break at the very end adds no start, so "\n\n" gives 0 and 1, and an empty text still has one
  // line.
  const Case cases[] = {{"abc", {0}},        {"a\nb", {0, 2}}, {"a\r\nb\r\n", {0, 3}},
                        {"a\rb", {0, 2}},    {"", {0}},        {"\n\n", {0, 1}},
                        {"a\r\r\nb", {0, 2, 4}}};
  for (const auto& c : cases) EXPECT_EQ(TLineMap::Create(c.text).LineStarts, c.starts) << c.text;
  // The first line break decides, whatever follows it. A text with no break does not count as LF.
  EXPECT_TRUE(UsesLfLineBreaks("ab\ncd\r\n"));
  EXPECT_FALSE(UsesLfLineBreaks("ab\r\ncd\n"));
  EXPECT_FALSE(UsesLfLineBreaks("ab\rcd\n"));
  EXPECT_FALSE(UsesLfLineBreaks("abcd"));
  // Line 2 (1 on the wire), character 1 of "ab\ncd" is byte 4.
  const std::vector<jsonrpc::TTextEdit> edits{Edit(2, 1, 2, 1, "X")};
  EXPECT_EQ(ConvertToHostEdits("ab\ncd", edits).at(0).Position, 4);
}

// One document change: a file and its edits.
struct Change {
  // Either a path with a drive letter or a string that MakeEdit passes on unchanged as the
  // document's URI.
  std::string file;
  std::vector<jsonrpc::TTextEdit> edits;
};

// The cases fill these fields by position, so their order must not change.
struct FileSetup {
  std::string text;
  // When false, the file exists only on the disk and applying the edit has to open it.
  bool open = true;
  std::optional<std::string> typed;     // the user changed the buffer afterwards
  std::optional<std::string> recorded;  // what the server last received, when it was sent
};

jsonrpc::TWorkspaceEdit MakeEdit(const std::vector<Change>& changes) {
  jsonrpc::TWorkspaceEdit edit;
  for (const auto& c : changes) {
    jsonrpc::TTextDocumentEdit doc;
    // A colon at index 1 marks a drive letter, so "C:\\src\\a.pas" is turned into a file URI. In
    // "untitled:a.pas" the colon is at index 8, and the string goes through as it is.
    doc.TextDocument = jsonrpc::TVersionedTextDocumentIdentifier::Create(
        c.file.find(':') == 1 ? jsonrpc::FilePathToUri(c.file) : c.file, 0);
    doc.Edits = c.edits;
    edit.DocumentChanges.push_back(std::move(doc));
  }
  return edit;
}

const std::string kA = "C:\\src\\a.pas";
const std::string kB = "C:\\src\\b.pas";

// Each case runs in a fresh IDE and either applies completely, and can then be undone, or is
// refused with an exact message and no write.
TEST(WorkspaceEdit, AppliesAndRefusesWhole) {
  struct Case {
    const char* name;
    std::map<std::string, FileSetup> files;
    std::vector<Change> changes;
    std::map<std::string, std::string> expected;  // empty when refused
    // An empty message means that the edit must be applied; otherwise it must be refused with just
    // this text.
    std::string error;
  };
  const Case cases[] = {
      {"offset of a position", {{kA, {"ab\ncd"}}}, {{kA, {Edit(2, 1, 2, 1, "X")}}}, {{kA, "ab\ncXd"}}, ""},
      {"CR LF into an LF buffer", {{kA, {"a\nb"}}}, {{kA, {Edit(1, 0, 1, 1, "x\r\ny")}}}, {{kA, "x\ny\nb"}}, ""},
      {"CR LF into a CR LF buffer", {{kA, {"a\r\nb"}}}, {{kA, {Edit(1, 0, 1, 1, "x\r\ny")}}}, {{kA, "x\r\ny\r\nb"}}, ""},
      {"descending edits", {{kA, {"abcdef"}}}, {{kA, {Edit(1, 4, 1, 5, "E"), Edit(1, 0, 1, 1, "A")}}},
       {{kA, "AbcdEf"}}, ""},
      {"delete before insert at one position", {{kA, {"abcdef"}}},
       {{kA, {Edit(1, 2, 1, 2, "X"), Edit(1, 2, 1, 4, "")}}}, {{kA, "abXef"}}, ""},
      {"replace then insert at one position", {{kA, {"abcdef"}}},
       {{kA, {Edit(1, 2, 1, 2, "X"), Edit(1, 2, 1, 4, "R")}}}, {{kA, "abRXef"}}, ""},
      {"inserts at one position keep their order", {{kA, {"ab"}}},
       {{kA, {Edit(1, 1, 1, 1, "1"), Edit(1, 1, 1, 1, "2")}}}, {{kA, "a12b"}}, ""},
      {"two files", {{kA, {"aaa"}}, {kB, {"bbb"}}}, {{kA, {Edit(1, 0, 1, 1, "A")}}, {kB, {Edit(1, 2, 1, 3, "B")}}},
       {{kA, "Aaa"}, {kB, "bbB"}}, ""},
      {"a closed file is opened", {{kB, {"unit b;", false}}}, {{kB, {Edit(1, 5, 1, 6, "c")}}}, {{kB, "unit c;"}}, ""},
      {"the line after a final line break is the end", {{kA, {"a\n"}}}, {{kA, {Edit(2, 0, 2, 0, "b")}}},
       {{kA, "a\nb"}}, ""},
      {"whole text", {{kA, {"a\r\nb\r\n"}}}, {{kA, {Edit(1, 0, 3, 0, "z")}}}, {{kA, "z"}}, ""},
      {"after a UTF-8 character", {{kA, {"\xC3\xA9\nx"}}}, {{kA, {Edit(1, 2, 1, 2, "!")}}}, {{kA, "\xC3\xA9!\nx"}}, ""},
      {"one file twice: merged, identical edits once", {{kA, {"abcdef"}}},
       {{kA, {Edit(1, 0, 1, 1, "A"), Edit(1, 3, 1, 3, "-")}}, {"c:\\SRC\\A.pas", {Edit(1, 0, 1, 1, "A"), Edit(1, 3, 1, 3, "-"), Edit(1, 5, 1, 6, "F")}}},
       {{kA, "Abc-deF"}}, ""},
      {"the recorded text counts, not the disk", {{kA, {"old", true, "new", "new"}}}, {{kA, {Edit(1, 0, 1, 1, "N")}}},
       {{kA, "New"}}, ""},
      {"no edits", {{kA, {"abc"}}}, {{kA, {}}}, {{kA, "abc"}}, ""},

      {"line past the end", {{kA, {"a\nb"}}}, {{kA, {Edit(3, 0, 3, 0, "x")}}}, {},
       "The workspace edit cannot be applied to \"C:\\src\\a.pas\" at line 3, character 0: line 3 is outside the "
       "text (2 lines)."},
      {"line before the start", {{kA, {"a"}}}, {{kA, {Edit(0, 0, 1, 0, "x")}}}, {},
       "The workspace edit cannot be applied to \"C:\\src\\a.pas\" at line 0, character 0: line 0 is outside the "
       "text (1 lines)."},
      {"character past the end of its line", {{kA, {"ab\ncd"}}}, {{kA, {Edit(1, 1, 1, 3, "")}}}, {},
       "The workspace edit cannot be applied to \"C:\\src\\a.pas\" at line 1, character 3: character 3 is outside "
       "line 1 (2 bytes)."},
      {"character on the line after the final break", {{kA, {"a\n"}}}, {{kA, {Edit(2, 1, 2, 1, "x")}}}, {},
       "The workspace edit cannot be applied to \"C:\\src\\a.pas\" at line 2, character 1: character 1 is outside "
       "line 2 (0 bytes)."},
      {"negative character", {{kA, {"ab"}}}, {{kA, {Edit(1, -1, 1, 0, "x")}}}, {},
       "The workspace edit cannot be applied to \"C:\\src\\a.pas\" at line 1, character -1: character -1 is outside "
       "line 1 (2 bytes)."},
      {"inside CR LF", {{kA, {"ab\r\ncd"}}}, {{kA, {Edit(1, 3, 2, 0, "")}}}, {},
       "The workspace edit cannot be applied to \"C:\\src\\a.pas\" at line 1, character 3: the position is inside a "
       "CR LF line break."},
      {"inside a UTF-8 sequence", {{kA, {"x\xE2\x82\xAC"}}}, {{kA, {Edit(1, 1, 1, 3, "")}}}, {},
       "The workspace edit cannot be applied to \"C:\\src\\a.pas\" at line 1, character 3: the position is inside a "
       "UTF-8 sequence."},
      {"start after end", {{kA, {"abc"}}}, {{kA, {Edit(1, 2, 1, 1, "")}}}, {},
       "The workspace edit cannot be applied to \"C:\\src\\a.pas\" at line 1, character 2: the range starts after "
       "its end."},
      {"overlapping ranges", {{kA, {"abcdef"}}}, {{kA, {Edit(1, 2, 1, 4, "y"), Edit(1, 0, 1, 3, "x")}}}, {},
       "The workspace edit cannot be applied to \"C:\\src\\a.pas\" at line 1, character 2: the edit overlaps the "
       "edit at line 1, character 0."},
      {"an insert inside a range", {{kA, {"abcdef"}}}, {{kA, {Edit(1, 1, 1, 4, ""), Edit(1, 2, 1, 2, "x")}}}, {},
       "The workspace edit cannot be applied to \"C:\\src\\a.pas\" at line 1, character 2: the edit overlaps the "
       "edit at line 1, character 1."},
      {"two entries that disagree", {{kA, {"abc"}}},
       {{kA, {Edit(1, 0, 1, 1, "A")}}, {kA, {Edit(1, 0, 1, 1, "Z")}}}, {},
       "The workspace edit cannot be applied to \"C:\\src\\a.pas\" at line 1, character 0: the edit overlaps the "
       "edit at line 1, character 0."},
      {"a buffer changed since the server received it", {{kA, {"abc", true, "abcd"}}}, {{kA, {Edit(1, 0, 1, 1, "A")}}},
       {}, "The workspace edit cannot be applied to \"C:\\src\\a.pas\": the editor's text is not the text the server "
           "last received."},
      {"a refusal in the second file leaves the first alone", {{kA, {"aaa"}}, {kB, {"bbb"}}},
       {{kA, {Edit(1, 0, 1, 1, "A")}}, {kB, {Edit(1, 4, 1, 4, "B")}}}, {},
       "The workspace edit cannot be applied to \"C:\\src\\b.pas\" at line 1, character 4: character 4 is outside "
       "line 1 (3 bytes)."},
      {"no file URI", {{kA, {"abc"}}}, {{"untitled:a.pas", {Edit(1, 0, 1, 1, "A")}}}, {},
       "The workspace edit cannot be applied to \"untitled:a.pas\": the document is no file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pide::FakeIde ide;
    TServerDocumentTexts server(ide.Disk());
    std::map<std::string, std::string> before;
    for (const auto& [file, setup] : c.files) {
      if (setup.open) {
        auto editor = ide.OpenFile(file, setup.text);
        // Typing changes the buffer but not the disk. Without a recorded text the server is taken
        // to hold the disk's version, so such a case is refused.
        if (setup.typed) editor->Type(*setup.typed);
      } else {
        ide.Disk().add_file(file, setup.text);
      }
      if (setup.recorded) server.Record(file, *setup.recorded);
      // The buffer's text just before the edit, typing included. An undo or a refusal has to lead
      // back to it.
      before[file] = setup.typed.value_or(setup.text);
    }
    const auto edit = MakeEdit(c.changes);
    if (c.error.empty()) {
      ApplyWorkspaceEdit(ide, edit, server);
      for (const auto& [file, text] : c.expected) {
        // For a file that was closed, an editor exists only if applying the edit opened it.
        auto editor = ide.FindEditor(file);
        ASSERT_NE(editor, nullptr) << file;
        EXPECT_EQ(editor->Text(), text);
        // One undoable step per changed document.
        EXPECT_EQ(editor->writes, text == before[file] ? 0 : 1);
        // Without a write there is no step of the edit to take back, and an undo could only reach
        // something older.
        if (text != before[file]) {
          editor->Undo();
          EXPECT_EQ(editor->Text(), before[file]);
        }
      }
    } else {
      try {
        ApplyWorkspaceEdit(ide, edit, server);
        // Records the failure without leaving the test, so the buffers are still compared below.
        ADD_FAILURE() << "not refused";
      } catch (const EWorkspaceEditError& e) {
        EXPECT_EQ(e.Message(), c.error);
      }
      // Covers the files named before the faulty one too: all checks must be done before the first
      // write. A closed file without an editor is passed over.
      for (const auto& [file, text] : before) {
        if (auto editor = ide.FindEditor(file)) {
          EXPECT_EQ(editor->Text(), text) << file;
          EXPECT_EQ(editor->writes, 0) << file;
        }
      }
    }
  }
}

// The three documents are written in order and the third one fails, so the two already written
// have to be rolled back.
TEST(WorkspaceEdit, HostFailureUndoesTheDocumentsWritten) {
  pide::FakeIde ide;
  TServerDocumentTexts server(ide.Disk());
  auto a = ide.OpenFile(kA, "aaa");
  auto b = ide.OpenFile(kB, "bbb");
  auto c = ide.OpenFile("C:\\src\\c.pas", "ccc");
  a->Type("typed");
  // Makes the typed text the one the server holds. Without it the edit would be refused before any
  // write, and the rollback would not be reached.
  server.Record(kA, "typed");
  c->fail_next_commit = "The file is read-only";
  const auto edit = MakeEdit({{kA, {Edit(1, 0, 1, 1, "T")}},
                              {kB, {Edit(1, 0, 1, 1, "B")}},
                              {"C:\\src\\c.pas", {Edit(1, 0, 1, 1, "C")}}});
  try {
    ApplyWorkspaceEdit(ide, edit, server);
    FAIL() << "no failure";
  } catch (const extension::base::Exception& e) {
    // The host's own exception arrives unchanged, not wrapped in an EWorkspaceEditError.
    EXPECT_EQ(e.Message(), "The file is read-only");
  }
  EXPECT_EQ(a->Text(), "typed");
  EXPECT_EQ(b->Text(), "bbb");
  EXPECT_EQ(c->Text(), "ccc");
  // Only the edit's own steps were undone: the user's typing stays undoable.
  EXPECT_EQ(a->UndoDepth(), 1);
  EXPECT_EQ(b->UndoDepth(), 0);

  // A file the IDE cannot open: its failure, nothing written.
  ide.open_failures["C:\\src\\locked.pas"] = "Cannot open file \"C:\\src\\locked.pas\". Access is denied.";
  // The file has to exist on the disk, so that it is the opening that fails and not the search for
  // its text.
  ide.Disk().add_file("C:\\src\\locked.pas", "x");
  EXPECT_THROW(ApplyWorkspaceEdit(ide, MakeEdit({{kA, {Edit(1, 0, 1, 1, "T")}},
                                                 {"C:\\src\\locked.pas", {Edit(1, 0, 1, 1, "y")}}}),
                                  server),
               extension::base::EInOutError);
  EXPECT_EQ(a->Text(), "typed");

  // A module without a source editor of the file is refused.
  ide.OpenProjectGroup("C:\\src\\All.groupproj");
  try {
    ApplyWorkspaceEdit(ide, MakeEdit({{"C:\\src\\All.groupproj", {Edit(1, 0, 1, 0, "x")}}}), server);
    FAIL() << "not refused";
  } catch (const EWorkspaceEditError& e) {
    EXPECT_EQ(e.Message(),
              "The workspace edit cannot be applied to \"C:\\src\\All.groupproj\": the file has no source editor.");
  }
}

// Paths are compared without regard to case throughout, and a recorded text takes precedence over
// the disk until it is forgotten.
TEST(WorkspaceEdit, ServerTextsFallBackToTheDisk) {
  platform::fs::MemoryFileSystem disk;
  disk.add_file("C:\\src\\a.pas", "on disk");
  TServerDocumentTexts texts(disk);
  EXPECT_EQ(texts.LastReceived("c:\\SRC\\A.pas"), "on disk");
  EXPECT_EQ(texts.LastReceived("C:\\src\\missing.pas"), std::nullopt);
  // A missing file has no text, which is not the same as an empty one, so even "" does not match.
  EXPECT_FALSE(texts.Matches("C:\\src\\missing.pas", ""));
  texts.Record("C:\\src\\a.pas", "sent");
  // Another spelling of the same path replaces the first record instead of adding a second.
  texts.Record("C:\\SRC\\A.PAS", "sent again");
  EXPECT_TRUE(texts.Matches("c:\\src\\a.pas", "sent again"));
  EXPECT_FALSE(texts.Matches("c:\\src\\a.pas", "on disk"));
  // With the record gone, the disk's content counts as the server's text again.
  texts.Forget("C:\\src\\A.pas");
  EXPECT_TRUE(texts.Matches("C:\\src\\a.pas", "on disk"));
}

}  // namespace workspace_edit_test
