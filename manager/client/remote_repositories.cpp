/*
 * Builds provider instance paths for repositories, entries and the server service, turns provider
 * objects into the console's repository, entry and storage records, and implements RemoteServer's
 * repository, entry and hook operations. Each operation takes an in-parameter object from the
 * cached Tessaro_Repository class definition and fills it. It then runs the method either on the
 * class path (Create, Rename, imports, GetImportSourceType) or on one repository's instance path
 * (folders, children, hooks, conversions, upgrade, size). Long-running methods go through
 * StartRemoteActivity with the shared activity class and hand the caller an owned activity. Reads
 * of version-dependent properties are gated by the feature flags held in features_.
 */
#include "manager/client/remote_repositories.h"

#include "manager/client/exception.h"
#include "manager/client/remote_server.h"
#include "manager/client/wmi_object_path.h"

namespace {

// Matched with IsA against the embedded HalyxAuthOptions object; they name the same classes whose
// definitions RemoteServer caches for spawning option objects.
constexpr const char* kWinNTAuthOptionsClass = "Tessaro_HalyxWinNTAuthOptions";
constexpr const char* kSchannelAuthOptionsClass = "Tessaro_HalyxSchannelAuthOptions";

// Tests the bit at the flag's numeric position. Unlike RemoteServer::HasFeature it does not check
// the value first, so it is only given named ServerFeature flags.
bool Has(const ServerFeatures& features, ServerFeature feature) {
    return features.test(static_cast<std::size_t>(feature));
}

// Yields an owned options object for a slave. Without CertificateReplication nothing is read and
// the Windows variant is returned. Otherwise the embedded object's class decides the variant, and
// the Schannel variant copies MutualAuthentication.
std::unique_ptr<RemoteHalyxAuthOptions> ReadAuthOptions(const WMIObject& repository, const ServerFeatures& features) {
    if (!Has(features, ServerFeature::CertificateReplication)) {
        return std::make_unique<RemoteHalyxWinNTAuthOptions>();
    }
    const WMIObject options = repository.GetObject("HalyxAuthOptions");
    if (options.IsA(kWinNTAuthOptionsClass)) return std::make_unique<RemoteHalyxWinNTAuthOptions>();
    if (options.IsA(kSchannelAuthOptionsClass)) {
        return std::make_unique<RemoteHalyxSchannelAuthOptions>(options.GetBool("MutualAuthentication"));
    }
    // Reached when the embedded object is of neither option class.
    throw SimpleException::FromText("Unexpected authentication options type.");
}

// A list the provider may leave NULL when it is empty.
std::vector<WMIObject> OptionalObjectArray(const WMIObject& object, const char* name) {
    // A NULL property returns an empty vector without calling GetObjectArray, so callers iterate
    // zero elements.
    if (object.IsNull(name)) return {};
    return object.GetObjectArray(name);
}

} // namespace

// Keyed by Name alone; the resulting text is what GetInstance and ExecMethod take to address one
// repository.
std::string RepositoryInstancePath(const std::string& name) {
    WMIObjectPath path;
    path.SetClass(kRepositoryClass);
    path.AddStringKey("Name", name);
    return path.GetText();
}

// Entries need both keys, the repository name and the entry path; GetEntry and GetUrl address
// entries this way.
std::string RepositoryEntryInstancePath(const std::string& repository, const std::string& entryPath) {
    WMIObjectPath path;
    path.SetClass(kRepositoryEntryClass);
    path.AddStringKey("RepositoryName", repository);
    path.AddStringKey("Path", entryPath);
    return path.GetText();
}

// The web service instance named kServerServiceName, read by GetUrl for the server's root URL when
// no repository is given.
std::string ServerServiceInstancePath() {
    WMIObjectPath path;
    path.SetClass(kServiceClass);
    path.AddStringKey("Name", kServerServiceName);
    return path.GetText();
}

