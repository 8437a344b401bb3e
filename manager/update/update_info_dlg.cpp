/*
 * Builds the Software Update dialog. The constructor creates plain-text labels, the link and the
 * two buttons, and places them on a fixed-size window. OnInitDialog fills the message and both
 * version labels once the window opens. The link and Download both go through OpenVendorPage,
 * which turns a path from the stored update result into a vendor address and opens it in the
 * browser. paintEvent draws the two-tone background and the line above the button row.
 */
#include "manager/update/update_info_dlg.h"

#include "manager/client/exception.h"
#include "manager/resources/resources.h"
#include "platform/base/string_table.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/link_control.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/url_opener.h"
#include "platform/ui/window_helpers.h"

#include <QPainter>

#include <vector>

namespace {

constexpr std::uint32_t kUpdateAvailableText = 161;
constexpr int kInstalledLabel = 1002;
constexpr int kAvailableLabel = 1004;

// Plain text format stops Qt from treating a version or message as rich text markup. WithId
// attaches the control id the label is looked up by.
QLabel* PlainLabel(int id, const QString& text, QWidget* parent) {
    auto* label = platform::WithId(id, new QLabel(text, parent));
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

CUpdateInfoDlg::CUpdateInfoDlg(UpdateRequestResult update, std::string installedVersion)
    : Dialog(nullptr, kResourceId), update_(std::move(update)), installedVersion_(std::move(installedVersion)) {
    setWindowTitle(QStringLiteral("Software Update"));
    message_ = PlainLabel(kMessageText, {}, this);
    message_->setWordWrap(true);
    auto* installedLabel = PlainLabel(kInstalledLabel, QStringLiteral("Installed version:"), this);
    installed_ = PlainLabel(kInstalledVersion, {}, this);
    auto* availableLabel = PlainLabel(kAvailableLabel, QStringLiteral("Available version:"), this);
    available_ = PlainLabel(kAvailableVersion, {}, this);
    auto* moreInfo = platform::WithId(kMoreInfoLink,
                                      new platform::LinkControl("<a>More information about this update...</a>", this));
    // The activated anchor text is ignored; the link always opens the update's information page,
    // and the call runs inside Guard.
    moreInfo->OnActivated([this](const QString&) { Guard([this] { OpenVendorPage(update_.informationPath); }); });
    download_ = MakeButton(kDownloadButton, QStringLiteral("&Download..."));
    QPushButton* cancel = MakeButton(platform::IDCANCEL, QStringLiteral("Cancel"));

    // The size is set in dialog units and then frozen by setFixedSize. The placements below are
    // laid out within this 262 by 112 area.
    platform::ResizeInDialogUnits(this, 262, 112);
    setFixedSize(size());
    platform::PlaceInDialogUnits(message_, 10, 10, 242, 18);
    platform::PlaceInDialogUnits(installedLabel, 10, 36, 70, 9);
    platform::PlaceInDialogUnits(installed_, 84, 36, 168, 9);
    platform::PlaceInDialogUnits(availableLabel, 10, 49, 70, 9);
    platform::PlaceInDialogUnits(available_, 84, 49, 168, 9);
    platform::PlaceInDialogUnits(moreInfo, 10, 66, 242, 9);
    platform::PlaceInDialogUnits(download_, 146, 91, 56, 14);
    platform::PlaceInDialogUnits(cancel, 205, 91, 50, 14);
}

void CUpdateInfoDlg::OnInitDialog() {
    manager_resources::EnsureStringsRegistered();
    const std::vector<platform::InsertArg> inserts{update_.version};
    // The loaded string receives the available version as its only insert. An empty result from
    // ExpandInserts is raised as E_OUTOFMEMORY.
    const std::optional<std::string> first = platform::ExpandInserts(platform::LoadString(kUpdateAvailableText), inserts);
    if (!first) Raise(E_OUTOFMEMORY);
    message_->setText(platform::ToQString(*first));
    // Only the two version values are bold; their captions keep the dialog's normal font.
    const QFont bold = platform::MakeBoldFont(font());
    installed_->setFont(bold);
    installed_->setText(platform::ToQString(installedVersion_));
    available_->setFont(bold);
    available_->setText(platform::ToQString(update_.version));
}

int CUpdateInfoDlg::Run(QWidget* owner) { return DoModal(owner); }

void CUpdateInfoDlg::OpenVendorPage(const std::string& path) {
    const std::string address = VendorPageUrl(path);
    if (!platform::OpenUrl(address)) throw SimpleException("Cannot open %s in the web browser.", address.c_str());
}

void CUpdateInfoDlg::OnOK() {
    // If OpenVendorPage throws, EndDialog is never reached, so the window stays open.
    OpenVendorPage(update_.downloadPath);
    EndDialog(platform::IDOK);
}

void CUpdateInfoDlg::paintEvent(QPaintEvent* event) {
    // The upper part in the window colour, the button row below a sunken line in the button face.
    QPainter painter(this);
    // The split sits half a button height above the Download button's top edge. For example, a top
    // of 180 px and a height of 28 px give a split at 166, so the button band starts 14 px above
    // the buttons.
    const int split = download_->geometry().top() - download_->height() / 2;
    painter.fillRect(0, 0, width(), split, palette().color(QPalette::Base));
    painter.fillRect(0, split, width(), height() - split, palette().color(QPalette::Button));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, split, width(), split);
    // A mid-tone line with a light line directly under it makes the separator look sunken.
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(0, split + 1, width(), split + 1);
    // The base class paints after the background fill, so anything it draws ends up on top.
    Dialog::paintEvent(event);
}
