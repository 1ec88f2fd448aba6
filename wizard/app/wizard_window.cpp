/*
 * Builds the wizard's window in code and moves data between its controls and a
 * TDocumentationProject. The data passes through a TWizardFormState: ShowProject fills the
 * controls from project_, ReadProject takes them back into it, and SaveProject then writes the
 * file. A build saves first, hands its command to launcher_ and closes the window. BuildPages has
 * to run before any other step that uses ui_, because it creates the widgets the rest reads and
 * sets. Project errors caught here go to error_sink_ when one is set and otherwise to a message
 * box.
 */
#include "wizard/app/wizard_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <thread>

#include "extension/base/exceptions.h"
#include "platform/process/open_path.h"
#include "wizard/app/build_output_window.h"
#include "wizard/build_launch.h"
#include "wizard/paths.h"

namespace wizard::app {
namespace {

// Marks the title edit and the edits that belong to a checked output.
const QColor kWindowPaleYellow(255, 255, 159);

// The length comes from the view, so the text needs no terminating null. The bytes are taken as
// UTF-8, and WindowBytes is the way back.
QString WindowText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string WindowBytes(const QString& text) { return text.toUtf8().toStdString(); }

// Hints and messages are written with CR LF; a tooltip or box wants LF.
QString WindowDisplayText(std::string_view text) { return WindowText(text).remove(QLatin1Char('\r')); }

// Starts from the application's palette for this kind of widget, not from the widget's current
// one. That is how a call with false takes the yellow away again.
void WindowSetBase(QWidget* widget, bool highlighted) {
  QPalette palette = QApplication::palette(widget);
  if (highlighted) palette.setColor(QPalette::Base, kWindowPaleYellow);
  widget->setPalette(palette);
}

// Gives the part after the last slash: "/docs/App.lmproj" becomes "App.lmproj", and a name without
// a slash comes back whole. The result points into the caller's text and must not outlive it.
std::string_view WindowFileName(std::string_view path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// A list that takes no typed text, so its current index alone says what is chosen.
QComboBox* WindowList(QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setEditable(false);
  return box;
}

}  // namespace

WizardWindow::WizardWindow(QWidget* parent) : QWidget(parent) {
  setWindowTitle("Documentation Project Wizard - Lumenar");
  // Lets tooltips, and with them the path hints, appear while the window is not the active one.
  setAttribute(Qt::WA_AlwaysShowToolTips);
  resize(664, 464);
  setMinimumSize(664, 464);
  BuildPages();
  program_dir_ = WizardProgramDir();
  launcher_ = [](const platform::process::Command& command) {
    // Has no parent on purpose: RunBuild closes the wizard right after the launch, and the output
    // window must live on. WA_DeleteOnClose below frees it, as nobody else keeps the pointer.
    auto* window = new BuildOutputWindow(command);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->Start();
  };
  // FormCreate: the lists' defaults, page 0, focus on the title, the
  // project's defaults shown.
  ControlsFromState(InitialFormState());
  SelectPage(0);
  ShowProject();
  UpdateFooterPreview();
  ui_.title->setFocus();
  // There may be no screen, and then the window keeps its default place. On a free area of 1920 x
  // 1080 the centre is (959, 539) and that of the 664 x 464 window is (331, 231), so it moves to
  // (628, 308).
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

WizardWindow::~WizardWindow() = default;

// Creates the widgets and connects them, without any project data. Qt's parents own the widgets;
// ui_ only holds plain pointers to them. The order inside matters in two places: pages are added
// in the order of the tree's entries, and a signal is connected only when its slot cannot run too
// early.
void WizardWindow::BuildPages() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* body = new QHBoxLayout;
  body->setContentsMargins(6, 6, 6, 0);
  outer->addLayout(body, 1);

  ui_.tree = new QTreeWidget(this);
  ui_.tree->setHeaderHidden(true);
  ui_.tree->setRootIsDecorated(false);
  ui_.tree->setFixedWidth(160);
  ui_.tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  ui_.tree->setUniformRowHeights(true);
  // An entry's position is also its page number, so a new name here needs its page added to
  // ui_.pages at the same place: "Customization" is entry 3 and page 3.
  for (const char* text : {"General", "Source Files", "Options", "Customization", "Publish"}) {
    auto* item = new QTreeWidgetItem(ui_.tree, QStringList{text});
    item->setSizeHint(0, QSize(150, 22));
  }
  body->addWidget(ui_.tree);
  ui_.pages = new QStackedWidget(this);
  body->addWidget(ui_.pages, 1);
  connect(ui_.tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    // The item is null when the tree loses its current entry; the page then stays as it is.
    if (item != nullptr) ui_.pages->setCurrentIndex(ui_.tree->indexOfTopLevelItem(item));
  });

