// The issue report's address and its block of system information, with
// the keyboard and browser lines read from registry fixture files.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "extension/ide/issue_reporter.h"
#include "extension/ide/system_info.h"
#include "platform/registry/memory_registry.h"
#include "platform/registry/reg_file.h"

namespace issue_reporter_test {

using namespace extension::ide;

// A fixture that does not load fails the test through EXPECT_TRUE, yet the caller still gets an
// empty registry, so it can dereference the result without a null check. The error is read only
// when loading failed.
std::unique_ptr<platform::registry::MemoryRegistry> issue_registry(const char* name) {
  auto loaded = platform::registry::load_registry_file(std::string(EXTENSION_IDE_TESTDATA) + "/" + name);
  EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error().message());
  return loaded.ok() ? std::move(*loaded) : std::make_unique<platform::registry::MemoryRegistry>();
}

// Fixed values let the expected text below be spelled out in full. The default layout is an id
// that layout_text.reg names "US".
class IssueFakeHost final : public ISystemInfoHost {
 public:
  int PixelsPerInch() const override { return 144; }
  int MonitorCount() const override { return 2; }
  std::string KeyboardLayoutName() const override { return layout; }
  std::string layout = "00000409";
};

TEST(SystemInfo, KeyboardAndBrowserLinesFromTheRegistry) {
  auto with_text = issue_registry("layout_text.reg");
  auto without_text = issue_registry("no_layout_text.reg");
  platform::registry::MemoryRegistry empty;
  struct Case {
    const char* name;
    const platform::registry::Registry* registry;
    const char* layout_id;
    const char* keyboard;
    const char* browser;
  };
  // A key with a layout text gives "text (id)", a key without one leaves the text empty but keeps
  // " (id)", and no key at all gives the bare id. The browser text depends on the registry alone,
  // so rows sharing a registry expect the same version.
  const Case cases[] = {
      {"layout text", with_text.get(), "00000409", "US (00000409)", "11.0.19041.0"},
      {"X layout name", with_text.get(), "us", "English (US) (us)", "11.0.19041.0"},
      {"key without layout text", without_text.get(), "00000407", " (00000407)", "9.11.19041.0"},
      {"no key for the layout", without_text.get(), "de", "de", "9.11.19041.0"},
      {"no layout from the host", with_text.get(), "", "", "11.0.19041.0"},
      {"empty registry", &empty, "us", "us", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetKeyboardLayoutText(c.layout_id, *c.registry), c.keyboard);
    EXPECT_EQ(GetInternetExplorerVersion(*c.registry), c.browser);
  }
}

TEST(SystemInfo, OperatingSystemText) {
  // Only the start of the text is compared, since what follows "(Linux " is not fixed by the
  // fixture file. A search with rfind from position 0 can match nowhere but at the start.
  const std::string text = OsVersionText(std::string(EXTENSION_IDE_TESTDATA) + "/os-release");
  EXPECT_EQ(text.rfind("Debian GNU/Linux 12 (bookworm) (Linux ", 0), 0u) << text;
  // Without the file: the kernel alone.
  const std::string bare = OsVersionText("/nonexistent/os-release");
  EXPECT_EQ(bare.rfind("Linux (Linux ", 0), 0u) << bare;
}

TEST(IssueReporter, AddressCarriesTheEncodedBodyAndTheLabels) {
  const TIssueReporter reporter =
      TIssueReporter::Create("Lumenar", "6.0.1.0", "Delphi 12 (x64)", "https://issues.example.org/lumenar/new");
  auto registry = issue_registry("layout_text.reg");
  IssueFakeHost host;
  TMachineInfo machine = CollectMachineInfo(host, *registry);
  // Replaces the collected system name, so that the expected block does not depend on the machine
  // running the test.
  machine.OsVersion = "Debian GNU/Linux 12 (bookworm)";
  const std::string info = reporter.SystemInformation(machine);
  EXPECT_EQ(info,
            "- App: Lumenar (Version 6.0.1.0)\r\n- IDE: Delphi 12 (x64)\r\n- OS: Debian GNU/Linux 12 (bookworm)\r\n"
            "- Screen.PixelsPerInch: 144\r\n- Screen.MonitorCount: 2\r\n- Keyboard Layout: US (00000409)\r\n"
            "- IE: 11.0.19041.0\r\n");

  // Each %0D%0A is one encoded line break, so the first heading is followed by two blank lines
  // before the second heading.
  const std::string body_start =
      "https://issues.example.org/lumenar/new?body=%23%23%20Steps%20to%20Reproduce%0D%0A%0D%0A%0D%0A"
      "%23%23%20System%20Information%0D%0A-%20App%3A%20Lumenar%20%28Version%206.0.1.0%29%0D%0A";
  struct Case {
    std::vector<std::string> labels;
    const char* tail;
  };
  // The comma between two labels stays as it is, while "&" and "=" inside a label are encoded.
  // Without labels the address ends with the body and has no labels parameter.
  const Case cases[] = {
      {{"C-bug"}, "-%20IE%3A%2011.0.19041.0%0D%0A&labels=C-bug"},
      {{"C-bug", "A-update"}, "-%20IE%3A%2011.0.19041.0%0D%0A&labels=C-bug,A-update"},
      // A label cannot add a parameter of its own.
      {{"x&assignee=me"}, "&labels=x%26assignee%3Dme"},
      {{}, "-%20IE%3A%2011.0.19041.0%0D%0A"},
  };
  for (const Case& c : cases) {
    const std::string url = reporter.NewIssueUrl(c.labels, machine);
    EXPECT_EQ(url.rfind(body_start, 0), 0u) << url;
    EXPECT_TRUE(url.ends_with(c.tail)) << url;
    // One parameter for the body, one for the labels when there are any.
    EXPECT_EQ(std::count(url.begin(), url.end(), '&'), c.labels.empty() ? 0 : 1) << url;
    // A raw carriage return would mean that part of the body went into the address without
    // encoding.
    EXPECT_EQ(url.find("\r"), std::string::npos);
  }
}

}  // namespace issue_reporter_test
