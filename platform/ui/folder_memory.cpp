/*
 * Keeps the last folder for each picker client id in an INI file through QSettings, opened anew on
 * every call. It also picks the FolderMemory the process uses: the one set by SetFolderMemory,
 * otherwise the file-backed fileMemory.
 */
#include "platform/ui/folder_memory.h"

#include <QDir>
#include <QSettings>

#include <atomic>
#include <cstdlib>

namespace platform {

namespace {

QString SettingsFile() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // An unset or empty XDG_CONFIG_HOME falls back to ~/.config.
    const QString folder = config && *config ? QString::fromUtf8(config) : QDir::homePath() + QStringLiteral("/.config");
    return folder + QStringLiteral("/tessaro/pickers.ini");
}

QString KeyOf(const GUID& clientId) {
    // The key uses 36 characters of the GUID text, starting after its first.
    return QStringLiteral("LastFolder/") + QString::fromStdString(GuidToString(clientId)).mid(1, 36);
}

FileFolderMemory fileMemory;
// Atomic, so installing and reading from different threads need no lock; the pointer is not owned.
std::atomic<FolderMemory*> installed{nullptr};

} // namespace

std::optional<std::filesystem::path> FileFolderMemory::LastFolder(const GUID& clientId) const {
    const QSettings settings(SettingsFile(), QSettings::IniFormat);
    const QString folder = settings.value(KeyOf(clientId)).toString();
    // A missing key and a folder that has since been removed both give nothing.
    if (folder.isEmpty() || !QDir(folder).exists()) return std::nullopt;
    return std::filesystem::path(folder.toStdString());
}

void FileFolderMemory::Remember(const GUID& clientId, const std::filesystem::path& folder) {
    QSettings settings(SettingsFile(), QSettings::IniFormat);
    settings.setValue(KeyOf(clientId), QString::fromStdString(folder.string()));
}

void SetFolderMemory(FolderMemory* memory) { installed.store(memory); }

FolderMemory& CurrentFolderMemory() {
    FolderMemory* memory = installed.load();
    return memory ? *memory : fileMemory;
}

} // namespace platform
