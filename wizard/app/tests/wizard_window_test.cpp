// The wizard's window under Qt's offscreen platform: controls, saving,
// keys, hints, start-up messages and the build launch with its output
// window.

#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/fs/local_file.h"
#include "platform/fs/temp_dir.h"
#include "wizard/app/build_output_window.h"
#include "wizard/app/start.h"
#include "wizard/app/wizard_window.h"
#include "wizard/build_launch.h"
#include "wizard/paths.h"

namespace wizard::app {
namespace {

std::string WindowTestGolden(const char* name) { return std::string(WIZARD_TESTDATA_DIR) + "/golden/" + name; }

// A file that cannot be read gives an empty string here instead of a failure.
std::string WindowTestRead(const std::string& path) { return platform::fs::read_local_file(path).value_or(""); }

// Binary mode writes the bytes as given, so line ends and columns stay as the tests spell them.
// The stream closes on return, so the file is complete before a test loads or runs it.
void WindowTestWrite(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A copy of a golden project in a fresh folder.
std::string WindowTestCopy(const platform::fs::TempDir& dir, const char* golden, const char* name = "App.lmproj") {
  const std::string path = dir.path() + "/" + name;
  WindowTestWrite(path, WindowTestRead(WindowTestGolden(golden)));
  return path;
}

// Looks for the language number stored as item data, not for the shown text; the result is -1 when
// the list has no such entry.
int WindowTestLanguageIndex(const QComboBox* box, int lcid) { return box->findData(lcid); }

}  // namespace

// Qt Test runs each private slot as one test. The tests make their own windows and, where they
// need files, their own temporary folder, so the projects they change are copies and the golden
// files stay as they are.
class WizardWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void AFixtureShowsInTheControls() {
    platform::fs::TempDir dir;
    WizardWindow w;
    w.OpenProject(WindowTestCopy(dir, "full.lmproj"));
    const auto& ui = w.Ui();
    QCOMPARE(w.windowTitle(), QString("Lumenar Wizard - App.lmproj"));
    QCOMPARE(ui.title->text(), QString("Acme <Components> & Tools"));
    QCOMPARE(ui.copyright->text(), QString::fromUtf8("Copyright \u00A9 2026 Acme"));
    // The memo gives its text back with LF line ends, whatever line ends the project file uses.
    QCOMPARE(ui.comment->toPlainText(), QString("Line one\nLine two\twith a tab"));
    QCOMPARE(ui.language->currentData().toInt(), 1031);
    QCOMPARE(ui.charset->currentText(), QString("EASTEUROPE_CHARSET"));
    QCOMPARE(ui.sources->count(), 3);
    QCOMPARE(ui.sources->item(0)->text(), QString("..\\Source\\Runtime.dpk"));
    QCOMPARE(ui.compiler->currentText(), QString("Delphi XE5"));
    QCOMPARE(ui.platform->currentText(), QString("Win64x"));
    // The defines are joined with commas into one line. An item with a space, a comma or a quote
    // is put in quotes and an inner quote is doubled, so the item Q"T shows as "Q""T".
    QCOMPARE(ui.defines->text(), QString("DEBUG,\"ACME DOCS\",\"Q\"\"T\",\"A,B\""));
    QVERIFY(ui.global_paths->isChecked());
    QVERIFY(ui.implementation->isChecked());
    QVERIFY(!ui.protected_members->isChecked());
    QCOMPARE(ui.file_name_policy->currentIndex(), 2);
    QCOMPARE(ui.theme->currentIndex(), 1);
    QCOMPARE(ui.header->toPlainText(), QString("<h1 class=\"t\"><%TopicTitle%></h1>"));
    QVERIFY(ui.preview->text().contains("Copyright \u00A9 2026 Acme &amp; more"));
    QVERIFY(!ui.html->isChecked());
    QCOMPARE(ui.mshelp2_namespace->text(), QString("Acme"));
    // Checked outputs' edits are pale yellow, the others plain.
    QCOMPARE(ui.mshelp2_file->palette().color(QPalette::Base), QColor(255, 255, 159));
    QVERIFY(ui.html_dir->palette().color(QPalette::Base) != QColor(255, 255, 159));
    // Learn: CHM cannot be chosen, but keeps its state.
    QVERIFY(!ui.chm->isEnabled());
    QVERIFY(!ui.chm->isChecked());
    // isHidden tells whether the widget itself was hidden. isVisible would be false for every
    // control here, because this window is never shown.
    QVERIFY(ui.mshelp2_file->parentWidget()->isHidden());
    QVERIFY(ui.help_and_manual_file->parentWidget()->isHidden());
    QVERIFY(ui.file_name_policy->isHidden());
  }

