/*
 * Exercises the Dialog base class through a small name-entry dialog, and the free window helpers
 * on plain widgets. Each DoModal is answered by the fixture's interceptor, which runs the queued
 * lambda against the opened window. The tests expect DoModal to return the value that lambda
 * returns. An exception thrown from a handler or from OnOK goes to the fixture's failure recorder
 * with the dialog as owner, and the dialog stays open.
 */
#include "platform/ui/dialog.h"
#include "platform/ui/window_helpers.h"
#include "ui_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace platform;

namespace {

// A dialog written the usual way: OK only while a name is typed; OK refuses a name with a blank.
class NameDlg final : public Dialog {
public:
    // WithId registers the edit under this id, which is how the test finds it again with
    // Control<QLineEdit>.
    static constexpr int kNameEdit = 1003;
    static constexpr int kResetButton = 1010;

    // The 230 passed here is what ResourceId() reports, as checked after the first run.
    explicit NameDlg(std::string& name) : Dialog(nullptr, 230), name_(name) {
        auto* layout = new QVBoxLayout(this);
        edit_ = WithId(kNameEdit, new QLineEdit(this));
        layout->addWidget(edit_);
        layout->addWidget(MakeButton(kResetButton, "&Reset"));
        layout->addLayout(MakeButtonRow({{IDOK, "OK"}, {IDCANCEL, "Cancel"}}));
        // Clearing before the throw shows that a failing handler's change still reruns
        // UpdateOkButtonStatus, and that the exception reaches the failure recorder as "reset
        // failed".
        OnClicked(kResetButton, [this] {
            edit_->clear();
            throw std::runtime_error("reset failed");
        });
        // Every text change reruns UpdateOkButtonStatus; without it OK would not go disabled when
        // the text becomes blank.
        UpdateOnChange(edit_);
    }

    // The test expects 1 after two DoModal runs, so OnInitDialog runs once per object, not once
    // per showing.
    int initCount = 0;

protected:
    void OnInitDialog() override {
        ++initCount;
        edit_->setText(QString::fromStdString(name_));
    }
    // The text is trimmed first, so "  " counts as empty and disables OK.
    void UpdateOkButtonStatus() override { Control(IDOK)->setEnabled(!edit_->text().trimmed().isEmpty()); }
    void OnOK() override {
        // The throw skips both the store and EndDialog, so name_ keeps its old value and result()
        // stays 0.
        if (edit_->text().contains(' ')) throw std::runtime_error("no blanks");
        name_ = edit_->text().toStdString();
        EndDialog(IDOK);
    }

private:
    // This refers to the caller's string, which must outlive the dialog; OnOK writes through it.
    std::string& name_;
    QLineEdit* edit_;
};

} // namespace

class DialogTest : public UiTest {
protected:
    ModalInterceptor modal;
};

