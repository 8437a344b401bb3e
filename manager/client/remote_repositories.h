#pragma once

// Reading and addressing repositories and their entries (Tessaro_Repository,
// Tessaro_RepositoryEntry, Tessaro_Service "TessaroServer"). The RemoteServer operations that
// call the provider are declared in remote_server.h and defined in remote_repositories.cpp.

#include "manager/client/remote_records.h"
#include "manager/client/remote_settings.h"
#include "manager/client/server_feature.h"
#include "manager/client/wmi_object.h"

#include <cstdint>
#include <string>

inline constexpr const char* kRepositoryClass = "Tessaro_Repository";
inline constexpr const char* kRepositoryEntryClass = "Tessaro_RepositoryEntry";
inline constexpr const char* kServiceClass = "Tessaro_Service";
/// The `Name` of the web service instance that carries the server's root URL.
inline constexpr const char* kServerServiceName = "TessaroServer";

/// The folders and commit message of the initial structure of a new repository.
inline constexpr const char* kInitialStructureFolders[] = {"trunk", "branches", "tags"};
inline constexpr const char* kInitialStructureMessage = "Initial structure.";

/// Instance paths (WMIObjectPath text). A name the path parser refuses (control characters, text
/// that is not UTF-8) raises ComException(WBEM_E_INVALID_PARAMETER).
std::string RepositoryInstancePath(const std::string& name);
std::string RepositoryEntryInstancePath(const std::string& repository, const std::string& path);
std::string ServerServiceInstancePath();

/// Reads a Tessaro_Repository instance. Without a `Type` only name, URL and inherited-only
/// permissions are read. Slaves (type 2) also get master server and repository, and their
/// authentication options: the embedded `HalyxAuthOptions` when `features` has
/// CertificateReplication (a class other than the two option classes raises SimpleException
/// "Unexpected authentication options type."), else Windows authentication.
/// `ActiveAuthorizationSet` is read only with AuthorizationProfiles and must be 1 to 3 (else
/// SimpleException "Unexpected value of the 'ActiveAuthorizationSet' property (%u)."),
/// `CompressionType` only with RepositoryCompression; total and packed shards only when the shard
/// size is above 0. Other failures are those of the typed getters (wmi_object.h).
RemoteRepositoryInfo ReadRepositoryInfo(const WMIObject& repository, const ServerFeatures& features);

/// Reads a Tessaro_RepositoryEntry instance: a NULL `ParentPath` reads as empty, a `Kind` of 1 as
/// a folder and any other value as a file.
RemoteRepositoryEntry ReadRepositoryEntry(const WMIObject& entry);

/// Reads the out-parameters of Tessaro_Repository.GetSize.
RepositoryStorageStats ReadStorageStats(const WMIObject& out);

/// The provider object for authentication options: a Tessaro_HalyxWinNTAuthOptions, or a
/// Tessaro_HalyxSchannelAuthOptions with `MutualAuthentication`, spawned from the given class
/// definitions; null options or another type give an empty object.
WMIObject HalyxAuthOptionsObject(const RemoteHalyxAuthOptions* options, const WMIObject& winNTClass,
                                 const WMIObject& schannelClass);

/// The URL of the repository `name` on a server with `settings`: "https://" or "http://" by
/// UseSecureConnection, the ServerName (never the custom name), ":" and the secure or unsecure
/// port unless it is 443 for HTTPS or 80 for HTTP, the URL prefix as stored, "/" and the name as
/// given, without escaping.
std::string ComposeRepositoryUrl(const RemoteServerSettings& settings, const std::string& name);
