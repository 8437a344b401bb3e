#pragma once

// What the Create Folder and Create Project Structure dialogs do with the name and message they
// were given: check the name, then make the folders in one commit under the location of the node
// on which the command ran.

#include "manager/client/model.h"
#include "manager/client/remote_records.h"

#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class IcCreateFolderExecutor {
public:
    /// Checks `name` (trimmed by the caller) and creates the folders with `message`. A refused
    /// name or a failed call is shown over `owner`; answers true only when the commit was made.
    virtual bool Execute(const std::string& name, const std::string& message, QWidget* owner) = 0;
    /// The commit message proposed for `name`.
    virtual std::string DefaultMessage(const std::string& name) const = 0;

protected:
    ~IcCreateFolderExecutor() = default;
};

/// The path of the entry `name` inside the folder `parentPath` ("/" or "" is the repository top).
std::string ChildEntryPath(const std::string& parentPath, const std::string& name);

/// Creates one folder, or one folder with subfolders, named by the user. The model is not owned
/// and outlives the executor.
class CFolderCreationExecutor : public IcCreateFolderExecutor {
public:
    bool Execute(const std::string& name, const std::string& message, QWidget* owner) override;
    std::string DefaultMessage(const std::string& name) const override;

protected:
    struct Texts {
        std::uint32_t invalidName; ///< the refusal, with the name as %1
        std::uint32_t message;     ///< the proposed commit message, with the name as %1
    };
    CFolderCreationExecutor(CModel& model, RemotePermissionLocation parent, Texts texts,
                            std::vector<std::string> subfolders);
    ~CFolderCreationExecutor() = default;

private:
    CModel& model_;
    RemotePermissionLocation parent_;
    Texts texts_;
    std::vector<std::string> subfolders_;
};

/// One folder: refusal 127, proposed message 125.
class CCreateFolderExecutor final : public CFolderCreationExecutor {
public:
    CCreateFolderExecutor(CModel& model, RemotePermissionLocation parent);
    CCreateFolderExecutor(CModel& model, std::string repository, std::string path);
};

/// A project folder with "trunk", "branches" and "tags": refusal 131, proposed message 130.
class CCreateProjectExecutor final : public CFolderCreationExecutor {
public:
    CCreateProjectExecutor(CModel& model, RemotePermissionLocation parent);
    CCreateProjectExecutor(CModel& model, std::string repository, std::string path);
};
