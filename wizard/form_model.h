#pragma once
// What the wizard window shows, without the window: the fixed lists, the
// controls' state as plain values, and the copies between a project and
// that state. The Qt window (wizard/app) only maps this state onto its
// widgets.

#include <string>
#include <string_view>
#include <vector>

#include "wizard/doc_project.h"

namespace wizard {

// An entry of a drop-down list: its text and the number it carries.
struct TListEntry {
  std::string Text;
  int Value = 0;
};

// Every language ICU knows that has a Windows locale identifier (LCID),
// by display name (in the thread's language), one entry per identifier.
const std::vector<TListEntry>& LanguageEntries();
// The thread's locale, else 1033, else the first entry.
int DefaultLanguageIndex();
// The same for the locale `locale` (an ICU locale name). The POSIX locale
// ("C", "POSIX", ICU's "en_US_POSIX") names no language: it falls back to
// 1033 like a locale without an identifier.
int DefaultLanguageIndexFor(const char* locale);
// The 19 Windows character sets, "DEFAULT_CHARSET" (1) selected by default.
const std::vector<TListEntry>& CharsetEntries();
inline constexpr int kDefaultCharsetIndex = 1;
// The compilers offered: Delphi 7, then Delphi 2005 to Delphi 13.
const std::vector<TCompilerVersion>& CompilerList();
// The theme list: "Legacy" and the Learn theme's longer name.
extern const std::array<std::string_view, 2> kThemeListTexts;
inline constexpr int kLearnThemeIndex = 1;

// The controls of the five pages (and those never shown), as values. Memo
// texts hold "\n" line ends; an index of -1 selects nothing.
struct TWizardFormState {
  std::string Title, Author, Email, Summary, Copyright, Comment;
  int LanguageIndex = -1;
  int CharsetIndex = -1;
  std::vector<std::string> SourceList;
  int CompilerIndex = -1;
  int TargetPlatformIndex = 0;
  std::string ConditionalDefines;
  bool GlobalSearchPaths = false;
  bool ShowImplementationSection = false;
  bool ShowPrivateMembers = false;
  bool ShowProtectedMembers = false;
  bool ShowInheritedMembers = false;
  bool ShowPropertyAccessors = false;
  int FileNamePolicyIndex = 0;
  int ThemeIndex = 0;
  std::string HeaderHtml, FooterHtml;
  bool HtmlChecked = false;
  std::string HtmlOutputDirectory;
  bool ChmChecked = false;
  std::string ChmOutputFile;
  bool MSHelp2Checked = false;
  std::string MSHelp2OutputFile, MSHelp2Namespace, MSHelp2TitleID;
  bool HelpAndManualChecked = false;
  std::string HelpAndManualOutputFile;

  bool operator==(const TWizardFormState&) const = default;
};

// The state of a new window: the lists' default selections, the initial
// copyright text, nothing else filled.
TWizardFormState InitialFormState();

// Copies a project into the state. An empty Language or Charset keeps the
// current selection; a value no entry carries selects nothing.
void ShowProject(const TDocumentationProject& project, TWizardFormState& state);
// The inverse. Where a list selects nothing the project keeps its value,
// so a file naming a language, character set or compiler that the lists do
// not carry saves it unchanged.
void ReadProject(const TWizardFormState& state, TDocumentationProject& project);

// A memo's text from a project text (any line end becomes "\n") and back
// (lines joined with CR LF).
std::string MemoTextFromProject(std::string_view text);
std::string ProjectTextFromMemo(std::string_view text);

// The CHM output is available except with the Learn theme.
bool ChmAvailable(int theme_index);

// The hint of an output edit: the full path the build will use (a
// "/"-rooted result with slashes), plus a note on the CHM edit while CHM is
// not available. Lines end with CR LF.
std::string OutputHint(const std::string& project_file_name, std::string_view edit_text, bool chm_note);

}  // namespace wizard
