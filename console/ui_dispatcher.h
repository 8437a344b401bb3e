#pragma once

// The user-interface thread of the console is the Qt main thread: work handed to it through
// platform::PostToUiThread runs there as a queued call.

#include "platform/base/ui_thread.h"

namespace console {

class QtUiDispatcher final : public platform::UiDispatcher {
public:
    /// Needs the QApplication to exist; its thread is the user-interface thread.
    void Post(platform::UiTask task) override;
    bool IsUiThread() const override;
};

} // namespace console
