/*
 * Exercises the snap-in's component data inside the headless console: which computer it connects
 * to from the `/computer` switch or the saved stream, how saving and the dirty flag follow the
 * model's connection, the persistence interface, the extension that hangs the root under a parent
 * node and takes its machine name, and how model events are routed to the nodes. The fixture fills
 * a memory catalog and each `NewConsole` registers the snap-in factories over it. `tree` is where
 * the tests reach the model and root that a console's snap-in uses, so its checks refer to the
 * console created last. Console arguments are global and are cleared when each test ends.
 */
#include "manager/snapin/snapin_stream.h"
#include "platform/base/presenter.h"
#include "platform/mmc/console_arguments.h"
#include "platform/mmc/headless/headless_console.h"
#include "tests/manager/snapin/framework_nodes.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

using namespace framework_test;
using platform::HeadlessConsole;

namespace {

// The exact bytes `WriteSnapinStream` writes for a computer name, used both to build documents and
// as the expected saved stream.
std::vector<std::uint8_t> SavedStream(const std::string& computer) {
    auto stream = platform::MakeMemoryStream();
    WriteSnapinStream(stream.get(), computer);
    return stream->bytes();
}

// A saved console document with one standalone snap-in item whose stream names `computer`.
platform::ConsoleDocument DocumentNaming(const std::string& computer) {
    platform::ConsoleDocumentItem item;
    item.clsid = CLSID_MMCStandaloneData;
    item.name = "Tessaro Server Manager";
    item.hasStream = true;
    item.stream = SavedStream(computer);
    return platform::ConsoleDocument{{item}};
}

class SnapinConsole : public ::testing::Test {
protected:
    SnapinConsole() {
        // The standalone snap-in and the extension share one about class; the extension is
        // registered under both parent node types.
        catalog.Add({CLSID_MMCStandaloneData, "Tessaro Server Manager", CLSID_MMCExtensionAbout, true});
        catalog.Add({CLSID_MMCExtensionData, "Tessaro Server Manager Extension", CLSID_MMCExtensionAbout, false});
        catalog.AddExtension(kCompManagerNodeType, CLSID_MMCExtensionData);
        catalog.AddExtension(kServerManagerNodeType, CLSID_MMCExtensionData);
    }
    // Clears the global switches so they do not carry over into the next test.
    ~SnapinConsole() override { platform::SetConsoleArguments({}); }

    std::unique_ptr<HeadlessConsole> NewConsole() {
        auto console = std::make_unique<HeadlessConsole>(&catalog);
        // Each console registers its own factory for all three classes.
        for (const CLSID& clsid : {CLSID_MMCStandaloneData, CLSID_MMCExtensionData, CLSID_MMCExtensionAbout})
            console->RegisterClass(clsid, SnapinFactory(clsid));
        return console;
    }

