// Applying a workspace edit of 10,000 text edits to the editor buffer of
// Free Pascal's sharepoint.pp (3.6 MB, read in place from the Debian
// package): checks against the server's text, position conversion and
// checks, sorting and one pass of the undoable writer. Each iteration undoes
// the previous application first (not timed).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "extension/jsonrpc/file_uri.h"
#include "extension/tessel/server_texts.h"
#include "extension/tessel/workspace_edit.h"
#include "platform/ide/fake_ide.h"

namespace {

std::string workspace_edit_bench_source() {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/fpcsrc", ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().filename() == "sharepoint.pp") {
      std::ifstream in(it->path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      return ss.str();
    }
  }
  return {};
}

// 10,000 edits at the starts of lines spread over the text, a third each
// inserting, deleting and replacing, given last first as servers do.
extension::jsonrpc::TWorkspaceEdit workspace_edit_bench_edits(const std::string& text, const std::string& file) {
  namespace jsonrpc = extension::jsonrpc;
  const auto starts = extension::tessel::TLineMap::Create(text).LineStarts;
  jsonrpc::TTextDocumentEdit doc;
  doc.TextDocument = jsonrpc::TVersionedTextDocumentIdentifier::Create(jsonrpc::FilePathToUri(file), 0);
  const size_t count = 10000;
  const size_t step = starts.size() / count;
  for (size_t i = count; i-- > 0;) {
    const auto line = static_cast<int32_t>(i * step + 1);
    const char first = text[static_cast<size_t>(starts[i * step])];
    const bool ascii_char = first != '\r' && first != '\n' && (static_cast<unsigned char>(first) & 0x80) == 0;
    if (i % 3 == 0 || !ascii_char) {
      doc.Edits.push_back({jsonrpc::TRange::Create(line, 0, line, 0), "{x}"});
    } else if (i % 3 == 1) {
      doc.Edits.push_back({jsonrpc::TRange::Create(line, 0, line, 1), ""});
    } else {
      doc.Edits.push_back({jsonrpc::TRange::Create(line, 0, line, 1), "yz"});
    }
  }
  jsonrpc::TWorkspaceEdit edit;
  edit.DocumentChanges.push_back(std::move(doc));
  return edit;
}

void BM_ApplyWorkspaceEdit(benchmark::State& state) {
  const std::string text = workspace_edit_bench_source();
  if (text.empty()) {
    state.SkipWithError("sharepoint.pp not found below /usr/share/fpcsrc (package fpc-source)");
    return;
  }
  const std::string file = "C:\\fpc\\packages\\odata\\src\\sharepoint.pp";
  platform::ide::FakeIde ide;
  auto editor = ide.OpenFile(file, text);
  extension::tessel::TServerDocumentTexts server(ide.Disk());
  const auto edit = workspace_edit_bench_edits(text, file);
  for (auto _ : state) {
    extension::tessel::ApplyWorkspaceEdit(ide, edit, server);
    state.PauseTiming();
    editor->Undo();
    state.ResumeTiming();
  }
  state.counters["edits"] = static_cast<double>(edit.DocumentChanges[0].Edits.size());
  state.counters["bytes"] = static_cast<double>(text.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ApplyWorkspaceEdit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
