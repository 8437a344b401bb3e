/*
 * Tests Wizard navigation, its header, its button flags and SummaryPage, using Step pages whose
 * Next and Back answers each test swaps through std::function fields. kNextPageInOrder moves to
 * the neighbour, and a page id jumps to that page. kStayOnPage, an unknown id or a throwing answer
 * keeps the page; a throw is also reported with the page as owner. A page's Next label applies
 * only while that page is current.
 */
#include "platform/ui/base_property_page.h"
#include "platform/ui/summary_page.h"
#include "platform/ui/wizard.h"
#include "ui_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <optional>

using namespace platform;

namespace {

// A step whose navigation answers are given by the test.
class Step : public CBasePropertyPageImpl {
public:
    Step(int id, const QString& title, std::optional<QString> nextText = std::nullopt)
        : CBasePropertyPageImpl(id, title + " title", title + " subtitle"), nextText_(std::move(nextText)) {
        auto* layout = new QVBoxLayout(this);
        edit = WithId(1003, new QLineEdit(this));
        layout->addWidget(edit);
        // Typing reruns UpdateButtonStatus, so Next follows the edit's contents.
        UpdateOnChange(edit);
    }

    // nullopt keeps the default "&Next >".
    std::optional<QString> GetNextButtonText() const override { return nextText_; }

    std::function<int()> next = [] { return kNextPageInOrder; };
    std::function<int()> back = [] { return kNextPageInOrder; };
    bool needsName = false;
    QLineEdit* edit;

protected:
    int OnWizardNext() override { return next(); }
    int OnWizardBack() override { return back(); }
    void UpdateButtonStatus() override {
        // Back is always on. For the name page with an empty edit, only PSWIZB_BACK is set, so
        // Next is disabled.
        SetWizardButtons(PSWIZB_BACK | (!needsName || !edit->text().isEmpty() ? PSWIZB_NEXT : 0));
    }

private:
    std::optional<QString> nextText_;
};

class Summary final : public SummaryPage {
public:
    Summary() : SummaryPage(245, "Repository Created Successfully", "Please review the created repository details.") {}
    int finishes = 0;

protected:
    std::string SummaryText() const override { return "Repository URL: https://host:8443/svn/repo\r\nDone."; }
    // Returning true lets Finish close the wizard with IDOK; `finishes` counts the calls.
    bool OnWizardFinish() override {
        ++finishes;
        return true;
    }
};

} // namespace

class WizardTest : public UiTest {
protected:
    WizardTest() {
        wizard.SetTitle("Create New Repository");
        QPixmap picture(49, 49);
        picture.fill(Qt::blue);
        wizard.SetHeaderBitmap(picture);
        // The page order is type, name, permissions, summary, with ids 250, 106, 246 and 245.
        for (Step* step : {&type, &name, &permissions}) wizard.AddPage(*step);
        wizard.AddPage(summary);
        name.needsName = true;
    }
    QString NextText() const { return wizard.ButtonText(ID_WIZNEXT); }
    QPushButton* Button(int id) const { return wizard.Button(id); }

    Step type{250, "Type"};
    Step name{106, "Name"};
    Step permissions{246, "Permissions", QString("Cr&eate")};
    Summary summary;
    Wizard wizard;
    ModalInterceptor modal;
};

