#pragma once

// The "Hooks" page of a repository's property sheet: the nine Subversion hook scripts of the
// repository in three groups, bold where the repository has the hook. Edit opens the script in the
// hook editor, Remove marks the hook for deletion; nothing reaches the server before Apply, which
// writes the changed kinds in ascending order and reloads them all.

#include "manager/repository/hook_kinds.h"
#include "platform/ui/base_property_page.h"

#include <QStyledItemDelegate>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

class CModel;
class QTreeWidget;
class QTreeWidgetItem;

class CHooksPage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kPageId = 208;
    static constexpr int kSlavePageId = 268;
    static constexpr int kSlaveWarningLink = 1083;
    static constexpr int kHookList = 1040;
    static constexpr int kEditButton = 1044;
    static constexpr int kRemoveButton = 1007;
    /// The page for a standalone repository or a distributed master, and for a slave.
    static constexpr int kPlainVariant = 0;
    static constexpr int kSlaveVariant = 1;
    static constexpr const char* kSlaveHooksHelpAddress = "https://help.tessaro-server.com/kb/slave-repository-hooks";

    /// One hook kind as the page holds it between loads.
    struct HookSlot {
        /// The script; after Remove it stays here but is no longer sent.
        std::string text;
        /// Edited or removed since the last successful write of this kind.
        std::uint32_t changed = 0;
        /// The repository has (or, once applied, will have) this hook.
        std::uint32_t hasHook = 0;
    };

    /// `model` (not owned) outlives the page. `variant` is kSlaveVariant for a slave repository,
    /// which adds a warning that its hooks run besides those of the master.
    CHooksPage(CModel& model, std::string repository, int variant);

    const HookSlot& Slot(std::uint32_t kind) const { return slots_.at(kind); }
    QTreeWidget* List() const { return list_; }
    /// The row of `kind`; null before the page is created.
    QTreeWidgetItem* RowOf(std::uint32_t kind) const;
    /// Whether the row of `kind` is drawn bold (the kind has a hook).
    bool IsRowBold(std::uint32_t kind) const;

protected:
    void OnInitDialog() override;
    int OnApply() override;
    void UpdateButtonStatus() override;

private:
    /// Draws the rows of kinds that have a hook with a bold version of the list's font.
    class RowDelegate final : public QStyledItemDelegate {
    public:
        RowDelegate(const CHooksPage& page, QObject* parent) : QStyledItemDelegate(parent), page_(page) {}
        QFont FontOf(const QModelIndex& index, const QFont& listFont) const;

    protected:
        void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

    private:
        const CHooksPage& page_;
    };

    void FillList();
    void Load();
    std::optional<std::uint32_t> SelectedKind() const;
    void Repaint(std::uint32_t kind);
    void OnEdit();
    void OnRemove();

    CModel& model_;
    std::string repository_;
    std::array<HookSlot, kHookKindCount> slots_;
    QTreeWidget* list_;
    RowDelegate* delegate_;
};
