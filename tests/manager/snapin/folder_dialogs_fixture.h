#pragma once

// The folder dialogs over the real provider: one empty repository "alpha", the Subversion
// client's view of it over file://, typing as the user types, and the help pages that were
// opened instead of a browser.

#include "platform/ui/url_opener.h"
#include "tests/manager/accounts/accounts_fixture.h"
#include "tests/manager/snapin/qt_application.h"
#include "tests/provider/provider_commands.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace folder_dialogs_test {

/// Sends the key presses and releases of `text` (printable characters) to `widget`.
inline void Type(QWidget* widget, const std::string& text) {
    for (const QChar c : QString::fromStdString(text)) {
        const int key = c.toUpper().unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

/// Sends Ctrl+A to `widget`.
inline void SelectAll(QWidget* widget) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    QApplication::sendEvent(widget, &press);
}

class FolderDialogsTest : public accounts_test::AccountsTest {
protected:
    void SetUp() override {
        EnsureApplication();
        model_->CreateRepository("alpha", false);
        platform::SetUrlOpener([this](const std::string& address) {
            opened_.push_back(address);
            return true;
        });
    }

    void TearDown() override { platform::SetUrlOpener({}); }

    /// The repository's file:// URL with `path` ("" or starting with "/").
    std::string Url(const std::string& path = "") const {
        return "file://" + (provider_->Layout().repositories / "alpha").string() + path;
    }

    /// Runs `svn <command> <URL of path>` and answers its output; a failure fails the test.
    std::string Svn(const std::string& command, const std::string& path = "") const {
        const provider_test::Output output =
            provider_test::Shell("svn " + command + " --non-interactive " + provider_test::Quote(Url(path)));
        EXPECT_EQ(output.status, 0) << output.text;
        return output.text;
    }

    /// The log messages of the repository, newest first.
    std::vector<std::string> LogMessages() const {
        const std::string log = Svn("log --xml");
        std::vector<std::string> messages;
        const std::regex msg("<msg>([^<]*)</msg>");
        for (auto it = std::sregex_iterator(log.begin(), log.end(), msg); it != std::sregex_iterator(); ++it)
            messages.push_back((*it)[1].str());
        return messages;
    }

    /// Every path of the repository's youngest tree, folders with a trailing "/", sorted.
    std::vector<std::string> Tree() const {
        std::vector<std::string> paths;
        std::istringstream lines(Svn("ls -R"));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) paths.push_back(line);
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    /// The text of the one message shown since the last clear(), message box or task dialog.
    std::string OnlyMessage() const {
        EXPECT_EQ(presenter_.count(), 1u);
        if (presenter_.count() == 0) return {};
        const platform::RecordingPresenter::Entry entry = presenter_.last();
        return entry.kind == platform::RecordingPresenter::Entry::Kind::MessageBox ? entry.text
                                                                                    : entry.taskDialog.content;
    }

    std::vector<std::string> opened_;
};

} // namespace folder_dialogs_test
