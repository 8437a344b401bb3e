#pragma once

#include "manager/jobs/restore_wizard_interface.h"

#include <optional>
#include <string>

class QWidget;

/// Opens the backup file `path` on the server of `model`. While the server answers that the
/// backup is encrypted and the password is missing or wrong, asks for one with the password
/// dialog over `owner` (showing the incorrect-password line once a password was tried) and
/// tries again. Empty when the user cancelled the prompt; any other failure is raised.
std::optional<OpenedBackup> OpenBackup(CModel& model, QWidget* owner, const std::string& path,
                                       const std::optional<RemoteCredential>& credential);
