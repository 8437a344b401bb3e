/*
 * Covers the byte-level helpers that snap-ins and the console share. Clipboard format names are
 * registered without regard to case, GUIDs and UTF-16 strings are converted to and from fixed byte
 * layouts, and a SimpleDataObject's contents are read back within a caller's size limit. It also
 * covers a memory stream with a size cap and the search for the /computer switch in argument
 * lists, including the process-wide override.
 */
#include "platform/mmc/console_arguments.h"
#include "platform/mmc/data_object.h"
#include "platform/mmc/stream.h"

#include <gtest/gtest.h>

using platform::ComPtr;

TEST(ClipboardFormats, NamesRegisterOnceWithoutRegardToCase) {
    const CLIPFORMAT first = platform::RegisterClipboardFormat("TEST_FORMAT_ONE");
    // Registered formats are expected to start at 0xC000.
    EXPECT_GE(first, 0xC000);
    // Another spelling of a name already registered returns its first id, and the name keeps its
    // first spelling.
    EXPECT_EQ(platform::RegisterClipboardFormat("test_format_one"), first);
    EXPECT_NE(platform::RegisterClipboardFormat("TEST_FORMAT_TWO"), first);
    EXPECT_EQ(platform::GetClipboardFormatName(first), "TEST_FORMAT_ONE");
    // An empty name is not registered and yields 0, and an id never handed out has no name.
    EXPECT_EQ(platform::RegisterClipboardFormat(""), 0);
    EXPECT_EQ(platform::GetClipboardFormatName(0x1234), "");
}

TEST(DataObject, GuidsAndTextsKeepTheirByteLayout) {
    const GUID guid = platform::MakeGuid("476E6449-AAFF-11D0-B944-00C04FD8D5B0");
    const auto bytes = platform::GuidToBytes(guid);
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(bytes[0], 0x49); // Data1 little-endian
    // Data2 is stored little-endian too: its low byte 0xFF comes first, at offset 4.
    EXPECT_EQ(bytes[4], 0xFF);
    EXPECT_EQ(bytes[8], 0xB9); // Data4 as stored
    GUID back;
    ASSERT_TRUE(platform::GuidFromBytes(bytes, back));
    EXPECT_EQ(back, guid);
    // Exactly 16 bytes are required, so 15 are refused.
    EXPECT_FALSE(platform::GuidFromBytes(std::vector<std::uint8_t>(15), back));

    const auto text = platform::StringToUtf16Bytes("Sé");
    // Each character takes two little-endian bytes: é is U+00E9, giving 0xE9, 0. Two zero bytes
    // end the text.
    EXPECT_EQ(text, (std::vector<std::uint8_t>{'S', 0, 0xE9, 0, 0, 0}));
    std::string decoded;
    EXPECT_TRUE(platform::StringFromUtf16Bytes(text, decoded));
    EXPECT_EQ(decoded, "Sé");
    EXPECT_FALSE(platform::StringFromUtf16Bytes(std::vector<std::uint8_t>{'S', 0}, decoded)) << "no terminator";
}

TEST(DataObject, ReadsIntoABoundedMediumAndRefusesUnknownFormats) {
    auto object = platform::MakeObject<platform::SimpleDataObject>();
    // Values are stored under format names and read back under the ids registered for those names.
    object->Set(MMC_SNAPIN_MACHINE_NAME, platform::StringToUtf16Bytes("SRV1"));
    object->Set(CCF_DISPLAY_NAME, platform::StringToUtf16Bytes(std::string(300, 'x')));
    const CLIPFORMAT machine = platform::RegisterClipboardFormat(MMC_SNAPIN_MACHINE_NAME);
    const CLIPFORMAT display = platform::RegisterClipboardFormat(CCF_DISPLAY_NAME);

    std::string text;
    EXPECT_EQ(platform::ReadDataString(object.get(), machine, text, 512), S_OK);
    EXPECT_EQ(text, "SRV1");
    // The 300-character name takes 602 bytes in UTF-16 with its terminator, which is more than the
    // 512 allowed. "SRV1" takes 10 bytes and fits.
    EXPECT_EQ(platform::ReadDataString(object.get(), display, text, 512), STG_E_MEDIUMFULL)
        << "a name longer than the reader's buffer is refused, not cut";
    // A format that was never set is refused even though it is registered.
    EXPECT_EQ(platform::ReadDataString(object.get(), platform::RegisterClipboardFormat(CCF_NODETYPE), text),
              DV_E_CLIPFORMAT);
    // Only cfFormat is given; the remaining FORMATETC fields are value-initialised.
    EXPECT_EQ(object->QueryGetData(FORMATETC{machine}), S_OK);
    // Special data objects are not real objects, so reading from them is refused with a pointer
    // error.
    EXPECT_EQ(platform::ReadDataString(DOBJ_CUSTOMWEB, machine, text), E_POINTER);
    EXPECT_TRUE(IS_SPECIAL_DATAOBJECT(nullptr));
    EXPECT_FALSE(IS_SPECIAL_DATAOBJECT(object.get()));
}

