// The password checker's request as the web server sends it, read from a socket: a malformed,
// oversized or cut-short request is refused with a reason, and an accepted one encodes back to
// the bytes that were sent.

#include "provider/auth_checker/protocol.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // More than the socket holds would block the writer; the checker refuses far less anyway.
    if (size > 16 * 1024) return 0;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
    if (size && ::send(pair[1], data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    ::shutdown(pair[1], SHUT_WR);
    std::string error;
    const auto request = authcheck::ReadRequest(pair[0], error);
    ::close(pair[0]);
    ::close(pair[1]);
    if (!request) {
        if (error.empty()) std::abort();
        return 0;
    }
    const std::string encoded = authcheck::EncodeRequest(*request);
    if (encoded.size() != size || std::memcmp(encoded.data(), data, size) != 0) std::abort();
    if (!authcheck::IsWellFormedUser(request->user)) std::abort();
    return 0;
}
