#pragma once

// The user-interface thread of tests that run Qt windows is the Qt main thread, as in the
// console host: posted work runs from the Qt event loop.

#include "platform/base/ui_thread.h"

#include <QCoreApplication>
#include <QThread>

namespace testing_support {

class QtUiDispatcher final : public platform::UiDispatcher {
public:
    void Post(platform::UiTask task) override {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [task = std::move(task)] { task(); },
                                  Qt::QueuedConnection);
    }
    bool IsUiThread() const override { return QThread::currentThread() == QCoreApplication::instance()->thread(); }
};

} // namespace testing_support
