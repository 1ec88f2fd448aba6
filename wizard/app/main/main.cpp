// LumenarWizard: creates and edits a documentation project and builds it
// with the `lumenar` beside it.

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

#include "wizard/app/start.h"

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
  // The window closes itself (Save, Cancel, Build); a build window keeps
  // the program alive until it is closed too.
  QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
  return app.exec();
}
