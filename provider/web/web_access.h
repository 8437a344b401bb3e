#pragma once

// When the provider runs as root, the web server's worker processes run as an ordinary account
// (httpd refuses to serve as root). That account needs to reach the files it serves: the
// authorization and password files (read), the repositories (read, and write where serving
// commits writes). It can write nothing else there: a repository's hooks, configuration and
// format files stay the provider's, because the account may be used by other web applications.
//
// Every change is made through open folders without following symbolic links: the account can
// change what lies below a repository's db folder while the change runs.

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace provider {

struct WebServerAccount {
    std::string user;
    std::string group;
    uid_t uid = 0;
    gid_t gid = 0;
};

/// The account for the worker processes when the provider runs as root ("www-data", else
/// "nobody"/"nogroup"); nothing for an ordinary user, whose server runs as that user.
std::optional<WebServerAccount> WorkerAccount();

/// Gives `account`'s group what the workers need: traversal of `root` and of the folders
/// between it and the repositories folder that lie inside `root`, read access to `conf`
/// (group-inherited by new files), and, with `adjustRepositories`, read access to the
/// repositories folder and the serving layout (ApplyServingLayout) for every repository in it
/// that does not have it yet (its own folder tells). Best effort: what cannot be changed is
/// left as it is.
void GrantWorkerAccess(const WebServerAccount& account, const std::filesystem::path& root,
                       const std::filesystem::path& conf, const std::filesystem::path& repositories,
                       bool adjustRepositories);

/// Gives the repository open as `repository` the serving layout: everything belongs to root and
/// `account`'s group; the group may read everything, run the hook scripts and write below `db`
/// (revisions, transactions, locks of the file system) and the lock files in `locks`; nothing
/// else is writable by it. A slave repository (its role file says so) is read-only for the
/// group throughout: the replication service writes it, clients' writes go to its master.
/// Folders keep the group for new entries. Symbolic links, files with more than one link and
/// other mounts are left alone. Best effort.
void ApplyServingLayout(const WebServerAccount& account, int repository);

} // namespace provider
