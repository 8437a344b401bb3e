/*
 * Lists the model's stored certificates in four sortable columns and hands back the one the user
 * picks. Load fills rows_ with each usable certificate and its decoded facts. ShowRows sorts rows_
 * and rebuilds the list from it, so list row i always shows rows_[i], and SelectedRow and Select
 * rely on that. Header clicks go to SortBy; the context menu and the More actions button go to
 * RunCommand. OK copies the selected row's certificate into selected_ before the dialog ends, and
 * callers read it through GetSelectedCertificate.
 */
#include "manager/replication/select_certificate_dlg.h"

#include "manager/certificates/certificate_view_dlg.h"
#include "manager/client/encoding.h"
#include "manager/client/exception.h"
#include "manager/client/model.h"
#include "manager/replication/menu_button.h"
#include "manager/replication/replication_cert_wizard.h"
#include "manager/replication/replication_help_links.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/link_control.h"
#include "platform/ui/qt_text.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The dialog size in dialog units; ResizeInDialogUnits turns it into pixels.
constexpr int kWidth = 360;
constexpr int kHeight = 200;
constexpr int kIconSize = 16;
constexpr const char* kEmptyText = "No applicable certificates found in the server's local machine store.";

// A list that says so when it has no rows.
class CertificateList final : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    // Recomputes all four column widths on every resize. Example: a 320-pixel viewport with no
    // visible bar and a 16-pixel extent leaves 304 pixels, split into columns of 95, 76, 57 and
    // 76.
    void resizeEvent(QResizeEvent* event) override {
        QTreeWidget::resizeEvent(event);
        // Sixteenths of the list's width less a vertical scroll bar: 5, 4, 3 and 4.
        const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        const int visibleBar = verticalScrollBar()->isVisible() ? verticalScrollBar()->width() : 0;
        const int width = std::max(0, viewport()->width() + visibleBar - scrollBar);
        const int shares[] = {5, 4, 3, 4};
        for (int column = 0; column < 4; ++column) setColumnWidth(column, width * shares[column] / 16);
    }
    // Normal painting runs first. Only when there are no rows is the message drawn on top, in
    // placeholder colour and inset 8 pixels from each edge.
    void paintEvent(QPaintEvent* event) override {
        QTreeWidget::paintEvent(event);
        if (topLevelItemCount() != 0) return;
        QPainter painter(viewport());
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         QString::fromLatin1(kEmptyText));
    }
};

// A small certificate: a sheet with lines of text and a seal.
QIcon CertificateIcon() {
    // Drawn at run time onto a transparent 16-pixel pixmap. ShowRows builds it once per call and
    // gives the same icon to every row.
    QPixmap picture(kIconSize, kIconSize);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0x60, 0x70, 0x80));
    painter.setBrush(QColor(0xFA, 0xF6, 0xE8));
    painter.drawRect(QRectF(0.5, 2.5, 15, 11));
    painter.setPen(QColor(0x90, 0x98, 0xA8));
    for (int y = 5; y <= 9; y += 2) painter.drawLine(3, y, 9, y);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xC8, 0x30, 0x30));
    painter.drawEllipse(QRectF(9.5, 8.5, 5, 5));
    return QIcon(picture);
}

// The menu for a right click on a row. A click on empty space gets ActionsMenu instead, the same
// entries as the More actions button.
std::vector<MenuCommand> RowMenu() {
    return {{CSelectCertificateDlg::kSelectCommand, QStringLiteral("Select"), true},
            {CSelectCertificateDlg::kViewCommand, QStringLiteral("View certificate...")}};
}

std::vector<MenuCommand> ActionsMenu() {
    return {{CSelectCertificateDlg::kNewSelfSignedCommand, QStringLiteral("&New self-signed certificate")}};
}

} // namespace

