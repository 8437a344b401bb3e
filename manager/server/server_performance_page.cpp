/*
 * Builds and runs the performance page, which holds a warning line, a digit-only edit for the
 * cache size and a compression box. Load asks the model whether the server has performance
 * settings. If it does, Load shows and fills those controls; if not, only the warning is shown.
 * Save parses the edit, refuses sizes under the minimum, and hands both values to the model in one
 * call; ServicesToRestart then names the web server. When the server cannot switch compression, a
 * click on the box re-checks it and shows an error instead of marking the page modified.
 */
#include "manager/server/server_performance_page.h"

#include "manager/client/error_presentation.h"
#include "manager/client/model.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/ui/qt_text.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <limits>

namespace {

// Message ids: this one is formatted for the status line, the next goes to RefuseInput and the
// third to ShowMessage.
constexpr std::uint32_t kNotSupported = 126;
constexpr std::uint32_t kCacheTooSmall = 209;
constexpr std::uint32_t kCompressionNotSupported = 224;
constexpr int kStatusIconSize = 32;
constexpr int kNoteIndent = 20;
constexpr int kCacheEditWidth = 60;
// Ten digits hold every 32-bit value.
constexpr int kCacheEditMaxLength = 10;
constexpr const char* kPerformanceHelp = "https://help.tessaro-server.com/kb/performance-settings";

// Room the page's and the group's margins and the icon take from the page's width, in pixels.
constexpr int kStatusIndent = 2 * 10 + 2 * 12 + kStatusIconSize + 8;

/// The wrapped status line would ask for a wider page: it takes the page's width and the height
/// its text needs there.
void FitToPageWidth(platform::CStaticTextWithIcon& status, const QWidget& window) {
    // The page's minimum width is used, so the text wraps inside what the page already demands; a
    // minimum of 400 leaves 400 - 84 = 316 pixels, because kStatusIndent is 20 + 24 + 32 + 8.
    const int width = window.minimumWidth() - kStatusIndent;
    // The 2000-pixel height only bounds the measuring rectangle; only the height of the wrapped
    // text is kept.
    const QRect text = status.fontMetrics().boundingRect(QRect(0, 0, width, 2000), Qt::TextWordWrap, status.text());
    // Ignoring the horizontal size hint keeps the label's unwrapped width from widening the page.
    status.setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The height is never less than the icon's, so a one-line text still shows the whole 32-pixel
    // icon.
    status.setFixedHeight(std::max(text.height(), kStatusIconSize));
}

} // namespace

CServerPerformancePage::CServerPerformancePage(CModel& model, IcServerPropertySheet& sheet)
    : CServerSettingsPage(model, sheet, kResourceId) {}

std::uint32_t CServerPerformancePage::ParseCacheSize(const QString& text) {
    std::uint64_t value = 0;
    // Reading stops at the first non-digit, so "64MB" gives 64, while "" and "x1" give 0.
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) break;
        // The 64-bit accumulator cannot overflow here: before the multiplication it is at most
        // 4294967295, and ten times that plus 9 still fits.
        value = value * 10 + static_cast<std::uint64_t>(c.unicode() - '0');
        // The value saturates, so "99999999999" returns 4294967295 as soon as it passes the 32-bit
        // limit.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(value);
}

