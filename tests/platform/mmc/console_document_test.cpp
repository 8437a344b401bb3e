/*
 * Exercises the console document format: a JSON text marked with a format name and a version,
 * holding an ordered list of snap-in and parent-node items whose streams travel as base64. One
 * test checks that every item survives a write and read in order, another that malformed texts
 * fail with an error and leave the target untouched, and the last that files are saved and loaded
 * with errors that name the path.
 */
#include "platform/mmc/headless/console_document.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Three items in a fixed order: a snap-in with a stream, a parent node with a computer name, and a
// snap-in without a stream. The stream holds zero and high bytes, so it must be kept as bytes and
// not as text.
platform::ConsoleDocument SampleDocument() {
    platform::ConsoleDocument document;
    platform::ConsoleDocumentItem snapin;
    snapin.clsid = platform::MakeGuid("F4B5753D-6E68-42F3-A005-A03A1CF337CD");
    snapin.name = "Sample";
    snapin.hasStream = true;
    snapin.stream = {0, 1, 2, 0xFF, 0xFE, 'a'};
    document.items.push_back(snapin);
    platform::ConsoleDocumentItem parent;
    parent.kind = platform::ConsoleDocumentItem::Kind::ParentNode;
    parent.nodeType = platform::MakeGuid("476E6449-AAFF-11D0-B944-00C04FD8D5B0");
    parent.computer = "SRV1";
    document.items.push_back(parent);
    platform::ConsoleDocumentItem stateless;
    stateless.clsid = platform::MakeGuid("513A9D8B-0DFB-4153-A45C-229F6CDCE0DB");
    document.items.push_back(stateless);
    return document;
}

} // namespace

TEST(ConsoleDocument, RoundTripsEveryItem) {
    // Sizes 0 to 4 cover every length modulo 3: with base64, size 1 needs two padding characters,
    // size 2 needs one, size 3 needs none, and size 4 starts a second group. resize cuts the
    // sample's six bytes, so size 4 gives {0, 1, 2, 0xFF}, or fills up to 1000 with 0x5A.
    for (std::size_t size : {0, 1, 2, 3, 4, 1000}) {
        auto document = SampleDocument();
        document.items[0].stream.resize(size, 0x5A);
        platform::ConsoleDocument read;
        std::string error;
        ASSERT_TRUE(platform::ReadConsoleDocument(platform::WriteConsoleDocument(document), read, error)) << error;
        ASSERT_EQ(read.items.size(), 3u);
        EXPECT_EQ(read.items[0].clsid, document.items[0].clsid);
        EXPECT_EQ(read.items[0].name, "Sample");
        EXPECT_TRUE(read.items[0].hasStream);
        EXPECT_EQ(read.items[0].stream, document.items[0].stream) << "stream of " << size << " bytes";
        EXPECT_EQ(read.items[1].kind, platform::ConsoleDocumentItem::Kind::ParentNode);
        EXPECT_EQ(read.items[1].nodeType, document.items[1].nodeType);
        EXPECT_EQ(read.items[1].computer, "SRV1");
        // A snap-in saved without a stream must not come back with an empty one.
        EXPECT_FALSE(read.items[2].hasStream);
    }
}

TEST(ConsoleDocument, RefusesMalformedDocumentsWithoutTouchingTheTarget) {
    // A valid header that ends just where the items array starts, shared by the cases that break
    // only the items.
    const std::string head = R"({"format": "tessaro-console-document", "version": 1, "items": )";
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"not JSON", "{\"format\": "},
        {"not an object", "[1, 2]"},
        {"another format", R"({"format": "other", "version": 1, "items": []})"},
        {"a newer version", R"({"format": "tessaro-console-document", "version": 2, "items": []})"},
        {"no items", R"({"format": "tessaro-console-document", "version": 1})"},
        {"unknown kind", head + R"([{"kind": "folder"}]})"},
        {"bad class id", head + R"([{"kind": "snapin", "clsid": "{not-a-guid}"}]})"},
        {"bad base64", head + R"([{"kind": "snapin", "clsid": "{F4B5753D-6E68-42F3-A005-A03A1CF337CD}", "stream": "AB=C"}]})"},
        {"base64 of wrong length", head + R"([{"kind": "snapin", "clsid": "{F4B5753D-6E68-42F3-A005-A03A1CF337CD}", "stream": "ABC"}]})"},
        {"control character in computer",
         head + R"([{"kind": "parent", "nodeType": "{476E6449-AAFF-11D0-B944-00C04FD8D5B0}", "computer": "a\u0007b"}]})"},
        {"overlong computer",
         head + R"([{"kind": "parent", "nodeType": "{476E6449-AAFF-11D0-B944-00C04FD8D5B0}", "computer": ")" +
             std::string(256, 'x') + "\"}]}"},
    };
    // The target starts with the three sample items. Each refusal must keep them, so a read may
    // only replace the target once the whole text is valid.
    for (const auto& c : cases) {
        auto document = SampleDocument();
        std::string error;
        EXPECT_FALSE(platform::ReadConsoleDocument(c.text, document, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(document.items.size(), 3u) << c.what << ": the target is left as it was";
    }
}

TEST(ConsoleDocument, FilesAreWrittenWholeOrNotAtAll) {
    testing_support::TempDir folder;
    const auto path = folder.path() / "console.tsc";
    std::string error;
    // The happy path comes first, so console.tsc exists when the folder is inspected below.
    ASSERT_TRUE(platform::SaveConsoleDocumentFile(path, SampleDocument(), error)) << error;
    platform::ConsoleDocument read;
    ASSERT_TRUE(platform::LoadConsoleDocumentFile(path, read, error)) << error;
    EXPECT_EQ(read.items.size(), 3u);

    // The parent folder does not exist, and the error is expected to name it.
    EXPECT_FALSE(platform::SaveConsoleDocumentFile(folder.path() / "missing" / "x.tsc", SampleDocument(), error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    // After one successful save and one failed save, console.tsc must be the only entry in the
    // folder.
    for (auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename(), "console.tsc") << "no temporary file is left behind";

    folder.write("garbage.tsc", "\x89PNG not a document");
    EXPECT_FALSE(platform::LoadConsoleDocumentFile(folder.path() / "garbage.tsc", read, error));
    // The error names the file whose content could not be read.
    EXPECT_NE(error.find("garbage.tsc"), std::string::npos) << error;
    EXPECT_FALSE(platform::LoadConsoleDocumentFile(folder.path() / "absent.tsc", read, error));
}
