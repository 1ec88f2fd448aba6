/*
 * Translates a documentation project into plain control values and back, with list selections held
 * as indexes. ShowProject fills the state from a project and ReadProject writes the edited state
 * back, normally onto the same project, because it leaves FileName and Version alone. Both look
 * values up in the same language, character-set and compiler lists, which are built on first use
 * and then never change, so an index keeps its meaning between the two calls. An index of -1
 * stands for a value the list lacks, and ReadProject then leaves that field as it was.
 */
#include "wizard/form_model.h"

#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "support/core/line_ends.h"
#include "support/winpath/winpath.h"
#include "wizard/paths.h"

namespace wizard {

// Ordered like TThemeType, because ThemeIndex is cast straight to and from that enum.
const std::array<std::string_view, 2> kThemeListTexts = {"Legacy", "Microsoft Learn-Style (Preview, HTML Only)"};

namespace {

// Any ICU failure, including a name too long for the buffer, falls back to the raw locale
// identifier, so an entry still gets a text. The null display locale means ICU's current default.
// 256 UTF-16 units need at most 768 bytes in UTF-8, so the second buffer is large enough.
std::string form_display_name(const char* locale) {
  UErrorCode status = U_ZERO_ERROR;
  UChar name[256];
  const int32_t length = uloc_getDisplayName(locale, nullptr, name, 256, &status);
  if (U_FAILURE(status) || length <= 0) return locale;
  char utf8[1024];
  int32_t utf8_length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(utf8, sizeof utf8, &utf8_length, name, std::min<int32_t>(length, 256), &status);
  if (U_FAILURE(status)) return locale;
  return std::string(utf8, static_cast<size_t>(utf8_length));
}

// Walks ICU's locales and keeps those whose identifier maps back to the very same name.
std::vector<TListEntry> form_build_languages() {
  std::vector<TListEntry> out;
  std::unordered_set<uint32_t> seen;
  const int32_t count = uloc_countAvailable();
  for (int32_t i = 0; i < count; ++i) {
    const char* locale = uloc_getAvailable(i);
    const uint32_t lcid = uloc_getLCID(locale);
    if (lcid == 0) continue;
    // Only the locale an identifier stands for ("en_AS" shares 1033 with
    // "en_US" by fallback).
    char canonical[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLocaleForLCID(lcid, canonical, sizeof canonical, &status);
    // The insert comes last so that a rejected locale does not claim the identifier before its
    // canonical locale is reached.
    if (U_FAILURE(status) || std::string_view(canonical) != locale || !seen.insert(lcid).second) continue;
    out.push_back({form_display_name(locale), static_cast<int>(lcid)});
  }
  // Compares UTF-8 bytes, not by language rules: a name starting with an accented letter sorts
  // after those starting with "Z".
  std::stable_sort(out.begin(), out.end(), [](const TListEntry& a, const TListEntry& b) { return a.Text < b.Text; });
  return out;
}

// The whole text must be a decimal number: "1033" is looked up, while "", " 1033" and "1033x" give
// -1, as does a number no entry carries.
int form_index_of_value(const std::vector<TListEntry>& entries, std::string_view decimal) {
  int value = 0;
  auto [end, ec] = std::from_chars(decimal.data(), decimal.data() + decimal.size(), value);
  if (ec != std::errc() || end != decimal.data() + decimal.size()) return -1;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].Value == value) return static_cast<int>(i);
  }
  return -1;
}

// Guards the indexing in ReadProject; -1, the empty selection, is rejected before the cast to an
// unsigned type.
template <class T>
bool form_valid_index(int index, const T& list) {
  return index >= 0 && static_cast<size_t>(index) < list.size();
}

}  // namespace

// Built once, on the first call, so the display names stay in the language that was ICU's default
// at that moment.
const std::vector<TListEntry>& LanguageEntries() {
  static const std::vector<TListEntry> entries = form_build_languages();
  return entries;
}

int DefaultLanguageIndex() { return DefaultLanguageIndexFor(uloc_getDefault()); }

int DefaultLanguageIndexFor(const char* locale) {
  const auto& entries = LanguageEntries();
  if (entries.empty()) return -1;
  // Under LANG=C ICU's default is "en_US_POSIX", whose identifier is the
  // invariant locale's (127): no language the user chose.
  constexpr uint32_t kInvariantLcid = 0x7F;
  uint32_t own = uloc_getLCID(locale);
  if (own == kInvariantLcid) own = 0;
  // Tries the locale's own identifier first, then 1033. A zero, from an unknown or invariant
  // locale, is skipped; if neither is listed, the first entry is taken.
  for (const uint32_t wanted : {own, 1033u}) {
    if (wanted == 0) continue;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (static_cast<uint32_t>(entries[i].Value) == wanted) return static_cast<int>(i);
    }
  }
  return 0;
}

