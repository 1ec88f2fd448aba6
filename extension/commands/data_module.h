#pragma once
// The extension's commands: the action list, the "Lumenar" menu built of
// those actions and the common image list the editor frame and dialogs
// draw from. Handlers are bound by the extension's start; no action has a
// shortcut here (the documentation commands take theirs from the options).

#include <memory>
#include <string_view>
#include <vector>

#include "platform/ide/types.h"
#include "platform/ide/ui.h"

namespace extension::commands {

class TdmLumenarDataModule {
 public:
  TdmLumenarDataModule();

  // The action of that name; null when there is none.
  std::shared_ptr<platform::ide::TAction> FindAction(std::string_view name) const;

  std::string Name = "dmLumenarDataModule";
  std::shared_ptr<platform::ide::TPopupMenu> pmTools = std::make_shared<platform::ide::TPopupMenu>();
  std::shared_ptr<platform::ide::TActionList> actlstTools = std::make_shared<platform::ide::TActionList>();
  // The pictures of ilCommon, by image index.
  std::vector<platform::ide::TImage> ilCommon;

  std::shared_ptr<platform::ide::TAction> actCommandLinePrompt, actDocumentationLens, actDocumentationNavigator,
      actFormatDoc, actCheckDoc, actOptions, actAbout, actCheckForUpdates, actGenerateDoc, actFoldDoc,
      actUnfoldDoc, actReportIssue, actSearchFeatureRequests, actShowLogs, actRestartLumenarServer,
      actDocumentation, actVisitWebsite, actReleaseNotes, actEmailSupport, actCommunity, actDebugLogging;
};

}  // namespace extension::commands
