#pragma once
// The window of a running build: `lumenar`'s output as it comes and, once
// it ends, its exit status. It stays open after the build; closing it ends
// a build that still runs.

#include <QWidget>

#include <memory>

#include "platform/process/spawn.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace wizard {
class TBuildRun;
}

namespace wizard::app {

class BuildOutputWindow : public QWidget {
  Q_OBJECT

 public:
  explicit BuildOutputWindow(platform::process::Command command, QWidget* parent = nullptr);
  ~BuildOutputWindow() override;

  // Starts the build; a build that cannot start shows why.
  void Start();
  bool Finished() const { return finished_; }
  QString OutputText() const;
  QString StatusText() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Pump();
  void Append(const std::string& text);

  platform::process::Command command_;
  std::unique_ptr<TBuildRun> run_;
  QPlainTextEdit* output_;
  QLabel* status_;
  QPushButton* close_;
  QTimer* timer_;
  bool finished_ = false;
};

}  // namespace wizard::app
