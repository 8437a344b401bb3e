/*
 * Loads the console's menus and toolbars from text files compiled in as Qt resources. Both files
 * are parsed once, on first use, into a process-wide table that FindMenu, AddMenus and
 * LoadToolbarResource read. ParseMenus rejects the whole menu file at its first bad line, while
 * the toolbar parser drops bad lines one at a time. Toolbars are handed out re-encoded in a
 * little-endian binary layout that ParseToolbarResource reads back; bitmaps and icons are returned
 * as raw file bytes.
 */
#include "manager/resources/menu_resources.h"

#include <QFile>
#include <QString>

#include <charconv>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

namespace manager_resources {

namespace {

// Strips spaces, tabs and carriage returns from both ends, so files with CRLF line ends parse the
// same as LF ones; other whitespace is kept.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Splits off the first word; `rest` gets the trimmed remainder.
std::string_view FirstWord(std::string_view line, std::string_view& rest) {
    // Only space and tab separate words; with no separator the whole line is the word and `rest`
    // becomes empty.
    const auto end = line.find_first_of(" \t");
    const std::string_view word = line.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : Trim(line.substr(end));
    return word;
}

// Accepts only plain decimal digits that fill the whole text with a value from 1 to 65535; "0",
// "+5", "12x" and "70000" all fail, and an empty text fails before from_chars is called.
bool ParseNumber(std::string_view text, std::uint32_t& number) {
    if (text.empty()) return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && number > 0 && number <= 0xFFFF;
}

// Returns an empty vector when the resource cannot be opened, so callers see a missing file the
// same as an empty one.
std::vector<std::uint8_t> ReadResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::string ReadText(const QString& path) {
    const auto bytes = ReadResource(path);
    return std::string(bytes.begin(), bytes.end());
}

struct Loaded {
    std::map<std::uint32_t, MenuResource> menus;
    std::map<std::uint32_t, std::vector<std::uint16_t>> toolbars;
};

// The toolbar file: "ID<tab>COMMAND ..." per line. Malformed lines are left out.
std::map<std::uint32_t, std::vector<std::uint16_t>> ParseToolbars(std::string_view text) {
    std::map<std::uint32_t, std::vector<std::uint16_t>> toolbars;
    std::size_t start = 0;
    // The loop runs while start <= size so the last line is read even without a trailing newline;
    // text ending in '\n' yields one extra empty line, which is skipped.
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        std::string_view line = Trim(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;
        if (line.empty() || line.front() == '#') continue;
        std::string_view rest;
        std::uint32_t id = 0;
        if (!ParseNumber(FirstWord(line, rest), id)) continue;
        std::vector<std::uint16_t> commands;
        bool ok = true;
        while (!rest.empty()) {
            std::string_view word = FirstWord(rest, rest);
            std::uint32_t command = 0;
            // ParseNumber rejects zero, so the separator marker is matched as text first.
            if (word == "0") command = 0;
            else if (!ParseNumber(word, command)) ok = false;
            // A bad word is still pushed, but ok turns false and the whole line is dropped, so one
            // bad command loses that toolbar; a later line with the same id replaces an earlier
            // one.
            commands.push_back(static_cast<std::uint16_t>(command));
        }
        if (ok) toolbars[id] = std::move(commands);
    }
    return toolbars;
}

Loaded& Resources() {
    // A function-local static is built only on the first call, and the language makes that
    // initialisation thread-safe; every later call shares the same maps.
    static Loaded loaded = [] {
        Loaded result;
        std::vector<MenuResource> menus;
        std::string error;
        if (ParseMenus(ReadText(QStringLiteral(":/res/menus.txt")), menus, error)) {
            for (auto& menu : menus) result.menus[menu.id] = std::move(menu);
        } else {
            // A malformed menu file leaves no compiled-in menus at all; the error goes to stderr
            // and the toolbars still load.
            std::fprintf(stderr, "menu resources: %s\n", error.c_str());
        }
        result.toolbars = ParseToolbars(ReadText(QStringLiteral(":/res/toolbars.txt")));
        return result;
    }();
    return loaded;
}

} // namespace

bool ParseMenus(std::string_view text, std::vector<MenuResource>& menus, std::string& error) {
    std::vector<MenuResource> result;
    std::set<std::uint32_t> ids;
    std::size_t start = 0;
    int lineNumber = 0;
    // lineNumber counts every line, including blank and note lines, so the message matches the
    // file's own numbering; fail returns false so each check can return it directly.
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(lineNumber) + ": " + what;
        return false;
    };
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        std::string_view line = Trim(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;
        ++lineNumber;
        if (line.empty() || line.front() == '#') continue;
        std::string_view rest;
        const std::string_view keyword = FirstWord(line, rest);
        if (keyword == "MENU") {
            std::uint32_t id = 0;
            if (!ParseNumber(rest, id)) return fail("bad menu id");
            if (!ids.insert(id).second) return fail("menu " + std::to_string(id) + " given twice");
            result.push_back(MenuResource{id, {}});
        } else if (keyword == "POPUP") {
            if (result.empty()) return fail("pop-up outside a menu");
            if (rest.empty()) return fail("pop-up without a name");
            result.back().popups.push_back(MenuPopupResource{std::string(rest), {}});
        } else if (keyword == "ITEM" || keyword == "SEPARATOR") {
            if (result.empty() || result.back().popups.empty()) return fail("item outside a pop-up");
            MenuItemResource item;
            if (keyword == "SEPARATOR") {
                if (!rest.empty()) return fail("text after a separator");
                item.separator = true;
            } else {
                std::string_view itemText;
                std::uint32_t command = 0;
                // FirstWord splits off the command id and leaves the trimmed remainder, spaces
                // included, as the item text.
                if (!ParseNumber(FirstWord(rest, itemText), command)) return fail("bad command id");
                if (itemText.empty()) return fail("item without text");
                item.commandId = static_cast<std::int32_t>(command);
                item.text = std::string(itemText);
            }
            result.back().popups.back().items.push_back(std::move(item));
        } else {
            return fail("unknown keyword '" + std::string(keyword) + "'");
        }
    }
    menus = std::move(result);
    return true;
}

