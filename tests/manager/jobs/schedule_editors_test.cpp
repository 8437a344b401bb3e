// The schedule editor, the weekly full-backup slot line and its dialog, and the retention box.

#include "manager/client/display_format.h"
#include "manager/jobs/full_backup_time_picker_dlg.h"
#include "manager/jobs/retention_editor.h"
#include "manager/jobs/schedule_editor.h"
#include "platform/base/presenter.h"
#include "platform/ui/base_property_page.h"
#include "platform/ui/link_control.h"
#include "platform/ui/modal_runner.h"
#include "platform/ui/property_sheet.h"
#include "tests/manager/accounts/accounts_fixture.h"
#include "tests/manager/jobs/schedule_test_locale.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimeEdit>

#include <gtest/gtest.h>

namespace {

using schedule_test::DefaultLocale;

// The id passed to LoadText for the message the retention box shows when it refuses a value; the
// test compares against the loaded text, not a literal.
constexpr std::uint32_t kInvalidRetention = 210;

// Returns the link control's text with its markup, so the expectations below include the <a> tags
// around the slot.
std::string Text(const platform::LinkControl* link) { return link->LinkText(); }

// Days are numbered 0 for Sunday to 6 for Saturday. Whatever order the boxes are clicked in,
// GetSchedule lists them Monday first with Sunday last: clicking 6, 3, 0, 1 gives 1, 3, 6, 0.
TEST(ScheduleEditor, WritesTheCheckedDaysMondayFirst) {
    const struct {
        std::vector<std::uint32_t> checked;
        std::vector<std::uint32_t> written;
    } cases[] = {
        {{0}, {0}},
        {{0, 1}, {1, 0}},
        {{6, 3, 0, 1}, {1, 3, 6, 0}},
        {{0, 1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6, 0}},
    };
    for (const auto& c : cases) {
        CScheduleEditor editor;
        int changes = 0;
        editor.SetChangeCallback([&] { ++changes; });
        for (std::uint32_t day : c.checked) editor.DayBox(day)->click();
        editor.TimePicker()->setTime(QTime(23, 30));
        EXPECT_EQ(editor.GetSchedule(), (RemoteJobSchedule{c.written, 23, 30}));
        // One change per clicked box plus one for the time, so four clicked days expect 5. Each
        // click and the setTime must each notify exactly once.
        EXPECT_EQ(changes, static_cast<int>(c.checked.size()) + 1);
        EXPECT_TRUE(editor.HasDay());
    }
}

// SetSchedule shows a schedule without reaching the change callback. Values outside 0..6 are
// dropped, and the days read back Monday first: {6, 2, 9} comes back as {2, 6}.
TEST(ScheduleEditor, ShowsAScheduleWithoutCountingItAsAChange) {
    CScheduleEditor editor;
    int changes = 0;
    editor.SetChangeCallback([&] { ++changes; });
    editor.SetSchedule({{6, 2, 9}, 18, 45}); // 9 is no day: ignored
    EXPECT_EQ(editor.GetSchedule(), (RemoteJobSchedule{{2, 6}, 18, 45}));
    // A schedule with no day is still accepted; it just leaves every box unchecked.
    editor.SetSchedule({{}, 1, 0});
    EXPECT_FALSE(editor.HasDay());
    EXPECT_EQ(changes, 0);
    // Boxes exist only for days 0 to 6; any larger index gives null.
    EXPECT_EQ(editor.DayBox(7), nullptr);
    EXPECT_EQ(editor.DayBox(0)->text(), "S&unday");
    EXPECT_EQ(editor.DayBox(4)->objectName(), "1246");
}

// SetUpTimePicker takes its display format from the default locale. en-US gets 12-hour with the
// marker after the time, de-DE gets 24-hour, and ko-KR gets the marker first. The ko-KR text is
// not compared because its marker text comes from that locale.
TEST(ScheduleEditor, ThePickerFollowsTheUsersClock) {
    const struct {
        const char* locale;
        const char* format;
        const char* shown;
    } cases[] = {
        {"en-US", "hh:mm AP", "06:05 PM"},
        {"de-DE", "HH:mm", "18:05"},
        {"ko-KR", "AP hh:mm", nullptr}, // the marker first; its text is the locale's own
    };
    for (const auto& c : cases) {
        // Restores the previous default locale at the end of each iteration, so a case's locale
        // does not carry into the next.
        DefaultLocale locale(c.locale);
        QTimeEdit picker;
        SetUpTimePicker(&picker, 18, 5);
        EXPECT_EQ(picker.displayFormat(), c.format) << c.locale;
        if (c.shown) {
            EXPECT_EQ(picker.text(), c.shown) << c.locale;
        }
        EXPECT_EQ(picker.time(), QTime(18, 5));
        // In every format the picker must be at least as wide as its own size hint.
        EXPECT_GE(picker.minimumWidth(), picker.sizeHint().width());
    }
}

class FullBackupSlot : public accounts_test::AccountsTest {};

// The dialog takes day (0 = Sunday), hour and minute, but lists Monday first. Day 0 is therefore
// the last item, and combo index i stands for day i+1, except index 6, which stands for day 0.
TEST_F(FullBackupSlot, TheDialogListsTheDaysMondayFirst) {
    DefaultLocale locale("en-US");
    CFullBackupTimePickerDlg dialog(0, 23, 30);
    // The dialog's controls are looked up only after PrepareModal has run.
    dialog.PrepareModal();
    auto* days = dialog.Control<QComboBox>(CFullBackupTimePickerDlg::kDayListId);
    ASSERT_EQ(days->count(), 7);
    EXPECT_EQ(days->itemText(0), "Monday");
    EXPECT_EQ(days->itemText(6), "Sunday");
    EXPECT_EQ(days->currentText(), "Sunday");
    EXPECT_EQ(dialog.Control<QTimeEdit>(CFullBackupTimePickerDlg::kTimePickerId)->time(), QTime(23, 30));
    EXPECT_EQ(dialog.windowTitle(), "Weekly full backup schedule");
    KeepScreenshot(dialog, "full_backup_time_picker.png");

    // Index 2 is Wednesday in the Monday-first list, so GetDay reports 3 after OK.
    days->setCurrentIndex(2);
    dialog.Control<QTimeEdit>(CFullBackupTimePickerDlg::kTimePickerId)->setTime(QTime(4, 15));
    // PressButton returns whether the button took effect. After an accepted OK, result is IDOK and
    // the getters return the chosen slot.
    ASSERT_TRUE(dialog.PressButton(platform::IDOK));
    EXPECT_EQ(dialog.result(), platform::IDOK);
    EXPECT_EQ(dialog.GetDay(), 3u);
    EXPECT_EQ(dialog.GetHour(), 4u);
    EXPECT_EQ(dialog.GetMinute(), 15u);
}

// Day 7 is outside 0..6, so no item is selected (index -1) and OK is refused while nothing is
// chosen. Picking index 0, Monday, then lets OK through with day 1.
TEST_F(FullBackupSlot, ADayOutOfRangeSelectsNothingAndOkWaitsForADay) {
    CFullBackupTimePickerDlg dialog(7, 1, 0);
    dialog.PrepareModal();
    auto* days = dialog.Control<QComboBox>(CFullBackupTimePickerDlg::kDayListId);
    EXPECT_EQ(days->currentIndex(), -1);
    EXPECT_FALSE(dialog.PressButton(platform::IDOK));
    days->setCurrentIndex(0);
    EXPECT_TRUE(dialog.PressButton(platform::IDOK));
    EXPECT_EQ(dialog.GetDay(), 1u);
}

// Activating the link opens the picker seeded with the line's slot. Cancel leaves the slot, the
// text and the change count alone. OK takes the dialog's day and time and fires one change.
TEST_F(FullBackupSlot, TheLineTakesTheChosenSlotAndKeepsItsOwnOnCancel) {
    DefaultLocale locale("en-US");
    CFullBackupSlotLine line;
    // Day 6 at 1:00 reads as Saturday at 1:00 AM under en-US. The callback is set after SetSlot,
    // so that call is not counted.
    line.SetSlot(6, 1, 0);
    int changes = 0;
    line.SetChangeCallback([&] { ++changes; });
    EXPECT_EQ(Text(line.Link()), "Weekly full backups will be created every <a>Saturday at 1:00 AM</a>");

    // The interceptor answers dialogs in the order they open. The first is cancelled; the second
    // is answered by the lambda, which picks Sunday 23:30 and presses OK.
    platform::ModalInterceptor modal;
    modal.ThenPress(platform::IDCANCEL).Then([](QWidget& window) {
        auto& dialog = dynamic_cast<CFullBackupTimePickerDlg&>(window);
        // Still Saturday, because the cancelled first dialog changed nothing on the line.
        EXPECT_EQ(dialog.Control<QComboBox>(CFullBackupTimePickerDlg::kDayListId)->currentText(), "Saturday");
        auto* days = dialog.Control<QComboBox>(CFullBackupTimePickerDlg::kDayListId);
        days->setCurrentIndex(days->findText("Sunday"));
        dialog.Control<QTimeEdit>(CFullBackupTimePickerDlg::kTimePickerId)->setTime(QTime(23, 30));
        dialog.PressButton(platform::IDOK);
        return dialog.result();
    });
    line.Link()->ActivateFirstLink();
    EXPECT_EQ(Text(line.Link()), "Weekly full backups will be created every <a>Saturday at 1:00 AM</a>");
    EXPECT_EQ(changes, 0);

    line.Link()->ActivateFirstLink();
    EXPECT_EQ(Text(line.Link()), "Weekly full backups will be created every <a>Sunday at 11:30 PM</a>");
    EXPECT_EQ(line.GetDay(), 0u);
    EXPECT_EQ(line.GetHour(), 23u);
    EXPECT_EQ(line.GetMinute(), 30u);
    EXPECT_EQ(changes, 1);
    // Both activations opened the same titled dialog, and no modal window appeared that had no
    // queued answer.
    EXPECT_EQ(modal.unexpected(), 0u);
    EXPECT_EQ(modal.seen(), (std::vector<std::string>{"Weekly full backup schedule", "Weekly full backup schedule"}));
}

// Hosts the retention editor on a property page inside a prepared sheet, so CheckValue can report
// through the fixture's presenter_.
class RetentionBox : public accounts_test::AccountsTest {
protected:
    RetentionBox() {
        editor_ = new CRetentionEditor(QStringLiteral("Backup retention &period (days):"), &page_);
        sheet_.AddPage(page_);
        sheet_.PrepareModal();
    }