// Builds and wires the controls; rows are loaded only later, in OnInitDialog. The buddy lets the
// prompt's mnemonic focus the list. The More actions button goes first in the OK/Cancel row.
CSelectCertificateDlg::CSelectCertificateDlg(const QString& title, const QString& prompt, CModel& model,
                                             QWidget* parent)
    : Dialog(parent, kResourceId), model_(model) {
    setWindowTitle(title);
    setSizeGripEnabled(true);
    auto* titleLine = platform::WithId(kTitleLine, new QLabel(prompt, this));
    list_ = platform::WithId(kCertificateList, new CertificateList(this));
    titleLine->setBuddy(list_);
    list_->setColumnCount(4);
    list_->setHeaderLabels({QStringLiteral("Issued to"), QStringLiteral("Issued by"), QStringLiteral("Expiration Date"),
                            QStringLiteral("Intended Purposes")});
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setIconSize(QSize(kIconSize, kIconSize));
    // The header is clickable and shows a sort indicator, but the ordering itself comes from
    // SortBy. QTreeWidget's own sorting is never turned on here, so list order stays equal to
    // rows_ order.
    list_->header()->setSectionsClickable(true);
    list_->header()->setSortIndicatorShown(true);
    list_->header()->setStretchLastSection(false);
    auto* note = new QLabel(QStringLiteral("The list above includes only appropriate certificates from the local "
                                           "machine store. Certificates without a private key are not listed."),
                            this);
    note->setWordWrap(true);
    auto* help = platform::WithId(kHelpLink, new platform::HelpLink("<a>Learn more about replication certificates</a>",
                                                                    replication_help_links::kReplicationCertificates,
                                                                    this));
    moreActions_ = new CMenuButton(kMoreActionsButton, QStringLiteral("&More actions   "), ActionsMenu(), this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(titleLine);
    layout->addWidget(list_, 1);
    layout->addWidget(note);
    layout->addWidget(help);
    QHBoxLayout* buttons =
        MakeButtonRow({{platform::IDOK, QStringLiteral("OK")}, {platform::IDCANCEL, QStringLiteral("Cancel")}});
    buttons->insertWidget(0, moreActions_);
    layout->addLayout(buttons);
    platform::ResizeInDialogUnits(this, kWidth, kHeight);

    connect(list_->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { SortBy(static_cast<Column>(column)); });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateOkButtonStatus(); });
    // A double click makes the clicked row current and then presses OK, taking the same path as
    // the OK button.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        list_->setCurrentItem(item);
        PressButton(platform::IDOK);
    });
    connect(list_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { Guard([this, position] { ShowContextMenu(position); }); });
    moreActions_->OnCommand([this](int command) { Guard([this, command] { RunCommand(command); }); });
}

// Load runs through Guard. The preselected hash is then applied to whatever rows are listed;
// Select leaves the list unselected when no row has that hash.
void CSelectCertificateDlg::OnInitDialog() {
    Guard([this] { Load(); });
    if (preselected_) Select(*preselected_);
}

// Certificates without a private key are skipped before any decoding. Each kept certificate is
// moved out of the list the model returned. Until ShowRows sorts them, rows_ holds the
// certificates in the model's order.
void CSelectCertificateDlg::Load() {
    list_->clear();
    rows_.clear();
    for (RemoteReplicationCertificate& certificate : model_.ListCertificates()) {
        if (!certificate.hasPrivateKey) continue;
        try {
            ReplicationCertificateFacts facts = ReadCertificateFacts(certificate);
            rows_.push_back({std::move(certificate), std::move(facts)});
        } catch (const Exception&) {
            // A certificate the console cannot read cannot be offered either.
        }
    }
    ShowRows();
}

