/*
 * Builds the page that edits the command shortcuts and moves their values between the hot-key
 * controls and page_. Load() and Reset fill the controls through Show(), the user changes them by
 * pressing keys, and Save() collects them again. The position in the array is the link between a
 * command and its control, so both directions must keep the same order.
 */
#include "extension/qt/shortcuts_frame.h"

#include <QKeyEvent>
#include <QLabel>

#include "extension/qt/qt_keys.h"
#include "extension/tessel/key_binding.h"

namespace extension::qt {

THotKey::THotKey(QWidget* parent) : QLineEdit(parent) {
  setReadOnly(true);
  SetHotKey(0);
}

void THotKey::SetHotKey(platform::ide::TShortCut key) {
  hot_key_ = key;
  // 0 stands for no shortcut and is shown as None.
  setText(key == 0 ? QStringLiteral("None") : QString::fromStdString(tessel::ShortCutToText(key)));
}

void THotKey::keyPressEvent(QKeyEvent* event) {
  const platform::ide::TShortCut key = QtKeyToShortCut(event->key(), event->modifiers());
  if (key == 0) {
    // A modifier alone or an unmapped key leaves the recorded shortcut as it is, and the ignored
    // event goes on to the parent widget.
    event->ignore();
    return;
  }
  event->accept();
  SetHotKey(ide::HotKeyKeyDown(key) == ide::THotKeyAction::Clear ? 0 : key);
}

TShortcutsFrame::TShortcutsFrame(QWidget* parent) : QWidget(parent) {
  resize(380, 277);
  // Placed by position: the dialog leaves room for every row and the button.
  setMinimumSize(380, 245);
  // labels and names run in parallel, and their order is that of HotKeys and of TShortcutArray; a
  // row moved in one must move in all.
  static const char* const labels[7] = {"Documentation Lens",   "Documentation Navigator", "Build Documentation",
                                        "Check Documentation",  "Format Documentation",    "Fold Documentation",
                                        "Unfold Documentation"};
  static const char* const names[7] = {"hkDocLens",   "hkDocNavigator", "hkBuildDoc", "hkCheckDoc",
                                       "hkFormatDoc", "hkFoldDoc",      "hkUnfoldDoc"};
  for (int i = 0; i < 7; ++i) {
    // Rows are 26 pixels apart: the last one, i = 6, starts at 166 and ends at 189, above the
    // button at 208.
    const int top = 10 + 26 * i;
    auto* label = new QLabel(QString::fromUtf8(labels[i]), this);
    label->setGeometry(12, top + 3, 170, 20);
    HotKeys[i] = new THotKey(this);
    HotKeys[i]->setObjectName(QString::fromUtf8(names[i]));
    HotKeys[i]->setGeometry(187, top, 175, 23);
    label->setBuddy(HotKeys[i]);
  }
  btnReset = new QPushButton(QStringLiteral("Reset"), this);
  btnReset->setObjectName(QStringLiteral("btnReset"));
  btnReset->setGeometry(12, 208, 100, 25);
  connect(btnReset, &QPushButton::clicked, this, [this] { Show(page_.Reset()); });
}

platform::ide::TCustomFrameClass TShortcutsFrame::FrameClass() {
  return [] { return std::unique_ptr<platform::ide::TCustomFrame>(new TShortcutsFrame()); };
}

void TShortcutsFrame::Show(const ide::TShortcutArray& keys) {
  for (size_t i = 0; i < keys.size(); ++i) HotKeys[i]->SetHotKey(keys[i]);
}

void TShortcutsFrame::Load() { Show(page_.Load()); }

void TShortcutsFrame::Save() {
  ide::TShortcutArray keys{};
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = HotKeys[i]->HotKey();
  page_.Save(keys);
}

}  // namespace extension::qt
