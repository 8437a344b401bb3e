/*
 * Checks that the console's failure reporter shows each kind of failure caught by
 * platform::Guarded as one error message box. A SimpleException shows its formatted text, a
 * standard exception its what() text, and any other thrown value a fixed text.
 */
#include "manager/client/ui/console_failure_reporter.h"

#include "manager/client/exception.h"
#include "platform/base/presenter.h"
#include "platform/ui/failure_reporter.h"

#include <gtest/gtest.h>

#include <stdexcept>

// A failure raised in a window handler reaches the user with its own text, whichever family it
// comes from.
TEST(ConsoleFailureReporter, ShowsTheTextOfEveryFailure) {
    InstallConsoleFailureReporter();
    platform::RecordingPresenter presenter;
    struct Case {
        std::function<void()> raise;
        const char* shown;
    };
    const Case cases[] = {
        {[] { throw SimpleException("Job '%s' was removed.", "nightly"); }, "Job 'nightly' was removed."},
        {[] { throw std::runtime_error("disk full"); }, "disk full"},
        {[] { throw 42; }, "Unexpected failure."},
    };
    for (const Case& c : cases) {
        presenter.clear();
        // Guarded returns false when the action threw. The recording presenter must then hold
        // exactly one message, and it must carry the error icon.
        EXPECT_FALSE(platform::Guarded(nullptr, c.raise));
        ASSERT_EQ(presenter.count(), 1u);
        EXPECT_EQ(presenter.last().text, c.shown);
        EXPECT_NE(presenter.last().flags & platform::MB_ICONERROR, 0u);
    }
    // The reporter is removed so that it does not reach later tests.
    platform::SetFailureReporter({});
}
