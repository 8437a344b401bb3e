#pragma once

// The texts the summary pages of the repository wizards show. Lines end with CR LF.

#include <string>
#include <vector>

class RemoteHalyxAuthOptions;

/// A server authorized to replicate a new master repository.
struct ReplicationPartner {
    /// As shown: the account name, or the certificate common name.
    std::string name;
    /// Authenticated by its replication certificate rather than by Active Directory.
    bool certificate = false;
    /// What the server is told: the account's security identifier, or the common name. Empty
    /// means the same as `name`.
    std::string value;

    const std::string& Value() const { return value.empty() ? name : value; }

    friend bool operator==(const ReplicationPartner&, const ReplicationPartner&) = default;
};

/// One line "- NAME (Active Directory)\r\n" or "- NAME (Replication Certificate)\r\n" per
/// partner, or "- No replicators\r\n" for none.
std::string ReplicatorSummaryLines(const std::vector<ReplicationPartner>& partners);

std::string FsfsSummaryText(const std::string& name, const std::string& url, const std::string& permissionLines);
std::string MasterSummaryText(const std::string& name, const std::string& url, const std::string& permissionLines,
                              const std::string& replicatorLines);
std::string ImportedMasterSummaryText(const std::string& name, const std::string& url, const std::string& source,
                                      const std::string& replicatorLines);
/// The slave's summary; `connectionLines` as SlaveConnectionLines gives them.
std::string SlaveSummaryText(const std::string& name, const std::string& url, const std::string& connectionLines);
/// "Master repository connection details:" with the master server, the master repository and
/// the authentication method (with the mutual-authentication state for a certificate).
std::string SlaveConnectionLines(const std::string& masterServer, const std::string& masterRepository,
                                 const RemoteHalyxAuthOptions& options);
/// The import wizard's summary; `typeText` as RepositoryTypeText gives it.
std::string ImportSummaryText(const std::string& typeText, const std::string& name, const std::string& url,
                              const std::string& source);
