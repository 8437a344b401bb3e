/*
 * Builds a wizard dialog on PropertySheetBase: a header with title and subtitle labels and a
 * picture, a stacked widget that holds the pages between two sunken rules, and a row of Back,
 * Next, Finish and Cancel buttons. Pages enter the stack through PageAdded, and ShowPage switches
 * the stack and refreshes the header from the page. Back, Next and Finish clicks ask the current
 * page what to do, and MoveTo turns a page's answer into a stack index. After SetFinishText,
 * SetWizardButtons only enables or disables Finish.
 */
#include "platform/ui/wizard.h"

#include <QFrame>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace platform {

namespace {

// Returns a horizontal sunken rule parented to `parent`, used above and below the page stack.
QFrame* Line(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

Wizard::Wizard(QWidget* parent) : PropertySheetBase(parent) {
    header_ = new QWidget(this);
    // Auto-fill with the Base role paints the header in the palette's base colour, which sets it
    // apart from the dialog background.
    header_->setAutoFillBackground(true);
    header_->setBackgroundRole(QPalette::Base);
    headerTitle_ = new QLabel(header_);
    headerTitle_->setObjectName(kHeaderTitle);
    QFont bold = headerTitle_->font();
    bold.setBold(true);
    headerTitle_->setFont(bold);
    headerSubtitle_ = new QLabel(header_);
    headerSubtitle_->setObjectName(kHeaderSubtitle);
    headerSubtitle_->setWordWrap(true);
    headerSubtitle_->setIndent(16);
    headerBitmap_ = new QLabel(header_);
    headerBitmap_->setObjectName(kHeaderBitmap);
    auto* headerTexts = new QVBoxLayout;
    headerTexts->addWidget(headerTitle_);
    headerTexts->addWidget(headerSubtitle_);
    auto* headerLayout = new QHBoxLayout(header_);
    // Stretch 1 gives the text column all spare width, so the picture keeps its own size at the
    // right edge.
    headerLayout->addLayout(headerTexts, 1);
    headerLayout->addWidget(headerBitmap_, 0, Qt::AlignRight | Qt::AlignVCenter);

    stack_ = new QStackedWidget(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 11);
    layout->addWidget(header_);
    layout->addWidget(Line(this));
    // Stretch 1 hands all extra height to the page area.
    layout->addWidget(stack_, 1);
    layout->addWidget(Line(this));
    QHBoxLayout* buttons = MakeButtonRow({{ID_WIZBACK, QStringLiteral("< &Back")},
                                          {ID_WIZNEXT, QStringLiteral("&Next >")},
                                          {ID_WIZFINISH, QStringLiteral("Finish")},
                                          {IDCANCEL, QStringLiteral("Cancel")}});
    buttons->setContentsMargins(11, 0, 11, 0);
    layout->addLayout(buttons);

    connect(Button(ID_WIZBACK), &QPushButton::clicked, this, [this] { Guard([this] { GoBack(); }); });
    connect(Button(ID_WIZNEXT), &QPushButton::clicked, this, [this] { Guard([this] { GoNext(); }); });
    connect(Button(ID_WIZFINISH), &QPushButton::clicked, this, [this] { Guard([this] { Finish(); }); });
    // Initial state: Back and Next enabled, Finish hidden, Next the default button.
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
}

void Wizard::SetHeaderBitmap(const QPixmap& picture) { headerBitmap_->setPixmap(picture); }

void Wizard::SetWizardButtons(unsigned flags) {
    QPushButton* back = Button(ID_WIZBACK);
    QPushButton* next = Button(ID_WIZNEXT);
    QPushButton* finish = Button(ID_WIZFINISH);
    // Once SetFinishText has run, Back and Next stay hidden and only PSWIZB_DISABLEDFINISH is
    // read; for example, PSWIZB_BACK | PSWIZB_FINISH leaves Finish enabled and Back hidden.
    if (finishTextSet_) {
        finish->setEnabled((flags & PSWIZB_DISABLEDFINISH) == 0);
        return;
    }
    back->setEnabled((flags & PSWIZB_BACK) != 0);
    const bool finishShown = (flags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
    next->setVisible(!finishShown);
    next->setEnabled((flags & PSWIZB_NEXT) != 0);
    finish->setVisible(finishShown);
    finish->setEnabled((flags & PSWIZB_FINISH) != 0);
    (finishShown ? finish : next)->setDefault(true);
}

void Wizard::SetFinishText(const QString& text) {
    // Latch read by SetWizardButtons; nothing here clears it.
    finishTextSet_ = true;
    Button(ID_WIZBACK)->hide();
    Button(ID_WIZNEXT)->hide();
    QPushButton* finish = Button(ID_WIZFINISH);
    finish->setText(text);
    finish->show();
    finish->setEnabled(true);
    finish->setDefault(true);
}

void Wizard::CancelToClose() { SetButtonText(IDCANCEL, QStringLiteral("Close")); }

// `index` must name an added page, because the result of Page(index) is dereferenced without a
// null check.
void Wizard::ShowPage(int index) {
    stack_->setCurrentIndex(index);
    const PropertyPage* page = Page(index);
    headerTitle_->setText(page->HeaderTitle());
    headerSubtitle_->setText(page->HeaderSubtitle());
    // The header is hidden when the page has neither title nor subtitle, so the stack gets that
    // height.
    header_->setVisible(!page->HeaderTitle().isEmpty() || !page->HeaderSubtitle().isEmpty());
}

// The stack grows in the order pages are added, which lets ShowPage use one index for both the
// stack and Page().
void Wizard::PageAdded(PropertyPage* page) { stack_->addWidget(page); }

void Wizard::UpdateWindowTitle() {
    const PropertyPage* page = CurrentPage();
    setWindowTitle(page && !page->Title().isEmpty() ? page->Title() : Title());
}

void Wizard::GoNext() {
    // With no current page, Next does nothing.
    if (PropertyPage* page = CurrentPage()) MoveTo(page->NotifyWizardNext(), +1);
}

void Wizard::GoBack() {
    if (PropertyPage* page = CurrentPage()) MoveTo(page->NotifyWizardBack(), -1);
}

void Wizard::MoveTo(int answer, int step) {
    if (answer == kStayOnPage) return;
    // kNextPageInOrder moves by `step`: from index 2, Back gives 1 and Next gives 3; any other
    // answer is treated as a page id.
    const int index = answer == kNextPageInOrder ? CurrentIndex() + step : IndexOfId(answer);
    // An index outside the pages is ignored and the current page stays; one example is Next on the
    // last page, which gives PageCount().
    if (index >= 0 && index < PageCount()) SetCurrentPage(index);
}

void Wizard::Finish() {
    // A page that refuses to finish keeps the dialog open; with no current page, the dialog closes
    // straight away.
    if (PropertyPage* page = CurrentPage(); page && !page->NotifyWizardFinish()) return;
    EndDialog(IDOK);
}

} // namespace platform