  // General.
  auto* general = new QWidget;
  auto* general_layout = new QVBoxLayout(general);
  auto* info = new QGroupBox("Project Information", general);
  auto* info_form = new QFormLayout(info);
  ui_.title = new QLineEdit(info);
  // The title is highlighted for good; UpdateOutputColours does not touch it.
  WindowSetBase(ui_.title, true);
  ui_.author = new QLineEdit(info);
  ui_.email = new QLineEdit(info);
  ui_.summary = new QLineEdit(info);
  ui_.copyright = new QLineEdit(info);
  ui_.comment = new QPlainTextEdit(info);
  info_form->addRow("Title:", ui_.title);
  info_form->addRow("Author:", ui_.author);
  info_form->addRow("Email:", ui_.email);
  info_form->addRow("Summary:", ui_.summary);
  info_form->addRow("Copyright:", ui_.copyright);
  info_form->addRow("Comment:", ui_.comment);
  general_layout->addWidget(info, 1);
  auto* language_box = new QGroupBox("Language Setting", general);
  auto* language_form = new QFormLayout(language_box);
  ui_.language = WindowList(language_box);
  // The form state stores the position in the list, so the items must keep the order of
  // LanguageEntries. The number itself goes along as item data. The charsets below work the same
  // way.
  for (const auto& entry : LanguageEntries()) ui_.language->addItem(WindowText(entry.Text), entry.Value);
  ui_.charset = WindowList(language_box);
  for (const auto& entry : CharsetEntries()) ui_.charset->addItem(WindowText(entry.Text), entry.Value);
  language_form->addRow("Language:", ui_.language);
  language_form->addRow("Charset:", ui_.charset);
  general_layout->addWidget(language_box);
  // The page was made without a parent; the stack takes ownership of it here.
  ui_.pages->addWidget(general);

  // Source Files.
  auto* sources_page = new QWidget;
  auto* sources_layout = new QVBoxLayout(sources_page);
  sources_layout->addWidget(new QLabel("Source code projects:", sources_page));
  auto* sources_row = new QHBoxLayout;
  ui_.sources = new QListWidget(sources_page);
  // Several entries can be selected at once, and Remove then takes them all.
  ui_.sources->setSelectionMode(QAbstractItemView::ExtendedSelection);
  sources_row->addWidget(ui_.sources, 1);
  auto* sources_buttons = new QVBoxLayout;
  ui_.add = new QPushButton("Add", sources_page);
  ui_.remove = new QPushButton("Remove", sources_page);
  ui_.clear = new QPushButton("Clear", sources_page);
  sources_buttons->addWidget(ui_.add);
  sources_buttons->addWidget(ui_.remove);
  sources_buttons->addWidget(ui_.clear);
  sources_buttons->addStretch(1);
  sources_row->addLayout(sources_buttons);
  sources_layout->addLayout(sources_row, 1);
  ui_.pages->addWidget(sources_page);
  connect(ui_.add, &QPushButton::clicked, this, [this] {
    const QStringList chosen = QFileDialog::getOpenFileNames(
        this, "Add Delphi project files", WindowText(project_.GetBaseDirectory()),
        "All Delphi Project Files (*.dpr *.dpk *.groupproj *.dproj *.bdsgroup *.bdsproj *.bdg *.bpg);;"
        "RAD Studio Project Group (*.groupproj);;RAD Studio Project (*.dproj);;Delphi Project (*.dpr);;"
        "Delphi Package (*.dpk);;Borland Project Group (*.bdg *.bpg);;"
        "Borland Developer Studio Project Group (*.bdsgroup);;Borland Developer Studio Project (*.bdsproj)");
    std::vector<std::string> names;
    for (const QString& name : chosen) names.push_back(WindowBytes(name));
    // A cancelled dialog gives no names, and the list is then left alone.
    if (!names.empty()) AddProjectFiles(names);
  });
  // Deleting an item also takes it out of the list widget, and selectedItems returns a list of its
  // own, so the loop is not disturbed. project_ learns of the removal only when the controls are
  // next read.
  connect(ui_.remove, &QPushButton::clicked, this, [this] { qDeleteAll(ui_.sources->selectedItems()); });
  connect(ui_.clear, &QPushButton::clicked, this, [this] { ui_.sources->clear(); });