  void EditsAreSavedAndNothingElseChanges() {
    platform::fs::TempDir dir;
    const std::string path = WindowTestCopy(dir, "full.lmproj");
    WizardWindow w;
    w.OpenProject(path);
    const auto& ui = w.Ui();
    // setText leaves the cursor at the end of the edit, so the typed text is appended: "Ann
    // Example" becomes "Ann Example Jr".
    QTest::keyClicks(ui.author, " Jr");
    ui.comment->setPlainText("first\nsecond");
    ui.language->setCurrentIndex(WindowTestLanguageIndex(ui.language, 1033));
    ui.compiler->setCurrentIndex(ui.compiler->findText("Delphi 12 Athens"));
    ui.defines->setText("ONE, \"TWO THREE\"");
    ui.private_members->setChecked(false);
    ui.html->setChecked(true);
    ui.html_dir->setText("site");
    ui.save->click();
    QVERIFY(!w.isVisible());

    // A second project object loads the file again, so the checks below see what was written to
    // disk and not what the window still holds.
    TDocumentationProject saved;
    saved.LoadFromFile(path);
    QCOMPARE(saved.Author, std::string("Ann Example Jr"));
    // The memo's single LF is stored as CR LF.
    QCOMPARE(saved.Comment, std::string("first\r\nsecond"));
    QCOMPARE(saved.Language, std::string("1033"));
    QCOMPARE(saved.CompilerVersion, TCompilerVersion::cvDelphi12);
    // The quotes and the blank after the comma belong to the notation, not to the items, so the
    // line typed above gives two defines.
    QCOMPARE(saved.CustomDefines, (std::vector<std::string>{"ONE", "TWO THREE"}));
    QVERIFY(!saved.ShowPrivateMembers);
    QCOMPARE(saved.Outputs.Html, (THtmlOutput{true, "site"}));
    // The controls that are never shown carried their values through.
    QCOMPARE(saved.FileNamePolicy, uint8_t{2});
    QCOMPARE(saved.Outputs.MSHelp2, (TMSHelp2Output{true, "out\\Acme.HxS", "Acme", "acme"}));
    QCOMPARE(saved.Outputs.HelpAndManual, (THelpAndManualOutput{true, "out\\Acme.hmxp"}));
    QCOMPARE(saved.Sources.size(), size_t{3});
  }