void CServerPerformancePage::BuildControls(CTreePageWindow& window, QVBoxLayout& layout) {
    auto* group = new QGroupBox(QStringLiteral("Subversion HTTP Service"), &window);
    auto* inner = new QVBoxLayout(group);
    status_ = platform::WithId(kStatusLine, new platform::CStaticTextWithIcon(&window));
    status_->setWordWrap(true);
    status_->SetIcon(platform::IDI_WARNING, kStatusIconSize, kStatusIconSize);
    status_->setText(platform::ToQString(FormatStringTableText(kNotSupported, {})));
    // This call must follow setText, because the height is measured from the text.
    FitToPageWidth(*status_, window);
    inner->addWidget(status_);
    platform::WithId(kCacheText, repository_wizard::AddText(
                                     inner, QStringLiteral("Specify how much memory can be used for the shared "
                                                           "object cache.")));
    auto* label = platform::WithId(kCacheLabel, new QLabel(QStringLiteral("Memory for shared object cache (MB):"), group));
    cacheSize_ = platform::WithId(kCacheEdit, new QLineEdit(group));
    // The validator admits only digits, and the length limit of 10 leaves ParseCacheSize's
    // saturation to handle values above 32 bits.
    cacheSize_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), cacheSize_));
    cacheSize_->setMaxLength(kCacheEditMaxLength);
    cacheSize_->setFixedWidth(kCacheEditWidth);
    label->setBuddy(cacheSize_);
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(cacheSize_);
    row->addStretch(1);
    inner->addLayout(row);
    inner->addSpacing(6);
    compression_ = platform::WithId(kCompressionBox,
                                    new QCheckBox(QStringLiteral("Enable &dynamic HTTP compression"), group));
    inner->addWidget(compression_);
    QLabel* note = platform::WithId(
        kCompressionNote, repository_wizard::AddText(inner, QStringLiteral("Dynamic compression results in a more "
                                                                           "efficient network bandwidth utilization "
                                                                           "at the expense of a higher CPU load.")));
    note->setContentsMargins(kNoteIndent, 0, 0, 0);
    layout.addWidget(group);
    auto* link = new platform::HelpLink("<a>Learn more about performance settings</a>", kPerformanceHelp, &window);
    layout.addWidget(platform::WithId(kHelpLink, link));
    layout.addStretch(1);

    // Typing in the cache edit marks the page modified. The compression box goes through
    // OnCompressionClicked instead, because that handler may undo the click.
    ModifyOnChange(cacheSize_);
    window.OnClicked(kCompressionBox, [this] { OnCompressionClicked(); });
}

void CServerPerformancePage::Load() {
    // The result is kept for Save and ServicesToRestart, which do nothing when the server lacks
    // these settings.
    supported_ = model_.IsFeatureSupported(ServerFeature::PerformanceSettings);
    status_->setVisible(!supported_);
    for (int id : {kCacheText, kCacheLabel, kCacheEdit, kCompressionBox, kCompressionNote})
        Control(id)->setVisible(supported_);
    // On unsupported servers the controls stay empty and are never read.
    if (!supported_) return;
    const RemoteServerSettings settings = model_.GetServerSettings();
    cacheSize_->setText(QString::number(settings.sharedObjectCacheSize));
    compression_->setChecked(settings.useHttpCompression);
}

void CServerPerformancePage::OnCompressionClicked() {
    // The page is marked modified only when the server can switch compression; otherwise the click
    // is reverted below.
    if (model_.IsFeatureSupported(ServerFeature::HttpCompression)) {
        SetModified(true);
        return;
    }
    // Such servers always compress.
    compression_->setChecked(true);
    // The box is re-checked before the error appears, so it already shows the server's state while
    // the message is up.
    ShowMessage(platform::AsHandle(Window()), platform::MB_OK | platform::MB_ICONERROR, kCompressionNotSupported);
}

bool CServerPerformancePage::Save() {
    if (!supported_) return true;
    const std::uint32_t size = ParseCacheSize(cacheSize_->text());
    // An empty or non-numeric edit parses to 0, which is under the minimum of 16 and is refused as
    // well.
    if (size < kMinimumCacheSize) {
        RefuseInput(cacheSize_, kCacheTooSmall, platform::MB_ICONERROR);
        return false;
    }
    // Compression is sent together with the size even when only one of them changed.
    model_.SetPerformanceOptions(size, compression_->isChecked());
    return true;
}

std::vector<ServerService> CServerPerformancePage::ServicesToRestart() const {
    // Nothing is applied on unsupported servers, so nothing needs a restart.
    if (!supported_) return {};
    return {ServerService::Http};
}
