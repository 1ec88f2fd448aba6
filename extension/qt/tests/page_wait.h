#pragma once
// How the window tests wait (the web engine, the server, the window
// system): for a condition, never for a time, each wait bounded generously.
// A loaded or cold machine (the sanitizer build, other builds beside it)
// may take many seconds to load a page or answer a script; the bounds
// matter only when something is wrong.
#include <QElapsedTimer>
#include <QString>
#include <QTest>
#include <QVariant>

#include "extension/qt/doc_editor_frame.h"
#include "extension/qt/web_browser.h"

namespace extension::qt::testing {

// A script's answer: the bound of every browser's queries in the tests
// (the test main sets it; a user's wait is far shorter).
constexpr int kPageAnswerMs = 30000;
// A window system's or an event loop's event: a window exposed or
// activated, a queued call or signal, a widget's state after one.
constexpr int kWindowMs = 30000;
// A page shown: the server's rendering, then the engine's load.
constexpr int kPageLoadMs = 60000;
// An answer of the real server (its start and first analysis included).
constexpr int kServerAnswerMs = 60000;

// Waits until the frame shows the page of its presenter's last load:
// complete, with `text` in it, the frame's page script and the bridge in
// place, and `condition` (a script) true when one is given.
inline bool WaitForFramePage(TDocumentationEditorFrame& frame, const QString& text, const QString& condition = {}) {
  QString probe = QStringLiteral("window.__lumenarFrame === true && window.__externalReady === true");
  if (!condition.isEmpty()) probe += QStringLiteral(" && (") + condition + QStringLiteral(")");
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < kPageLoadMs) {
    if (frame.Presenter().IsDocumentReady() && frame.Editor().IsDocumentComplete()) {
      try {
        if (frame.Editor().Evaluate(QStringLiteral("document.body ? document.body.innerText : ''")).toString().contains(
                text) &&
            frame.Editor().Evaluate(probe).toBool()) {
          return true;
        }
      } catch (const EPageTimeout&) {
        // Asked as a new load began: the next round asks the new page.
      }
    }
    QTest::qWait(20);
  }
  return false;
}

}  // namespace extension::qt::testing