    testing_support::TempRoot root;
    platform::RecordingPresenter presenter;
    platform::MemorySnapinCatalog catalog;
    TestTree tree;
};

// A `/computer` switch, written either as "=name" or with the name as the next argument and
// matched without regard to case, overrides the document's computer; "/computers" is no match, and
// of two switches the first wins.
TEST_F(SnapinConsole, TheComputerSwitchWinsOverTheDocument) {
    struct Case {
        std::vector<std::string> arguments;
        std::string expected;
    } cases[] = {
        {{"tessaro-console", "/computer=SRV1"}, "SRV1"},
        {{"tessaro-console", "/COMPUTER", "SRV2"}, "SRV2"},
        {{"tessaro-console", "/computers=X"}, "DOC"},
        {{"tessaro-console", "/Computer=srv3", "/computer=SRV4"}, "srv3"},
        {{"tessaro-console"}, "DOC"},
    };
    for (const auto& c : cases) {
        platform::SetConsoleArguments(c.arguments);
        // Opening a saved document.
        auto console = NewConsole();
        std::vector<std::string> problems;
        ASSERT_EQ(console->OpenDocument(DocumentNaming("DOC"), problems), S_OK);
        EXPECT_TRUE(problems.empty());
        ASSERT_TRUE(tree.model);
        EXPECT_EQ(tree.model->GetServerName(), c.expected) << c.arguments.back();
        // Even when the switch overrides the stored computer, the freshly opened document counts
        // as unchanged.
        EXPECT_FALSE(console->IsDirty());

        // A new console: the switch's computer, else the local one.
        auto fresh = NewConsole();
        ASSERT_EQ(fresh->AddSnapin(CLSID_MMCStandaloneData), S_OK);
        // A new console with no switch connects to the local computer, which shows as an empty
        // server name; a new snap-in leaves the console dirty.
        EXPECT_EQ(tree.model->GetServerName(), c.expected == "DOC" ? "" : c.expected) << c.arguments.back();
        EXPECT_TRUE(fresh->IsDirty());
    }
}

TEST_F(SnapinConsole, ASavedDocumentReopensOnTheSameComputer) {
    platform::ConsoleDocument saved;
    {
        auto console = NewConsole();
        ASSERT_EQ(console->AddSnapin(CLSID_MMCStandaloneData), S_OK);
        std::string error;
        ASSERT_EQ(console->SaveDocument(saved, true, error), S_OK) << error;
        EXPECT_EQ(saved.items.at(0).stream, SavedStream("")); // local: count 2, terminator
        EXPECT_FALSE(console->IsDirty());

        // Connecting elsewhere marks the document changed.
        tree.model->Connect("SRV-A", true);
        EXPECT_TRUE(console->IsDirty());
        ASSERT_EQ(console->SaveDocument(saved, true, error), S_OK) << error;
        EXPECT_EQ(saved.items.at(0).stream, SavedStream("SRV-A"));
        // Reconnecting to the same computer (a refresh) leaves the document as it was.
        tree.model->Connect("srv-a", true);
        EXPECT_FALSE(console->IsDirty());
    }
    auto reopened = NewConsole();
    std::vector<std::string> problems;
    ASSERT_EQ(reopened->OpenDocument(saved, problems), S_OK);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(tree.model->GetServerName(), "SRV-A");
    EXPECT_FALSE(reopened->IsDirty());
}

TEST_F(SnapinConsole, ADocumentOfAnotherVersionDoesNotLoad) {
    auto document = DocumentNaming("SRV1");
    // The stream's first byte is changed to 2, so the stream no longer matches the version the
    // snap-in writes.
    document.items[0].stream[0] = 2;
    auto console = NewConsole();
    std::vector<std::string> problems;
    // The result is not checked; the failure shows as one recorded problem and a single top node
    // of kind `Unavailable`.
    console->OpenDocument(document, problems);
    ASSERT_EQ(problems.size(), 1u);
    const auto top = console->Children(console->RootItem());
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(console->ScopeItem(top[0])->kind, platform::ScopeItemKind::Unavailable);
}

TEST_F(SnapinConsole, ThePersistedStateAnswersItsInterface) {
    platform::ComPtr<IPersistStreamInit> persist;
    // The persistence object is created straight from the factory, with no console around it.
    ASSERT_EQ(SnapinFactory(CLSID_MMCStandaloneData)->CreateInstance(nullptr, IPersistStreamInit::iid, persist.put_void()),
              S_OK);
    CLSID clsid;
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_MMCStandaloneData);
    // `S_FALSE` from `IsDirty` means clean; after `Connect` it returns `S_OK`.
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    tree.model->Connect("SRV12", true);
    std::uint64_t size = 0;
    EXPECT_EQ(persist->GetSizeMax(&size), S_OK);
    // For "SRV12": two 4-byte fields, 10 bytes for its five UTF-16 units and 2 for the terminator,
    // 20 bytes in all.
    EXPECT_EQ(size, 4u + 4u + 10u + 2u);
    EXPECT_EQ(persist->IsDirty(), S_OK);
    auto stream = platform::MakeMemoryStream();
    EXPECT_EQ(persist->Save(stream.get(), false), S_OK);
    // Saving with the clear-dirty flag false keeps the object dirty, and the written size matches
    // `GetSizeMax`.
    EXPECT_EQ(persist->IsDirty(), S_OK);
    EXPECT_EQ(stream->bytes().size(), size);
    EXPECT_EQ(persist->Load(nullptr), E_POINTER);
    EXPECT_EQ(persist->Save(nullptr, true), E_POINTER);
    // A failed load leaves the model where it was.
    auto bad = platform::MakeMemoryStream({1, 0, 0, 0, 1, 0, 0, 0});
    EXPECT_EQ(persist->Load(bad.get()), E_FAIL);
    EXPECT_EQ(tree.model->GetServerName(), "SRV12");

