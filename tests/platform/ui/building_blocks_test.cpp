/*
 * Tests small Qt building blocks. They cover a dialog part that collapses and expands with the
 * height restored, icon labels and a bordered frame with fixed geometry, and an edit helper for
 * Ctrl+A. Link labels and link markup conversion are checked next, then a summary box with
 * clickable links, a context menu and an Enter callback. Last comes ResizeMap, which moves and
 * stretches child widgets as their window resizes. Controls are addressed by numeric ids given
 * through WithId, and the tests call Pump after showing or resizing, before reading geometry.
 */
#include "platform/ui/dialog.h"
#include "platform/ui/expandable_dialog.h"
#include "platform/ui/extended_edit.h"
#include "platform/ui/frame_border.h"
#include "platform/ui/frame_icon.h"
#include "platform/ui/link_control.h"
#include "platform/ui/link_markup.h"
#include "platform/ui/resize_map.h"
#include "platform/ui/static_text_with_icon.h"
#include "platform/ui/summary_text_box.h"
#include "ui_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

using namespace platform;

namespace {

// The create-folder dialog's shape: a name, an optional commit message, and "&Details".
class FolderDlg final : public Dialog {
public:
    // 1093 is the Details button, and 1094 and 1090, the message label and box, are the controls
    // the expandable part hides. The box's minimum height of 80 is why expanding must add more
    // than 80 pixels.
    FolderDlg() {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel("&Name:", this));
        layout->addWidget(WithId(1003, new QLineEdit(this)));
        layout->addWidget(WithId(1094, new QLabel("Commit &message:", this)));
        auto* message = WithId(1090, new QPlainTextEdit(this));
        message->setMinimumHeight(80);
        layout->addWidget(message, 1);
        layout->addLayout(MakeButtonRow({{1093, "&Details"}, {IDOK, "OK"}, {IDCANCEL, "Cancel"}}));
        expandable_ = new CExpandableDialog(this, 1093, {1094, 1090});
    }
    CExpandableDialog& Expandable() { return *expandable_; }

protected:
    // Collapses on init, so the dialog first shows without the message part.
    void OnInitDialog() override { expandable_->Expand(false); }

private:
    CExpandableDialog* expandable_;
};

} // namespace

class BuildingBlocksTest : public UiTest {};

TEST_F(BuildingBlocksTest, ExpandableDialogCollapsesAndRestoresItsHeight) {
    FolderDlg dialog;
    dialog.show(); // opens collapsed
    Pump();
    EXPECT_FALSE(dialog.Expandable().IsExpanded());
    EXPECT_TRUE(dialog.Control(1090)->isHidden());
    const int collapsed = dialog.height();

    dialog.PressButton(1093);
    Pump();
    EXPECT_TRUE(dialog.Expandable().IsExpanded());
    EXPECT_FALSE(dialog.Control(1094)->isHidden());
    const int expanded = dialog.height();
    EXPECT_GT(expanded, collapsed + 80);
    const int width = dialog.width();

    // Collapsing twice must not shrink twice; the height still matches the first collapse.
    dialog.Expandable().Expand(false);
    dialog.Expandable().Expand(false);
    Pump();
    EXPECT_EQ(dialog.height(), collapsed);
    dialog.Expandable().Expand(true);
    Pump();
    EXPECT_EQ(dialog.height(), expanded);
    EXPECT_EQ(dialog.width(), width);

    // After the user makes the dialog 40 pixels taller while expanded, that height is what the
    // next expand restores.
    dialog.resize(width + 50, expanded + 40); // the user made it taller while expanded
    Pump();
    dialog.Expandable().Expand(false);
    dialog.Expandable().Expand(true);
    Pump();
    EXPECT_EQ(dialog.height(), expanded + 40);
}

