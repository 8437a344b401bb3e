/*
 * Tests how QtPresenter maps MessageBox flags and a TaskDialogSpec onto Qt windows, and maps the
 * pressed button back to an ID code. Each interceptor script inspects the QMessageBox or
 * TaskDialogWindow that was shown and presses a button. The script then returns the window's
 * result, which the presenter translates into its answer.
 */
#include "platform/ui/control_id.h"
#include "platform/ui/modal_runner.h"
#include "platform/ui/qt_presenter.h"
#include "platform/ui/task_dialog_window.h"
#include "ui_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace platform;

class QtPresenterTest : public UiTest {
protected:
    QtPresenter qt;
    ModalInterceptor modal;
};

TEST_F(QtPresenterTest, MessageBoxFlagCombinations) {
    // In each row, `flags` go in; `buttons`, `icon` and `defaultButton` are expected on the box;
    // `press` is the button clicked; `answer` is the code expected back.
    const struct {
        std::uint32_t flags;
        std::vector<QMessageBox::StandardButton> buttons;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton defaultButton;
        QMessageBox::StandardButton press;
        int answer;
    } cases[] = {
        {MB_OK | MB_ICONERROR, {QMessageBox::Ok}, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok, IDOK},
        {MB_OKCANCEL | MB_ICONWARNING, {QMessageBox::Ok, QMessageBox::Cancel}, QMessageBox::Warning, QMessageBox::Ok,
         QMessageBox::Cancel, IDCANCEL},
        {MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, {QMessageBox::Yes, QMessageBox::No}, QMessageBox::Warning,
         QMessageBox::No, QMessageBox::Yes, IDYES},
        {MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON3, {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel},
         QMessageBox::Question, QMessageBox::Cancel, QMessageBox::No, IDNO},
        {MB_RETRYCANCEL | MB_ICONINFORMATION, {QMessageBox::Retry, QMessageBox::Cancel}, QMessageBox::Information,
         QMessageBox::Retry, QMessageBox::Retry, IDRETRY},
        {MB_ABORTRETRYIGNORE, {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore}, QMessageBox::NoIcon,
         QMessageBox::Abort, QMessageBox::Ignore, IDIGNORE},
    };
    // Without MB_DEFBUTTONn the first button is the default; MB_DEFBUTTON2 and MB_DEFBUTTON3 pick
    // the second and third. With no icon flag the box has NoIcon.
    for (const auto& c : cases) {
        // The script captures `c` by reference; it is used up by the MessageBox call of the same
        // iteration.
        modal.Then([&](QWidget& window) {
            auto& box = dynamic_cast<QMessageBox&>(window);
            EXPECT_EQ(box.windowTitle(), "Tessaro Server");
            EXPECT_EQ(box.text(), "line one\nline two");
            EXPECT_EQ(box.icon(), c.icon);
            QMessageBox::StandardButtons expected;
            for (auto b : c.buttons) expected |= b;
            EXPECT_EQ(box.standardButtons(), expected);
            EXPECT_EQ(box.defaultButton(), box.button(c.defaultButton));
            box.button(c.press)->click();
            return box.result();
        });
        // The "\r\n" in the text must reach the box as "\n".
        EXPECT_EQ(qt.MessageBox(nullptr, "line one\r\nline two", "Tessaro Server", c.flags), c.answer) << c.flags;
    }
    EXPECT_EQ(modal.unexpected(), 0u);
}

TEST_F(QtPresenterTest, MessageBoxClosedWithoutAButton) {
    // An answer of 0 means closed without a button. The presenter then gives IDOK for MB_OK,
    // IDCANCEL when there is a Cancel button, and IDNO for MB_YESNO.
    modal.ThenAnswer(0).ThenAnswer(0).ThenAnswer(0);
    EXPECT_EQ(qt.MessageBox(nullptr, "t", "c", MB_OK), IDOK);
    EXPECT_EQ(qt.MessageBox(nullptr, "t", "c", MB_YESNOCANCEL), IDCANCEL);
    EXPECT_EQ(qt.MessageBox(nullptr, "t", "c", MB_YESNO), IDNO);
}

