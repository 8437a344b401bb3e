/*
 * Reads and writes the checker's wire format. ReadRequest takes the kind byte, then three
 * length-prefixed fields through ReadField, which reads two length bytes and then the body with
 * ReadExactly. It then validates the fields and refuses trailing bytes. From the password field
 * on, every failure path wipes it with Wipe before returning. EncodeRequest lays out the same
 * format with PutField, and WriteAnswer sends an answer line whole.
 */
#include "provider/auth_checker/protocol.h"

#include <cerrno>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace authcheck {

// Refusal::Failed, and any value outside the listed enumerators, falls through to "check failed".
const char* RefusalText(Refusal refusal) {
    switch (refusal) {
    case Refusal::UnknownUser: return "unknown user";
    case Refusal::Locked: return "account locked";
    case Refusal::AccountExpired: return "account expired";
    case Refusal::PasswordExpired: return "password expired";
    case Refusal::WrongPassword: return "wrong password";
    case Refusal::SystemAccount: return "system account refused";
    case Refusal::RateLimited: return "rate limited";
    case Refusal::Failed: break;
    }
    return "check failed";
}

void Wipe(std::string& secret) {
    // OPENSSL_cleanse overwrites the bytes in a way the compiler does not drop as a dead store;
    // clear then empties the string.
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

bool IsWellFormedUser(std::string_view user) {
    if (user.empty() || user.size() > kMaxUser) return false;
    // Bytes above 0x7f pass, so UTF-8 names are accepted; only control bytes, DEL, '/' and ':' are
    // refused.
    for (const unsigned char c : user) {
        if (c < 0x20 || c == 0x7f || c == '/' || c == ':') return false;
    }
    return true;
}

namespace {

// Reads exactly `size` bytes; false on end of stream, error or time-out.
bool ReadExactly(int fd, char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // A zero return means the peer closed. A negative one other than EINTR, including the
        // time-out set by SO_RCVTIMEO, also ends the read.
        const ssize_t n = ::recv(fd, data + done, size - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadField(int fd, std::size_t limit, std::string& field, std::string& error, const char* name) {
    unsigned char length[2];
    if (!ReadExactly(fd, reinterpret_cast<char*>(length), 2)) {
        error = std::string("the request ends before its ") + name;
        return false;
    }
    // Big-endian: length bytes 0x01 0x2C give 300. The limit is checked before the field is sized,
    // so a length up to 65535 cannot grow a field past its maximum.
    const std::size_t size = (static_cast<std::size_t>(length[0]) << 8) | length[1];
    if (size > limit) {
        error = std::string("the ") + name + " is longer than " + std::to_string(limit) + " bytes";
        return false;
    }
    field.assign(size, '\0');
    if (!ReadExactly(fd, field.data(), size)) {
        Wipe(field);
        error = std::string("the request ends inside its ") + name;
        return false;
    }
    return true;
}

void PutField(std::string& out, std::string_view field) {
    // High byte first, matching ReadField: a 300-byte field is prefixed 0x01 0x2C.
    out += static_cast<char>((field.size() >> 8) & 0xff);
    out += static_cast<char>(field.size() & 0xff);
    out += field;
}

} // namespace

std::optional<Request> ReadRequest(int fd, std::string& error) {
    char kind = 0;
    if (!ReadExactly(fd, &kind, 1)) {
        error = "no request";
        return std::nullopt;
    }
    Request request;
    if (kind != 'C' && kind != 'T') {
        error = "unknown request kind";
        return std::nullopt;
    }
    request.kind = static_cast<Kind>(kind);
    if (!ReadField(fd, kMaxUser, request.user, error, "user name")) return std::nullopt;
    if (!ReadField(fd, kMaxPassword, request.password, error, "password")) return std::nullopt;
    if (!ReadField(fd, kMaxPeer, request.peer, error, "peer address")) {
        Wipe(request.password);
        return std::nullopt;
    }
    // A check needs a non-empty password with no NUL bytes; a token request must carry an empty
    // one.
    const bool passwordOk = request.kind == Kind::Check
                                ? !request.password.empty() && request.password.find('\0') == std::string::npos
                                : request.password.empty();
    if (!IsWellFormedUser(request.user) || !passwordOk) {
        Wipe(request.password);
        error = !passwordOk ? "the password is missing or malformed" : "the user name is malformed";
        return std::nullopt;
    }
    // The peer is limited to printable ASCII 0x20..0x7e, since it is written into the log.
    for (const unsigned char c : request.peer) {
        if (c < 0x20 || c >= 0x7f) {
            Wipe(request.password);
            error = "the peer address is malformed";
            return std::nullopt;
        }
    }
    // Nothing may follow: a peer that sends more speaks another protocol.
    pollfd more{fd, POLLIN, 0};
    char extra = 0;
    // A zero timeout looks only at bytes already queued. recv with MSG_DONTWAIT confirms a byte
    // can actually be read, since POLLIN is also set at end of stream.
    if (::poll(&more, 1, 0) > 0 && (more.revents & POLLIN) && ::recv(fd, &extra, 1, MSG_DONTWAIT) > 0) {
        Wipe(request.password);
        error = "bytes follow the request";
        return std::nullopt;
    }
    return request;
}

std::string EncodeRequest(const Request& request) {
    std::string out(1, static_cast<char>(request.kind));
    PutField(out, request.user);
    PutField(out, request.password);
    PutField(out, request.peer);
    return out;
}

bool WriteAnswer(int fd, std::string_view line) {
    std::size_t done = 0;
    while (done < line.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of SIGPIPE.
        const ssize_t n = ::send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace authcheck
