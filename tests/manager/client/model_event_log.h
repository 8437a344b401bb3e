/*
 * Records each model event as a short text line, appended in arrival order, so a test can compare
 * the whole sequence with one expected vector. The permissions callback also keeps the rule vector
 * it was given, so a test can check the rules themselves and not only their count.
 */
#pragma once

// A model listener that writes every event it hears as one line of text, for the protocol tests.

#include "manager/client/model_events.h"

#include <string>
#include <vector>

namespace model_test {

class EventLog : public IcModelEvents {
public:
    void OnRepositoryAdded(const std::string& name) override { lines.push_back("added " + name); }
    void OnRepositoryNameChanged(const std::string& oldName, const std::string& newName) override {
        lines.push_back("renamed " + oldName + " " + newName);
    }
    void OnRepositoryDeleted(const std::string& name) override { lines.push_back("deleted " + name); }
    void OnRepositoryConverted(const std::string& name) override { lines.push_back("converted " + name); }
    void OnRepositoryUpgraded(const std::string& name) override { lines.push_back("upgraded " + name); }
    void OnAuthorizationProfileChanged(const std::string& repository, std::uint32_t set) override {
        lines.push_back("profile " + repository + " " + std::to_string(set));
    }
    void OnPermissionsChanged(const RemotePermissionLocation& location, std::uint32_t set,
                              const std::vector<RemoteAccessRule>& rules) override {
        // A global location prints "<global>" in place of the repository name. For example,
        // repository "alpha", path "/docs", set 3 and two rules give "permissions alpha:/docs 3
        // 2".
        lines.push_back("permissions " + (location.IsGlobal() ? std::string("<global>") : location.repository) + ":" +
                        location.path + " " + std::to_string(set) + " " + std::to_string(rules.size()));
        // Each permissions event replaces the stored rules, so only the latest event's rules are
        // kept.
        lastRules = rules;
    }
    void OnUserCreated(const std::string& name) override { lines.push_back("user created " + name); }
    void OnUserDeleted(const std::string& name) override { lines.push_back("user deleted " + name); }
    void OnGroupCreated(const std::string& name) override { lines.push_back("group created " + name); }
    void OnGroupMembersChanged(const std::string& name) override { lines.push_back("members " + name); }
    void OnGroupDeleted(const std::string& name) override { lines.push_back("group deleted " + name); }

    // Tests compare this vector as a whole, so both the order and the exact wording of each line
    // matter.
    std::vector<std::string> lines;
    // Empty until the first permissions event arrives.
    std::vector<RemoteAccessRule> lastRules;
};

} // namespace model_test
