#pragma once

// What the Users, Groups, user and group nodes have in common: the model, their node type, menu
// and toolbar, and a command of their own (create, set password, edit) beside the command prompt
// and server shell of their toolbar.

#include "manager/client/model.h"
#include "manager/snapin/base_node_item.h"

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

/// What tells the four kinds of node apart.
struct AccountNodeKind {
    GUID nodeType;
    const char* typeName;
    std::uint32_t menu;
    std::uint32_t toolbar;
    /// The node's own command, which opens its dialog.
    std::int32_t command;
};

class CAccountNodeBase : public CBaseNodeItem {
public:
    /// The node's own command opens its dialog over the console's main window; 32791 and 32816
    /// start the server's shells; other ids do nothing.
    HRESULT Command(std::int32_t commandId, const NodeContext& context, DATA_OBJECT_TYPES type) override;
    GUID GetNodeType() const override { return kind_.nodeType; }
    std::string GetNodeTypeName() const override { return kind_.typeName; }
    std::uint32_t GetMenuId() const override { return kind_.menu; }
    std::vector<std::uint32_t> GetToolbarIds() const override { return {kind_.toolbar}; }

protected:
    /// `model` (not owned) outlives the node; a scope node whose content lives in the result
    /// pane, or a result row.
    CAccountNodeBase(CModel& model, const AccountNodeKind& kind, std::string name, int image);

    /// Runs the dialog of the node's own command modally over `owner`.
    virtual void RunDialog(QWidget* owner) = 0;
    /// Runs RunDialog over the console's main window, reporting a failure.
    HRESULT RunDialogGuarded(IConsole2* console);

    CModel& model_;

private:
    AccountNodeKind kind_;
};