    // The extension keeps no document.
    platform::ComPtr<IUnknown> extension;
    ASSERT_EQ(SnapinFactory(CLSID_MMCExtensionData)->CreateInstance(nullptr, IUnknown::iid, extension.put_void()), S_OK);
    // The extension exposes `IComponentData` but no `IPersistStreamInit`, so it saves nothing into
    // the document.
    EXPECT_FALSE(extension.As<IPersistStreamInit>());
    EXPECT_TRUE(extension.As<IComponentData>());
}

TEST_F(SnapinConsole, TheExtensionHangsTheRootUnderEitherParentForItsComputer) {
    for (const GUID& parentType : {kCompManagerNodeType, kServerManagerNodeType}) {
        auto console = NewConsole();
        HSCOPEITEM parent = 0;
        // The parent node supplies "REMOTE1" as its machine name; expanding it makes the extension
        // connect there and add the tree's root, "Test Root", beneath it.
        ASSERT_EQ(console->AddParentNode(parentType, "REMOTE1", &parent), S_OK);
        ASSERT_EQ(console->Expand(parent), S_OK);
        ASSERT_TRUE(tree.model);
        EXPECT_EQ(tree.model->GetServerName(), "REMOTE1");
        const HSCOPEITEM server = console->FindChild(parent, "Test Root");
        ASSERT_NE(server, 0);
        // The root node records the handle of the scope item it was inserted as.
        EXPECT_EQ(tree.root->GetScopeItemHandle(), server);
        // The server node works as in the standalone console.
        ASSERT_EQ(console->Expand(server), S_OK);
        EXPECT_NE(console->FindChild(server, "Items"), 0);
        EXPECT_TRUE(presenter.entries().empty());
    }
}

