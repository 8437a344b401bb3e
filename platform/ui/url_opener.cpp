/*
 * Opens addresses through an opener installed for the process, or through the desktop's URL
 * handler when none is installed.
 */
#include "platform/ui/url_opener.h"

#include "platform/ui/qt_text.h"

#include <QDesktopServices>
#include <QUrl>

#include <mutex>

namespace platform {

namespace {

std::mutex mutex;
UrlOpener installed;

} // namespace

void SetUrlOpener(UrlOpener opener) {
    std::lock_guard lock(mutex);
    installed = std::move(opener);
}

bool OpenUrl(const std::string& address) {
    UrlOpener opener;
    {
        std::lock_guard lock(mutex);
        // Copied under the lock and called after the lock is released, so an opener may itself
        // call SetUrlOpener without deadlocking.
        opener = installed;
    }
    if (opener) return opener(address);
    const QUrl url = QUrl::fromUserInput(ToQString(address));
    return url.isValid() && QDesktopServices::openUrl(url);
}

} // namespace platform
