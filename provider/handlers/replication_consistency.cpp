// CheckReplicationConsistency of Tessaro_Repository: whether a slave holds what its master holds,
// compared revision by revision (what each revision changes and its revision properties, see
// replication/revision_digest.h) from revision 1 to the slave's youngest. Revision 0 carries the
// slave's own svnsync bookkeeping and is not compared; revisions the slave has not received yet
// are not a difference.

#include "provider/core/access.h"
#include "provider/core/provider_error.h"
#include "provider/handlers/handlers.h"
#include "provider/replication/master_client.h"
#include "provider/replication/revision_digest.h"
#include "provider/replication/slave_connection.h"
#include "provider/svn/repository.h"
#include "provider/web/web_settings.h"

#include <algorithm>
#include <charconv>

namespace provider {

namespace {

namespace fs = std::filesystem;

// The value of the instance's Type property that CheckedSlave accepts; any other non-null Type
// refuses the call with WBEM_E_INVALID_OPERATION.
constexpr std::uint32_t kSlaveType = 2;
// A master with another UUID than the one the slave follows.
constexpr std::uint32_t kReasonOtherRepository = 5;

// The slave the method was called on, after the caller was checked.
std::string CheckedSlave(const MethodCall& call) {
    // Access is checked before the instance is read, so a caller without rights gets the access
    // error ahead of any error about the repository.
    if (!call.Context().Access().Allows(call.GetCaller().uid)) {
        throw ProviderError(WBEM_E_ACCESS_DENIED, "Only server administrators may check replication.");
    }
    const Object& instance = *call.Instance();
    const std::string name = instance.Get("Name").GetString();
    // A null Type is tested first, so a folder that is no readable repository is reported as
    // unreadable rather than as a repository of the wrong type.
    if (instance.IsNull("Type")) {
        throw ProviderError(WBEM_E_FAILED, "The folder '" + name + "' is not a readable repository.");
    }
    if (instance.Get("Type").GetUInt32() != kSlaveType) {
        throw ProviderError(WBEM_E_INVALID_OPERATION, "The repository '" + name + "' is not a HALYX slave "
                                                      "repository; only a slave can be checked against its master.");
    }
    return name;
}

// Only builds the error; callers throw it. The revision goes into the message and `what` into the
// details, so one helper serves both kinds of difference.
ProviderError DiffersAt(const std::string& name, std::uint64_t revision, const std::string& what) {
    return ProviderError(WBEM_E_FAILED,
                         "The slave repository '" + name + "' differs from its master at revision " +
                             std::to_string(revision) + ".",
                         what);
}

// The revisions the slave holds completely: svnsync commits a revision before it copies the
// revision's properties, and records it as merged only after both.
std::uint64_t ReplicatedRevisions(replication::RevisionDigester& slave) {
    // A missing last-merged property, or text that does not begin with a number (or one too large
    // for 64 bits), falls back to the youngest revision.
    const std::uint64_t youngest = slave.Youngest();
    const auto merged = slave.RevisionProperty(0, "svn:sync-last-merged-rev");
    std::uint64_t number = 0;
    if (!merged || std::from_chars(merged->data(), merged->data() + merged->size(), number).ec != std::errc()) {
        return youngest;
    }
    // For example, youngest 120 and last-merged 118 give 118: revisions 119 and 120 may still lack
    // their copied properties and are left out.
    return std::min(youngest, number);
}

// The steps run in order: check the instance, read the role file, parse the master's address,
// match the master's UUID, then compare digests. The first difference ends the call with an error;
// a normal return means every compared revision agreed.
void CheckReplicationConsistency(MethodCall& call) {
    const std::string name = CheckedSlave(call);
    // The slave's folder is the instance's Name under the local repositories root.
    const fs::path folder = LocalRepositoriesRoot(ReadWebSettings(), call.Context().Layout().repositories) / name;
    const auto connection = replication::ReadSlaveConnection(folder);
    if (!connection) {
        throw ProviderError(WBEM_E_FAILED, "The master of the slave repository '" + name + "' cannot be read.",
                            "The slave's role file is missing or malformed.");
    }
    const auto address = replication::ParseMasterServer(connection->masterServer);
    if (!address) {
        throw ProviderError(WBEM_E_FAILED, "The master server '" + connection->masterServer + "' of the slave "
                                           "repository '" + name + "' is not a valid server name.");
    }
    // Progress starts at 0 before the network work begins, because Info may take a while.
    call.ReportProgress("Connecting to the master.", 0);
    // The replication listener's own answers carry the reasons a failed connection has.
    replication::RemoteAccess access{replication::PrepareClientIdentity(call.Context().Layout()), connection->mutual};
    // Info uses the identity and mutual flag stored in the role file. A UUID other than the
    // recorded one means the server answers for a different repository under that name.
    const replication::MasterInfo info = replication::MasterClient(*address, access.identity, access.mutual)
                                             .Info(connection->masterRepository);
    if (info.uuid != connection->masterUuid) {
        throw ProviderError(WBEM_E_FAILED,
                            "The master repository '" + connection->masterRepository + "' on '" +
                                connection->masterServer + "' is not the repository the slave '" + name + "' follows.",
                            "Its UUID is " + info.uuid + ", the slave's " + connection->masterUuid + ".",
                            kReasonOtherRepository);
    }
    // The lambda captures `call` by reference. That is valid because both digesters live only
    // inside the try block below, within this call.
    const auto cancelled = [&call] { return call.IsCancelled(); };
    // It is declared outside the try so the catch can name the revision being compared. A value of
    // 0 means the failure came before the loop, for example while opening a repository or reading
    // its youngest revision.
    std::uint64_t revision = 0;
    try {
        // The slave is read from its own folder through a file URL without any remote access. The
        // master is read through its sync URL with the same access used for Info.
        replication::RevisionDigester slave(replication::FileUrl(folder), std::nullopt, cancelled);
        replication::RevisionDigester master(address->SyncUrl(connection->masterRepository), access, cancelled);
        // Only the revisions the slave holds completely are compared, so revisions the master has
        // beyond them are not a difference.
        const std::uint64_t youngest = ReplicatedRevisions(slave);
        // For example, 50 complete revisions on the slave against a master youngest of 48 is an
        // error, since a faithful copy cannot be ahead.
        if (const std::uint64_t masters = master.Youngest(); masters < youngest) {
            throw ProviderError(WBEM_E_FAILED,
                                "The slave repository '" + name + "' has more revisions than its master.",
                                "The slave has " + std::to_string(youngest) + " revisions, the master " +
                                    std::to_string(masters) + ".");
        }
        // The loop starts at 1 so revision 0, which holds the slave's svnsync bookkeeping, is
        // never compared.
        for (revision = 1; revision <= youngest; ++revision) {
            call.ThrowIfCancelled();
            // The percent is that of the revisions already done. With youngest 200, revision 101
            // reports (100*100)/200 = 50. The body runs only when youngest is at least 1, so the
            // division never divides by zero.
            call.ReportProgress("Checking revision " + std::to_string(revision) + " of " + std::to_string(youngest) + ".",
                                static_cast<int>((revision - 1) * 100 / youngest));
            const replication::RevisionDigest mine = slave.Digest(revision);
            const replication::RevisionDigest theirs = master.Digest(revision);
            // Contents are compared before properties, so when both differ the error names the
            // contents.
            if (mine.contents != theirs.contents) {
                throw DiffersAt(name, revision, "The revision changes other files, folders or properties.");
            }
            if (mine.properties != theirs.properties) {
                throw DiffersAt(name, revision, "The revision properties (author, date, log message or others) differ.");
            }
        }
    } catch (const svn::Failure& failure) {
        // An svn failure caused by cancellation is reported as a cancellation, not as a comparison
        // failure.
        if (failure.Code() == svn::CancelledCode()) throw ProviderError::Cancelled();
        // For example, a failure at revision 37 adds " at revision 37" to the message; before the
        // loop nothing is added.
        const std::string where = revision == 0 ? "" : " at revision " + std::to_string(revision);
        throw ProviderError(WBEM_E_FAILED,
                            "The slave repository '" + name + "' cannot be compared with its master" + where + ": " +
                                failure.what(),
                            failure.Details());
    }
}

} // namespace

// Binds the method name on Tessaro_Repository to the handler above.
void RegisterReplicationConsistency(Registrar& registrar) {
    registrar.Tessaro().Class("Tessaro_Repository").Method("CheckReplicationConsistency", CheckReplicationConsistency);
}

} // namespace provider
