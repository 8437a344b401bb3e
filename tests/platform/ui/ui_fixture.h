/*
 * The constructor swaps in lambdas that capture `this`. The destructor resets both hooks to empty,
 * so the lambdas never outlive the test that installed them.
 */
#pragma once

// A fixture for widget tests: a temporary system root, a recording presenter, and recorders for
// opened addresses and reported failures.

#include "platform/base/presenter.h"
#include "platform/ui/failure_reporter.h"
#include "platform/ui/url_opener.h"
#include "tests/support/temp_root.h"

#include <QApplication>
#include <QCoreApplication>
#include <QString>

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

// It is declared inside Qt's namespace so gtest finds PrintTo by argument lookup and prints
// QString mismatches as text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

class UiTest : public testing::Test {
protected:
    UiTest() {
        platform::SetUrlOpener([this](const std::string& address) {
            opened.push_back(address);
            return true;
        });
        platform::SetFailureReporter([this](QWidget* owner, std::exception_ptr failure) {
            std::string text = "?";
            try {
                // The failure is rethrown only to read its message; an exception not derived from
                // std::exception leaves the text "?".
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                text = e.what();
            }
            failures.push_back({owner, text});
        });
    }
    ~UiTest() override {
        platform::SetUrlOpener({});
        platform::SetFailureReporter({});
    }

    // Pump delivers posted events and then processes pending ones, which runs deferred work such
    // as FocusControl's.
    static void Pump() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    struct Failure {
        QWidget* owner;
        std::string text;
    };
    testing_support::TempRoot root;
    platform::RecordingPresenter presenter;
    std::vector<std::string> opened;
    std::vector<Failure> failures;
};
