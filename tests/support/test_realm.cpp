/*
 * Brings up a throwaway Kerberos realm on loopback: the constructor writes kdc.conf and krb5.conf
 * into a temporary folder, creates the database with kdb5_util, starts krb5kdc on a port free for
 * TCP and UDP and waits until it answers. Later calls run the installed programs as children
 * through Spawn and Run: Admin feeds kadmin.local a script, AddUser and Keytab build principals
 * and keytabs with it, and Kinit feeds a user's stored password file to kinit. Each child gets
 * this process's environment without KRB5 variables, plus the realm's own.
 */
#include "tests/support/test_realm.h"

#include "tests/support/loopback.h"
#include "tests/support/outside_programs.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testing_support {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string FindProgram(const char* name) { return FindInstalledProgram(name, "krb5-kdc, krb5-admin-server and krb5-user"); }

// 18 random bytes become 36 lowercase hex characters, high nibble first: a byte 0xA3 gives "a3".
std::string RandomPassword() {
    std::ifstream random("/dev/urandom", std::ios::binary);
    unsigned char bytes[18];
    if (!random.read(reinterpret_cast<char*>(bytes), sizeof bytes)) throw std::runtime_error("cannot read /dev/urandom");
    static const char digits[] = "0123456789abcdef";
    std::string password;
    for (unsigned char byte : bytes) {
        password += digits[byte >> 4];
        password += digits[byte & 15];
    }
    return password;
}

/// Writes `content` to a new file readable by its owner only.
void WritePrivate(const fs::path& path, const std::string& content) {
    // O_NOFOLLOW refuses a symlink at the path and O_TRUNC drops old content; the mode argument
    // applies only on creation, so fchmod forces 0600 on an existing file too.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
    ::fchmod(fd, 0600);
    // A short write counts as failure; there is no retry.
    const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ::close(fd);
    if (!written) throw std::runtime_error("cannot write " + path.string());
}

/// True when UDP `port` of 127.0.0.1 can be bound (the KDC listens on both protocols).
bool UdpPortFree(std::uint16_t port) {
    // Only the UDP side is checked here, and the socket is closed at once, so the result holds
    // only at that moment.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

int WaitFor(pid_t pid) {
    int status = 0;
    // Retries a waitpid interrupted by a signal; any other error gives -1.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A signal death is reported as 128 plus the signal number, so SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/// The environment of the realm's programs: ours, without any Kerberos setting of the caller's.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& realm) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        // Drops every variable whose name starts with KRB5, such as KRB5CCNAME, so the realm's
        // entries appended next are the only ones.
        if (std::string(*entry).rfind("KRB5", 0) != 0) environment.emplace_back(*entry);
    }
    environment.insert(environment.end(), realm.begin(), realm.end());
    return environment;
}

/// Starts `arguments` with `input` as standard input, standard output appended to `output` and
/// standard error to `errors` (or to `output` when empty). With `tied` the child is killed when the calling thread ends, so a test that dies
/// leaves no daemon behind. Only async-signal-safe calls happen between fork and exec.
pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const fs::path& input, const fs::path& output, const fs::path& errors, bool tied) {
    // Pointers into the caller's strings, built before fork so the child only reads them.
    std::vector<char*> argv, envp;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const std::string in = input.empty() ? std::string("/dev/null") : input.string();
    const std::string out = output.string();
    const std::string err = errors.empty() ? out : errors.string();
    // Taken before fork so the child can tell whether its parent has already gone.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("cannot fork: ") + std::strerror(errno));
    if (pid == 0) {
        if (tied) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
        }
        ::setpgid(0, 0);
        const int inFd = ::open(in.c_str(), O_RDONLY);
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        // Exit code 127 marks a child that could not open its files or exec; Run returns it as the
        // status.
        if (inFd < 0 || outFd < 0 || errFd < 0) ::_exit(127);
        ::dup2(inFd, 0);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

} // namespace

