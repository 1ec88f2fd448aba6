/*
 * Runs a modal wait on one task, tying the dialog's life to the task's state through a polling
 * timer. ShowModal() resets the result and starts the timer; a timer tick or Cancel then stores a
 * result through SetModalResult(), whose close() leads into closeEvent(). closeEvent() is where
 * the window is really let go: it vetoes early closing, cancels the token source and ends exec()
 * with done().
 */
#include "extension/qt/progress_form.h"

#include <QCloseEvent>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace extension::qt {

TfrmTaskProgress::TfrmTaskProgress(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Progress"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setFixedSize(737, 226);
  QFont form_font(QStringLiteral("Tahoma"));
  form_font.setPixelSize(22);
  setFont(form_font);

  pnlMain = new QFrame(this);
  pnlMain->setFrameShape(QFrame::StyledPanel);
  lblInfo = new QLabel(QStringLiteral("Progress..."), pnlMain);
  QFont info_font(QStringLiteral("Tahoma"));
  info_font.setPixelSize(27);
  lblInfo->setFont(info_font);
  lblInfo->setFixedSize(667, 33);
  ProgressBar1 = new QProgressBar(pnlMain);
  ProgressBar1->setRange(0, 0);  // busy
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setFixedSize(667, 36);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), pnlMain);
  btnCancel->setFixedSize(155, 51);
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

  auto* panel = new QVBoxLayout(pnlMain);
  panel->setContentsMargins(29, 20, 29, 20);
  panel->addWidget(lblInfo);
  panel->addWidget(ProgressBar1);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(btnCancel);
  panel->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addWidget(pnlMain);

  tmrCheckTask = new QTimer(this);
  tmrCheckTask->setInterval(50);
  connect(tmrCheckTask, &QTimer::timeout, this, [this] { tmrCheckTaskTimer(); });
}

void TfrmTaskProgress::SetTask(std::shared_ptr<base::ITask<>> task) {
  task_ = std::move(task);
  tmrCheckTask->start();
}

TModalResult TfrmTaskProgress::ShowModal() {
  // A result left from an earlier run would let FormCloseQuery() pass at once, so it is cleared
  // before exec().
  modal_result_ = TModalResult::mrNone;
  if (task_) tmrCheckTask->start();
  exec();
  tmrCheckTask->stop();
  return modal_result_;
}

void TfrmTaskProgress::tmrCheckTaskTimer() {
  // The timer rests during the check and is started again just for an unfinished task, so no tick
  // follows once mrOk is set.
  tmrCheckTask->stop();
  if (task_ && task_->GetIsCompleted()) {
    SetModalResult(TModalResult::mrOk);
  } else {
    tmrCheckTask->start();
  }
}

void TfrmTaskProgress::btnCancelClick() { SetModalResult(TModalResult::mrCancel); }

void TfrmTaskProgress::reject() { btnCancelClick(); }

void TfrmTaskProgress::SetModalResult(TModalResult result) {
  // The result must be set before close(): closeEvent() reads it to decide whether the window may
  // go.
  modal_result_ = result;
  close();
}

bool TfrmTaskProgress::FormCloseQuery() const {
  return !task_ || task_->GetIsCanceled() || modal_result_ != TModalResult::mrNone;
}

void TfrmTaskProgress::closeEvent(QCloseEvent* event) {
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  // Reached with mrNone when there is no task or the task is already cancelled; both count as
  // Cancel.
  if (modal_result_ == TModalResult::mrNone) modal_result_ = TModalResult::mrCancel;
  if (CancellationSource && modal_result_ == TModalResult::mrCancel) CancellationSource->Cancel();
  tmrCheckTask->stop();
  event->accept();
  done(static_cast<int>(modal_result_));
}

}  // namespace extension::qt
