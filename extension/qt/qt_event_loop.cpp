/*
 * Connects the main-thread queue of extension::base to Qt with two bindings, one for wake-ups and
 * one for the wait cursor.
 */
#include "extension/qt/qt_event_loop.h"

#include <QApplication>
#include <QCursor>

#include "extension/base/main_thread.h"

namespace extension::qt {

void BindMainThreadToEventLoop() {
  extension::base::SetMainThreadWakeUp([] {
    if (QCoreApplication::instance() == nullptr) return;
    // Queued even when the caller is on the main thread, so the queue is drained from the event
    // loop and not inside the posting call.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { extension::base::CheckSynchronize(); }, Qt::QueuedConnection);
  });
  extension::base::BindScreenCursor(
      [] {
        return QApplication::overrideCursor() != nullptr && QApplication::overrideCursor()->shape() == Qt::WaitCursor
                   ? extension::base::TCursor::crHourGlass
                   : extension::base::TCursor::crDefault;
      },
      [](extension::base::TCursor cursor) {
        while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
        // Override cursors form a stack; it has been emptied above, so repeated hourglass calls
        // leave one entry.
        if (cursor == extension::base::TCursor::crHourGlass) QApplication::setOverrideCursor(Qt::WaitCursor);
      });
}

}  // namespace extension::qt