  void LearnDisablesChmWithoutUncheckingItAndBuildsHtmlOnly() {
    platform::fs::TempDir dir;
    WizardWindow w;
    w.OpenProject(WindowTestCopy(dir, "default.lmproj"));
    const auto& ui = w.Ui();
    QVERIFY(ui.chm->isEnabled());
    QVERIFY(ui.chm->isChecked());
    ui.theme->setCurrentIndex(1);
    QVERIFY(!ui.chm->isEnabled());
    QVERIFY(ui.chm->isChecked());
    // Output 1 is the CHM file, in the order of the edits in OutputHintText.
    QVERIFY(w.OutputHintText(1).endsWith("\nNOTE: Microsoft Learn style Preview is not applicable for CHM output."));
    ui.theme->setCurrentIndex(0);
    QVERIFY(ui.chm->isEnabled());
    QVERIFY(!w.OutputHintText(1).contains("NOTE"));
    // Back to Learn for the build below, which therefore has to ask for html only although the CHM
    // box is still checked.
    ui.theme->setCurrentIndex(1);

    std::vector<platform::process::Command> launched;
    // Replaces the launcher set by the constructor: no process starts, and the command is kept for
    // the comparison.
    w.SetLauncher([&](const platform::process::Command& c) { launched.push_back(c); });
    w.SetProgramDir("/opt/lumenar");
    w.show();
    ui.build_dry_run_action->trigger();
    QCOMPARE(launched.size(), size_t{1});
    // The html format is named because of the Learn theme; the Legacy builds further down carry no
    // "-f" option.
    const std::vector<std::string> want = {"/opt/lumenar/lumenar", "build", "--manifest-path", dir.path() + "/App.lmproj",
                                           "--open", "-f", "html", "--dry-run"};
    QCOMPARE(launched[0].args, want);
    // The build runs in the project's folder, not in the program's.
    QCOMPARE(launched[0].working_directory, dir.path());
    QVERIFY(!w.isVisible());
    TDocumentationProject saved;
    saved.LoadFromFile(dir.path() + "/App.lmproj");
    QCOMPARE(saved.Theme, TThemeType::Learn);
    // CHM was left out of the build only; the saved project still has it active.
    QVERIFY(saved.Outputs.Chm.Active);
  }

  void RemoveThenAddDoesNotBringAnEntryBack() {
    platform::fs::TempDir dir;
    const std::string path = WindowTestCopy(dir, "default.lmproj");
    for (const char* name : {"A.dpr", "B.dpr", "C.dpr"}) WindowTestWrite(dir.path() + "/" + name, "program X;");
    WizardWindow w;
    w.OpenProject(path);
    const auto& ui = w.Ui();
    w.AddProjectFiles({dir.path() + "/A.dpr", dir.path() + "/B.dpr"});
    // The golden project already lists .\App.dpr, so two added files make three entries.
    QCOMPARE(ui.sources->count(), 3);
    ui.sources->clearSelection();
    ui.sources->item(0)->setSelected(true);  // .\App.dpr
    ui.sources->item(1)->setSelected(true);  // .\A.dpr
    ui.remove->click();
    QCOMPARE(ui.sources->count(), 1);
    // B.dpr is still listed and must not appear twice, C.dpr is new and goes to the end, and the
    // two removed entries must stay away.
    w.AddProjectFiles({dir.path() + "/C.dpr", dir.path() + "/B.dpr"});
    QStringList shown;
    for (int i = 0; i < ui.sources->count(); ++i) shown << ui.sources->item(i)->text();
    QCOMPARE(shown, (QStringList{".\\B.dpr", ".\\C.dpr"}));
    // A file that cannot be read is reported and changes nothing.
    QString error;
    // Without a sink the error would open a modal message box, and the test would wait there for a
    // click.
    w.SetErrorSink([&](const QString& text) { error = text; });
    w.AddProjectFiles({dir.path() + "/Gone.dproj"});
    QVERIFY(error.contains("Gone.dproj"));
    QCOMPARE(ui.sources->count(), 2);
    ui.clear->click();
    QCOMPARE(ui.sources->count(), 0);
  }

  void PageDownSavesAndClosesAndPageUpGoesBack() {
    platform::fs::TempDir dir;
    const std::string path = WindowTestCopy(dir, "default.lmproj");
    WizardWindow w;
    w.OpenProject(path);
    w.show();
    // Shortcuts belong to a window on the screen, so the keys are sent only once it is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const auto& ui = w.Ui();
    w.SelectPage(3);
    // The window's shortcut must win over the memo, which has its own use for Page Up.
    QTest::keyClick(ui.header, Qt::Key_PageUp);
    QCOMPARE(w.CurrentPage(), 2);
    // The tree has to follow when the page changes by key, or its selection would name another
    // page than the one shown.
    QCOMPARE(ui.tree->currentItem()->text(0), QString("Options"));
    QTest::keyClick(ui.tree, Qt::Key_PageUp);
    QCOMPARE(w.CurrentPage(), 1);
    w.SelectPage(0);
    // There is nothing before page 0, so the key leaves the page as it is.
    QTest::keyClick(ui.tree, Qt::Key_PageUp);
    QCOMPARE(w.CurrentPage(), 0);
    // Typed into a memo (which would scroll on Page Down), then saved.
    ui.comment->setFocus();
    QTest::keyClicks(ui.comment, "typed");
    QTest::keyClick(ui.comment, Qt::Key_PageDown);
    QVERIFY(!w.isVisible());
    TDocumentationProject saved;
    saved.LoadFromFile(path);
    QCOMPARE(saved.Comment, std::string("typed"));
  }

