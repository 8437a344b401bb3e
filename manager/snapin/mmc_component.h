#pragma once

// The component: one per console view. It answers the view's result-pane calls by resolving
// the node of each data object, keeps the view's toolbars, remembers the node shown in the view
// and receives the HTML view's events for the shown node's page.

#include "manager/snapin/base_node_item.h"
#include "manager/snapin/module_state.h"

#include <cstdint>

class CMMCComponentData;

/// What a node asks of the component of a view.
struct ITessaroComponent : IUnknown {
    static constexpr IID iid = platform::MakeGuid("DD1A3E69-2D00-4B8D-BD5D-99040C956859");
    /// The view's toolbar built from the toolbar resource `resourceId`; null (S_FALSE) when the
    /// view has none.
    virtual HRESULT GetToolbar(std::uint32_t resourceId, IToolbar** toolbar) = 0;
    /// Re-runs the page-loaded check on the view's HTML page.
    virtual HRESULT RefreshPage() = 0;
    /// The node whose result pane this view shows; null (S_FALSE) before the first MMCN_SHOW.
    virtual HRESULT GetShownNode(CBaseNodeItem** node) = 0;
};

class CMMCComponent final
    : public platform::ComObject<IComponent, IExtendContextMenu, IExtendPropertySheet, IExtendControlbar,
                                 IResultDataCompareEx, ITessaroComponent, IHtmlViewEvents> {
public:
    /// `data` (not owned) outlives the component: the console destroys components first.
    explicit CMMCComponent(CMMCComponentData* data);

    // IComponent
    HRESULT Initialize(IConsole2* console) override;
    HRESULT Notify(IDataObject* dataObject, MMC_NOTIFY_TYPE event, LPARAM arg, LPARAM param) override;
    HRESULT Destroy(MMC_COOKIE cookie) override;
    HRESULT QueryDataObject(MMC_COOKIE cookie, DATA_OBJECT_TYPES type, IDataObject** dataObject) override;
    HRESULT GetResultViewType(MMC_COOKIE cookie, std::string& viewType, long* viewOptions) override;
    HRESULT GetDisplayInfo(RESULTDATAITEM* item) override;
    HRESULT CompareObjects(IDataObject* first, IDataObject* second) override;

    // IExtendContextMenu
    HRESULT AddMenuItems(IDataObject* dataObject, IContextMenuCallback* callback,
                         std::uint32_t* insertionAllowed) override;
    HRESULT Command(std::int32_t commandId, IDataObject* dataObject) override;

    // IExtendPropertySheet
    HRESULT CreatePropertyPages(IPropertySheetCallback* callback, LPARAM handle, IDataObject* dataObject) override;
    HRESULT QueryPagesFor(IDataObject* dataObject) override;

    // IExtendControlbar
    HRESULT SetControlbar(IControlbar* controlbar) override;
    HRESULT ControlbarNotify(MMC_NOTIFY_TYPE event, LPARAM arg, LPARAM param) override;

    // IResultDataCompareEx
    HRESULT Compare(RDCOMPARE* compare, int* result) override;

    // ITessaroComponent
    HRESULT GetToolbar(std::uint32_t resourceId, IToolbar** toolbar) override;
    HRESULT RefreshPage() override;
    HRESULT GetShownNode(CBaseNodeItem** node) override;

    // IHtmlViewEvents
    HRESULT BeforeNavigate(const std::string& url, bool* cancel) override;
    HRESULT TitleChange(const std::string& title) override;

    CMMCComponentData* GetComponentData() { return data_; }
    IConsole2* GetConsole() { return console_.get(); }
    CBaseNodeItem* ShownNode() { return shown_; }

    /// The product's help address, opened for MMCN_SNAPINHELP and MMCN_CONTEXTHELP.
    static constexpr char kHelpUrl[] = "https://tessaro.invalid/help/server-manager";

private:
    NodeContext Context();
    void ConnectBrowser();
    void DisconnectBrowser();
    void PageTitle(const std::string& title);

    CMMCComponentData* data_;
    platform::ComPtr<IConsole2> console_;
    platform::ComPtr<IHeaderCtrl2> header_;
    platform::ComPtr<IControlbar> controlbar_;
    ToolbarMap toolbars_;
    CBaseNodeItem* shown_ = nullptr;
    platform::ComPtr<IHtmlView> browser_;
    ModuleReference reference_;
};
