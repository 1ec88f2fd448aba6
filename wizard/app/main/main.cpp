// LumenarWizard: creates and edits a documentation project and builds it
// with the `lumenar` beside it.

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "wizard/app/start.h"
#include "wizard/build_launch.h"

namespace {

// LUMENAR_WIZARD_SNAPSHOTS=<folder>: the page tour of the smoke test. Once
// the window is on the screen each page is selected as a click would, the
// window is taken from the screen into <folder>/page-<n>.png, and then the
// window is closed with its Cancel button, as a user would.
class SnapshotTour : public QObject {
 public:
  SnapshotTour(wizard::app::WizardWindow* window, QString folder)
      : QObject(window), window_(window), folder_(std::move(folder)) {
    QDir().mkpath(folder_);
    timer_.setInterval(150);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Step(); });
    timer_.start();
  }

 private:
  void Step() {
    // A slow machine may map the window late: wait for it, within bounds.
    if (++ticks_ > 400) {
      std::fprintf(stderr, "LumenarWizard: the page tour did not finish\n");
      std::exit(3);
    }
    if (window_->windowHandle() == nullptr || !window_->windowHandle()->isExposed()) return;
    if (page_ == 5) {
      timer_.stop();
      window_->Ui().cancel->click();
      return;
    }
    if (!selected_) {
      window_->SelectPage(page_);
      window_->repaint();
      selected_ = true;
      return;  // the next tick takes it, after the screen has caught up
    }
    const QPixmap shot = window_->screen()->grabWindow(window_->winId());
    if (shot.isNull() || !shot.save(QString("%1/page-%2.png").arg(folder_).arg(page_ + 1))) return;
    ++page_;
    selected_ = false;
  }

  wizard::app::WizardWindow* window_;
  QString folder_;
  QTimer timer_;
  int page_ = 0;
  int ticks_ = 0;
  bool selected_ = false;
};

// LUMENAR_WIZARD_AUTOBUILD=<file>: the end-to-end tests' Build click. Once
// the window is up the project is built as the Build button builds it; the
// build's output and its end go to <file>, and the program ends with the
// build (status 0 when it succeeded).
void AutoBuild(wizard::app::WizardWindow* window, std::string file) {
  window->SetLauncher([file](const platform::process::Command& command) {
    std::ofstream out(file, std::ios::binary);
    auto run = wizard::TBuildRun::Start(command);
    if (!run.ok()) {
      out << run.error().message() << "\n";
      QApplication::exit(1);
      return;
    }
    std::optional<platform::process::ExitStatus> end;
    // Bounded: a test waits for the file, not for ever. Once the output is
    // closed reads return at once, so the bound is time, not reads.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!end && std::chrono::steady_clock::now() < deadline) {
      const std::string chunk = (*run)->ReadOutput(100);
      out << chunk;
      end = (*run)->Poll();
      if (!end && chunk.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!end) {
      (*run)->Stop();
      out << "The build did not end.\n";
      QApplication::exit(1);
      return;
    }
    out << (*run)->ReadOutput(0) << wizard::ExitStatusText(*end) << "\n";
    QApplication::exit(!end->signaled() && end->code == 0 ? 0 : 1);
  });
  QTimer::singleShot(0, window, [window] { window->RunBuild(false); });
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::vector<std::string> params;
  // QApplication has taken its own options out of argv already.
  for (int i = 1; i < argc; ++i) params.emplace_back(argv[i]);
  auto started = wizard::app::StartWizard(params, &wizard::app::ShowMessageBox);
  if (!started.window) return started.exit_code;
  started.window->show();
  if (const char* folder = std::getenv("LUMENAR_WIZARD_SNAPSHOTS"); folder != nullptr && *folder != '\0') {
    new SnapshotTour(started.window.get(), QString::fromLocal8Bit(folder));
  }
  if (const char* file = std::getenv("LUMENAR_WIZARD_AUTOBUILD"); file != nullptr && *file != '\0') {
    AutoBuild(started.window.get(), file);
  }
  // The window closes itself (Save, Cancel, Build); a build window keeps
  // the program alive until it is closed too.
  QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
  return app.exec();
}
