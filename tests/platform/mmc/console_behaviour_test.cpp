// Console behaviour that snap-ins rely on, driven through a small snap-in served in-process.

#include "platform/base/class_factory.h"
#include "platform/base/text_format.h"
#include "platform/mmc/headless/headless_console.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using platform::ComObject;
using platform::ComPtr;
using platform::MakeObject;

namespace {

// Class id under which SetUp registers the FakeData factory with the console, so that AddSnapin on
// it creates the fake snap-in.
constexpr CLSID kFakeClsid = platform::MakeGuid("ADA6F16B-CB33-476F-8DA8-8B60BA1E5C10");
// Cookie of the snap-in's static root node. The fake data objects carry it back through CookieOf,
// so log entries such as "show 0 1" concern this node.
constexpr MMC_COOKIE kRoot = 0;
// lParam given to the only child that FakeData inserts, so data objects for that child report
// cookie 1.
constexpr MMC_COOKIE kDoomed = 1;
// Command ids that AddMenuItems offers and Command acts on; the tests fire them through
// InvokeCommand.
constexpr int kBreak = 1;
constexpr int kDeleteDoomed = 2;

// Shared between the fixture and the fake snap-in objects, which reach it only through the global
// state pointer. log keeps the notifications in arrival order; depth counts Notify calls in
// progress and deepest keeps its highest value; root and doomed hold the handles seen on
// expansion.
struct FakeState {
    std::vector<std::string> log;
    bool messageMode = false;
    // How many more times an MMCN_SHOW of the root asks the console to select the root again.
    int reselectsOnShow = 0;
    int depth = 0;
    int deepest = 0;
    HSCOPEITEM root = 0;
    HSCOPEITEM doomed = 0;
    // Result of the menu insertion that AddMenuItems expects to be refused.
    HRESULT refusedInsertion = S_OK;
    // When not empty, GetResultViewType returns it as the view type and MMCN_SHOW attaches a
    // FakeEvents sink.
    std::string htmlAddress;
};
// Set in SetUp and cleared in TearDown; the fakes dereference it without checking, so they must
// only be called while a test runs.
FakeState* state = nullptr;

// Private format in which FakeDataObject hands out its cookie; it is registered once, during
// static initialisation.
const CLIPFORMAT cfCookie = platform::RegisterClipboardFormat("FAKE_SNAPIN_COOKIE");

// Answers only cfCookie, and only through GetDataHere into a stream the caller supplies; GetData
// always returns E_NOTIMPL.
class FakeDataObject final : public ComObject<IDataObject> {
public:
    explicit FakeDataObject(MMC_COOKIE cookie) : cookie_(cookie) {}
    HRESULT GetData(const FORMATETC&, STGMEDIUM&) override { return E_NOTIMPL; }
    HRESULT GetDataHere(const FORMATETC& format, STGMEDIUM& medium) override {
        // The format is checked first, so a request for any other format writes nothing to the
        // caller's stream.
        if (format.cfFormat != cfCookie) return DV_E_CLIPFORMAT;
        return medium.stream->Write(&cookie_, sizeof cookie_, nullptr);
    }
    HRESULT QueryGetData(const FORMATETC& format) override { return format.cfFormat == cfCookie ? S_OK : DV_E_FORMATETC; }

private:
    MMC_COOKIE cookie_;
};

// Returns -1 when the read fails or yields other than sizeof(MMC_COOKIE) bytes. A data object
// without cfCookie therefore never matches kRoot or kDoomed. memcpy is used because the vector's
// storage need not be aligned for MMC_COOKIE.
MMC_COOKIE CookieOf(IDataObject* object) {
    std::vector<std::uint8_t> bytes;
    if (FAILED(platform::ReadData(object, cfCookie, bytes)) || bytes.size() != sizeof(MMC_COOKIE)) return -1;
    MMC_COOKIE cookie;
    std::memcpy(&cookie, bytes.data(), sizeof cookie);
    return cookie;
}

// Shared by the component and the component data. Detach passes the new object's reference to the
// caller through the out pointer.
HRESULT NewDataObject(MMC_COOKIE cookie, IDataObject** object) {
    *object = MakeObject<FakeDataObject>(cookie).Detach();
    return S_OK;
}

// HTML event sink that logs each navigation as "navigate <url>" and each title as "title <text>".
// It never cancels a navigation.
class FakeEvents final : public ComObject<IHtmlViewEvents> {
public:
    HRESULT BeforeNavigate(const std::string& url, bool* cancel) override {
        state->log.push_back("navigate " + url);
        *cancel = false;
        return S_OK;
    }
    HRESULT TitleChange(const std::string& title) override {
        state->log.push_back("title " + title);
        return S_OK;
    }
};

// The per-view component. Notify logs MMCN_SHOW and MMCN_SELECT and, when an item is shown, reacts
// as FakeState directs: it selects the root again, attaches an HTML sink, or retitles a message
// view.
class FakeComponent final : public ComObject<IComponent> {
public:
    HRESULT Initialize(IConsole2* console) override {
        // Kept so that Notify can call SelectScopeItem and QueryResultView; Destroy releases it.
        console_ = ComPtr<IConsole2>(console);
        return S_OK;
    }
    HRESULT Notify(IDataObject* object, MMC_NOTIFY_TYPE event, LPARAM arg, LPARAM) override {
        const MMC_COOKIE cookie = CookieOf(object);
        // The depth is raised before any handling. A notification delivered inside SelectScopeItem
        // would therefore push deepest to 2, and SelectionsAskedForDuringShowRunAfterIt checks
        // that this never happens.
        state->deepest = std::max(state->deepest, ++state->depth);
        if (event == MMCN_SHOW) {
            // For MMCN_SHOW, arg is nonzero when the item is shown and zero when it is hidden, so
            // "show 0 0" means the root left the result pane.
            state->log.push_back(platform::Format("show %ld %ld", long(cookie), long(arg)));
            // Reacts only to the root being shown. With reselectsOnShow at 3, each reshow of the
            // root lowers it, through 2 and 1 to 0, and after that no further selection is asked
            // for.
            if (arg && cookie == kRoot && state->reselectsOnShow > 0) {
                --state->reselectsOnShow;
                console_->SelectScopeItem(state->root);
            }
            // The sink is attached during MMCN_SHOW, so titles from the loaded page can only be
            // logged after the "show 0 1" entry.
            if (arg && !state->htmlAddress.empty()) {
                ComPtr<IUnknown> view;
                console_->QueryResultView(view.put());
                if (auto html = view.As<IHtmlView>()) html->Advise(MakeObject<FakeEvents>().get());
            }
            if (arg && state->messageMode) {
                ComPtr<IUnknown> view;
                console_->QueryResultView(view.put());
                if (auto message = view.As<IMessageView>()) message->SetTitleText("Broken");
            }
        } else if (event == MMCN_SELECT) {
            // The high word of arg for MMCN_SELECT is the select flag: "select 0 1" means selected
            // and "select 0 0" means deselected.
            state->log.push_back(platform::Format("select %ld %d", long(cookie), platform::HiWord(arg)));
        }
        // Every branch falls through to this point, so the depth is restored whatever the event
        // was.
        --state->depth;
        return S_OK;
    }
    HRESULT Destroy(MMC_COOKIE) override {
        console_.reset();
        return S_OK;
    }
    HRESULT QueryDataObject(MMC_COOKIE cookie, DATA_OBJECT_TYPES, IDataObject** object) override {
        return NewDataObject(cookie, object);
    }
    HRESULT GetResultViewType(MMC_COOKIE, std::string& type, long* options) override {
        *options = 0;
        // messageMode takes priority over htmlAddress. Tests that set neither get a List view.
        type = state->messageMode ? kMessageViewType : state->htmlAddress;
        return S_OK;
    }
    HRESULT GetDisplayInfo(RESULTDATAITEM* item) override {
        item->str = "row";
        return S_OK;
    }
    HRESULT CompareObjects(IDataObject*, IDataObject*) override { return E_NOTIMPL; }

private:
    ComPtr<IConsole2> console_;
};

// Component data that also extends the context menu. Expanding the root inserts one "Doomed"
// child, and its two commands switch the view to a message view or delete that child.
class FakeData final : public ComObject<IComponentData, IExtendContextMenu> {
public:
    HRESULT Initialize(IUnknown* console) override {
        // The QueryInterface results are not checked; Notify and Command assume both pointers were
        // obtained.
        console->QueryInterface(IConsole2::iid, console_.put_void());
        console->QueryInterface(IConsoleNameSpace2::iid, names_.put_void());
        return S_OK;
    }
    HRESULT CreateComponent(IComponent** component) override {
        *component = MakeObject<FakeComponent>().Detach();
        return S_OK;
    }
    HRESULT Notify(IDataObject* object, MMC_NOTIFY_TYPE event, LPARAM arg, LPARAM param) override {
        // param is the handle of the node being expanded. SetUp checks that the recorded root
        // equals the handle AddSnapin returned.
        if (event == MMCN_EXPAND && arg && CookieOf(object) == kRoot) {
            state->root = param;
            SCOPEDATAITEM item;
            item.mask = SDI_STR | SDI_PARAM | SDI_CHILDREN;
            item.displayname = "Doomed";
            item.lParam = kDoomed;
            // None of SDI_PREVIOUS, SDI_NEXT or SDI_FIRST is set, so relativeID names the parent
            // of the new item.
            item.relativeID = param;
            const HRESULT hr = names_->InsertItem(&item);
            // InsertItem fills in ID, which Command later needs to delete the item.
            state->doomed = item.ID;
            return hr;
        }
        return S_FALSE;
    }
    HRESULT Destroy() override {
        console_.reset();
        names_.reset();
        return S_OK;
    }
    HRESULT QueryDataObject(MMC_COOKIE cookie, DATA_OBJECT_TYPES, IDataObject** object) override {
        return NewDataObject(cookie, object);
    }
    HRESULT GetDisplayInfo(SCOPEDATAITEM* item) override {
        // Decides by lParam alone: kRoot is shown as "Fake Root" and any other item as "Doomed".
        item->displayname = item->lParam == kRoot ? "Fake Root" : "Doomed";
        return S_OK;
    }
    HRESULT CompareObjects(IDataObject*, IDataObject*) override { return E_NOTIMPL; }

