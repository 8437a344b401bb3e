#pragma once

// When the provider runs as root, the web server's worker processes run as an ordinary account
// (httpd refuses to serve as root). That account needs to reach the files it serves: the
// authorization and password files (read), the repositories (read and write).

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace provider {

struct WebServerAccount {
    std::string user;
    std::string group;
    gid_t gid = 0;
};

/// The account for the worker processes when the provider runs as root ("www-data", else
/// "nobody"/"nogroup"); nothing for an ordinary user, whose server runs as that user.
std::optional<WebServerAccount> WorkerAccount();

/// Gives `account`'s group what the workers need: traversal of `root` and of the folders
/// between it and the repositories folder that lie inside `root`, read access to `conf`
/// (group-inherited by new files), and, with `adjustRepositories`, read and write access to
/// everything in `repositories`. Best effort: what cannot be changed is left as it is.
void GrantWorkerAccess(const WebServerAccount& account, const std::filesystem::path& root,
                       const std::filesystem::path& conf, const std::filesystem::path& repositories,
                       bool adjustRepositories);

/// Gives `account`'s group read and write access to everything in `folder` (new folders keep
/// the group). Best effort, like GrantWorkerAccess.
void GrantWorkerAccessToTree(const WebServerAccount& account, const std::filesystem::path& folder);

} // namespace provider
