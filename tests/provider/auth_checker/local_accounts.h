#pragma once

// Throw-away local users and groups for tests that log in with real PAM: unique names,
// passwords set through chpasswd's standard input (never a command line), and everything
// removed when the object dies. Needs root.

#include "tests/provider/provider_commands.h"

#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <random>
#include <string>
#include <vector>

namespace provider_test {

class LocalAccounts {
public:
    LocalAccounts() {
        std::random_device random;
        prefix_ = "tsr-pam-" + std::to_string(random() % 1000000) + "-";
    }
    ~LocalAccounts() {
        for (const auto& user : users_) Shell("userdel -f " + Quote(user));
        for (const auto& group : groups_) Shell("groupdel " + Quote(group));
    }
    LocalAccounts(const LocalAccounts&) = delete;
    LocalAccounts& operator=(const LocalAccounts&) = delete;

    /// Makes the user `prefix + suffix` with `password`; returns its name (empty on failure,
    /// with `error` set).
    std::string AddUser(const std::string& suffix, const std::string& password, std::string& error) {
        const std::string name = prefix_ + suffix;
        Output made = Shell("useradd -M -N -s /usr/sbin/nologin " + Quote(name));
        if (made.status != 0) {
            error = made.text;
            return {};
        }
        users_.push_back(name);
        FILE* input = ::popen("chpasswd", "w");
        const bool written = input && std::fprintf(input, "%s:%s\n", name.c_str(), password.c_str()) > 0;
        if (!input || ::pclose(input) != 0 || !written) {
            error = "chpasswd failed for " + name;
            return {};
        }
        return name;
    }
    std::string AddGroup(const std::string& suffix, std::string& error) {
        const std::string name = prefix_ + suffix;
        const Output made = Shell("groupadd " + Quote(name));
        if (made.status != 0) {
            error = made.text;
            return {};
        }
        groups_.push_back(name);
        return name;
    }
    static uid_t Uid(const std::string& user) {
        const passwd* entry = ::getpwnam(user.c_str());
        return entry ? entry->pw_uid : static_cast<uid_t>(-1);
    }
    static gid_t Gid(const std::string& group) {
        const struct group* entry = ::getgrnam(group.c_str());
        return entry ? entry->gr_gid : static_cast<gid_t>(-1);
    }
    const std::string& Prefix() const { return prefix_; }

private:
    std::string prefix_;
    std::vector<std::string> users_;
    std::vector<std::string> groups_;
};

} // namespace provider_test