  void HintsShowTheFullExpandedPath() {
    platform::fs::TempDir dir;
    ::setenv("TEMP", (dir.path() + "/t e m p").c_str(), 1);
    WizardWindow w;
    w.OpenProject(WindowTestCopy(dir, "default.lmproj"));
    w.Ui().html_dir->setText("%TEMP%\\out");
    // The variable is expanded and the backslash becomes a slash. The folder "t e m p" is never
    // created, so the hint works from the text alone.
    QCOMPARE(w.OutputHintText(0), QString::fromStdString(dir.path() + "/t e m p/out"));
    w.Ui().html_dir->setText("Doc\\..\\site");
    // A relative path starts at the project's folder and ".." is folded away: Doc\..\site becomes
    // site directly below it.
    QCOMPARE(w.OutputHintText(0), QString::fromStdString(dir.path() + "/site"));
  }

  void ListsOfANewWindow() {
    WizardWindow w;
    const auto& ui = w.Ui();
    QVERIFY(WindowTestLanguageIndex(ui.language, 1033) >= 0);
    QCOMPARE(ui.language->itemText(WindowTestLanguageIndex(ui.language, 1033)), QString("English (United States)"));
    // Which language is preset is left open; the test asks only that some entry is chosen.
    QVERIFY(ui.language->currentIndex() >= 0);
    QCOMPARE(ui.charset->currentText(), QString("DEFAULT_CHARSET"));
    QCOMPARE(ui.compiler->count(), 22);
    QCOMPARE(ui.compiler->currentText(), QString("Delphi 13 Florence"));
    QCOMPARE(ui.platform->currentText(), QString("Win32"));
    QCOMPARE(ui.theme->itemText(1), QString("Microsoft Learn-Style (Preview, HTML Only)"));
    QCOMPARE(ui.tree->topLevelItemCount(), 5);
    QCOMPARE(w.CurrentPage(), 0);
    // The title of a window without a project; OpenProject replaces it with one that names the
    // file.
    QCOMPARE(w.windowTitle(), QString("Documentation Project Wizard - Lumenar"));
    QVERIFY(ui.preview->text().contains(">Lumenar</a>"));
    QVERIFY(ui.help->isHidden());
  }

  void AFailedSaveShowsAMessageKeepsTheWindowAndStartsNothing() {
    platform::fs::TempDir dir;
    const std::string path = WindowTestCopy(dir, "default.lmproj");
    WizardWindow w;
    w.OpenProject(path);
    // The project's folder becomes a file: the save cannot create it.
    std::filesystem::remove(path);
    // This call removes a folder only when it is empty, so the project file has to go first.
    std::filesystem::remove(dir.path());
    WindowTestWrite(dir.path(), "in the way");
    QString error;
    w.SetErrorSink([&](const QString& text) { error = text; });
    bool launched = false;
    w.SetLauncher([&](const platform::process::Command&) { launched = true; });
    w.show();
    // RunBuild saves before anything else, so the failed save must stop it before the launcher is
    // called and before the window closes.
    w.Ui().build_action->trigger();
    QVERIFY(error.contains(QString::fromStdString(path)));
    QVERIFY(w.isVisible());
    QVERIFY(!launched);
    // The Save button takes another path to the same SaveProject, and must also leave the window
    // open.
    w.Ui().save->click();
    QVERIFY(w.isVisible());
    // The blocking file makes way for a folder again before the temporary folder's object goes out
    // of scope.
    std::filesystem::remove(dir.path());
    std::filesystem::create_directories(dir.path());
  }