    HRESULT AddMenuItems(IDataObject*, IContextMenuCallback* callback, std::uint32_t*) override {
        CONTEXTMENUITEM item;
        item.strName = "&View Thing";
        item.lCommandID = 9;
        item.lInsertionPointID = CCM_INSERTIONPOINTID_PRIMARY_VIEW; // not offered to the component data
        // The test expects E_INVALIDARG here and a menu of only the two later entries.
        state->refusedInsertion = callback->AddItem(&item);
        item.strName = "&Break";
        item.lCommandID = kBreak;
        item.lInsertionPointID = CCM_INSERTIONPOINTID_PRIMARY_TOP;
        callback->AddItem(&item);
        // The item is reused, so this entry keeps the PRIMARY_TOP insertion point set for
        // "&Break".
        item.strName = "&Delete Doomed";
        item.lCommandID = kDeleteDoomed;
        callback->AddItem(&item);
        return S_OK;
    }
    HRESULT Command(std::int32_t id, IDataObject*) override {
        if (id == kBreak) {
            // messageMode must be set before the reselection, so that GetResultViewType returns
            // the message view type when the root is shown again.
            state->messageMode = true;
            return console_->SelectScopeItem(state->root);
        }
        // The true argument removes the item itself and not only its children.
        if (id == kDeleteDoomed) return names_->DeleteItem(state->doomed, true);
        return S_OK;
    }

private:
    ComPtr<IConsole2> console_;
    ComPtr<IConsoleNameSpace2> names_;
};

// SetUp points state at this test's FakeState before the console can call into the fakes.
// Expanding top makes FakeData insert "Doomed", so every test starts with the root expanded and
// both handles recorded.
class ConsoleBehaviour : public ::testing::Test {
protected:
    void SetUp() override {
        state = &fake;
        console.RegisterClass(kFakeClsid, MakeObject<platform::ClassFactory<FakeData>>());
        ASSERT_EQ(console.AddSnapin(kFakeClsid, &top), S_OK);
        console.Expand(top);
        ASSERT_EQ(fake.root, top);
    }
    void TearDown() override { state = nullptr; }