// The order matters: kDefaultCharsetIndex is a position in this list and must keep pointing at
// DEFAULT_CHARSET. Projects store the value instead, so index 3 is saved as "128".
const std::vector<TListEntry>& CharsetEntries() {
  static const std::vector<TListEntry> entries = {
      {"ANSI_CHARSET", 0},        {"DEFAULT_CHARSET", 1},     {"SYMBOL_CHARSET", 2},   {"SHIFTJIS_CHARSET", 128},
      {"HANGEUL_CHARSET", 129},   {"GB2312_CHARSET", 134},    {"CHINESEBIG5_CHARSET", 136},
      {"OEM_CHARSET", 255},       {"JOHAB_CHARSET", 130},     {"HEBREW_CHARSET", 177}, {"ARABIC_CHARSET", 178},
      {"GREEK_CHARSET", 161},     {"TURKISH_CHARSET", 162},   {"VIETNAMESE_CHARSET", 163},
      {"THAI_CHARSET", 222},      {"EASTEUROPE_CHARSET", 238}, {"RUSSIAN_CHARSET", 204},
      {"MAC_CHARSET", 77},        {"BALTIC_CHARSET", 186},
  };
  return entries;
}

const std::vector<TCompilerVersion>& CompilerList() {
  static const std::vector<TCompilerVersion> list = [] {
    std::vector<TCompilerVersion> out = {TCompilerVersion::cvDelphi7};
    // Relies on the enumerators being consecutive. Starting at cvDelphi2005 leaves out cvDelphi8,
    // so an index is not the enum value: cvDelphi7 is 6 but sits at index 0, and cvDelphi2005 is 8
    // but sits at index 1.
    for (int v = static_cast<int>(TCompilerVersion::cvDelphi2005); v <= static_cast<int>(TCompilerVersion::cvDelphi13);
         ++v) {
      out.push_back(static_cast<TCompilerVersion>(v));
    }
    return out;
  }();
  return list;
}

TWizardFormState InitialFormState() {
  TWizardFormState state;
  state.Copyright = "Copyright \u00A9 <%Year%> <%Author%>";
  state.LanguageIndex = DefaultLanguageIndex();
  state.CharsetIndex = kDefaultCharsetIndex;
  // The last entry is the newest compiler, cvDelphi13, which is also the default of a new project.
  state.CompilerIndex = static_cast<int>(CompilerList().size()) - 1;
  state.TargetPlatformIndex = 0;
  state.ThemeIndex = 0;
  return state;
}

std::string MemoTextFromProject(std::string_view text) { return support::to_lf(text); }

// Going through "\n" first gives lf_to_crlf uniform input, even when the text already holds CR LF.
std::string ProjectTextFromMemo(std::string_view text) { return support::lf_to_crlf(support::to_lf(text)); }

void ShowProject(const TDocumentationProject& project, TWizardFormState& state) {
  state.Title = project.Title;
  state.Author = project.Author;
  state.Email = project.Email;
  state.Summary = project.Summary;
  state.Copyright = project.Copyright;
  state.Comment = MemoTextFromProject(project.Comment);
  state.HeaderHtml = MemoTextFromProject(project.HeaderHtml);
  state.FooterHtml = MemoTextFromProject(project.FooterHtml);
  state.ThemeIndex = static_cast<int>(project.Theme);
  if (!project.Language.empty()) state.LanguageIndex = form_index_of_value(LanguageEntries(), project.Language);
  if (!project.Charset.empty()) state.CharsetIndex = form_index_of_value(CharsetEntries(), project.Charset);
  state.SourceList = project.Sources;
  const auto& compilers = CompilerList();
  const auto it = std::find(compilers.begin(), compilers.end(), project.CompilerVersion);
  // A compiler outside the list, such as cvDelphi8, selects nothing; ReadProject then keeps the
  // project's value.
  state.CompilerIndex = it == compilers.end() ? -1 : static_cast<int>(it - compilers.begin());
  state.TargetPlatformIndex = project.TargetPlatform;
  // The defines share one edit as a delimited list; ReadProject splits it again, so the quoting
  // done here keeps a define containing a comma in one piece.
  state.ConditionalDefines = JoinDelimitedText(project.CustomDefines);
  state.GlobalSearchPaths = project.GlobalSearchPaths;
  state.ShowImplementationSection = project.ShowImplementationSection;
  state.ShowPrivateMembers = project.ShowPrivateMembers;
  state.ShowProtectedMembers = project.ShowProtectedMembers;
  state.ShowInheritedMembers = project.ShowInheritedMembers;
  state.ShowPropertyAccessors = project.ShowPropertyAccessors;
  state.FileNamePolicyIndex = project.FileNamePolicy;
  state.HtmlChecked = project.Outputs.Html.Active;
  state.HtmlOutputDirectory = project.Outputs.Html.OutputDirectory;
  state.ChmChecked = project.Outputs.Chm.Active;
  state.ChmOutputFile = project.Outputs.Chm.OutputFileName;
  state.MSHelp2Checked = project.Outputs.MSHelp2.Active;
  state.MSHelp2OutputFile = project.Outputs.MSHelp2.OutputFileName;
  state.MSHelp2Namespace = project.Outputs.MSHelp2.Namespace;
  state.MSHelp2TitleID = project.Outputs.MSHelp2.TitleID;
  state.HelpAndManualChecked = project.Outputs.HelpAndManual.Active;
  state.HelpAndManualOutputFile = project.Outputs.HelpAndManual.OutputFileName;
}