// Fills the record in a fixed order: identity and URL, then slave-only master fields, format and
// shard fields only for typed repositories, slave authentication options, and last the
// feature-gated properties.
RemoteRepositoryInfo ReadRepositoryInfo(const WMIObject& repository, const ServerFeatures& features) {
    RemoteRepositoryInfo info;
    info.name = repository.GetString("Name");
    info.type = repository.GetOptionalInt32("Type");
    // Path is read only when Type is present; an untyped instance keeps it unset.
    if (info.type) info.path = repository.GetOptionalString("Path");
    info.url = repository.GetString("URL");
    info.totalRevisions = repository.GetOptionalInt32("TotalRevisions");
    info.inheritedOnlyPermissions = repository.GetBool("InheritedOnlyPermissions");
    // Comparing the optional Type with the slave constant is false when Type is absent, so an
    // untyped instance is never treated as a slave.
    const bool slave = info.type == static_cast<std::int32_t>(kRepositoryTypeHalyxSlave);
    if (slave) {
        info.masterServer = repository.GetOptionalString("MasterServer");
        info.masterRepository = repository.GetOptionalString("MasterRepository");
    }
    if (info.type) {
        info.formatNumber = repository.GetUInt32("FormatNumber");
        info.uuid = repository.GetOptionalString("UUID");
        info.shardSize = repository.GetUInt32("ShardSize");
        // Shard counts are read only for a positive shard size; with ShardSize 0 both counts stay
        // unset rather than being read as zero.
        if (*info.shardSize > 0) {
            info.totalShards = repository.GetUInt32("TotalShards");
            info.packedShards = repository.GetUInt32("PackedShards");
        }
        info.logAddressing = repository.GetBool("LogAddressing");
    }
    // Needs the server's features, since only CertificateReplication servers are asked for the
    // embedded options object.
    if (slave) info.authOptions = ReadAuthOptions(repository, features);
    if (Has(features, ServerFeature::AuthorizationProfiles)) {
        const std::uint32_t set = repository.GetUInt32("ActiveAuthorizationSet");
        // Accepts exactly 1, 2 or 3; a value such as 0 or 4 aborts the whole read, so one bad
        // instance makes ListRepositories throw as well.
        if (set < 1 || set > 3) {
            throw SimpleException("Unexpected value of the 'ActiveAuthorizationSet' property (%u).", set);
        }
        info.activeAuthorizationSet = set;
    }
    // Without RepositoryCompression the field stays unset and the property is never requested.
    if (Has(features, ServerFeature::RepositoryCompression)) {
        info.compressionType = repository.GetOptionalString("CompressionType");
    }
    return info;
}

RemoteRepositoryEntry ReadRepositoryEntry(const WMIObject& entry) {
    RemoteRepositoryEntry result;
    result.repositoryName = entry.GetString("RepositoryName");
    result.path = entry.GetString("Path");
    result.name = entry.GetString("Name");
    result.parentPath = entry.GetOptionalString("ParentPath").value_or(std::string());
    result.url = entry.GetString("URL");
    result.kind = entry.GetUInt32("Kind") == 1 ? RemoteEntryKind::Folder : RemoteEntryKind::File;
    result.inheritedOnlyPermissions = entry.GetBool("InheritedOnlyPermissions");
    return result;
}

// Braced initialization is positional: Size, SizeOnDisk, TotalFiles and TotalFolders must stay in
// the order of RepositoryStorageStats' members.
RepositoryStorageStats ReadStorageStats(const WMIObject& out) {
    return {out.GetUInt64("Size"), out.GetUInt64("SizeOnDisk"), out.GetUInt64("TotalFiles"),
            out.GetUInt64("TotalFolders")};
}

// Takes the class definitions from the caller, so spawning needs no lookup here. Dispatches on
// GetType, then downcasts for the Schannel case; a failed downcast gives an empty object, as null
// or unknown options do.
WMIObject HalyxAuthOptionsObject(const RemoteHalyxAuthOptions* options, const WMIObject& winNTClass,
                                 const WMIObject& schannelClass) {
    if (!options) return {};
    switch (options->GetType()) {
    case RemoteHalyxAuthOptions::kWinNT: return winNTClass.SpawnInstance();
    case RemoteHalyxAuthOptions::kSchannel: {
        const auto* schannel = dynamic_cast<const RemoteHalyxSchannelAuthOptions*>(options);
        if (!schannel) return {};
        WMIObject object = schannelClass.SpawnInstance();
        object.SetBool("MutualAuthentication", schannel->mutualAuthentication);
        return object;
    }
    default: return {};
    }
}

// Omits the port only when it equals the scheme's default. For example, secure with securePort
// 8443, serverName srv, prefix /svn and name repo gives srv:8443/svn/repo after the https scheme,
// while securePort 443 gives srv/svn/repo; an unsecure port of 443 would still be appended.
std::string ComposeRepositoryUrl(const RemoteServerSettings& settings, const std::string& name) {
    const bool secure = settings.useSecureConnection;
    std::string url = secure ? "https://" : "http://";
    url += settings.serverName;
    const std::uint32_t port = secure ? settings.securePort : settings.unsecurePort;
    if (port != (secure ? 443u : 80u)) url += ":" + std::to_string(port);
    url += settings.repositoriesUrlPrefix;
    url += "/" + name;
    return url;
}

// --- RemoteServer: repositories, entries and hooks -----------------------------------------------

std::vector<std::string> RemoteServer::ListRepositoryNames() {
    std::vector<std::string> names;
    WMIInstanceEnumerator instances = connection_.EnumerateInstances(kRepositoryClass);
    // One WMIObject is reused, refilled by Next for each instance until it reports no more; only
    // Name is read, avoiding the type- and feature-dependent reads of ListRepositories.
    for (WMIObject repository; instances.Next(repository);) names.push_back(repository.GetString("Name"));
    return names;
}

