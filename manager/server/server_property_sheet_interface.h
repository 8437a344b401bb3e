#pragma once

// What the pages of the server property sheet may ask of the sheet: state another page holds,
// and the restart of the web server after an apply.

#include "manager/client/remote_settings.h"

#include <string>
#include <vector>

class QWidget;

class IcServerPropertySheet {
public:
    virtual ~IcServerPropertySheet() = default;

    /// The network page's "Use secure connection (HTTPS)" box when that page's window exists,
    /// else the stored setting.
    virtual bool IsSecureConnection() = 0;
    /// The network page's server-name text when its window exists, else the stored name.
    virtual std::string GetServerName() = 0;
    /// After a page's provider calls succeeded: when the web server runs, restarts it with the
    /// service-state dialog owned by the sheet; a stopped server stays stopped. Raises when the
    /// restart did not complete (the dialog has shown why).
    virtual void RestartWebServerIfRunning(QWidget* owner) = 0;
    /// The same for several services in one service-state dialog: each of `services` that runs
    /// is restarted, in the order given (the storage page restarts the web server and then the
    /// HALYX replication service). The default serves hosts that control only the web server:
    /// the other services are left alone.
    virtual void RestartServicesIfRunning(QWidget* owner, const std::vector<ServerService>& services) {
        for (ServerService service : services) {
            if (service == ServerService::Http) RestartWebServerIfRunning(owner);
        }
    }
};
