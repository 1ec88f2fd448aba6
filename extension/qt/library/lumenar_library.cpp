// The extension library the IDE host loads: its two entry points, and the
// window side of the extension handed to the bootstrapper (options pages,
// scope dialogs, About box, progress window, error box, screens).

#include <dlfcn.h>

#include <QApplication>
#include <QCursor>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "extension/base/log.h"
#include "extension/base/main_thread.h"
#include "extension/base/utils.h"
#include "extension/ide/bootstrap.h"
#include "extension/ide/entry_point.h"
#include "extension/ide/library_resources.h"
#include "extension/ide/locations.h"
#include "extension/ide/server_start.h"
#include "extension/qt/doc_forms.h"
#include "extension/qt/doc_views.h"
#include "extension/qt/progress_form.h"
#include "extension/qt/qt_event_loop.h"
#include "extension/qt/shortcuts_frame.h"
#include "extension/qt/update_frame.h"
#include "extension/qt/system_info_qt.h"
#include "extension/qt/update_windows.h"
#include "platform/ide/wizard_entry.h"

namespace {

// Looks up which loaded file contains this function's own address, which gives the path of this
// library and not that of the host program. Returns "" when the lookup fails.
std::string lumenar_library_path() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&lumenar_library_path), &info) != 0 && info.dli_fname != nullptr) {
    return info.dli_fname;
  }
  return {};
}

// Logs first, so the text is kept even when there is no QApplication yet to show a box. The text
// is passed as an argument and not as the format, so braces in it are not read as placeholders.
void lumenar_library_show_error(const std::string& text) {
  extension::base::LogError("Main", "{}", text);
  if (QApplication::instance() != nullptr) {
    QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Lumenar"), QString::fromStdString(text));
  }
}

// The check or format dialog, modal; the format dialog's Options button
// opens the shortcuts page.
std::optional<int> lumenar_library_scope_dialog(const std::string& name) {
  std::unique_ptr<extension::qt::TfrmScopeDialog> dialog;
  // Any other name gets the check dialog.
  if (name == "Format Documentation") {
    dialog = extension::qt::CreateFormatDocDialog(
        [] {
          // The services are fetched when the button is pressed, not when the dialog is made; if
          // either step gives null, the button does nothing.
          auto* ide = extension::ide::LatchProcessIdeServices(nullptr);
          auto* options = ide ? ide->EnvironmentOptionsServices() : nullptr;
          if (options) options->EditOptions("Lumenar.Shortcuts");
        },
        QApplication::activeWindow());
  } else {
    dialog = extension::qt::CreateCheckDocDialog(QApplication::activeWindow());
  }
  // No value means the dialog was not accepted, which keeps a cancel distinct from scope index 0.
  if (dialog->exec() != QDialog::Accepted) return std::nullopt;
  return dialog->GetScopeIndex();
}

void lumenar_library_about(const std::string& title, const std::string& credits_file) {
  extension::qt::TfrmAbout about(QApplication::activeWindow());
  about.SetVersionText(QString::fromStdString(title));
  // The image is optional: if the resource is not found, the box opens without setting one.
  // QByteArray makes its own copy of the bytes.
  if (const auto* image = extension::ide::LibraryResources().Find(extension::ide::kProductImageResources[1],
                                                                   extension::base::RT_BITMAP)) {
    about.SetProductImage(QByteArray(image->Bytes.data(), static_cast<qsizetype>(image->Bytes.size())));
  }
  if (!credits_file.empty()) about.LoadCredits(QString::fromStdString(credits_file));
  about.OnOpenUrl = [](const QString& url) {
    // This runs inside a Qt event handler, and exceptions must not travel through Qt's event loop,
    // so a failed open is shown as an error here.
    try {
      extension::ide::OpenWithSystemHandler(url.toStdString());
    } catch (const std::exception& e) {
      lumenar_library_show_error(e.what());
    }
  };
  about.exec();
}

// The library has its own copy of the extension's main-thread queue: the
// host's thread is registered for it, and posted calls wake the host's
// event loop, as the host does for its own copy. The registration lives as
// long as the library stays mapped, that is until the process ends; it is
// never destroyed, since at exit the queue it would drain is gone first.
void lumenar_library_bind_main_thread() {
  static extension::base::TMainThreadRegistration* registration = nullptr;
  // INITWIZARD0001 comes through here on each call; only the first one registers and binds.
  if (registration != nullptr) return;
  registration = new extension::base::TMainThreadRegistration();
  extension::qt::BindMainThreadToEventLoop();
}

// The host's main window, where the lens docks.
QMainWindow* lumenar_library_main_window() {
  // Takes the first visible QMainWindow among the top-level widgets and skips hidden ones. The
  // result is null when there is none.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* window = qobject_cast<QMainWindow*>(widget); window != nullptr && window->isVisible()) return window;
  }
  return nullptr;
}

