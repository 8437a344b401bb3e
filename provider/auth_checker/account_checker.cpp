/*
 * Decides whether a Unix user may sign in, and issues a token that tracks the account's state. For
 * token requests Decide only checks eligibility. For password requests it applies per-user and
 * per-peer rate limits, checks eligibility, and then verifies the password through PAM in a child
 * process started by RunPam. That child is this program again, run with --pam-child; its
 * PamChildMain reads user, password and peer from standard input and writes back one result byte.
 * Tokens are HMACs over the account's passwd and shadow data under a random secret made per
 * checker, so they change when that data changes.
 */
#include "provider/auth_checker/account_checker.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <poll.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <shadow.h>
#include <sstream>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace authcheck {

namespace {

// The PAM child's answer byte.
enum PamResult : unsigned char {
    // These values are the protocol between RunPam and PamChildMain; both sides must agree on
    // them.
    kPamGranted = 0,
    kPamWrongPassword = 1,
    kPamAccountExpired = 2,
    kPamPasswordExpired = 3,
    kPamUnknownUser = 4,
    kPamFailed = 5,
};

struct Account {
    bool found = false;
    uid_t uid = 0;
    // Holds the uid, passwd field and shadow fields separated by newlines, so any change to them
    // changes the token.
    std::string state;  // what the token is made of
    bool locked = false;
    bool expired = false;
};

Account LookUp(const std::string& user) {
    Account account;
    passwd entry{};
    passwd* result = nullptr;
    std::vector<char> buffer(16384);
    // A lookup error, including a buffer too small for the entry, is treated as an unknown user.
    if (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result) return account;
    account.found = true;
    account.uid = entry.pw_uid;
    std::ostringstream state;
    state << entry.pw_uid << '\n' << entry.pw_passwd << '\n';
    spwd shadow{};
    spwd* shadowResult = nullptr;
    std::vector<char> shadowBuffer(16384);
    // Without a readable shadow entry the account counts as neither locked nor expired, and the
    // token covers only the passwd data.
    if (::getspnam_r(user.c_str(), &shadow, shadowBuffer.data(), shadowBuffer.size(), &shadowResult) == 0 &&
        shadowResult) {
        const std::string hash = shadow.sp_pwdp ? shadow.sp_pwdp : "";
        // A hash beginning with '!' marks a locked password.
        account.locked = !hash.empty() && hash[0] == '!';
        const long today = static_cast<long>(std::time(nullptr) / 86400);
        // sp_expire counts days since the epoch, as today does. A negative value is taken as no
        // expiry date, and on the expiry day itself the account already counts as expired.
        account.expired = shadow.sp_expire >= 0 && today >= shadow.sp_expire;
        state << hash << '\n' << shadow.sp_lstchg << '\n' << shadow.sp_max << '\n' << shadow.sp_expire << '\n';
        // Clears the buffer that held the shadow strings; the copies in `hash` and `state` remain.
        OPENSSL_cleanse(shadowBuffer.data(), shadowBuffer.size());
    }
    account.state = state.str();
    return account;
}

std::string Hex(const unsigned char* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        // Two lowercase digits per byte, high nibble first: 0xA3 gives "a3", so a 32-byte SHA-256
        // digest gives 64 characters.
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

Verdict Refused(Refusal refusal, std::string detail = {}) {
    Verdict verdict;
    verdict.refusal = refusal;
    verdict.detail = std::move(detail);
    return verdict;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        // Interrupted writes are retried; a zero-byte write is taken as failure so the loop cannot
        // spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The conversation answers every hidden prompt with the password and nothing else.
int Converse(int count, const pam_message** messages, pam_response** responses, void* data) {
    if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
    // calloc leaves every resp null, so messages that are only shown, such as info and error
    // texts, get no answer.
    auto* answers = static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
    if (!answers) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF) {
            answers[i].resp = ::strdup(static_cast<const char*>(data));
            if (!answers[i].resp) {
                for (int j = 0; j < i; ++j) std::free(answers[j].resp);
                std::free(answers);
                return PAM_BUF_ERR;
            }
        } else if (messages[i]->msg_style == PAM_PROMPT_ECHO_ON) {
            for (int j = 0; j < i; ++j) std::free(answers[j].resp);
            std::free(answers);
            // A visible prompt cannot be answered with the password, so the conversation fails and
            // any answers made so far are freed.
            return PAM_CONV_ERR;
        }
    }
    *responses = answers;
    return PAM_SUCCESS;
}

} // namespace

