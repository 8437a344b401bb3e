/*
 * Ties the console's user-interface thread to the thread of the Qt application object; queued
 * calls run there on a later turn of its event loop.
 */
#include "console/ui_dispatcher.h"

#include <QCoreApplication>
#include <QThread>

namespace console {

void QtUiDispatcher::Post(platform::UiTask task) {
    QCoreApplication* application = QCoreApplication::instance();
    // Without an application object the task is dropped and never runs.
    if (!application) return;
    QMetaObject::invokeMethod(application, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

bool QtUiDispatcher::IsUiThread() const {
    QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

} // namespace console
