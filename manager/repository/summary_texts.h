#pragma once

// The texts the summary pages of the repository wizards show. Lines end with CR LF.

#include <string>
#include <vector>

/// A server authorized to replicate a new master repository.
struct ReplicationPartner {
    std::string name;
    /// Authenticated by its replication certificate rather than by Active Directory.
    bool certificate = false;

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
/// The import wizard's summary; `typeText` as RepositoryTypeText gives it.
std::string ImportSummaryText(const std::string& typeText, const std::string& name, const std::string& url,
                              const std::string& source);