std::vector<RemoteRepositoryInfo> RemoteServer::ListRepositories() {
    std::vector<RemoteRepositoryInfo> repositories;
    WMIInstanceEnumerator instances = connection_.EnumerateInstances(kRepositoryClass);
    for (WMIObject repository; instances.Next(repository);) {
        // Every instance is read with the features fixed at connection time.
        repositories.push_back(ReadRepositoryInfo(repository, features_));
    }
    return repositories;
}

RemoteRepositoryInfo RemoteServer::GetRepository(const std::string& name) {
    // Unlike RepositoryExists, this does not allow a missing instance.
    return ReadRepositoryInfo(connection_.GetInstance(RepositoryInstancePath(name)), features_);
}

bool RemoteServer::RepositoryExists(const std::string& name) {
    // missingAllowed turns an absent instance into an empty object instead of a failure, which
    // IsEmpty then reports as false.
    return !connection_.GetInstance(RepositoryInstancePath(name), /*missingAllowed=*/true).IsEmpty();
}

void RemoteServer::CreateRepository(const std::string& name) {
    // The in-parameter object comes from the cached class definition, loaded on first use; Create
    // runs on the class path, not an instance path.
    WMIObject in = repositoryClass_.GetClass().GetMethodParameters("Create");
    in.SetString("Name", name);
    connection_.ExecMethod(kRepositoryClass, "Create", in);
}

void RemoteServer::CreateHalyxMaster(const std::string& name) {
    WMIObject in = repositoryClass_.GetClass().GetMethodParameters("CreateHalyxMaster");
    in.SetString("Name", name);
    connection_.ExecMethod(kRepositoryClass, "CreateHalyxMaster", in);
}

std::unique_ptr<CRemoteActivity<void>> RemoteServer::DeleteRepository(const std::string& name) {
    WMIObject in = repositoryClass_.GetClass().GetMethodParameters("Delete");
    in.SetString("Name", name);
    // The caller owns the returned activity; Delete never requests progress.
    return StartRemoteActivity<void>(connection_, activityClass_, kRepositoryClass, "Delete", in,
                                     /*hasProgress=*/false);
}

void RemoteServer::RenameRepository(const std::string& oldName, const std::string& newName) {
    WMIObject in = repositoryClass_.GetClass().GetMethodParameters("Rename");
    in.SetString("OldName", oldName);
    in.SetString("NewName", newName);
    connection_.ExecMethod(kRepositoryClass, "Rename", in);
}

void RemoteServer::CreateFolders(const std::string& repository, const std::vector<std::string>& folders,
                                 const std::string& message) {
    // Instance methods run on the repository's own path, while their parameters still come from
    // the class definition.
    const std::string path = RepositoryInstancePath(repository);
    WMIObject in = repositoryClass_.GetClass().GetMethodParameters("CreateFolders");
    in.SetStringArray("Folders", folders);
    in.SetString("Message", message);
    connection_.ExecMethod(path, "CreateFolders", in);
}

void RemoteServer::DeleteFolders(const std::string& repository, const std::vector<std::string>& folders,
                                 const std::string& message) {
    const std::string path = RepositoryInstancePath(repository);
    WMIObject in = repositoryClass_.GetClass().GetMethodParameters("DeleteFolders");
    in.SetStringArray("Folders", folders);
    in.SetString("Message", message);
    connection_.ExecMethod(path, "DeleteFolders", in);
}

std::vector<RemoteRepositoryEntry> RemoteServer::GetChildren(const std::string& repository,
                                                             const std::string& path) {
    const std::string instance = RepositoryInstancePath(repository);
    WMIObject in = repositoryClass_.GetClass().GetMethodParameters("GetChildren");
    in.SetString("Path", path);
    const WMIObject out = connection_.ExecMethod(instance, "GetChildren", in);
    std::vector<RemoteRepositoryEntry> children;
    // Each child is converted by ReadRepositoryEntry, so the result keeps the provider's array
    // order.
    for (const WMIObject& child : OptionalObjectArray(out, "Children")) children.push_back(ReadRepositoryEntry(child));
    return children;
}

RemoteRepositoryEntry RemoteServer::GetEntry(const std::string& repository, const std::string& path) {
    return ReadRepositoryEntry(connection_.GetInstance(RepositoryEntryInstancePath(repository, path)));
}

std::string RemoteServer::GetUrl(const std::string& repository, const std::string& path) {
    // With an empty repository name the path argument is ignored and the service instance supplies
    // the root URL.
    const std::string instance =
        repository.empty() ? ServerServiceInstancePath() : RepositoryEntryInstancePath(repository, path);
    return connection_.GetInstance(instance).GetString("URL");
}

