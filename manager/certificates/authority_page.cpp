/*
 * Builds the wizard page for choosing an ACME authority: a three-column list with single
 * selection, filled from the wizard in OnInitDialog. Each row keeps the authority's name in a data
 * role, which GetSelectedAuthority reads. Each change of selection calls UpdateButtonStatus, so
 * the wizard's buttons follow the selection.
 */
#include "manager/certificates/authority_page.h"

#include "manager/certificates/certificate_help_links.h"
#include "manager/client/error_presentation.h"
#include "manager/repository/repository_wizard_parts.h"
#include "platform/ui/qt_text.h"

#include <QHeaderView>

using namespace certificate_wizard;

namespace {

// The name is stored apart from the displayed text, so the selection is read from the data and not
// from the column text.
constexpr int kNameRole = Qt::UserRole;

} // namespace

CAuthorityPage::CAuthorityPage(IcCertificateWizard& wizard)
    : CBasePropertyPageImpl(kAuthorityPage, QStringLiteral("ACME Certification Authority"),
                            QStringLiteral("Select the certification authority that will issue the new certificate.")),
      wizard_(wizard) {
    QVBoxLayout* layout = repository_wizard::PageLayout(this);
    auto* caption = new QLabel(QStringLiteral("Select the &ACME certification authority:"), this);
    list_ = platform::WithId(kAuthorityList, new QTreeWidget(this));
    caption->setBuddy(list_);
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Server"), QStringLiteral("Description")});
    list_->setColumnWidth(0, 150);
    list_->setColumnWidth(1, 150);
    list_->setColumnWidth(2, 200);
    layout->addWidget(caption);
    layout->addWidget(list_, 1);
    repository_wizard::AddHelpLink(layout, certificate_help_links::kChangeCertificateText,
                                   certificate_help_links::kAuthorityList);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { Guard([this] { UpdateButtonStatus(); }); });
}

void CAuthorityPage::OnInitDialog() {
    try {
        for (const RemoteAcmeDirectory& authority : wizard_.ListAuthorities()) {
            auto* row = new QTreeWidgetItem(list_, {platform::ToQString(authority.name),
                                                    platform::ToQString(authority.server),
                                                    platform::ToQString(authority.description)});
            row->setData(0, kNameRole, platform::ToQString(authority.name));
            // The authority marked as default starts selected, so Next can be available without a
            // click.
            if (authority.isDefault) row->setSelected(true);
        }
    } catch (const Exception& failure) {
        // On failure, any rows already added are removed, so a partial list is never shown beside
        // the error.
        list_->clear();
        ShowError(platform::AsHandle(this), failure);
    }
    // The placeholder row covers both an empty result and a failed listing.
    if (list_->topLevelItemCount() == 0) {
        // The list's empty text: a row that cannot be selected.
        auto* empty = new QTreeWidgetItem(list_, {QStringLiteral("No certification authorities found.")});
        // With no flags the row cannot be selected, so GetSelectedAuthority stays empty while it
        // is the only row.
        empty->setFlags(Qt::NoItemFlags);
        empty->setFirstColumnSpanned(true);
    }
}

std::string CAuthorityPage::GetSelectedAuthority() const {
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    // No selection gives an empty name, which UpdateButtonStatus treats as no authority.
    if (selected.isEmpty()) return {};
    return platform::FromQString(selected.front()->data(0, kNameRole).toString());
}

void CAuthorityPage::UpdateButtonStatus() {
    // Next is offered only while an authority name is selected; otherwise no wizard button flags
    // are set.
    SetWizardButtons(GetSelectedAuthority().empty() ? 0u : platform::PSWIZB_NEXT);
}
