/*
 * Shows the certificate request the wizard created and lets the user copy it or save it as a file.
 * OnSetActive takes the wizard's request text, converts its line ends to CR LF and keeps the
 * result in shown_. The box, the clipboard and the saved file all use shown_, so all three hold
 * the same text. The Save and Copy buttons run their work through Guard.
 */
#include "manager/certificates/request_content_page.h"

#include "manager/certificates/browse_file_save_dialog.h"
#include "manager/client/exception.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/base/win32_error.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/drive_path.h"
#include "platform/ui/qt_text.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>

#include <cerrno>
#include <fstream>

using namespace certificate_wizard;

namespace {

// {5C1F8A2D-7E3B-4A96-B1D4-2F0C9E6A7B31}: where request files were last saved.
constexpr GUID kSaveRequestPicker = {0x5c1f8a2d, 0x7e3b, 0x4a96, {0xb1, 0xd4, 0x2f, 0x0c, 0x9e, 0x6a, 0x7b, 0x31}};

// A fixed-pitch font keeps the request's lines aligned in the box, which does not wrap them.
QFont RequestFont() {
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPointSizeF(7.5);
    return font;
}

// Inserts a CR before each LF. Example: "a\nb\n" becomes "a\r\nb\r\n".
std::string WithCrLf(const std::string& text) {
    std::string result;
    for (const char c : text) {
        if (c == '\n') result += '\r';
        result += c;
    }
    return result;
}

} // namespace

CRequestContentPage::CRequestContentPage(IcCertificateWizard& wizard)
    : CBasePropertyPageImpl(kRequestContentPage, QStringLiteral("Certificate Request Created Successfully"),
                            QStringLiteral("Save the created certificate request and send it to a certificate "
                                           "authority.")),
      wizard_(wizard) {
    QVBoxLayout* layout = repository_wizard::PageLayout(this);
    auto* caption = new QLabel(QStringLiteral("Content of the created certificate request:"), this);
    box_ = platform::WithId(kRequestBox, new QPlainTextEdit(this));
    caption->setBuddy(box_);
    box_->setReadOnly(true);
    box_->setFont(RequestFont());
    box_->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(caption);
    layout->addWidget(box_, 1);
    auto* buttons = new QHBoxLayout;
    save_ = platform::WithId(kSaveButton, new QPushButton(QStringLiteral("&Save..."), this));
    auto* copy = platform::WithId(kCopyButton, new QPushButton(QStringLiteral("Copy to &Clipboard"), this));
    buttons->addWidget(save_);
    buttons->addWidget(copy);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(save_, &QPushButton::clicked, this, [this] { Guard([this] { Save(); }); });
    connect(copy, &QPushButton::clicked, this, [this] { Guard([this] { Copy(); }); });
}

void CRequestContentPage::OnSetActive() {
    SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_FINISH);
    // Rebuilt on each activation, since the request text is produced by the distinguished name
    // page's Next.
    shown_ = WithCrLf(wizard_.GetRequestText());
    box_->setPlainText(platform::ToQString(shown_));
    FocusControl(save_);
}

void CRequestContentPage::Copy() { QApplication::clipboard()->setText(platform::ToQString(shown_)); }

void CRequestContentPage::Save() {
    CBrowseFileSaveDialog picker(kSaveRequestPicker);
    picker.SetDefaultExtension(".req");
    static const platform::FileType kTypes[] = {{"Certificate Requests (*.req)", "*.req"}};
    picker.SetFileTypes(kTypes);
    const HRESULT hr = picker.Show(this);
    // A failing result is thrown as a COM error; any success code other than S_OK returns without
    // writing.
    if (FAILED(hr)) throw ComException(hr);
    if (hr != S_OK) return;

    const std::string path = LocalFileName(picker.GetPath());
    // Binary mode writes the CR LF line ends unchanged, and trunc replaces an existing file's
    // contents.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    // A failure to open, write or flush throws with a Win32 code derived from errno and the path.
    if (!file || !file.write(shown_.data(), static_cast<std::streamsize>(shown_.size())) || !file.flush()) {
        throw Win32Exception(platform::Win32ErrorFromErrno(errno), "Cannot write file '%s'", path.c_str());
    }
}