  // Options.
  auto* options = new QWidget;
  auto* options_layout = new QVBoxLayout(options);
  auto* compilation = new QGroupBox("Compilation Options", options);
  auto* compilation_form = new QFormLayout(compilation);
  ui_.compiler = WindowList(compilation);
  for (TCompilerVersion v : CompilerList()) {
    // The name is found by the enum's value while the position follows CompilerList, so the two
    // must not be mixed up; the value is kept as item data.
    ui_.compiler->addItem(WindowText(kCompilerDisplayNames[static_cast<size_t>(v)]), static_cast<int>(v));
  }
  ui_.platform = WindowList(compilation);
  for (std::string_view name : kTargetPlatformNames) ui_.platform->addItem(WindowText(name));
  ui_.defines = new QLineEdit(compilation);
  ui_.global_paths = new QCheckBox("Search global library paths", compilation);
  compilation_form->addRow("Compiler Version:", ui_.compiler);
  compilation_form->addRow("Target Platform:", ui_.platform);
  compilation_form->addRow("Conditional Defines:", ui_.defines);
  compilation_form->addRow(QString(), ui_.global_paths);
  options_layout->addWidget(compilation);
  auto* filter = new QGroupBox("Filter Options", options);
  auto* filter_layout = new QVBoxLayout(filter);
  ui_.implementation = new QCheckBox("Show code elements in implementation sections", filter);
  ui_.private_members = new QCheckBox("Show private members", filter);
  ui_.protected_members = new QCheckBox("Show protected members", filter);
  ui_.inherited_members = new QCheckBox("Show inherited members", filter);
  ui_.accessors = new QCheckBox("Show property accessors", filter);
  for (QCheckBox* box : {ui_.implementation, ui_.private_members, ui_.protected_members, ui_.inherited_members,
                         ui_.accessors}) {
    filter_layout->addWidget(box);
  }
  ui_.file_name_policy = WindowList(filter);
  for (std::string_view name : kFileNamePolicyNames) ui_.file_name_policy->addItem(WindowText(name));
  // Never shown, but it has to be filled: its index carries the project's value from loading to
  // saving, and a list without items would turn any index into -1.
  ui_.file_name_policy->hide();
  options_layout->addWidget(filter);
  options_layout->addStretch(1);
  ui_.pages->addWidget(options);

  // Customization.
  auto* custom = new QWidget;
  auto* custom_layout = new QVBoxLayout(custom);
  auto* topic = new QGroupBox("Topic Customization", custom);
  auto* topic_form = new QFormLayout(topic);
  ui_.theme = WindowList(topic);
  for (std::string_view text : kThemeListTexts) ui_.theme->addItem(WindowText(text));
  ui_.header = new QPlainTextEdit(topic);
  ui_.footer = new QPlainTextEdit(topic);
  ui_.preview = new QLabel(topic);
  ui_.preview->setTextFormat(Qt::RichText);
  ui_.preview->setWordWrap(true);
  // Keeps the label from opening a link by itself, so that linkActivated is sent and the handler
  // below decides.
  ui_.preview->setOpenExternalLinks(false);
  ui_.preview->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  topic_form->addRow("Theme:", ui_.theme);
  topic_form->addRow("Header html", ui_.header);
  topic_form->addRow("Footer html", ui_.footer);
  topic_form->addRow("Preview:", ui_.preview);
  custom_layout->addWidget(topic);
  ui_.pages->addWidget(custom);
  // Connected only after the list is filled. The first addItem moves the index from -1 to 0, and
  // the slot would then use ui_.chm, which is not created until the Publish page.
  connect(ui_.theme, &QComboBox::currentIndexChanged, this, [this] { UpdateChmAvailability(); });
  connect(ui_.footer, &QPlainTextEdit::textChanged, this, [this] { UpdateFooterPreview(); });
  // The link is copied into the thread, so the detached thread uses nothing of the window and may
  // outlast it. Whether opening worked is not reported.
  connect(ui_.preview, &QLabel::linkActivated, this, [](const QString& link) {
    // The desktop's handler may take its time: not on the window's thread.
    std::thread([target = WindowBytes(link)] { (void)platform::process::open_with_system_handler(target); }).detach();
  });

