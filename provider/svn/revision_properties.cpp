/*
 * Reads and writes revision properties through libsvn_fs on a repository opened with libsvn_repos,
 * bypassing the revprop hooks. Each call builds its own Pool and opens the repository again, and
 * every libsvn error goes through Check.
 */
#include "provider/svn/revision_properties.h"

#include "provider/svn/libsvn_support.h"

#include <svn_fs.h>
#include <svn_repos.h>
#include <svn_string.h>

namespace provider::svn {

namespace {

// The repository and its file system are allocated in the caller's pool, so the returned handle is
// valid only while that pool lives.
svn_fs_t* OpenFileSystem(const std::filesystem::path& repository, apr_pool_t* pool) {
    svn_repos_t* repos = nullptr;
    Check(svn_repos_open3(&repos, repository.c_str(), nullptr, pool, pool));
    return svn_repos_fs(repos);
}

} // namespace

std::optional<std::string> GetRevisionProperty(const std::filesystem::path& repository, std::uint64_t revision,
                                               const std::string& name) {
    Pool pool;
    svn_string_t* value = nullptr;
    // TRUE asks libsvn to refresh the revision properties from disk rather than serve a cached
    // value.
    Check(svn_fs_revision_prop2(&value, OpenFileSystem(repository, pool), static_cast<svn_revnum_t>(revision),
                                name.c_str(), TRUE, pool, pool));
    // A null value means the property is not set on that revision.
    if (!value) return std::nullopt;
    return std::string(value->data, value->len);
}

void SetRevisionProperty(const std::filesystem::path& repository, std::uint64_t revision, const std::string& name,
                         const std::optional<std::string>& value) {
    Pool pool;
    // A null value passed to libsvn deletes the property, which is how nullopt becomes a deletion.
    const svn_string_t* text = value ? svn_string_ncreate(value->data(), value->size(), pool) : nullptr;
    // Passing nullptr as the expected old value skips libsvn's check of the current value before
    // the change.
    Check(svn_fs_change_rev_prop2(OpenFileSystem(repository, pool), static_cast<svn_revnum_t>(revision), name.c_str(),
                                  nullptr, text, pool));
}

} // namespace provider::svn
