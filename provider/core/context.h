#pragma once

// What the provider offers its handlers besides the call itself: the system root, the
// database, the log, access control, the activity table and a few facts about the server.
// Everything in it is safe to use from any thread and outlives every call.

#include "provider/core/install.h"

#include <string>

namespace provider {

class AccessControl;
class ActivityTable;
class Database;
class Log;

class ProviderContext {
public:
    ProviderContext(RootLayout layout, bool testMode, std::string version, std::string computerName, Database& database,
                    Log& log, AccessControl& access, ActivityTable& activities)
        : layout_(std::move(layout)), testMode_(testMode), version_(std::move(version)),
          computerName_(std::move(computerName)), database_(database), log_(log), access_(access),
          activities_(activities) {}

    /// Folders and files of the system root.
    const RootLayout& Layout() const { return layout_; }
    /// True when the daemon runs with TESSARO_PROVIDER_TEST=1 (the test-only classes exist).
    bool TestMode() const { return testMode_; }
    /// The server version Tessaro_VersionInfo reports, e.g. "3.9.1.7".
    const std::string& Version() const { return version_; }
    /// This computer's name as object paths show it (__SERVER).
    const std::string& ComputerName() const { return computerName_; }

    Database& Db() const { return database_; }
    Log& Logger() const { return log_; }
    AccessControl& Access() const { return access_; }
    ActivityTable& Activities() const { return activities_; }

private:
    RootLayout layout_;
    bool testMode_;
    std::string version_;
    std::string computerName_;
    Database& database_;
    Log& log_;
    AccessControl& access_;
    ActivityTable& activities_;
};

} // namespace provider
