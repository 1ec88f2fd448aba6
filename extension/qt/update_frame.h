#pragma once
// The options page of the update service: automatic checking and
// downloading, stored in Settings.ini through the extension's options
// provider (which notifies the update manager of a change).

#include <QCheckBox>
#include <QWidget>
#include <memory>

#include "extension/qt/native_widget.h"
#include "extension/ide/options.h"
#include "extension/tessel/extension.h"
#include "platform/ide/ui.h"

namespace extension::qt {

// The IDE's options dialog shows the page through INativeWidget.
class TUpdateFrame final : public QWidget,
                        public platform::ide::TCustomFrame,
                        public tessel::IOptionsPage,
                        public INativeWidget {
  Q_OBJECT
 public:
  explicit TUpdateFrame(QWidget* parent = nullptr);

  // The provider every frame of this kind uses: set when the extension
  // activates, released (null) when it unloads.
  static void SetOptionsProvider(std::shared_ptr<ide::IOptionsProvider> provider);
  static const std::shared_ptr<ide::IOptionsProvider>& OptionsProvider();
  // The frame class the IDE's options dialog creates pages from.
  static platform::ide::TCustomFrameClass FrameClass();

  // The provider's update options into the check boxes.
  void Load() override;
  // The check boxes to the provider (an unchanged value writes nothing).
  void Save() override;
  bool Validate() override { return true; }
  QWidget* Widget() override { return this; }

  QCheckBox* chkAutoCheck;
  QCheckBox* chkAutoDownload;

 private:
  ide::TUpdateOptions options_;
};

}  // namespace extension::qt
