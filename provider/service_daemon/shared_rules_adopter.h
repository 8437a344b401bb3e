#pragma once

// A slave's shared permissions are its master's: the master publishes them in a property of
// revision 0, which svnsync copies like any revision property; after a copy the replication
// service makes them the slave's shared set in this server's account store (which writes the
// web server's authorization file again).

#include "provider/core/install.h"
#include "provider/core/log.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace provider {
class Database;
namespace auth {
class AccountStore;
}
} // namespace provider

namespace provider::service {

class SharedRulesAdopter {
public:
    SharedRulesAdopter(RootLayout layout, Log& log);
    ~SharedRulesAdopter();

    /// Adopts what revision 0 of the slave `name` at `folder` carries. Never throws: a failure,
    /// and the rules left out for users and groups this server lacks, are logged (each once).
    /// Safe from any thread.
    void Adopt(const std::string& name, const std::filesystem::path& folder);

private:
    void Report(const std::string& name, const std::string& text);

    RootLayout layout_;
    Log& log_;
    std::mutex mutex_;
    std::unique_ptr<Database> database_;
    std::unique_ptr<auth::AccountStore> store_;
    std::map<std::string, std::string> reported_;
};

} // namespace provider::service