void AddMenus(std::vector<MenuResource> menus) {
    auto& loaded = Resources().menus;
    // Assignment through operator[] replaces the contents of an existing node with the same id, so
    // a pointer from FindMenu still points at that node but now sees the new menu.
    for (auto& menu : menus) loaded[menu.id] = std::move(menu);
}

const MenuResource* FindMenu(std::uint32_t id) {
    const auto& menus = Resources().menus;
    const auto found = menus.find(id);
    return found == menus.end() ? nullptr : &found->second;
}

std::vector<std::uint8_t> LoadToolbarResource(std::uint32_t id) {
    const auto& toolbars = Resources().toolbars;
    const auto found = toolbars.find(id);
    if (found == toolbars.end()) return {};
    std::vector<std::uint8_t> data;
    auto put = [&data](std::uint16_t value) {
        data.push_back(static_cast<std::uint8_t>(value & 0xFF));
        data.push_back(static_cast<std::uint8_t>(value >> 8));
    };
    // Header words are version 1 and 16x16-pixel buttons, the same for every toolbar, then the
    // count; for commands 32771 and 0 the result is the twelve bytes 01 00 10 00 10 00 02 00 03 80
    // 00 00.
    put(1);
    put(16);
    put(16);
    put(static_cast<std::uint16_t>(found->second.size()));
    for (std::uint16_t command : found->second) put(command);
    return data;
}

bool ParseToolbarResource(const std::vector<std::uint8_t>& data, std::uint16_t& width, std::uint16_t& height,
                          std::vector<std::uint16_t>& commands) {
    auto get = [&data](std::size_t index) {
        return static_cast<std::uint16_t>(data[2 * index] | data[2 * index + 1] << 8);
    };
    // Eight bytes hold the four header words; the version word at index 0 is not read.
    if (data.size() < 8 || data.size() % 2 != 0) return false;
    const std::uint16_t count = get(3);
    // The length must match the count exactly: a count of 2 needs 12 bytes, so extra trailing
    // bytes fail as well as missing ones.
    if (data.size() != 8 + 2 * std::size_t(count)) return false;
    width = get(1);
    height = get(2);
    commands.clear();
    for (std::size_t i = 0; i < count; ++i) commands.push_back(get(4 + i));
    return true;
}

std::vector<std::uint8_t> LoadBitmapResource(std::uint32_t id) {
    // arg formats the id in decimal, so id 130 reads ":/res/bitmap/130.png"; a missing file gives
    // an empty vector through ReadResource.
    return ReadResource(QStringLiteral(":/res/bitmap/%1.png").arg(id));
}

std::vector<std::uint8_t> LoadIconResource(std::uint32_t id) {
    return ReadResource(QStringLiteral(":/res/icon/%1.png").arg(id));
}

} // namespace manager_resources