TEST_F(WizardTest, NavigationRelabelledNextAndSummary) {
    modal.Then([&](QWidget&) {
        EXPECT_EQ(wizard.CurrentPage(), &type);
        EXPECT_EQ(wizard.findChild<QLabel*>(Wizard::kHeaderTitle)->text(), "Type title");
        EXPECT_EQ(wizard.findChild<QLabel*>(Wizard::kHeaderSubtitle)->text(), "Type subtitle");
        EXPECT_EQ(wizard.windowTitle(), "Create New Repository");
        EXPECT_EQ(wizard.findChild<QLabel*>(Wizard::kHeaderBitmap)->pixmap().size(), QSize(49, 49));
        // Returning 246 jumps straight to permissions and skips the name page.
        type.next = [] { return 246; }; // skip the name page
        wizard.Press(SheetButton::Next);
        EXPECT_EQ(wizard.CurrentPage(), &permissions);
        EXPECT_EQ(NextText(), "Cr&eate");

        permissions.back = [] { return 106; };
        wizard.Press(SheetButton::Back);
        EXPECT_EQ(wizard.CurrentPage(), &name);
        EXPECT_EQ(NextText(), "&Next >") << "the normal text is back after Back";
        EXPECT_FALSE(Button(ID_WIZNEXT)->isEnabled()) << "no name typed yet";
        name.edit->setText("repo");
        EXPECT_TRUE(Button(ID_WIZNEXT)->isEnabled());

        name.next = [] { return kStayOnPage; };
        wizard.Press(SheetButton::Next);
        EXPECT_EQ(wizard.CurrentPage(), &name);
        // The return after the throw only gives the lambda an int result type.
        name.next = [] { throw std::runtime_error("validation failed"); return 0; };
        wizard.Press(SheetButton::Next);
        EXPECT_EQ(wizard.CurrentPage(), &name) << "a failing step stays";
        EXPECT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures.back().owner, &name);
        name.next = [] { return 4711; }; // no such page: stays
        wizard.Press(SheetButton::Next);
        EXPECT_EQ(wizard.CurrentPage(), &name);

        name.next = [] { return kNextPageInOrder; };
        // Next in order goes from name to permissions, which brings back the "Cr&eate" label.
        wizard.Press(SheetButton::Next);
        EXPECT_EQ(NextText(), "Cr&eate");
        wizard.Press(SheetButton::Next);
        EXPECT_EQ(wizard.CurrentPage(), &summary);
        EXPECT_EQ(NextText(), "&Next >") << "the normal text is back after the relabelling page was left";

        // On a summary page Back and Next are hidden, Finish is shown, and Cancel reads "Close".
        EXPECT_TRUE(Button(ID_WIZBACK)->isHidden());
        EXPECT_TRUE(Button(ID_WIZNEXT)->isHidden());
        EXPECT_FALSE(Button(ID_WIZFINISH)->isHidden());
        EXPECT_EQ(Button(ID_WIZFINISH)->text(), "&Finish");
        EXPECT_EQ(wizard.ButtonText(IDCANCEL), "Close");
        SummaryTextBox* box = summary.Control<SummaryTextBox>(SummaryPage::kSummaryBoxId);
        EXPECT_EQ(box->SummaryText(), "Repository URL: https://host:8443/svn/repo\r\nDone.");
        // The URL in the summary text is turned into a link in the box.
        EXPECT_TRUE(box->toHtml().contains("href=\"https://host:8443/svn/repo\""));
        // Return in the summary box finishes the wizard, calling OnWizardFinish once.
        QTest::keyClick(box, Qt::Key_Return);
        return wizard.result();
    });
    EXPECT_EQ(wizard.DoModal(), IDOK);
    EXPECT_EQ(summary.finishes, 1);
}

TEST_F(WizardTest, WizardButtonFlags) {
    modal.Then([&](QWidget&) {
        // A flag that is left out disables Back but hides Finish; PSWIZB_FINISH replaces Next, and
        // PSWIZB_DISABLEDFINISH shows Finish disabled.
        wizard.SetWizardButtons(PSWIZB_NEXT);
        EXPECT_FALSE(Button(ID_WIZBACK)->isEnabled());
        EXPECT_TRUE(Button(ID_WIZNEXT)->isEnabled());
        EXPECT_TRUE(Button(ID_WIZFINISH)->isHidden());
        wizard.SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
        EXPECT_TRUE(Button(ID_WIZBACK)->isEnabled());
        EXPECT_TRUE(Button(ID_WIZNEXT)->isHidden());
        EXPECT_TRUE(Button(ID_WIZFINISH)->isEnabled());
        wizard.SetWizardButtons(PSWIZB_DISABLEDFINISH);
        EXPECT_FALSE(Button(ID_WIZFINISH)->isHidden());
        EXPECT_FALSE(Button(ID_WIZFINISH)->isEnabled());
        // A disabled Finish ignores the press, and result() stays 0.
        wizard.Press(SheetButton::Finish); // disabled: nothing happens
        EXPECT_EQ(wizard.result(), 0);
        wizard.Press(SheetButton::Cancel);
        return wizard.result();
    });
    EXPECT_EQ(wizard.DoModal(), IDCANCEL);
}

TEST_F(WizardTest, FocusControlWaitsForTheSheet) {
    wizard.show();
    auto* other = new QLineEdit(&type);
    other->setFocus();
    type.edit->setText("proposed");
    // FocusControl is deferred while the sheet is being shown; focus moves, with the text
    // selected, only after Pump.
    type.FocusControl(type.edit);
    EXPECT_FALSE(type.edit->hasFocus());
    Pump();
    EXPECT_TRUE(type.edit->hasFocus());
    EXPECT_EQ(type.edit->selectedText(), "proposed");
    wizard.reject();
}