TEST_F(SnapinConsole, TheExtensionKeepsTheLastNameWhenTheParentOffersNone) {
    // Feeds the extension item parent data objects directly: a usable name replaces the stored
    // one, while a missing name, one of 256 characters or one with a line break leaves "SRV7" in
    // place.
    CExtensionItem item(kCompManagerNodeType);
    auto named = platform::MakeObject<platform::SimpleDataObject>();
    named->Set(MMC_SNAPIN_MACHINE_NAME, platform::StringToUtf16Bytes("SRV7"));
    item.SetParentData(named.get());
    EXPECT_EQ(item.GetComputerName(), "SRV7");
    auto unnamed = platform::MakeObject<platform::SimpleDataObject>();
    item.SetParentData(unnamed.get());
    EXPECT_EQ(item.GetComputerName(), "SRV7");
    // A name beyond 255 characters does not fit the parent's buffer and is not taken.
    auto tooLong = platform::MakeObject<platform::SimpleDataObject>();
    tooLong->Set(MMC_SNAPIN_MACHINE_NAME, platform::StringToUtf16Bytes(std::string(256, 'x')));
    item.SetParentData(tooLong.get());
    EXPECT_EQ(item.GetComputerName(), "SRV7");
    auto hostile = platform::MakeObject<platform::SimpleDataObject>();
    hostile->Set(MMC_SNAPIN_MACHINE_NAME, platform::StringToUtf16Bytes("SRV\n-oProxyCommand=x"));
    item.SetParentData(hostile.get());
    EXPECT_EQ(item.GetComputerName(), "SRV7");

    NodeContext context;
    std::string type;
    // Starts at -1 so the call below would visibly change it; `S_FALSE` asks for the console's
    // default view.
    long options = -1;
    EXPECT_EQ(item.GetResultViewType(type, options), S_FALSE);
    ToolbarMap toolbars;
    // Select and button clicks are accepted and ignored; any other control bar event returns
    // `E_UNEXPECTED`.
    EXPECT_EQ(item.ControlbarNotify(nullptr, nullptr, toolbars, MMCN_SELECT, 0, 0, context, CCT_SCOPE), S_OK);
    EXPECT_EQ(item.ControlbarNotify(nullptr, nullptr, toolbars, MMCN_BTN_CLICK, 0, 0, context, CCT_SCOPE), S_OK);
    EXPECT_EQ(item.ControlbarNotify(nullptr, nullptr, toolbars, MMCN_SHOW, 0, 0, context, CCT_SCOPE), E_UNEXPECTED);
    EXPECT_EQ(item.Notify(MMCN_SELECT, 0, 0, nullptr, nullptr, CCT_SCOPE), S_FALSE);
}

