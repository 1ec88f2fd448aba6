#pragma once
// The modal progress window of a long command: a busy bar, a message and
// Cancel. It closes itself when the watched task completes (OK) and
// cancels the task's token when the user presses Cancel (Cancel). While
// the task runs, nothing else closes it.

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "extension/base/cancellation.h"
#include "extension/base/threading.h"

class QFrame;

namespace extension::qt {

enum class TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

class TfrmTaskProgress final : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmTaskProgress(QWidget* parent = nullptr);

  // Watches the task: polled every 50 ms.
  void SetTask(std::shared_ptr<base::ITask<>> task);
  const std::shared_ptr<base::ITask<>>& Task() const { return task_; }
  // Cancelled when the window closes with Cancel.
  std::shared_ptr<base::ICancellationTokenSource> CancellationSource;

  // Shows the window modally: OK when the task completed, Cancel when the
  // user cancelled (or the window closed without a task to watch).
  TModalResult ShowModal();
  TModalResult ModalResult() const { return modal_result_; }

  QFrame* pnlMain;
  QLabel* lblInfo;
  QProgressBar* ProgressBar1;
  QPushButton* btnCancel;
  QTimer* tmrCheckTask;

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Esc: Cancel.
  void reject() override;

 private:
  void tmrCheckTaskTimer();
  void btnCancelClick();
  void SetModalResult(TModalResult result);
  bool FormCloseQuery() const;

  std::shared_ptr<base::ITask<>> task_;
  TModalResult modal_result_ = TModalResult::mrNone;
};

}  // namespace extension::qt
