/*
 * Registers a root child factory that builds a Jobs node for a model.
 */
#include "manager/snapin/jobs_parts.h"

#include "manager/snapin/jobs_list_node.h"
#include "manager/snapin/root_item.h"

void InstallJobsParts() {
    CRootItem::TheChildren().jobs = [](CModel& model) { return std::make_unique<CJobsListNode>(model); };
}
