/*
 * Help page addresses that the replication windows attach to their links; kReplicationSettings is
 * the argument of the message shown when certificate replicators are disabled.
 */
#pragma once

// Help pages the replication windows link to.

namespace replication_help_links {

inline constexpr const char* kReplicationSettings = "https://help.tessaro-server.com/kb/replication-settings";
inline constexpr const char* kCertificateExpiry = "https://help.tessaro-server.com/kb/renew-replication-certificate";
inline constexpr const char* kReplicationCertificates = "https://help.tessaro-server.com/kb/replication-certificates";
inline constexpr const char* kCertificateReplicators = "https://help.tessaro-server.com/kb/certificate-based-replication";

} // namespace replication_help_links
