#pragma once

// The hooks of a node whose result pane is an HTML page, or whose rows it orders itself.

#include "platform/base/hresult.h"

#include <string>

class CBaseNodeItem;
struct IConsole2;
struct IHtmlView;

/// A node implements this beside CBaseNodeItem when its view shows an HTML page (links and the
/// loaded notification) or when it sorts its rows itself (custom-sort flag set). The component
/// finds it on the shown node with dynamic_cast.
class IBaseNode {
public:
    virtual ~IBaseNode() = default;

    /// A link to `url` was activated on the node's page. True when the node handled it (the
    /// navigation is then cancelled). May throw Exception; the navigation is then cancelled and
    /// the failure reported. Default: false.
    virtual bool OnBeforeNavigate(const std::string& url, IConsole2* console);
    /// The node's page is complete (its title reads "loaded"); `browser` is the view, which also
    /// answers IHtmlDocument. May throw Exception (reported). Default: nothing.
    virtual void OnPageLoaded(IHtmlView* browser);
    /// Orders two rows of the node's result pane by `column`: `result` gets a negative number,
    /// 0 or a positive number. Default: E_NOTIMPL (the console then compares texts).
    virtual HRESULT CompareItems(int column, CBaseNodeItem* first, CBaseNodeItem* second, int* result);

protected:
    IBaseNode() = default;
    IBaseNode(const IBaseNode&) = default;
    IBaseNode& operator=(const IBaseNode&) = default;
};
