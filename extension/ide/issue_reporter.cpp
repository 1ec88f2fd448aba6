/*
 * Builds the address of a prefilled issue: the system information goes into the report's body, and
 * the body and labels go into the query.
 */
#include "extension/ide/issue_reporter.h"

#include <fmt/format.h>

#include "support/url/url.h"

namespace extension::ide {

std::string TIssueReporter::SystemInformation(const TMachineInfo& machine) const {
  return fmt::format(
      "- App: {} (Version {})\r\n- IDE: {}\r\n- OS: {}\r\n- Screen.PixelsPerInch: {}\r\n- Screen.MonitorCount: {}\r\n"
      "- Keyboard Layout: {}\r\n- IE: {}\r\n",
      AppName, AppVersion, IdeName, machine.OsVersion, machine.PixelsPerInch, machine.MonitorCount,
      machine.KeyboardLayout, machine.BrowserVersion);
}

std::string TIssueReporter::NewIssueUrl(const std::vector<std::string>& labels, const TMachineInfo& machine) const {
  const std::string body =
      fmt::format("## Steps to Reproduce\r\n\r\n\r\n## System Information\r\n{}", SystemInformation(machine));
  // The body has '#', spaces and line ends, which can't stand raw in a query value. IssuesUrl must
  // not carry a query itself.
  std::string url = IssuesUrl + "?body=" + support::url::encode_query_value(body);
  if (!labels.empty()) {
    url += "&labels=";
    for (size_t i = 0; i < labels.size(); ++i) {
      // The separating comma stays unencoded: "bug" and "ide" give "&labels=bug,ide".
      if (i > 0) url += ',';
      url += support::url::encode_query_value(labels[i]);
    }
  }
  return url;
}

}  // namespace extension::ide
