#pragma once
// The result of a documentation check (the client's records) as items of the IDE's message view:
// one bold node per file, "path [count]", with one child per diagnostic,
// "unit.pas(12): message", which opens the file at the diagnostic's line
// and column.

#include <memory>
#include <string>
#include <vector>

#include "extension/jsonrpc/protocol_types.h"
#include "extension/lsp/doc_protocol.h"
#include "platform/ide/services.h"

namespace extension::commands {

class TNodeItem final : public platform::ide::ICustomMessage {
 public:
  TNodeItem(std::string text, std::vector<std::shared_ptr<platform::ide::ICustomMessage>> children)
      : fText(std::move(text)), fChildren(std::move(children)) {}
  std::string GetFileName() const override { return {}; }
  int GetLineNumber() const override { return 0; }
  int GetColumnNumber() const override { return 0; }
  std::string GetLineText() const override { return fText; }
  int GetChildCount() const override { return static_cast<int>(fChildren.size()); }
  std::shared_ptr<platform::ide::ICustomMessage> GetChild(int index) const override;
  bool IsBold() const override { return true; }

 private:
  std::string fText;
  std::vector<std::shared_ptr<platform::ide::ICustomMessage>> fChildren;
};

class TDiagnosticItem final : public platform::ide::ICustomMessage {
 public:
  TDiagnosticItem(std::string file_name, jsonrpc::TDiagnostic diagnostic)
      : fFileName(std::move(file_name)), fDiagnostic(std::move(diagnostic)) {}
  std::string GetFileName() const override { return fFileName; }
  // The range's start line (1-based in memory).
  int GetLineNumber() const override { return fDiagnostic.Range.fStartPos.fLine; }
  int GetColumnNumber() const override { return fDiagnostic.Range.fStartPos.fCharIndex + 1; }
  std::string GetLineText() const override;
  int GetChildCount() const override { return 0; }
  std::shared_ptr<platform::ide::ICustomMessage> GetChild(int) const override { return nullptr; }

 private:
  std::string fFileName;
  jsonrpc::TDiagnostic fDiagnostic;
};

std::shared_ptr<platform::ide::ICustomMessage> CreateDiagnosticsMessage(const lsp::TDocumentDiagnostics& document);

// Clears the group and adds one node per file of the result, in order;
// then shows the message view on the group.
void ShowCheckResults(platform::ide::IMessageServices& messages, int group,
                      const std::vector<lsp::TDocumentDiagnostics>& result);

}  // namespace extension::commands