    // Sends one key-press event per character to the combo's edit. The text therefore passes
    // through whatever filtering the edit applies to typing, which setting the text directly would
    // not show.
    void Type(const QString& keys) {
        QLineEdit* edit = editor_->Combo()->lineEdit();
        for (QChar key : keys) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(key));
            QApplication::sendEvent(edit, &press);
        }
    }
    // Empties the edit directly, so each case starts from no text.
    void Clear() { editor_->Combo()->lineEdit()->clear(); }

    platform::CBasePropertyPageImpl page_{315};
    platform::PropertySheet sheet_;
    CRetentionEditor* editor_;
};

// Typing keeps only digits and at most four of them. "12a4" loses the letter and gives 124,
// "99999" stops at 9999, "0007" gives 7, and empty text gives 0.
TEST_F(RetentionBox, ReadsTheLeadingDigits) {
    const struct {
        const char* typed;
        std::uint32_t value;
    } cases[] = {{"30", 30}, {"0007", 7}, {"9999", 9999}, {"99999", 9999}, {"12a4", 124}, {"", 0}, {"0", 0}};
    for (const auto& c : cases) {
        Clear();
        Type(QString::fromLatin1(c.typed));
        EXPECT_EQ(editor_->GetValue(), c.value) << c.typed;
    }
    // After the last case, "0", the edit holds exactly that one character.
    EXPECT_EQ(editor_->Combo()->currentText().size(), 1); // "0": nothing but digits, at most four
}

