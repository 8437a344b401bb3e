/*
 * Builds the About window in fixed dialog-unit positions when it is constructed, but fills its
 * text only when Run is called, so a failure to format the version line is shown as an error
 * instead of opening a half-filled window. The constructor creates the labels, the help link and
 * the OK button. Fill sets the bold product name and the version line from the three stored
 * strings. VersionText reads back whatever the version label shows.
 */
#include "manager/snapin/server_about_dlg.h"

#include "manager/client/error_presentation.h"
#include "platform/base/text_format.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/link_control.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/window_helpers.h"

#include <QIcon>
#include <QPixmap>

#include <vector>

CServerAboutDlg::CServerAboutDlg(std::string serverVersion, std::string subversionVersion, std::string apacheVersion)
    : Dialog(nullptr, kResourceId),
      serverVersion_(std::move(serverVersion)),
      subversionVersion_(std::move(subversionVersion)),
      apacheVersion_(std::move(apacheVersion)) {
    setWindowTitle(QStringLiteral("About Tessaro Server"));
    auto* icon = platform::WithId(kIcon, new QLabel(this));
    const QPixmap logo(QStringLiteral(":/res/LOGO.PNG"));
    // A missing or unreadable logo resource leaves the icon label empty rather than failing; a
    // loaded image is scaled to 32 by 32, keeping its aspect ratio.
    if (!logo.isNull()) icon->setPixmap(logo.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    product_ = platform::WithId(kProductText, new QLabel(this));
    product_->setTextFormat(Qt::PlainText);
    version_ = platform::WithId(kVersionText, new QLabel(this));
    // Plain text keeps any markup inside a version string from being interpreted.
    version_->setTextFormat(Qt::PlainText);
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* help = platform::WithId(kHelpLink, new platform::HelpLink("<a>Tessaro Server on the web</a>", kHelpAddress, this));
    QPushButton* ok = MakeButton(platform::IDOK, QStringLiteral("OK"));

    platform::ResizeInDialogUnits(this, 236, 78);
    // The size is fixed right after the dialog-unit resize so the absolute placements below stay
    // valid.
    setFixedSize(size());
    platform::PlaceInDialogUnits(icon, 10, 10, 21, 20);
    platform::PlaceInDialogUnits(product_, 40, 10, 189, 10);
    platform::PlaceInDialogUnits(version_, 40, 24, 189, 10);
    platform::PlaceInDialogUnits(help, 40, 38, 189, 10);
    platform::PlaceInDialogUnits(ok, 179, 57, 50, 14);
}

void CServerAboutDlg::Fill() {
    product_->setFont(platform::MakeBoldFont(font()));
    product_->setText(QStringLiteral("Tessaro Server"));
    const std::vector<platform::InsertArg> inserts{serverVersion_, subversionVersion_, apacheVersion_};
    // Each %n takes the insert at that position, so an empty version simply leaves its slot empty.
    const std::optional<std::string> text = platform::ExpandInserts("Version %1 (Subversion %2, Apache %3)", inserts);
    // A failed expansion is raised as out of memory, which Run catches and shows.
    if (!text) Raise(E_OUTOFMEMORY);
    version_->setText(platform::ToQString(*text));
}

int CServerAboutDlg::Run(QWidget* owner) {
    try {
        Fill();
    } catch (const Exception& error) {
        // When Fill throws, the error is shown over owner and the window never opens; the caller
        // gets IDCANCEL.
        ShowError(platform::AsHandle(owner), error);
        return platform::IDCANCEL;
    }
    return DoModal(owner);
}

std::string CServerAboutDlg::VersionText() const { return platform::FromQString(version_->text()); }
