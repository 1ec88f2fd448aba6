/*
 * Answers a tree control's questions about the structure tree and builds that tree as the
 * questions arrive. Counting the root's children creates the group with its projects and files,
 * and counting a file's children fetches, sorts and adds its symbols. InitNode then fills one row
 * by sending the node through Accept to the matching Visit method, which writes into the row held
 * in fData. GetChild and GetParent only read what the counting has built, so a count has to come
 * first.
 */
#include "extension/ide/structure_tree_data_provider.h"

#include <algorithm>
#include <charconv>

#include "extension/base/cancellation.h"
#include "extension/base/utils.h"
#include "extension/jsonrpc/file_uri.h"
#include "extension/tessel/known_images.h"
#include "extension/tessel/utils.h"
#include "support/core/name_hash.h"

namespace extension::ide {

namespace pide = platform::ide;

TStructureTreeDataProvider::TStructureTreeDataProvider(pide::IIdeServices& ide,
                                                       std::shared_ptr<lsp::IDocProvider> docProvider)
    : fIde(ide), fDocProvider(std::move(docProvider)) {}

TStructureTreeDataProvider::~TStructureTreeDataProvider() = default;

int TStructureTreeDataProvider::GetChildCount(TStructureNode* elementOpt) {
  if (elementOpt == nullptr) {
    // No group yet: asked again at the next count.
    if (!fProjectGroup) fProjectGroup = MakeProjectGroupNode(fIde, tessel::GetProjectGroup(fIde));
    return fProjectGroup ? fProjectGroup->ChildCount() : 0;
  }
  // An unloaded file blocks the caller here until the server has answered; once loaded, it is
  // counted from memory.
  if (auto* file = dynamic_cast<TFileNode*>(elementOpt); file != nullptr && !file->IsLoaded()) LoadFile(*file);
  return elementOpt->ChildCount();
}

void TStructureTreeDataProvider::LoadFile(TFileNode& file) {
  const jsonrpc::TTextDocumentIdentifier document{jsonrpc::FilePathToUri(file.FileName)};
  auto task = fDocProvider->GetStructure(document, base::TCancellationTokenSource::Never()->GetToken());
  // Waits without pumping; a failed or cancelled task raises here and the
  // file stays unloaded.
  std::vector<lsp::TDocumentStructureNode> symbols = task->GetResult();
  // Sorted before loading because nodes are created in record order and are not sorted afterwards.
  // This order also decides which node wins when an element id occurs twice.
  SortNodesByName(symbols);
  file.LoadFromSymbols(symbols);
}

TStructureNode* TStructureTreeDataProvider::GetChild(TStructureNode* elementOpt, int index) {
  // Does not build the group itself: before a root count has succeeded the answer is null. An
  // index out of range throws from the vector's at().
  if (elementOpt == nullptr) return fProjectGroup ? fProjectGroup->Child(index) : nullptr;
  return elementOpt->Child(index);
}

TStructureNode* TStructureTreeDataProvider::GetParent(TStructureNode* element) {
  return element == nullptr ? nullptr : element->Parent();
}

// Must be called with a real element. The Visit methods have no row parameter, so the row reaches
// them through fData, and calling one of them outside InitNode would write through null.
void TStructureTreeDataProvider::InitNode(TStructureNode* element, PNodeData data, TVirtualNodeInitStates& states) {
  fData = data;
  data->Element = element;
  // A file is marked as having children without being counted, since counting through
  // GetChildCount would fetch every unit as soon as its row appeared. An empty unit therefore
  // shows as expandable until it is counted.
  if (dynamic_cast<TFileNode*>(element) != nullptr || element->ChildCount() > 0) {
    states |= static_cast<uint8_t>(TVirtualNodeInitState::ivsHasChildren);
  }
  element->Accept(*this);
  fData = nullptr;
}

tessel::IDisposablePtr TStructureTreeDataProvider::OnChange(TTreeDataChangeEvent<TStructureNode>) {
  return tessel::EmptyDisposable();
}

void TStructureTreeDataProvider::VisitProjectGroup(TProjectGroupNode& node) {
  fData->Caption = base::ExtractFileBaseName(node.FileName);
  fData->IconId = "ProjectGroup";
  fData->Hint = node.FileName;
  fData->Id = node.FileName;
}

void TStructureTreeDataProvider::VisitProject(TProjectNode& node) {
  fData->Caption = base::ExtractFileName(node.Target);
  fData->IconId = node.IconId;
  fData->Hint = node.FileName;
  fData->Id = node.FileName;
  // Added to the styles already in the row rather than replacing them.
  if (node.Active) fData->CaptionStyles |= static_cast<uint8_t>(TFontStyle::fsBold);
}

void TStructureTreeDataProvider::VisitFile(TFileNode& node) {
  fData->Caption = base::ExtractFileBaseName(node.FileName);
  // A file with a form gets an icon of its own; otherwise its extension serves as the icon id.
  fData->IconId = node.FormName.empty() ? base::ExtractFileExt(node.FileName) : "ModuleWithForm";
  fData->Hint = node.FileName;
  fData->Id = node.FileName;
}

void TStructureTreeDataProvider::VisitSymbol(TSymbolNode& node) {
  // Overloads share a name, so the detail tells their rows apart: "Add" with the detail
  // "(Integer)" becomes "Add(Integer)".
  fData->Caption = node.IsOverload ? node.Name + node.Detail : node.Name;
  fData->IconId = tessel::GetSymbolKindIconId(node.Kind);
  fData->Id = node.ElementId;
}

void TStructureTreeDataProvider::VisitGroup(TStructureNode&, const std::string& name) {
  fData->Caption = name;
  fData->IconId.clear();
  fData->Id = name;
}

bool OptionAsBoolean(const std::string& value) {
  // Only a text of four characters can spell "true", so others skip the copy and the folding.
  if (value.size() == 4) {
    std::string folded = value;
    for (char& c : folded) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (folded == "true") return true;
  }
  long long number = 0;
  const char* end = value.data() + value.size();
  auto [ptr, ec] = std::from_chars(value.data(), end, number);
  // The whole text has to be a number that fits: "1" and "-1" are true, while "0", "", "1x" and an
  // overflowing value are false.
  return ec == std::errc() && ptr == end && number != 0;
}

TInstalledPackageSet TStructureTreeDataProvider::GetInstalledDesignPackages(pide::IIdeServices& ide) {
  TInstalledPackageSet installed;
  // Without package services the set stays empty, and design-time packages then get the icon for
  // one that is not installed.
  if (pide::IPackageServices* packages = ide.PackageServices()) {
    for (int i = 0; i < packages->PackageCount(); ++i) {
      pide::TInstalledPackage package = packages->Packages(i);
      if (package.DesignTime) installed.insert(std::move(package.FileName));
    }
  }
  return installed;
}

tessel::TIconId TStructureTreeDataProvider::GetProjectIconId(const pide::IProject& project,
                                                             const TInstalledPackageSet& installed) {
  if (!support::names_equal(project.ProjectType(), "Package")) return "Project";
  // Tested before the installed set, so a runtime-only package keeps its plain icon even if its
  // file is listed there.
  if (OptionAsBoolean(project.OptionValue("RuntimeOnly"))) return "Package";
  if (installed.contains(project.TargetName())) return "PackageDesigntimeInstalled";
  return "PackageDesigntime";
}

std::unique_ptr<TProjectNode> TStructureTreeDataProvider::MakeProjectNode(const std::shared_ptr<pide::IProject>& project,
                                                                          tessel::TIconId iconId) {
  std::shared_ptr<pide::ISourceEditor> editor;
  const std::string mainSource = tessel::TryGetSourceEditor(project, editor) ? editor->FileName() : std::string();
  auto node = std::make_unique<TProjectNode>(project->FileName(), mainSource, project->TargetName(), std::move(iconId));
  // Gathered in a separate list because a node's children can only be appended, not reordered.
  std::vector<std::unique_ptr<TFileNode>> files;
  for (const pide::TModuleInfo& module : project->ModuleInfos()) {
    if (base::HasFileExt(module.FileName, ".pas")) files.push_back(std::make_unique<TFileNode>(module.FileName, module.FormName));
  }
  // Compares base names without folder or extension; files with equal names keep the project's
  // order.
  std::stable_sort(files.begin(), files.end(),
                   [](const auto& a, const auto& b) { return CompareText(a->Name, b->Name) < 0; });
  for (auto& file : files) node->AddChild(std::move(file));
  return node;
}

std::unique_ptr<TProjectGroupNode> TStructureTreeDataProvider::MakeProjectGroupNode(
    pide::IIdeServices& ide, const std::shared_ptr<pide::IProjectGroup>& group) {
  // Null makes GetChildCount try again at the next root count. A group without any matching
  // project still yields a root, which is kept with no children.
  if (!group) return nullptr;
  auto root = std::make_unique<TProjectGroupNode>(group->FileName());
  const TInstalledPackageSet installed = GetInstalledDesignPackages(ide);
  const std::shared_ptr<pide::IProject> active = group->ActiveProject();
  for (int i = 0; i < group->ProjectCount(); ++i) {
    std::shared_ptr<pide::IProject> project = group->Projects(i);
    // Skipped projects leave no gap, so tree positions can differ from the group's: if only
    // projects 0 and 2 match, they become children 0 and 1.
    if (!project || !support::names_equal(project->Personality(), "Delphi.Personality")) continue;
    std::unique_ptr<TProjectNode> node = MakeProjectNode(project, GetProjectIconId(*project, installed));
    // Compares object identity, not file names. With no active project, no node is marked, since
    // null projects were skipped above.
    node->Active = project == active;
    root->AddChild(std::move(node));
  }
  return root;
}

}  // namespace extension::ide
