/*
 * Builds pairs of replication test servers, each a provider daemon with its own root, driven
 * through a WMI-style connection over the daemon's Unix socket. ReplicationServer starts its
 * daemon, configures a user, HTTPS and a replication certificate, and on destruction stops the
 * services and kills every process tied to its root. ReplicationPair starts master and slave in
 * parallel, exchanges trust between them, enables replication and starts both sides' web and
 * replication services. CommitLoop works on a checkout made through the pair's svn command and
 * reports each commit's revision. Free helpers run shell commands and read revision numbers and
 * the last-merged property from repository folders.
 */
#include "tests/support/replication_pair.h"

#include "platform/shell/process.h"
#include "platform/wmi/connection.h"
#include "platform/wmi/transport.h"
#include "provider/core/install.h"
#include "tests/support/loopback.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;
namespace wmi = platform::wmi;
using wmi::Object;
using wmi::Value;
using namespace std::chrono_literals;

namespace {

// Object paths of the web server and replication service instances, used as targets of ExecMethod.
constexpr char kWebServer[] = "Tessaro_Service.Name=\"TessaroServer\"";
constexpr char kReplicationService[] = "Tessaro_HalyxService.Name=\"halyxsvc\"";
constexpr char kServerAuthentication[] = "1.3.6.1.5.5.7.3.1";
constexpr char kClientAuthentication[] = "1.3.6.1.5.5.7.3.2";

// Builds an instance path: "r1" gives Tessaro_Repository.Name="r1".
std::string RepositoryPath(const std::string& name) { return "Tessaro_Repository.Name=\"" + name + "\""; }

// A DMTF datetime in UTC, `offset` from now.
std::string DmtfFromNow(std::chrono::hours offset) {
    // The time is formatted in UTC, so the text is fourteen date-time digits followed by
    // ".000000+000" whatever the local zone is.
    const std::time_t when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + offset);
    std::tm utc{};
    ::gmtime_r(&when, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S.000000+000", &utc);
    return text;
}

// Reads pairs of hex digits, so "0aFF" gives {0x0a, 0xff}. A trailing odd digit is dropped; a
// non-hex pair makes stoul throw.
std::vector<std::uint8_t> BytesOfHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::string ActivityId() {
    // The counter is shared across threads through the atomic, so two calls in one process never
    // get the same id.
    static std::atomic<unsigned> counter{0};
    char text[64];
    // The second field carries the low 16 bits of the pid and the last field the counter, so ids
    // differ between processes and between calls.
    std::snprintf(text, sizeof text, "{6A1F2C3D-%04X-4B5C-8D7E-%012X}", static_cast<unsigned>(::getpid() & 0xFFFF),
                  ++counter);
    return text;
}

pid_t PidInFile(const fs::path& file) {
    std::ifstream in(file);
    pid_t pid = -1;
    in >> pid;
    // Gives -1 when the file is missing or does not start with a number.
    return in ? pid : -1;
}

// True for a running process (an ended child not yet waited for counts as gone).
bool Alive(pid_t pid) {
    // EPERM still means the process exists, only that it may not be signalled.
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM)) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto end = line.rfind(')');
    // The state letter follows ") " after the command name, which may itself contain parentheses,
    // hence rfind. An unreadable stat file counts as alive.
    return end == std::string::npos || end + 2 >= line.size() || line[end + 2] != 'Z';
}

