/*
 * Test support for the registry tests: ScopedEnv sets or removes one environment variable and
 * restores its earlier state on destruction, and HiveTest gives each test a fresh TempRoot with
 * TESSARO_HKCU cleared.
 */
#pragma once

#include "platform/registry/registry.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace registry_testing {

/// Sets (or with nullopt, removes) an environment variable for the object's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // The previous value is saved before the change so the destructor can restore it; name_
        // keeps only the pointer, so name must outlive the object.
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (saved_) setenv(name_, saved_->c_str(), 1);
        else unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

/// Every hive inside a fresh temporary root.
class HiveTest : public ::testing::Test {
protected:
    // Uses EXPECT_EQ because gtest's ASSERT macros need a void function; on failure the test goes
    // on with the default-constructed Key that is returned.
    platform::registry::Key CreateKey(platform::registry::Hive hive, std::string_view path) {
        platform::registry::Key key;
        EXPECT_EQ(platform::registry::Key::Create(hive, path, platform::registry::Access::ReadWrite, key), ERROR_SUCCESS)
            << path;
        return key;
    }

    testing_support::TempRoot root_;
    ScopedEnv hkcu_{"TESSARO_HKCU", std::nullopt};
};

} // namespace registry_testing
