#include "manager/repository/summary_texts.h"

#include "platform/base/text_format.h"

std::string ReplicatorSummaryLines(const std::vector<ReplicationPartner>& partners) {
    if (partners.empty()) return "- No replicators\r\n";
    std::string lines;
    for (const ReplicationPartner& partner : partners) {
        lines += platform::Format(partner.certificate ? "- %s (Replication Certificate)\r\n" : "- %s (Active Directory)\r\n",
                                  partner.name.c_str());
    }
    return lines;
}

std::string FsfsSummaryText(const std::string& name, const std::string& url, const std::string& permissionLines) {
    return platform::Format("Repository type: FSFS\r\n\r\nRepository name: %s\r\n\r\nRepository URL: %s\r\n\r\n"
                            "Configured repository permissions:\r\n%s",
                            name.c_str(), url.c_str(), permissionLines.c_str());
}

std::string MasterSummaryText(const std::string& name, const std::string& url, const std::string& permissionLines,
                              const std::string& replicatorLines) {
    return platform::Format("Repository type: HALYX (master)\r\n\r\nRepository name: %s\r\n\r\nRepository URL: %s\r\n\r\n"
                            "Configured repository permissions:\r\n%s\r\nAuthorized replicators:\r\n%s",
                            name.c_str(), url.c_str(), permissionLines.c_str(), replicatorLines.c_str());
}

std::string ImportedMasterSummaryText(const std::string& name, const std::string& url, const std::string& source,
                                      const std::string& replicatorLines) {
    return platform::Format("Repository type: HALYX (master)\r\n\r\nRepository name: %s\r\n\r\nRepository URL: %s\r\n\r\n"
                            "Repository data imported from:\r\n%s\r\n\r\nAuthorized replicators:\r\n%s",
                            name.c_str(), url.c_str(), source.c_str(), replicatorLines.c_str());
}

std::string ImportSummaryText(const std::string& typeText, const std::string& name, const std::string& url,
                              const std::string& source) {
    return platform::Format("Repository type: %s\r\n\r\nRepository name: %s\r\n\r\nRepository URL: %s\r\n\r\n"
                            "Repository imported from:\r\n%s",
                            typeText.c_str(), name.c_str(), url.c_str(), source.c_str());
}