// Waits up to `timeout` for a process that is not this one's child to end.
bool WaitGone(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Alive(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Every process whose command line mentions `folder` (the services, web servers and
// synchronisations started for that root), found by their ids.
std::vector<pid_t> ProcessesMentioning(const fs::path& folder) {
    std::vector<pid_t> pids;
    const std::string needle = folder.string();
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Only the numeric entries of /proc are processes.
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        // This test process is skipped, so it never kills itself.
        if (pid == ::getpid()) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        // cmdline separates arguments with NUL bytes; a match anywhere in it, including inside a
        // longer path, counts.
        const std::string commandLine((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (commandLine.find(needle) != std::string::npos) pids.push_back(pid);
    }
    return pids;
}

std::vector<std::string> ChildEnvironment(const fs::path& root, const std::vector<std::string>& extra) {
    // Inherited values of these names are dropped; the first three are set again below, while
    // TESSARO_HKCU is set only through extras.
    static const std::vector<std::string> replaced = {"TESSARO_ROOT=", "XDG_CONFIG_HOME=", "TESSARO_PROVIDER_TEST=",
                                                      "TESSARO_HKCU="};
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (std::none_of(replaced.begin(), replaced.end(), [&](const std::string& p) { return text.rfind(p, 0) == 0; })) {
            environment.push_back(text);
        }
    }
    environment.push_back("TESSARO_ROOT=" + root.string());
    // Config sits beside the root, in the "config" folder that the ReplicationServer constructor
    // creates.
    environment.push_back("XDG_CONFIG_HOME=" + (root.parent_path() / "config").string());
    environment.push_back("TESSARO_PROVIDER_TEST=1");
    // A quiet master answers its slaves' long polls within seconds, not the usual 25.
    if (!std::getenv("TESSARO_REPLICATION_WAIT_LIMIT")) environment.push_back("TESSARO_REPLICATION_WAIT_LIMIT=3");
    for (const std::string& entry : extra) {
        // Each extra replaces any entry with the same "NAME=" prefix, including the defaults added
        // above.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(environment, [&](const std::string& text) { return text.rfind(name, 0) == 0; });
        environment.push_back(entry);
    }
    return environment;
}

} // namespace

CommandOutput RunShell(const std::string& command) {
    CommandOutput output;
    // Stderr is merged into the captured text.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return output;
    std::array<char, 4096> buffer;
    // Reads in 4 KiB chunks until fread returns zero at end of output.
    while (const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        output.text.append(buffer.data(), count);
    }
    const int status = ::pclose(pipe);
    // A command ended by a signal reports -1.
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

// Quotes the same way as the shell quoting in the ssh fixture: "a'b" becomes 'a'\''b'.
std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The first number in db/current is the youngest revision; there is nothing when the file is
// missing or unreadable.
std::optional<std::uint64_t> YoungestRevision(const fs::path& folder) {
    std::ifstream current(folder / "db" / "current");
    std::uint64_t revision = 0;
    if (!(current >> revision)) return std::nullopt;
    return revision;
}

namespace {

// The value of `name` in a property file (svn_hash_write format: "K <n>\n<key>\nV <n>\n<value>\n"
// pairs up to "END"); nothing when it is absent or the file is not of that form.
std::optional<std::string> PropertyInFile(const fs::path& file, const std::string& name) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = 0;
    // Reads one "<kind> <length>\n<bytes>\n" field at `at` and moves past its trailing newline.
    // For "K 3\nfoo\nV 2\nab\nEND\n": the key ends at 3 with value "foo" and at becomes 8; the
    // value field gives "ab" and at becomes 15. At "END" the next 'K' check fails, so an absent
    // name yields nothing.
    auto field = [&](char kind) -> std::optional<std::string> {
        if (at + 2 > text.size() || text[at] != kind || text[at + 1] != ' ') return std::nullopt;
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) return std::nullopt;
        std::size_t length = 0;
        try {
            length = std::stoul(text.substr(at + 2, end - at - 2));
        } catch (const std::exception&) {
            return std::nullopt;
        }
        // A length that runs past the end of the file rejects the whole file.
        if (end + 1 + length > text.size()) return std::nullopt;
        std::string value = text.substr(end + 1, length);
        at = end + 1 + length + 1;
        return value;
    };
    while (at < text.size()) {
        const auto key = field('K');
        if (!key) return std::nullopt;
        const auto value = field('V');
        if (!value) return std::nullopt;
        if (*key == name) return value;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> Number(const std::string& text) {
    // A leading digit is required; stoull then stops at the first non-digit, so "12\n" from
    // svnlook gives 12.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
    return std::stoull(text);
}

} // namespace

std::optional<std::uint64_t> LastMergedRevision(const fs::path& folder) {
    constexpr char kProperty[] = "svn:sync-last-merged-rev";
    // Revision 0's property file is parsed directly when it is present on disk; otherwise svnlook
    // is asked.
    const fs::path file = folder / "db" / "revprops" / "0" / "0";
    if (fs::exists(file)) {
        const auto value = PropertyInFile(file, kProperty);
        return value ? Number(*value) : std::nullopt;
    }
    const CommandOutput merged =
        RunShell("svnlook propget --revprop -r0 " + ShellQuote(folder.string()) + " " + kProperty);
    return merged.status == 0 ? Number(merged.text) : std::nullopt;
}

std::string DumpFromRevisionOne(const fs::path& folder) {
    // Stderr is discarded inside the subshell, so the 2>&1 added by RunShell captures only the
    // dump itself.
    const CommandOutput dump = RunShell("(svnadmin dump -q -r1:HEAD " + ShellQuote(folder.string()) + " 2>/dev/null)");
    return dump.status == 0 ? dump.text : "svnadmin dump failed";
}

// A call that throws nothing leaves the outcome default-constructed. For a CallFailure the error
// object's Description, when set, replaces the exception text.
CallOutcome OutcomeOf(const std::function<void()>& call) {
    CallOutcome outcome;
    try {
        call();
    } catch (const wmi::CallFailure& failure) {
        outcome.code = failure.Code();
        outcome.description = failure.what();
        if (const auto& error = failure.ErrorObject()) {
            if (!error->IsNull("ProbableReason")) {
                outcome.probableReason = error->Get("ProbableReason").GetInteger<std::uint32_t>();
            }
            if (!error->IsNull("Description")) outcome.description = error->Get("Description").GetString();
        }
    } catch (const wmi::Error& error) {
        outcome.code = error.Code();
        outcome.description = error.what();
    }
    return outcome;
}

// ---------------------------------------------------------------------------------------------

ReplicationServer::ReplicationServer(const fs::path& folder, std::string certificateName,
                                     std::vector<std::string> environment)
    : root_(folder / "root"), certificateName_(std::move(certificateName)), environment_(std::move(environment)) {
    // Creates the root's parent and the config folder that ChildEnvironment points XDG_CONFIG_HOME
    // at.
    fs::create_directories(folder / "config");
    // The web server's workers run as an ordinary account when the tests run as root.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    try {
        StartDaemon();
        SetUp();
    } catch (...) {
        EndEverything();
        throw;
    }
}

ReplicationServer::~ReplicationServer() { EndEverything(); }

void ReplicationServer::StartDaemon() {
    platform::SpawnRequest request;
    request.program = TESSARO_PROVIDER_BINARY;
    request.arguments = {TESSARO_PROVIDER_BINARY, "--root", root_.string()};
    // The root and this server's extra environment decide the child's environment; see
    // ChildEnvironment.
    request.environment = ChildEnvironment(root_, environment_);
    request.input = platform::StdinMode::Null;
    request.output = platform::OutputMode::Null;
    // Its own session: a terminal's signals meant for the test reach it only through us.
    request.detached = true;
    if (platform::Spawn(request, daemon_) != 0) throw std::runtime_error("cannot start the provider daemon");
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::unique_ptr<wmi::FdTransport> transport;
    int error = 0;
    // Retries every 5 ms until the daemon's socket accepts, failing at once if the daemon has
    // ended or after 20 seconds.
    while (!(transport = wmi::ConnectUnixSocket(root_ / "run" / "provider.sock", error))) {
        if (!Alive(daemon_.pid())) {
            // Reaps the ended daemon before reporting it.
            daemon_.Wait();
            throw std::runtime_error("the provider daemon for " + root_.string() + " ended at its start");
        }
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the provider daemon did not start");
        std::this_thread::sleep_for(5ms);
    }
    wmi::ConnectionOptions options;
    options.namespacePath = "\\\\.\\root\\Tessaro";
    options.nameSpace = "root\\Tessaro";
    services_ = wmi::OpenConnection(std::move(transport), options);
}

void ReplicationServer::SetUp() {
    // The two ports are drawn separately and redrawn until they differ.
    webPort_ = FreeLoopbackPort();
    replicationPort_ = FreeLoopbackPort();
    while (replicationPort_ == webPort_) replicationPort_ = FreeLoopbackPort();

    // The user both servers know, allowed everything everywhere (writes through a slave reach
    // the master with the client's own credentials).
    Object user = In("Tessaro_User", "Create");
    user.Put("Name", Value::String(kUser));
    user.Put("Password", Value::String(kPassword));
    Call("Tessaro_User", "Create", user);
    Object account = services_->GetClass("Tessaro_User")->SpawnInstance();
    account.Put("Name", Value::String(kUser));
    Object entry = services_->GetClass("Tessaro_PermissionEntry")->SpawnInstance();
    entry.Put("Account", Value::EmbeddedObject(account));
    entry.Put("AccessLevel", Value::UInt32(2));
    Object rules = In("Tessaro_Repository", "SetGlobalSecurity");
    rules.Put("Permissions", Value::ObjectArray({entry}));
    Call("Tessaro_Repository", "SetGlobalSecurity", rules);

    // HTTPS with a self-signed server certificate made by the server.
    Object subject = In("Tessaro_Service", "CreateSelfSignedCertificate2");
    subject.Put("CommonName", Value::String("127.0.0.1"));
    subject.Put("AdditionalNames", Value::StringArray({"127.0.0.1"}));
    subject.Put("Days", Value::UInt32(2));
    // The string this creation returns is passed on as the certificate to import, then the web
    // server is moved to HTTPS on its own port, listening only on 127.0.0.1.
    const std::string pending = Call(kWebServer, "CreateSelfSignedCertificate2", subject).Get("ReturnValue").GetString();
    Object import = In("Tessaro_Service", "ImportCertificate");
    import.Put("Base64Certificate", Value::String(pending));
    Call(kWebServer, "ImportCertificate", import);
    Object network = In("Tessaro_Service", "SetNetworkOptions");
    network.Put("UseSecureConnection", Value::Boolean(true));
    network.Put("Port", Value::UInt32(webPort_));
    network.Put("ListenIPAddressesArray", Value::StringArray({"127.0.0.1"}));
    Call(kWebServer, "SetNetworkOptions", network);

    // The replication certificate, for both ends of a replication connection.
    certificateId_ = CreateCertificate(certificateName_);
}

std::string ReplicationServer::CreateCertificate(const std::string& commonName) {
    // Validity runs from a day before now to thirty days ahead, so the certificate is valid as
    // soon as it is made.
    Object certificate = In("Tessaro_Certificate", "CreateSelfSignedCertificate");
    certificate.Put("CommonName", Value::String(commonName));
    certificate.Put("FriendlyName", Value::String("Replication " + commonName));
    certificate.Put("StartTime", Value::DateTime(DmtfFromNow(-24h)));
    certificate.Put("EndTime", Value::DateTime(DmtfFromNow(24h * 30)));
    certificate.Put("EnhKeyUsageOIDs", Value::StringArray({kServerAuthentication, kClientAuthentication}));
    // The returned Id is kept as hex text. It names the file under replication-certs and is turned
    // into bytes for the replication service's CertificateId.
    return Call("Tessaro_Certificate", "CreateSelfSignedCertificate", certificate)
        .Get("ReturnValue")
        .GetObject()
        .Get("Id")
        .GetString();
}

void ReplicationServer::UseCertificate(const std::string& id) {
    Object in = In("Tessaro_HalyxService", "Set");
    in.Put("CertificateId", Value::UInt8Array(BytesOfHex(id)));
    Call(kReplicationService, "Set", in);
}

void ReplicationServer::EndEverything() {
    if (services_) {
        // Stop failures are ignored, so teardown always goes on to the daemon and the leftovers.
        for (const char* service : {kReplicationService, kWebServer}) {
            try {
                services_->ExecMethod(service, "StopService", std::nullopt, {});
            } catch (const std::exception&) {
            }
        }
        services_.reset();
    }
    if (daemon_.valid()) {
        const pid_t pid = daemon_.pid();
        ::kill(pid, SIGTERM);
        WaitGone(pid, 10s);
        if (Alive(pid)) ::kill(pid, SIGKILL);
        daemon_.Wait();
        // Resetting makes valid() false, so a second call skips the daemon.
        daemon_ = platform::ChildProcess();
    }
    // Whatever outlived its stop (a web server after a failed stop, a synchronisation of a
    // killed service) is killed by its id.
    for (const char* name : {"httpd.pid", "halyxsvc.pid", "tsrojobsvc.pid"}) {
        const pid_t pid = PidInFile(root_ / "run" / name);
        if (Alive(pid)) {
            ::kill(pid, SIGTERM);
            if (!WaitGone(pid, 3s)) ::kill(pid, SIGKILL);
        }
    }
    // At most three sweeps of processes naming the root, each killed outright and given two
    // seconds to go, because a kill may leave a newly started process behind.
    for (int round = 0; round < 3; ++round) {
        const std::vector<pid_t> left = ProcessesMentioning(root_);
        if (left.empty()) break;
        for (const pid_t pid : left) ::kill(pid, SIGKILL);
        for (const pid_t pid : left) WaitGone(pid, 2s);
    }
}

Object ReplicationServer::In(const std::string& className, const std::string& method) {
    return services_->GetClass(className)->GetMethod(method).SpawnInParameters();
}

Object ReplicationServer::Call(const std::string& path, const std::string& method, const std::optional<Object>& in) {
    return services_->ExecMethod(path, method, in, {});
}

Object ReplicationServer::CallRepositoryActivity(const std::string& method, const Object& in,
                                                 std::chrono::seconds timeout) {
    // The call carries a fresh ActivityId in its context.
    auto call = services_->ExecMethodAsync("Tessaro_Repository", method, in, {{"ActivityId", ActivityId()}});
    // After a timeout the call is cancelled and given up to 10 seconds to settle before the error
    // is thrown.
    if (!call->Wait(timeout)) {
        call->Cancel();
        call->Wait(10s);
        throw std::runtime_error(method + " did not end in time");
    }
    return call->Result();
}

fs::path ReplicationServer::RepositoryFolder(const std::string& name) const {
    return provider::Layout(root_).repositories / name;
}

std::string ReplicationServer::RepositoryUrl(const std::string& name) const {
    return "https://127.0.0.1:" + std::to_string(webPort_) + "/svn/" + name;
}

std::string ReplicationServer::ReplicationAddress() const {
    return "127.0.0.1:" + std::to_string(replicationPort_);
}

fs::path ReplicationServer::CertificateFile(const std::string& id) const {
    // An empty id means this server's own certificate, so "ab12" gives
    // conf/replication-certs/ab12.crt.
    return root_ / "conf" / "replication-certs" / ((id.empty() ? certificateId_ : id) + ".crt");
}

std::vector<std::string> ReplicationServer::RepositoryNames() {
    std::vector<std::string> names;
    for (const Object& repository : services_->EnumerateInstances("Tessaro_Repository")) {
        names.push_back(repository.Get("Name").GetString());
    }
    // Sorted, so tests can compare lists without depending on enumeration order.
    std::sort(names.begin(), names.end());
    return names;
}

void ReplicationServer::Trust(const fs::path& pem) {
    const fs::path folder = root_ / "conf" / "replication-trust";
    fs::create_directories(folder);
    // Trust is the certificate file placed in conf/replication-trust under its own name, replacing
    // one of the same name.
    fs::copy_file(pem, folder / pem.filename(), fs::copy_options::overwrite_existing);
}

// Turns on Schannel replication with this server's certificate and port, admitting the named
// peers.
void ReplicationServer::EnableReplication(const std::vector<std::string>& replicators) {
    Object in = In("Tessaro_HalyxService", "Set");
    in.Put("EnableSchannel", Value::Boolean(true));
    in.Put("CertificateId", Value::UInt8Array(BytesOfHex(certificateId_)));
    in.Put("SchannelReplicators", Value::StringArray(replicators));
    in.Put("ReplicationPort", Value::UInt32(replicationPort_));
    Call(kReplicationService, "Set", in);
}

// Sets only the port and leaves the other replication settings as they are, for a master
// configured partly.
void ReplicationServer::SetReplicationPort() {
    Object in = In("Tessaro_HalyxService", "Set");
    in.Put("ReplicationPort", Value::UInt32(replicationPort_));
    Call(kReplicationService, "Set", in);
}

void ReplicationServer::StartWebServer() { Call(kWebServer, "StartService"); }

void ReplicationServer::StartReplicationService() { Call(kReplicationService, "StartService"); }

void ReplicationServer::StopReplicationService() { Call(kReplicationService, "StopService"); }

pid_t ReplicationServer::ReplicationServicePid() const {
    const pid_t pid = PidInFile(root_ / "run" / "halyxsvc.pid");
    // -1 when there is no pid file or the process has ended.
    return Alive(pid) ? pid : -1;
}

void ReplicationServer::CreateMaster(const std::string& name, const std::vector<std::string>& replicators) {
    Object create = In("Tessaro_Repository", "CreateHalyxMaster");
    create.Put("Name", Value::String(name));
    Call("Tessaro_Repository", "CreateHalyxMaster", create);
    // A new master gets replication enabled with the given replicators right away.
    SetReplicationSettings(name, true, replicators);
}

void ReplicationServer::SetReplicationSettings(const std::string& name, bool enabled,
                                               const std::vector<std::string>& replicators) {
    Object settings = In("Tessaro_Repository", "SetReplicationSettings");
    settings.Put("Enabled", Value::Boolean(enabled));
    settings.Put("SchannelReplicators", Value::StringArray(replicators));
    Call(RepositoryPath(name), "SetReplicationSettings", settings);
}

void ReplicationServer::CreateSlave(const std::string& name, const std::string& masterServer,
                                    const std::string& masterRepository, bool mutualAuthentication) {
    Object options = services_->GetClass("Tessaro_HalyxSchannelAuthOptions")->SpawnInstance();
    options.Put("MutualAuthentication", Value::Boolean(mutualAuthentication));
    Object in = In("Tessaro_Repository", "CreateHalyxSlave");
    in.Put("Name", Value::String(name));
    in.Put("MasterServer", Value::String(masterServer));
    in.Put("MasterRepository", Value::String(masterRepository));
    in.Put("AuthOptions", Value::EmbeddedObject(options));
    // Runs as a repository activity, bounded by that call's timeout.
    CallRepositoryActivity("CreateHalyxSlave", in);
}

Object ReplicationServer::Repository(const std::string& name) { return services_->GetInstance(RepositoryPath(name)); }

bool ReplicationServer::WaitForRevision(const std::string& name, std::uint64_t revision,
                                        std::chrono::milliseconds timeout, std::chrono::milliseconds interval) const {
    const fs::path folder = RepositoryFolder(name);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Checked before the deadline, so even a zero timeout makes one check.
        if (const auto youngest = YoungestRevision(folder); youngest && *youngest >= revision) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(interval);
    }
}

bool ReplicationServer::WaitForSynchronised(const std::string& name, std::uint64_t revision,
                                            std::chrono::milliseconds timeout, std::chrono::milliseconds interval) const {
    const fs::path folder = RepositoryFolder(name);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Compares the slave's svn:sync-last-merged-rev, not its youngest revision, with the
        // wanted revision.
        if (const auto merged = LastMergedRevision(folder); merged && *merged >= revision) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(interval);
    }
}

