#include "manager/snapin/repositories_parts.h"

#include "manager/snapin/repositories_list_node.h"
#include "manager/snapin/root_item.h"

void InstallRepositoriesParts() {
    CRootItem::Children& children = CRootItem::TheChildren();
    children.repositories = [](CModel& model, CRootItem& root) {
        return std::make_unique<CRepositoriesListNode>(model, root);
    };
}