TEST(MemoryStream, ReadsWritesSeeksAndHonoursItsLimit) {
    // Starts with three bytes and a cap of six.
    auto stream = platform::MakeMemoryStream({1, 2, 3}, 6);
    std::uint8_t buffer[8] = {};
    std::uint32_t count = 0;
    EXPECT_EQ(stream->Read(buffer, 2, &count), S_OK);
    EXPECT_EQ(count, 2u);
    // From position 2 only one byte remains. The shorter count comes back with S_FALSE, and the
    // position moves to the end.
    EXPECT_EQ(stream->Read(buffer, 4, &count), S_FALSE) << "short read at the end";
    EXPECT_EQ(count, 1u);
    std::uint64_t position = 0;
    EXPECT_EQ(stream->Seek(-1, STREAM_SEEK_END, &position), S_OK);
    // One byte back from the end of three bytes is position 2.
    EXPECT_EQ(position, 2u);
    // From position 2, moving back 3 would reach -1, so the seek is refused. The later writes show
    // that the position stays at 2.
    EXPECT_EQ(stream->Seek(-3, STREAM_SEEK_CUR, &position), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(stream->Seek(0, 7, nullptr), STG_E_INVALIDFUNCTION);
    const std::uint8_t more[] = {9, 9, 9, 9, 9};
    // Writing 5 bytes at position 2 would end at 7, past the cap of six.
    EXPECT_EQ(stream->Write(more, 5, &count), STG_E_MEDIUMFULL);
    EXPECT_EQ(stream->bytes(), (std::vector<std::uint8_t>{1, 2, 3})) << "a refused write writes nothing";
    EXPECT_EQ(stream->Write(more, 4, &count), S_OK);
    // Four bytes from position 2 end exactly at the cap: one byte is overwritten and three are
    // appended.
    EXPECT_EQ(stream->bytes(), (std::vector<std::uint8_t>{1, 2, 9, 9, 9, 9}));
}

// The switch is accepted as "/computer=NAME" or as "/computer NAME", in any case. A longer switch
// name, an empty value, a "-" prefix, or an argument in the program-name position yields nothing,
// and a later valid switch is still found after one that did not match.
TEST(ConsoleArguments, FindTheComputerSwitch) {
    struct Case {
        std::vector<std::string> arguments;
        std::string computer;
    } cases[] = {
        {{"console", "/computer=SRV1"}, "SRV1"},
        {{"console", "doc.tsc", "/COMPUTER", "SRV2"}, "SRV2"},
        {{"console", "/computers=X"}, ""},
        {{"console", "/computers=X", "/Computer=Y"}, "Y"},
        {{"console", "/computer"}, ""},
        {{"console", "/computer="}, ""},
        {{"/computer=PROGRAM"}, ""},
        {{"console", "-computer=A"}, ""},
    };
    // The last argument is printed to tell the cases apart.
    for (const auto& c : cases) EXPECT_EQ(platform::ComputerFromArguments(c.arguments), c.computer) << c.arguments.back();

    // The override replaces what ConsoleArguments returns.
    platform::SetConsoleArguments({"console", "/computer=OVERRIDE"});
    EXPECT_EQ(platform::ComputerFromArguments(platform::ConsoleArguments()), "OVERRIDE");
    // An empty list removes the override, so later tests see the process's own arguments again.
    platform::SetConsoleArguments({});
    EXPECT_FALSE(platform::ConsoleArguments().empty()) << "the process's own arguments";
}
