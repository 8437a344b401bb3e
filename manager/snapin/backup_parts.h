#pragma once

// Puts the one-off backup and restore wizards behind the repository commands that open them.

/// Sets the root's backup and restore windows. Safe to call again.
void InstallBackupParts();
