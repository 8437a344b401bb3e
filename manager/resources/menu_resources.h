#pragma once

// The console's menu, toolbar, bitmap and icon resources, compiled in as Qt resources under
// ":/res/" (ui_resources.qrc):
//   menus.txt     the menu resources (format below)
//   toolbars.txt  the toolbar resources: one line per toolbar, "ID<tab>COMMAND COMMAND ...",
//                 0 for a separator; its button strip is the bitmap of the same id
//   bitmap/ID.png, icon/ID.png   pictures by resource id (toolbar strips: 16x16 cells)
//
// Menu file: "#" starts a note line; "MENU ID" starts a menu resource; "POPUP NAME" starts a
// pop-up of the current menu; "ITEM COMMAND TEXT" adds a text item (the rest of the line is the
// text, "&" marks the access key); "SEPARATOR" adds a separator.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace manager_resources {

struct MenuItemResource {
    bool separator = false;
    std::int32_t commandId = 0; ///< 0 for a separator
    std::string text;
};

struct MenuPopupResource {
    std::string name; ///< "TOP", "NEW", "TASK" or "VIEW" for context menus
    std::vector<MenuItemResource> items;
};

struct MenuResource {
    std::uint32_t id = 0;
    std::vector<MenuPopupResource> popups;
};

/// Reads a menu file. False with `error` (naming the line) for an unknown keyword, a pop-up
/// outside a menu, an item outside a pop-up, a number that is not a positive 16-bit value, an
/// item without text, or a menu id given twice; `menus` is then unchanged.
bool ParseMenus(std::string_view text, std::vector<MenuResource>& menus, std::string& error);

/// The menu resource `id`; null when there is none. Valid until AddMenus replaces it.
const MenuResource* FindMenu(std::uint32_t id);
/// Adds menu resources beside the compiled-in ones, replacing those with the same id.
void AddMenus(std::vector<MenuResource> menus);

/// The toolbar resource `id` in its stored layout: version, button width, button height and
/// button count (16-bit little-endian each), then one 16-bit command id per button (0: a
/// separator). Empty when there is none.
std::vector<std::uint8_t> LoadToolbarResource(std::uint32_t id);

/// Reads that layout; false when it is truncated or its count disagrees with its length.
bool ParseToolbarResource(const std::vector<std::uint8_t>& data, std::uint16_t& width, std::uint16_t& height,
                          std::vector<std::uint16_t>& commands);

/// Encoded pictures (PNG) by resource id; empty when there is none.
std::vector<std::uint8_t> LoadBitmapResource(std::uint32_t id);
std::vector<std::uint8_t> LoadIconResource(std::uint32_t id);

} // namespace manager_resources