// The QPointer turns null by itself when the form is deleted, be it by FreeProgressForm or
// together with its parent window, so the next ShowProgress knows to make a new one.
QPointer<extension::qt::TfrmTaskProgress>& lumenar_library_progress_form() {
  static QPointer<extension::qt::TfrmTaskProgress> form;
  return form;
}

// Fills the bootstrapper's static settings and window hooks. It has to run before InitWizard,
// which is handed the bootstrapper class.
void lumenar_library_configure() {
  using extension::ide::TBootstrapper;
  using extension::ide::TLocations;
  const std::string library = lumenar_library_path();
  // The values are matched by position, so their order has to follow the order of the fields in
  // the settings type.
  TBootstrapper::Settings() = {extension::ide::RootDirOfLibrary(library), extension::base::GetFileVersionString(library),
                               TLocations::SettingsPath(), TLocations::LogsDir(), TLocations::ServerLogPath(),
                               TLocations::UpdatesDir(), TLocations::UpdateSchedulePath()};
  extension::ide::TBootstrapUi& ui = TBootstrapper::Ui();
  ui.ShortcutsFrameClass = extension::qt::TShortcutsFrame::FrameClass();
  ui.UpdateFrameClass = extension::qt::TUpdateFrame::FrameClass();
  ui.SetOptionsProvider = [](std::shared_ptr<extension::ide::IOptionsProvider> provider) {
    extension::qt::TUpdateFrame::SetOptionsProvider(std::move(provider));
  };
  ui.ShowError = &lumenar_library_show_error;
  ui.ShowScopeDialog = &lumenar_library_scope_dialog;
  ui.ShowAbout = &lumenar_library_about;
  // `ui` keeps plain pointers to this object and to the two below, so they are static and outlive
  // this function.
  static const extension::qt::TQtSystemInfoHost screens;
  ui.SystemInfo = &screens;
  static extension::qt::TQtMessageDialogs dialogs;
  // The factory is built from `dialogs`, so it is declared after it; statics are destroyed in
  // reverse order, which removes the factory first.
  static extension::qt::TQtUpdateWindowFactory windows(dialogs);
  ui.Dialogs = &dialogs;
  ui.UpdateWindows = &windows;
  ui.ShowProgress = [](const std::string& caption, const std::shared_ptr<extension::base::ITask<>>& task,
                       const std::shared_ptr<extension::base::ICancellationTokenSource>& source) {
    QPointer<extension::qt::TfrmTaskProgress>& form = lumenar_library_progress_form();
    // One form is reused for successive tasks. The parent is whichever window was active when the
    // form was made, and it does not change on later calls.
    if (form.isNull()) form = new extension::qt::TfrmTaskProgress(QApplication::activeWindow());
    form->SetTask(task);
    form->CancellationSource = source;
    form->lblInfo->setText(QString::fromStdString(caption));
    // Comes last, since the task, the cancellation source and the caption have to be in place
    // before the form is shown.
    form->ShowModal();
  };
  // Deleting null does nothing, so this may be called when no progress was ever shown, or twice.
  ui.FreeProgressForm = [] { delete lumenar_library_progress_form().data(); };
  ui.CreateDocumentationViews = [](TBootstrapper& bootstrapper) -> std::unique_ptr<extension::ide::IDocumentationViews> {
    // The function is passed, not its result, so a main window that appears after the extension
    // was loaded can still be found.
    return std::make_unique<extension::qt::TDocumentationViews>(bootstrapper, &lumenar_library_main_window);
  };
}

// Rethrows only to learn the type of the exception; `e` must not be null. Exceptions of other
// types get a fixed text, so none of them leaves this function unhandled.
void lumenar_library_report(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    lumenar_library_show_error(ex.what());
  } catch (...) {
    lumenar_library_show_error("Unknown error.");
  }
}

}  // namespace

// extern "C" and default visibility keep the plain name exported, so that the host can look it up.
// The length is passed along with the data, and nothing else is set up here.
extern "C" __attribute__((visibility("default"))) int32_t InitLumenarEnvVars(const char* data, int32_t length) {
  return extension::ide::InitEnvVars(extension::ide::EnvVars(), data, length);
}

extern "C" __attribute__((visibility("default"))) bool INITWIZARD0001(platform::ide::IIdeServices* services,
                                                                     platform::ide::TWizardRegisterProc register_proc,
                                                                     platform::ide::TWizardTerminateProc* terminate) {
  // The main-thread queue is bound before anything else, so that calls posted during the steps
  // below can already wake the host's event loop.
  lumenar_library_bind_main_thread();
  lumenar_library_configure();
  return extension::ide::InitWizard(extension::ide::LatchProcessIdeServices(services), services, register_proc,
                                    terminate, extension::tessel::ExtensionClassOf<extension::ide::TBootstrapper>(),
                                    &lumenar_library_report);
}