  void BadFilesAtStartNameFileLineAndColumn() {
    platform::fs::TempDir dir;
    WindowTestWrite(dir.path() + "/Bad.lmproj", "<Project>\n  <Title>x</Project>");
    // Columns count from 1. On the third line the tag starts at 3, Type at 11 and the opening
    // quote is at 16, so the bad value PDF starts at column 17, as expected below.
    WindowTestWrite(dir.path() + "/Type.lmproj", "<Project>\n<Outputs>\n  <Output Type=\"PDF\"/>\n</Outputs></Project>");
    const struct {
      std::string param;
      QString text;  // a part of the message
    } rows[] = {
        {dir.path() + "/Missing", QString::fromStdString("\"" + dir.path() + "/Missing.lmproj\": No such file")},
        {dir.path() + "/Bad.lmproj", QString::fromStdString("\"" + dir.path() + "/Bad.lmproj\", line 2, column")},
        {dir.path() + "/Type.lmproj",
         QString::fromStdString("\"" + dir.path() + "/Type.lmproj\", line 3, column 17: Invalid output Type: PDF")},
    };
    for (const auto& row : rows) {
      std::vector<std::pair<MessageKind, QString>> messages;
      // A load error must come out as exactly one message through the sink and not as an
      // exception.
      auto result = StartWizard({row.param}, [&](MessageKind k, const QString& t) { messages.emplace_back(k, t); });
      QCOMPARE(result.exit_code, 1);
      QVERIFY(!result.window);
      QCOMPARE(messages.size(), size_t{1});
      QCOMPARE(messages[0].first, MessageKind::Error);
      QVERIFY2(messages[0].second.contains(row.text), qPrintable(messages[0].second));
    }
    std::vector<QString> usage;
    auto none = StartWizard({}, [&](MessageKind, const QString& t) { usage.push_back(t); });
    QCOMPARE(none.exit_code, 0);
    QVERIFY(!none.window);
    QCOMPARE(usage.size(), size_t{1});
    // Matches only with bare LF line ends, so it also checks that StartWizard removed the carriage
    // returns.
    QVERIFY(usage[0].contains("Usage:\n  LumenarWizard filename\n"));
    auto good = StartWizard({WindowTestCopy(dir, "full.lmproj")}, [](MessageKind, const QString&) {});
    QCOMPARE(good.exit_code, 0);
    QVERIFY(good.window);
    QCOMPARE(good.window->Ui().title->text(), QString("Acme <Components> & Tools"));
  }