  // Publish.
  auto* publish = new QWidget;
  auto* publish_layout = new QVBoxLayout(publish);
  // Adds one output with its check box and path edit to the page and stores both through the
  // reference parameters. The group is returned so that the caller can hide it or add rows; the
  // calls below set the order on the page.
  auto output_group = [&](const char* caption, QCheckBox*& check, const char* label, QLineEdit*& edit) {
    auto* group = new QWidget(publish);
    auto* layout = new QFormLayout(group);
    check = new QCheckBox(caption, group);
    edit = new QLineEdit(group);
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 1);
    auto* browse = new QPushButton("...", group);
    browse->hide();
    row->addWidget(browse);
    layout->addRow(check);
    layout->addRow(label, row);
    publish_layout->addWidget(group);
    // Sends the edit's events through eventFilter, which makes the hint when it is asked for. A
    // fixed tooltip would have to be renewed with each change of path or theme.
    edit->installEventFilter(this);
    return group;
  };
  output_group("Web pages (Html files)", ui_.html, "Output directory:", ui_.html_dir);
  output_group("Compiled Help Manual (CHM file)", ui_.chm, "Output file:", ui_.chm_file);
  QWidget* mshelp2 =
      output_group("Microsoft Help V2.x (Single HxS file)", ui_.mshelp2, "Output file:", ui_.mshelp2_file);
  ui_.mshelp2_namespace = new QLineEdit(mshelp2);
  ui_.mshelp2_title_id = new QLineEdit(mshelp2);
  // The cast holds because output_group gives each group a QFormLayout.
  static_cast<QFormLayout*>(mshelp2->layout())->addRow("Namespace:", ui_.mshelp2_namespace);
  static_cast<QFormLayout*>(mshelp2->layout())->addRow("Unique Identifier:", ui_.mshelp2_title_id);
  // Only the group is hidden. Its controls still take part in StateFromControls and
  // ControlsFromState, so the project's values survive a save.
  mshelp2->hide();
  // In a check box a single ampersand marks a shortcut key; the doubled one shows as one.
  output_group("Help && Manual (EC-Software)", ui_.help_and_manual, "Output file:", ui_.help_and_manual_file)->hide();
  publish_layout->addStretch(1);
  ui_.pages->addWidget(publish);
  // toggled is also sent when code changes a box, so the colours follow a loaded project as well
  // as a click.
  for (QCheckBox* box : {ui_.html, ui_.chm, ui_.mshelp2, ui_.help_and_manual}) {
    connect(box, &QCheckBox::toggled, this, [this] { UpdateOutputColours(); });
  }

  // Buttons.
  auto* panel = new QWidget(this);
  panel->setFixedHeight(38);
  auto* buttons = new QHBoxLayout(panel);
  buttons->setContentsMargins(6, 4, 6, 4);
  ui_.help = new QPushButton("Help", panel);
  ui_.help->hide();
  buttons->addWidget(ui_.help);
  buttons->addStretch(1);
  ui_.build_action = new QAction("Build", this);
  ui_.build_dry_run_action = new QAction("Build (dry-run)", this);
  ui_.build = new QToolButton(panel);
  ui_.build->setPopupMode(QToolButton::MenuButtonPopup);
  // A click on the button itself runs Build; the arrow beside it opens the menu with both kinds of
  // build.
  ui_.build->setDefaultAction(ui_.build_action);
  ui_.build->setToolButtonStyle(Qt::ToolButtonTextOnly);
  ui_.build->setMinimumWidth(90);
  auto* menu = new QMenu(ui_.build);
  menu->addAction(ui_.build_action);
  menu->addAction(ui_.build_dry_run_action);
  ui_.build->setMenu(menu);
  ui_.save = new QPushButton("Save", panel);
  ui_.cancel = new QPushButton("Cancel", panel);
  buttons->addWidget(ui_.build);
  buttons->addWidget(ui_.save);
  buttons->addWidget(ui_.cancel);
  outer->addWidget(panel);