TEST_F(BuildingBlocksTest, FrameIconReservesSpaceForItsIcon) {
    // kinds 1 to 5 with sizes 0 to 3 give icons of 16, 32, 64 and 128 pixels, and anything else
    // gives none. The left margin is the icon plus a quarter of it, e.g. 32 + 8 = 40, and 0
    // without an icon.
    const struct {
        int kind;
        int size;
        int pixels;
    } cases[] = {{2, 0, 16}, {4, 1, 32}, {5, 2, 64}, {1, 3, 128}, {3, 1, 32}, {0, 1, 0}, {6, 1, 0}, {2, 4, 0}, {2, -1, 0}};
    for (const auto& c : cases) {
        CFrameIcon label("Some warning text");
        label.SetIcon(c.kind, c.size);
        EXPECT_EQ(label.HasIcon(), c.pixels > 0) << c.kind << "/" << c.size;
        EXPECT_EQ(label.IconSize(), c.pixels ? QSize(c.pixels, c.pixels) : QSize());
        EXPECT_EQ(label.contentsMargins().left(), c.pixels + c.pixels / 4);
    }
    CFrameIcon label("x");
    label.SetIcon(2, 1);
    label.SetIcon(0, 1); // replaced by nothing
    EXPECT_EQ(label.contentsMargins().left(), 0);
}

TEST_F(BuildingBlocksTest, FrameBorderInsetsByOnePixel) {
    CFrameBorder border("framed");
    border.resize(100, 30);
    // One pixel is inset on each side: 100 by 30 leaves 98 by 28 starting at (1, 1).
    EXPECT_EQ(border.contentsRect(), QRect(1, 1, 98, 28));
    border.grab(); // paints without trouble
}

TEST_F(BuildingBlocksTest, StaticTextWithIconPlacesIconAndText) {
    CStaticTextWithIcon text("Unable to compute the size.");
    text.resize(300, 40);
    EXPECT_EQ(text.TextRect(), QRect(0, 0, 300, 40));
    // A 16-pixel icon moves the text right by 20, the icon plus a 4-pixel gap, leaving 300 - 20 =
    // 280 for the text.
    text.SetIcon(IDI_WARNING, 16, 16);
    ASSERT_TRUE(text.HasIcon());
    EXPECT_EQ(text.IconRect(), QRect(0, 0, 16, 16));
    EXPECT_EQ(text.TextRect(), QRect(20, 0, 280, 40));
    text.SetCenterImage(true);
    // Centering puts the icon at (40 - 16) / 2 = 12 from the top.
    EXPECT_EQ(text.IconRect(), QRect(0, 12, 16, 16));
    text.SetEllipsis(Qt::ElideMiddle);
    text.grab();
    EXPECT_GE(text.sizeHint().height(), 16);

    // Each standard icon id gives an icon; an id not among them clears it, and the text goes back
    // to the left edge.
    for (const int id : {IDI_APPLICATION, IDI_HAND, IDI_QUESTION, IDI_EXCLAMATION, IDI_ASTERISK}) {
        text.SetIcon(id, 32, 32);
        EXPECT_TRUE(text.HasIcon()) << id;
    }
    text.SetIcon(4711, 16, 16);
    EXPECT_FALSE(text.HasIcon());
    EXPECT_EQ(text.TextRect().left(), 0);
}

