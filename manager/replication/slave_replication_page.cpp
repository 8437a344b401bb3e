/*
 * Shows and edits how a slave repository reaches its master. Load reads the repository record into
 * masterServer_, masterRepository_ and a clone of the authentication options, and sets valid_ only
 * for a slave record that has all three. ShowConnection fills the read-only fields from that state
 * and positions the group and the button. OnChange replaces the state with the master connection
 * dialog's result and marks the page modified. OnApply sends the shown values through
 * ChangeMasterTo, then loads and shows the record again.
 */
#include "manager/replication/slave_replication_page.h"

#include "manager/client/error_presentation.h"
#include "manager/replication/master_connection_details_dlg.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/window_helpers.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int kMargin = 7;
constexpr int kWidth = 232;
constexpr int kHeight = 235;
// 232 − 2 × 7 = 218, so the group spans the page inside a 7-unit margin on each side.
constexpr int kGroupWidth = kWidth - 2 * kMargin;
constexpr int kFirstRowTop = 20;
constexpr int kRowStep = 14;
constexpr int kLabelLeft = 14;
constexpr int kLabelWidth = 100;
// 14 + 100 + 2 = 116: each field starts two units right of its label.
constexpr int kFieldLeft = kLabelLeft + kLabelWidth + 2;
// 7 + 218 − 7 − 116 = 102, so a field ends at 218, seven units inside the group's right edge at
// 225.
constexpr int kFieldWidth = kMargin + kGroupWidth - 7 - kFieldLeft;
constexpr int kRowHeight = 10;
constexpr int kGroupBelowRow = 4;
constexpr int kButtonBelowGroup = 6;
constexpr int kButtonWidth = 110;
constexpr int kButtonHeight = 14;
constexpr const char* kInvalid = "<invalid>";

// Row tops: row 0 at 20, row 1 at 34, row 2 at 48, row 3 at 62.
int RowTop(int row) { return kFirstRowTop + row * kRowStep; }

// A field that reads like a label but whose text can be selected and copied.
QLineEdit* MakeField(QWidget* page, int id) {
    auto* field = platform::WithId(id, new QLineEdit(page));
    field->setReadOnly(true);
    field->setFrame(false);
    QPalette palette = field->palette();
    // A transparent base lets the frameless field show the page background, so it reads like a
    // label.
    palette.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(palette);
    return field;
}

QLabel* MakeBoldLabel(QWidget* page, const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text, page);
    label->setFont(platform::MakeBoldFont(page->font()));
    label->setBuddy(buddy);
    return label;
}

QString MethodText(const RemoteHalyxAuthOptions& options) {
    // Any type other than kSchannel is shown as Active Directory.
    return options.GetType() == RemoteHalyxAuthOptions::kSchannel ? QStringLiteral("Replication Certificate")
                                                                   : QStringLiteral("Active Directory");
}

} // namespace

CSlaveReplicationPage::CSlaveReplicationPage(CModel& model, std::string repository)
    : CBasePropertyPageImpl(kPageId), model_(model), repository_(std::move(repository)) {
    SetTitle(QStringLiteral("Replication"));
    group_ = platform::WithId(kConnectionGroup,
                              new QGroupBox(QStringLiteral("Master repository connection details"), this));
    server_ = MakeField(this, kServerField);
    repositoryName_ = MakeField(this, kRepositoryField);
    method_ = MakeField(this, kMethodField);
    mutual_ = MakeField(this, kMutualField);
    const std::pair<QString, QLineEdit*> rows[] = {{QStringLiteral("&Server name:"), server_},
                                                   {QStringLiteral("R&epository name:"), repositoryName_},
                                                   {QStringLiteral("A&uthentication method:"), method_},
                                                   {QStringLiteral("&Mutual authentication:"), mutual_}};
    platform::ResizeInDialogUnits(this, kWidth, kHeight);
    setMinimumSize(size());
    for (int row = 0; row < 4; ++row) {
        QLabel* label = MakeBoldLabel(this, rows[row].first, rows[row].second);
        platform::PlaceInDialogUnits(label, kLabelLeft, RowTop(row), kLabelWidth, kRowHeight);
        platform::PlaceInDialogUnits(rows[row].second, kFieldLeft, RowTop(row), kFieldWidth, kRowHeight);
        // The mutual-authentication label is kept so ShowConnection can hide it together with its
        // field.
        if (row == 3) mutualLabel_ = label;
    }
    // The group box goes to the bottom of the sibling stack, so the labels and fields placed over
    // it stay visible.
    group_->lower();
    change_ = platform::WithId(kChangeButton, new QPushButton(QStringLiteral("&Change connection details..."), this));
    connect(change_, &QPushButton::clicked, this, [this] { Guard([this] { OnChange(); }); });
}

