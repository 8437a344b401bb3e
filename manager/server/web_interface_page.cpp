/*
 * Edits the single legacy-redirect flag. Load reads it from the server settings, Save sends it
 * with SetWebInterfaceOptions, and the inherited restart list restarts the Http service after a
 * save.
 */
#include "manager/server/web_interface_page.h"

#include "manager/client/model.h"

CWebInterfacePage::CWebInterfacePage(CModel& model, IcServerPropertySheet& sheet)
    : CServerSettingsPage(model, sheet, kResourceId) {}

void CWebInterfacePage::BuildControls(CTreePageWindow& window, QVBoxLayout& layout) {
    redirect_ = platform::WithId(
        kRedirectBox, new QCheckBox(QStringLiteral("&Enable automatic redirection from the legacy web interface"), &window));
    layout.addWidget(redirect_);
    layout.addStretch(1);
    ModifyOnChange(redirect_);
}

void CWebInterfacePage::Load() { redirect_->setChecked(model_.GetServerSettings().redirectFromLegacyWebInterface); }

bool CWebInterfacePage::Save() {
    model_.SetWebInterfaceOptions(redirect_->isChecked());
    // The page refuses no input; any exception from the model reaches the base Apply, which shows
    // it.
    return true;
}
