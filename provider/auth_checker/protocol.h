#pragma once

// The checker's wire format, one request per connection over a Unix stream socket.
//
// Request (all lengths big-endian 16-bit, then that many bytes, no terminators):
//   kind      1 byte: 'C' check a password, 'T' ask for the account's verdict token
//   user      1..256 bytes, no NUL, '/', ':' or control characters
//   password  'C': 1..1024 bytes, no NUL; 'T': empty
//   peer      0..64 bytes: the client address the web server saw (for rate limiting and the log)
// Nothing may follow the request.
//
// Answer: one line of at most 255 bytes, then the checker closes the connection:
//   "OK <token>\n"   the account may log in; <token> (64 hex digits) changes whenever the
//                    account's password, lock or expiry changes, so a cached verdict keyed by
//                    it dies with them
//   "NO <reason>\n"  refused; <reason> is one of the Refusal texts below
//   "ERR <text>\n"   the request was malformed, the checker was busy or failed
//
// The web server's module speaks this format in C (provider/httpd_module/mod_authn_tessaro.c).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace authcheck {

inline constexpr std::size_t kMaxUser = 256;
inline constexpr std::size_t kMaxPassword = 1024;
inline constexpr std::size_t kMaxPeer = 64;
inline constexpr std::size_t kMaxRequest = 1 + 3 * 2 + kMaxUser + kMaxPassword + kMaxPeer;

enum class Kind : char { Check = 'C', Token = 'T' };

struct Request {
    Kind kind = Kind::Check;
    std::string user;
    std::string password;
    std::string peer;
};

enum class Refusal {
    UnknownUser,
    Locked,
    AccountExpired,
    PasswordExpired,
    WrongPassword,
    SystemAccount,
    RateLimited,
    Failed,
};

/// The reason as written in answers and in the log ("unknown user", "wrong password"...).
const char* RefusalText(Refusal refusal);

/// Reads one request from `fd` (each read bounded by the socket's receive time-out). Returns
/// nothing with `error` set when the request is malformed, oversized, cut short or followed by
/// more bytes. The password is wiped from every buffer but the result.
std::optional<Request> ReadRequest(int fd, std::string& error);

/// Encodes a request (for tests and tools; the module has its own encoder).
std::string EncodeRequest(const Request& request);

/// Writes the whole answer line; false when the peer went away.
bool WriteAnswer(int fd, std::string_view line);

/// True for a user name the checker accepts on the wire.
bool IsWellFormedUser(std::string_view user);

/// Overwrites the string's bytes before it is released.
void Wipe(std::string& secret);

} // namespace authcheck
