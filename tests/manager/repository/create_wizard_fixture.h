#pragma once

// Driving the repository wizards over the real provider: the accounts fixture's world, drive
// paths of folders on drive C:, repositories and dump files made with svnadmin, the progress
// dialog answered once the server has finished, and a picture of every page.

#include "platform/fs/drive_map.h"
#include "platform/fs/drive_path.h"
#include "platform/ui/wizard.h"
#include "tests/manager/accounts/accounts_fixture.h"
#include "tests/support/qt_wait.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace wizard_test {

using testing_support::WaitUntil;

/// Answers the progress dialog of a long server call once the call has ended.
inline platform::ModalHandler WaitForProgress() {
    return [](QWidget& window) {
        auto& dialog = dynamic_cast<QDialog&>(window);
        EXPECT_TRUE(WaitUntil([&] { return dialog.result() != 0; })) << "the server call did not end";
        return dialog.result();
    };
}

class WizardTest : public accounts_test::AccountsTest {
protected:
    /// The local folder of a drive path on drive C: (its parent is created).
    static std::filesystem::path LocalPath(const std::string& drivePath) {
        const auto local = platform::ToLocalPath(platform::CurrentDriveMap(), drivePath);
        EXPECT_TRUE(local.has_value()) << drivePath;
        std::filesystem::create_directories(local->parent_path());
        return *local;
    }
    static void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
    /// A repository at `drivePath` with `revisions` commits, made with svnadmin and svn.
    static void MakeRepository(const std::string& drivePath, int revisions = 0) {
        const std::string local = LocalPath(drivePath).string();
        Shell("svnadmin create '" + local + "'");
        for (int revision = 1; revision <= revisions; ++revision) {
            Shell("svn mkdir -q -m 'revision " + std::to_string(revision) + "' 'file://" + local + "/folder" +
                  std::to_string(revision) + "'");
        }
    }

    /// Runs `wizard` with `script` as the user; answers how it ended.
    int Run(platform::Wizard& wizard, const std::function<void()>& script) {
        modal_.Then([&wizard, script](QWidget&) {
            script();
            return wizard.result();
        });
        return wizard.DoModal(nullptr);
    }

    static int PageId(const platform::Wizard& wizard) { return wizard.CurrentPage()->Id(); }
    static void Next(platform::Wizard& wizard) { wizard.Press(platform::SheetButton::Next); }
    static void Back(platform::Wizard& wizard) { wizard.Press(platform::SheetButton::Back); }
    static void Click(const platform::Wizard& wizard, int id) {
        QAbstractButton* button = wizard.CurrentPage()->Control<QAbstractButton>(id);
        ASSERT_NE(button, nullptr) << id;
        button->click();
    }
    static QLineEdit* Edit(const platform::Wizard& wizard, int id) {
        return wizard.CurrentPage()->Control<QLineEdit>(id);
    }
    static QString Text(const platform::Wizard& wizard, int id) {
        return wizard.CurrentPage()->Control<QAbstractButton>(id)->text();
    }
    /// A picture of the current page as `prefix`_<page id>.png, once per page and test.
    void Picture(platform::Wizard& wizard, const std::string& prefix) {
        const std::string file = prefix + "_" + std::to_string(PageId(wizard)) + ".png";
        if (pictured_.insert(file).second) KeepScreenshot(wizard, file);
    }

    platform::ModalInterceptor modal_;

private:
    std::set<std::string> pictured_;
};

} // namespace wizard_test