  // Window shortcuts: Page Up and Page Down act wherever the focus is.
  ui_.previous_action = new QAction("Previous", this);
  ui_.previous_action->setShortcut(Qt::Key_PageUp);
  ui_.save_action = new QAction("Save", this);
  ui_.save_action->setShortcut(Qt::Key_PageDown);
  // A shortcut works only once its action belongs to a widget. These two are in no menu or
  // toolbar, so the window itself has to take them.
  addAction(ui_.previous_action);
  addAction(ui_.save_action);
  connect(ui_.build_action, &QAction::triggered, this, [this] { RunBuild(false); });
  connect(ui_.build_dry_run_action, &QAction::triggered, this, [this] { RunBuild(true); });
  connect(ui_.previous_action, &QAction::triggered, this, [this] {
    // On the first page the key does nothing; it does not wrap round to the last.
    if (CurrentPage() > 0) SelectPage(CurrentPage() - 1);
  });
  connect(ui_.save_action, &QAction::triggered, this, [this] {
    // After a failed save the window stays open, so the entries are not lost.
    if (SaveProject()) close();
  });
  // The button triggers the same action as Page Down, so both save and close in the same way.
  connect(ui_.save, &QPushButton::clicked, ui_.save_action, &QAction::trigger);
  connect(ui_.cancel, &QPushButton::clicked, this, &QWidget::close);
}

int WizardWindow::CurrentPage() const { return ui_.pages->currentIndex(); }

// Moves the tree and the pages together. Choosing a tree entry already switches the page through
// the connected signal, but no signal comes when that entry was current before, so the page is
// also set directly. For an index outside the tree there is no item, and the tree keeps its entry.
void WizardWindow::SelectPage(int index) {
  if (QTreeWidgetItem* item = ui_.tree->topLevelItem(index)) ui_.tree->setCurrentItem(item);
  ui_.pages->setCurrentIndex(index);
}

bool WizardWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    for (int i = 0; i < 4; ++i) {
      // Must have the same order as the array in OutputHintText, because the position found here
      // is passed on as the output's number.
      const QLineEdit* edits[] = {ui_.html_dir, ui_.chm_file, ui_.mshelp2_file, ui_.help_and_manual_file};
      if (watched == edits[i]) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), OutputHintText(i), ui_.pages);
        // The event ends here; otherwise the edit would go on to handle the tooltip request
        // itself.
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Takes a snapshot of the controls, with edits not yet saved and the hidden controls included. A
// field left out here would not get from the window into the project. Memo texts come with LF line
// ends, and a list with nothing chosen gives -1.
TWizardFormState WizardWindow::StateFromControls() const {
  TWizardFormState s;
  s.Title = WindowBytes(ui_.title->text());
  s.Author = WindowBytes(ui_.author->text());
  s.Email = WindowBytes(ui_.email->text());
  s.Summary = WindowBytes(ui_.summary->text());
  s.Copyright = WindowBytes(ui_.copyright->text());
  s.Comment = WindowBytes(ui_.comment->toPlainText());
  s.LanguageIndex = ui_.language->currentIndex();
  s.CharsetIndex = ui_.charset->currentIndex();
  // The shown texts are the source list itself; there is no second copy behind the items.
  for (int i = 0; i < ui_.sources->count(); ++i) s.SourceList.push_back(WindowBytes(ui_.sources->item(i)->text()));
  s.CompilerIndex = ui_.compiler->currentIndex();
  s.TargetPlatformIndex = ui_.platform->currentIndex();
  s.ConditionalDefines = WindowBytes(ui_.defines->text());
  s.GlobalSearchPaths = ui_.global_paths->isChecked();
  s.ShowImplementationSection = ui_.implementation->isChecked();
  s.ShowPrivateMembers = ui_.private_members->isChecked();
  s.ShowProtectedMembers = ui_.protected_members->isChecked();
  s.ShowInheritedMembers = ui_.inherited_members->isChecked();
  s.ShowPropertyAccessors = ui_.accessors->isChecked();
  s.FileNamePolicyIndex = ui_.file_name_policy->currentIndex();
  s.ThemeIndex = ui_.theme->currentIndex();
  s.HeaderHtml = WindowBytes(ui_.header->toPlainText());
  s.FooterHtml = WindowBytes(ui_.footer->toPlainText());
  s.HtmlChecked = ui_.html->isChecked();
  s.HtmlOutputDirectory = WindowBytes(ui_.html_dir->text());
  // Reads the check mark and not whether the box is enabled, so a project with the Learn theme
  // keeps its CHM setting.
  s.ChmChecked = ui_.chm->isChecked();
  s.ChmOutputFile = WindowBytes(ui_.chm_file->text());
  s.MSHelp2Checked = ui_.mshelp2->isChecked();
  s.MSHelp2OutputFile = WindowBytes(ui_.mshelp2_file->text());
  s.MSHelp2Namespace = WindowBytes(ui_.mshelp2_namespace->text());
  s.MSHelp2TitleID = WindowBytes(ui_.mshelp2_title_id->text());
  s.HelpAndManualChecked = ui_.help_and_manual->isChecked();
  s.HelpAndManualOutputFile = WindowBytes(ui_.help_and_manual_file->text());
  return s;
}

