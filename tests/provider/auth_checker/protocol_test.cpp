// The checker's request format and its rate limit, without a checker process.

#include "provider/auth_checker/protocol.h"
#include "provider/auth_checker/rate_limiter.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using authcheck::Kind;
using authcheck::ReadRequest;
using authcheck::Request;

// Builds one length-prefixed field: two length bytes, high then low, then `length` copies of
// `fill`; Field(257) gives 0x01 0x01 followed by 257 'x'.
std::string Field(std::size_t length, char fill = 'x') {
    std::string out;
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length & 0xff);
    return out + std::string(length, fill);
}

// Reads one request from `bytes` sent through a socket pair (then the sender closes).
std::optional<Request> Parse(const std::string& bytes, std::string& error) {
    // A socket pair gives ReadRequest a real descriptor; all bytes are written first and the write
    // side then shut, so the reader meets end of file exactly where the bytes stop and sees
    // truncated input as cut.
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(::write(pair[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::shutdown(pair[1], SHUT_WR);
    auto request = ReadRequest(pair[0], error);
    ::close(pair[0]);
    ::close(pair[1]);
    return request;
}

// Covers both kinds, including a password with UTF-8 bytes, a space, a colon and a slash that must
// come back unchanged; the token request carries an empty password and peer.
TEST(CheckerProtocol, WellFormedRequestsRoundTrip) {
    const Request check{Kind::Check, "alice", "p\xc3\xa4ss word:with/anything", "192.0.2.7"};
    const Request token{Kind::Token, "bob.smith", "", ""};
    for (const Request& sent : {check, token}) {
        std::string error;
        const auto read = Parse(authcheck::EncodeRequest(sent), error);
        ASSERT_TRUE(read) << error;
        EXPECT_EQ(read->kind, sent.kind);
        EXPECT_EQ(read->user, sent.user);
        EXPECT_EQ(read->password, sent.password);
        EXPECT_EQ(read->peer, sent.peer);
    }
}

TEST(CheckerProtocol, MalformedRequestsAreRefusedWithAReason) {
    const std::string good = authcheck::EncodeRequest({Kind::Check, "alice", "secret", "127.0.0.1"});
    // Each case must be refused and must set an error; the Field lengths 257, 1025 and 65 are
    // refused for user, password and peer.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"unknown kind", "X" + good.substr(1)},
        {"cut inside the user", good.substr(0, 5)},
        {"cut before the peer", good.substr(0, good.size() - 11)},
        {"user too long", "C" + Field(257) + Field(3) + Field(0)},
        {"password too long", "C" + Field(5) + Field(1025) + Field(0)},
        {"length larger than what follows", std::string("C\xff\xff", 3) + "abc"},
        {"peer too long", "C" + Field(5) + Field(3) + Field(65, '1')},
        {"empty user", "C" + Field(0) + Field(3) + Field(0)},
        {"user with a slash", std::string("C\0\3a/b", 6) + Field(3) + Field(0)},
        {"user with a newline", std::string("C\0\3a\nb", 6) + Field(3) + Field(0)},
        {"check without a password", "C" + Field(5) + Field(0) + Field(0)},
        {"password with a NUL", "C" + Field(5) + std::string("\0\3a\0b", 5) + Field(0)},
        {"token request carrying a password", "T" + Field(5) + Field(3) + Field(0)},
        {"peer with control characters", "C" + Field(5) + Field(3) + std::string("\0\2\x01\x02", 4)},
        {"bytes after the request", good + "more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(Parse(c.bytes, error));
        EXPECT_FALSE(error.empty());
    }
}

// Traces a limiter built with 4: four failures at one instant leave the key free, the fifth blocks
// it for one second and the sixth for two.
TEST(CheckerRateLimit, FailuresBeyondFourInAMinuteBlockForDoublingTimes) {
    using Clock = authcheck::RateLimiter::Clock;
    using std::chrono::seconds;
    authcheck::RateLimiter limiter(4);
    const Clock::time_point start{};
    Clock::time_point now = start + seconds(1000);
    for (int i = 0; i < 4; ++i) limiter.RecordFailure("user:a", now);
    EXPECT_FALSE(limiter.Blocked("user:a", now)) << "four failures are free";
    limiter.RecordFailure("user:a", now);
    EXPECT_TRUE(limiter.Blocked("user:a", now));
    EXPECT_FALSE(limiter.Blocked("user:b", now)) << "keys are apart";
    // Blocked at now, free again at now + 1 s; after the sixth failure at now + 1 s it is blocked
    // at now + 2 s and free at now + 3 s.
    EXPECT_FALSE(limiter.Blocked("user:a", now + seconds(1))) << "the fifth failure blocks for a second";
    limiter.RecordFailure("user:a", now + seconds(1));
    EXPECT_TRUE(limiter.Blocked("user:a", now + seconds(2)));
    EXPECT_FALSE(limiter.Blocked("user:a", now + seconds(3))) << "the sixth for two";

    // Failures spread over more than a minute never block.
    Clock::time_point later = now + seconds(600);
    // Failures 16 s apart mean that any 60 s span holds at most four of them (t, t + 16, t + 32, t
    // + 48; t + 64 falls outside), so a fifth within a minute never happens.
    for (int i = 0; i < 10; ++i) {
        later += seconds(16);
        limiter.RecordFailure("peer:slow", later);
        EXPECT_FALSE(limiter.Blocked("peer:slow", later)) << i;
    }

    // A login forgets the failures.
    for (int i = 0; i < 5; ++i) limiter.RecordFailure("user:c", now);
    ASSERT_TRUE(limiter.Blocked("user:c", now));
    // Forget clears the key's failures, so the key is free at once although it was blocked at that
    // same instant.
    limiter.Forget("user:c");
    EXPECT_FALSE(limiter.Blocked("user:c", now));
}

} // namespace
