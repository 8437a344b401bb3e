#include "manager/snapin/root_factory.h"

#include "manager/snapin/root_item.h"

std::unique_ptr<CBaseNodeItem> CreateRootItem(CModel& model, bool extension) {
    return std::make_unique<CRootItem>(&model, extension);
}
