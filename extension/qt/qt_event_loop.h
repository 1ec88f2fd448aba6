#pragma once
// The extension's main-thread queue on Qt's event loop. The host and the
// extension library each hold their own copy of the queue, and each binds
// its copy with this.

namespace extension::qt {

// Posted calls wake the application's event loop, which drains the queue;
// the waits' hourglass is the application's wait cursor.
void BindMainThreadToEventLoop();

}  // namespace extension::qt