    FakeState fake;
    platform::HeadlessConsole console;
    HSCOPEITEM top = 0;
};

} // namespace

TEST_F(ConsoleBehaviour, SelectingTheShownItemAgainAsksForItsViewAnew) {
    auto& view = console.View();
    // Selecting the root first establishes the List view that the break command replaces.
    ASSERT_EQ(view.Select(top), S_OK);
    EXPECT_EQ(view.Kind(), platform::ResultViewKind::List);
    fake.log.clear();
    ASSERT_EQ(view.InvokeCommand(kBreak), S_OK);
    EXPECT_EQ(view.Kind(), platform::ResultViewKind::Message);
    EXPECT_EQ(view.Message().title, "Broken");
    // The root is deselected and hidden, then shown and selected again, so GetResultViewType is
    // asked anew while messageMode is on.
    EXPECT_EQ(fake.log, (std::vector<std::string>{"select 0 0", "show 0 0", "show 0 1", "select 0 1"}));
}

TEST_F(ConsoleBehaviour, SelectionsAskedForDuringShowRunAfterIt) {
    // Each MMCN_SHOW of the root asks for another root selection while a notification is still
    // running.
    fake.reselectsOnShow = 3;
    auto& view = console.View();
    ASSERT_EQ(view.Select(top), S_OK);
    EXPECT_EQ(fake.deepest, 1) << "no notification arrives while another is running";
    EXPECT_EQ(fake.reselectsOnShow, 0);
    EXPECT_EQ(view.Selected(), top);
    EXPECT_EQ(fake.log.back(), "select 0 1");
}

