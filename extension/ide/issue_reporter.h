#pragma once
// The web address of a new issue report, filled in with a template and a
// block of system information; the extension's command opens it in the
// browser.

#include <string>
#include <vector>

#include "extension/ide/system_info.h"

namespace extension::ide {

struct TIssueReporter {
  std::string AppName;
  std::string AppVersion;
  std::string IdeName;
  std::string IssuesUrl;  // the tracker's page for a new issue

  static TIssueReporter Create(std::string app_name, std::string app_version, std::string ide_name,
                               std::string issues_url) {
    return TIssueReporter{std::move(app_name), std::move(app_version), std::move(ide_name), std::move(issues_url)};
  }

  // "- App: %s (Version %s)" and the IDE, OS, Screen.PixelsPerInch,
  // Screen.MonitorCount, Keyboard Layout and IE lines, each ended by CR LF.
  std::string SystemInformation(const TMachineInfo& machine) const;
  // IssuesUrl + "?body=" + the encoded template with the system
  // information, then "&labels=" + the labels joined by "," when there are
  // any (each label encoded too).
  std::string NewIssueUrl(const std::vector<std::string>& labels, const TMachineInfo& machine) const;
};

}  // namespace extension::ide
