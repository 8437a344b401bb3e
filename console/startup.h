#pragma once

// What the console program does right after its window is up: open the default snap-in when
// no document was named, and write a screenshot once the first page is shown.

#include "console/console_window.h"

#include <QString>

#include <functional>
#include <string>

namespace console {

/// The snap-in a console without a document starts with: the server manager.
inline constexpr CLSID kDefaultSnapin = platform::MakeGuid("08B017E8-47AD-4D1B-A928-94FFD77E9950");

/// Adds the default snap-in to the (empty) document, expands its node and shows it. Returns
/// false with `problem` set when it is not registered or cannot start; the console stays empty.
bool OpenDefaultSnapin(ConsoleWindow& window, std::string& problem);

/// Whether the view shows a page that is complete: an HTML view whose title reads "loaded", or
/// any other view once it has a selected item.
bool IsPageShown(ConsoleWindow& window);

/// Writes the window to `path` as PNG. False when the file cannot be written.
bool SaveScreenshot(ConsoleWindow& window, const QString& path);

/// Polls until IsPageShown (or `timeoutMs` passed), then calls `then` with whether it was shown.
void WhenPageShown(ConsoleWindow& window, int timeoutMs, std::function<void(bool shown)> then);

/// Polls until IsPageShown (or `timeoutMs` passed), then writes the screenshot and calls `done`
/// with 0 when the page was shown and written, 1 otherwise (a message went to standard error).
void ScreenshotWhenShown(ConsoleWindow& window, const QString& path, int timeoutMs, std::function<void(int)> done);

/// Why no window can be opened: empty when a display (or a Qt platform) is set, else the text
/// that tells how to get one.
std::string MissingDisplayAdvice();

} // namespace console