void CSlaveReplicationPage::OnInitDialog() {
    Load();
    ShowConnection();
    // The page starts unmodified even when Load showed an error.
    SetModified(false);
}

void CSlaveReplicationPage::Load() {
    // Resetting first means a failed or non-slave read leaves the page invalid with no options.
    // Without this, values from an earlier load, such as the reload after Apply, would remain.
    valid_ = false;
    options_.reset();
    try {
        RemoteRepositoryInfo info = model_.GetRepository(repository_);
        // A slave record missing the server, the repository or the options leaves valid_ false,
        // and every field then shows "<invalid>".
        if (info.type == kRepositoryTypeHalyxSlave && info.masterServer && info.masterRepository && info.authOptions) {
            masterServer_ = *info.masterServer;
            masterRepository_ = *info.masterRepository;
            options_ = info.authOptions->Clone();
            valid_ = true;
        }
    } catch (const Exception& error) {
        // Only Exception is caught; the page stays invalid after the error is shown.
        ShowError(platform::AsHandle(this), error);
    }
}

void CSlaveReplicationPage::ShowConnection() {
    // valid_ is tested first because options_ is null whenever the page is invalid.
    const bool certificate = valid_ && options_->GetType() == RemoteHalyxAuthOptions::kSchannel;
    server_->setText(valid_ ? platform::ToQString(masterServer_) : QString::fromLatin1(kInvalid));
    repositoryName_->setText(valid_ ? platform::ToQString(masterRepository_) : QString::fromLatin1(kInvalid));
    method_->setText(valid_ ? MethodText(*options_) : QString::fromLatin1(kInvalid));
    // dynamic_cast of a null pointer gives null, so on an invalid page the mutual field is left
    // empty.
    const auto* schannel = dynamic_cast<const RemoteHalyxSchannelAuthOptions*>(options_.get());
    mutual_->setText(schannel ? (schannel->mutualAuthentication ? QStringLiteral("Enabled") : QStringLiteral("Disabled"))
                              : QString());
    mutualLabel_->setVisible(certificate);
    mutual_->setVisible(certificate);

    // The group ends just below its last visible row, the button a little below the group.
    const int groupBottom = RowTop(certificate ? 3 : 2) + kRowHeight + kGroupBelowRow;
    platform::PlaceInDialogUnits(group_, kMargin, kMargin, kGroupWidth, groupBottom - kMargin);
    platform::PlaceInDialogUnits(change_, kMargin, groupBottom + kButtonBelowGroup, kButtonWidth, kButtonHeight);
    // Change stays disabled while invalid, so OnChange only ever starts from a loaded connection.
    change_->setEnabled(valid_);
}

void CSlaveReplicationPage::OnChange() {
    CMasterConnectionDetailsDlg dialog(model_, masterServer_, masterRepository_, options_.get());
    // Cancel leaves the state and the modified flag as they were.
    if (dialog.DoModal(this) != platform::IDOK) return;
    masterServer_ = dialog.GetServerName();
    masterRepository_ = dialog.GetRepositoryName();
    options_ = dialog.TakeOptions();
    // Redrawing is needed because a new method can show or hide the mutual row and move the
    // group's bottom edge.
    ShowConnection();
    SetModified(true);
}

int CSlaveReplicationPage::OnApply() {
    // An unmodified or invalid page reports success without contacting the server.
    if (!IsModified() || !valid_) return platform::PSNRET_NOERROR;
    try {
        // The values come from the displayed fields, which ShowConnection filled from
        // masterServer_ and masterRepository_.
        model_.ChangeMasterTo(repository_, platform::FromQString(server_->text()),
                              platform::FromQString(repositoryName_->text()), *options_);
    } catch (const Exception& error) {
        ShowError(platform::AsHandle(this), error);
        // After a failure the page stays modified, and the sheet is told to keep this page.
        return platform::PSNRET_INVALID_NOCHANGEPAGE;
    }
    SetModified(false);
    // The reload shows what the server now records. If the read fails, the page becomes invalid.
    Load();
    ShowConnection();
    return platform::PSNRET_NOERROR;
}