TEST_F(ConsoleBehaviour, DeletingTheSelectedItemSelectsItsParentSilently) {
    auto& view = console.View();
    // fake.doomed is set only because SetUp expanded the root.
    ASSERT_EQ(view.Select(fake.doomed), S_OK);
    fake.log.clear();
    ASSERT_EQ(view.InvokeCommand(kDeleteDoomed), S_OK);
    EXPECT_FALSE(console.Exists(fake.doomed));
    EXPECT_EQ(view.Selected(), top);
    // Only the parent is shown and selected; the console itself picks the parent without the
    // snap-in asking.
    EXPECT_EQ(fake.log, (std::vector<std::string>{"show 0 1", "select 0 1"}))
        << "the deleted item gets no notifications";
    // The only child is gone and the component inserts no result items, so the list is empty.
    EXPECT_EQ(view.Rows().size(), 0u);
}

TEST_F(ConsoleBehaviour, MenuEntriesOutsideTheAllowedInsertionPointsAreRefused) {
    auto& view = console.View();
    ASSERT_EQ(view.Select(top), S_OK);
    const auto menu = view.ContextMenu();
    EXPECT_EQ(fake.refusedInsertion, E_INVALIDARG);
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0].name, "&Break");
}

TEST_F(ConsoleBehaviour, TheHtmlViewLoadsItsAddressAndReportsTitlesToTheSnapin) {
    testing_support::TempDir folder;
    // The title carries spaces around it, which are expected to be trimmed to "loaded".
    const auto first = folder.write("first.html", "<html><head><title> loaded </title></head><body>one</body></html>");
    // The second title contains an entity, expected to be decoded to "second & last".
    const auto second = folder.write("second.html", "<title>second &amp; last</title>two");
    fake.htmlAddress = "file://" + first.string();
    auto& view = console.View();
    fake.log.clear();
    ASSERT_EQ(view.Select(top), S_OK);
    EXPECT_EQ(view.Kind(), platform::ResultViewKind::Html);
    EXPECT_NE(view.Html().html.find("one"), std::string::npos);
    const auto shown = std::find(fake.log.begin(), fake.log.end(), "show 0 1");
    ASSERT_NE(shown, fake.log.end());
    ASSERT_NE(shown + 1, fake.log.end());
    EXPECT_EQ(*(shown + 1), "title loaded") << "the title follows MMCN_SHOW, once the receiver is there";

    fake.log.clear();
    ASSERT_EQ(view.ClickLink("file://" + second.string()), S_OK);
    // A followed link is first offered to the sink, which does not cancel it, and then reports the
    // new page's title.
    EXPECT_EQ(fake.log, (std::vector<std::string>{"navigate file://" + second.string(), "title second & last"}));
    EXPECT_EQ(view.Html().location, "file://" + second.string());
    // A file: link that is followed in the view is not recorded as an external link.
    EXPECT_TRUE(view.ExternalLinks().empty());
}