RemoteHookScript RemoteServer::GetHook(const std::string& repository, std::uint32_t kind) {
    const std::string path = RepositoryInstancePath(repository);
    WMIObject in = repositoryClass_.GetClass().GetMethodParameters("GetHook");
    in.SetUInt32("Kind", kind);
    const WMIObject out = connection_.ExecMethod(path, "GetHook", in);
    // A repository without the hook sends no text.
    return {out.GetOptionalString("Hook").value_or(std::string()), out.GetBool("ReturnValue")};
}

void RemoteServer::SetHook(const std::string& repository, std::uint32_t kind, const std::string& text) {
    const std::string path = RepositoryInstancePath(repository);
    WMIObject in = repositoryClass_.GetClass().GetMethodParameters("SetHook");
    in.SetUInt32("Kind", kind);
    in.SetString("Hook", text);
    connection_.ExecMethod(path, "SetHook", in);
}

void RemoteServer::DeleteHook(const std::string& repository, std::uint32_t kind) {
    const std::string path = RepositoryInstancePath(repository);
    WMIObject in = repositoryClass_.GetClass().GetMethodParameters("DeleteHook");
    in.SetUInt32("Kind", kind);
    connection_.ExecMethod(path, "DeleteHook", in);
}

std::uint32_t RemoteServer::GetImportSourceType(const std::string& path) {
    WMIObject in = repositoryClass_.GetClass().GetMethodParameters("GetImportSourceType");
    in.SetString("Path", path);
    // Runs on the class path; the source type code comes back as ReturnValue.
    return connection_.ExecMethod(kRepositoryClass, "GetImportSourceType", in).GetUInt32("ReturnValue");
}

std::unique_ptr<CRemoteActivity<void>> RemoteServer::ImportRepository(const std::string& name,
                                                                      const std::string& path, std::uint32_t mode) {
    WMIObject in = repositoryClass_.GetClass().GetMethodParameters("ImportRepository");
    in.SetString("Name", name);
    in.SetString("ImportPath", path);
    if (mode != 0) in.SetUInt32("ImportMode", mode);
    // Progress is requested only when the server's version has ImportProgress; ImportHalyxMaster
    // uses the same rule.
    return StartRemoteActivity<void>(connection_, activityClass_, kRepositoryClass, "ImportRepository", in,
                                     HasFeature(ServerFeature::ImportProgress));
}

std::unique_ptr<CRemoteActivity<void>> RemoteServer::ImportHalyxMaster(const std::string& name,
                                                                       const std::string& path,
                                                                       bool importPermissions, bool importDelegation,
                                                                       bool importHooks) {
    WMIObject in = repositoryClass_.GetClass().GetMethodParameters("ImportHalyxMaster");
    in.SetString("Name", name);
    in.SetString("ImportPath", path);
    in.SetBool("ImportPermissions", importPermissions);
    in.SetBool("ImportDelegation", importDelegation);
    in.SetBool("ImportHooks", importHooks);
    return StartRemoteActivity<void>(connection_, activityClass_, kRepositoryClass, "ImportHalyxMaster", in,
                                     HasFeature(ServerFeature::ImportProgress));
}

std::uint32_t RemoteServer::ConvertToFsfs(const std::string& name) {
    // Takes no in-parameters, so an empty WMIObject is passed; the outcome code is read from
    // ReturnValue.
    return connection_.ExecMethod(RepositoryInstancePath(name), "ConvertToFsfs", WMIObject()).GetUInt32("ReturnValue");
}

std::uint32_t RemoteServer::ConvertToHalyx(const std::string& name) {
    return connection_.ExecMethod(RepositoryInstancePath(name), "ConvertToHalyx", WMIObject())
        .GetUInt32("ReturnValue");
}

std::uint32_t RemoteServer::UpgradeRepository(const std::string& name) {
    const std::string path = RepositoryInstancePath(name);
    try {
        connection_.ExecMethod(path, "Upgrade", WMIObject());
    } catch (const ComException& failure) {
        // WBEM_E_NOT_FOUND becomes result 1 instead of an exception; any other failure propagates
        // unchanged, and success returns 0.
        if (failure.GetHResult() == WBEM_E_NOT_FOUND) return 1;
        throw;
    }
    return 0;
}

std::unique_ptr<CRemoteActivity<RepositoryStorageStats>> RemoteServer::GetRepositorySize(const std::string& name) {
    // ReadStorageStats is handed over to turn GetSize's out-parameters into the activity's result.
    return StartRemoteActivity<RepositoryStorageStats>(connection_, activityClass_, RepositoryInstancePath(name),
                                                       "GetSize", WMIObject(), /*hasProgress=*/false,
                                                       ReadStorageStats);
}
