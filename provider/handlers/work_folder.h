#pragma once

// A folder of the provider's own in the repositories root, where a repository is built or taken
// apart out of every other account's reach (mode 0700). Its name starts with ".", which no
// repository name may, so it is never listed as a repository.
//
// The folder is locked (flock) while its object lives. Several provider processes may serve one
// root, so a folder nobody holds the lock of was left by a provider that died in the middle of a
// change: RecoverAbandoned finds those, lets the caller finish or undo the change from the note
// the folder keeps, and removes them.

#include "provider/core/folder_handle.h"

#include <filesystem>
#include <functional>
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
    /// Whether a repository (or what is left of one) is inside.
    bool HasRepository() const;
    /// "device:inode" of the repository inside, or of the entry `name` of the root (not
    /// followed); empty when there is none. Tells a repository moved out from a later namesake.
    std::string RepositoryIdentity() const;
    std::string IdentityOf(const std::string& name) const;

    /// "<root>/.<purpose>-<random>"'s last part: tells changes of different folders apart.
    const std::string& Name() const { return name_; }
    /// The part of the name before the random suffix, without the dot ("new", "deleting", ...).
    std::string Purpose() const;
    /// Keeps what the change is about with the folder (written whole before it is renamed into place).
    void WriteNote(const std::string& text);
    std::string Note() const;
    /// Names a folder of the root (".<something>", made after this call) that belongs to the
    /// change: RecoverAbandoned removes it with this folder.
    void WriteCompanion(const std::string& name);

    /// Calls `recover` for every work folder in `root` that no living provider holds, then removes
    /// it with whatever `recover` left inside (and its companion). Folders whose maker died before
    /// it locked them are removed. Failures to read or remove are skipped.
    static void RecoverAbandoned(const std::filesystem::path& root, const std::function<void(WorkFolder&)>& recover);

private:
    void WriteFile(const char* file, const std::string& text);
    std::string ReadFile(const char* file) const;

    struct Adopted {};
    WorkFolder(Adopted, UniqueFd root, const std::filesystem::path& rootPath, const std::string& name, UniqueFd folder);

    std::filesystem::path path_;
    UniqueFd root_;
    UniqueFd folder_;
    std::string name_;
};

} // namespace provider
