/*
 * Turns the diagnostics of a documentation check into a two-level tree for the IDE's message view.
 * The group is emptied, filled with one node per document and then shown. The items own copies of
 * their path, text and diagnostic, so they do not depend on the result list afterwards.
 */
#include "extension/commands/check_doc.h"

#include <fmt/format.h>

#include "extension/jsonrpc/file_uri.h"

namespace extension::commands {

std::shared_ptr<platform::ide::ICustomMessage> TNodeItem::GetChild(int index) const {
  // Rejects a negative index before the cast would turn it into a huge one.
  if (index < 0 || index >= GetChildCount()) return nullptr;
  return fChildren[static_cast<size_t>(index)];
}

std::string TDiagnosticItem::GetLineText() const {
  // The bare file name: after the last separator of either kind.
  const size_t slash = fFileName.find_last_of("\\/");
  const std::string name = slash == std::string::npos ? fFileName : fFileName.substr(slash + 1);
  return fmt::format("{}({}): {}", name, GetLineNumber(), fDiagnostic.Message);
}

std::shared_ptr<platform::ide::ICustomMessage> CreateDiagnosticsMessage(const lsp::TDocumentDiagnostics& document) {
  // The children keep the full path for opening the file; only their displayed text is shortened.
  const std::string path = jsonrpc::UriToFilePath(document.TextDocument.fUri);
  std::vector<std::shared_ptr<platform::ide::ICustomMessage>> children;
  children.reserve(document.Diagnostics.size());
  for (const auto& diagnostic : document.Diagnostics) {
    children.push_back(std::make_shared<TDiagnosticItem>(path, diagnostic));
  }
  // A document without diagnostics still gets a node, ending in "[0]".
  return std::make_shared<TNodeItem>(fmt::format("{} [{}]", path, document.Diagnostics.size()), std::move(children));
}

void ShowCheckResults(platform::ide::IMessageServices& messages, int group,
                      const std::vector<lsp::TDocumentDiagnostics>& result) {
  messages.ClearMessageGroup(group);
  for (const auto& document : result) messages.AddCustomMessage(CreateDiagnosticsMessage(document), group);
  messages.ShowMessageView(group);
}

}  // namespace extension::commands
