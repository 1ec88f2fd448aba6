/*
 * Exercises the model behind the wizard's window without opening a window. The state holds list
 * positions and LF line ends, while the project holds identifiers, enum values and CR LF. The
 * round trip therefore runs from a project through ShowProject into a state that InitialFormState
 * has filled, and back through ReadProject. The remaining tests pin the lists, the language chosen
 * for a locale and the path hints.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "wizard/doc_project.h"
#include "wizard/form_model.h"

namespace wizard {
namespace {

// Turns a language identifier into its list position by linear search; -1 is also what the form
// state holds when nothing is selected.
int FormLanguageIndex(int lcid) {
  const auto& entries = LanguageEntries();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].Value == lcid) return static_cast<int>(i);
  }
  return -1;
}

TEST(WizardForm, ListsAndDefaults) {
  EXPECT_GE(FormLanguageIndex(1033), 0);
  EXPECT_GE(FormLanguageIndex(1031), 0);
  EXPECT_EQ(LanguageEntries()[static_cast<size_t>(FormLanguageIndex(1033))].Text, "English (United States)");
  EXPECT_EQ(CharsetEntries().size(), 19u);
  EXPECT_EQ(CharsetEntries()[kDefaultCharsetIndex].Text, "DEFAULT_CHARSET");
  EXPECT_EQ(CharsetEntries().back().Value, 186);
  ASSERT_EQ(CompilerList().size(), 22u);
  EXPECT_EQ(CompilerList().front(), TCompilerVersion::cvDelphi7);
  EXPECT_EQ(CompilerList()[1], TCompilerVersion::cvDelphi2005);
  EXPECT_EQ(CompilerList().back(), TCompilerVersion::cvDelphi13);
  const TWizardFormState s = InitialFormState();
  EXPECT_EQ(s.Copyright, "Copyright \u00A9 <%Year%> <%Author%>");
  // The last of the 22 compilers, so a new project starts with the newest entry.
  EXPECT_EQ(s.CompilerIndex, 21);
  EXPECT_EQ(s.CharsetIndex, 1);
  EXPECT_GE(s.LanguageIndex, 0);
}

TEST(WizardForm, ShowThenReadGivesTheProjectBack) {
  TDocumentationProject p;
  p.Title = "T";
  p.Comment = "one\r\ntwo";
  p.HeaderHtml = "<b>\r\n</b>";
  p.Language = "1031";
  p.Charset = "238";
  p.Theme = TThemeType::Learn;
  p.CompilerVersion = TCompilerVersion::cvDelphiXE5;
  p.TargetPlatform = 10;
  p.CustomDefines = {"A", "B C"};
  p.ShowPrivateMembers = true;
  p.FileNamePolicy = 2;
  p.Sources = {"a.dpr", "b.dpk"};
  p.Outputs.MSHelp2 = {true, "m.HxS", "ns", "tid"};
  TWizardFormState s = InitialFormState();
  ShowProject(p, s);
  EXPECT_EQ(s.Comment, "one\ntwo");
  EXPECT_EQ(s.LanguageIndex, FormLanguageIndex(1031));
  EXPECT_EQ(s.ConditionalDefines, "A,\"B C\"");
  // Positions count on from the second entry: cvDelphiXE5 has the number 17 and index 1 stands for
  // 8, which gives 1 + 17 - 8 = 10.
  EXPECT_EQ(s.CompilerIndex, 1 + 17 - 8);
  TDocumentationProject back;
  ReadProject(s, back);
  // The form has no field for the file name, so it is copied by hand before the whole records are
  // compared.
  back.FileName = p.FileName;
  EXPECT_TRUE(back == p);

  // Values the lists do not carry select nothing and are saved unchanged.
  TDocumentationProject odd;
  odd.Language = "99999";
  odd.Charset = "7";
  odd.CompilerVersion = TCompilerVersion::cvDelphi3;
  TWizardFormState t = InitialFormState();
  ShowProject(odd, t);
  EXPECT_EQ(t.LanguageIndex, -1);
  EXPECT_EQ(t.CharsetIndex, -1);
  EXPECT_EQ(t.CompilerIndex, -1);
  // Starts as a copy because an index of -1 leaves the target's value alone; a default project
  // would show its own defaults instead.
  TDocumentationProject saved = odd;
  ReadProject(t, saved);
  EXPECT_EQ(saved.Language, "99999");
  EXPECT_EQ(saved.Charset, "7");
  EXPECT_EQ(saved.CompilerVersion, TCompilerVersion::cvDelphi3);

  // An empty language keeps the window's selection, which is then saved.
  TDocumentationProject fresh;
  TWizardFormState u = InitialFormState();
  ShowProject(fresh, u);
  EXPECT_EQ(u.LanguageIndex, DefaultLanguageIndex());
  ReadProject(u, fresh);
  EXPECT_EQ(fresh.Language, std::to_string(LanguageEntries()[static_cast<size_t>(u.LanguageIndex)].Value));
  EXPECT_EQ(fresh.Charset, "1");
}

// The language preselected for the thread's locale: the POSIX locale of
// LANG=C (ICU's "en_US_POSIX", identifier 127) is no language and falls back
// to 1033, as a locale without an identifier does.
TEST(WizardForm, DefaultLanguageOfTheLocale) {
  struct Case {
    const char* locale;
    int lcid;
  };
  // Both the unknown "xx_YY" and the bare "c" must still give a usable index, never -1.
  for (const Case& c : {Case{"en_US_POSIX", 1033}, Case{"c", 1033}, Case{"de_DE", 1031},
                        Case{"fr_FR", 1036}, Case{"en_GB", 2057}, Case{"xx_YY", 1033}}) {
    SCOPED_TRACE(c.locale);
    const int index = DefaultLanguageIndexFor(c.locale);
    ASSERT_GE(index, 0);
    EXPECT_EQ(LanguageEntries()[static_cast<size_t>(index)].Value, c.lcid);
  }
}

TEST(WizardForm, HintsAndChm) {
  EXPECT_TRUE(ChmAvailable(0));
  EXPECT_FALSE(ChmAvailable(kLearnThemeIndex));
  ::setenv("TEMP", "/tmp/wizard temp", 1);
  // The expanded variable makes the path absolute, so the project's folder is not put in front;
  // backslashes become slashes.
  EXPECT_EQ(OutputHint("/home/u/docs/App.lmproj", "%TEMP%\\out", false), "/tmp/wizard temp/out");
  EXPECT_EQ(OutputHint("/home/u/docs/App.lmproj", "build\\docs\\html", false), "/home/u/docs/build/docs/html");
  // The two dots climb out of docs, giving /home/u/out, and the Learn theme flag adds the note
  // after CR LF.
  EXPECT_EQ(OutputHint("/home/u/docs/App.lmproj", "..\\out\\App.chm", true),
            "/home/u/out/App.chm\r\nNOTE: Microsoft Learn style Preview is not applicable for CHM output.");
  // A project path in Windows form keeps backslashes in the result.
  EXPECT_EQ(OutputHint("C:\\Docs\\App.lmproj", "Doc\\Html", false), "C:\\Docs\\Doc\\Html");
  // A lone LF gains a CR, while an existing CR LF is not doubled.
  EXPECT_EQ(ProjectTextFromMemo("a\nb\r\nc"), "a\r\nb\r\nc");
}

}  // namespace
}  // namespace wizard