TEST_F(QtPresenterTest, TaskDialogPartsLinksAndButtons) {
    TaskDialogSpec taskDialog;
    taskDialog.windowTitle = "Tessaro Server";
    taskDialog.mainInstruction = "Cannot connect";
    // With hyperlinks on, the anchor stays a link but other markup is escaped, so "<b>" shows as
    // literal text.
    taskDialog.content = "Try again.\r\n\r\n<a href=\"https://help.example/x?a=1&b=2\">Learn more</a> <b>not bold</b>";
    taskDialog.expandedInformation = "details here";
    taskDialog.expandedInFooter = true;
    taskDialog.mainIcon = DialogIcon::Error;
    taskDialog.buttons = {{100, "&Retry now"}, {101, "Give up"}};
    // The common Cancel button is added with id IDCANCEL next to the custom buttons.
    taskDialog.commonButtons = TDCBF_CANCEL_BUTTON;
    taskDialog.defaultButton = 101;
    taskDialog.enableHyperlinks = true;
    taskDialog.verificationText = "Do not ask again";

    std::vector<std::string> clicked;
    modal.Then([&](QWidget& window) {
        auto& dialog = dynamic_cast<TaskDialogWindow&>(window);
        EXPECT_EQ(dialog.windowTitle(), "Tessaro Server");
        EXPECT_EQ(dialog.findChild<QLabel*>(TaskDialogWindow::kMainInstruction)->text(), "Cannot connect");
        auto* content = dialog.findChild<QLabel*>(TaskDialogWindow::kContent);
        EXPECT_TRUE(content->text().contains("&lt;b&gt;not bold&lt;/b&gt;")) << content->text().toStdString();
        // Activating the link calls the callback with the href, as `clicked` records.
        emit content->linkActivated("https://help.example/x?a=1&b=2");
        EXPECT_FALSE(dialog.IsExpanded());
        // Pressing an id that no button has does nothing, and the dialog stays open.
        PressButton(&dialog, 0); // no such id
        // The expand button exists because expandedInformation is set, and it toggles
        // IsExpanded().
        dialog.findChild<QPushButton*>(TaskDialogWindow::kExpandButton)->click();
        EXPECT_TRUE(dialog.IsExpanded());
        EXPECT_TRUE(FindControl<QPushButton>(&dialog, 101)->isDefault());
        EXPECT_TRUE(FindControl<QPushButton>(&dialog, IDCANCEL));
        dialog.findChild<QCheckBox*>(TaskDialogWindow::kVerification)->setChecked(true);
        // Button 100 closes the dialog; the result carries that id and the checkbox state.
        PressButton(&dialog, 100);
        return dialog.result();
    });
    const TaskDialogResult result =
        qt.TaskDialog(nullptr, taskDialog, [&](const std::string& target) { clicked.push_back(target); });
    EXPECT_EQ(result.button, 100);
    EXPECT_TRUE(result.verificationChecked);
    EXPECT_EQ(clicked, std::vector<std::string>{"https://help.example/x?a=1&b=2"});
}

TEST_F(QtPresenterTest, TaskDialogEscape) {
    for (const bool allowCancel : {true, false}) {
        TaskDialogSpec taskDialog;
        // Without enableHyperlinks the content is plain text, and without expandedInformation
        // there is no expand button.
        taskDialog.content = "plain <a href=\"x\">not a link</a>";
        taskDialog.allowCancel = allowCancel;
        modal.Then([&](QWidget& window) {
            auto& dialog = dynamic_cast<TaskDialogWindow&>(window);
            EXPECT_EQ(dialog.findChild<QLabel*>(TaskDialogWindow::kContent)->textFormat(), Qt::PlainText);
            EXPECT_FALSE(dialog.findChild<QPushButton*>(TaskDialogWindow::kExpandButton));
            // Escape closes with IDCANCEL only when allowCancel is set; otherwise it is ignored
            // and the script presses IDOK, which exists even though no buttons were given.
            QTest::keyClick(&dialog, Qt::Key_Escape);
            if (!allowCancel) {
                EXPECT_EQ(dialog.result(), 0); // still open
                PressButton(&dialog, IDOK);
            }
            return dialog.result();
        });
        EXPECT_EQ(qt.TaskDialog(nullptr, taskDialog, {}).button, allowCancel ? IDCANCEL : IDOK);
    }
}