void ReadProject(const TWizardFormState& state, TDocumentationProject& project) {
  project.Title = state.Title;
  project.Author = state.Author;
  project.Email = state.Email;
  project.Summary = state.Summary;
  project.Copyright = state.Copyright;
  project.Comment = ProjectTextFromMemo(state.Comment);
  project.HeaderHtml = ProjectTextFromMemo(state.HeaderHtml);
  project.FooterHtml = ProjectTextFromMemo(state.FooterHtml);
  if (state.ThemeIndex == 0 || state.ThemeIndex == 1) project.Theme = static_cast<TThemeType>(state.ThemeIndex);
  if (form_valid_index(state.LanguageIndex, LanguageEntries())) {
    project.Language = std::to_string(LanguageEntries()[static_cast<size_t>(state.LanguageIndex)].Value);
  }
  if (form_valid_index(state.CharsetIndex, CharsetEntries())) {
    project.Charset = std::to_string(CharsetEntries()[static_cast<size_t>(state.CharsetIndex)].Value);
  }
  project.Sources = state.SourceList;
  if (form_valid_index(state.CompilerIndex, CompilerList())) {
    project.CompilerVersion = CompilerList()[static_cast<size_t>(state.CompilerIndex)];
  }
  // The range is checked before narrowing, since -1 cast to uint8_t would become 255.
  if (state.TargetPlatformIndex >= 0 && state.TargetPlatformIndex < kTargetPlatformCount) {
    project.TargetPlatform = static_cast<uint8_t>(state.TargetPlatformIndex);
  }
  project.CustomDefines = SplitDelimitedText(state.ConditionalDefines);
  project.GlobalSearchPaths = state.GlobalSearchPaths;
  project.ShowImplementationSection = state.ShowImplementationSection;
  project.ShowPrivateMembers = state.ShowPrivateMembers;
  project.ShowProtectedMembers = state.ShowProtectedMembers;
  project.ShowInheritedMembers = state.ShowInheritedMembers;
  project.ShowPropertyAccessors = state.ShowPropertyAccessors;
  if (state.FileNamePolicyIndex >= 0 && state.FileNamePolicyIndex < kFileNamePolicyCount) {
    project.FileNamePolicy = static_cast<uint8_t>(state.FileNamePolicyIndex);
  }
  // These assignments fill the structs by position, so the values must follow the member order in
  // doc_project.h. The CHM choice is stored whatever the theme; ChmAvailable is not consulted
  // here.
  project.Outputs.Html = {state.HtmlChecked, state.HtmlOutputDirectory};
  project.Outputs.Chm = {state.ChmChecked, state.ChmOutputFile};
  project.Outputs.MSHelp2 = {state.MSHelp2Checked, state.MSHelp2OutputFile, state.MSHelp2Namespace,
                             state.MSHelp2TitleID};
  project.Outputs.HelpAndManual = {state.HelpAndManualChecked, state.HelpAndManualOutputFile};
}

bool ChmAvailable(int theme_index) { return theme_index != kLearnThemeIndex; }

std::string OutputHint(const std::string& project_file_name, std::string_view edit_text, bool chm_note) {
  // Variables are expanded before combining, so CombinePath sees the real path and not the
  // variable's name.
  std::string path = CombinePath(ExtractFileDir(project_file_name), ExpandEnvironmentVariables(edit_text));
  // Only a path that starts with "/" and has no Windows prefix gets its separators changed; others
  // are shown as combined.
  if (!path.empty() && path.front() == '/' &&
      support::winpath::parse_prefix(path).kind == support::winpath::PrefixKind::None) {
    path = support::winpath::to_slashes(path);
  }
  // The note becomes part of the returned text, so the result is for display and not usable as a
  // file name.
  if (chm_note) path += "\r\nNOTE: Microsoft Learn style Preview is not applicable for CHM output.";
  return path;
}

}  // namespace wizard
