#pragma once
// Applying the language server's workspace edits to the IDE's editor
// buffers: all documents are checked first, then each is written as one
// undoable step, and a failure of the IDE undoes the documents already
// written. A document is refused whole, with an error naming the file and
// the position, when its buffer is not the text the server last received,
// when a position lies outside the text, inside a CR LF line break or
// inside a UTF-8 sequence, when a range starts after its end, or when two
// edits overlap. Several entries for one file (a shared include file) are
// merged into one pass over the original text, identical edits once.
// Positions are a 1-based line and a byte count within it. Main thread only.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "extension/base/exceptions.h"
#include "extension/jsonrpc/protocol_types.h"
#include "platform/ide/services.h"

namespace extension::tessel {

class TServerDocumentTexts;

// A workspace edit that cannot be applied; no buffer was changed.
class EWorkspaceEditError : public base::Exception {
 public:
  using base::Exception::Exception;
  const char* ClassName() const noexcept override { return "EWorkspaceEditError"; }
};

// The byte offset of each line's start; lines end at LF, CR or CR LF. A
// text that ends with a line break has no entry for the empty line after
// it. Never empty.
struct TLineMap {
  std::vector<int64_t> LineStarts;
  static TLineMap Create(std::string_view text);
};

enum class TEditKind : uint8_t { Delete, Replace, Insert };

struct THostTextEdit {
  int64_t Position = 0;  // in the text before any edit
  int64_t Length = 0;    // bytes replaced
  std::string NewText;
  jsonrpc::TPosition Start;  // where the edit came from, for messages
  TEditKind Kind() const {
    if (Length == 0) return TEditKind::Insert;
    return NewText.empty() ? TEditKind::Delete : TEditKind::Replace;
  }
};

// Whether the text's first line break is a bare LF.
bool UsesLfLineBreaks(std::string_view text);

// The edits as byte ranges of `text`, checked, in writing order (by
// position; at one position deletes, then replaces, then inserts; longer
// first), identical ones once; CR LF in new texts becomes LF when the text
// breaks its lines with LF. EWorkspaceEditError names `file_name` and the
// position at fault.
std::vector<THostTextEdit> ConvertToHostEdits(std::string_view text, std::span<const jsonrpc::TTextEdit> edits,
                                              std::string_view file_name = {});

// Writes checked edits through one undoable writer of the editor.
void WriteHostEdits(platform::ide::ISourceEditor& editor, const std::vector<THostTextEdit>& edits);

// The editor's text, converted and written (no check against the server).
void ApplyTextEdits(platform::ide::ISourceEditor& editor, std::span<const jsonrpc::TTextEdit> edits);

// Applies every document change, opening files that are not open; checks
// each buffer against what the server last received.
void ApplyWorkspaceEdit(platform::ide::IIdeServices& ide, const jsonrpc::TWorkspaceEdit& edit,
                        const TServerDocumentTexts& server_texts);

}  // namespace extension::tessel