  void TheOutputWindowShowsOutputAndStatusAndClosingEndsTheBuild() {
    platform::fs::TempDir dir;
    const std::string fake = dir.path() + "/lumenar";
    WindowTestWrite(fake, "#!/bin/sh\necho \"args: $*\"\necho 'on stderr' >&2\nexit 4\n");
    ::chmod(fake.c_str(), 0755);
    BuildOutputWindow done(MakeBuildCommand(dir.path(), dir.path() + "/App.lmproj", TThemeType::Legacy, false));
    done.show();
    done.Start();
    QTRY_VERIFY_WITH_TIMEOUT(done.Finished(), 10000);
    // Standard output and standard error arrive in the same text. A Legacy build that is no dry
    // run adds neither "-f" nor "--dry-run".
    QCOMPARE(done.OutputText(),
             QString::fromStdString("args: build --manifest-path " + dir.path() + "/App.lmproj --open\non stderr\n"));
    QCOMPARE(done.StatusText(), QString("lumenar exited with status 4."));
    QVERIFY(done.isVisible());  // it stays open after the build

    const std::string slow = dir.path() + "/slow/lumenar";
    std::filesystem::create_directories(dir.path() + "/slow");
    // The script would write after.txt as soon as its sleep is over, so that file shows whether
    // the script went on after the window was closed.
    WindowTestWrite(slow, "#!/bin/sh\necho waiting\nsleep 30\necho never > \"$(dirname \"$0\")/after.txt\"\n");
    ::chmod(slow.c_str(), 0755);
    BuildOutputWindow running(MakeBuildCommand(dir.path() + "/slow", dir.path() + "/App.lmproj", TThemeType::Legacy, false));
    running.show();
    running.Start();
    // Waits for the first output, so the script is known to be running when the window is closed.
    QTRY_VERIFY_WITH_TIMEOUT(running.OutputText().contains("waiting"), 10000);
    QVERIFY(!running.Finished());
    running.close();
    // If only the sleep were ended, the shell would go on at once and write after.txt; the pause
    // gives such a file time to appear.
    QTest::qWait(200);
    QVERIFY(!std::filesystem::exists(dir.path() + "/slow/after.txt"));

    BuildOutputWindow missing(MakeBuildCommand(dir.path() + "/none", dir.path() + "/App.lmproj", TThemeType::Legacy, false));
    missing.Start();
    // A program that cannot be started counts as finished when Start returns, with no wait for
    // events, and the reason stands in the output text.
    QVERIFY(missing.Finished());
    QVERIFY(missing.OutputText().contains("No such file"));
  }

  // The wizard writes a project; the real `lumenar` of this build does a dry
  // run of it, and its output shows in the window.
  void ADryRunOfTheRealLumenarShowsItsOutput() {
#ifndef LUMENAR_EXE
    // The macro holds the path of the real program; a build that does not define it skips the test
    // instead of failing it.
    QSKIP("lumenar is not part of this build");
#else
    platform::fs::TempDir dir;
    const std::string program_dir = dir.path() + "/bin";
    std::filesystem::create_directories(program_dir);
    // The command is made from the program folder and the name lumenar, so the link gives the real
    // program that name in a folder of the test's own.
    std::filesystem::create_symlink(LUMENAR_EXE, program_dir + "/lumenar");
    // The blank in the folder's name checks that the project path reaches the program as one
    // argument.
    const std::string project_dir = dir.path() + "/my docs";
    std::filesystem::create_directories(project_dir);
    TDocumentationProject p;
    p.FileName = project_dir + "/Greet.lmproj";
    p.InitFromFileName(p.FileName);
    const std::string sources[] = {std::string(WIZARD_APP_TESTDATA_DIR) + "/dryrun/App.dpr"};
    p.AddProjects(sources);
    p.Save();

    std::vector<platform::process::Command> launched;
    WizardWindow w;
    w.OpenProject(p.FileName);
    w.SetProgramDir(program_dir);
    w.SetLauncher([&](const platform::process::Command& c) { launched.push_back(c); });
    w.show();
    w.Ui().build_dry_run_action->trigger();
    QCOMPARE(launched.size(), size_t{1});
    // The captured command is run here by hand, so the test can hold on to the output window,
    // which the constructor's launcher would not hand out.
    BuildOutputWindow out(launched[0]);
    out.show();
    out.Start();
    QTRY_VERIFY_WITH_TIMEOUT(out.Finished(), 60000);
    QCOMPARE(out.StatusText(), QString("lumenar exited with status 0."));
    QVERIFY2(out.OutputText().contains("Warning: Bad XML documentation comment"), qPrintable(out.OutputText()));
    // The warning must name the unit and its line, not only the project that was passed in.
    QVERIFY2(out.OutputText().contains("Greet.pas:9:"), qPrintable(out.OutputText()));
    // A dry run reports but leaves no build folder behind.
    QVERIFY(!std::filesystem::exists(project_dir + "/build"));
#endif
  }
};

}  // namespace wizard::app

// Supplies main with a QApplication. The test class is declared in a .cpp file, so the code moc
// generates for it has to be included below.
QTEST_MAIN(wizard::app::WizardWindowTest)
#include "wizard_window_test.moc"
