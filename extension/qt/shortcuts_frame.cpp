#include "extension/qt/shortcuts_frame.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>

#include "extension/tessel/key_binding.h"

namespace extension::qt {

platform::ide::TShortCut QtKeyToHotKey(int key, Qt::KeyboardModifiers modifiers) {
  using namespace platform::ide;
  if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
      key == Qt::Key_unknown || key == 0) {
    return 0;
  }
  TShortCut code = 0;
  if (key == Qt::Key_Backspace) {
    code = 0x08;
  } else {
    // The key's portable name is the one the shortcut texts use for most
    // keys (letters, digits, F-keys, Del, Ins, Home ...).
    const QString name = QKeySequence(key).toString(QKeySequence::PortableText);
    code = tessel::TextToShortCut(name.toStdString());
  }
  if (code == 0) return 0;
  if (modifiers & Qt::ShiftModifier) code |= scShift;
  if (modifiers & Qt::ControlModifier) code |= scCtrl;
  if (modifiers & Qt::AltModifier) code |= scAlt;
  return code;
}

THotKey::THotKey(QWidget* parent) : QLineEdit(parent) {
  setReadOnly(true);
  SetHotKey(0);
}

void THotKey::SetHotKey(platform::ide::TShortCut key) {
  hot_key_ = key;
  setText(key == 0 ? QStringLiteral("None") : QString::fromStdString(tessel::ShortCutToText(key)));
}

void THotKey::keyPressEvent(QKeyEvent* event) {
  const platform::ide::TShortCut key = QtKeyToHotKey(event->key(), event->modifiers());
  if (key == 0) {
    event->ignore();
    return;
  }
  event->accept();
  SetHotKey(ide::HotKeyKeyDown(key) == ide::THotKeyAction::Clear ? 0 : key);
}

TShortcutsFrame::TShortcutsFrame(QWidget* parent) : QWidget(parent) {
  resize(380, 277);
  static const char* const labels[7] = {"Documentation Lens",   "Documentation Navigator", "Build Documentation",
                                        "Check Documentation",  "Format Documentation",    "Fold Documentation",
                                        "Unfold Documentation"};
  static const char* const names[7] = {"hkDocLens",   "hkDocNavigator", "hkBuildDoc", "hkCheckDoc",
                                       "hkFormatDoc", "hkFoldDoc",      "hkUnfoldDoc"};
  for (int i = 0; i < 7; ++i) {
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