uid_t FirstRegularUid(const std::filesystem::path& file) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string name;
        long value = -1;
        // Takes the first line whose first word is exactly UID_MIN, followed by a number from 1 to
        // 999999999; a commented-out line does not match. A missing file or no such line gives
        // 1000.
        if (words >> name && name == "UID_MIN" && words >> value && value > 0 && value < 1000000000) {
            return static_cast<uid_t>(value);
        }
    }
    return 1000;
}

AccountChecker::AccountChecker(CheckerOptions options) : options_(std::move(options)) {
    // The secret never leaves the process, so tokens from one checker mean nothing to another.
    if (RAND_bytes(secret_.data(), static_cast<int>(secret_.size())) != 1) {
        throw std::runtime_error("no random secret for the verdict tokens");
    }
}

Verdict AccountChecker::Eligible(const std::string& user) {
    const Account account = LookUp(user);
    if (!account.found) return Refused(Refusal::UnknownUser);
    // Root is treated as a system account even when uidMin is 0.
    if ((account.uid == 0 || account.uid < options_.uidMin) && !options_.allowSystemAccounts()) {
        return Refused(Refusal::SystemAccount, "uid " + std::to_string(account.uid));
    }
    if (account.locked) return Refused(Refusal::Locked);
    if (account.expired) return Refused(Refusal::AccountExpired);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The NUL keeps the user name from running into the state text.
    const std::string input = user + '\0' + account.state;
    if (!HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
              reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest, &length)) {
        return Refused(Refusal::Failed, "no token");
    }
    Verdict verdict;
    verdict.granted = true;
    verdict.token = Hex(digest, length);
    return verdict;
}

Verdict AccountChecker::Decide(const Request& request) {
    if (request.kind == Kind::Token) return Eligible(request.user);

    const auto started = RateLimiter::Clock::now();
    const std::string userKey = "user:" + request.user;
    const std::string peerKey = "peer:" + request.peer;
    // A blocked user or peer is refused before any lookup or PAM call; requests without a peer
    // skip the peer limit.
    if (users_.Blocked(userKey, started) || (!request.peer.empty() && peers_.Blocked(peerKey, started))) {
        return Refused(Refusal::RateLimited);
    }
    Verdict verdict = Eligible(request.user);
    if (verdict.granted) {
        const std::string token = verdict.token;
        verdict = RunPam(request);
        // PAM verdicts carry no token, so the one from Eligible is put back.
        if (verdict.granted) verdict.token = token;
    }
    if (verdict.granted) {
        users_.Forget(userKey);
    } else if (verdict.refusal != Refusal::Failed) {
        // Refusals other than a wrong password are held until refusalDelay after the request
        // began, so they take at least that long.
        if (verdict.refusal != Refusal::WrongPassword) std::this_thread::sleep_until(started + options_.refusalDelay);
        const auto answered = RateLimiter::Clock::now();
        // Failures are recorded at the time of the answer, after any delay.
        users_.RecordFailure(userKey, answered);
        if (!request.peer.empty()) peers_.RecordFailure(peerKey, answered);
    }
    return verdict;
}

