#pragma once
// The wizard window: five pages chosen from a navigation tree, editing one
// documentation project, and the build launch.

#include <QWidget>

#include <functional>
#include <string>

#include "platform/process/spawn.h"
#include "wizard/doc_project.h"
#include "wizard/form_model.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QTreeWidget;

namespace wizard::app {

class WizardWindow : public QWidget {
  Q_OBJECT

 public:
  // Receives the build command once the project is saved; by default a
  // build-output window runs it.
  using Launcher = std::function<void(const platform::process::Command&)>;

  explicit WizardWindow(QWidget* parent = nullptr);
  ~WizardWindow() override;

  // Loads a file and shows it; EProjectFileError when it cannot be read.
  void OpenProject(const std::string& file_name);
  void ShowProject();
  void ReadProject();
  // ReadProject, then the project's Save; false (after a message) when the
  // file could not be written.
  bool SaveProject();
  void RunBuild(bool dry_run);
  // The main sources of the given files are added to the list.
  void AddProjectFiles(const std::vector<std::string>& file_names);
  // The hint of output edit 0-3 (HTML, CHM, MS Help 2, Help & Manual).
  QString OutputHintText(int output_index) const;

  void SetLauncher(Launcher launcher) { launcher_ = std::move(launcher); }
  // The folder whose `lumenar` builds (the program's own by default).
  void SetProgramDir(std::string dir) { program_dir_ = std::move(dir); }
  // Shows an error; tests replace it to read the text.
  void SetErrorSink(std::function<void(const QString&)> sink) { error_sink_ = std::move(sink); }

  const TDocumentationProject& Project() const { return project_; }
  int CurrentPage() const;
  void SelectPage(int index);

  // The controls, for tests and the page tour of the screenshots.
  struct Controls {
    QTreeWidget* tree;
    QStackedWidget* pages;
    QLineEdit *title, *author, *email, *summary, *copyright;
    QPlainTextEdit* comment;
    QComboBox *language, *charset;
    QListWidget* sources;
    QPushButton *add, *remove, *clear;
    QComboBox *compiler, *platform;
    QLineEdit* defines;
    QCheckBox *global_paths, *implementation, *private_members, *protected_members, *inherited_members, *accessors;
    QComboBox* file_name_policy;
    QComboBox* theme;
    QPlainTextEdit *header, *footer;
    QLabel* preview;
    QCheckBox *html, *chm, *mshelp2, *help_and_manual;
    QLineEdit *html_dir, *chm_file, *mshelp2_file, *mshelp2_namespace, *mshelp2_title_id, *help_and_manual_file;
    QToolButton* build;
    QAction *build_action, *build_dry_run_action, *previous_action, *save_action;
    QPushButton *save, *cancel, *help;
  };
  const Controls& Ui() const { return ui_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildPages();
  void UpdateChmAvailability();
  void UpdateFooterPreview();
  void UpdateOutputColours();
  void ShowError(const QString& text);
  TWizardFormState StateFromControls() const;
  void ControlsFromState(const TWizardFormState& state);

  TDocumentationProject project_;
  Controls ui_{};
  Launcher launcher_;
  std::string program_dir_;
  std::function<void(const QString&)> error_sink_;
};

}  // namespace wizard::app