TEST_F(BuildingBlocksTest, ExtendedEditSelectsAllWithCtrlAOnly) {
    CExtendedEdit edit;
    QPlainTextEdit multi;
    ASSERT_TRUE(CExtendedEdit::Attach(&multi));
    // Attach accepts the multi-line editor and refuses a label; the label is parented to edit, so
    // Qt deletes it along with edit.
    EXPECT_FALSE(CExtendedEdit::Attach(new QLabel(&edit)));
    edit.setText("C:\\Repositories\\project");
    multi.setPlainText("first line\nsecond line");

    // Selects 4 characters from position 3, so a full selection after a key press can only come
    // from select-all.
    edit.setSelection(3, 4);
    QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NE(edit.selectedText(), edit.text()) << "Ctrl+Shift+A does nothing special";
    EXPECT_EQ(edit.text(), "C:\\Repositories\\project");
    QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_NE(edit.selectedText(), edit.text());
    QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(edit.selectedText(), edit.text());
    // Select-all leaves the cursor at the end of the text.
    EXPECT_EQ(edit.cursorPosition(), edit.text().size());

    QTest::keyClick(&multi, Qt::Key_A, Qt::ControlModifier);
    // QTextCursor::selectedText reports the line break as U+2029, the paragraph separator, not as
    // '\n'.
    EXPECT_EQ(multi.textCursor().selectedText(), QString("first line") + QChar(0x2029) + "second line");
    QTest::keyClick(&multi, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    // Ctrl+Shift+A must not alter the text.
    EXPECT_EQ(multi.toPlainText(), "first line\nsecond line");
}

TEST_F(BuildingBlocksTest, HelpLinkOpensItsAddressOnClickAndEnter) {
    HelpLink link("<a>Learn more about server certificates</a>", "https://help.example/certificates");
    EXPECT_TRUE(link.text().contains("Learn more about server certificates"));
    // Activating the link by its signal and pressing Return each open the fixed address, so the
    // fixture's opened list holds it twice.
    emit link.linkActivated("#0");
    QTest::keyClick(&link, Qt::Key_Return);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://help.example/certificates", "https://help.example/certificates"}));

    LinkControl method("Authentication method: <a>Active Directory</a>");
    std::vector<QString> targets;
    // The handler throws; the expectations show that the exception is counted in the fixture's
    // failures instead of ending the test.
    method.OnActivated([&](const QString& target) {
        targets.push_back(target);
        throw std::runtime_error("dialog failed");
    });
    // Enter activates the first link, whose target is '#0' because it has no href.
    QTest::keyClick(&method, Qt::Key_Enter);
    EXPECT_EQ(targets, std::vector<QString>{"#0"});
    EXPECT_EQ(failures.size(), 1u);
}

TEST(LinkMarkup, EscapesEverythingButLinks) {
    // The input mixes text to be escaped, a CRLF, a link with an href, one without, and an
    // unterminated tag.
    const QString html = LinkTextToHtml("a < b & <script>x</script>\r\n<A HREF='http://h/?a=1&b=2'>go</a> <a>second</a> <a href=\"x\">open");
    EXPECT_TRUE(html.contains("a &lt; b &amp; &lt;script&gt;x&lt;/script&gt;<br>")) << html.toStdString();
    EXPECT_TRUE(html.contains("<a href=\"http://h/?a=1&amp;b=2\">go</a>"));
    // A link without an href gets '#' plus its position among all links, so the second link is
    // '#1' even though the first had its own href.
    EXPECT_TRUE(html.contains("<a href=\"#1\">second</a>"));
    EXPECT_TRUE(html.contains("&lt;a href=&quot;x&quot;&gt;open")) << "an unterminated tag stays text";

    const QString plain = PlainTextToHtml("URL: https://host:8443/svn/repo.\r\nSee www.example.com, or mailto:admin@example.com!\thttp: <b>", true);
    EXPECT_TRUE(plain.contains("<a href=\"https://host:8443/svn/repo\">https://host:8443/svn/repo</a>.<br>")) << plain.toStdString();
    EXPECT_TRUE(plain.contains("<a href=\"www.example.com\">www.example.com</a>,"));
    EXPECT_TRUE(plain.contains("<a href=\"mailto:admin@example.com\">"));
    EXPECT_TRUE(plain.contains("\thttp: &lt;b&gt;"));
    EXPECT_FALSE(PlainTextToHtml("https://x/y", false).contains("<a "));
}

TEST_F(BuildingBlocksTest, SummaryBoxLinksMenuAndEnter) {
    SummaryTextBox box;
    box.resize(400, 200);
    box.show();
    box.SetSummaryText("Repository URL: https://host/svn/repo\r\n\r\nDone.");
    Pump();
    // The box is expected to use the button background colour for its text area.
    EXPECT_EQ(box.palette().color(QPalette::Base), box.palette().color(QPalette::Button));

    // Find a point on the link.
    const QTextBlock block = box.document()->firstBlock();
    // cursorToX(20) is the x of character 20; 'Repository URL: ' is 16 characters, so the point
    // falls inside the URL.
    const QRectF lineRect = block.layout()->lineAt(0).rect();
    const qreal x = block.layout()->lineAt(0).cursorToX(20);
    const QPoint onLink = (box.document()->documentLayout()->blockBoundingRect(block).topLeft() +
                           QPointF(x, lineRect.center().y()))
                              .toPoint();
    ASSERT_EQ(box.LinkAt(onLink), "https://host/svn/repo");
    // block.next().next() skips the empty line to reach 'Done.', where an x of 5 is off any link.
    const QPoint offLink(5, static_cast<int>(box.document()->documentLayout()->blockBoundingRect(block.next().next()).center().y()));
    EXPECT_EQ(box.LinkAt(offLink), "");

    // A left click on the link opens it, and a click off the link opens nothing.
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, onLink);
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, offLink);
    EXPECT_EQ(opened, std::vector<std::string>{"https://host/svn/repo"});

    ModalInterceptor modal;
    // The first menu is dismissed with 0 and the second is answered with the copy command; the
    // right-click off a link shows no menu, so only two menus are seen.
    modal.ThenAnswer(0).ThenAnswer(SummaryTextBox::kCopyUrlCommand);
    QApplication::clipboard()->setText("before");
    QTest::mouseClick(box.viewport(), Qt::RightButton, {}, onLink); // dismissed
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    QTest::mouseClick(box.viewport(), Qt::RightButton, {}, offLink); // no menu off a link
    QTest::mouseClick(box.viewport(), Qt::RightButton, {}, onLink);
    EXPECT_EQ(QApplication::clipboard()->text(), "https://host/svn/repo");
    EXPECT_EQ(modal.seen(), (std::vector<std::string>{"&Copy URL", "&Copy URL"}));

    int enters = 0;
    // Both Return and Enter must fire the OnEnter callback.
    box.OnEnter([&] { ++enters; });
    QTest::keyClick(&box, Qt::Key_Return);
    QTest::keyClick(&box, Qt::Key_Enter);
    EXPECT_EQ(enters, 2);
}

