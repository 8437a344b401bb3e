#pragma once

#include "manager/client/model.h"

#include <functional>
#include <optional>
#include <string>

/// Remembers the repository a wizard's earlier attempt created, so that trying again after a
/// later step failed (setting the permissions, say) goes on from there instead of being refused
/// because the repository exists.
class RepositoryCreationGuard {
public:
    /// Runs `create` unless repository `name` was created by an earlier run. When `create` fails
    /// but the repository exists afterwards, that counts as created; the failure propagates.
    void Run(CModel& model, const std::string& name, const std::function<void()>& create);

private:
    std::optional<std::string> created_;
};
