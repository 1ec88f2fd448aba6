/*
 * Takes start-up to the point where a window is ready but not yet shown. The parameters become a
 * plan, and the plan ends in a usage message, an error message or a window with its project
 * opened. Messages go through the caller's sink, so the same path runs with or without real
 * message boxes.
 */
#include "wizard/app/start.h"

#include <QMessageBox>

#include <cstdio>

#include "extension/base/exceptions.h"
#include "wizard/command_line.h"
#include "wizard/startup.h"

namespace wizard::app {

StartResult StartWizard(const std::vector<std::string>& params, const MessageBoxSink& message) {
  StartResult result;
  try {
    const TStartPlan plan = PrepareStart(ParseWizardCommandLine(params));
    if (plan.What == TStartPlan::Action::Usage) {
      message(MessageKind::Information, QString::fromStdString(WizardUsageText()).remove(QLatin1Char('\r')));
      return result;
    }
    auto window = std::make_unique<WizardWindow>();
    window->OpenProject(plan.FileName);
    // Handed over only after OpenProject has returned, so a throw leaves result.window null.
    result.window = std::move(window);
  } catch (const extension::base::Exception& e) {
    message(MessageKind::Error, QString::fromStdString(e.Message()));
    result.exit_code = 1;
  }
  return result;
}

void ShowMessageBox(MessageKind kind, const QString& text) {
  if (kind == MessageKind::Error) {
    std::fprintf(stderr, "LumenarWizard: %s\n", text.toUtf8().constData());
    QMessageBox::critical(nullptr, "Lumenar", text);
  } else {
    QMessageBox::information(nullptr, "Lumenar", text);
  }
}

}  // namespace wizard::app
