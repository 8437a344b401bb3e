#pragma once

// The objects through which snap-ins reach the headless console. Each refers to the console
// through a shared link that the console cuts when it goes away, and to views and snap-in
// instances by id, so a snap-in that keeps a reference too long gets E_UNEXPECTED instead of
// reaching freed memory.

#include "platform/html/html_document_interface.h"
#include "platform/mmc/headless/headless_console.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

struct ConsoleLink {
    HeadlessConsole* console = nullptr;
};

/// The number of cells of `width` pixels in an encoded strip (PNG or BMP); 1 when the picture's
/// width cannot be read.
int StripCellCount(const std::vector<std::uint8_t>& data, int width);

/// IConsole2 with IConsoleNameSpace2, IResultData and IHeaderCtrl2, for one snap-in instance in
/// one view (view 0: the component data's console, which has no result pane).
class ConsoleObject final
    : public ComObject<IConsole2, IConsoleNameSpace2, IResultData, IHeaderCtrl2> {
public:
    ConsoleObject(std::shared_ptr<ConsoleLink> link, int owner, int view);

    // IConsole2
    HRESULT SetHeader(IHeaderCtrl2* header) override;
    HRESULT QueryResultView(IUnknown** view) override;
    HRESULT QueryScopeImageList(IImageList** images) override;
    HRESULT QueryResultImageList(IImageList** images) override;
    HRESULT UpdateAllViews(IDataObject* dataObject, LPARAM data, LPARAM hint) override;
    HRESULT MessageBox(const char* text, const char* title, std::uint32_t style, int* result) override;
    HRESULT QueryConsoleVerb(IConsoleVerb** verbs) override;
    HRESULT SelectScopeItem(HSCOPEITEM item) override;
    HRESULT GetMainWindow(WindowHandle* window) override;
    HRESULT Expand(HSCOPEITEM item, bool expand) override;
    HRESULT SetStatusText(const char* text) override;

    // IConsoleNameSpace2
    HRESULT InsertItem(SCOPEDATAITEM* item) override;
    HRESULT DeleteItem(HSCOPEITEM item, bool deleteThis) override;
    HRESULT SetItem(SCOPEDATAITEM* item) override;
    HRESULT GetItem(SCOPEDATAITEM* item) override;
    HRESULT GetChildItem(HSCOPEITEM item, HSCOPEITEM* child, MMC_COOKIE* cookie) override;
    HRESULT GetNextItem(HSCOPEITEM item, HSCOPEITEM* next, MMC_COOKIE* cookie) override;
    HRESULT GetParentItem(HSCOPEITEM item, HSCOPEITEM* parent, MMC_COOKIE* cookie) override;
    HRESULT Expand(HSCOPEITEM item) override;

    // IResultData
    HRESULT InsertItem(RESULTDATAITEM* item) override;
    HRESULT DeleteItem(HRESULTITEM item, int column) override;
    HRESULT FindItemByLParam(LPARAM lParam, HRESULTITEM* item) override;
    HRESULT DeleteAllRsltItems() override;
    HRESULT SetItem(RESULTDATAITEM* item) override;
    HRESULT GetItem(RESULTDATAITEM* item) override;
    HRESULT GetNextItem(RESULTDATAITEM* item) override;
    HRESULT ModifyItemState(int index, HRESULTITEM item, std::uint32_t add, std::uint32_t remove) override;
    HRESULT UpdateItem(HRESULTITEM item) override;
    HRESULT Sort(int column, std::uint32_t options, LPARAM userParam) override;
    HRESULT SetDescBarText(const char* text) override;

    // IHeaderCtrl2
    HRESULT InsertColumn(int column, const char* title, int format, int width) override;
    HRESULT DeleteColumn(int column) override;
    HRESULT SetColumnText(int column, const char* title) override;
    HRESULT GetColumnText(int column, std::string& title) override;
    HRESULT SetColumnWidth(int column, int width) override;
    HRESULT GetColumnWidth(int column, int* width) override;

private:
    HeadlessConsole* Console() const { return link_->console; }
    /// This object's view, or (for the component data's console) the active view.
    HeadlessView* TargetView() const;
    /// This object's own view only (null for the component data's console).
    HeadlessView* OwnView() const;
    HeadlessView::Row* RowFor(HeadlessView& view, const RESULTDATAITEM& item, bool ownOnly);
    MMC_COOKIE ScopeCookie(HSCOPEITEM item) const;

    std::shared_ptr<ConsoleLink> link_;
    int owner_;
    int view_;
    std::string text_; // the last text handed out by GetItem
};

class VerbObject final : public ComObject<IConsoleVerb> {
public:
    VerbObject(std::shared_ptr<ConsoleLink> link, int view);
    HRESULT GetVerbState(MMC_CONSOLE_VERB verb, MMC_BUTTON_STATE state, bool* value) override;
    HRESULT SetVerbState(MMC_CONSOLE_VERB verb, MMC_BUTTON_STATE state, bool value) override;
    HRESULT SetDefaultVerb(MMC_CONSOLE_VERB verb) override;
    HRESULT GetDefaultVerb(MMC_CONSOLE_VERB* verb) override;

private:
    HeadlessView* View() const;
    std::shared_ptr<ConsoleLink> link_;
    int view_;
};