// The reverse of StateFromControls; a new field has to be added to both. Setting the values sends
// the same signals as a user's edits, so colours, CHM box and footer preview may be updated
// several times on the way.
void WizardWindow::ControlsFromState(const TWizardFormState& s) {
  ui_.title->setText(WindowText(s.Title));
  ui_.author->setText(WindowText(s.Author));
  ui_.email->setText(WindowText(s.Email));
  ui_.summary->setText(WindowText(s.Summary));
  ui_.copyright->setText(WindowText(s.Copyright));
  ui_.comment->setPlainText(WindowText(s.Comment));
  ui_.language->setCurrentIndex(s.LanguageIndex);
  ui_.charset->setCurrentIndex(s.CharsetIndex);
  // addItem appends, so without this a second call would list the sources twice.
  ui_.sources->clear();
  for (const auto& source : s.SourceList) ui_.sources->addItem(WindowText(source));
  ui_.compiler->setCurrentIndex(s.CompilerIndex);
  ui_.platform->setCurrentIndex(s.TargetPlatformIndex);
  ui_.defines->setText(WindowText(s.ConditionalDefines));
  ui_.global_paths->setChecked(s.GlobalSearchPaths);
  ui_.implementation->setChecked(s.ShowImplementationSection);
  ui_.private_members->setChecked(s.ShowPrivateMembers);
  ui_.protected_members->setChecked(s.ShowProtectedMembers);
  ui_.inherited_members->setChecked(s.ShowInheritedMembers);
  ui_.accessors->setChecked(s.ShowPropertyAccessors);
  ui_.file_name_policy->setCurrentIndex(s.FileNamePolicyIndex);
  ui_.theme->setCurrentIndex(s.ThemeIndex);
  ui_.header->setPlainText(WindowText(s.HeaderHtml));
  ui_.footer->setPlainText(WindowText(s.FooterHtml));
  ui_.html->setChecked(s.HtmlChecked);
  ui_.html_dir->setText(WindowText(s.HtmlOutputDirectory));
  ui_.chm->setChecked(s.ChmChecked);
  ui_.chm_file->setText(WindowText(s.ChmOutputFile));
  ui_.mshelp2->setChecked(s.MSHelp2Checked);
  ui_.mshelp2_file->setText(WindowText(s.MSHelp2OutputFile));
  ui_.mshelp2_namespace->setText(WindowText(s.MSHelp2Namespace));
  ui_.mshelp2_title_id->setText(WindowText(s.MSHelp2TitleID));
  ui_.help_and_manual->setChecked(s.HelpAndManualChecked);
  ui_.help_and_manual_file->setText(WindowText(s.HelpAndManualOutputFile));
  // toggled and currentIndexChanged are sent only for a real change. A box that already had the
  // right state would keep an outdated colour, so both updates are called here in any case.
  UpdateOutputColours();
  UpdateChmAvailability();
}

// Loads into a local object first. If LoadFromFile throws, project_, the title and the controls
// are still the old ones, and the exception goes on to the caller.
void WizardWindow::OpenProject(const std::string& file_name) {
  TDocumentationProject loaded;
  loaded.LoadFromFile(file_name);
  project_ = std::move(loaded);
  setWindowTitle(WindowText("Lumenar Wizard - " + std::string(WindowFileName(file_name))));
  ShowProject();
  UpdateChmAvailability();
  // The preview depends on the project's values as well as on the footer, so it is made again for
  // the new project.
  UpdateFooterPreview();
}

