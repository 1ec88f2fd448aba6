/*
 * Turns a selected tree node into the element to show, resolves a page link to the node it
 * reveals, and keeps the window's placement in one section of an ini file. A link is looked up in
 * the selected node's own file first and then compared with the project's name; from a project
 * node only its units are searched. Loading a placement answers none when it cannot be read, while
 * saving logs the failure and answers false.
 */
#include "extension/doceditor/navigator.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "extension/base/log.h"
#include "extension/base/utils.h"
#include "extension/jsonrpc/file_uri.h"
#include "support/core/name_hash.h"
#include "support/ini/ini.h"

namespace extension::doceditor {

namespace {

constexpr std::string_view kNavigatorSection = "TfrmDocNavigator";

// A unit or project is addressed by its file's base name; the all-zero range says that the element
// has no position in the source.
TDocElementInfo NavigatorFileElement(const std::string& file_name) {
  TDocElementInfo info;
  const std::string uri = jsonrpc::FilePathToUri(file_name);
  info.TextDocument = jsonrpc::TVersionedTextDocumentIdentifier::Create(uri, 0);
  info.ElementId = base::ExtractFileBaseName(file_name);
  info.Location.Uri = uri;
  info.Location.Range = jsonrpc::TRange::Create(0, 0, 0, 0);
  return info;
}

}  // namespace

std::optional<TDocElementInfo> NavigatorElementFor(INavigatorNode& node) {
  switch (node.Kind()) {
    case TNavigatorNodeKind::Project: return NavigatorFileElement(node.FileName());
    case TNavigatorNodeKind::File:
      // An exception from here passes to the caller, so no element is answered for a unit whose
      // declarations failed to load.
      node.LoadChildren();
      return NavigatorFileElement(node.FileName());
    case TNavigatorNodeKind::Symbol: {
      TDocElementInfo info;
      info.TextDocument = jsonrpc::TVersionedTextDocumentIdentifier::Create(jsonrpc::FilePathToUri(node.FileName()), 0);
      info.ElementId = node.ElementId();
      info.Location = node.Location();
      return info;
    }
    default: return std::nullopt;
  }
}

INavigatorNode* NavigatorLinkTarget(INavigatorNode* selected, const std::string& link) {
  if (selected == nullptr) return nullptr;
  const size_t colon = link.find(':');
  // Only the first colon cuts: T:Foo.Bar gives Foo.Bar, and A:B:C gives B:C.
  const std::string id = colon == std::string::npos ? link : link.substr(colon + 1);
  INavigatorNode* file = selected->ContainingFile();
  if (file != nullptr) {
    if (INavigatorNode* target = file->FindNodeById(id)) return target;
    INavigatorNode* project = file->ContainingProject();
    if (project != nullptr && support::names_equal(base::ExtractFileBaseName(project->ProjectFileName()), id)) {
      return project;
    }
    return nullptr;
  }
  // Without a containing file only a project node can resolve the link; a group answers null.
  if (selected->Kind() == TNavigatorNodeKind::Project) return selected->FindFileByName(id);
  return nullptr;
}

std::optional<commands::TWindowPlacementInfo> LoadNavigatorPlacement(const std::string& last_run_path) {
  std::ifstream in(last_run_path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  const support::ini::IniFile ini = support::ini::IniFile::parse(text.str());
  commands::TWindowPlacementInfo placement;
  if (!placement.LoadFromIni(ini, kNavigatorSection)) return std::nullopt;
  return placement;
}

bool SaveNavigatorPlacement(const std::string& last_run_path, const commands::TWindowPlacementInfo& placement) {
  try {
    base::EnsureDirectory(std::filesystem::path(last_run_path).parent_path().string());
    // The existing file is read back first, because the write below truncates it and its other
    // sections would be lost.
    support::ini::IniFile ini;
    {
      std::ifstream in(last_run_path, std::ios::binary);
      if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        ini = support::ini::IniFile::parse(text.str());
      }
    }
    if (auto written = placement.SaveToIni(ini, kNavigatorSection); !written.ok()) {
      base::LogError("Main", "Cannot keep the Navigator's placement: {}", written.error().message());
      return false;
    }
    std::ofstream out(last_run_path, std::ios::binary | std::ios::trunc);
    out << ini.to_string();
    out.close();
    // Tested after the close, so that a failure of the final flush is noticed as well.
    if (!out) {
      base::LogError("Main", "Cannot write the Navigator's placement to \"{}\"", last_run_path);
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    // The window closes all the same.
    base::LogError("Main", e, "Cannot keep the Navigator's placement: {}", e.what());
    return false;
  }
}

}  // namespace extension::doceditor
