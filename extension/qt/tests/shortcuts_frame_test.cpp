// The shortcuts options page: keys pressed in its hot-key controls, Reset,
// and what confirming the page writes into Settings.ini.

#include <QApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "extension/ide/options.h"
#include "extension/qt/shortcuts_frame.h"
#include "extension/qt/tests/page_wait.h"
#include "extension/qt/tests/qt_test_registry.h"

using extension::qt::testing::kWindowMs;

namespace shortcuts_frame_test {

using namespace extension;
namespace pide = platform::ide;

// Drives the shortcuts page through its key controls, its Reset button and its Load, Validate and
// Save calls, and checks the result in the controls, in the options provider and in the bytes of
// Settings.ini. The storing tests write a settings file, build a provider on it and install that
// provider on the page class before a frame loads, then take it off again at the end. Files are
// read and written in binary, so line ends compare as they stand.
std::string sf_read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ShortcutsFrameTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;

  // Truncates the file, so a test starts from its own text whatever the test before it left at the
  // same path. The stream is a temporary: it is flushed and closed at the end of the statement,
  // before a provider opens the path.
  std::string Settings(const std::string& text) {
    const std::string path = (dir_.path() + "/Settings.ini").toStdString();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
  }

 private slots:
  void keysClearAndRecord() {
    qt::TShortcutsFrame frame;
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame, kWindowMs));
    qt::THotKey* hot_key = frame.HotKeys[0];
    struct Step {
      Qt::Key key;
      Qt::KeyboardModifiers mods;
      pide::TShortCut want;
    };
    const pide::TShortCut ctrl_k = pide::scCtrl | 'K';
    // The steps build on each other, as one control takes them all. Plain Delete, Backspace and
    // Space each follow a recorded key, so the 0 they expect shows a clearing; Delete with Ctrl is
    // a shortcut like the others and gives scCtrl | 0x2E. The last step expects the value of the
    // step before it.
    const Step steps[] = {
        {Qt::Key_K, Qt::ControlModifier, ctrl_k},
        {Qt::Key_Delete, Qt::NoModifier, 0},
        {Qt::Key_F7, Qt::ShiftModifier, pide::TShortCut(pide::scShift | 0x76)},
        {Qt::Key_Backspace, Qt::NoModifier, 0},
        {Qt::Key_Delete, Qt::ControlModifier, pide::TShortCut(pide::scCtrl | 0x2E)},
        {Qt::Key_Space, Qt::NoModifier, 0},
        {Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, pide::TShortCut(pide::scCtrl | pide::scAlt | 'K')},
        // A modifier alone changes nothing.
        {Qt::Key_Shift, Qt::ShiftModifier, pide::TShortCut(pide::scCtrl | pide::scAlt | 'K')},
    };
    for (const Step& s : steps) {
      QTest::keyClick(hot_key, s.key, s.mods);
      QCOMPARE(hot_key->HotKey(), s.want);
    }
    QCOMPARE(hot_key->text(), QStringLiteral("Alt+Ctrl+K"));
    const QString out = qEnvironmentVariable("LUMENAR_SCREENSHOT_DIR");
    if (!out.isEmpty()) {
      frame.HotKeys[3]->SetHotKey(pide::scCtrl | pide::scShift | 'C');
      QTest::qWait(300);
      frame.grab().save(out + "/extension_qt_shortcuts_page.png");
    }
  }

  void resetThenOkStoresSevenEmptyKeys() {
    const std::string path = Settings("[Shortcuts]\r\nDocLens=Ctrl+L\r\nCheckDoc=Shift+F7\r\n");
    auto provider = std::make_shared<ide::TLumenarOptionsProvider>(path);
    ide::TShortcutsPage::SetOptionsProvider(provider);
    std::unique_ptr<pide::TCustomFrame> made = qt::TShortcutsFrame::FrameClass()();
    auto* frame = dynamic_cast<qt::TShortcutsFrame*>(made.get());
    QVERIFY(frame != nullptr);
    frame->Load();
    QCOMPARE(frame->HotKeys[0]->HotKey(), pide::TShortCut(pide::scCtrl | 'L'));
    QCOMPARE(frame->HotKeys[3]->HotKey(), pide::TShortCut(pide::scShift | 0x76));
    QTest::mouseClick(frame->btnReset, Qt::LeftButton);
    for (qt::THotKey* key : frame->HotKeys) QCOMPARE(key->HotKey(), pide::TShortCut(0));
    // Nothing stored before OK.
    QCOMPARE(provider->GetOptions().Shortcuts.DocLens, pide::TShortCut(pide::scCtrl | 'L'));
    QVERIFY(frame->Validate());
    frame->Save();
    QVERIFY(provider->GetOptions().Shortcuts == ide::TShortcutOptions{});
    const std::string saved = sf_read(path);
    // An emptied key stays in the file with nothing after the equals sign: DocLens=Ctrl+L becomes
    // DocLens= followed by the line end. Keys absent from the starting text are written too.
    for (const char* key : ide::kShortcutKeys) {
      QVERIFY2(saved.find(std::string(key) + "=\r\n") != std::string::npos, key);
    }
    ide::TShortcutsPage::SetOptionsProvider(nullptr);
  }

  void okUnchangedWritesNothing() {
    // The comment line and the missing keys are there to catch a rewrite: a save that put the same
    // shortcut back through a fresh file would change these bytes.
    const std::string text = "; mine\r\n[Shortcuts]\r\nDocLens=Ctrl+L\r\n";
    const std::string path = Settings(text);
    auto provider = std::make_shared<ide::TLumenarOptionsProvider>(path);
    int notified = 0;
    auto subscription = provider->OnChanged(ide::TOptionSection::osShortcuts, [&](void*) { ++notified; });
    ide::TShortcutsPage::SetOptionsProvider(provider);
    qt::TShortcutsFrame frame;
    frame.Load();
    frame.Save();
    QCOMPARE(notified, 0);
    QCOMPARE(sf_read(path), text);
    // A change is stored and heard.
    QTest::keyClick(frame.HotKeys[6], Qt::Key_U, Qt::ControlModifier);
    frame.Save();
    QCOMPARE(notified, 1);
    QCOMPARE(provider->GetOptions().Shortcuts.UnfoldDoc, pide::TShortCut(pide::scCtrl | 'U'));
    subscription->Dispose();
    ide::TShortcutsPage::SetOptionsProvider(nullptr);
  }
};

}  // namespace shortcuts_frame_test

namespace {
const int kShortcutsFrameTestRegistered = extension::qt::testing::RegisterQtTest(
    "ShortcutsFrameTest", [] { return std::make_unique<shortcuts_frame_test::ShortcutsFrameTest>(); });
}  // namespace

#include "shortcuts_frame_test.moc"
