#pragma once
// The options page of the seven documentation commands' keys: one hot-key
// control per command, loaded from the extension's options provider when
// the page is created and stored back when the dialog is confirmed.

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <array>

#include "extension/qt/native_widget.h"
#include "extension/ide/shortcuts_page.h"
#include "extension/tessel/extension.h"
#include "platform/ide/ui.h"

namespace extension::qt {

// Shows a key as text and records the key pressed in it with its
// modifiers; Backspace, Space and Delete alone clear it.
class THotKey final : public QLineEdit {
  Q_OBJECT
 public:
  explicit THotKey(QWidget* parent = nullptr);
  platform::ide::TShortCut HotKey() const { return hot_key_; }
  void SetHotKey(platform::ide::TShortCut key);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  platform::ide::TShortCut hot_key_ = 0;
};

// The IDE's options dialog shows the page through INativeWidget.
class TShortcutsFrame final : public QWidget,
                        public platform::ide::TCustomFrame,
                        public tessel::IOptionsPage,
                        public INativeWidget {
  Q_OBJECT
 public:
  explicit TShortcutsFrame(QWidget* parent = nullptr);

  // The frame class the IDE's options dialog creates pages from.
  static platform::ide::TCustomFrameClass FrameClass();

  void Load() override;
  void Save() override;
  bool Validate() override { return true; }
  QWidget* Widget() override { return this; }

  // In the order of the rows: lens, navigator, build, check, format, fold,
  // unfold.
  std::array<THotKey*, 7> HotKeys;
  QPushButton* btnReset;

 private:
  void Show(const ide::TShortcutArray& keys);
  ide::TShortcutsPage page_;
};

}  // namespace extension::qt
