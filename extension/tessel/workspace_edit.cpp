/*
 * Turns the server's text edits into byte ranges of an editor's text and writes them as undoable
 * changes. ConvertToHostEdits resolves positions, sorts, drops duplicates and refuses overlaps;
 * WriteHostEdits then makes a single forward pass over the result and relies on that order.
 * ApplyWorkspaceEdit first groups the changes by file, then converts the edits of all files, and
 * only then starts to write, so a refused edit leaves the texts untouched. If a write fails, the
 * files written before it are undone and the error is passed on.
 */
#include "extension/tessel/workspace_edit.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "extension/base/log.h"
#include "extension/base/string_comparer.h"
#include "extension/jsonrpc/file_uri.h"
#include "extension/tessel/server_texts.h"
#include "extension/tessel/utils.h"

namespace extension::tessel {

namespace pide = platform::ide;

namespace {

constexpr std::string_view kEditCategory = "Tessel.Utils";

[[noreturn]] void edit_refuse(std::string_view file_name, const jsonrpc::TPosition& at, std::string_view reason) {
  throw EWorkspaceEditError(fmt::format("The workspace edit cannot be applied to \"{}\" at line {}, character {}: {}.",
                                        file_name, at.fLine, at.fCharIndex, reason));
}

[[noreturn]] void edit_refuse(std::string_view file_name, std::string_view reason) {
  throw EWorkspaceEditError(fmt::format("The workspace edit cannot be applied to \"{}\": {}.", file_name, reason));
}

bool edit_is_break(char c) { return c == '\n' || c == '\r'; }

// Whether the byte at `offset` continues a UTF-8 sequence that starts before it.
bool edit_inside_sequence(std::string_view text, int64_t offset) {
  const auto at = static_cast<size_t>(offset);
  if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) return false;
  for (size_t back = 1; back <= 3 && back <= at; ++back) {
    const auto b = static_cast<unsigned char>(text[at - back]);
    if ((b & 0xC0) == 0x80) continue;
    // The lead byte must announce more bytes than the steps taken back, otherwise its sequence
    // ended before the offset.
    const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return b < 0xF8 && length > back;
  }
  return false;
}

// Turns positions of one text into byte offsets, refusing those outside it.
class EditPositions {
 public:
  EditPositions(std::string_view text, std::string_view file_name)
      : text_(text), file_name_(file_name), map_(TLineMap::Create(text)) {
    ends_with_break_ = !text.empty() && edit_is_break(text.back());
  }

  int64_t Offset(const jsonrpc::TPosition& p) const {
    const auto lines = static_cast<int64_t>(map_.LineStarts.size());
    const int64_t size = static_cast<int64_t>(text_.size());
    // The line after a final line break is the end of the text.
    const int64_t last_line = lines + (ends_with_break_ ? 1 : 0);
    if (p.fLine < 1 || p.fLine > last_line) {
      edit_refuse(file_name_, p, fmt::format("line {} is outside the text ({} lines)", p.fLine, last_line));
    }
    // These defaults serve the line after a final break: it is empty, so only character 0 passes
    // the checks below.
    int64_t start = size;
    int64_t end = size;
    int64_t brk = 0;
    if (p.fLine <= lines) {
      start = map_.LineStarts[static_cast<size_t>(p.fLine - 1)];
      const int64_t next = p.fLine < lines ? map_.LineStarts[static_cast<size_t>(p.fLine)] : size;
      if (p.fLine < lines || ends_with_break_) {
        brk = (next >= 2 && text_[static_cast<size_t>(next - 1)] == '\n' && text_[static_cast<size_t>(next - 2)] == '\r')
                  ? 2
                  : 1;
      }
      end = next - brk;
    }
    const int64_t length = end - start;
    // Must come before the general range check, which would also refuse this position but with a
    // less exact reason.
    if (p.fCharIndex == length + 1 && brk == 2) edit_refuse(file_name_, p, "the position is inside a CR LF line break");
    if (p.fCharIndex < 0 || p.fCharIndex > length) {
      edit_refuse(file_name_, p,
                  fmt::format("character {} is outside line {} ({} bytes)", p.fCharIndex, p.fLine, length));
    }
    const int64_t offset = start + p.fCharIndex;
    if (edit_inside_sequence(text_, offset)) edit_refuse(file_name_, p, "the position is inside a UTF-8 sequence");
    return offset;
  }

