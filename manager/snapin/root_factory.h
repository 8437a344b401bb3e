#pragma once

// The root node the component data starts its tree with.

#include "manager/client/model.h"
#include "manager/snapin/base_node_item.h"

#include <memory>

/// The snap-in's root node (CRootItem) for `model`; `extension` is true under the parent nodes
/// of the namespace extension. The root lives as long as the component data. Installs the parts
/// of the console that the root opens (accounts_parts.h).
std::unique_ptr<CBaseNodeItem> CreateRootItem(CModel& model, bool extension);