void WizardWindow::ShowProject() {
  // The call below gets the present state and not a blank one, so a field it does not set keeps
  // what the control shows.
  TWizardFormState state = StateFromControls();
  // The namespace is needed: inside the class the plain name finds the member function, which
  // hides the free one.
  wizard::ShowProject(project_, state);
  ControlsFromState(state);
}

// Changes project_ only; the file is written by SaveProject.
void WizardWindow::ReadProject() { wizard::ReadProject(StateFromControls(), project_); }

// Returns true only when the file was written. After a failure project_ already holds the values
// from the controls, but the window still shows them too, so a further attempt starts from the
// same state.
bool WizardWindow::SaveProject() {
  ReadProject();
  try {
    project_.Save();
  } catch (const extension::base::Exception& e) {
    ShowError(WindowText(e.Message()));
    return false;
  }
  // Edits outside the footer do not refresh the preview as they are typed. ReadProject has just
  // taken them into project_, so the placeholders can now show them.
  UpdateFooterPreview();
  return true;
}

void WizardWindow::RunBuild(bool dry_run) {
  // The build reads the project from its file, so without a successful save it would work on old
  // settings; nothing is launched then.
  if (!SaveProject()) return;
  // Made after the save, because project_.Theme matches the chosen theme only once the controls
  // have been read.
  const auto command = MakeBuildCommand(program_dir_, project_.FileName, project_.Theme, dry_run);
  launcher_(command);
  close();
}

void WizardWindow::AddProjectFiles(const std::vector<std::string>& file_names) {
  // The list as shown is the starting point, so removed entries stay gone.
  project_.Sources = StateFromControls().SourceList;
  try {
    project_.AddProjects(file_names);
  } catch (const extension::base::Exception& e) {
    ShowError(WindowText(e.Message()));
  }
  // Runs after an error too, so the list shows what project_ holds in either case.
  ui_.sources->clear();
  for (const auto& source : project_.Sources) ui_.sources->addItem(WindowText(source));
}

// Gives the hint for outputs 0 to 3, in the order html, chm, mshelp2, help_and_manual, and an
// empty text for any other number. It uses the path as typed, saved or not, together with the
// project's file name.
QString WizardWindow::OutputHintText(int output_index) const {
  const QLineEdit* edits[] = {ui_.html_dir, ui_.chm_file, ui_.mshelp2_file, ui_.help_and_manual_file};
  if (output_index < 0 || output_index > 3) return {};
  // The note belongs to the CHM output alone, and appears while the theme keeps its box disabled.
  const bool chm_note = output_index == 1 && !ui_.chm->isEnabled();
  return WindowDisplayText(OutputHint(project_.FileName, WindowBytes(edits[output_index]->text()), chm_note));
}

// Changes only whether the box can be clicked. Its check mark stays, so going from theme 0 to 1
// and back brings the earlier choice back.
void WizardWindow::UpdateChmAvailability() { ui_.chm->setEnabled(ChmAvailable(ui_.theme->currentIndex())); }

// The footer comes from the memo and the placeholder values from project_. Typing in the footer
// therefore shows at once, while a change in another field appears only after it has been read
// into project_.
void WizardWindow::UpdateFooterPreview() {
  const std::string footer = ProjectTextFromMemo(WindowBytes(ui_.footer->toPlainText()));
  ui_.preview->setText(WindowText(project_.ExpandPlaceholders(footer)));
}

void WizardWindow::UpdateOutputColours() {
  WindowSetBase(ui_.html_dir, ui_.html->isChecked());
  WindowSetBase(ui_.chm_file, ui_.chm->isChecked());
  // These three edits belong to one output and change colour together with its single check box.
  for (QLineEdit* edit : {ui_.mshelp2_file, ui_.mshelp2_namespace, ui_.mshelp2_title_id}) {
    WindowSetBase(edit, ui_.mshelp2->isChecked());
  }
  WindowSetBase(ui_.help_and_manual_file, ui_.help_and_manual->isChecked());
}

void WizardWindow::ShowError(const QString& text) {
  // A sink takes the place of the message box, which would hold up the caller until someone closes
  // it.
  if (error_sink_) {
    error_sink_(text);
    return;
  }
  QMessageBox::critical(this, "Lumenar", text);
}

}  // namespace wizard::app
