#include "platform/wmi/locator.h"

namespace platform::wmi {

namespace {

// Stands in until the transports exist: every namespace is reported missing.
class UnavailableLocator final : public Locator {
public:
    std::shared_ptr<Services> ConnectServer(std::string_view namespacePath, const ConnectOptions&) override {
        throw CallFailure(WBEM_E_INVALID_NAMESPACE, "no transport to reach " + std::string(namespacePath));
    }
};

} // namespace

Locator& RealLocator() {
    static UnavailableLocator locator;
    return locator;
}

} // namespace platform::wmi