// Sorts rows_ by the current column and direction, then rebuilds the list so its indices match
// rows_ again.
void CSelectCertificateDlg::ShowRows() {
    const auto text = [](const Row& row, Column column) -> const std::string& {
        switch (column) {
        case kIssuedTo: return row.facts.issuedTo;
        case kIssuedBy: return row.facts.issuedBy;
        case kExpiration: return row.facts.expiresText;
        default: return row.facts.purposes;
        }
    };
    // The list still shows the rows in their old order.
    const std::optional<std::vector<std::uint8_t>> selected =
        SelectedRow() ? std::optional(SelectedRow()->facts.hash) : std::nullopt;
    // For descending order the operands are swapped rather than the comparison negated. Rows that
    // compare equal therefore keep their previous relative order in either direction. Expiration
    // sorts on the facts' expires value instead of the shown text.
    std::stable_sort(rows_.begin(), rows_.end(), [&](const Row& a, const Row& b) {
        const Row& first = ascending_ ? a : b;
        const Row& second = ascending_ ? b : a;
        if (sortColumn_ == kExpiration) return first.facts.expires < second.facts.expires;
        return text(first, sortColumn_) < text(second, sortColumn_);
    });
    // Every row shows its full text as a tooltip, since column widths are fixed fractions that may
    // cut it off.
    list_->clear();
    const QIcon icon = CertificateIcon();
    for (const Row& row : rows_) {
        auto* item = new QTreeWidgetItem(list_);
        for (Column column : {kIssuedTo, kIssuedBy, kExpiration, kPurposes}) {
            item->setText(column, platform::ToQString(text(row, column)));
            item->setToolTip(column, item->text(column));
        }
        item->setIcon(kIssuedTo, icon);
    }
    // Keeps the header's indicator in step with sortColumn_ and ascending_.
    list_->header()->setSortIndicator(sortColumn_, ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
    // The previously selected row is found again by hash, because sorting has usually moved its
    // index.
    if (selected) Select(*selected);
    UpdateOkButtonStatus();
}

// Example: while sorted ascending by Issued to, a click on Expiration sorts by expiry ascending,
// and a second click on it sorts descending.
void CSelectCertificateDlg::SortBy(Column column) {
    ascending_ = column == sortColumn_ ? !ascending_ : true;
    sortColumn_ = column;
    ShowRows();
}

std::vector<std::string> CSelectCertificateDlg::RowNames() const {
    std::vector<std::string> names;
    for (const Row& row : rows_) names.push_back(row.facts.issuedTo);
    return names;
}

// Compares the certificate hash with each row's facts. setCurrentItem also selects in
// single-selection mode, which raises itemSelectionChanged and so refreshes the OK button.
void CSelectCertificateDlg::Select(const std::vector<std::uint8_t>& id) {
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        if (rows_[index].facts.hash != id) continue;
        QTreeWidgetItem* item = list_->topLevelItem(static_cast<int>(index));
        list_->setCurrentItem(item);
        list_->scrollToItem(item);
        return;
    }
}

// Maps the first selected item back to rows_ through its top-level index. An index outside rows_
// gives null, as does an empty selection.
const CSelectCertificateDlg::Row* CSelectCertificateDlg::SelectedRow() const {
    const QList<QTreeWidgetItem*> items = list_->selectedItems();
    if (items.isEmpty()) return nullptr;
    const int index = list_->indexOfTopLevelItem(items.front());
    return index >= 0 && static_cast<std::size_t>(index) < rows_.size() ? &rows_[static_cast<std::size_t>(index)]
                                                                         : nullptr;
}

// Nothing happens when no OK button control is found.
void CSelectCertificateDlg::UpdateOkButtonStatus() {
    if (auto* ok = Control<QPushButton>(platform::IDOK)) ok->setEnabled(SelectedRow() != nullptr);
}

// With no row selected, OK does nothing and the dialog stays open.
void CSelectCertificateDlg::OnOK() {
    const Row* row = SelectedRow();
    if (!row) return;
    selected_ = row->certificate;
    EndDialog(platform::IDOK);
}

// A right click on a row first makes that row current, so View certificate acts on the row that
// was clicked. A menu result of 0 means nothing was chosen.
void CSelectCertificateDlg::ShowContextMenu(const QPoint& position) {
    QTreeWidgetItem* item = list_->itemAt(position);
    if (item) list_->setCurrentItem(item);
    const int command =
        RunCommandMenu(this, item ? RowMenu() : ActionsMenu(), list_->viewport()->mapToGlobal(position));
    if (command != 0) RunCommand(command);
}

void CSelectCertificateDlg::RunCommand(int command) {
    switch (command) {
    case kSelectCommand: PressButton(platform::IDOK); break;
    case kViewCommand: ViewCertificate(); break;
    case kNewSelfSignedCommand: NewSelfSigned(); break;
    default: break;
    }
}

// The row's certificate data goes to the viewer PEM-encoded with the CERTIFICATE label.
void CSelectCertificateDlg::ViewCertificate() {
    const Row* row = SelectedRow();
    if (!row) return;
    CCertificateViewDlg viewer(nullptr, PemEncode("CERTIFICATE", row->certificate.data));
    viewer.DoModal(this);
}

// A cancelled wizard leaves the list untouched. Otherwise the created certificate is copied before
// Load replaces rows_, the store is reread, and the new certificate is found by id and selected by
// its hash. If the new certificate lacks a private key or cannot be decoded, it is not listed and
// nothing is selected.
void CSelectCertificateDlg::NewSelfSigned() {
    CReplicationCertWizard wizard(model_);
    wizard.DoModal(this);
    if (!wizard.GetCreatedCertificate()) return;
    const RemoteReplicationCertificate created = *wizard.GetCreatedCertificate();
    Load();
    for (const Row& row : rows_) {
        if (row.certificate.id == created.id) Select(row.facts.hash);
    }
}