std::string ReplicationServer::ReplicationLog() const {
    std::ifstream in(root_ / "logs" / "halyx.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---------------------------------------------------------------------------------------------

ReplicationPair::ReplicationPair(MasterSettings masterSettings, const std::vector<std::string>& environment) {
    // Same opening of the folder as in ReplicationServer, so both server folders below it can be
    // reached by the web server's workers.
    fs::permissions(temp_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // Both daemons start while the other one sets up.
    std::exception_ptr slaveFailure;
    // The slave is assigned on the other thread; it is read only after join.
    std::thread slaveStart([&] {
        try {
            slave_ = std::make_unique<ReplicationServer>(temp_.path() / "slave", kSlaveName, environment);
        } catch (...) {
            slaveFailure = std::current_exception();
        }
    });
    try {
        master_ = std::make_unique<ReplicationServer>(temp_.path() / "master", kMasterName, environment);
    } catch (...) {
        // Joining first is required: destroying a joinable std::thread terminates the program. A
        // master failure is reported in preference to a slave failure.
        slaveStart.join();
        throw;
    }
    slaveStart.join();
    if (slaveFailure) std::rethrow_exception(slaveFailure);

    // The administrator's step on each side: trust the other server's replication certificate.
    master_->Trust(slave_->CertificateFile());
    slave_->Trust(master_->CertificateFile());
    if (masterSettings == MasterSettings::Complete) {
        master_->EnableReplication({kSlaveName});
    } else {
        master_->SetReplicationPort();
    }
    slave_->EnableReplication({kMasterName});
    // The master's services start before the slave's.
    for (ReplicationServer* server : {master_.get(), slave_.get()}) {
        server->StartWebServer();
        server->StartReplicationService();
    }
}

ReplicationPair::~ReplicationPair() {
    // Ends the slave before the master, whatever order the members are declared in.
    slave_.reset();
    master_.reset();
}

CommandOutput ReplicationPair::Svn(const std::string& arguments) const {
    // A config folder of the pair and no credential cache keep the user's svn settings out. The
    // listed certificate failures are accepted so the self-signed HTTPS certificate works.
    return RunShell("svn --non-interactive --no-auth-cache --config-dir " + ShellQuote((temp_.path() / "svn").string()) +
                    " --trust-server-cert-failures=unknown-ca,cn-mismatch,other --username " +
                    ReplicationServer::kUser + " --password " + ReplicationServer::kPassword + " " + arguments);
}

fs::path ReplicationPair::WriteSshStandIn() const {
    // Makes one case branch per server: a host equal to that server's certificate name selects its
    // folder.
    auto server = [](const ReplicationServer& s) {
        const fs::path folder = s.Root().parent_path();
        return "  " + s.CertificateName() + ") folder=" + ShellQuote(folder.string()) + " ;;\n";
    };
    const fs::path file = temp_.path() / "ssh-stand-in";
    {
        std::ofstream script(file);
        // The script skips leading "-o value" pairs, refuses unknown hosts with exit status 255,
        // and then runs the provider with --stdio for the chosen root, in the same environment the
        // daemon gets.
        script << "#!/bin/sh\n"
                  "# Stands in for ssh: drops the options, then serves the connection with the provider of the\n"
                  "# test server named as the host, in the environment its daemon has.\n"
                  "while [ \"$1\" = \"-o\" ]; do shift 2; done\n"
                  "case \"$1\" in\n"
               << server(*master_) << server(*slave_)
               << "  *) echo \"ssh: Could not resolve hostname $1\" >&2; exit 255 ;;\n"
                  "esac\n"
                  "unset TESSARO_HKCU\n"
                  "export TESSARO_ROOT=\"$folder/root\" XDG_CONFIG_HOME=\"$folder/config\" TESSARO_PROVIDER_TEST=1\n"
                  "export TESSARO_REPLICATION_WAIT_LIMIT=\"${TESSARO_REPLICATION_WAIT_LIMIT:-3}\"\n"
                  "exec "
               << ShellQuote(TESSARO_PROVIDER_BINARY) << " --stdio --root \"$TESSARO_ROOT\"\n";
    }
    // Owner-only permissions, including execute, so the script can be run.
    fs::permissions(file, fs::perms::owner_all);
    return file;
}

// ---------------------------------------------------------------------------------------------

CommitLoop::CommitLoop(const ReplicationPair& pair, const std::string& url, fs::path folder)
    : pair_(pair), folder_(std::move(folder)) {
    const CommandOutput checkout = pair_.Svn("checkout -q " + ShellQuote(url) + " " + ShellQuote(folder_.string()));
    // The checkout is required; without it no commit can follow.
    if (checkout.status != 0) throw std::runtime_error("svn checkout failed: " + checkout.text);
}

std::uint64_t CommitLoop::Commit(const std::string& message, std::chrono::nanoseconds* commitTime) {
    // Each call appends a line to loop-changing.txt and creates loop-<n>.txt, so every commit
    // holds a change and an addition.
    ++count_;
    {
        std::ofstream changing(folder_ / "loop-changing.txt", std::ios::app);
        changing << "line " << count_ << " of the file every commit changes\n";
    }
    const std::string added = "loop-" + std::to_string(count_) + ".txt";
    {
        std::ofstream file(folder_ / added);
        file << "content of " << added << "\n";
    }
    const std::string wc = ShellQuote(folder_.string());
    std::string adds = "add -q " + ShellQuote((folder_ / added).string());
    // loop-changing.txt is added to version control only on the first call; later calls commit its
    // changes.
    if (count_ == 1) adds += " " + ShellQuote((folder_ / "loop-changing.txt").string());
    const CommandOutput add = pair_.Svn(adds);
    if (add.status != 0) throw std::runtime_error("svn add failed: " + add.text);
    // Only the commit itself is timed, not the add.
    const auto start = std::chrono::steady_clock::now();
    const CommandOutput commit = pair_.Svn("commit -m " + ShellQuote(message) + " " + wc);
    if (commitTime) *commitTime = std::chrono::steady_clock::now() - start;
    if (commit.status != 0) throw std::runtime_error("svn commit failed: " + commit.text);
    // "Committed revision N."
    const auto at = commit.text.rfind("Committed revision ");
    if (at == std::string::npos) throw std::runtime_error("svn commit did not say its revision: " + commit.text);
    // stoull stops at the final '.', so "Committed revision 7." gives 7.
    return std::stoull(commit.text.substr(at + std::string("Committed revision ").size()));
}

} // namespace testing_support
