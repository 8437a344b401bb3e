/*
 * Asks before deleting an account and leaves removing the row to the list's refresh.
 */
#include "manager/snapin/account_node.h"

#include "manager/client/error_presentation.h"

CAccountNode::CAccountNode(CModel& model, const AccountNodeKind& kind, std::string name, int image,
                           std::uint32_t deleteQuestion)
    : CAccountNodeBase(model, kind, std::move(name), image), deleteQuestion_(deleteQuestion) {}

HRESULT CAccountNode::SetVerbs(IConsoleVerb* verbs) {
    if (!verbs) return E_POINTER;
    // Delete is the only verb this node enables.
    return verbs->SetVerbState(MMC_VERB_DELETE, ENABLED, true);
}

HRESULT CAccountNode::OnDelete(const NodeContext& context) {
    // A copy: the reference GetName returns belongs to this node, which the deletion can destroy
    // while DeleteAccount still uses the argument.
    const std::string name = GetName();
    // Any answer other than Yes, such as No, returns without deleting.
    if (::ShowMessage(MainWindow(context.console), platform::MB_YESNO | platform::MB_ICONQUESTION, deleteQuestion_, name) !=
        platform::IDYES)
        return S_OK;
    // The model's event refreshes the list, which deletes this node: nothing of it is used after.
    DeleteAccount(name);
    return S_OK;
}
