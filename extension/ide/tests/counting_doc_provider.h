/*
 * Lets a test script and observe the structure requests made through an IDocProvider. The test
 * fills structures and sets fail_next beforehand, then reads requested and unused_calls
 * afterwards. GetStructure settles the outcome during the call itself, and the task it returns
 * only delivers that answer or failure. The other interface methods go through Unused, which
 * counts the call and hands back a task that throws.
 */
#pragma once
// A documentation provider for tests: answers "lumenar/structure" from a
// table keyed by URI, counts every request, and fails the next requests
// when told to. The other requests are not used by the structure tree and
// fail if sent.

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "extension/base/exceptions.h"
#include "extension/lsp/doc_provider.h"

namespace extension::ide::testing {

class CountingDocProvider final : public lsp::IDocProvider {
 public:
  using Nodes = std::vector<lsp::TDocumentStructureNode>;

  std::map<std::string, Nodes> structures;  // by URI; a missing URI answers []
  std::vector<std::string> requested;       // URIs in the order asked
  int fail_next = 0;                        // so many next requests fail

  std::shared_ptr<base::ITask<Nodes>> GetStructure(const lsp::TTextDocumentIdentifier& document,
                                                   base::TCancellationToken token) override {
    // Recorded before the failure check, so failed requests count too and a URI asked twice
    // appears twice.
    requested.push_back(document.fUri);
    // With fail_next at 2, the first two requests fail, whatever their URI, and the third is
    // answered from the table.
    if (fail_next > 0) {
      --fail_next;
      // The throw sits inside the task, so GetStructure itself returns normally and the caller
      // meets the error through the task, as with a request that failed after being sent.
      return base::TTask<>::Run([]() -> Nodes { throw base::EInvalidOperation("Pipe closed."); }, token);
    }
    auto it = structures.find(document.fUri);
    // The nodes are copied out of the table now, so a later change to structures does not alter an
    // answer already under way.
    Nodes answer = it == structures.end() ? Nodes{} : it->second;
    return base::TTask<>::Run([answer = std::move(answer)]() { return answer; }, token);
  }
  std::shared_ptr<base::ITask<lsp::TEnclosingElementResponse>> GetEnclosingElement(
      const lsp::TTextDocumentPositionParams&, base::TCancellationToken) override {
    return Unused<lsp::TEnclosingElementResponse>();
  }
  std::shared_ptr<base::ITask<>> LoadDocumentation(const lsp::TLoadDocumentationParams&,
                                                   base::TCancellationToken) override {
    return Unused<int>();
  }
  std::shared_ptr<base::ITask<lsp::TWorkspaceEdit>> SaveDocumentation(const lsp::TSaveDocumentationParams&,
                                                                      base::TCancellationToken) override {
    return Unused<lsp::TWorkspaceEdit>();
  }
  std::shared_ptr<base::ITask<std::optional<lsp::TSymbolLocation>>> ResolveElement(
      const lsp::TResolveElementParams&, base::TCancellationToken) override {
    return Unused<std::optional<lsp::TSymbolLocation>>();
  }
  std::shared_ptr<base::ITask<std::vector<lsp::TRange>>> GetDocCommentRanges(const lsp::TTextDocumentIdentifier&,
                                                                             base::TCancellationToken) override {
    return Unused<std::vector<lsp::TRange>>();
  }
  std::shared_ptr<base::ITask<std::vector<lsp::TDocumentDiagnostics>>> CheckDoc(const lsp::TScope&,
                                                                                base::TCancellationToken) override {
    return Unused<std::vector<lsp::TDocumentDiagnostics>>();
  }
  std::shared_ptr<base::ITask<lsp::TWorkspaceEdit>> FormatDoc(const lsp::TScope&, lsp::TDocCommentFormat,
                                                              base::TCancellationToken) override {
    return Unused<lsp::TWorkspaceEdit>();
  }

  // A structure record for tables.
  static lsp::TDocumentStructureNode Node(std::string name, jsonrpc::TSymbolKind kind, std::string elementId,
                                         Nodes children = {}) {
    lsp::TDocumentStructureNode node;
    node.Name = std::move(name);
    node.Kind = kind;
    node.ElementId = std::move(elementId);
    // Reads node.ElementId because the parameter has been moved from by now. An elementId of
    // "Lib.Foo" gives the Cref "T:Lib.Foo".
    node.Cref = "T:" + node.ElementId;
    node.Children = std::move(children);
    return node;
  }

 private:
  template <class T>
  std::shared_ptr<base::ITask<T>> Unused() {
    // Counted at the call, not in the task, so a test can notice a stray request even when its
    // caller swallows the exception.
    ++unused_calls;
    return base::TTask<>::Run([]() -> T { throw base::EInvalidOperation("not used by the structure tree"); });
  }

 public:
  int unused_calls = 0;
};

}  // namespace extension::ide::testing
