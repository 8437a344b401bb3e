/*
 * Tests PropertySheet with three TextPage pages that append each lifecycle callback to a shared
 * log. A page is created only when it is first shown, and only created pages take part in apply
 * and reset. The tests steer the refusals through the pages' public fields. Most tests drive the
 * sheet from an interceptor script during DoModal; the Escape test shows the sheet directly and
 * sends real key events.
 */
#include "platform/ui/base_property_page.h"
#include "platform/ui/property_sheet.h"
#include "ui_fixture.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>

using namespace platform;

namespace {

// A page that edits a copy of `stored` and writes it only on apply.
class TextPage final : public CBasePropertyPageImpl {
public:
    static constexpr int kEdit = 1039;

    TextPage(int id, const QString& title, std::string& stored, std::vector<std::string>& log)
        : CBasePropertyPageImpl(id), stored_(stored), log_(log) {
        SetTitle(title);
        auto* layout = new QVBoxLayout(this);
        edit_ = WithId(kEdit, new QPlainTextEdit(this));
        layout->addWidget(edit_);
    }

    // Any value other than PSNRET_NOERROR is returned without storing anything; this is how a page
    // refuses.
    int applyAnswer = PSNRET_NOERROR;
    bool refuseLeave = false;
    bool refuseCancel = false;

protected:
    void OnInitDialog() override {
        log_.push_back("init " + Title().toStdString());
        edit_->setPlainText(QString::fromStdString(stored_));
        // From here on edits mark the page modified, which enables Apply.
        ModifyOnChange(edit_);
    }
    void OnSetActive() override { log_.push_back("active " + Title().toStdString()); }
    bool OnKillActive() override {
        log_.push_back("kill " + Title().toStdString());
        return !refuseLeave;
    }
    int OnApply() override {
        log_.push_back("apply " + Title().toStdString());
        // An unmodified page stores nothing, so Apply writes only the pages that were edited.
        if (applyAnswer != PSNRET_NOERROR || !IsModified()) return applyAnswer;
        stored_ = edit_->toPlainText().toStdString();
        // Clearing the flag is what disables Apply again once no page is modified.
        SetModified(false);
        return PSNRET_NOERROR;
    }
    void OnReset() override { log_.push_back("reset " + Title().toStdString()); }
    bool OnQueryCancel() override { return !refuseCancel; }

private:
    std::string& stored_;
    std::vector<std::string>& log_;
    QPlainTextEdit* edit_;
};

} // namespace

class PropertySheetTest : public UiTest {
protected:
    // The order of AddPage gives the indexes: security 0, hooks 1, details 2.
    PropertySheetTest() {
        sheet.AddPage(security);
        sheet.AddPage(hooks);
        sheet.AddPage(details);
        sheet.SetTitle("Properties for https://host/svn/repo");
    }
    QPlainTextEdit* Edit(TextPage& page) { return page.Control<QPlainTextEdit>(TextPage::kEdit); }
    QPushButton* Apply() { return sheet.Button(ID_APPLY_NOW); }

    std::vector<std::string> log;
    std::string a = "a", b = "b", c = "c";
    // The pages are declared before `sheet`, so they are destroyed after it; the sheet only
    // borrows pages added by reference.
    TextPage security{244, "Security", a, log};
    TextPage hooks{208, "Hooks", b, log};
    TextPage details{282, "Details", c, log};
    PropertySheet sheet;
    ModalInterceptor modal;
};

