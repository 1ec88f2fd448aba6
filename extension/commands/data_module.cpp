/*
 * Builds the extension's actions, the popup menu that presents them and the shared image list, all
 * in the constructor. Actions come first because a menu item takes its name, caption and check
 * behaviour from the action it is made for. Each action is reachable both through its own member
 * and through the action list, which is what FindAction searches. No execute handlers are set
 * here.
 */
#include "extension/commands/data_module.h"

#include <initializer_list>
#include <string>

namespace extension::commands {

namespace {
namespace ide = platform::ide;

// The pictures of the common image list, drawn as small SVGs: 0 a page,
// 1 a gear, 2 a link leaving the program.
ide::TImage data_module_svg(std::string_view body) {
  return ide::TImage{std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">)") +
                     std::string(body) + "</svg>"};
}

std::shared_ptr<ide::TMenuItem> data_module_item(const std::shared_ptr<ide::TAction>& action) {
  // Swaps the three-letter prefix: "actOptions" becomes "miOptions". Action names must have at
  // least three characters, or substr throws.
  auto item = std::make_shared<ide::TMenuItem>("mi" + action->Name.substr(3), action->Caption);
  item->Action = action;
  // Read once, when the item is made, so the action must have its final setting by then.
  item->AutoCheck = action->AutoCheck;
  return item;
}

// Makes a new item per call, so no separator object is shared between two places in a menu.
std::shared_ptr<ide::TMenuItem> data_module_line() { return std::make_shared<ide::TMenuItem>("", "-"); }

// Entries of a menu level: an action, or null for a separator.
void data_module_fill(ide::TMenuItem& parent, std::initializer_list<std::shared_ptr<ide::TAction>> entries) {
  // Entries are appended after those already in the parent, which lets one menu be filled in
  // several calls.
  for (const auto& a : entries) parent.Add(a ? data_module_item(a) : data_module_line());
}
}  // namespace

TdmLumenarDataModule::TdmLumenarDataModule() {
  actlstTools->Name = "actlstTools";
  // Creates an action and registers it in the list. The returned pointer shares the same object,
  // so a change made through the member is also seen through the list. Without an image argument
  // the index stays -1, which is no position in ilCommon.
  auto make = [this](const char* name, const char* category, const char* caption, int image = -1) {
    auto a = std::make_shared<ide::TAction>();
    a->Name = name;
    a->Category = category;
    a->Caption = caption;
    a->ImageIndex = image;
    actlstTools->Actions.push_back(a);
    return a;
  };
  actCommandLinePrompt = make("actCommandLinePrompt", "Tools", "Lumenar Command Prompt");
  actDocumentationLens = make("actDocumentationLens", "General", "Documentation Lens");
  actDocumentationNavigator = make("actDocumentationNavigator", "General", "Documentation Navigator");
  actFormatDoc = make("actFormatDoc", "General", "Format Documentation...");
  actCheckDoc = make("actCheckDoc", "General", "Check Documentation...");
  actOptions = make("actOptions", "General", "Options...");
  actAbout = make("actAbout", "General", "About Lumenar");
  actCheckForUpdates = make("actCheckForUpdates", "General", "Check for Updates...");
  actGenerateDoc = make("actGenerateDoc", "General", "Build Documentation...");
  actFoldDoc = make("actFoldDoc", "General", "Fold Documentation");
  actUnfoldDoc = make("actUnfoldDoc", "General", "Unfold Documentation");
  actReportIssue = make("actReportIssue", "Help", "Report Issue", 2);
  actSearchFeatureRequests = make("actSearchFeatureRequests", "Help", "Suggest Feature", 2);
  actShowLogs = make("actShowLogs", "Tools", "Show Logs");
  actRestartLumenarServer = make("actRestartLumenarServer", "Tools", "Restart Lumenar Server");
  actDocumentation = make("actDocumentation", "Help", "Documentation");
  actVisitWebsite = make("actVisitWebsite", "Help", "Official Website");
  actReleaseNotes = make("actReleaseNotes", "Help", "Release Notes");
  actEmailSupport = make("actEmailSupport", "Help", "Email Support");
  actCommunity = make("actCommunity", "Help", "Community Forum");
  actDebugLogging = make("actDebugLogging", "Tools", "Debug Logging");
  // Has to be set before the Tools submenu is filled below, because the menu item copies the flag
  // at that point.
  actDebugLogging->AutoCheck = true;

  ide::TMenuItem& root = *pmTools->Items;
  root.Name = "pmTools";
  // The order here is the order in the menu. The closing null separates this block from the Tools
  // submenu, which is not an action and so is added on its own between the fill calls.
  data_module_fill(root, {actDocumentationLens, actDocumentationNavigator, nullptr, actGenerateDoc, actCheckDoc,
                          actFormatDoc, nullptr, actFoldDoc, actUnfoldDoc, nullptr});
  auto tools = std::make_shared<ide::TMenuItem>("miTools", "Tools");
  data_module_fill(*tools, {actCommandLinePrompt, nullptr, actRestartLumenarServer, actDebugLogging, actShowLogs});
  root.Add(tools);
  data_module_fill(root, {nullptr, actOptions, nullptr});
  auto help = std::make_shared<ide::TMenuItem>("miHelp", "Help");
  data_module_fill(*help, {actDocumentation, actReleaseNotes, nullptr, actVisitWebsite, actCommunity, nullptr,
                           actReportIssue, actSearchFeatureRequests, actEmailSupport});
  root.Add(help);
  data_module_fill(root, {nullptr, actCheckForUpdates, nullptr, actAbout});

  // The position in this list is the ImageIndex of the actions. Putting a picture in front of the
  // third one would change what index 2 means for actReportIssue and actSearchFeatureRequests.
  ilCommon = {
      data_module_svg(R"(<path d="M3 1h7l3 3v11H3z" fill="#fff" stroke="#456"/><path d="M5 6h6M5 9h6M5 12h4" stroke="#456"/>)"),
      data_module_svg(R"(<circle cx="8" cy="8" r="5" fill="none" stroke="#456" stroke-width="2"/><circle cx="8" cy="8" r="2" fill="#456"/>)"),
      data_module_svg(R"(<path d="M9 2h5v5M14 2L7 9" fill="none" stroke="#2a6ebb" stroke-width="1.5"/><path d="M12 10v4H2V4h4" fill="none" stroke="#456"/>)"),
  };
}

// Compares the full name, case included, in the order of creation. An unknown name gives null, so
// callers must test the result before using it.
std::shared_ptr<ide::TAction> TdmLumenarDataModule::FindAction(std::string_view name) const {
  for (const auto& a : actlstTools->Actions) {
    if (a->Name == name) return a;
  }
  return nullptr;
}

}  // namespace extension::commands