class ImageListObject final : public ComObject<IImageList> {
public:
    HRESULT ImageListSetIcon(std::span<const std::uint8_t> icon, long index) override;
    HRESULT ImageListSetStrip(std::span<const std::uint8_t> smallStrip, std::span<const std::uint8_t> largeStrip,
                              long start, COLORREF mask) override;
    const ImageTable& Images() const { return images_; }

private:
    ImageTable images_;
};

class ToolbarObject final : public ComObject<IToolbar> {
public:
    ToolbarObject(std::shared_ptr<ConsoleLink> link, int view, int owner, IExtendControlbar* extension);
    HRESULT AddBitmap(int count, std::span<const std::uint8_t> bitmap, int width, int height, COLORREF mask) override;
    HRESULT AddButtons(int count, const MMCBUTTON* buttons) override;
    HRESULT InsertButton(int index, const MMCBUTTON* button) override;
    HRESULT DeleteButton(int index) override;
    HRESULT GetButtonState(int commandId, MMC_BUTTON_STATE state, bool* value) override;
    HRESULT SetButtonState(int commandId, MMC_BUTTON_STATE state, bool value) override;

    ToolbarInfo Info() const;
    int owner() const { return owner_; }
    /// Valid while the owner's component lives in the view.
    IExtendControlbar* extension() const { return extension_; }
    void Disconnect() { extension_ = nullptr; }

private:
    void Changed();
    std::shared_ptr<ConsoleLink> link_;
    int view_;
    int owner_;
    IExtendControlbar* extension_;
    std::vector<ToolbarButtonInfo> buttons_;
    std::vector<ImageRef> images_;
};

class ControlbarObject final : public ComObject<IControlbar> {
public:
    ControlbarObject(std::shared_ptr<ConsoleLink> link, int view, int owner);
    HRESULT Create(MMC_CONTROL_TYPE type, IExtendControlbar* extension, IUnknown** control) override;
    HRESULT Attach(MMC_CONTROL_TYPE type, IUnknown* control) override;
    HRESULT Detach(IUnknown* control) override;
    /// Forgets every toolbar it created (the view goes away or the component is destroyed).
    void Shutdown();

private:
    ComPtr<ToolbarObject> Find(IUnknown* control) const;
    std::shared_ptr<ConsoleLink> link_;
    int view_;
    int owner_;
    std::vector<ComPtr<ToolbarObject>> created_;
};

class MessageViewObject final : public ComObject<IMessageView> {
public:
    MessageViewObject(std::shared_ptr<ConsoleLink> link, int view);
    HRESULT SetTitleText(const char* title) override;
    HRESULT SetBodyText(const char* body) override;
    HRESULT SetIcon(IconIdentifier icon) override;
    HRESULT Clear() override;

private:
    HeadlessView* View() const;
    std::shared_ptr<ConsoleLink> link_;
    int view_;
};

/// The HTML view and its document (IHtmlView::GetTitle and IHtmlDocument::GetTitle are one).
class HtmlViewObject final : public ComObject<IHtmlView, IHtmlDocument> {
public:
    HtmlViewObject(std::shared_ptr<ConsoleLink> link, int view);
    HRESULT SetHtml(const std::string& html, const std::string& baseUrl) override;
    HRESULT GetHtml(std::string& html) override;
    HRESULT GetTitle(std::string& title) override;
    HRESULT GetLocation(std::string& url) override;
    HRESULT Navigate(const std::string& url) override;
    HRESULT Advise(IHtmlViewEvents* events) override;

    HRESULT HasElement(const std::string& id) override;
    HRESULT GetClassName(const std::string& id, std::string& className) override;
    HRESULT SetClassName(const std::string& id, const std::string& className) override;
    HRESULT GetInnerText(const std::string& id, std::string& text) override;
    HRESULT SetInnerText(const std::string& id, const std::string& text) override;
    HRESULT CallFunction(const std::string& name, const std::vector<std::string>& arguments) override;

private:
    HeadlessView* View() const;
    /// The view showing an HTML document; null when there is none.
    HeadlessView* HtmlView() const;
    /// Runs `edit` on the document and shows the result when it changed anything.
    template <class Edit>
    HRESULT EditDocument(Edit edit);
    std::shared_ptr<ConsoleLink> link_;
    int view_;
};

/// Collects the entries of one contributor to a context menu.
class MenuCallback final : public ComObject<IContextMenuCallback> {
public:
    MenuCallback(std::vector<MenuEntry>* entries, int source, std::uint32_t allowed);
    HRESULT AddItem(const CONTEXTMENUITEM* item) override;
    /// Stops collecting (the snap-in may keep the object; later calls answer E_UNEXPECTED).
    void Close() { entries_ = nullptr; }

private:
    std::vector<MenuEntry>* entries_;
    int source_;
    std::uint32_t allowed_;
    std::vector<std::uint32_t> submenus_;
};

} // namespace platform
