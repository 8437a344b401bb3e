#pragma once

// What the backup and verification job sheets share.

#include <string>

namespace platform {
class PropertySheet;
}

/// Titles the sheet "Properties for <job name>", without context help, and makes it wide enough
/// for all its tabs. Call once the pages are added.
void PrepareJobSheet(platform::PropertySheet& sheet, const std::string& jobName);
/// Reloads the record into every page that has been shown and holds no unapplied changes.
void ReloadUnchangedPages(platform::PropertySheet& sheet);
