/*
 * Builds the fixed Delegation tab for slave repositories: a warning icon at the top left, with
 * word-wrapped text and a help link to its right, all placed in dialog units. Nothing is loaded or
 * applied.
 */
#include "manager/replication/slave_delegation_page.h"

#include "platform/ui/dialog_units.h"
#include "platform/ui/frame_icon.h"
#include "platform/ui/link_control.h"

namespace {

constexpr int kWarningIcon = 4;
constexpr int kLargeIcon = 1;
constexpr const char* kText =
    "Delegation is not available for slave repositories.\r\n\r\nIn order to modify access permissions for this "
    "repository, supervisors should connect directly to the corresponding master repository. <a>Learn more...</a>";

} // namespace

CSlaveDelegationPage::CSlaveDelegationPage() : CBasePropertyPageImpl(kPageId) {
    SetTitle(QStringLiteral("Delegation"));
    auto* text = platform::WithId(kWarningText, new platform::HelpLink(kText, kHelpAddress, this));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* icon = new platform::CFrameIcon(this);
    icon->SetIcon(kWarningIcon, kLargeIcon);
    platform::ResizeInDialogUnits(this, 232, 235);
    // The dialog-unit size becomes the minimum, so the sheet cannot shrink the page below its
    // layout.
    setMinimumSize(size());
    platform::PlaceInDialogUnits(icon, 7, 7, 20, 20);
    // Only the icon's top-left corner comes from the 20×20 placement; its size is then set to the
    // icon's own size.
    icon->resize(icon->IconSize());
    platform::PlaceInDialogUnits(text, 32, 7, 193, 60);
}
