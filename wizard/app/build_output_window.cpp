/*
 * Shows a build's output by polling it from a timer in the window's thread. Start() launches the
 * stored command and, only if that works, starts the 50 ms timer; each tick Pump() moves output
 * into the text widget and, once Poll() reports an end, shows the exit status. A failed start
 * leaves run_ empty and counts as finished. Closing the window stops the timer and the run.
 */
#include "wizard/app/build_output_window.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "wizard/build_launch.h"

namespace wizard::app {
namespace {

// Lines kept in the window; older ones scroll away.
constexpr int kOutputMaxLines = 100000;

QString OutputWindowText(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

BuildOutputWindow::BuildOutputWindow(platform::process::Command command, QWidget* parent)
    : QWidget(parent), command_(std::move(command)) {
  QString title = "Lumenar build";
  // The parameter has been moved from by now, so command_ is read. The bound i + 1 keeps the value
  // after the flag in range, also with no arguments.
  for (size_t i = 0; i + 1 < command_.args.size(); ++i) {
    if (command_.args[i] == "--manifest-path") title += " - " + OutputWindowText(command_.args[i + 1]);
  }
  setWindowTitle(title);
  resize(760, 420);
  auto* layout = new QVBoxLayout(this);
  output_ = new QPlainTextEdit(this);
  output_->setReadOnly(true);
  output_->setMaximumBlockCount(kOutputMaxLines);
  output_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  output_->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(output_, 1);
  auto* bottom = new QHBoxLayout;
  status_ = new QLabel("Building...", this);
  close_ = new QPushButton("Close", this);
  bottom->addWidget(status_, 1);
  bottom->addWidget(close_);
  layout->addLayout(bottom);
  connect(close_, &QPushButton::clicked, this, &QWidget::close);
  timer_ = new QTimer(this);
  timer_->setInterval(50);
  connect(timer_, &QTimer::timeout, this, [this] { Pump(); });
}

// Defined here because unique_ptr needs the complete TBuildRun to delete it, and the header only
// declares that class.
BuildOutputWindow::~BuildOutputWindow() = default;

void BuildOutputWindow::Start() {
  auto started = TBuildRun::Start(command_);
  if (!started.ok()) {
    Append("Cannot start " + command_.program + ": " + started.error().message() + "\n");
    status_->setText("The build did not start.");
    finished_ = true;
    return;
  }
  run_ = std::move(started).value();
  timer_->start();
}

void BuildOutputWindow::Pump() {
  if (!run_) return;
  Append(run_->ReadOutput(0));
  if (auto end = run_->Poll()) {
    // Output may still be waiting when the end is seen. Read until a chunk is empty, since no tick
    // follows once the timer stops.
    for (std::string rest; !(rest = run_->ReadOutput(0)).empty();) Append(rest);
    timer_->stop();
    status_->setText(OutputWindowText(ExitStatusText(*end)));
    finished_ = true;
  }
}

void BuildOutputWindow::Append(const std::string& text) {
  if (text.empty()) return;
  QTextCursor cursor = output_->textCursor();
  cursor.movePosition(QTextCursor::End);
  // insertText() adds no line break, so a chunk that ends in mid-line is continued by the next
  // one.
  cursor.insertText(OutputWindowText(text));
  output_->ensureCursorVisible();
}

QString BuildOutputWindow::OutputText() const { return output_->toPlainText(); }
QString BuildOutputWindow::StatusText() const { return status_->text(); }

void BuildOutputWindow::closeEvent(QCloseEvent* event) {
  timer_->stop();
  // run_ stays set after the build ends, so Stop() is also called on a finished run.
  if (run_) run_->Stop();
  event->accept();
}

}  // namespace wizard::app