Verdict AccountChecker::RunPam(const Request& request) {
    int input[2], output[2];
    // O_CLOEXEC keeps these pipes out of other programs; dup2 onto 0 and 1 clears the flag for the
    // child's copies.
    if (::pipe2(input, O_CLOEXEC) != 0) return Refused(Refusal::Failed, std::strerror(errno));
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        return Refused(Refusal::Failed, std::strerror(errno));
    }
    const std::string program = options_.program.string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        ::dup2(input[0], 0);
        ::dup2(output[1], 1);
        const char* argv[] = {program.c_str(), "--pam-child", options_.pamService.c_str(), nullptr};
        // The child starts with an empty environment.
        char* environment[] = {nullptr};
        ::execve(program.c_str(), const_cast<char**>(argv), environment);
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    if (pid < 0) {
        ::close(input[1]);
        ::close(output[0]);
        return Refused(Refusal::Failed, "cannot start the PAM check");
    }
    // Fields are joined with NULs in the order PamChildMain splits them.
    std::string message = request.user + '\0' + request.password + '\0' + request.peer;
    const bool sent = WriteAll(input[1], message.data(), message.size());
    Wipe(message);
    ::close(input[1]);

    unsigned char result = kPamFailed;
    bool answered = false;
    if (sent) {
        pollfd ready{output[0], POLLIN, 0};
        int waited;
        do {
            waited = ::poll(&ready, 1, static_cast<int>(options_.pamTimeout.count()));
        } while (waited < 0 && errno == EINTR);
        answered = waited > 0 && ::read(output[0], &result, 1) == 1;
    }
    ::close(output[0]);
    // A child that did not answer in time is killed; either way it is reaped so no zombie is left.
    if (!answered) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!answered) return Refused(Refusal::Failed, sent ? "PAM did not answer in time" : "PAM check not started");
    switch (result) {
    case kPamGranted: {
        Verdict verdict;
        verdict.granted = true;
        return verdict;
    }
    case kPamWrongPassword: return Refused(Refusal::WrongPassword);
    case kPamAccountExpired: return Refused(Refusal::AccountExpired);
    case kPamPasswordExpired: return Refused(Refusal::PasswordExpired);
    case kPamUnknownUser: return Refused(Refusal::UnknownUser);
    default: return Refused(Refusal::Failed, "PAM failed");
    }
}

int PamChildMain(const char* service) {
    std::string input;
    char buffer[512];
    // Reads until end of input; more than kMaxRequest bytes in total make the child exit without
    // answering, which RunPam reports as a failure.
    for (ssize_t n; (n = ::read(0, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || input.size() + static_cast<std::size_t>(n) > kMaxRequest) return 1;
        input.append(buffer, static_cast<std::size_t>(n));
    }
    OPENSSL_cleanse(buffer, sizeof buffer);
    const std::size_t first = input.find('\0');
    // For "alice\0pw\0host", first is 5 and second 8, giving user "alice", password "pw" and peer
    // "host". Fewer than two NULs exits with no answer.
    const std::size_t second = first == std::string::npos ? first : input.find('\0', first + 1);
    if (second == std::string::npos) return 1;
    const std::string user = input.substr(0, first);
    std::string password = input.substr(first + 1, second - first - 1);
    const std::string peer = input.substr(second + 1);
    Wipe(input);

    // Converse gets the password through this pointer, so `password` must live until pam_end.
    pam_conv conversation{&Converse, password.data()};
    pam_handle_t* handle = nullptr;
    unsigned char result = kPamFailed;
    int status = ::pam_start(service, user.c_str(), &conversation, &handle);
    if (status == PAM_SUCCESS) {
        if (!peer.empty()) ::pam_set_item(handle, PAM_RHOST, peer.c_str());
        // PAM_DISALLOW_NULL_AUTHTOK refuses empty passwords; account management runs only after
        // the password is accepted.
        status = ::pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
        if (status == PAM_SUCCESS) status = ::pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
        switch (status) {
        case PAM_SUCCESS: result = kPamGranted; break;
        // Several PAM failure codes all report as a wrong password.
        case PAM_AUTH_ERR:
        case PAM_CRED_INSUFFICIENT:
        case PAM_MAXTRIES: result = kPamWrongPassword; break;
        case PAM_ACCT_EXPIRED: result = kPamAccountExpired; break;
        case PAM_NEW_AUTHTOK_REQD: result = kPamPasswordExpired; break;
        case PAM_USER_UNKNOWN: result = kPamUnknownUser; break;
        default: result = kPamFailed; break;
        }
        ::pam_end(handle, status);
    }
    Wipe(password);
    // Exit status is 0 only when the result byte was written.
    return WriteAll(1, reinterpret_cast<const char*>(&result), 1) ? 0 : 1;
}

} // namespace authcheck