 private:
  std::string_view text_;
  std::string_view file_name_;
  TLineMap map_;
  bool ends_with_break_ = false;
};

// Drops a CR only when an LF follows: "a\r\nb\rc" becomes "a\nb\rc".
std::string edit_lf_only(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

// Orders by position, then by the order of the TEditKind values, then longer ranges first. Inserts
// at one position compare equal, so the stable sort leaves them in the order the server sent.
bool edit_writes_before(const THostTextEdit& a, const THostTextEdit& b) {
  if (a.Position != b.Position) return a.Position < b.Position;
  if (a.Kind() != b.Kind()) return a.Kind() < b.Kind();
  return a.Kind() != TEditKind::Insert && a.Length > b.Length;
}

}  // namespace

TLineMap TLineMap::Create(std::string_view text) {
  TLineMap map;
  map.LineStarts.push_back(0);
  for (size_t i = 0; i < text.size(); ++i) {
    // Steps onto the LF of a CR LF pair, so that the pair yields one line start, after the LF.
    // "a\r\nb\n" gives 0 and 3; the final break adds none.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (edit_is_break(text[i]) && i + 1 < text.size()) map.LineStarts.push_back(static_cast<int64_t>(i + 1));
  }
  return map;
}

// The first break decides for the whole text. A text without breaks answers false, so new text
// keeps its CR LF pairs.
bool UsesLfLineBreaks(std::string_view text) {
  for (char c : text) {
    if (c == '\r') return false;
    if (c == '\n') return true;
  }
  return false;
}

std::vector<THostTextEdit> ConvertToHostEdits(std::string_view text, std::span<const jsonrpc::TTextEdit> edits,
                                              std::string_view file_name) {
  const bool lf = UsesLfLineBreaks(text);
  const EditPositions positions(text, file_name);
  std::vector<THostTextEdit> host;
  host.reserve(edits.size());
  for (const auto& edit : edits) {
    const int64_t start = positions.Offset(edit.fRange.fStartPos);
    const int64_t end = positions.Offset(edit.fRange.fEndPos);
    // An empty range, with start equal to end, passes and has length 0.
    if (start > end) edit_refuse(file_name, edit.fRange.fStartPos, "the range starts after its end");
    THostTextEdit h;
    h.Position = start;
    h.Length = end - start;
    h.NewText = lf ? edit_lf_only(edit.fNewText) : edit.fNewText;
    h.Start = edit.fRange.fStartPos;
    host.push_back(std::move(h));
  }
  std::stable_sort(host.begin(), host.end(), edit_writes_before);

  // Identical edits once: within a run of one position and length, each new text once.
  std::vector<THostTextEdit> kept;
  kept.reserve(host.size());
  std::unordered_set<std::string_view> seen;
  for (size_t i = 0; i < host.size(); ++i) {
    // The previous entry may already be moved from, but only its numbers are read here. Inserts
    // "x", "y", "x" at one position come out as "x", "y".
    if (i == 0 || host[i].Position != host[i - 1].Position || host[i].Length != host[i - 1].Length) seen.clear();
    if (seen.contains(host[i].NewText)) continue;
    kept.push_back(std::move(host[i]));
    seen.insert(kept.back().NewText);  // `kept` never reallocates: the view stays valid
  }

  // One forward pass: an edit starts at or after the end of the edits before
  // it; an insert may also stand at the start of the edit it follows.
  const THostTextEdit* last = nullptr;
  for (const auto& e : kept) {
    if (last != nullptr) {
      const int64_t last_end = last->Position + last->Length;
      // With a replacement of bytes 5 to 8, an insert at 5 or 8 fits, one at 6 is refused, and the
      // next replacement may start at 8.
      const bool fits = e.Position >= last_end || (e.Length == 0 && e.Position == last->Position);
      if (!fits) {
        edit_refuse(file_name, e.Start,
                    fmt::format("the edit overlaps the edit at line {}, character {}", last->Start.fLine,
                                last->Start.fCharIndex));
      }
    }
    // Inserts cover no bytes, so they must not replace the range that later edits are checked
    // against.
    if (e.Length > 0) last = &e;
  }
  return kept;
}

void WriteHostEdits(pide::ISourceEditor& editor, const std::vector<THostTextEdit>& edits) {
  base::LogDebug(kEditCategory, "Write to text editor: {}", editor.FileName());
  auto writer = editor.CreateUndoableWriter();
  for (const auto& e : edits) {
    // Positions refer to the text before the edits, so earlier inserts do not shift them. The
    // writer only moves forward: an insert at the start of a range already deleted lies behind it
    // and goes in where the writer stands.
    if (e.Position > writer->CurrentPos()) writer->CopyTo(e.Position);
    switch (e.Kind()) {
      case TEditKind::Delete:
        writer->DeleteTo(e.Position + e.Length);
        break;
      case TEditKind::Replace:
        writer->DeleteTo(e.Position + e.Length);
        writer->Insert(e.NewText);
        break;
      case TEditKind::Insert:
        writer->Insert(e.NewText);
        break;
    }
  }
  writer->Commit();
  if (base::LogLevelEnabled(base::TLogLevel::Debug)) base::LogDebug(kEditCategory, "Write finished");
}

void ApplyTextEdits(pide::ISourceEditor& editor, std::span<const jsonrpc::TTextEdit> edits) {
  const std::string text = editor.Text();
  WriteHostEdits(editor, ConvertToHostEdits(text, edits, editor.FileName()));
}

void ApplyWorkspaceEdit(pide::IIdeServices& ide, const jsonrpc::TWorkspaceEdit& edit,
                        const TServerDocumentTexts& server_texts) {
  base::LogDebug(kEditCategory, "Apply Workspace Edit ({} changes)", edit.DocumentChanges.size());

  // One entry per file, in the order of first appearance.
  struct Document {
    std::string file_name;
    std::vector<jsonrpc::TTextEdit> edits;
    std::shared_ptr<pide::ISourceEditor> editor;
    std::vector<THostTextEdit> host;
  };
  std::vector<Document> documents;
  std::unordered_map<std::string, size_t, base::TStringComparer::Hash, base::TStringComparer::Equal> index;
  for (const auto& change : edit.DocumentChanges) {
    std::string file_name = jsonrpc::UriToFilePath(change.TextDocument.fUri);
    if (file_name.empty()) edit_refuse(change.TextDocument.fUri, "the document is no file");
    // Changes to one file are merged, since their positions all refer to the same text and must be
    // checked for overlaps together. The map stores an index, which stays valid when the vector
    // grows.
    auto [it, added] = index.try_emplace(file_name, documents.size());
    if (added) documents.push_back({std::move(file_name), {}, nullptr, {}});
    auto& target = documents[it->second].edits;
    target.insert(target.end(), change.Edits.begin(), change.Edits.end());
  }

  // Every document is checked before any is written.
  for (auto& doc : documents) {
    // May open the file and may throw; nothing has been written at this point. Modules opened here
    // stay open if a later document is refused.
    auto module = FindOrOpenModule(ide, doc.file_name);
    for (int i = 0; module && i < module->ModuleFileCount() && !doc.editor; ++i) {
      auto source = std::dynamic_pointer_cast<pide::ISourceEditor>(module->ModuleFileEditors(i));
      if (source && SameFileName(source->FileName(), doc.file_name)) doc.editor = std::move(source);
    }
    if (!doc.editor) edit_refuse(doc.file_name, "the file has no source editor");
    const std::string text = ReadEditorText(doc.editor);
    // The server computed its positions on the text it last received; on any other text the
    // offsets could land in the wrong place.
    if (!server_texts.Matches(doc.file_name, text)) {
      edit_refuse(doc.file_name, "the editor's text is not the text the server last received");
    }
    doc.host = ConvertToHostEdits(text, doc.edits, doc.file_name);
  }

  size_t written = 0;
  try {
    for (; written < documents.size(); ++written) {
      if (!documents[written].host.empty()) WriteHostEdits(*documents[written].editor, documents[written].host);
    }
  } catch (...) {
    // All or nothing: the documents written before the failure are undone.
    for (size_t i = written; i-- > 0;) {
      // Nothing was written here, so an undo would take back an earlier change that is not part of
      // this edit.
      if (documents[i].host.empty()) continue;
      try {
        documents[i].editor->Undo();
      } catch (const std::exception& e) {
        // Logged and not passed on, so that the remaining documents are still undone and the
        // caller gets the error of the write.
        base::LogError(kEditCategory, e, "Undoing the workspace edit of {} failed", documents[i].file_name);
      }
    }
    throw;
  }
}

}  // namespace extension::tessel
