#pragma once

// A model listener that remembers the name of the last user created while it was subscribed, so
// that a window which ran Create New User can show the new account.

#include "manager/client/model_events.h"

#include <string>

class CNewUserHook final : public IcModelEvents {
public:
    void OnUserCreated(const std::string& name) override { name_ = name; }
    /// Empty until a user was created.
    const std::string& GetName() const { return name_; }

private:
    std::string name_;
};
