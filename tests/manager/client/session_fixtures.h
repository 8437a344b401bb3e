#pragma once

// Helpers shared by the session and model tests: the real provider served in-process on a
// temporary root, a scripted provider whose version singleton is set by the test, and catching
// one exception type with its message.

#include "manager/client/exception.h"
#include "platform/wmi/locator.h"
#include "tests/support/temp_root.h"
#include "wmi_fake_provider.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#ifdef TESSARO_HAVE_PROVIDER
#include "provider/core/provider.h"
#endif

namespace session_test {

/// Runs `action`, which must throw E; returns the exception (a default-made one after a failure).
template <class E, class F>
E Catch(F&& action, E fallback) {
    try {
        action();
    } catch (const E& error) {
        return error;
    } catch (const Exception& other) {
        ADD_FAILURE() << "another exception: " << other.GetMessage();
        return fallback;
    }
    ADD_FAILURE() << "no exception";
    return fallback;
}

/// The message of the Exception `action` throws, or "" after a failure.
template <class F>
std::string MessageOf(F&& action) {
    try {
        action();
    } catch (const Exception& error) {
        return error.GetMessage();
    }
    ADD_FAILURE() << "no exception";
    return {};
}

/// The scripted provider installed as the locator, reporting `version` (no singleton when empty).
class ScriptedServer {
public:
    explicit ScriptedServer(const std::string& version = "3.9.1") { SetVersion(version); }

    void SetVersion(const std::string& version) {
        provider.instances.erase("Tessaro_VersionInfo=@");
        if (!version.empty()) {
            provider.instances.emplace(
                "Tessaro_VersionInfo=@",
                wmi_fake::MakeInstance("Tessaro_VersionInfo", {{"Version", platform::wmi::Value::String(version)}}));
        }
    }

    /// Successful connections so far.
    std::size_t Connects() const { return provider.connectPaths.size(); }

    wmi_fake::FakeProvider provider;

private:
    wmi_fake::ScopedFakeLocator installed_{provider};
};

#ifdef TESSARO_HAVE_PROVIDER
/// The real provider on a fresh temporary root, installed as the locator for every computer
/// name. With `installed` false the root stays uninitialised and the provider refuses every
/// connection as a computer without the server does.
class InProcessServer {
public:
    explicit InProcessServer(bool installed = true) {
        provider::ProviderOptions options;
        options.root = temp_.path() / "root";
        options.installIfNew = installed;
        provider_ = std::make_unique<provider::Provider>(options);
        locator_ = std::make_unique<provider::InProcessLocator>(*provider_);
        platform::wmi::SetLocator(locator_.get());
    }
    ~InProcessServer() {
        platform::wmi::SetLocator(nullptr);
        locator_.reset();
        provider_.reset();
    }
    InProcessServer(const InProcessServer&) = delete;
    InProcessServer& operator=(const InProcessServer&) = delete;

    provider::Provider& Provider() { return *provider_; }

private:
    testing_support::TempRoot temp_;
    std::unique_ptr<provider::Provider> provider_;
    std::unique_ptr<provider::InProcessLocator> locator_;
};
#endif

} // namespace session_test
