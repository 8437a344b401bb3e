/*
 * Reads and changes the server-wide replication settings of the HALYX service instance, choosing
 * the method by whether the server has CertificateReplication. Without it, only the replication
 * partner list is read or written, through GetReplicationPartners/SetReplicationPartners. With it,
 * the WinNT replicator list and the certificate settings go through the service's property reads
 * and its Set method. Partner lists are converted between account objects and security identifiers
 * by the helpers from remote_accounts.h.
 */
#include "manager/client/remote_halyx_service.h"

#include "manager/client/exception.h"
#include "manager/client/remote_accounts.h"
#include "manager/client/remote_replication.h"
#include "manager/client/remote_settings.h"

namespace {

// Whether a server without certificate-based replication would lose part of the change.
bool NeedsCertificateReplication(const RemoteHalyxServiceChanges& changes) {
    // Only requests that would keep something count. Turning certificate authentication off, or
    // sending an empty certificate-name list, can be dropped on an old server without loss. Any
    // certificate id, even an empty one, counts.
    return changes.certificateAuthentication.value_or(false) || changes.certificateId.has_value() ||
           (changes.certificateReplicators && !changes.certificateReplicators->empty());
}

} // namespace

std::vector<std::string> GetReplicationPartners(RemoteServer& server) {
    // The method name and its output property are chosen together: GetWinNTReplicators fills
    // WinNTReplicators, GetReplicationPartners fills Partners.
    const bool certificates = server.HasFeature(ServerFeature::CertificateReplication);
    const char* method = certificates ? "GetWinNTReplicators" : "GetReplicationPartners";
    const WMIObject out =
        server.GetConnection().ExecMethod(ServiceObjectPath(ServerService::Halyx), method, WMIObject());
    return ReadWindowsAccountList(out, certificates ? "WinNTReplicators" : "Partners");
}

RemoteHalyxServiceSettings GetHalyxServiceSettings(RemoteServer& server) {
    RemoteHalyxServiceSettings settings;
    // Old servers have no certificate properties, so the defaults (off, no id, no names) are
    // returned without a request.
    if (!server.HasFeature(ServerFeature::CertificateReplication)) return settings;
    const WMIObject service = server.GetConnection().GetInstance(ServiceObjectPath(ServerService::Halyx));
    // A server that was never configured for it has no setting yet: off.
    settings.certificateAuthentication = !service.IsNull("EnableSchannel") && service.GetBool("EnableSchannel");
    // A NULL id leaves the optional empty; the name list stays empty when SchannelReplicators is
    // NULL.
    if (!service.IsNull("CertificateId")) settings.certificateId = service.GetByteArray("CertificateId");
    if (!service.IsNull("SchannelReplicators")) {
        settings.certificateReplicators = service.GetStringArray("SchannelReplicators");
    }
    return settings;
}

void SetHalyxServiceSettings(RemoteServer& server, const RemoteHalyxServiceChanges& changes) {
    const std::string path = ServiceObjectPath(ServerService::Halyx);
    WMIClass& serviceClass = server.GetHalyxServiceClass().GetClass();
    // The check runs before anything is sent, so a rejected change leaves the server untouched. If
    // no partner list is given, nothing is sent at all.
    if (!server.HasFeature(ServerFeature::CertificateReplication)) {
        if (NeedsCertificateReplication(changes)) throw ComException(E_INVALIDARG);
        if (!changes.windowsReplicators) return;
        WMIObject in = serviceClass.GetMethodParameters("SetReplicationPartners");
        in.SetObjectArray("Partners",
                          WindowsAccountObjects(server.GetAccountObjectFactory(), *changes.windowsReplicators));
        server.GetConnection().ExecMethod(path, "SetReplicationPartners", in);
        return;
    }
    // Only the present fields are set on the Set parameters; absent ones stay unset, and the
    // server keeps their values.
    WMIObject in = serviceClass.GetMethodParameters("Set");
    if (changes.certificateAuthentication) in.SetBool("EnableSchannel", *changes.certificateAuthentication);
    if (changes.certificateId) in.SetByteArray("CertificateId", *changes.certificateId);
    if (changes.windowsReplicators) {
        in.SetObjectArray("WinNTReplicators",
                          WindowsAccountObjects(server.GetAccountObjectFactory(), *changes.windowsReplicators));
    }
    if (changes.certificateReplicators) in.SetStringArray("SchannelReplicators", *changes.certificateReplicators);
    server.GetConnection().ExecMethod(path, "Set", in);
}
