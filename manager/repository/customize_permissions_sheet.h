#pragma once

// "Customize Permissions": the Security page, in a sheet of its own, over the access rules of a
// repository that does not exist yet.

#include "manager/client/model.h"

#include <QWidget>

#include <string>
#include <vector>

/// Opens the sheet titled with string 160 (no Apply, no context help) over `owner`, holding the
/// Security page for the root "/" of the future repository `repository`, which shows the server's
/// global rules as inherited and edits `rules`. When the sheet ends with OK, `rules` holds what
/// the page saved and the answer is true; otherwise `rules` is unchanged.
bool CustomizePermissions(QWidget* owner, CModel& model, const std::string& repository, bool windowsAuthentication,
                          std::vector<RemoteAccessRule>& rules);