TEST_F(DialogTest, SetUpConnectUpdateAndValidate) {
    std::string name = "first";
    NameDlg dialog(name);
    modal.Then([&](QWidget& window) {
        auto& dlg = dynamic_cast<NameDlg&>(window);
        auto* edit = dlg.Control<QLineEdit>(NameDlg::kNameEdit);
        EXPECT_EQ(edit->text(), "first");
        EXPECT_TRUE(dlg.Control(IDOK)->isEnabled());
        edit->setText("  ");
        // PressButton returns false for a disabled button and runs no handler.
        EXPECT_FALSE(dlg.PressButton(IDOK)); // disabled: nothing happens
        edit->setText("two words");
        // It returns true because the button was clicked, even though OnOK then threw.
        EXPECT_TRUE(dlg.PressButton(IDOK));
        EXPECT_EQ(failures.size(), 1u); // reported, the dialog stays open with what was typed
        EXPECT_EQ(failures[0].owner, &dlg);
        EXPECT_EQ(dlg.result(), 0);
        EXPECT_EQ(edit->text(), "two words");
        edit->setText("second");
        dlg.PressButton(IDOK);
        return dlg.result();
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(name, "second");
    EXPECT_EQ(dialog.ResourceId(), 230);

    modal.Then([](QWidget& window) {
        auto& dlg = dynamic_cast<NameDlg&>(window);
        dlg.PressButton(NameDlg::kResetButton);
        EXPECT_FALSE(dlg.Control(IDOK)->isEnabled()) << "the handler's change still updates the state";
        // reject() is the same path as Esc or the close box, and yields IDCANCEL.
        dlg.reject(); // Esc or the close box
        return dlg.result();
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.initCount, 1);
    EXPECT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[1].text, "reset failed");
}

TEST_F(DialogTest, OnClickedNeedsTheButton) {
    struct Broken final : Dialog {
        Broken() { OnClicked(4711, [] {}); }
    };
    // Registering a handler for an id with no control throws std::logic_error out of the
    // constructor.
    EXPECT_THROW(Broken{}, std::logic_error);
}

TEST(WindowHelpers, ExpandWindowText) {
    // %N takes the Nth argument; "!d!" formats it as an integer, so "r1" and 42 give "Repository
    // 'r1' has 42 revisions".
    QLabel label("Repository '%1' has %2!d! revisions");
    EXPECT_EQ(ExpandWindowText(&label, "r1", 42), S_OK);
    EXPECT_EQ(label.text(), "Repository 'r1' has 42 revisions");

    QLabel missing("needs %2");
    // With too few arguments the call fails with E_OUTOFMEMORY and leaves the text untouched.
    EXPECT_EQ(ExpandWindowText(&missing, "only one"), E_OUTOFMEMORY);
    EXPECT_EQ(missing.text(), "needs %2");

    QLabel empty;
    EXPECT_EQ(ExpandWindowText(&empty, "x"), S_OK);
    EXPECT_EQ(empty.text(), "");

    QWidget window;
    EXPECT_EQ(SetWindowTextFormatted(&window, "Properties for %1", "https://host/svn/"), S_OK);
    EXPECT_EQ(window.windowTitle(), "Properties for https://host/svn/");
    QCheckBox box;
    // A plain widget gets the text as its window title; a checkbox gets it as its own text.
    EXPECT_EQ(SetWindowTextFormatted(&box, "Explicit access for %1", std::string("DOMAIN\\user")), S_OK);
    EXPECT_EQ(box.text(), "Explicit access for DOMAIN\\user");
}

TEST(WindowHelpers, EnableWithLabel) {
    QWidget page;
    auto* buddyLabel = new QLabel("&Name:", &page);
    auto* other = new QLineEdit(&page);
    auto* named = new QLineEdit(&page);
    buddyLabel->setBuddy(named);
    auto* plainLabel = new QLabel("Path:", &page);
    auto* path = new QLineEdit(&page);
    auto* afterEdit = new QLineEdit(&page);

    EnableWithLabel(named, false);
    EXPECT_FALSE(named->isEnabled());
    EXPECT_FALSE(buddyLabel->isEnabled());
    EXPECT_TRUE(other->isEnabled());
    // A label with no buddy that comes just before the control in child order counts as its label.
    EnableWithLabel(path, false);
    EXPECT_FALSE(plainLabel->isEnabled());
    EXPECT_EQ(LabelOf(afterEdit), nullptr);
    // The widget before `other` is a label, but it is another control's buddy, so it is not taken;
    // `afterEdit` follows an edit and has no label.
    EXPECT_EQ(LabelOf(other), nullptr) << "a label that is another control's buddy is not taken";
    EnableWithLabel(named, true);
    EXPECT_TRUE(buddyLabel->isEnabled());
}

TEST(WindowHelpers, ComboTextCheckedFocusAndEdges) {
    QComboBox list;
    list.addItems({"alpha", "beta"});
    list.setCurrentIndex(1);
    EXPECT_EQ(ComboText(&list), "beta");
    list.setCurrentIndex(-1);
    EXPECT_EQ(ComboText(&list), "");
    QComboBox editable;
    editable.setEditable(true);
    editable.addItems({"server1"});
    editable.setEditText("typed");
    EXPECT_EQ(ComboText(&editable), "typed");

    QCheckBox box;
    box.setTristate(true);
    box.setCheckState(Qt::PartiallyChecked);
    EXPECT_FALSE(IsChecked(&box));
    box.setCheckState(Qt::Checked);
    EXPECT_TRUE(IsChecked(&box));

    QWidget dialog;
    auto* edit = new QLineEdit("some text", &dialog);
    edit->setGeometry(10, 20, 100, 30);
    dialog.show();
    FocusControl(&dialog, edit);
    EXPECT_EQ(edit->selectedText(), "some text");
    // The four deltas move the left, top, right and bottom edges. The rect (10,20,100,30) has
    // right edge 109 and bottom edge 49. These become 5, 22, 119 and 53, which is
    // QRect(5,22,115,32).
    ShiftEdges(edit, -5, 2, 10, 4);
    EXPECT_EQ(edit->geometry(), QRect(5, 22, 115, 32));
    EXPECT_TRUE(MakeBoldFont(edit->font()).bold());

    ShowNoActivate(edit, false);
    EXPECT_TRUE(edit->isHidden());
    ShowNoActivate(edit, true);
    EXPECT_FALSE(edit->isHidden());
}