// Zero days is refused whether typed as "0", "0000" or left empty. Each refusal shows exactly one
// error-icon message with the kInvalidRetention text. A positive value such as "0007" passes
// without any message.
TEST_F(RetentionBox, RefusesZeroDays) {
    for (const char* typed : {"0", "", "0000"}) {
        // Cleared each round, so the count check sees only this round's message.
        presenter_.clear();
        Clear();
        Type(QString::fromLatin1(typed));
        EXPECT_FALSE(editor_->CheckValue(page_)) << typed;
        ASSERT_EQ(presenter_.count(), 1u) << typed;
        EXPECT_EQ(presenter_.last().text, LoadText(kInvalidRetention));
        EXPECT_TRUE(presenter_.last().flags & platform::MB_ICONERROR);
    }
    presenter_.clear();
    Clear();
    Type("0007");
    EXPECT_TRUE(editor_->CheckValue(page_));
    EXPECT_EQ(presenter_.count(), 0u);
}

// The drop-down offers five presets. SetValue never fires the change callback, and it shows even
// 12345, which is longer than typing allows. Choosing a preset from the list does fire it.
TEST_F(RetentionBox, OffersThePresetsAndTellsOfTypedChanges) {
    QComboBox* combo = editor_->Combo();
    std::vector<std::string> presets;
    for (int i = 0; i < combo->count(); ++i) presets.push_back(combo->itemText(i).toStdString());
    EXPECT_EQ(presets, (std::vector<std::string>{"7", "14", "30", "90", "365"}));
    int changes = 0;
    editor_->SetChangeCallback([&] { ++changes; });
    editor_->SetValue(14);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(editor_->GetValue(), 14u);
    editor_->SetValue(12345); // longer than can be typed, but shown whole
    EXPECT_EQ(editor_->GetValue(), 12345u);
    // Index 4 is the last preset, 365.
    combo->setCurrentIndex(4);
    EXPECT_EQ(editor_->GetValue(), 365u);
    EXPECT_GT(changes, 0);
}

} // namespace
