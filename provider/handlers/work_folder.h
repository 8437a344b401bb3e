#pragma once

// A folder of the provider's own in the repositories root, where a repository is built or taken
// apart out of every other account's reach (mode 0700). Its name starts with ".", which no
// repository name may, so it is never listed as a repository.

#include "provider/core/folder_handle.h"

#include <filesystem>
#include <string>

namespace provider {

class WorkFolder {
public:
    /// Creates "<root>/.<purpose>-<random>". Throws ProviderError when the root cannot be opened
    /// or the folder cannot be made.
    WorkFolder(const std::filesystem::path& root, const std::string& purpose);
    /// Removes the folder and whatever is still in it.
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    /// Where the repository inside is built: "<work folder>/repository" (not created here).
    std::filesystem::path Repository() const;
    /// The repositories root, open.
    int Root() const { return root_.Get(); }

    /// Moves the repository inside to `name` in the root without replacing anything there.
    /// 0 or errno (EEXIST or ENOTEMPTY when `name` exists).
    int MoveOut(const std::string& name);
    /// Moves the folder `name` of the root (never a link) inside as its repository. 0 or errno.
    int MoveIn(const std::string& name);
    /// Removes the repository inside (see RemoveTreeAt). 0 or errno.
    int RemoveRepository();

private:
    std::filesystem::path path_;
    UniqueFd root_;
    UniqueFd folder_;
    std::string name_;
};

} // namespace provider