TestRealm::TestRealm() {
    const std::string krb5kdc = FindProgram("krb5kdc");
    const std::string kdb5Util = FindProgram("kdb5_util");
    FindProgram("kadmin.local");
    FindProgram("kinit");
    const fs::path& folder = temp_.path();
    fs::create_directories(folder / "db");
    fs::create_directories(folder / "passwords");
    fs::create_directories(folder / "rcache");
    fs::permissions(folder / "db", fs::perms::owner_all);
    fs::permissions(folder / "passwords", fs::perms::owner_all);
    // Services started by root drop to other accounts (httpd's workers) that still read the
    // krb5.conf and keep replay caches: the folder is traversable, krb5.conf readable and the
    // replay cache folder open like /var/tmp; the database and passwords stay the owner's.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(folder / "rcache", fs::perms::all | fs::perms::sticky_bit);

    // At most 20 candidates; the first whose UDP side is also free wins.
    for (int attempt = 0; attempt < 20 && port_ == 0; ++attempt) {
        const std::uint16_t candidate = FreeLoopbackPort();
        if (UdpPortFree(candidate)) port_ = candidate;
    }
    if (port_ == 0) throw std::runtime_error("no port of 127.0.0.1 is free for both UDP and TCP");
    const std::string address = "127.0.0.1:" + std::to_string(port_);
    const std::string db = (folder / "db").string();

    // Written through a temporary ofstream, closed at the end of the statement; both listen lines
    // use one address so TCP and UDP share the checked port.
    std::ofstream(folder / "kdc.conf") << "[kdcdefaults]\n"
                                          " kdc_listen = " << address << "\n"
                                          " kdc_tcp_listen = " << address << "\n"
                                          "[realms]\n"
                                          " " << kRealm << " = {\n"
                                          "  database_name = " << db << "/principal\n"
                                          "  key_stash_file = " << db << "/stash\n"
                                          "  acl_file = " << db << "/kadm5.acl\n"
                                          "  max_life = 10h\n"
                                          "  max_renewable_life = 0\n"
                                          "  supported_enctypes = aes256-cts-hmac-sha1-96:normal "
                                          "aes128-cts-hmac-sha1-96:normal\n"
                                          " }\n"
                                          "[logging]\n"
                                          " kdc = FILE:" << folder.string() << "/kdc.log\n";
    std::ofstream(folder / "krb5.conf") << "[libdefaults]\n"
                                           " default_realm = " << kRealm << "\n"
                                           " dns_lookup_kdc = false\n"
                                           " dns_lookup_realm = false\n"
                                           " dns_canonicalize_hostname = false\n"
                                           " rdns = false\n"
                                           " ticket_lifetime = 1h\n"
                                           " forwardable = false\n"
                                           // One computer, one clock: a ticket is over when it ends.
                                           " clockskew = 1\n"
                                           "[realms]\n"
                                           " " << kRealm << " = {\n"
                                           "  kdc = " << address << "\n"
                                           " }\n"
                                           "[domain_realm]\n"
                                           " " << kHost << " = " << kRealm << "\n";
    // Readable by everyone, so services that drop to other accounts can read it.
    fs::permissions(folder / "krb5.conf", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                              fs::perms::others_read);
    // Created empty so the acl_file named in kdc.conf exists.
    std::ofstream(folder / "db" / "kadm5.acl") << "";

    // kdb5_util asks for the master password twice on its standard input.
    const std::string master = RandomPassword();
    const fs::path answer = folder / "passwords" / ".master";
    // The password twice, one per prompt, in an owner-only file.
    WritePrivate(answer, master + "\n" + master + "\n");
    const fs::path log = folder / "setup.log";
    // The answer file is standard input; output and errors both go to setup.log, whose tail
    // explains a failure.
    const int created = Run({kdb5Util, "create", "-s", "-r", kRealm}, answer, log, {});
    // Removed before the status check, so the master password file is gone on either outcome.
    fs::remove(answer);
    if (created != 0) {
        throw std::runtime_error("kdb5_util could not create the database (exit " + std::to_string(created) +
                                 "): " + FileTail(log));
    }

    const fs::path kdcOut = folder / "krb5kdc.out";
    // -n keeps krb5kdc in the foreground so pid_ is the daemon itself; tied, it is killed when the
    // creating thread ends.
    pid_ = Spawn({krb5kdc, "-n", "-r", kRealm}, ChildEnvironment(Env()), {}, kdcOut, {}, true);
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    // Polls every 20 ms for up to 15 seconds; an early exit is reported at once with both log
    // tails.
    while (!LoopbackPortAnswers(port_)) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // Already reaped, so Stop must not wait for it.
            pid_ = -1;
            throw std::runtime_error("krb5kdc ended at once: " + FileTail(kdcOut) + FileTail(folder / "kdc.log"));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // A throwing constructor skips the destructor, so the KDC is stopped here.
            Stop();
            throw std::runtime_error("krb5kdc does not answer on port " + std::to_string(port_) + ": " +
                                     FileTail(kdcOut) + FileTail(folder / "kdc.log"));
        }
        std::this_thread::sleep_for(20ms);
    }
}

TestRealm::~TestRealm() { Stop(); }

std::string TestRealm::Qualified(const std::string& name) {
    // Appends the realm only to names without '@': "alice" becomes "alice@" plus kRealm,
    // "bob@OTHER" stays as it is.
    return name.find('@') == std::string::npos ? name + "@" + kRealm : name;
}

std::vector<std::string> TestRealm::Env(const fs::path& ccache) const {
    std::vector<std::string> entries{"KRB5_CONFIG=" + Krb5Conf().string(),
                                     "KRB5_KDC_PROFILE=" + (temp_.path() / "kdc.conf").string(),
                                     "KRB5RCACHEDIR=" + (temp_.path() / "rcache").string()};
    // An empty path leaves KRB5CCNAME out.
    if (!ccache.empty()) entries.push_back("KRB5CCNAME=FILE:" + ccache.string());
    return entries;
}

int TestRealm::Run(const std::vector<std::string>& arguments, const fs::path& input, const fs::path& output,
                   const fs::path& errors) const {
    // Runs an untied child with the realm's environment and no credential cache, and waits for it.
    return WaitFor(Spawn(arguments, ChildEnvironment(Env()), input, output, errors, false));
}

