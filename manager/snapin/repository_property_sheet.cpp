/*
 * Builds and runs the repository browser's property sheets from local page objects added to a
 * platform sheet. A repository sheet's pages are chosen by the repository's role, which comes from
 * its type. Its security host carries that role and the active authorization set, and a location's
 * sheet uses the same pair. The global sheet uses the server-wide location with no role. Every
 * page must outlive the modal DoModal call, which declaring the pages before the sheet guarantees.
 */
#include "manager/snapin/repository_property_sheet.h"

#include "manager/accounts/account_display_name.h"
#include "manager/accounts/model_security_page_host.h"
#include "manager/accounts/security_page.h"
#include "manager/repository/hooks_page.h"
#include "manager/repository/repository_details_page.h"
#include "manager/replication/delegation_page.h"
#include "manager/replication/replication_page.h"
#include "manager/replication/slave_delegation_page.h"
#include "manager/replication/slave_replication_page.h"
#include "manager/snapin/root_item.h"
#include "platform/base/text_format.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/qt_text.h"

#include <QUrl>

#include <memory>

namespace {

constexpr std::int32_t kSlaveType = 2;

// An empty or unknown type matches neither comparison and gives None, so such a repository has no
// Replication page.
DistributedRole RoleOf(const RemoteRepositoryInfo& repository) {
    if (repository.type == 1) return DistributedRole::Master;
    if (repository.type == kSlaveType) return DistributedRole::Slave;
    return DistributedRole::None;
}

CSecurityPage::SidNamer NamerFor(CModel& model) {
    // The namer captures the model by reference, so it is only valid while the sheet runs.
    return [&model](const std::string& sid) { return AccountDisplayName(model, sid); };
}

/// A sheet as every sheet of the browser has it: its title verbatim, no context help.
void PrepareSheet(platform::PropertySheet& sheet, const std::string& url) {
    // Percent-escapes are decoded for the title, so "%20" in the URL shows as a space.
    sheet.SetTitle(platform::ToQString(platform::Format("Properties for %s", DisplayUrl(url).c_str())));
    sheet.SetContextHelpButton(false);
}

void RunSecurityOnly(CModel& model, CRootItem& root, const RemotePermissionLocation& location, DistributedRole role,
                     std::uint32_t authorizationSet, const std::string& title, QWidget* owner) {
    // The host, the page and the sheet are declared in that order, so the sheet is destroyed first
    // and the page it shows outlives it.
    CModelSecurityPageHost host(model, location, root.GetState().settings, role, authorizationSet);
    CSecurityPage security(host, NamerFor(model));
    platform::PropertySheet sheet;
    PrepareSheet(sheet, title);
    sheet.AddPage(security);
    sheet.DoModal(owner);
}

} // namespace

std::string DisplayUrl(const std::string& url) {
    return QUrl::fromPercentEncoding(QByteArray::fromStdString(url)).toStdString();
}

void OpenRepositoryPropertySheet(CModel& model, CRootItem& root, const RemoteRepositoryInfo& repository,
                                 const std::string& url, int page, QWidget* owner) {
    const bool slave = repository.type == kSlaveType;
    CModelSecurityPageHost host(model, {repository.name, "/"}, root.GetState().settings, RoleOf(repository),
                                repository.activeAuthorizationSet);
    CSecurityPage security(host, NamerFor(model));
    CHooksPage hooks(model, repository.name, slave ? 1 : 0);
    std::unique_ptr<platform::PropertyPage> delegation;
    // A slave gets the plain delegation page and everyone else the full one, so the dereference
    // further down always has an object.
    if (slave) delegation = std::make_unique<CSlaveDelegationPage>();
    else delegation = std::make_unique<CDelegationPage>(model, repository.name,
                                                        root.GetState().settings.windowsAuthentication);
    std::unique_ptr<platform::PropertyPage> replication;
    if (slave) replication = std::make_unique<CSlaveReplicationPage>(model, repository.name);
    else if (RoleOf(repository) == DistributedRole::Master) replication = std::make_unique<CReplicationPage>(model, repository.name);
    CRepositoryDetailsPage details(model, repository);
    platform::PropertySheet sheet;
    PrepareSheet(sheet, url);
    sheet.AddPage(security);
    sheet.AddPage(hooks);
    sheet.AddPage(*delegation);
    // Without a Replication page, Details moves up one place; the fixed page indices cover only
    // the first three pages, which never move.
    if (replication) sheet.AddPage(*replication);
    sheet.AddPage(details);
    sheet.SetStartPage(page);
    sheet.DoModal(owner);
}

void OpenLocationSecuritySheet(CModel& model, CRootItem& root, const RemoteRepositoryInfo& repository,
                               const RemotePermissionLocation& location, const std::string& url, QWidget* owner) {
    RunSecurityOnly(model, root, location, RoleOf(repository), repository.activeAuthorizationSet, url, owner);
}

void OpenGlobalSecuritySheet(CModel& model, CRootItem& root, const std::string& repositoriesUrl, QWidget* owner) {
    std::string title = repositoriesUrl;
    while (!title.empty() && title.back() == '/') title.pop_back();
    // An empty repository name with path "/" addresses the server-wide rules, with no role and
    // authorization set 0.
    RunSecurityOnly(model, root, {"", "/"}, DistributedRole::None, 0, title + "/", owner);
}
