/*
 * Adopt serialises all callers on one mutex. On first use it opens the database and the account
 * store, then applies the master's rules from the slave's folder. It joins the names of rules left
 * out into one report. Report logs that text only when it differs from the last one logged for
 * that slave.
 */
#include "provider/service_daemon/shared_rules_adopter.h"

#include "provider/auth/account_store.h"
#include "provider/core/database.h"
#include "provider/replication/shared_rules.h"

namespace provider::service {

SharedRulesAdopter::SharedRulesAdopter(RootLayout layout, Log& log) : layout_(std::move(layout)), log_(log) {}

SharedRulesAdopter::~SharedRulesAdopter() = default;

void SharedRulesAdopter::Adopt(const std::string& name, const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    std::string report;
    try {
        if (!store_) {
            // If opening fails, store_ stays null and the next Adopt tries again.
            database_ = Database::Open(layout_.database, false);
            store_ = std::make_unique<auth::AccountStore>(*database_, auth::ConfFolder(layout_.root));
        }
        const auto missing = replication::AdoptSharedRules(*store_, name, folder);
        for (const std::string& rule : missing) report += (report.empty() ? "" : ", ") + rule;
        if (!report.empty()) report = "shared permissions of accounts this server does not have were left out: " + report;
    } catch (const std::exception& error) {
        report = std::string("its master's shared permissions cannot be adopted: ") + error.what();
    }
    Report(name, report);
}

void SharedRulesAdopter::Report(const std::string& name, const std::string& text) {
    std::string& last = reported_[name];
    // An empty text clears what is remembered, so a problem that comes back after a success is
    // logged again.
    if (text == last) return;
    last = text;
    if (!text.empty()) log_.Write("Slave '" + name + "': " + text);
}

} // namespace provider::service
