#pragma once

// The property sheets of the repository browser: a repository's sheet (Security, Hooks,
// Delegation, for a HALYX master or slave its Replication, Details), the sheet of a folder or
// file and the repositories root's sheet (Security alone).
// Each runs modally over `owner`, titled "Properties for " and the location's URL in readable
// form, without context help.

#include "manager/client/model.h"

#include <string>

class CRootItem;
class QWidget;

/// Page indices of a repository's sheet.
inline constexpr int kRepositorySecurityPage = 0;
inline constexpr int kRepositoryHooksPage = 1;
inline constexpr int kRepositoryDelegationPage = 2;

/// `url` as a title shows it: percent-escapes decoded.
std::string DisplayUrl(const std::string& url);

/// The repository's sheet opened at `page`.
void OpenRepositoryPropertySheet(CModel& model, CRootItem& root, const RemoteRepositoryInfo& repository,
                                 const std::string& url, int page, QWidget* owner);
/// The Security page of a folder or file of `repository`.
void OpenLocationSecuritySheet(CModel& model, CRootItem& root, const RemoteRepositoryInfo& repository,
                               const RemotePermissionLocation& location, const std::string& url, QWidget* owner);
/// The global rules of the server, titled with the repositories root URL and a slash.
void OpenGlobalSecuritySheet(CModel& model, CRootItem& root, const std::string& repositoriesUrl, QWidget* owner);
