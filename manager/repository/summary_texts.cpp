/*
 * Builds the summary texts of the repository wizards with platform::Format and %s inserts. Lines
 * end in CR LF, and blank lines separate the blocks. ReplicatorSummaryLines and
 * SlaveConnectionLines build blocks that the master and slave summaries take as arguments. The
 * permission and source blocks arrive already formatted and are inserted unchanged.
 */
#include "manager/repository/summary_texts.h"

#include "manager/client/remote_records.h"
#include "platform/base/text_format.h"

std::string ReplicatorSummaryLines(const std::vector<ReplicationPartner>& partners) {
    // An empty list still yields one line, so the replicators heading is never left bare.
    if (partners.empty()) return "- No replicators\r\n";
    std::string lines;
    for (const ReplicationPartner& partner : partners) {
        // For {"build01", certificate} and {"CORP\\repl", not certificate} this gives "- build01
        // (Replication Certificate)\r\n- CORP\\repl (Active Directory)\r\n". The shown name is
        // used, not Value().
        lines += platform::Format(partner.certificate ? "- %s (Replication Certificate)\r\n" : "- %s (Active Directory)\r\n",
                                  partner.name.c_str());
    }
    return lines;
}

std::string FsfsSummaryText(const std::string& name, const std::string& url, const std::string& permissionLines) {
    // permissionLines follows its heading directly and ends the text, so any final line break must
    // come from the caller.
    return platform::Format("Repository type: FSFS\r\n\r\nRepository name: %s\r\n\r\nRepository URL: %s\r\n\r\n"
                            "Configured repository permissions:\r\n%s",
                            name.c_str(), url.c_str(), permissionLines.c_str());
}

std::string MasterSummaryText(const std::string& name, const std::string& url, const std::string& permissionLines,
                              const std::string& replicatorLines) {
    // Only one CR LF comes before the replicators heading, so a blank line appears there only when
    // permissionLines ends with its own line break.
    return platform::Format("Repository type: HALYX (master)\r\n\r\nRepository name: %s\r\n\r\nRepository URL: %s\r\n\r\n"
                            "Configured repository permissions:\r\n%s\r\nAuthorized replicators:\r\n%s",
                            name.c_str(), url.c_str(), permissionLines.c_str(), replicatorLines.c_str());
}

std::string ImportedMasterSummaryText(const std::string& name, const std::string& url, const std::string& source,
                                      const std::string& replicatorLines) {
    // Unlike the permission variant, the source is followed by a full blank line before the
    // replicators heading.
    return platform::Format("Repository type: HALYX (master)\r\n\r\nRepository name: %s\r\n\r\nRepository URL: %s\r\n\r\n"
                            "Repository data imported from:\r\n%s\r\n\r\nAuthorized replicators:\r\n%s",
                            name.c_str(), url.c_str(), source.c_str(), replicatorLines.c_str());
}

std::string SlaveSummaryText(const std::string& name, const std::string& url, const std::string& connectionLines) {
    // connectionLines comes after a blank line and ends the text.
    return platform::Format("Repository type: HALYX (slave)\r\n\r\nRepository name: %s\r\n\r\nRepository URL: %s\r\n\r\n%s",
                            name.c_str(), url.c_str(), connectionLines.c_str());
}

std::string SlaveConnectionLines(const std::string& masterServer, const std::string& masterRepository,
                                 const RemoteHalyxAuthOptions& options) {
    // Any options object that is not the Schannel type is reported as Active Directory.
    const auto* certificate = dynamic_cast<const RemoteHalyxSchannelAuthOptions*>(&options);
    if (!certificate) {
        return platform::Format("Master repository connection details:\r\n  Master server: %s\r\n"
                                "  Master repository: %s\r\n  Authentication method: Active Directory",
                                masterServer.c_str(), masterRepository.c_str());
    }
    return platform::Format("Master repository connection details:\r\n  Master server: %s\r\n"
                            "  Master repository: %s\r\n  Authentication method: Replication Certificate\r\n"
                            "  Mutual authentication: %s",
                            masterServer.c_str(), masterRepository.c_str(),
                            certificate->mutualAuthentication ? "Enabled" : "Disabled");
}

std::string ImportSummaryText(const std::string& typeText, const std::string& name, const std::string& url,
                              const std::string& source) {
    // typeText is inserted unchanged as the type line.
    return platform::Format("Repository type: %s\r\n\r\nRepository name: %s\r\n\r\nRepository URL: %s\r\n\r\n"
                            "Repository imported from:\r\n%s",
                            typeText.c_str(), name.c_str(), url.c_str(), source.c_str());
}