TEST_F(PropertySheetTest, StartPageTitleAndApplyFollowingModifiedPages) {
    sheet.SetStartPage(1);
    modal.Then([&](QWidget&) {
        EXPECT_EQ(sheet.windowTitle(), "Properties for https://host/svn/repo");
        EXPECT_EQ(sheet.CurrentPage(), &hooks);
        EXPECT_EQ(sheet.findChild<QTabBar*>()->currentIndex(), 1);
        // Index 1 was the start page, so Security has not been shown and has no OnInitDialog yet.
        EXPECT_FALSE(security.IsCreated());
        EXPECT_FALSE(Apply()->isEnabled());
        Edit(hooks)->setPlainText("changed hooks");
        EXPECT_TRUE(Apply()->isEnabled());
        // Switching tabs runs OnKillActive on Hooks, then the first init and activation of
        // Security.
        sheet.findChild<QTabBar*>()->setCurrentIndex(0); // the user picks the first tab
        EXPECT_EQ(sheet.CurrentPage(), &security);
        // Apply runs OnKillActive on the current page, then OnApply on each created page in page
        // order: Security, then Hooks.
        sheet.Press(SheetButton::ApplyNow);
        EXPECT_EQ(b, "changed hooks");
        EXPECT_FALSE(Apply()->isEnabled());
        EXPECT_EQ(a, "a");
        Edit(security)->setPlainText("changed security");
        sheet.Press(SheetButton::OK);
        return sheet.result();
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(a, "changed security");
    EXPECT_EQ(log, (std::vector<std::string>{"init Hooks", "active Hooks", "kill Hooks", "init Security",
                                             "active Security", "kill Security", "apply Security", "apply Hooks",
                                             "kill Security", "apply Security", "apply Hooks"}))
        << "only created pages are applied; the details page was never shown";
}

TEST_F(PropertySheetTest, RefusedApplyKeepsTheSheetOpen) {
    modal.Then([&](QWidget&) {
        sheet.SetCurrentPage(1);
        Edit(hooks)->setPlainText("edited");
        sheet.SetCurrentPage(0);
        // PSNRET_INVALID_NOCHANGEPAGE refuses the OK but keeps the current page, and result()
        // stays 0.
        hooks.applyAnswer = PSNRET_INVALID_NOCHANGEPAGE;
        sheet.Press(SheetButton::OK);
        EXPECT_EQ(sheet.result(), 0);
        EXPECT_EQ(sheet.CurrentPage(), &security);
        hooks.applyAnswer = PSNRET_INVALID;
        sheet.Press(SheetButton::OK);
        EXPECT_EQ(sheet.CurrentPage(), &hooks) << "PSNRET_INVALID shows the refusing page";
        // The refusing OnApply returned before SetModified(false), so Apply stays enabled and the
        // edit is kept.
        EXPECT_TRUE(Apply()->isEnabled());
        EXPECT_EQ(Edit(hooks)->toPlainText(), "edited");
        hooks.applyAnswer = PSNRET_NOERROR;
        sheet.Press(SheetButton::OK);
        return sheet.result();
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(b, "edited");
}

TEST_F(PropertySheetTest, KillActiveRefusalKeepsTheTab) {
    modal.Then([&](QWidget&) {
        // OnKillActive now returns false, so the tab change is undone and Details is never
        // created.
        security.refuseLeave = true;
        auto* tabs = sheet.findChild<QTabBar*>();
        tabs->setCurrentIndex(2);
        EXPECT_EQ(sheet.CurrentPage(), &security);
        EXPECT_EQ(tabs->currentIndex(), 0);
        EXPECT_FALSE(details.IsCreated());
        security.refuseLeave = false;
        sheet.Press(SheetButton::Cancel);
        return sheet.result();
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

TEST_F(PropertySheetTest, EscapeInAMultiLineEditClosesTheSheet) {
    // The sheet is shown without DoModal, so no interceptor takes part.
    sheet.show();
    QPlainTextEdit* edit = Edit(security);
    edit->setPlainText("typed but not applied");
    edit->setFocus();
    security.refuseCancel = true;
    // Escape in the multi-line edit still reaches the sheet, where OnQueryCancel's false keeps it
    // open.
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_TRUE(sheet.isVisible()) << "the page refused the cancel";
    security.refuseCancel = false;
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), IDCANCEL);
    EXPECT_EQ(a, "a");
    // Cancelling calls OnReset on the created page, and `a` stays unchanged because nothing was
    // applied.
    EXPECT_EQ(log.back(), "reset Security");
}

TEST_F(PropertySheetTest, SubDialogVariantAndCancelToClose) {
    // Without the Apply button, the sheet is also shown without the context-help hint.
    sheet.SetApplyButton(false);
    modal.Then([&](QWidget&) {
        EXPECT_TRUE(Apply()->isHidden());
        EXPECT_FALSE(sheet.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
        // CancelToClose relabels OK to "Close" and disables Cancel.
        sheet.CancelToClose();
        EXPECT_EQ(sheet.ButtonText(IDOK), "Close");
        EXPECT_FALSE(sheet.Button(IDCANCEL)->isEnabled());
        sheet.Press(SheetButton::OK);
        return sheet.result();
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
}

TEST_F(PropertySheetTest, PagesOwnedByTheCallerOutliveTheSheet) {
    std::string stored;
    std::vector<std::string> ownLog;
    TextPage page(300, "Local", stored, ownLog);
    {
        PropertySheet local;
        local.AddPage(page);
        // The page given by unique_ptr is owned by the sheet; `page` is only borrowed.
        local.AddPage(std::make_unique<TextPage>(301, "Owned", stored, ownLog));
        EXPECT_EQ(local.PageCount(), 2);
        EXPECT_EQ(local.IndexOfId(301), 1);
    }
    // When the sheet is destroyed, a borrowed page is detached: it has no parent and no sheet
    // afterwards.
    EXPECT_EQ(page.parent(), nullptr);
    EXPECT_EQ(page.Sheet(), nullptr);
}
