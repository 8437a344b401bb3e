/*
 * Default hooks: links unhandled, page load ignored, sorting left to console.
 */
#include "manager/snapin/base_node.h"

bool IBaseNode::OnBeforeNavigate(const std::string&, IConsole2*) { return false; }

void IBaseNode::OnPageLoaded(IHtmlView*) {}

HRESULT IBaseNode::CompareItems(int, CBaseNodeItem*, CBaseNodeItem*, int*) { return E_NOTIMPL; }