TEST_F(BuildingBlocksTest, ResizeMapMovesAndStretches) {
    QWidget window;
    window.resize(400, 300);
    auto* list = WithId(1040, new QWidget(&window));
    list->setGeometry(10, 10, 300, 200);
    auto* edit = WithId(1044, new QWidget(&window));
    edit->setGeometry(10, 250, 80, 25);
    auto* ok = WithId(1, new QWidget(&window));
    ok->setGeometry(320, 250, 70, 25);
    auto* centered = WithId(1200, new QWidget(&window));
    centered->setGeometry(150, 220, 100, 20);
    auto* left = WithId(1201, new QWidget(&window));
    left->setGeometry(10, 280, 100, 10);
    auto* right = WithId(1202, new QWidget(&window));
    right->setGeometry(110, 280, 300, 10);
    ResizeMap map(&window);
    // Id 9999 has no widget, and adding it must not disturb the others. Stretch flags grow a
    // widget's size, move flags shift its position, and kCenterX shifts it by half the change in
    // width.
    map.Add(1040, kStretchX | kStretchY).Add(1044, kMoveY).Add(1, kMoveX | kMoveY).Add(1200, kCenterX).Add(9999, kMoveX);
    map.AddGroup({{1201, kStretchX}, {1202, kStretchX}});
    map.Activate();
    // Activate takes the window's current size as its minimum.
    EXPECT_EQ(window.minimumSize(), QSize(400, 300));

    window.show();
    window.resize(600, 360);
    Pump();
    // The window grew by 200 across and 60 down. The list becomes 300 + 200 by 200 + 60, the edit
    // moves down 60, OK moves both ways, and the centred widget moves by half of 200, from 150 to
    // 250.
    EXPECT_EQ(list->geometry(), QRect(10, 10, 500, 260));
    EXPECT_EQ(edit->geometry(), QRect(10, 310, 80, 25));
    EXPECT_EQ(ok->geometry(), QRect(520, 310, 70, 25));
    EXPECT_EQ(centered->geometry(), QRect(250, 220, 100, 20));
    // The group's 400 pixels grew by 200: both share it in proportion (1:3).
    EXPECT_EQ(left->geometry(), QRect(10, 280, 150, 10));
    EXPECT_EQ(right->geometry(), QRect(160, 280, 450, 10));

    // Shrinking back to the minimum restores every original geometry.
    window.resize(400, 300);
    Pump();
    EXPECT_EQ(list->geometry(), QRect(10, 10, 300, 200));
    EXPECT_EQ(right->geometry(), QRect(110, 280, 300, 10));
}
