// The About box: the title, the credits file, the maker's web link.

#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <fstream>
#include <memory>

#include "extension/ide/endpoints.h"
#include "extension/ide/library_resources.h"
#include "extension/qt/doc_forms.h"
#include "extension/qt/tests/qt_test_registry.h"

namespace about_box_test {

using namespace extension;

// One slot takes a single dialog through all its checks in order, so each step starts from the
// state the one before it left.
class AboutBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void showsTitleCreditsAndOpensTheWebsite() {
    QTemporaryDir dir;
    const QString notices = dir.path() + "/THIRD-PARTY-NOTICES.md";
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete before LoadCredits reads it.
    std::ofstream(notices.toStdString()) << "# Third-party notices\n\nQt 6 (LGPL-3.0)\nfmt (MIT)\n";

    qt::TfrmAbout about;
    about.SetVersionText(QStringLiteral("Lumenar (Version 1.2.3.4)"));
    about.LoadCredits(notices);
    // A missing file leaves the credits as they are.
    about.LoadCredits(dir.path() + "/missing.md");
    QCOMPARE(about.findChild<QLabel*>(QStringLiteral("lblVersion"))->text(), QStringLiteral("Lumenar (Version 1.2.3.4)"));
    QVERIFY(about.Credits()->toPlainText().contains(QStringLiteral("fmt (MIT)")));

    QStringList opened;
    // Collects the addresses in a list, so the comparison below also fails if one click is
    // reported twice.
    about.OnOpenUrl = [&](const QString& url) { opened << url; };
    auto* website = about.findChild<QLabel*>(QStringLiteral("lblWebsite"));
    QVERIFY(website != nullptr);
    const QString site = QString::fromUtf8(ide::endpoints::kWebsite.data(), ide::endpoints::kWebsite.size());
    QVERIFY(website->text().contains(site));
    // Emitting the label's signal stands in for a click, with no need to find the link's position
    // in the text.
    emit website->linkActivated(site);
    QCOMPARE(opened, QStringList{site});

    // The product's picture of the library's resources beside the title;
    // bytes that are no picture show none.
    const auto* image = ide::LibraryResources().Find(ide::kProductImageResources[1], base::RT_BITMAP);
    QVERIFY(image != nullptr);
    about.SetProductImage(QByteArray(image->Bytes.data(), static_cast<qsizetype>(image->Bytes.size())));
    // The dialog is not shown yet, so isVisible() would be false whatever the picture. isHidden()
    // tells only whether the label itself is hidden.
    QVERIFY(!about.ProductImage()->isHidden());
    QCOMPARE(about.ProductImage()->pixmap().width(), 48);
    about.SetProductImage(QByteArray("not a picture"));
    QVERIFY(about.ProductImage()->isHidden());
    // Puts the picture back after the failed one, so that the window shown and grabbed below has
    // it.
    about.SetProductImage(QByteArray(image->Bytes.data(), static_cast<qsizetype>(image->Bytes.size())));

    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    // The picture file is written only when this variable names a directory; otherwise the test
    // ends once the window is exposed.
    const QString out = qEnvironmentVariable("LUMENAR_SCREENSHOT_DIR");
    if (!out.isEmpty()) {
      QTest::qWait(300);
      QVERIFY(about.grab().save(out + "/extension_qt_about.png"));
    }
  }
};

}  // namespace about_box_test

namespace {
// Initialising this constant registers the test, and the lambda creates the test object only when
// it is called.
const int kAboutBoxTestRegistered = extension::qt::testing::RegisterQtTest(
    "AboutBoxTest", [] { return std::make_unique<about_box_test::AboutBoxTest>(); });
}  // namespace

#include "about_box_test.moc"