std::string TestRealm::Admin(const std::string& commands) {
    // Kept in the owner-only folder because commands may carry passwords.
    const fs::path script = temp_.path() / "passwords" / ".kadmin";
    WritePrivate(script, commands + "quit\n");
    // kadmin.local echoes its commands, passwords included, to standard output: that goes
    // nowhere but to the caller in memory.
    const fs::path output = temp_.path() / "passwords" / ".kadmin.out";
    const fs::path errors = temp_.path() / "kadmin.log";
    std::error_code ignored;
    // Stale files are removed first because Spawn appends.
    fs::remove(output, ignored);
    fs::remove(errors, ignored);
    const int status = Run({FindProgram("kadmin.local"), "-r", kRealm}, script, output, errors);
    fs::remove(script, ignored);
    const std::string echoed = FileTail(output);
    fs::remove(output, ignored);
    // kadmin.local goes on after a failed command and exits 0: every line on standard error but
    // the note on password policies is a failure.
    std::ifstream in(errors);
    std::string problems;
    for (std::string line; std::getline(in, line);) {
        // A line starting "No policy specified" is skipped; any other non-empty line makes the
        // call throw even when the exit status is 0.
        if (!line.empty() && line.rfind("No policy specified", 0) != 0) problems += line + "\n";
    }
    if (status != 0 || !problems.empty()) {
        throw std::runtime_error("kadmin.local failed (exit " + std::to_string(status) + "): " + problems);
    }
    return echoed;
}

std::string TestRealm::AddUser(const std::string& name) {
    // Rejects names that would break the kadmin command line or the password file name, such as "a
    // b" or "x/y".
    if (name.empty() || name.find_first_of("@/ \t\n\"'") != std::string::npos) {
        throw std::invalid_argument("not a plain user name: " + name);
    }
    const std::string password = RandomPassword();
    Admin("addprinc -pw " + password + " " + Qualified(name) + "\n");
    // Kept in memory for Password and on disk as kinit's standard input.
    passwords_[name] = password;
    WritePrivate(temp_.path() / "passwords" / name, password + "\n");
    return Qualified(name);
}

const std::string& TestRealm::Password(const std::string& name) const {
    const auto found = passwords_.find(name);
    // Only users added through AddUser on this object are known.
    if (found == passwords_.end()) throw std::invalid_argument("no such test realm user: " + name);
    return found->second;
}

void TestRealm::Keytab(const std::string& principal, const fs::path& path) {
    // Rejects characters that would split a command or act as listprincs wildcards.
    if (principal.empty() || principal.find_first_of(" \t\n\"'*?[") != std::string::npos ||
        path.string().find_first_of(" \t\n\"'") != std::string::npos) {
        throw std::invalid_argument("not a principal name and keytab path kadmin.local can take: " + principal +
                                    ", " + path.string());
    }
    const std::string full = Qualified(principal);
    // A match after a newline in the echoed output means the principal exists; it then keeps its
    // keys, exported with -norandkey, instead of being created anew.
    const bool exists = Admin("listprincs " + full + "\n").find("\n" + full) != std::string::npos;
    Admin((exists ? std::string() : "addprinc -randkey " + full + "\n") + "ktadd -k " + path.string() +
          " -norandkey " + full + "\n");
    // The keytab's existence is checked directly as a last guard on the export.
    if (!fs::exists(path)) throw std::runtime_error("kadmin.local wrote no keytab to " + path.string());
    // Restricted to the owner, since a keytab holds keys.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

void TestRealm::Kinit(const std::string& user, const fs::path& ccache, std::chrono::seconds lifetime) {
    // Called for its throw on an unknown user, before any program runs.
    Password(user);
    std::vector<std::string> arguments{FindProgram("kinit"), "-c", "FILE:" + ccache.string()};
    // Zero or less keeps the ticket_lifetime from krb5.conf; otherwise 90 seconds gives "-l 90s".
    if (lifetime.count() > 0) {
        arguments.push_back("-l");
        arguments.push_back(std::to_string(lifetime.count()) + "s");
    }
    arguments.push_back(Qualified(user));
    const fs::path log = temp_.path() / ("kinit-" + user + ".log");
    std::error_code ignored;
    fs::remove(log, ignored);
    // The stored password file is kinit's standard input.
    const int status = Run(arguments, temp_.path() / "passwords" / user, log, {});
    if (status != 0) {
        throw std::runtime_error("kinit " + Qualified(user) + " failed (exit " + std::to_string(status) +
                                 "): " + FileTail(log));
    }
}

void TestRealm::Stop() {
    // pid_ is -1 after a stop or a failed start, so a second call, such as the destructor's,
    // returns at once.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    int status = 0;
    // SIGTERM gets 5 seconds, polled every 20 ms, before SIGKILL and a blocking wait.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            WaitFor(pid_);
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    pid_ = -1;
}

} // namespace testing_support
