#pragma once

// A repository of the server under the Repositories node: its description record (type,
// revisions, format, replication role, active authorization profile), its row texts, its
// folders below it, and its own commands: properties, hooks, rename, delete, format upgrade,
// conversion between FSFS and HALYX.

#include "manager/snapin/repository_node.h"

class CRepositoryRootNode final : public CRepositoryNode {
public:
    static constexpr std::int32_t kUpgradeFormat = 32804;
    static constexpr std::int32_t kManageHooks = 32805;
    static constexpr std::int32_t kManageDelegation = 32811;
    static constexpr std::int32_t kConvertToHalyx = 32812;
    static constexpr std::int32_t kConvertToFsfs = 32813;
    static constexpr std::int32_t kConsistencyCheck = 32814;
    static constexpr std::int32_t kExportSeed = 32815;
    static constexpr std::int32_t kBackup = 32817;

    CRepositoryRootNode(CModel& model, CRootItem& root, RemoteRepositoryInfo record);

    const RemoteRepositoryInfo& GetRecord() const { return record_; }
    const std::string& GetName() const { return GetLocation().repository; }
    const std::string& GetRevisionsText() const { return revisionsText_; }
    CRepositoryRootNode& GetRepositoryNode() override { return *this; }

    /// Reads the description again, takes its state, reloads the folders and sets the image.
    void Reload(IConsole2* console);

    std::uint32_t GetMenuId() const override { return 110; }
    void UpdateMenuState(std::int32_t commandId, std::string& text, std::uint32_t& state) override;
    std::string GetResultPaneColumnText(int column) override;
    HRESULT SetVerbs(IConsoleVerb* verbs) override;
    HRESULT OnRefresh(const NodeContext& context) override;
    HRESULT OnRename(const NodeContext& context, const std::string& newName) override;
    HRESULT OnDelete(const NodeContext& context) override;
    HRESULT Command(std::int32_t commandId, const NodeContext& context, DATA_OBJECT_TYPES type) override;

protected:
    int ImageFor(bool inheritedOnly) const override;
    void OpenSecurity(QWidget* owner) override;

private:
    void TakeRecord(RemoteRepositoryInfo record);
    void OpenProperties(int page, QWidget* owner);
    void UpgradeFormat(QWidget* owner);
    void ConvertToHalyx(QWidget* owner);
    void ConvertToFsfs(QWidget* owner);
    void Backup(QWidget* owner);
    void CheckConsistency(QWidget* owner);
    void ExportSeed(QWidget* owner);

    RemoteRepositoryInfo record_;
    std::string revisionsText_;
};
