/*
 * Fixture that runs a real Provider in test mode on a fresh temporary root and connects to its
 * root\Tessaro namespace in process. Its helpers spawn instances, method in-parameters and
 * schedules for the job tests.
 */
#pragma once

// The real provider in this process on a temporary root, for the job tests.

#include "provider/core/install.h"
#include "provider/core/provider.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace provider_test {

// Builds the keyed path of the base job class, which also finds jobs of its subclasses by name.
inline std::string JobPath(const std::string& name) { return "Tessaro_Job.Name=\"" + name + "\""; }

class JobsProvider : public testing::Test {
protected:
    // testMode is set, so the test-only classes are present. The connection goes in process to the
    // provider this fixture owns, so it must be made after server_ exists.
    JobsProvider() {
        provider::ProviderOptions options;
        options.root = temp_.path() / "root";
        options.testMode = true;
        root_ = options.root;
        server_ = std::make_unique<provider::Provider>(options);
        services_ = provider::InProcessLocator(*server_).ConnectServer("\\\\.\\root\\Tessaro", {});
    }

    platform::wmi::Object Spawn(const char* cls) { return services_->GetClass(cls)->SpawnInstance(); }
    platform::wmi::Object In(const char* cls, const char* method) {
        return services_->GetClass(cls)->GetMethod(method).SpawnInParameters();
    }
    // Fills DaysOfWeek, Hour and Minute on any schedule class the caller names, for backup and
    // verify schedules alike.
    platform::wmi::Object Schedule(const char* cls, std::vector<std::int32_t> days, std::uint32_t hour, std::uint32_t minute) {
        platform::wmi::Object schedule = Spawn(cls);
        schedule.Put("DaysOfWeek", platform::wmi::Value::SInt32Array(std::move(days)));
        schedule.Put("Hour", platform::wmi::Value::UInt32(hour));
        schedule.Put("Minute", platform::wmi::Value::UInt32(minute));
        return schedule;
    }

    testing_support::TempRoot temp_;
    std::filesystem::path root_;
    // Members are destroyed in reverse order, so services_ and then the provider go before temp_
    // and the root under it.
    std::unique_ptr<provider::Provider> server_;
    std::shared_ptr<platform::wmi::Services> services_;
};

} // namespace provider_test