// The model-event table: which node hears each event, and which events update the views.
TEST_F(SnapinConsole, ModelEventsReachTheNodesOfTheTable) {
    auto console = NewConsole();
    HSCOPEITEM top = 0;
    ASSERT_EQ(console->AddSnapin(CLSID_MMCStandaloneData, &top), S_OK);
    TestRoot& root = *tree.root;
    TestModel& model = *tree.model;

    // Before the root is expanded the list nodes are absent: their events are ignored.
    model.Raise([](IcModelEvents& l) { l.OnUserCreated("ann"); });
    // Until the root is expanded the list nodes are not in the tree, so this event reaches no
    // list.
    EXPECT_TRUE(root.people.changes.empty());

    ASSERT_EQ(console->View().Select(top), S_OK); // a view with a component, for the view updates
    ASSERT_EQ(console->Expand(top), S_OK);
    std::string error;
    platform::ConsoleDocument saved;
    // Saving clears the dirty flag, so each case below starts from a clean document.
    ASSERT_EQ(console->SaveDocument(saved, true, error), S_OK);

    enum Who { None, Root, Items, People, Teams };
    RemotePermissionLocation location;
    const std::vector<RemoteAccessRule> rules;
    // One row of the routing table: the event, how it is raised, the one node that hears it,
    // whether views update and whether the root also hears it for its counts.
    struct Case {
        ModelEventSlot slot;
        std::function<void(IcModelEvents&)> raise;
        Who who;
        bool updatesViews;
        bool rootCounts = false; ///< the root hears it too, for the counts on its page
    } cases[] = {
        {ModelEventSlot::RepositoryAdded, [](IcModelEvents& l) { l.OnRepositoryAdded("r"); }, Items, true},
        {ModelEventSlot::RepositoryNameChanged, [](IcModelEvents& l) { l.OnRepositoryNameChanged("r", "s"); }, None, false},
        {ModelEventSlot::RepositoryDeleted, [](IcModelEvents& l) { l.OnRepositoryDeleted("r"); }, Items, true},
        {ModelEventSlot::RepositoryConverted, [](IcModelEvents& l) { l.OnRepositoryConverted("r"); }, Items, false},
        {ModelEventSlot::RepositoryUpgraded, [](IcModelEvents& l) { l.OnRepositoryUpgraded("r"); }, Items, false},
        {ModelEventSlot::AuthorizationProfileChanged,
         [](IcModelEvents& l) { l.OnAuthorizationProfileChanged("r", 2); }, Items, false},
        {ModelEventSlot::PermissionsChanged,
         [&](IcModelEvents& l) { l.OnPermissionsChanged(location, 0, rules); }, Items, false},
        {ModelEventSlot::UserCreated, [](IcModelEvents& l) { l.OnUserCreated("u"); }, People, true, true},
        {ModelEventSlot::UserDeleted, [](IcModelEvents& l) { l.OnUserDeleted("u"); }, People, true, true},
        {ModelEventSlot::GroupCreated, [](IcModelEvents& l) { l.OnGroupCreated("g"); }, Teams, true, true},
        {ModelEventSlot::GroupMembersChanged, [](IcModelEvents& l) { l.OnGroupMembersChanged("g"); }, None, false},
        {ModelEventSlot::GroupDeleted, [](IcModelEvents& l) { l.OnGroupDeleted("g"); }, Teams, true, true},
        {ModelEventSlot::ServerSettingsChanged, [](IcModelEvents& l) { l.OnServerSettingsChanged(); }, Root, false},
        // Raised by connecting elsewhere (below), so that the document's computer changes.
        {ModelEventSlot::ServerChanged, nullptr, Root, false},
        {ModelEventSlot::UpdateInfoChanged, [](IcModelEvents& l) { l.OnUpdateInfoChanged(); }, None, true},
    };
    // Each case first clears every node's record of changes and remembers the view-update count,
    // so the checks below see this event alone.
    for (const auto& c : cases) {
        root.changes.clear();
        root.items.changes.clear();
        root.people.changes.clear();
        root.teams.changes.clear();
        const int viewChanges = root.viewChanges;
        if (c.raise) model.Raise(c.raise);
        else model.Connect("ELSEWHERE", true);
        const std::vector<ModelEventSlot> heard{c.slot}, none;
        // For the user and group cases the root hears the event alongside the list node.
        EXPECT_EQ(root.changes, c.who == Root || c.rootCounts ? heard : none) << int(c.slot);
        EXPECT_EQ(root.items.changes, c.who == Items ? heard : none) << int(c.slot);
        EXPECT_EQ(root.people.changes, c.who == People ? heard : none) << int(c.slot);
        EXPECT_EQ(root.teams.changes, c.who == Teams ? heard : none) << int(c.slot);
        EXPECT_EQ(root.viewChanges - viewChanges, c.updatesViews ? 1 : 0) << int(c.slot);
        // Only a change of computer marks the document changed.
        EXPECT_EQ(console->IsDirty(), c.slot == ModelEventSlot::ServerChanged) << int(c.slot);
        // Saving after each case clears the dirty flag that the server change set, before the last
        // case runs.
        console->SaveDocument(saved, true, error);
    }
    EXPECT_TRUE(presenter.entries().empty());
}

TEST_F(SnapinConsole, AFailingTreeReactionIsShownAndNotRaisedToTheModel) {
    auto console = NewConsole();
    HSCOPEITEM top = 0;
    ASSERT_EQ(console->AddSnapin(CLSID_MMCStandaloneData, &top), S_OK);
    ASSERT_EQ(console->Expand(top), S_OK);
    // The people list now throws when it hears a change.
    tree.root->people.throwOnChange = true;

    struct Listener : IcModelEvents {
        int users = 0;
        void OnUserCreated(const std::string&) override { ++users; }
    } later;
    // Subscribed after the tree, so this listener is notified later than the failing list.
    tree.model->Subscribe(&later);
    // The model does not see the exception, the later listener still hears the event, and the user
    // sees one message.
    EXPECT_NO_THROW(tree.model->Raise([](IcModelEvents& l) { l.OnUserCreated("ann"); }));
    EXPECT_EQ(later.users, 1);
    ASSERT_EQ(presenter.count(), 1u);
    EXPECT_EQ(presenter.last().text, "The list cannot be read.");
    tree.model->Unsubscribe(&later);
}

} // namespace
