/*
 * Checks the menu text parser, the toolbar resource parser and the built-in toolbar, icon and
 * bitmap resources. ParseMenus and ParseToolbarResource are tested on literal input, including
 * input they must refuse. The loaders are then cross-checked by parsing each stored toolbar and
 * reading the size of its picture strip from the PNG header.
 */
#include "manager/resources/menu_resources.h"

#include <gtest/gtest.h>

#include <map>

using namespace manager_resources;

namespace {

TEST(MenuResources, ParsesMenusWithTheirPopupsInOrder) {
    std::vector<MenuResource> menus;
    std::string error;
    // The input mixes a comment line, a blank line, a CRLF ending, padding around item text and
    // several spaces after an id. None of these may produce entries or leak into the text, and
    // MENU 104 with no pop-ups still yields a menu.
    ASSERT_TRUE(ParseMenus("# note\n\nMENU 201\r\nPOPUP TOP\nSEPARATOR\nITEM 32808 &Connect to another computer...\n"
                           "POPUP NEW\nPOPUP TASK\n  ITEM 32791   Start Command &Prompt  \nPOPUP VIEW\nMENU 104\n",
                           menus, error))
        << error;
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[0].id, 201u);
    ASSERT_EQ(menus[0].popups.size(), 4u);
    EXPECT_EQ(menus[0].popups[0].name, "TOP");
    ASSERT_EQ(menus[0].popups[0].items.size(), 2u);
    EXPECT_TRUE(menus[0].popups[0].items[0].separator);
    EXPECT_EQ(menus[0].popups[0].items[1].commandId, 32808);
    EXPECT_EQ(menus[0].popups[0].items[1].text, "&Connect to another computer...");
    EXPECT_EQ(menus[0].popups[2].items.at(0).text, "Start Command &Prompt");
    EXPECT_TRUE(menus[1].popups.empty());
}

// Each refusal names the 1-based line it stopped at. Both 70000 and 0 must count as a bad command
// id.
TEST(MenuResources, RefusesMalformedMenusNamingTheLine) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"POPUP TOP\n", "line 1: pop-up outside a menu"},
        {"MENU 1\nITEM 5 Text\n", "line 2: item outside a pop-up"},
        {"MENU 1\nPOPUP TOP\nITEM 5\n", "line 3: item without text"},
        {"MENU 1\nPOPUP TOP\nITEM x Text\n", "line 3: bad command id"},
        {"MENU 1\nPOPUP TOP\nITEM 70000 Text\n", "line 3: bad command id"},
        {"MENU 1\nPOPUP TOP\nITEM 0 Text\n", "line 3: bad command id"},
        {"MENU -1\n", "line 1: bad menu id"},
        {"MENU 1\nMENU 1\n", "line 2: menu 1 given twice"},
        {"MENU 1\nPOPUP\n", "line 2: pop-up without a name"},
        {"MENU 1\nPOPUP TOP\nSEPARATOR x\n", "line 3: text after a separator"},
        {"MENUITEM 1\n", "line 1: unknown keyword 'MENUITEM'"},
    };
    for (const auto& c : cases) {
        // The output starts with one menu so the size check below shows that a failed parse leaves
        // it as it was.
        std::vector<MenuResource> menus{{7, {}}};
        std::string error;
        EXPECT_FALSE(ParseMenus(c.text, menus, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(menus.size(), 1u) << c.text; // unchanged
    }
}

TEST(MenuResources, ToolbarResourcesUseTheStoredLayout) {
    std::uint16_t width = 0, height = 0;
    std::vector<std::uint16_t> commands;
    // The accepted buffer must give width 16 and three commands, the middle one zero.
    ASSERT_TRUE(ParseToolbarResource({1, 0, 16, 0, 16, 0, 3, 0, 0x12, 0x80, 0, 0, 0x14, 0x80}, width, height, commands));
    EXPECT_EQ(width, 16);
    EXPECT_EQ(commands, (std::vector<std::uint16_t>{0x8012, 0, 0x8014}));
    // Only the false result is checked for these; the outputs are not looked at after a refusal.
    for (const std::vector<std::uint8_t>& bad : std::vector<std::vector<std::uint8_t>>{
             {}, {1, 0, 16, 0, 16, 0}, {1, 0, 16, 0, 16, 0, 2, 0, 1, 0}, {1, 0, 16, 0, 16, 0, 0, 0, 1}})
        EXPECT_FALSE(ParseToolbarResource(bad, width, height, commands));
}

/// The width and height in a PNG's header; 0 when it is not a PNG.
std::pair<std::uint32_t, std::uint32_t> PngSize(const std::vector<std::uint8_t>& png) {
    // At least 24 bytes are needed so the reads at offsets 16 through 23 stay in bounds; only
    // bytes 1 to 3 of the signature are compared.
    if (png.size() < 24 || png[1] != 'P' || png[2] != 'N' || png[3] != 'G') return {0, 0};
    // Big-endian read of four bytes: 0, 0, 1, 48 give 304.
    auto be = [&](std::size_t at) { return std::uint32_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]; };
    return {be(16), be(20)};
}

TEST(MenuResources, EveryToolbarOfTheNodesHasItsButtonsAndPictures) {
    const std::map<std::uint32_t, std::vector<std::uint16_t>> expected = {
        {216, {32796}}, {211, {32786, 32788, 32789}}, {283, {32791, 32816}}, {217, {32796}},
        {284, {32791, 32816}}, {219, {32796}}, {285, {32791, 32816}}, {286, {32791, 32816}},
        {287, {32791, 32816}}, {288, {32791, 32816}}, {289, {32791, 32816}}, {302, {32791, 32816}},
        {308, {32796}}, {301, {32791, 32816}},
    };
    for (const auto& [id, buttons] : expected) {
        std::uint16_t width = 0, height = 0;
        std::vector<std::uint16_t> commands;
        ASSERT_TRUE(ParseToolbarResource(LoadToolbarResource(id), width, height, commands)) << id;
        EXPECT_EQ(commands, buttons) << id;
        // Each toolbar's bitmap is a strip of 16 by 16 cells, one per button: three buttons give
        // 48 by 16.
        EXPECT_EQ(PngSize(LoadBitmapResource(id)), std::make_pair(16u * std::uint32_t(buttons.size()), 16u)) << id;
    }
    // An id with no toolbar resource loads as an empty buffer.
    EXPECT_TRUE(LoadToolbarResource(999).empty());
    for (std::uint32_t icon : {202, 203, 210, 212, 220}) EXPECT_EQ(PngSize(LoadIconResource(icon)), std::make_pair(16u, 16u)) << icon;
    EXPECT_TRUE(LoadIconResource(211).empty());
    EXPECT_EQ(PngSize(LoadBitmapResource(101)), std::make_pair(16u * 19u, 16u)) << "one cell per node image";
    EXPECT_EQ(PngSize(LoadBitmapResource(102)), std::make_pair(32u, 32u));
}

} // namespace
